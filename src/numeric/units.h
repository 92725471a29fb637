// The units speeds come in, each written once: its name on the command line, its letter in
// NMEA 0183 sentences, and its size in metres per second. Every face converts through
// this table.
#ifndef QUELVARWINDSPEED_SRC_NUMERIC_UNITS_H
#define QUELVARWINDSPEED_SRC_NUMERIC_UNITS_H

#include <string_view>

namespace qw {

struct SpeedUnit {
  std::string_view name;  // as options spell it: "kn", "m/s", "km/h", "mph"
  char nmea;              // as NMEA 0183 writes it: N, M, K, S (statute miles per hour)
  double metresPerSecond;
};

// A day of UTC (leap seconds aside).
constexpr double kSecondsPerDay = 86400.0;

// The international knot: one nautical mile (1852 m) an hour.
constexpr double kMetresPerSecondPerKnot = 1852.0 / 3600.0;

inline constexpr SpeedUnit kSpeedUnits[] = {
    {"kn", 'N', kMetresPerSecondPerKnot},
    {"m/s", 'M', 1.0},
    {"km/h", 'K', 1000.0 / 3600.0},
    {"mph", 'S', 0.44704},  // the international mile, 1609.344 m
};

inline constexpr const SpeedUnit& kKnot = kSpeedUnits[0];
inline constexpr const SpeedUnit& kMetrePerSecond = kSpeedUnits[1];
inline constexpr const SpeedUnit& kKilometrePerHour = kSpeedUnits[2];

// The unit NMEA 0183 writes as `letter`; nullptr for any other.
constexpr const SpeedUnit* NmeaSpeedUnit(std::string_view letter) noexcept {
  if (letter.size() != 1) return nullptr;
  for (const SpeedUnit& unit : kSpeedUnits) {
    if (unit.nmea == letter[0]) return &unit;
  }
  return nullptr;
}

// A speed in `from` expressed in `to`: exactly the same number when the units agree.
constexpr double ConvertSpeed(double value, const SpeedUnit& from, const SpeedUnit& to) noexcept {
  return &from == &to ? value : value * (from.metresPerSecond / to.metresPerSecond);
}

}  // namespace qw

#endif
