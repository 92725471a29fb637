// The correction chain's settings and one reading as a flat array of doubles: the form
// JavaScript hands them over in (a struct of pointers cannot cross), and the form of the
// shared table of cases. The tables are read in place: the array must outlive the result.
#ifndef QUELVARWINDSPEED_SRC_NUMERIC_CORRECTION_LAYOUT_H
#define QUELVARWINDSPEED_SRC_NUMERIC_CORRECTION_LAYOUT_H

#include <cstddef>

#include "quelvarwind.h"

namespace qw {

// angle_offset, speed_factor, compass_offset, boat_speed_factor, heel_correction (0 or 1),
// leeway_k, leeway_max, leeway_min_speed, height; a deviation table of four headings and
// their deviations (n_deviation 4, or 0 where the first deviation is NaN); an upwash table
// of three speeds, four angles and twelve values (off where its first value is NaN); then
// the reading: heading, variation, boat speed, course, speed over ground, apparent angle and
// speed, heel, pitch.
constexpr std::size_t kDeviationAt = 9, kDeviationsAt = 13, kUpwashSpeedsAt = 17,
                      kUpwashAnglesAt = 20, kUpwashAt = 24, kReadingAt = 36,
                      kCorrectionFields = 45;

inline qw_corrections CorrectionsAt(const double* v) {
  qw_corrections c;
  qw_corrections_init(&c);
  c.angle_offset = v[0];
  c.speed_factor = v[1];
  c.compass_offset = v[2];
  c.boat_speed_factor = v[3];
  c.heel_correction = v[4] != 0.0;
  c.leeway_k = v[5];
  c.leeway_max = v[6];
  c.leeway_min_speed = v[7];
  c.height = v[8];
  if (v[kDeviationsAt] == v[kDeviationsAt]) {  // not NaN
    c.deviation_at = v + kDeviationAt;
    c.deviation = v + kDeviationsAt;
    c.n_deviation = 4;
  }
  if (v[kUpwashAt] == v[kUpwashAt]) {
    c.upwash_speeds = v + kUpwashSpeedsAt;
    c.n_upwash_speeds = 3;
    c.upwash_angles = v + kUpwashAnglesAt;
    c.n_upwash_angles = 4;
    c.upwash = v + kUpwashAt;
  }
  return c;
}

inline qw_reading ReadingAt(const double* v) {
  const double* r = v + kReadingAt;
  return qw_reading{r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]};
}

// The results a table row holds: the winds, the corrected apparent wind, the leeway and the
// water wind's speed at 10 m.
constexpr std::size_t kCorrectedResults = 9;
inline void ResultsOf(const qw_corrected& w, double* out) {
  const double r[kCorrectedResults] = {w.water.angle,   w.water.direction, w.water.speed,
                                       w.ground.direction, w.ground.speed, w.apparent_angle,
                                       w.apparent_speed, w.leeway,       w.water_speed_10m};
  for (std::size_t i = 0; i < kCorrectedResults; ++i) out[i] = r[i];
}

}  // namespace qw

#endif
