// Sine, cosine and arc tangent in degrees, the same bits on every platform.
//
// The C library's sin, cos and atan2 differ in their last bits from one library to the next
// (glibc, mingw-w64, and glibc's own processor-specific versions), so the numeric API uses
// these instead. Degrees are reduced exactly (fmod by 360, then the nearest multiple of 90,
// both exact), so the cardinal angles give exact results: sin 180 is 0, cos 90 is 0. What
// is left, at most 45 degrees, goes through minimax polynomials on [-pi/4, pi/4]; the
// coefficients are the well-known ones of fdlibm's kernels:
//
//   Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//   Developed at SunSoft, a Sun Microsystems, Inc. business.
//   Permission to use, copy, modify, and distribute this software is freely granted,
//   provided that this notice is preserved.
//
// Each result is within about one ulp of the exact value of the function at the double
// argument. Compiled without contraction, so no fused multiply-add changes a bit.
#ifndef QUELVARWINDSPEED_SRC_NUMERIC_DEGREE_TRIG_H
#define QUELVARWINDSPEED_SRC_NUMERIC_DEGREE_TRIG_H

#include <cmath>
#include <limits>

namespace qw {

struct SinCos {
  double sin;
  double cos;
};

namespace detail {

// pi/180 and 180/pi, each the double nearest the exact value.
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.295779513082323;

// The kernels' coefficients, also the array forms' (wind_lanes.inc): sin, cos, atan.
constexpr double kSin[6] = {-1.66666666666666324348e-01, 8.33333333332248946124e-03,
                            -1.98412698298579493134e-04, 2.75573137070700676789e-06,
                            -2.50507602534068634195e-08, 1.58969099521155010221e-10};
constexpr double kCos[6] = {4.16666666666666019037e-02,  -1.38888888888741095749e-03,
                            2.48015872894767294178e-05,  -2.75573143513906633035e-07,
                            2.08757232129817482790e-09,  -1.13596475577881948265e-11};
constexpr double kAtanHi[2] = {4.63647609000806093515e-01, 7.85398163397448278999e-01};
constexpr double kAtanLo[2] = {2.26987774529616870924e-17, 3.06161699786838301793e-17};
constexpr double kAtan[11] = {
    3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
    -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
    6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
    -3.65315727442169155270e-02, 1.62858201153657823623e-02};
// Where atan's argument is reduced: below the first, none; below the second, by atan(1/2);
// else by atan(1).
constexpr double kAtanHalf = 0.4375, kAtanOne = 0.6875;

// sin x for |x| <= pi/4 (fdlibm __kernel_sin with no tail).
inline double KernelSin(double x) noexcept {
  const double z = x * x;
  const double w = z * z;
  const double r = kSin[1] + z * (kSin[2] + z * kSin[3]) + z * w * (kSin[4] + z * kSin[5]);
  const double v = z * x;
  return x + v * (kSin[0] + z * r);
}

// cos x for |x| <= pi/4 (fdlibm __kernel_cos with no tail).
inline double KernelCos(double x) noexcept {
  const double z = x * x;
  const double w = z * z;
  const double r = z * (kCos[0] + z * (kCos[1] + z * kCos[2])) +
                   w * w * (kCos[3] + z * (kCos[4] + z * kCos[5]));
  const double hz = 0.5 * z;
  const double one = 1.0 - hz;
  return one + (((1.0 - one) - hz) + z * r);
}

// atan x in radians for 0 <= x <= 1 (fdlibm atan, the branches for that range).
inline double AtanUnit(double x) noexcept {
  int id;
  if (x < kAtanHalf) {
    id = -1;
  } else if (x < kAtanOne) {
    id = 0;
    x = (2.0 * x - 1.0) / (2.0 + x);  // atan x = atan(1/2) + atan of this
  } else {
    id = 1;
    x = (x - 1.0) / (x + 1.0);  // atan x = atan(1) + atan of this
  }
  const double z = x * x;
  const double w = z * z;
  const double* a = kAtan;
  const double s1 = z * (a[0] + w * (a[2] + w * (a[4] + w * (a[6] + w * (a[8] + w * a[10])))));
  const double s2 = w * (a[1] + w * (a[3] + w * (a[5] + w * (a[7] + w * a[9]))));
  if (id < 0) return x - x * (s1 + s2);
  return kAtanHi[id] - ((x * (s1 + s2) - kAtanLo[id]) - x);
}

}  // namespace detail

// Sine and cosine of an angle in degrees. Not a number for an infinite or NaN angle.
inline SinCos SinCosDegrees(double degrees) noexcept {
  if (!std::isfinite(degrees)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return SinCos{nan, nan};
  }
  // Exact, in (-360, 360): an angle already there is its own remainder (fmod is slow).
  const double turn = std::fabs(degrees) < 360.0 ? degrees : std::fmod(degrees, 360.0);
  // round(turn / 90) by comparisons with the exact halfway points (each is a double, and
  // the division is correctly rounded, so the quotient reaches k + 1/2 exactly when turn
  // reaches 90 k + 45): the same quarters without a call into the C library.
  const double quarters = (turn >= 45.0 ? 1.0 : 0.0) + (turn >= 135.0 ? 1.0 : 0.0) +
                          (turn >= 225.0 ? 1.0 : 0.0) + (turn >= 315.0 ? 1.0 : 0.0) -
                          (turn <= -45.0 ? 1.0 : 0.0) - (turn <= -135.0 ? 1.0 : 0.0) -
                          (turn <= -225.0 ? 1.0 : 0.0) - (turn <= -315.0 ? 1.0 : 0.0);
  const double rest = turn - quarters * 90.0;          // exact (Sterbenz), |rest| <= 45
  const double x = rest * detail::kRadiansPerDegree;
  const double s = detail::KernelSin(x);
  const double c = detail::KernelCos(x);
  switch (static_cast<int>(quarters) & 3) {
    case 0: return SinCos{s, c};
    case 1: return SinCos{c, -s};
    case 2: return SinCos{-s, -c};
    default: return SinCos{-c, s};
  }
}

// The same bits as SinCosDegrees, quicker for an angle that is usually within 45 degrees of
// 0 (a heel, a leeway, a correction): no reduction is needed there.
inline SinCos SinCosSmallDegrees(double degrees) noexcept {
  if (!(std::fabs(degrees) < 45.0)) return SinCosDegrees(degrees);
  const double x = degrees * detail::kRadiansPerDegree;
  return SinCos{detail::KernelSin(x), detail::KernelCos(x)};
}

// The direction of the vector (x, y) in degrees, in [-180, 180], with atan2's conventions:
// Atan2Degrees(y, x) is atan2(y, x) in degrees. The axes and the diagonals are exact.
inline double Atan2Degrees(double y, double x) noexcept {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const double ax = std::fabs(x);
  const double ay = std::fabs(y);
  double t;  // the angle from the positive x axis of (|x|, |y|), in [0, 90]
  if (ay == ax) {
    t = ax == 0.0 ? 0.0 : 45.0;
  } else if (ay < ax) {
    t = detail::AtanUnit(ay / ax) * detail::kDegreesPerRadian;
  } else {
    t = 90.0 - detail::AtanUnit(ax / ay) * detail::kDegreesPerRadian;
  }
  if (std::signbit(x)) t = 180.0 - t;
  return std::signbit(y) ? -t : t;
}

}  // namespace qw

#endif
