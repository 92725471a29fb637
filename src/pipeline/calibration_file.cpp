// A calibration file, read with toml++: each section and key of the correction chain, its
// range, and each table's shape; anything else is an error naming its line and key.
//
// toml++ reports a syntax error as a result, not an exception, in every build: the same
// path where the compiler has no exceptions (WebAssembly) as where it has.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "pipeline/calibration.h"
#include "pipeline/toml_reader.h"

namespace qw {
namespace {

using toml_file::Line;
using toml_file::Shown;

// The length of the run of quotes at `i` that closes a multi-line string: up to two quotes
// of the string's own before its closing three ("""a"""" is the string a"), so the
// closing delimiter is the last three of a run of three to five.
std::size_t Closing(std::string_view text, std::size_t i) {
  constexpr std::size_t kLongest = 5;
  std::size_t n = 0;
  while (n < kLongest && i + n < text.size() && text[i + n] == text[i]) ++n;
  return n;
}

// The text before toml++: keys, numbers and true/false are ASCII, other text only in
// comments (toml++ 3.3 can reach an unreachable point on some non-ASCII characters where
// it expects white space: such bytes never get to it). A '#' inside a quoted string (a
// quoted key) starts no comment. Empty where the text may go on, else "LINE: what".
std::string OutsideComments(std::string_view text) {
  enum State { kPlain, kComment, kBasic, kLiteral, kMultiBasic, kMultiLiteral };
  State state = kPlain;
  std::size_t line = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const std::string_view three = text.substr(i, 3);
    if (c == '\n') ++line;
    if (state == kComment) {  // any byte in a comment
      if (c == '\n') state = kPlain;
      continue;
    }
    if (static_cast<unsigned char>(c) >= 0x80) {
      return std::to_string(line) + ": only ASCII outside comments";
    }
    switch (state) {
      case kPlain:
        if (c == '#') {
          state = kComment;
        } else if (three == "\"\"\"" || three == "'''") {
          state = c == '"' ? kMultiBasic : kMultiLiteral;
          i += 2;
        } else if (c == '"') {
          state = kBasic;
        } else if (c == '\'') {
          state = kLiteral;
        }
        break;
      case kBasic:
      case kMultiBasic:
        if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
          ++i;  // an escaped character, '"' too
          if (static_cast<unsigned char>(text[i]) >= 0x80) {
            return std::to_string(line) + ": only ASCII outside comments";
          }
        } else if (state == kBasic && (c == '"' || c == '\n')) {
          state = kPlain;
        } else if (state == kMultiBasic && three == "\"\"\"") {
          state = kPlain;
          i += Closing(text, i) - 1;
        }
        break;
      case kLiteral:
        if (c == '\'' || c == '\n') state = kPlain;
        break;
      case kMultiLiteral:
        if (three == "'''") {
          state = kPlain;
          i += Closing(text, i) - 1;
        }
        break;
      case kComment:
        break;
    }
  }
  return "";
}

class Reader : public toml_file::Reader {
 public:
  using toml_file::Reader::Reader;
  using toml_file::Reader::Number;

  // A number in its key's range.
  bool Number(const toml::node& node, const CalibrationKey& k, const std::string& key, double& v) {
    return Number(node, key, k.low, k.high, v);
  }

  // A compass heading, in [0, 360).
  bool Heading(const toml::node& node, const std::string& key, double& v) {
    const std::optional<double> got = node.value<double>();
    if (!node.is_number() || !got || !(*got >= 0 && *got < 360)) {
      return Fail(node, key, "a compass heading, from 0 to below 360");
    }
    v = *got;
    return true;
  }

  bool Flag(const toml::node& node, const std::string& key, bool& v) {
    if (!node.is_boolean()) return Fail(node, key, "true or false");
    v = *node.value<bool>();
    return true;
  }

  // An array of numbers in a range, each greater than the one before.
  bool Increasing(const toml::node& node, const CalibrationKey& k, const std::string& key,
                  std::vector<double>& out) {
    const toml::array* a = node.as_array();
    if (a == nullptr || a->empty()) return Fail(node, key, "an array of numbers");
    out.clear();
    for (const toml::node& item : *a) {
      double v;
      if (!Number(item, k, key, v)) return false;
      if (!out.empty() && !(v > out.back())) return Fail(item, key, "each greater than the one before");
      out.push_back(v);
    }
    return true;
  }
};

}  // namespace

