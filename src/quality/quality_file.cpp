// The quality sections of a calibration file, read with toml++: [quality] for the ship and
// the defaults of every anemometer, [sensor.NAME] for one anemometer's own limits, and
// [uncertainty], the sensors' sigmas, by the calibration's table of keys.
#define TOML_EXCEPTIONS 0  // as calibration_file.cpp has it: one toml++ in a program
#include <toml++/toml.h>

#include <cstdint>
#include <string>

#include "pipeline/calibration.h"
#include "pipeline/toml_reader.h"
#include "quality/quality.h"

namespace qw::quality {
namespace {

class Reader : public toml_file::Reader {
 public:
  using toml_file::Reader::Reader;

  bool Width(const toml::node& node, const std::string& key, int& v) {
    const std::optional<std::int64_t> got = node.value<std::int64_t>();
    if (!node.is_integer() || !got || *got < 1 || *got > 100) {
      return Fail(node, key, "a whole number from 1 to 100");
    }
    v = static_cast<int>(*got);
    return true;
  }

  // A count of readings in a row; `off`: 0 too, for a test not made.
  bool Count(const toml::node& node, const std::string& key, int& v, bool off = false) {
    const std::optional<std::int64_t> got = node.value<std::int64_t>();
    if (!node.is_integer() || !got || (*got < 2 && !(off && *got == 0)) || *got > 100000) {
      return Fail(node, key, off ? "0 (not tested) or a whole number from 2 to 100000"
                                 : "a whole number from 2 to 100000");
    }
    v = static_cast<int>(*got);
    return true;
  }

  // A key of an anemometer's limits; false with the error set where the key is one and
  // its value is wrong, or where it is not one (`known` false then).
  bool Limit(const std::string& name, const toml::node& node, const std::string& key,
             SensorLimits& l) {
    if (name == "speed_min") return Number(node, key, 0, 100, l.speedMin);
    if (name == "speed_max") return Number(node, key, 0, 200, l.speedMax);
    if (name == "spike_suspect") return Number(node, key, 0, 200, l.spikeSuspect);
    if (name == "spike_fail") return Number(node, key, 0, 200, l.spikeFail);
    if (name == "spike_width") return Width(node, key, l.spikeWidth);
    if (name == "rate_max") return Number(node, key, 0, 1000, l.rateMax);
    if (name == "flat_suspect") return Count(node, key, l.flatSuspect);
    if (name == "flat_fail") return Count(node, key, l.flatFail);
    if (name == "flat_direction_suspect") return Count(node, key, l.flatDirectionSuspect, true);
    if (name == "flat_direction_fail") return Count(node, key, l.flatDirectionFail, true);
    if (name == "flat_speed_tolerance") return Number(node, key, 0, 10, l.flatSpeedTolerance);
    if (name == "flat_angle_tolerance") return Number(node, key, 0, 90, l.flatAngleTolerance);
    if (name == "max_gap") return Number(node, key, 0, 3600, l.maxGap);
    if (name == "sectors") {
      const toml::array* pairs = node.as_array();
      if (pairs == nullptr) return Fail(node, key, "pairs of [from, to] angles off the bow");
      l.sectors.clear();
      for (const toml::node& item : *pairs) {
        const toml::array* pair = item.as_array();
        double from, to;
        if (pair == nullptr || pair->size() != 2) {
          return Fail(item, key, "pairs of [from, to] angles off the bow");
        }
        if (!Number(*pair->get(0), key, -360, 360, from) || !Number(*pair->get(1), key, -360, 360, to)) {
          return false;
        }
        l.sectors.emplace_back(from, to);
      }
      return true;
    }
    return Fail(node, key, "not a key of an anemometer's quality limits");
  }

