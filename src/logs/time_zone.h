// The zone of a log kept in local time: a fixed offset from UTC, or a zone's rules as the
// system's zone database holds them (a TZif file, read by the caller: no I/O here).
#ifndef QUELVARWINDSPEED_SRC_LOGS_TIME_ZONE_H
#define QUELVARWINDSPEED_SRC_LOGS_TIME_ZONE_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qw {

class TimeZone {
 public:
  // UTC: local times are UTC times.
  TimeZone() = default;

  // "+02:00", "-0530", "+2", "Z" or "UTC": false for anything else.
  static bool FromOffset(std::string_view text, TimeZone& zone);
  // A zone database file's bytes (TZif, any version): false where they are not one.
  static bool FromTzif(std::string_view bytes, TimeZone& zone);
  // Whether a zone name is one the database could hold, safe to look up as a path under
  // it: letters, digits, '_', '-', '+' and '/' between parts, no part "." or "..".
  static bool PlausibleName(std::string_view name);

  // The UTC instant of a local time, both in seconds since 1970 (the local one as if it
  // were UTC). In a change's gap or overlap, the offset in force before the change.
  double ToUtc(double local) const;
  // One offset at all times (so that times of day, without a date, can be converted).
  bool Fixed() const { return changes_.empty(); }

 private:
  double offset_ = 0;  // seconds east of UTC: before the first change, or at all times
  std::vector<std::pair<double, double>> changes_;  // (the UTC instant it begins, offset)
  std::vector<double> localStarts_;  // the local time at which each change is reached
};

}  // namespace qw

#endif
