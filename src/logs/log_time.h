// Times as logs write them: ISO 8601 date-times, Unix seconds, times of day; and the UTC
// calendar they stand on.
#ifndef QUELVARWINDSPEED_SRC_LOGS_LOG_TIME_H
#define QUELVARWINDSPEED_SRC_LOGS_LOG_TIME_H

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "logs/time_zone.h"
#include "numeric/units.h"

namespace qw {


// The `count` decimal digits of text at `at` as a number; false unless all are digits.
bool ReadDigits(std::string_view text, std::size_t at, std::size_t count, int& value);

// A leap second (second 60) belongs to the minute it ends: it is read as a repeat of that
// minute's last second, never as the first of the next minute (or day).
constexpr int LeapSecondInItsMinute(int second) { return second == 60 ? 59 : second; }

// A zone's offset from UTC as a log or an option writes it (+hh:mm, -hhmm), in seconds east:
// false beyond +-14:59. The zones in use run from -12:00 to +14:00; an offset further out
// is a fault in the log, not a zone, and every reader of one refuses it alike.
constexpr int kMaxZoneOffsetHours = 14;
bool ZoneOffset(char sign, int hours, int minutes, double& seconds);

// A date's days since 1970-01-01; false for a day that does not exist.
bool DaysSinceEpoch(int year, int month, int day, long& days);
// The civil date of a day since 1970 (the inverse of DaysSinceEpoch).
void CivilDate(long days, int& year, int& month, int& day);

// An ISO 8601 date-time "YYYY-MM-DDTHH:MM:SS[.fff][Z|+hh:mm|-hh:mm]" (UTC when it has no
// zone; `T` or, as spreadsheets write it, a space between date and time) as seconds since
// 1970-01-01T00:00:00Z.
// `zoned`, where given, says whether the text had a zone.
bool ReadIsoDateTime(std::string_view text, double& seconds, bool* zoned = nullptr);

// A time as `format` writes it, with strftime's fields: %Y (four digits), %y (two: 1980 to
// 2079), %m, %d, %b (Jan to Dec, in any case), %H, %I with %p (AM, PM), %M, %S, %f (the
// digits of a fraction of a second), %z (Z, +hh:mm or +hhmm), %F (%Y-%m-%d), %T (%H:%M:%S),
// %% a percent sign; any other character stands for itself. `dated` says whether it had
// a date (else it is a time of day), `zoned` whether it had a zone.
bool ReadFormattedTime(std::string_view text, std::string_view format, double& seconds,
                       bool& dated, bool& zoned);
// Empty when ReadFormattedTime understands the format, else what is wrong with it.
std::string CheckTimeFormat(std::string_view format);

// "HH:MM:SS[.fff]" as seconds of the day.
bool ReadClockTime(std::string_view text, double& seconds);

// Seconds since 1970 as "YYYY-MM-DDTHH:MM:SSZ" (".fff" added when not whole); seconds of a
// day alone (a log of times of day, without dates) as "HH:MM:SS".
std::string FormatIsoUtc(double seconds);
std::string FormatClockTime(double secondsOfDay);

// The times of a log's time column, whatever form they take, on one timeline: ISO 8601
// date-times and Unix seconds as seconds since 1970; times of day as seconds from the first
// day's midnight, rolling over midnight when a time is more than 12 hours before the last.
class TimeColumn {
 public:
  TimeColumn() = default;
  // Times in one format (ReadFormattedTime's) instead of the forms above; times without a
  // zone in a zone of their own (only a fixed offset for times of day).
  TimeColumn(std::string format, TimeZone zone) : format_(std::move(format)), zone_(std::move(zone)) {}

  // False when the text is none of the forms, or not of the form of the column's first.
  bool Read(std::string_view text, double& seconds);
  // Whether the times carry a date (ISO 8601, Unix seconds) or are times of day.
  bool Dated() const { return dated_; }
  // The last text Read refused was a time of day in a zone whose offset changes with the
  // date: it can only be read with the zone as an offset.
  bool NeededADate() const { return neededADate_; }

 private:
  bool TimeOfDay(double tod, double& seconds);
  bool TakeDated();
  // A column holds dated times or times of day, as its first time shows; a time of the
  // other form is not read (it would put its row on another timeline).
  enum class Form { kUnknown, kDated, kTimeOfDay };
  Form form_ = Form::kUnknown;

  std::string format_;
  TimeZone zone_;
  bool dated_ = true;
  bool neededADate_ = false;
  double dayStart_ = 0, lastTimeOfDay_ = -1;
};

}  // namespace qw

#endif