bool ReadCalibration(std::string_view text, Calibration& out, std::string& error) {
  if (text.size() > kMaxCalibrationBytes) {
    error = "larger than " + std::to_string(kMaxCalibrationBytes >> 20) +
            " MiB: not a calibration file";
    return false;
  }
  // A byte order mark, as editors on some systems write one, is not text.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  error = OutsideComments(text);
  if (!error.empty()) return false;
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    error = Line(parsed.error().source()) + ": " + Shown(parsed.error().description());
    return false;
  }
  const toml::table file = std::move(parsed).table();
  Reader read(error);
  Calibration c;
  // The upwash table's rows, read once its speeds and angles are known.
  const toml::node* tableAt = nullptr;
  std::vector<const toml::array*> upwashRows;
  const CalibrationKey* tableKey = nullptr;
  for (const auto& [name, section] : file) {
    const std::string s(name.str());
    if (s == "quality" || s == "sensor" || s == "uncertainty") continue;  // below, src/quality's
    const toml::table* keys = section.as_table();
    if (keys == nullptr) {
      std::string sections;
      for (const CalibrationSection& known : kCalibrationSections) {
        sections += (sections.empty() ? "[" : ", [") + std::string(known.name) + "]";
      }
      return read.Fail(section, s, "a section expected (" + sections + ")");
    }
    for (const auto& [k, node] : *keys) {
      const std::string key = s + "." + std::string(k.str());
      const CalibrationKey* entry = FindCalibrationKey(key);
      if (entry == nullptr) return read.Fail(node, key, "not a key of a calibration file");
      bool ok = true;
      switch (entry->shape) {
        case CalibrationShape::kNumber:
          ok = read.Number(node, *entry, key, c.*(entry->number));
          break;
        case CalibrationShape::kFlag:
          ok = read.Flag(node, key, c.*(entry->flag));
          break;
        case CalibrationShape::kIncreasing:
          ok = read.Increasing(node, *entry, key, c.*(entry->list));
          break;
        case CalibrationShape::kPairs: {  // the deviation table, by compass heading
          const toml::array* pairs = node.as_array();
          if (pairs == nullptr || pairs->empty()) {
            return read.Fail(node, key, "pairs of [compass heading, deviation]");
          }
          for (const toml::node& item : *pairs) {
            const toml::array* pair = item.as_array();
            double at, by;
            if (pair == nullptr || pair->size() != 2) {
              return read.Fail(item, key, "pairs of [compass heading, deviation]");
            }
            if (!read.Heading(*pair->get(0), key, at) || !read.Number(*pair->get(1), *entry, key, by)) {
              return false;
            }
            if (!c.deviationAt.empty() && !(at > c.deviationAt.back())) {
              return read.Fail(item, key, "compass headings each greater than the one before");
            }
            c.deviationAt.push_back(at);
            (c.*(entry->list)).push_back(by);
          }
          break;
        }
        case CalibrationShape::kCorrelations:  // [uncertainty]'s: src/quality reads it
          break;
        case CalibrationShape::kRows: {  // read once its speeds and angles are known
          const toml::array* rows = node.as_array();
          if (rows == nullptr || rows->empty()) return read.Fail(node, key, "rows of numbers");
          tableAt = &node;
          tableKey = entry;
          for (const toml::node& row : *rows) {
            const toml::array* r = row.as_array();
            if (r == nullptr || r->empty()) return read.Fail(row, key, "rows of numbers");
            upwashRows.push_back(r);
          }
          break;
        }
      }
      if (!ok) return false;
    }
  }
  // The upwash table's shape: a row for each speed, a value for each angle in each row,
  // whatever the number of values in all; none at 0 and 180 degrees, and none that turns
  // the wind past the bow or the stern.
  if (tableAt != nullptr || !c.upwashSpeeds.empty() || !c.upwashAngles.empty()) {
    const toml::node* at = file.at_path("upwash").node();
    if (tableAt == nullptr || c.upwashSpeeds.empty() || c.upwashAngles.empty()) {
      return read.Fail(*at, "upwash", "speeds, angles and table go together");
    }
    const std::size_t speeds = c.upwashSpeeds.size(), angles = c.upwashAngles.size();
    auto count = [](std::size_t n, const char* one, const char* many) {
      return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    const std::string shape = "a row for each of the " + count(speeds, "speed", "speeds") +
                              ", each with a value for each of the " +
                              count(angles, "angle", "angles");
    if (upwashRows.size() != speeds) {
      return read.Fail(*tableAt, "upwash.table",
                       shape + ", not " + count(upwashRows.size(), "row", "rows"));
    }
    for (const toml::array* row : upwashRows) {
      if (row->size() != angles) {
        return read.Fail(*row, "upwash.table",
                         shape + ", not a row of " + count(row->size(), "value", "values"));
      }
      for (std::size_t j = 0; j < angles; ++j) {
        const toml::node& v = *row->get(j);
        double u;
        if (!read.Number(v, *tableKey, "upwash.table", u)) return false;
        const double angle = c.upwashAngles[j];
        if ((angle == 0 || angle == 180) && u != 0) {
          return read.Fail(v, "upwash.table", "none (0) at 0 and 180 degrees");
        }
        if (u > angle || u < angle - 180) {
          return read.Fail(v, "upwash.table",
                           "at most the angle of its column either way (the wind turned "
                           "no further than the bow or the stern)");
        }
        c.upwash.push_back(u);
      }
    }
  }
  // [sensor.NAME]: an anemometer's own keys of the chain, from the chain above; its quality
  // limits are src/quality's; any other key is refused here, with or without the flags.
  std::vector<std::string> names;
  std::vector<Calibration> sensors;
  if (const toml::node* all = file.get("sensor")) {
    const toml::table* tables = all->as_table();
    if (tables == nullptr) return read.Fail(*all, "sensor", "sections [sensor.NAME] expected");
    for (const auto& [n, section] : *tables) {
      const std::string sensor(n.str());
      const toml::table* keys = section.as_table();
      if (keys == nullptr) return read.Fail(section, "sensor." + sensor, "a section expected");
      Calibration own = c;
      bool any = false;
      for (const auto& [k, node] : *keys) {
        const std::string name(k.str()), key = "sensor." + sensor + "." + name;
        const CalibrationKey* entry = nullptr;
        for (const CalibrationKey& known : kCalibrationKeys) {
          if (known.perSensor && known.name == name) entry = &known;
        }
        if (entry != nullptr) {
          if (!read.Number(node, *entry, key, own.*(entry->number))) return false;
          any = true;
          continue;
        }
        bool limit = false;
        for (std::string_view l : kSensorLimitKeys) limit = limit || l == name;
        if (!limit) {
          std::string own_keys;
          for (const CalibrationKey& known : kCalibrationKeys) {
            if (known.perSensor) own_keys += (own_keys.empty() ? "" : ", ") + std::string(known.name);
          }
          return read.Fail(node, key, "not a key of an anemometer's section (its calibration: " +
                                          own_keys + "; or its quality limits)");
        }
      }
      if (any) {
        names.push_back(sensor);
        sensors.push_back(std::move(own));
      }
    }
  }
  c.sensorNames = std::move(names);
  c.sensors = std::move(sensors);
  out = std::move(c);
  return true;
}

std::string MergeCalibration(std::string_view foundText, std::string_view currentText) {
  std::string merged(foundText);
  toml::parse_result found = toml::parse(foundText);
  toml::parse_result current = toml::parse(currentText);
  if (!found || !current) return merged;
  for (auto&& [section, node] : current.table()) {
    const toml::table* keys = node.as_table();
    if (keys == nullptr) continue;
    const std::string name(section.str());
    std::string missing;
    for (auto&& [key, value] : *keys) {
      if (found.table().at_path(name + "." + std::string(key.str()))) continue;
      std::ostringstream text;
      value.visit([&](auto&& v) { text << v; });
      missing += std::string(key.str()) + " = " + text.str() + "\n";
    }
    if (missing.empty()) continue;
    const std::string header = "[" + name + "]\n";
    const std::size_t at =
        merged.compare(0, header.size(), header) == 0 ? 0 : merged.find("\n" + header);
    if (at == std::string::npos) {
      if (!merged.empty() && merged.back() != '\n') merged += '\n';
      merged += "# Kept from the calibration this one took the place of:\n" + header + missing;
    } else {
      merged.insert(at + (at == 0 ? 0 : 1) + header.size(), missing);
    }
  }
  return merged;
}

}  // namespace qw
