// True wind from the ship's motion and the wind measured aboard.
//
// Directions are degrees clockwise from true north: the ship's is where it heads TO, the
// wind's is where the wind comes FROM. Speeds are knots. Every step is rounded on its own,
// in the precision noted beside it in true_wind.cpp; the printed digits depend on it.
#ifndef QUELVARWINDSPEED_SRC_LEGACY_TRUE_WIND_H
#define QUELVARWINDSPEED_SRC_LEGACY_TRUE_WIND_H

namespace qws {

struct TrueWind {
  float speedKnots;
  float directionDegrees;  // not a number when there is no true wind (calm)
};

// Pure and thread-safe. Inputs are used as given: no range is enforced.
TrueWind ComputeTrueWind(float shipDirection, float shipSpeed, float windDirection,
                         float windSpeed) noexcept;

}  // namespace qws

#endif
