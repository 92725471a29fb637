#include "nmea.h"

#include <chrono>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fields.h"
#include "fixed.h"
#include "quelvarwind.h"
#include "numeric/angles.h"

namespace qws::tool {
namespace {

constexpr double kKnotsPerMetrePerSecond = 3600.0 / 1852.0;
constexpr double kKnotsPerKilometrePerHour = 1000.0 / 1852.0;
constexpr double kKnotsPerMilePerHour = 1609.344 / 1852.0;
constexpr double kSecondsPerDay = 86400.0;

double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

unsigned Xor(std::string_view body) {
  unsigned sum = 0;
  for (const char c : body) sum ^= static_cast<unsigned char>(c);
  return sum;
}

// A sentence's fields after its address, and the address's two parts.
struct Sentence {
  std::string_view talker, type;
  std::vector<std::string_view> fields;

  std::string_view Field(std::size_t i) const { return i < fields.size() ? fields[i] : std::string_view(); }
  // A field as a number; false when empty or not wholly a number.
  bool Number(std::size_t i, double& value) const {
    return ReadWholeNumber(Field(i), value) && std::isfinite(value);
  }
};

enum class Parsed { kNotASentence, kWrongChecksum, kSentence };

Parsed Parse(std::string_view line, Sentence& s) {
  if (!line.empty() && line.front() == '\\') {  // an NMEA 4 tag block before the sentence
    const std::size_t end = line.find('\\', 1);
    if (end == std::string_view::npos) return Parsed::kNotASentence;
    line.remove_prefix(end + 1);
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.size() > kMaxSentenceLength || line.size() < 6 || line.front() != '$') {
    return Parsed::kNotASentence;
  }
  std::string_view body = line.substr(1);
  const std::size_t star = body.find('*');
  if (star != std::string_view::npos) {
    const std::string_view sum = body.substr(star + 1);
    const int high = sum.size() == 2 ? HexDigit(sum[0]) : -1;
    const int low = sum.size() == 2 ? HexDigit(sum[1]) : -1;
    body = body.substr(0, star);
    if (high < 0 || low < 0 || static_cast<unsigned>(high * 16 + low) != Xor(body)) {
      return Parsed::kWrongChecksum;
    }
  }
  s.fields.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = body.find(',', start);
    s.fields.push_back(body.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  const std::string_view address = s.fields.front();
  if (address.size() != 5 || address[0] == 'P') return Parsed::kNotASentence;
  s.talker = address.substr(0, 2);
  s.type = address.substr(2);
  s.fields.erase(s.fields.begin());
  return Parsed::kSentence;
}

// "hhmmss" or "hhmmss.ss" as seconds of the day.
bool TimeOfDay(std::string_view text, double& seconds) {
  if (text.size() < 6) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  double fraction = 0;
  if (text.size() > 6 && (text[6] != '.' || !ReadWholeNumber(text.substr(6), fraction))) {
    return false;
  }
  const int h = (text[0] - '0') * 10 + (text[1] - '0');
  const int m = (text[2] - '0') * 10 + (text[3] - '0');
  const int sec = (text[4] - '0') * 10 + (text[5] - '0');
  if (h > 23 || m > 59 || sec > 60) return false;
  seconds = h * 3600.0 + m * 60.0 + sec + fraction;
  return true;
}

// Directions in [0, 360) and speeds, with one decimal; nothing for NaN.
void AppendDirection(std::string& out, double degrees) {
  AppendFixed(out, CompassDegrees(degrees), 1, Printed::kDirection);
}
void AppendValue(std::string& out, double value) { AppendFixed(out, value, 1, Printed::kSpeed); }

// What the bus last said of one quantity, and when.
struct Datum {
  double value = 0, stamp = 0;
  bool known = false;
};

class Filter : public LineHandler {
 public:
  Filter(Output& out, const NmeaOptions& options) : out_(out), options_(options) {}

  unsigned long wrongChecksums = 0, firstWrongLine = 0;

  void Line(std::string_view line, Lines& lines) override {
    Sentence& s = sentence_in_;  // its fields' storage kept from line to line
    const Parsed parsed = Parse(line, s);
    if (parsed == Parsed::kWrongChecksum) {
      if (wrongChecksums++ == 0) firstWrongLine = lines.Number();
    }
    if (parsed == Parsed::kSentence && options_.replace && IsTrueWind(s)) return;
    out_.Text(line);
    out_.Text(lines.Ending());
    if (parsed != Parsed::kSentence) return;
    // A last line without an end: ours come on lines of their own.
    needsBreak_ = lines.Ending().empty();
    Use(s, needsBreak_ ? std::string_view("\r\n") : lines.Ending());
  }

 private:
  static bool IsTrueWind(const Sentence& s) {
    return s.type == "MWD" || s.type == "VWT" || (s.type == "MWV" && s.Field(1) == "T");
  }

  double Now() const {
    if (haveLogTime_) return logNow_;
    if (options_.liveInput) return options_.clock != nullptr ? options_.clock() : SteadySeconds();
    return NAN;  // a file without times is not aged
  }

  void Store(Datum& d, double value) {
    d.value = value;
    d.stamp = Now();
    d.known = true;
  }

  bool Fresh(const Datum& d) const {
    if (!d.known) return false;
    const double now = Now();
    return std::isnan(now) || std::isnan(d.stamp) || now - d.stamp <= options_.maxAge;
  }

  void Time(double secondsOfDay) {
    if (!haveLogTime_) {
      haveLogTime_ = true;
      logNow_ = secondsOfDay;
      // What came before the first time is taken as of that time.
      for (Datum* d : {&heading_, &speed_, &course_, &sog_}) {
        if (std::isnan(d->stamp)) d->stamp = logNow_;
      }
    } else {
      double step = secondsOfDay - lastTimeOfDay_;
      if (step < -kSecondsPerDay / 2) step += kSecondsPerDay;  // past midnight
      if (step > kSecondsPerDay / 2) step -= kSecondsPerDay;
      logNow_ += step;
    }
    lastTimeOfDay_ = secondsOfDay;
  }

  // East positive, from a value and its E/W field.
  static bool EastWest(const Sentence& s, std::size_t i, double& value) {
    if (!s.Number(i, value)) return false;
    const std::string_view side = s.Field(i + 1);
    if (side == "W") {
      value = -value;
    } else if (side != "E") {
      return false;
    }
    return true;
  }

  void Use(const Sentence& s, std::string_view ending) {
    double v = 0, t = 0;
    const std::string_view type = s.type;
    if (type == "MWV") {
      const std::string_view status = s.Field(4);
      double speed;
      if (s.Field(1) == "R" && (s.fields.size() < 5 || status == "A") && s.Number(0, v) &&
          s.Number(2, speed)) {
        Apparent(v, speed, s.Field(3), ending);
      }
    } else if (type == "VWR") {
      double speed;
      const std::string_view side = s.Field(1);
      if (s.Number(0, v) && (side == "L" || side == "R")) {
        const double angle = side == "L" ? -v : v;
        if (s.Number(2, speed)) {
          Apparent(angle, speed, "N", ending);
        } else if (s.Number(4, speed)) {
          Apparent(angle, speed, "M", ending);
        } else if (s.Number(6, speed)) {
          Apparent(angle, speed, "K", ending);
        }
      }
    } else if (type == "HDT") {
      if (s.Number(0, v) && s.Field(1) == "T") Store(heading_, v);
    } else if (type == "HDG") {
      double variation;
      if (EastWest(s, 3, variation)) Store(variation_, variation);
      if (s.Number(0, v)) {
        double deviation = 0;  // none given: the sensor heading is the magnetic heading
        if (!s.Field(1).empty() && !EastWest(s, 1, deviation)) return;
        Magnetic(v + deviation);
      }
    } else if (type == "HDM") {
      if (s.Number(0, v) && s.Field(1) == "M") Magnetic(v);
    } else if (type == "VHW") {
      if (s.Number(4, v) && s.Field(5) == "N") {
        Store(speed_, v);
      } else if (s.Number(6, v) && s.Field(7) == "K") {
        Store(speed_, v * kKnotsPerKilometrePerHour);
      }
    } else if (type == "RMC") {
      const bool valid = s.Field(1) == "A" && s.Field(11) != "N";
      if (valid && TimeOfDay(s.Field(0), t)) Time(t);
      if (valid) {
        if (s.Number(6, v)) Store(sog_, v);
        if (s.Number(7, v)) Store(course_, v);
        double variation;
        if (EastWest(s, 9, variation)) Store(variation_, variation);
      }
    } else if (type == "VTG") {
      if (s.Field(8) == "N") return;  // mode: not valid
      if (s.Number(0, v) && s.Field(1) == "T") Store(course_, v);
      if (s.Number(4, v) && s.Field(5) == "N") {
        Store(sog_, v);
      } else if (s.Number(6, v) && s.Field(7) == "K") {
        Store(sog_, v * kKnotsPerKilometrePerHour);
      }
    } else if (type == "GGA" || type == "ZDA") {
      if (TimeOfDay(s.Field(0), t)) Time(t);
    } else if (type == "GLL") {
      if ((s.Field(5).empty() || s.Field(5) == "A") && TimeOfDay(s.Field(4), t)) Time(t);
    }
  }

  void Magnetic(double magnetic) {
    if (variation_.known) Store(heading_, magnetic + variation_.value);
  }

  void Apparent(double angle, double speed, std::string_view unit, std::string_view ending) {
    double knotsPerUnit;
    if (unit == "N") {
      knotsPerUnit = 1.0;
    } else if (unit == "M") {
      knotsPerUnit = kKnotsPerMetrePerSecond;
    } else if (unit == "K") {
      knotsPerUnit = kKnotsPerKilometrePerHour;
    } else if (unit == "S") {
      knotsPerUnit = kKnotsPerMilePerHour;
    } else {
      return;
    }
    const double knots = unit == "N" ? speed : speed * knotsPerUnit;
    const bool water = Fresh(speed_), heading = Fresh(heading_);
    if (water) {
      // Over the water, off the bow: the heading does not enter.
      const qw_wind w = qw_true_wind(0.0, speed_.value, angle, knots);
      sentence_ = "$" + options_.talker + "MWV,";
      AppendDirection(sentence_, w.angle);
      sentence_ += ",T,";
      AppendValue(sentence_, unit == "N" ? w.speed : w.speed / knotsPerUnit);
      sentence_ += ',';
      sentence_.append(unit.data(), unit.size());
      sentence_ += ",A";
      Emit(ending);
    }
    qw_wind mwd;
    if (options_.ground) {
      if (!heading || !Fresh(course_) || !Fresh(sog_)) return;
      mwd = qw_ground_wind(heading_.value, course_.value, sog_.value, angle, knots);
    } else {
      if (!water) return;
      mwd = qw_true_wind(heading ? heading_.value : 0.0, speed_.value, angle, knots);
      if (!heading) mwd.direction = NAN;  // the speed is known, the direction is not
    }
    sentence_ = "$" + options_.talker + "MWD,";
    AppendDirection(sentence_, mwd.direction);
    sentence_ += ",T,";
    if (variation_.known) AppendDirection(sentence_, mwd.direction - variation_.value);
    sentence_ += ",M,";
    AppendValue(sentence_, mwd.speed);
    sentence_ += ",N,";
    AppendValue(sentence_, mwd.speed / kKnotsPerMetrePerSecond);
    sentence_ += ",M";
    Emit(ending);
  }

  void Emit(std::string_view ending) {
    // Speeds beyond any wind (from readings far out of range) would make it longer than a
    // sentence may be: then it is not written.
    if (sentence_.size() + 3 > kMaxSentenceLength) return;
    if (needsBreak_) {
      out_.Text(ending);
      needsBreak_ = false;
    }
    out_.Text(sentence_);
    out_.Char('*');
    out_.Text(Checksum(std::string_view(sentence_).substr(1)));
    out_.Text(ending);
  }

  Output& out_;
  const NmeaOptions& options_;
  Datum heading_, speed_, course_, sog_, variation_;
  bool haveLogTime_ = false;
  double logNow_ = 0, lastTimeOfDay_ = 0;
  bool needsBreak_ = false;
  Sentence sentence_in_;  // the sentence read
  std::string sentence_;  // the sentence being written
};

}  // namespace

std::string Checksum(std::string_view body) {
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned sum = Xor(body);
  return std::string{kHex[sum >> 4], kHex[sum & 0xF]};
}

int FilterNmea(Source& in, const char* name, Sink& out, Sink& errors, const NmeaOptions& options) {
  Output output(out);
  Lines lines(name, output, errors);
  Filter filter(output, options);
  ReadOptions read;
  read.live = options.live;
  read.raw = true;  // junk passes through like any other line
  const int status = ReadLines(in, lines, filter, read);
  if (filter.wrongChecksums > 0 && !out.Failed()) {
    lines.Say(std::to_string(filter.wrongChecksums) + " sentence" +
              (filter.wrongChecksums == 1 ? "" : "s") +
              " with a wrong checksum passed on but not used, the first on line " +
              std::to_string(filter.firstWrongLine));
  }
  return status;
}

}  // namespace qws::tool
