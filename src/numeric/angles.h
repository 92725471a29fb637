// Angles brought into the ranges results are given in, the way navigation libraries state
// them: a compass direction in [0, 360), an angle off the bow in (-180, 180], negative to
// port. Each is one fmod (exact) and at most one correction; the float forms round as the
// legacy numbers do.
#ifndef QUELVARWINDSPEED_SRC_NUMERIC_ANGLES_H
#define QUELVARWINDSPEED_SRC_NUMERIC_ANGLES_H

#include <cmath>

namespace qws {

// [0, 360). A tiny negative remainder rounds up to 360 when 360 is added: that is 0.
inline float CompassDegrees(float degrees) noexcept {
  float d = std::fmod(degrees, 360.0f);
  if (d < 0.0f) d += 360.0f;
  if (d >= 360.0f) d -= 360.0f;
  return d;
}
inline double CompassDegrees(double degrees) noexcept {
  // fmod is exact, and slow: a direction already in (-360, 360) is its own remainder.
  double d = std::fabs(degrees) < 360.0 ? degrees : std::fmod(degrees, 360.0);
  if (d < 0.0) d += 360.0;
  if (d >= 360.0) d -= 360.0;
  return d;
}

// (-180, 180].
inline double OffBowDegrees(double degrees) noexcept {
  double d = std::fmod(degrees, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d <= -180.0) d += 360.0;
  return d;
}

}  // namespace qws

#endif
