// The correction chain's settings and one reading as a flat array of doubles: the form
// JavaScript hands them over in (a struct of pointers cannot cross), and the form of the
// shared table of cases. The tables are read in place: the array must outlive the result.
#ifndef QUELVARWINDSPEED_SRC_NUMERIC_CORRECTION_LAYOUT_H
#define QUELVARWINDSPEED_SRC_NUMERIC_CORRECTION_LAYOUT_H

#include <cstddef>

#include "quelvarwind.h"

namespace qw {

// The fields in their order, each as many doubles as its length below: angle_offset,
// speed_factor, compass_offset, boat_speed_factor, heel_correction (0 or 1), leeway_k,
// leeway_max, leeway_min_speed, height; a deviation table of four headings and their
// deviations (n_deviation 4, or 0 where the first deviation is NaN); an upwash table of
// three speeds, four angles and twelve values (off where its first value is NaN); then the
// reading: heading, variation, boat speed, course, speed over ground, apparent angle and
// speed, heel, pitch. Offsets are summed from the lengths; a new field goes after the
// reading, so that the shared table's columns stay where they are (the asserts below).
enum class CorrectionField : std::size_t {
  kAngleOffset, kSpeedFactor, kCompassOffset, kBoatSpeedFactor, kHeelCorrection, kLeewayK,
  kLeewayMax, kLeewayMinSpeed, kHeight, kDeviationAt, kDeviation, kUpwashSpeeds,
  kUpwashAngles, kUpwash, kReading, kCount
};
constexpr std::size_t kLayoutDeviations = 4, kLayoutUpwashSpeeds = 3, kLayoutUpwashAngles = 4,
                      kLayoutReading = sizeof(qw_reading) / sizeof(double);
static_assert(sizeof(qw_reading) == 9 * sizeof(double), "a reading is nine doubles");
constexpr std::size_t kCorrectionFieldLengths[] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, kLayoutDeviations, kLayoutDeviations, kLayoutUpwashSpeeds,
    kLayoutUpwashAngles, kLayoutUpwashSpeeds * kLayoutUpwashAngles, kLayoutReading};
static_assert(sizeof kCorrectionFieldLengths / sizeof kCorrectionFieldLengths[0] ==
                  static_cast<std::size_t>(CorrectionField::kCount),
              "a length for each field");

// Where a field starts: the lengths of those before it.
constexpr std::size_t At(CorrectionField field) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(field); ++i) at += kCorrectionFieldLengths[i];
  return at;
}
constexpr std::size_t kDeviationAt = At(CorrectionField::kDeviationAt),
                      kDeviationsAt = At(CorrectionField::kDeviation),
                      kUpwashSpeedsAt = At(CorrectionField::kUpwashSpeeds),
                      kUpwashAnglesAt = At(CorrectionField::kUpwashAngles),
                      kUpwashAt = At(CorrectionField::kUpwash),
                      kReadingAt = At(CorrectionField::kReading),
                      kCorrectionFields = At(CorrectionField::kCount);
// The shared table of cases holds its rows in this layout: its columns never move.
static_assert(kDeviationAt == 9 && kDeviationsAt == 13 && kUpwashSpeedsAt == 17 &&
                  kUpwashAnglesAt == 20 && kUpwashAt == 24 && kReadingAt == 36 &&
                  kCorrectionFields == 45,
              "the shared table's columns");

inline qw_corrections CorrectionsAt(const double* v) {
  using F = CorrectionField;
  qw_corrections c;
  qw_corrections_init(&c);
  c.angle_offset = v[At(F::kAngleOffset)];
  c.speed_factor = v[At(F::kSpeedFactor)];
  c.compass_offset = v[At(F::kCompassOffset)];
  c.boat_speed_factor = v[At(F::kBoatSpeedFactor)];
  c.heel_correction = v[At(F::kHeelCorrection)] != 0.0;
  c.leeway_k = v[At(F::kLeewayK)];
  c.leeway_max = v[At(F::kLeewayMax)];
  c.leeway_min_speed = v[At(F::kLeewayMinSpeed)];
  c.height = v[At(F::kHeight)];
  if (v[kDeviationsAt] == v[kDeviationsAt]) {  // not NaN
    c.deviation_at = v + kDeviationAt;
    c.deviation = v + kDeviationsAt;
    c.n_deviation = kLayoutDeviations;
  }
  if (v[kUpwashAt] == v[kUpwashAt]) {
    c.upwash_speeds = v + kUpwashSpeedsAt;
    c.n_upwash_speeds = kLayoutUpwashSpeeds;
    c.upwash_angles = v + kUpwashAnglesAt;
    c.n_upwash_angles = kLayoutUpwashAngles;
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
