// A wind from its vector: the length of a vector, and the wind whose FROM vector in the
// boat's frame is (x, y), as every function of the library makes its result.
#ifndef QUELVARWINDSPEED_SRC_NUMERIC_MAGNITUDE_H
#define QUELVARWINDSPEED_SRC_NUMERIC_MAGNITUDE_H

#include <cfloat>
#include <cmath>
#include <limits>

#include "numeric/angles.h"
#include "numeric/degree_trig.h"
#include "quelvarwind.h"

namespace qw {

// |(x, y)|, without overflow or underflow in the squares.
inline double Magnitude(double x, double y) noexcept {
  const double sum = x * x + y * y;
  if (sum >= DBL_MIN && sum <= DBL_MAX) return std::sqrt(sum);
  if (std::isnan(sum)) return sum;
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  const double largest = ax > ay ? ax : ay;
  if (largest == 0.0 || std::isinf(largest)) return largest;
  const double u = ax / largest;
  const double v = ay / largest;
  return largest * std::sqrt(u * u + v * v);
}

// A direction in (-360, 540] brought into [0, 360) without a division (the one remainder
// of any range is in qws::CompassDegrees); -0 becomes +0.
inline double Direction(double degrees) noexcept {
  if (degrees < 0.0) degrees += 360.0;
  if (degrees >= 360.0) degrees -= 360.0;  // also catches -tiny + 360 rounding to 360
  return degrees + 0.0;
}

// The wind whose FROM vector in the boat's frame is (x, y), on a boat heading as given.
inline qw_wind WindFromVector(double heading, double x, double y) noexcept {
  qw_wind wind;
  wind.speed = Magnitude(x, y);
  if (wind.speed == 0.0) {  // a calm has no direction; atan2(0, 0) would invent one
    wind.angle = std::numeric_limits<double>::quiet_NaN();
    wind.direction = wind.angle;
    return wind;
  }
  double angle = Atan2Degrees(y, x);
  if (angle == -180.0) angle = 180.0;  // dead astern is +180, whatever the sign of zero
  wind.angle = angle + 0.0;
  // Any heading brought into [0, 360) first: -30 and 330 give the same bits.
  wind.direction = Direction(qws::CompassDegrees(heading) + wind.angle);
  return wind;
}

// A direction's remainder by 360, as fmod gives it (exact, its sign kept), without the call
// for one already within a turn.
inline double Turn(double degrees) noexcept {
  return std::fabs(degrees) < 360.0 ? degrees : std::fmod(degrees, 360.0);
}

// The difference of two directions, each reduced first so that large ones keep their
// fraction.
inline double Relative(double direction, double heading) noexcept {
  return Turn(direction) - Turn(heading);
}

// The wind over the ground whose apparent FROM vector in the boat's frame is (x, y), on a
// boat heading as given and moving over the ground along a course at a speed.
inline qw_wind GroundFromVector(double heading, double course, double speedOverGround, double x,
                                double y) noexcept {
  const SinCos c = SinCosDegrees(Relative(course, heading));
  return WindFromVector(heading, x - speedOverGround * c.cos, y - speedOverGround * c.sin);
}

}  // namespace qw

#endif
