#include "logs/time_zone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "logs/log_time.h"

namespace qw {
namespace {

// Big-endian signed integers of 4 and 8 bytes, as TZif files hold them.
std::int64_t Read(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  if (size == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  return static_cast<std::int64_t>(v);
}

struct Counts {
  std::size_t utc, standard, leaps, times, types, chars;
};

// The header's counts at `at`; false past the end or without the magic.
bool Header(std::string_view bytes, std::size_t at, Counts& c) {
  if (bytes.size() < at + 44 || bytes.substr(at, 4) != "TZif") return false;
  std::size_t* const fields[6] = {&c.utc, &c.standard, &c.leaps, &c.times, &c.types, &c.chars};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::int64_t n = Read(bytes, at + 20 + 4 * i, 4);
    if (n < 0 || n > 1000000) return false;
    *fields[i] = static_cast<std::size_t>(n);
  }
  return c.types > 0;
}

std::size_t DataSize(const Counts& c, std::size_t timeSize) {
  return c.times * (timeSize + 1) + c.types * 6 + c.chars + c.leaps * (timeSize + 4) +
         c.standard + c.utc;
}

// A zone's rule after its last change, as the footer of a TZif file (version 2 on) and the
// TZ variable write it in POSIX's form: "CET-1CEST,M3.5.0,M10.5.0/3" (names, offsets west
// of UTC, and the dates and local times daylight saving starts and ends).
class PosixRule {
 public:
  // False where the text is not one; `daylight` false for a zone without daylight saving.
  bool Read(std::string_view text) {
    text_ = text;
    at_ = 0;
    if (!Name() || !Offset(24, standard_)) return false;
    standard_ = -standard_;  // east of UTC from here on
    daylight_ = at_ < text_.size();
    if (!daylight_) return true;
    if (!Name()) return false;
    double west = -(standard_ + 3600.0);  // an hour ahead of standard time unless written
    if (at_ < text_.size() && text_[at_] != ',' && !Offset(24, west)) return false;
    saving_ = -west;
    if (at_ == text_.size()) {  // no dates: as the C library has it, the US rule
      start_ = {Date::kMonthWeek, 3, 2, 0, 7200};
      end_ = {Date::kMonthWeek, 11, 1, 0, 7200};
      return true;
    }
    return Take(',') && When(start_) && Take(',') && When(end_) && at_ == text_.size();
  }
  bool Daylight() const { return daylight_; }
  double Standard() const { return standard_; }

  // The year's two changes, as (UTC instant, offset after it).
  void Changes(int year, std::vector<std::pair<double, double>>& out) const {
    // The start is written in standard time, the end in daylight time.
    out.emplace_back(Local(start_, year) - standard_, saving_);
    out.emplace_back(Local(end_, year) - saving_, standard_);
  }

 private:
  struct Date {
    enum Form { kMonthWeek, kJulian, kZeroBased } form;
    int month, week, day;  // Mm.w.d, or the day of Jn and n in `day`
    double time;           // seconds after the local midnight
  };

