#include "logs/log_time.h"

#include <cmath>
#include <cstdio>

#include "decimal/number_field.h"

namespace qw {
namespace {

// The civil date of a day since 1970 (the inverse of DaysSinceEpoch).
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

}  // namespace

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

bool ReadIsoDateTime(std::string_view text, double& seconds) {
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
  if (i < text.size()) {
    if (text[i] == 'Z' && i + 1 == text.size()) {
      ++i;
    } else if ((text[i] == '+' || text[i] == '-') && text.size() == i + 6 && text[i + 3] == ':') {
      int oh, om;
      if (!ReadDigits(text, i + 1, 2, oh) || !ReadDigits(text, i + 4, 2, om) || oh > 23 || om > 59) {
        return false;
      }
      offset = (text[i] == '+' ? 1 : -1) * (oh * 3600.0 + om * 60.0);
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

bool TimeColumn::Read(std::string_view text, double& seconds) {
  if (ReadIsoDateTime(text, seconds)) return true;
  double tod;
  if (ReadClockTime(text, tod)) {
    dated_ = false;
    if (lastTimeOfDay_ >= 0) {
      if (tod < lastTimeOfDay_ - kSecondsPerDay / 2) dayStart_ += kSecondsPerDay;
      if (tod > lastTimeOfDay_ + kSecondsPerDay / 2) dayStart_ -= kSecondsPerDay;
    }
    lastTimeOfDay_ = tod;
    seconds = dayStart_ + tod;
    return true;
  }
  return qws::ReadWholeNumber(text, seconds) && std::isfinite(seconds) && std::fabs(seconds) < 1e12;
}

}  // namespace qw
