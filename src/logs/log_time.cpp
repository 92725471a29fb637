#include "logs/log_time.h"

#include <cmath>
#include <cstdio>

#include "decimal/number_field.h"
#include "logs/fields.h"

namespace qw {

void CivilDate(long days, int& year, int& month, int& day) {
  days += 719468;
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long doe = days - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

bool ReadDigits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool DaysSinceEpoch(int year, int month, int day, long& days) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || year < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  // Days from civil (proleptic Gregorian), counting years from March.
  const long y = year - (month <= 2 ? 1 : 0);
  const long era = y / 400;
  const long yoe = y - era * 400;
  const long mp = (month + 9) % 12;
  const long doy = (153 * mp + 2) / 5 + day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  days = era * 146097 + doe - 719468;
  return true;
}

bool ZoneOffset(char sign, int hours, int minutes, double& seconds) {
  if ((sign != '+' && sign != '-') || hours < 0 || hours > kMaxZoneOffsetHours || minutes < 0 ||
      minutes > 59) {
    return false;
  }
  seconds = (sign == '-' ? -1.0 : 1.0) * (hours * 3600.0 + minutes * 60.0);
  return true;
}

bool ReadIsoDateTime(std::string_view text, double& seconds, bool* zoned) {
  int year, month, day, h, m, s;
  if (!ReadDigits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
      !ReadDigits(text, 5, 2, month) || text[7] != '-' || !ReadDigits(text, 8, 2, day) ||
      (text[10] != 'T' && text[10] != ' ') || !ReadDigits(text, 11, 2, h) || text[13] != ':' ||
      !ReadDigits(text, 14, 2, m) || text[16] != ':' || !ReadDigits(text, 17, 2, s)) {
    return false;
  }
  long days;
  if (!DaysSinceEpoch(year, month, day, days) || h > 23 || m > 59 || s > 60) return false;
  std::size_t i = 19;
  double fraction = 0;
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    const std::size_t start = i + 1;
    std::size_t end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == start) return false;
    double scale = 0.1;
    for (std::size_t k = start; k < end; ++k, scale /= 10) fraction += (text[k] - '0') * scale;
    i = end;
  }
  double offset = 0;
  if (zoned != nullptr) *zoned = i < text.size();
  if (i < text.size()) {
    if (text[i] == 'Z' && i + 1 == text.size()) {
      ++i;
    } else if ((text[i] == '+' || text[i] == '-') && text.size() == i + 6 && text[i + 3] == ':') {
      int oh, om;
      if (!ReadDigits(text, i + 1, 2, oh) || !ReadDigits(text, i + 4, 2, om) ||
          !ZoneOffset(text[i], oh, om, offset)) {
        return false;
      }
      i = text.size();
    }
  }
  if (i != text.size()) return false;
  seconds = static_cast<double>(days) * 86400.0 + h * 3600.0 + m * 60.0 + LeapSecondInItsMinute(s) +
            fraction - offset;
  return true;
}

bool ReadClockTime(std::string_view text, double& seconds) {
  int h, m, s;
  if (text.size() < 8 || !ReadDigits(text, 0, 2, h) || text[2] != ':' || !ReadDigits(text, 3, 2, m) ||
      text[5] != ':' || !ReadDigits(text, 6, 2, s) || h > 23 || m > 59 || s > 60) {
    return false;
  }
  double fraction = 0;
  if (text.size() > 8 && (text[8] != '.' || !qws::ReadWholeNumber(text.substr(8), fraction) ||
                          !(fraction < 1.0))) {
    return false;
  }
  seconds = h * 3600.0 + m * 60.0 + LeapSecondInItsMinute(s) + fraction;
  return true;
}

