// The oracle for the numeric API and the legacy solver alike: the same geometry in long
// double (64-bit significand on x86, where the reference figures were taken), with the C
// library's trigonometry in radians and none of the code under test. Where long double is
// double (ARM), the oracle is still a different computation, far more accurate than the
// bounds it checks.
#ifndef QUELVARWINDSPEED_TESTS_NUMERIC_ORACLE_H
#define QUELVARWINDSPEED_TESTS_NUMERIC_ORACLE_H

#include <cmath>

#include "quelvarwind.h"

namespace qwtest {

using Real = long double;
inline constexpr Real kPi = 3.14159265358979323846264338327950288L;

inline Real Radians(double degrees) { return static_cast<Real>(degrees) * kPi / 180.0L; }

// Distance between two angles in degrees, around the circle.
inline double AngleGap(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

// A wind's FROM vector in the boat's frame (x forward, y to starboard), and the heading.
struct Exact {
  Real x, y;
  Real heading;
};

inline qw_wind Finish(const Exact& e) {
  qw_wind w;
  const Real speed = std::sqrt(e.x * e.x + e.y * e.y);
  const Real angle = std::atan2(e.y, e.x) * 180.0L / kPi;
  w.speed = static_cast<double>(speed);
  w.angle = static_cast<double>(angle);
  w.direction = static_cast<double>(std::fmod(e.heading + angle + 7200.0L, 360.0L));
  return w;
}

// The true wind from the apparent wind's angle off the bow.
inline qw_wind OracleTrue(double h, double s, double a, double w) {
  return Finish({w * std::cos(Radians(a)) - s, w * std::sin(Radians(a)), h});
}
// The true wind from the apparent wind's FROM direction, degrees true.
inline qw_wind OracleTrueFrom(double h, double s, double from, double w) {
  const Real d = Radians(from) - Radians(h);
  return Finish({w * std::cos(d) - s, w * std::sin(d), h});
}
inline qw_wind OracleGround(double h, double c, double s, double a, double w) {
  const Real d = Radians(c) - Radians(h);
  return Finish({w * std::cos(Radians(a)) - s * std::cos(d),
                 w * std::sin(Radians(a)) - s * std::sin(d), h});
}
inline qw_wind OracleApparent(double h, double s, double td, double ts) {
  const Real d = Radians(td) - Radians(h);
  return Finish({ts * std::cos(d) + s, ts * std::sin(d), h});
}

}  // namespace qwtest

#endif