  bool Check(const toml::node& at, const std::string& section, const SensorLimits& l) {
    if (!(l.speedMin < l.speedMax)) return Fail(at, section, "speed_min below speed_max");
    if (!(l.spikeSuspect <= l.spikeFail)) return Fail(at, section, "spike_suspect at most spike_fail");
    if (!(l.flatSuspect <= l.flatFail)) return Fail(at, section, "flat_suspect at most flat_fail");
    if (l.flatDirectionFail != 0 && !(l.flatDirectionSuspect != 0 && l.flatDirectionSuspect <= l.flatDirectionFail)) {
      return Fail(at, section, "flat_direction_suspect at most flat_direction_fail");
    }
    return true;
  }
};

}  // namespace

bool ReadQuality(std::string_view text, Settings& out, std::string& error) {
  // The file as a whole first, as the calibration's reader checks it (its size, a byte
  // order mark, only ASCII outside comments, which toml++ 3.3 needs, and its own sections):
  // one guard for both.
  Calibration calibration;
  if (!ReadCalibration(text, calibration, error)) return false;
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
  toml::table file;
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    error = std::to_string(parsed.error().source().begin.line) + ": " +
            std::string(parsed.error().description());
    return false;
  }
  file = std::move(parsed).table();
  Reader read(error);
  Settings s = out;
  if (const toml::node* q = file.get("quality")) {
    const toml::table* keys = q->as_table();
    if (keys == nullptr) return read.Fail(*q, "quality", "a section expected");
    for (const auto& [k, node] : *keys) {
      const std::string name(k.str()), key = "quality." + name;
      bool ok;
      if (name == "navigation_max_age") {
        ok = read.Number(node, key, 0, 3600, s.navigationMaxAge);
      } else if (name == "agreement_speed") {
        ok = read.Number(node, key, 0, 100, s.agreementSpeed);
      } else if (name == "agreement_direction") {
        ok = read.Number(node, key, 0, 180, s.agreementDirection);
      } else if (name == "agreement_min_good") {
        ok = read.Number(node, key, 0, 1, s.agreementMinGood);
      } else if (name == "reported_speed") {
        ok = read.Number(node, key, 0, 100, s.reportedSpeed);
      } else if (name == "reported_direction") {
        ok = read.Number(node, key, 0, 180, s.reportedDirection);
      } else {
        ok = read.Limit(name, node, key, s.defaults);
      }
      if (!ok) return false;
    }
    if (!read.Check(*q, "quality", s.defaults)) return false;
  }
  if (const toml::node* u = file.get("uncertainty")) {
    const toml::table* keys = u->as_table();
    if (keys == nullptr) return read.Fail(*u, "uncertainty", "a section expected");
    static const char* const kInputs[5] = {"heading", "apparent_angle", "apparent_speed", "course",
                                           "boat_speed"};
    for (const auto& [k, node] : *keys) {
      const std::string name(k.str()), key = "uncertainty." + name;
      const CalibrationKey* entry = FindCalibrationKey(key);
      if (entry == nullptr) return read.Fail(node, key, "not a key of [uncertainty]");
      if (entry->shape == CalibrationShape::kNumber) {
        double v;
        if (!read.Number(node, key, entry->low, entry->high, v)) return false;
        if (entry->groundSigma != nullptr) s.ground.*(entry->groundSigma) = v;
        if (entry->waterSigma != nullptr) s.water.*(entry->waterSigma) = v;
        continue;
      }
      // [[INPUT, INPUT, r], ...]: the correlation of two inputs' errors.
      const toml::array* list = node.as_array();
      const char* what = "triples [input, input, correlation], the inputs among heading, "
                         "apparent_angle, apparent_speed, course, boat_speed";
      if (list == nullptr) return read.Fail(node, key, what);
      for (const toml::node& item : *list) {
        const toml::array* t = item.as_array();
        if (t == nullptr || t->size() != 3 || !t->get(0)->is_string() || !t->get(1)->is_string()) {
          return read.Fail(item, key, what);
        }
        int at[2] = {-1, -1};
        for (int e = 0; e < 2; ++e) {
          const std::string input = *t->get(static_cast<std::size_t>(e))->value<std::string>();
          for (int i = 0; i < 5; ++i) {
            if (input == kInputs[i]) at[e] = i;
          }
        }
        if (at[0] < 0 || at[1] < 0 || at[0] == at[1]) return read.Fail(item, key, what);
        double r;
        if (!read.Number(*t->get(2), key, entry->low, entry->high, r)) return false;
        for (qw_sensor_sigmas* sig : {&s.ground, &s.water}) {
          sig->correlation[at[0] * 5 + at[1]] = sig->correlation[at[1] * 5 + at[0]] = r;
        }
      }
    }
  }
  if (const toml::node* all = file.get("sensor")) {
    const toml::table* sensors = all->as_table();
    if (sensors == nullptr) return read.Fail(*all, "sensor", "sections [sensor.NAME] expected");
    for (const auto& [n, section] : *sensors) {
      const std::string sensor(n.str());
      const toml::table* keys = section.as_table();
      if (keys == nullptr) return read.Fail(section, "sensor." + sensor, "a section expected");
      SensorLimits limits = s.defaults;
      for (const auto& [k, node] : *keys) {
        const std::string name(k.str());
        bool chain = false;  // its own calibration's, read by the calibration's reader
        for (const CalibrationKey& key : kCalibrationKeys) chain = chain || (key.perSensor && key.name == name);
        if (chain) continue;
        if (!read.Limit(name, node, "sensor." + sensor + "." + name, limits)) return false;
      }
      if (!read.Check(section, "sensor." + sensor, limits)) return false;
      s.sensors.emplace_back(sensor, limits);
    }
  }
  out = std::move(s);
  return true;
}

}  // namespace qw::quality
