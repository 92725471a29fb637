// The length of a vector, as the wind's speed is worked out from its parts.
#ifndef QUELVARWINDSPEED_SRC_NUMERIC_MAGNITUDE_H
#define QUELVARWINDSPEED_SRC_NUMERIC_MAGNITUDE_H

#include <cfloat>
#include <cmath>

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

}  // namespace qw

#endif
