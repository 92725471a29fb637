#include "stream/nmea_sentence.h"

#include <cmath>

#include "decimal/number_field.h"
#include "numeric/angles.h"
#include "numeric/units.h"
#include "stream/nmea_layouts.h"

namespace qw {
namespace {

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

// "...*hh": false when the two digits do not match the text before the '*'.
bool ChecksumHolds(std::string_view body, std::string_view sum) {
  const int high = sum.size() == 2 ? HexDigit(sum[0]) : -1;
  const int low = sum.size() == 2 ? HexDigit(sum[1]) : -1;
  return high >= 0 && low >= 0 && static_cast<unsigned>(high * 16 + low) == Xor(body);
}

// The fields between commas, empty ones too.
void SplitAtCommas(std::string_view body, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = body.find(',', start);
    fields.push_back(body.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

// A tag block's `c:` value: Unix seconds (up to 10 digits), or milliseconds when it has 13.
// 11 or 12 digits are neither (seconds past the year 2286, or milliseconds before 1973).
bool ReadTagTime(std::string_view value, double& seconds) {
  if (value.empty() || (value.size() > 10 && value.size() != 13)) return false;
  double n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  seconds = value.size() == 13 ? n / 1000.0 : n;
  return true;
}

// "\c:1407000000,s:GPS*hh\" at the front of line: the block removed, its time read.
Parsed TakeTagBlock(std::string_view& line, LineStamp& stamp) {
  const std::size_t end = line.find('\\', 1);
  if (end == std::string_view::npos) return Parsed::kNotASentence;
  std::string_view block = line.substr(1, end - 1);
  line.remove_prefix(end + 1);
  const std::size_t star = block.find('*');
  if (star != std::string_view::npos) {
    if (!ChecksumHolds(block.substr(0, star), block.substr(star + 1))) return Parsed::kWrongChecksum;
    block = block.substr(0, star);
  }
  while (!block.empty()) {
    const std::size_t comma = block.find(',');
    const std::string_view item = block.substr(0, comma);
    if (item.size() > 2 && item[0] == 'c' && item[1] == ':' &&
        ReadTagTime(item.substr(2), stamp.seconds)) {
      stamp.form = StampForm::kTagBlock;
      stamp.text = item.substr(2);
    }
    if (comma == std::string_view::npos) break;
    block.remove_prefix(comma + 1);
  }
  return Parsed::kSentence;
}

}  // namespace

std::string Checksum(std::string_view body) {
  static const char kHex[] = "0123456789ABCDEF";
  const unsigned sum = Xor(body);
  return std::string{kHex[sum >> 4], kHex[sum & 0xF]};
}

bool Sentence::Number(std::size_t i, double& value) const {
  return qws::ReadWholeNumber(Field(i), value) && std::isfinite(value);
}

int Sentence::Decimals(std::size_t i) const {
  const std::string_view f = Field(i);
  const std::size_t point = f.find('.');
  if (point == std::string_view::npos) return 0;
  int n = 0;
  for (std::size_t k = point + 1; k < f.size() && f[k] >= '0' && f[k] <= '9'; ++k) ++n;
  return n;
}

bool ReadTimeOfDay(std::string_view text, double& seconds) {
  int h, m, s;
  if (!ReadDigits(text, 0, 2, h) || !ReadDigits(text, 2, 2, m) || !ReadDigits(text, 4, 2, s)) return false;
  double fraction = 0;
  if (text.size() > 6 && (text[6] != '.' || !qws::ReadWholeNumber(text.substr(6), fraction) ||
                           !(fraction < 1.0))) {
    return false;
  }
  if (h > 23 || m > 59 || s > 60) return false;
  seconds = h * 3600.0 + m * 60.0 + LeapSecondInItsMinute(s) + fraction;
  return true;
}

Parsed TakeStamp(std::string_view& line, LineStamp& stamp) {
  stamp = LineStamp();
  if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  if (!line.empty() && line.front() == '\\') return TakeTagBlock(line, stamp);
  if (!line.empty() && line.front() >= '0' && line.front() <= '9') {
    std::size_t space = line.find(' ');
    // "YYYY-MM-DD hh:mm:ss": a date and a time of day with a space between them.
    if (space == 10 && line.size() > 11 && line[11] >= '0' && line[11] <= '9') space = line.find(' ', 11);
    double seconds;
    if (space != std::string_view::npos && ReadIsoDateTime(line.substr(0, space), seconds)) {
      stamp.form = StampForm::kIsoPrefix;
      stamp.text = line.substr(0, space);
      stamp.seconds = seconds;
      line.remove_prefix(space + 1);
    } else if (space != std::string_view::npos && space + 1 < line.size() &&
               (line[space + 1] == '$' || line[space + 1] == '!' || line[space + 1] == '\\')) {
      stamp.unreadable = true;
      return Parsed::kNotASentence;
    }
  }
  return Parsed::kSentence;
}

bool ReadLineStamp(std::string_view line, double& seconds) {
  LineStamp stamp;
  if (TakeStamp(line, stamp) != Parsed::kSentence || stamp.form == StampForm::kNone) return false;
  seconds = stamp.seconds;
  return true;
}

Parsed ParseLine(std::string_view line, Sentence& s, LineStamp& stamp) {
  const Parsed stamped = TakeStamp(line, stamp);
  if (stamped != Parsed::kSentence) return stamped;
  return ParseSentence(line, s);
}

Parsed ParseSentence(std::string_view line, Sentence& s) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  if (line.size() > kMaxSentenceLength || line.size() < 6 || line.front() != '$') {
    return Parsed::kNotASentence;
  }
  std::string_view body = line.substr(1);
  const std::size_t star = body.find('*');
  if (star != std::string_view::npos) {
    if (!ChecksumHolds(body.substr(0, star), body.substr(star + 1))) return Parsed::kWrongChecksum;
    body = body.substr(0, star);
  }
  SplitAtCommas(body, s.fields);
  const std::string_view address = s.fields.front();
  if (address.size() != 5 || address[0] == 'P') return Parsed::kNotASentence;
  s.talker = address.substr(0, 2);
  s.type = address.substr(2);
  s.fields.erase(s.fields.begin());
  return Parsed::kSentence;
}

Parsed ParseSonic(std::string_view line, Sentence& s, SonicLine& sonic) {
  const std::size_t stx = line.find('\x02');
  if (stx == std::string_view::npos) return Parsed::kNotASentence;
  const std::size_t etx = line.find('\x03', stx + 1);
  sonic.cut = etx == std::string_view::npos;
  if (sonic.cut) return Parsed::kNotASentence;
  // The logger's name for the sensor: what comes before STX, less a comma or a space.
  std::string_view name = line.substr(0, stx);
  while (!name.empty() && (name.back() == ',' || name.back() == ' ' || name.back() == '\t')) {
    name.remove_suffix(1);
  }
  std::string_view body = line.substr(stx + 1, etx - stx - 1);
  std::string_view sum = line.substr(etx + 1);
  while (!sum.empty() && (sum.back() == ' ' || sum.back() == '\t')) sum.remove_suffix(1);
  SplitAtCommas(body, s.fields);
  if (!s.fields.empty() && s.fields.back().empty()) s.fields.pop_back();  // "...,00,<ETX>"
  if (s.fields.size() < sonic::kFields || s.fields[sonic::kNode].size() != 1) {
    return Parsed::kNotASentence;
  }
  if (!sum.empty() && !ChecksumHolds(body, sum)) return Parsed::kWrongChecksum;
  if (s.fields[sonic::kUnit] == "P") s.fields[sonic::kUnit] = "S";  // miles per hour, as NMEA writes it
  sonic.status = s.fields.size() > sonic::kFields ? s.fields.back() : std::string_view();
  sonic.sensor = name.empty() ? s.fields[sonic::kNode] : name;
  s.talker = std::string_view();
  s.type = std::string_view();
  return Parsed::kSentence;
}

std::string TrueWindSentences(std::string_view talker, int which, double angle,
                              double direction, double magneticDirection, double speed,
                              int decimals) {
  using qws::Quantity;
  std::string out;
  if (!std::isfinite(speed)) return out;
  const std::string prefix = "$" + std::string(talker);
  std::string s;
  auto emit = [&]() {
    out += s;
    out += '*';
    out += Checksum(std::string_view(s).substr(1));
    out += "\r\n";
  };
  auto speedIn = [&](SentenceWriter& w, std::size_t field, const SpeedUnit& unit) {
    w.Number(field, ConvertSpeed(speed, kMetrePerSecond, unit), decimals, Quantity::kSpeed);
    w.Char(field + 1, unit.nmea);
  };
  if ((which & 1) != 0) {
    SentenceWriter w(s, prefix, "MWV");
    w.Number(mwv::kAngle, qws::CompassDegrees(angle), 1, Quantity::kDirection);
    w.Char(mwv::kReference, 'T');
    speedIn(w, mwv::kSpeed, kKnot);
    w.Char(mwv::kStatus, 'A');
    emit();
  }
  if ((which & 2) != 0) {
    SentenceWriter w(s, prefix, "MWD");
    w.Number(mwd::kTrue, qws::CompassDegrees(direction), 1, Quantity::kDirection);
    w.Char(mwd::kT, 'T');
    w.Number(mwd::kMagnetic, qws::CompassDegrees(magneticDirection), 1, Quantity::kDirection);
    w.Char(mwd::kM, 'M');
    speedIn(w, mwd::kKnots, kKnot);
    speedIn(w, mwd::kMetres, kMetrePerSecond);
    emit();
  }
  if ((which & 4) != 0) {
    SentenceWriter w(s, prefix, "VWT");
    const double off = qws::OffBowDegrees(angle);
    w.Number(vwt::kAngle, std::fabs(off), 1, Quantity::kSpeed);  // 0 to 180, and a side
    if (!std::isnan(off)) w.Char(vwt::kSide, off < 0 ? 'L' : 'R');
    speedIn(w, vwt::kKnots, kKnot);
    speedIn(w, vwt::kMetres, kMetrePerSecond);
    speedIn(w, vwt::kKilometres, kKilometrePerHour);
    emit();
  }
  return out;
}

}  // namespace qw
