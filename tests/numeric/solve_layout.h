// The shared table's "solve" rows: one reading through the pipeline's Solve, where the
// decisions above the numeric API are made (which heading, which values are valid). Inputs:
// the correction chain's settings in qw::CorrectionsAt's layout (its first kReadingAt
// fields), then the reading: heading, whether that heading is magnetic (0 or 1), the
// variation (NaN: none known), speed through the water, course, speed over ground,
// apparent angle and speed, heel. A NaN input is one not seen; every other is fresh.
// Solve with its defaults (no damping, both winds, the water wind without a heading as on
// an instrument bus, speeds in knots). Results: the water wind's angle, true direction,
// magnetic direction and speed; the ground wind's direction and speed; the corrected
// apparent angle and speed; the water and ground speeds at 10 m; the water wind's and the
// ground wind's causes as bits (1 << Cause, in solve.h's order).
#ifndef QUELVARWINDSPEED_TESTS_NUMERIC_SOLVE_LAYOUT_H
#define QUELVARWINDSPEED_TESTS_NUMERIC_SOLVE_LAYOUT_H

#include <cstddef>

#include "numeric/correction_layout.h"
#include "pipeline/calibration.h"
#include "pipeline/solve.h"

namespace qwtest {

constexpr std::size_t kSolveInputs = qw::kReadingAt + 9, kSolveResults = 12;

// The calibration a row's first fields hold, as a calibration file would give it.
inline qw::Calibration CalibrationAt(const double* v) {
  qw::Calibration c;
  c.angleOffset = v[0];
  c.speedFactor = v[1];
  c.compassOffset = v[2];
  c.boatSpeedFactor = v[3];
  c.heelCorrection = v[4] != 0.0;
  c.leewayK = v[5];
  c.leewayMax = v[6];
  c.leewayMinSpeed = v[7];
  c.height = v[8];
  if (v[qw::kDeviationsAt] == v[qw::kDeviationsAt]) {
    c.deviationAt.assign(v + qw::kDeviationAt, v + qw::kDeviationAt + 4);
    c.deviation.assign(v + qw::kDeviationsAt, v + qw::kDeviationsAt + 4);
  }
  if (v[qw::kUpwashAt] == v[qw::kUpwashAt]) {
    c.upwashSpeeds.assign(v + qw::kUpwashSpeedsAt, v + qw::kUpwashSpeedsAt + 3);
    c.upwashAngles.assign(v + qw::kUpwashAnglesAt, v + qw::kUpwashAnglesAt + 4);
    c.upwash.assign(v + qw::kUpwashAt, v + qw::kUpwashAt + 12);
  }
  return c;
}

inline void SolveRow(const double* v, double* out) {
  qw::SolveSettings settings;
  settings.calibration = CalibrationAt(v);
  qw::Solver solver(settings);
  const double* r = v + qw::kReadingAt;
  qw::Reading reading;
  auto put = [](qw::InputValue& to, double x) {
    if (x == x) to = qw::InputValue{x, qw::Age::kFresh};
  };
  put(reading[r[1] != 0.0 ? qw::Input::kMagneticHeading : qw::Input::kHeading], r[0]);
  put(reading[qw::Input::kVariation], r[2]);
  put(reading[qw::Input::kWaterSpeed], r[3]);
  put(reading[qw::Input::kCourse], r[4]);
  put(reading[qw::Input::kGroundSpeed], r[5]);
  put(reading.angle, r[6]);
  put(reading.speed, r[7]);
  put(reading[qw::Input::kHeel], r[8]);
  const qw::Answer a = solver.Solve(reading);
  const double results[kSolveResults] = {
      a.water.angle,      a.water.direction,  a.magneticDirection,
      a.water.speed,      a.ground.direction, a.ground.speed,
      a.correctedAngle,   a.correctedSpeed,   a.water10m,
      a.ground10m,        static_cast<double>(a.waterCauses.Bits()),
      static_cast<double>(a.groundCauses.Bits())};
  for (std::size_t i = 0; i < kSolveResults; ++i) out[i] = results[i];
}

}  // namespace qwtest

#endif