std::string FormatClockTime(double secondsOfDay) {
  const double whole = std::floor(secondsOfDay);
  const long s = static_cast<long>(whole);
  char text[48];
  const double fraction = secondsOfDay - whole;
  if (fraction > 0) {
    const long ms = std::lround(fraction * 1000.0);
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld.%03ld", s / 3600 % 24, s / 60 % 60, s % 60,
                  ms > 999 ? 999 : ms);
  } else {
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600 % 24, s / 60 % 60, s % 60);
  }
  return text;
}

std::string FormatIsoUtc(double seconds) {
  const double days = std::floor(seconds / kSecondsPerDay);
  int year, month, day;
  CivilDate(static_cast<long>(days), year, month, day);
  char date[64];  // room for any int, as the compiler checks
  std::snprintf(date, sizeof date, "%04d-%02d-%02dT", year, month, day);
  return date + FormatClockTime(seconds - days * kSecondsPerDay) + "Z";
}

// A time of day on the log's timeline: over midnight when it is more than 12 hours before
// the last; in the zone's offset.
bool TimeColumn::TimeOfDay(double tod, double& seconds) {
  if (!zone_.Fixed()) {
    neededADate_ = true;
    return false;
  }
  if (form_ == Form::kDated) return false;  // a time of day among dated times
  form_ = Form::kTimeOfDay;
  dated_ = false;
  if (lastTimeOfDay_ >= 0) {
    if (tod < lastTimeOfDay_ - kSecondsPerDay / 2) dayStart_ += kSecondsPerDay;
    if (tod > lastTimeOfDay_ + kSecondsPerDay / 2) dayStart_ -= kSecondsPerDay;
  }
  lastTimeOfDay_ = tod;
  seconds = zone_.ToUtc(dayStart_ + tod);
  return true;
}

bool TimeColumn::Read(std::string_view text, double& seconds) {
  bool zoned = false;
  neededADate_ = false;
  if (!format_.empty()) {
    bool dated;
    if (!ReadFormattedTime(text, format_, seconds, dated, zoned)) return false;
    if (!dated) return TimeOfDay(seconds, seconds);
    if (!zoned) seconds = zone_.ToUtc(seconds);
    return TakeDated();
  }
  if (ReadIsoDateTime(text, seconds, &zoned)) {
    if (!zoned) seconds = zone_.ToUtc(seconds);
    return TakeDated();
  }
  double tod;
  if (ReadClockTime(text, tod)) return TimeOfDay(tod, seconds);
  return qws::ReadWholeNumber(text, seconds) && std::isfinite(seconds) &&
         std::fabs(seconds) < 1e12 && TakeDated();
}

// A dated time: one timeline with the column's others, never beside times of day.
bool TimeColumn::TakeDated() {
  if (form_ == Form::kTimeOfDay) return false;
  form_ = Form::kDated;
  return true;
}

namespace {

constexpr const char* kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};

// The format with %F and %T spelled out.
std::string Expanded(std::string_view format) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'F' || format[i + 1] == 'T')) {
      out += format[i + 1] == 'F' ? "%Y-%m-%d" : "%H:%M:%S";
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace

// Whether a format has field f, by its character.
bool Has(const bool (&has)[128], char f) { return has[static_cast<unsigned char>(f)]; }

std::string CheckTimeFormat(std::string_view given) {
  const std::string format = Expanded(given);
  bool has[128] = {};
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 == format.size()) return "a % at the end";
    const char f = format[++i];
    if (std::string_view("YymdbHIMSfpz%").find(f) == std::string_view::npos) {
      return Quote(std::string("%") + f) + " is not a field read here";
    }
    if (f != '%' && has[static_cast<unsigned char>(f)]) return Quote(std::string("%") + f) + " twice";
    has[static_cast<unsigned char>(f)] = true;
  }
  const bool year = Has(has, 'Y') || Has(has, 'y'), month = Has(has, 'm') || Has(has, 'b');
  if ((year || month || Has(has, 'd')) && !(year && month && Has(has, 'd'))) {
    return "a date needs a year, a month and a day";
  }
  if (!(Has(has, 'H') || Has(has, 'I'))) return "no hour (%H, or %I with %p)";
  if (Has(has, 'I') != Has(has, 'p')) return "%I and %p go together";
  if (Has(has, 'H') && Has(has, 'I')) return "%H or %I, not both";
  if (!Has(has, 'M')) return "no minutes (%M)";
  if (Has(has, 'f') && !Has(has, 'S')) return "%f without seconds (%S)";
  return "";
}

