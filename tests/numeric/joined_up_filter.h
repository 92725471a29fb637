// The oracle of the damper: the exponential filter of readings joined by straight lines,
// worked out apart from the library by integrating its differential equation.
#ifndef QUELVARWINDSPEED_TESTS_NUMERIC_JOINED_UP_FILTER_H
#define QUELVARWINDSPEED_TESTS_NUMERIC_JOINED_UP_FILTER_H

#include <cstddef>
#include <vector>

namespace qwtest {

// The exponential filter of the readings joined by straight lines, worked out apart from the
// library: y' = (x(t) - y) / tau integrated by the classical Runge-Kutta method in long
// double, in many small steps over each stretch between two readings, x(t) the straight line
// between them. Returns y at each reading's time; the first is the reading itself.
inline std::vector<long double> JoinedUpFilter(const std::vector<double>& t, const std::vector<double>& x,
                                        double tau) {
  std::vector<long double> y(t.size());
  y[0] = x[0];
  for (std::size_t i = 1; i < t.size(); ++i) {
    const long double t0 = t[i - 1], x0 = x[i - 1], x1 = x[i];
    const long double span = t[i] - t0;
    const int steps = 2000;
    const long double h = span / steps;
    auto input = [&](long double s) { return x0 + (x1 - x0) * (s - t0) / span; };
    auto f = [&](long double s, long double v) { return (input(s) - v) / tau; };
    long double v = y[i - 1];
    for (int k = 0; k < steps; ++k) {
      const long double s = t0 + k * h;
      const long double k1 = f(s, v), k2 = f(s + h / 2, v + h * k1 / 2);
      const long double k3 = f(s + h / 2, v + h * k2 / 2), k4 = f(s + h, v + h * k3);
      v += h * (k1 + 2 * k2 + 2 * k3 + k4) / 6;
    }
    y[i] = v;
  }
  return y;
}

}  // namespace qwtest

#endif
