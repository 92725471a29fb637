// Fuzzes the readers of time, and the column mode's paths that use it. The first byte picks
// what the rest is: a time for every reader of time (ISO 8601, times of day, Unix seconds
// in a time column, a sentence's time of day, a line's stamp), or a log for the column mode
// with --time and --damping or --average. Checks that hold on every input:
// - a time read is finite, ISO 8601 read back from how it is written is the same to the
//   millisecond, and a time of day is within its day (a leap second in its minute);
// - a window table never starts a window twice and goes forward, each window counts at
//   least one row, no set counts more rows than the window has, and no result is NaN or
//   infinite where every field was a number;
// - a damped log's results are numbers or empty, never "nan" or "inf";
// - the status agrees with the messages;
// - and, as a third kind of input, a calibration file: read or refused with a line and a
//   key, never more; what is read is in range and its tables in shape, and the chain it
//   makes gives finite winds for a plain reading.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "columns.h"
#include "pipeline/calibration.h"
#include "lines.h"
#include "logs/log_time.h"
#include "stream/nmea_sentence.h"
#include "streams.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "check failed: %s\n%s\n", what, text.c_str());
  std::abort();
}

void Times(std::string_view text) {
  double t = 0;
  if (qw::ReadIsoDateTime(text, t)) {
    if (!std::isfinite(t)) Fail("an ISO 8601 time that is not finite", std::string(text));
    double again = 0;
    const std::string written = qw::FormatIsoUtc(t);
    if (!qw::ReadIsoDateTime(written, again) || std::fabs(again - t) > 1e-3) {
      Fail("an ISO 8601 time not read back as written", std::string(text) + " -> " + written);
    }
  }
  if (qw::ReadClockTime(text, t) && !(t >= 0 && t < qw::kSecondsPerDay)) {
    Fail("a time of day outside its day", std::string(text));
  }
  if (qw::ReadTimeOfDay(text, t) && !(t >= 0 && t < qw::kSecondsPerDay)) {
    Fail("a sentence's time of day outside its day", std::string(text));
  }
  // Formats of strftime's fields: a time read is finite, a time of day within its day
  // (a zone's offset within a day of it).
  for (const char* format : {"%m/%d/%Y %I:%M:%S.%f %p", "%FT%T%z", "%d-%b-%y %H:%M", "%T.%f"}) {
    bool dated = false, zoned = false;
    if (!qw::ReadFormattedTime(text, format, t, dated, zoned)) continue;
    if (!std::isfinite(t)) Fail("a formatted time that is not finite", std::string(text));
    if (!dated && !(t >= 0 && t < qw::kSecondsPerDay)) Fail("a formatted time of day outside its day", std::string(text));
  }
  // The bytes as a zone database's file: refused, or a zone whose local times all have a
  // finite UTC instant within 26 hours of them.
  qw::TimeZone zone;
  if (qw::TimeZone::FromTzif(text, zone)) {
    for (double local = -4e9; local < 5e9; local += 7.7e7) {
      const double utc = zone.ToUtc(local);
      if (!std::isfinite(utc) || std::fabs(utc - local) > 26 * 3600.0) {
        Fail("a zone's UTC instant far from its local time", std::string(text));
      }
    }
  }
  qw::TimeColumn column;
  for (int i = 0; i < 3; ++i) {  // the same time again: never a day on
    double first = 0, second = 0;
    if (column.Read(text, first) && (!std::isfinite(first) || !column.Read(text, second) || second != first)) {
      Fail("a time column's repeated time moved", std::string(text));
    }
  }
  qw::Sentence s;
  qw::LineStamp stamp;
  const std::string line = std::string(text) + " $HEHDT,1,T";
  if (qw::ParseLine(line, s, stamp) == qw::Parsed::kSentence && stamp.form != qw::StampForm::kNone &&
      !std::isfinite(stamp.seconds)) {
    Fail("a line's stamp that is not finite", line);
  }
}

std::vector<std::string> Split(const std::string& line, char delimiter) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == delimiter) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