bool ReadFormattedTime(std::string_view text, std::string_view given, double& seconds,
                       bool& dated, bool& zoned) {
  const std::string format = Expanded(given);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool pm = false, twelve = false;
  double fraction = 0, offset = 0;
  dated = zoned = false;
  std::size_t at = 0;
  auto digits = [&](std::size_t most, int& value) {
    std::size_t n = 0;
    value = 0;
    while (n < most && at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at++] - '0');
      ++n;
    }
    return n > 0;
  };
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      if (at >= text.size() || text[at] != format[i]) return false;
      ++at;
      continue;
    }
    const char f = format[++i];
    bool ok = true;
    switch (f) {
      case 'Y': ok = digits(4, year); dated = true; break;
      case 'y':
        ok = digits(2, year);
        year += year < 80 ? 2000 : 1900;
        dated = true;
        break;
      case 'm': ok = digits(2, month); break;
      case 'd': ok = digits(2, day); break;
      case 'b': {
        ok = false;
        for (int k = 0; k < 12 && at + 3 <= text.size(); ++k) {
          bool same = true;
          for (int c = 0; c < 3; ++c) {
            const char ch = text[at + static_cast<std::size_t>(c)];
            same = same && (ch | 0x20) == kMonths[k][c];
          }
          if (same) {
            month = k + 1;
            at += 3;
            ok = true;
            break;
          }
        }
        break;
      }
      case 'H': ok = digits(2, hour); break;
      case 'I': ok = digits(2, hour); twelve = true; break;
      case 'M': ok = digits(2, minute); break;
      case 'S': ok = digits(2, second); break;
      case 'f': {
        const std::size_t start = at;
        double scale = 0.1;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
          fraction += (text[at++] - '0') * scale;
          scale /= 10;
        }
        ok = at > start;
        break;
      }
      case 'p':
        if (at + 2 <= text.size() && ((text[at] | 0x20) == 'a' || (text[at] | 0x20) == 'p') &&
            (text[at + 1] | 0x20) == 'm') {
          pm = (text[at] | 0x20) == 'p';
          at += 2;
        } else {
          ok = false;
        }
        break;
      case 'z':
        zoned = true;
        if (at < text.size() && text[at] == 'Z') {
          ++at;
        } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
          const char sign = text[at++];
          int oh = 0, om = 0;
          ok = ReadDigits(text, at, 2, oh);
          at += 2;
          if (ok && at < text.size() && text[at] == ':') ++at;
          ok = ok && ReadDigits(text, at, 2, om) && ZoneOffset(sign, oh, om, offset);
          at += 2;
        } else {
          ok = false;
        }
        break;
      case '%':
        ok = at < text.size() && text[at] == '%';
        ++at;
        break;
      default: return false;  // refused by CheckTimeFormat
    }
    if (!ok) return false;
  }
  if (at != text.size()) return false;
  if (twelve) {
    if (hour < 1 || hour > 12) return false;
    hour = hour % 12 + (pm ? 12 : 0);
  }
  if (hour > 23 || minute > 59 || second > 60) return false;
  double daySeconds = 0;
  if (dated) {
    long days;
    if (!DaysSinceEpoch(year, month, day, days)) return false;
    daySeconds = static_cast<double>(days) * kSecondsPerDay;
  }
  seconds = daySeconds + hour * 3600.0 + minute * 60.0 + LeapSecondInItsMinute(second) + fraction -
            offset;
  return true;
}

}  // namespace qw
