// True, ground and apparent wind as vector sums in double precision.
//
// Everything is worked out in the boat's frame: x along the heading (forward), y to
// starboard. A wind's FROM vector is the one pointing to where it blows from, so the
// apparent wind at angle a and speed w is w (cos a, sin a), and the boat's own motion adds
// a head wind of its speed: the true wind's FROM vector is the apparent one less the boat's
// velocity. Its angle off the bow is atan2(y, x); adding the heading makes it a direction.
#include <cfloat>
#include <cmath>
#include <limits>

#include "quelvarwind.h"
#include "quelvarwind_version.h"
#include "numeric/angles.h"
#include "numeric/degree_trig.h"
#include "numeric/magnitude.h"
#include "numeric/wind_lanes.h"

namespace {

using qw::Magnitude;

using qw::Relative;
using qw::WindFromVector;

inline qw_wind TrueWind(double heading, double boatSpeed, double apparentAngle,
                        double apparentSpeed) noexcept {
  const qw::SinCos a = qw::SinCosDegrees(apparentAngle);
  return WindFromVector(heading, apparentSpeed * a.cos - boatSpeed, apparentSpeed * a.sin);
}

inline qw_wind GroundWind(double heading, double course, double speedOverGround,
                          double apparentAngle, double apparentSpeed) noexcept {
  const qw::SinCos a = qw::SinCosDegrees(apparentAngle);
  return qw::GroundFromVector(heading, course, speedOverGround, apparentSpeed * a.cos,
                              apparentSpeed * a.sin);
}

inline qw_wind ApparentWind(double heading, double boatSpeed, double trueDirection,
                            double trueSpeed) noexcept {
  const qw::SinCos t = qw::SinCosDegrees(Relative(trueDirection, heading));
  return WindFromVector(heading, trueSpeed * t.cos + boatSpeed, trueSpeed * t.sin);
}

}  // namespace

extern "C" {

qw_wind qw_true_wind(double heading, double boat_speed, double apparent_angle,
                     double apparent_speed) {
  return TrueWind(heading, boat_speed, apparent_angle, apparent_speed);
}

qw_wind qw_ground_wind(double heading, double course, double speed_over_ground,
                       double apparent_angle, double apparent_speed) {
  return GroundWind(heading, course, speed_over_ground, apparent_angle, apparent_speed);
}

qw_wind qw_apparent_wind(double heading, double boat_speed, double true_direction,
                         double true_speed) {
  return ApparentWind(heading, boat_speed, true_direction, true_speed);
}

void qw_true_wind_n(size_t n, const double* heading, const double* boat_speed,
                    const double* apparent_angle, const double* apparent_speed, qw_wind* out) {
  qw::BestWindLanes().trueWind(n, heading, boat_speed, apparent_angle, apparent_speed, out);
}

void qw_ground_wind_n(size_t n, const double* heading, const double* course,
                      const double* speed_over_ground, const double* apparent_angle,
                      const double* apparent_speed, qw_wind* out) {
  qw::BestWindLanes().groundWind(n, heading, course, speed_over_ground, apparent_angle,
                                 apparent_speed, out);
}

void qw_apparent_wind_n(size_t n, const double* heading, const double* boat_speed,
                        const double* true_direction, const double* true_speed, qw_wind* out) {
  qw::BestWindLanes().apparentWind(n, heading, boat_speed, true_direction, true_speed, out);
}

const char* qw_version(void) { return QUELVARWIND_VERSION; }

}  // extern "C"
