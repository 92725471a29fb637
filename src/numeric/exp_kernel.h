// e^x with the same bits on every platform, for the damper's weights: the C library's exp
// differs in its last bit from one library to the next. fdlibm's method: x = k ln2 + r with
// ln 2 in two parts, a rational approximation of e^r on [-ln2/2, ln2/2], and the power of
// two applied exactly. The coefficients are fdlibm's (e_exp.c):
//
//   Copyright (C) 2004 by Sun Microsystems, Inc. All rights reserved.
//   Permission to use, copy, modify, and distribute this software is freely granted,
//   provided that this notice is preserved.
//
// Within one ulp of the exact value. Compiled without contraction.
#ifndef QUELVARWINDSPEED_SRC_NUMERIC_EXP_KERNEL_H
#define QUELVARWINDSPEED_SRC_NUMERIC_EXP_KERNEL_H

#include <cmath>
#include <limits>

namespace qw {

inline double Exp(double x) noexcept {
  constexpr double kLn2Hi = 6.93147180369123816490e-01;
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  constexpr double kInvLn2 = 1.44269504088896338700e+00;
  constexpr double P1 = 1.66666666666666019037e-01;
  constexpr double P2 = -2.77777777770155933842e-03;
  constexpr double P3 = 6.61375632143793436117e-05;
  constexpr double P4 = -1.65339022054652515390e-06;
  constexpr double P5 = 4.13813679705723846039e-08;
  if (std::isnan(x)) return x;
  if (x > 709.782712893383973096) return std::numeric_limits<double>::infinity();
  if (x < -745.13321910194110842) return 0.0;
  if (std::fabs(x) < 0x1p-28) return 1.0 + x;
  double hi = x, lo = 0.0;
  int k = 0;
  if (std::fabs(x) > 0.5 * 0.6931471805599453) {
    k = static_cast<int>(kInvLn2 * x + (x < 0 ? -0.5 : 0.5));
    hi = x - k * kLn2Hi;  // exact: k has few bits and kLn2Hi's last ones are zero
    lo = k * kLn2Lo;
  }
  const double r = hi - lo;
  const double t = r * r;
  const double c = r - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
  const double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
  return std::ldexp(y, k);
}

}  // namespace qw

#endif