  // The local time of a date's change in `year`, seconds since 1970 as if it were UTC.
  static double Local(const Date& d, int year) {
    long jan1 = 0, days = 0;
    DaysSinceEpoch(year, 1, 1, jan1);
    if (d.form == Date::kMonthWeek) {
      long first = 0, next = 0;
      DaysSinceEpoch(year, d.month, 1, first);
      DaysSinceEpoch(d.month == 12 ? year + 1 : year, d.month == 12 ? 1 : d.month + 1, 1, next);
      const long weekday = ((first + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
      days = first + (d.day - weekday + 7) % 7 + 7L * (d.week - 1);
      while (days >= next) days -= 7;  // week 5: the last in the month
    } else {
      long march1 = 0;
      DaysSinceEpoch(year, 3, 1, march1);
      const bool leap = march1 - jan1 == 60;
      // Jn counts 1 to 365 and never February 29; n counts from 0 and does.
      days = jan1 + (d.form == Date::kJulian ? d.day - 1 + (leap && d.day >= 60 ? 1 : 0) : d.day);
    }
    return static_cast<double>(days) * kSecondsPerDay + d.time;
  }

  bool Take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool Digits(int most, int& value) {
    int n = 0;
    value = 0;
    while (n < most && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      value = value * 10 + (text_[at_++] - '0');
      ++n;
    }
    return n > 0;
  }
  // A zone's abbreviation: three or more letters, or anything but '>' in <...>.
  bool Name() {
    const std::size_t start = at_;
    if (Take('<')) {
      while (at_ < text_.size() && text_[at_] != '>') ++at_;
      return Take('>') && at_ - start >= 5;
    }
    while (at_ < text_.size() && ((text_[at_] | 0x20) >= 'a' && (text_[at_] | 0x20) <= 'z')) ++at_;
    return at_ - start >= 3;
  }
  // [+-]hh[:mm[:ss]], the hours no more than `hours`: seconds, positive west of UTC.
  bool Offset(int hours, double& seconds) {
    double sign = 1;
    if (Take('-')) {
      sign = -1;
    } else {
      Take('+');
    }
    int h = 0, m = 0, sec = 0;
    if (!Digits(3, h) || h > hours) return false;
    if (Take(':') && (!Digits(2, m) || m > 59 || (Take(':') && (!Digits(2, sec) || sec > 59)))) {
      return false;
    }
    seconds = sign * (h * 3600.0 + m * 60.0 + sec);
    return true;
  }
  // Mm.w.d, Jn or n, then /time (from -167 to 167 hours, as RFC 8536 allows); 02:00 unless given.
  bool When(Date& d) {
    d = Date{Date::kZeroBased, 0, 0, 0, 7200};
    if (Take('M')) {
      d.form = Date::kMonthWeek;
      if (!Digits(2, d.month) || d.month < 1 || d.month > 12 || !Take('.') || !Digits(1, d.week) ||
          d.week < 1 || d.week > 5 || !Take('.') || !Digits(1, d.day) || d.day > 6) {
        return false;
      }
    } else if (Take('J')) {
      d.form = Date::kJulian;
      if (!Digits(3, d.day) || d.day < 1 || d.day > 365) return false;
    } else if (!Digits(3, d.day) || d.day > 365) {
      return false;
    }
    return !Take('/') || Offset(167, d.time);
  }

  std::string_view text_;
  std::size_t at_ = 0;
  bool daylight_ = false;
  double standard_ = 0, saving_ = 0;  // seconds east of UTC
  Date start_{}, end_{};
};

// Daylight saving by a footer's rule is written out as changes up to this year.
constexpr int kLastRuleYear = 2400;

}  // namespace

bool TimeZone::FromOffset(std::string_view text, TimeZone& zone) {
  zone = TimeZone();
  if (text == "Z" || text == "UTC") return true;
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return false;
  const std::string_view rest = text.substr(1);
  int h = 0, m = 0;
  bool ok;
  if (rest.size() <= 2) {
    ok = ReadDigits(rest, 0, rest.size(), h);
  } else if (rest.size() == 4) {
    ok = ReadDigits(rest, 0, 2, h) && ReadDigits(rest, 2, 2, m);
  } else {
    ok = rest.size() == 5 && rest[2] == ':' && ReadDigits(rest, 0, 2, h) && ReadDigits(rest, 3, 2, m);
  }
  return ok && ZoneOffset(text[0], h, m, zone.offset_);
}

bool TimeZone::FromTzif(std::string_view bytes, TimeZone& zone) {
  zone = TimeZone();
  Counts c;
  if (!Header(bytes, 0, c)) return false;
  std::size_t at = 44, timeSize = 4;
  // Version 2 and later repeat the data with 8-byte times after the first block.
  if (bytes[4] >= '2') {
    const std::size_t second = at + DataSize(c, 4);
    if (!Header(bytes, second, c)) return false;
    at = second + 44;
    timeSize = 8;
  }
  if (bytes.size() < at + DataSize(c, timeSize)) return false;
  const std::size_t indices = at + c.times * timeSize, types = indices + c.times;
  bool inRange = true;  // RFC 8536: within 26 hours of UTC
  auto offsetOf = [&](std::size_t type) {
    const double offset = static_cast<double>(Read(bytes, types + 6 * type, 4));
    inRange = inRange && offset > -26 * 3600.0 && offset < 26 * 3600.0;
    return offset;
  };
  zone.offset_ = offsetOf(0);  // before the first change: the first type, as RFC 8536 has it
  for (std::size_t i = 0; i < c.times; ++i) {
    const std::size_t type = static_cast<unsigned char>(bytes[indices + i]);
    if (type >= c.types) return false;
    zone.changes_.emplace_back(static_cast<double>(Read(bytes, at + i * timeSize, timeSize)),
                               offsetOf(type));
  }
  // Version 2 on: after the data, a footer between newlines with the rule for the times
  // after the last change (the files of many systems stop their changes at 2037).
  const std::size_t given = zone.changes_.size();
  if (timeSize == 8) {
    const std::size_t footer = at + DataSize(c, timeSize);
    const std::size_t end = bytes.find('\n', footer + 1);
    PosixRule rule;
    if (footer < bytes.size() && bytes[footer] == '\n' && end != std::string_view::npos &&
        rule.Read(bytes.substr(footer + 1, end - footer - 1)) && rule.Daylight()) {
      const double last = zone.changes_.empty() ? -1e300 : zone.changes_.back().first;
      int year = 1970;
      if (!zone.changes_.empty() && std::fabs(last) < 1e12) {
        int month, day;
        CivilDate(static_cast<long>(std::floor(last / kSecondsPerDay)), year, month, day);
      }
      std::vector<std::pair<double, double>> ruled;
      for (; year <= kLastRuleYear; ++year) rule.Changes(year, ruled);
      std::stable_sort(ruled.begin(), ruled.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& change : ruled) {
        if (change.first > last) zone.changes_.push_back(change);
      }
    }
  }
  // Where local time reaches each change, reckoned in the later of the offsets either side
  // of it: a time in its gap or its overlap keeps the offset before it.
  auto reached = [&zone]() {
    zone.localStarts_.clear();
    for (std::size_t i = 0; i < zone.changes_.size(); ++i) {
      const double before = i == 0 ? zone.offset_ : zone.changes_[i - 1].second;
      zone.localStarts_.push_back(zone.changes_[i].first + std::max(before, zone.changes_[i].second));
    }
    return std::is_sorted(zone.localStarts_.begin(), zone.localStarts_.end());
  };
  if (!reached() && zone.changes_.size() > given) {
    // A rule whose changes overlap (daylight saving all year, written as two changes that
    // meet): the offset of the last change given stays.
    zone.changes_.resize(given);
    reached();
  }
  return inRange && std::is_sorted(zone.changes_.begin(), zone.changes_.end()) &&
         std::is_sorted(zone.localStarts_.begin(), zone.localStarts_.end());
}

bool TimeZone::PlausibleName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name.front() == '/' || name.back() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (const char ch : part) {
      const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                      (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' || ch == '+';
      if (!ok) return false;
    }
    start = slash + 1;
  }
  return true;
}

double TimeZone::ToUtc(double local) const {
  const auto reached = std::upper_bound(localStarts_.begin(), localStarts_.end(), local);
  const std::size_t n = static_cast<std::size_t>(reached - localStarts_.begin());
  return local - (n == 0 ? offset_ : changes_[n - 1].second);
}

}  // namespace qw