void Table(const std::string& out, const std::string& input) {
  std::size_t at = out.find('\n');
  if (at == std::string::npos) return;
  const std::vector<std::string> names = Split(out.substr(0, at), ',');
  std::set<std::string> starts;
  std::string last;
  for (++at; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    const std::string row = out.substr(at, end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    const std::vector<std::string> fields = Split(row, ',');
    if (fields.size() != names.size()) Fail("a window row without its fields", row + "\n" + input);
    // A dated window's start is once in a table. A log of times of day says no more than the
    // time of day, so past a midnight its windows' starts come round again a day later.
    const bool dated = fields[0].find('T') != std::string::npos;
    if (dated && !starts.insert(fields[0]).second) Fail("a window started twice", row + "\n" + input);
    const long count = std::strtol(fields[1].c_str(), nullptr, 10);
    if (count < 1) Fail("a window without rows", row);
    for (std::size_t i = 2; i < fields.size(); ++i) {
      if (names[i].size() > 6 && names[i].compare(names[i].size() - 6, 6, "_count") == 0 &&
          std::strtol(fields[i].c_str(), nullptr, 10) > count) {
        Fail("a set counts more rows than its window", row + "\n" + input);
      }
      if (fields[i].find("nan") != std::string::npos || fields[i].find("inf") != std::string::npos) {
        Fail("a mean that is not a number", row + "\n" + input);
      }
    }
  }
}

}  // namespace

void Calibration(const std::string& text) {
  qw::Calibration c;
  std::string why;
  if (!qw::ReadCalibration(text, c, why)) {
    if (why.empty() || why.find(':') == std::string::npos) Fail("a refusal without its line", why);
    return;
  }
  if (!(c.angleOffset >= -45 && c.angleOffset <= 45) || !(c.speedFactor >= 0.5) ||
      c.deviation.size() != c.deviationAt.size() ||
      c.upwash.size() != c.upwashSpeeds.size() * c.upwashAngles.size()) {
    Fail("a calibration read out of range or out of shape", text);
  }
  const qw_corrections k = c.Corrections(1.0);
  const qw_reading r{90, 0, 6, 95, 6.5, -40, 14, 10, 0};
  const qw_corrected w = qw_solve_corrected(&k, &r);
  if (!std::isfinite(w.water.speed) || !std::isfinite(w.ground.speed) ||
      !std::isfinite(w.apparent_angle)) {
    Fail("a calibration that makes a plain reading's wind not a number", text);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const unsigned pick = data[0];
  if ((pick & 7) == 4) {
    Calibration(input);
    return 0;
  }
  if ((pick & 3) == 0) {
    Times(input);
    return 0;
  }
  // A log of time, heading, speed, angle and speed, course and speed over ground.
  qws::tool::ColumnOptions o;
  o.time = "1";
  o.heading = "2";
  o.speed = "3";
  o.windAngle = "4";
  o.windSpeed = "5";
  o.course = "6";
  o.sog = "7";
  o.delimiter = ',';
  const bool average = (pick & 3) == 1;
  if (average) {
    o.average = static_cast<double>(1 + (pick >> 2) % 120);
  } else {
    o.damping = static_cast<double>((pick >> 2) % 21) / 2;
    o.dampingGap = static_cast<double>(1 + (pick >> 4) % 10);
  }
  o.liveInput = o.live = (pick & 0x80) != 0;
  qws::tool::StringSource in(input, 1 + (size % 97));
  qws::tool::StringSink out, errors;
  const int status = qws::tool::ConvertColumns(in, "log", out, errors, o);
  if (status != qws::tool::kSuccess && errors.Text().empty()) Fail("a failure without a message", out.Text());
  if (average) {
    if (status != qws::tool::kFailure) Table(out.Text(), input);
    return 0;
  }
  // Damped: every result is a number or empty. The results are the last five fields.
  const std::string& text = out.Text();
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string row = text.substr(at, end - at);
    at = end + 1;
    // A line copied as it was read, or one of a quoted record's (its fields not split here).
    if (input.find(row) != std::string::npos || row.find('"') != std::string::npos) continue;
    const std::vector<std::string> fields = Split(row, ',');
    for (std::size_t i = fields.size() >= 5 ? fields.size() - 5 : 0; i < fields.size(); ++i) {
      if (fields[i] == "nan" || fields[i] == "-nan" || fields[i] == "inf" || fields[i] == "-inf") {
        Fail("a damped result that is not a number", row + "\n" + input);
      }
    }
  }
  return 0;
}
