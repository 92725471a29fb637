#include "legacy/true_wind.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Floating-point discipline: this file must be compiled with -ffp-contract=off and without
// any fast-math flag, and on 32-bit x86 with SSE arithmetic. Every line below performs one
// rounding in the precision its types say (float: single, double: double).

namespace qws {
namespace {

double FromBits(std::uint64_t bits) noexcept {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Both factors take pi as 3.1415926538 (ten decimals), not the library's pi: the legacy
// report has always been worked out with that pi, and its printed digits (the agreement
// table holds them) depend on it in the last place of some values.
const double kDegreesToRadians = FromBits(0x3F91DF46A257C011u);  // 0.017453292521111111
const double kRadiansToDegrees = FromBits(0x404CA5DC1A5B865Du);  // 57.295779509248611

// The square of a widened float is exact in double (24-bit significand squared fits in 53
// bits, and the range fits), so this equals pow(x, 2.0) exactly on every platform.
double Square(float x) noexcept {
  const double wide = static_cast<double>(x);
  return wide * wide;
}

}  // namespace

TrueWind ComputeTrueWind(float shipDirection, float shipSpeed, float windDirection,
                         float windSpeed) noexcept {
  // Relative angle between the two directions, folded into [0, 180]. Kept in full single
  // precision: whole degrees would turn a light head wind into calm.
  float relative = std::fabs(windDirection - shipDirection);
  if (relative > 180.0f) relative = 360.0f - relative;

  const double windSquared = Square(windSpeed);
  const double shipSquared = Square(shipSpeed);
  const double cosRelative = std::cos(static_cast<double>(relative) * kDegreesToRadians);

  // Law of cosines. The speed product is rounded to single before it is doubled.
  const float speedProduct = windSpeed * shipSpeed;
  const double p = static_cast<double>(speedProduct * 2.0f);
  const double sumOfSquares = shipSquared + windSquared;
  const double pCos = p * cosRelative;
  double radicand = sumOfSquares - pCos;
  if (radicand < 0.0) radicand = 0.0;  // rounding below zero: the true wind is calm
  const float trueSpeed = static_cast<float>(std::sqrt(radicand));

  // The angle opposite the measured wind in the triangle of speeds, from the same law.
  const double trueSquared = Square(trueSpeed);
  const double n = (trueSquared + shipSquared) - windSquared;
  const float trueShipProduct = trueSpeed * shipSpeed;
  const double q = static_cast<double>(trueShipProduct * 2.0f);
  double cosAngle = n / q;
  if (std::isfinite(cosAngle)) {  // rounding just past +-1 dead ahead or astern
    if (cosAngle > 1.0) cosAngle = 1.0;
    if (cosAngle < -1.0) cosAngle = -1.0;
  }
  const float angle = static_cast<float>(std::acos(cosAngle) * kRadiansToDegrees);

  // Which side of the bow the wind is on, from r, the ship's direction minus the wind's as
  // an exact remainder in (-360, 360) (not reduced into [0, 360)): the wind is to port, or
  // dead ahead or astern, when r is in [0, 180] or r <= -180 (r + 360 in (0, 180]).
  const float difference = shipDirection - windDirection;
  // fmod is exact; below 360 in magnitude, as for any two compass readings, it is the
  // difference itself.
  const float side = std::fabs(difference) < 360.0f ? difference : std::fmod(difference, 360.0f);
  const bool windToPort = (side >= 0.0f && side <= 180.0f) || side <= -180.0f;

  float direction;
  if (shipSpeed == 0.0f && trueSpeed > 0.0f) {
    direction = windDirection;  // a ship at rest measures the true wind itself
  } else if (windToPort) {
    const float sum = angle + shipDirection;
    direction = sum + 180.0f;
  } else {
    const float reciprocal = shipDirection + 180.0f;
    direction = reciprocal - angle;
  }
  if (direction >= 360.0f) direction = direction - 360.0f;  // once: no loop, nothing below 0

  return TrueWind{trueSpeed, direction};
}

}  // namespace qws
