// The Monte Carlo of the true wind's errors, shared by tests/quality/uncertainty_test.cpp
// and bench/uncertainty_sweep.cpp: the inputs perturbed by correlated normal errors of the
// stated sigmas and the wind worked out again by the plain vector sum, written here apart
// from the library.
#ifndef QUELVARWINDSPEED_TESTS_QUALITY_MONTE_CARLO_H
#define QUELVARWINDSPEED_TESTS_QUALITY_MONTE_CARLO_H

#include <array>
#include <cmath>
#include <cstddef>
#include <random>

#include "quelvarwind_uncertainty.h"

namespace qw_monte_carlo {

constexpr double kPi = 3.14159265358979323846;
inline double Rad(double d) { return d * kPi / 180.0; }
inline double Deg(double r) { return r * 180.0 / kPi; }
inline double Wrap(double d) { return std::remainder(d, 360.0); }  // to [-180, 180]

struct Truth {
  double heading, angle, speed, course, boat;  // the inputs as they are
  double direction, windSpeed;                 // the true wind
};

// A true wind from `twa` degrees off the bow at `tws`, the ship heading 30 degrees and
// making `boat` along `course` (30 without a course: through the water).
inline Truth Make(double twa, double tws, double boat, double course) {
  Truth t{30, 0, 0, course, boat, Wrap(30 + twa) + (Wrap(30 + twa) < 0 ? 360 : 0), tws};
  // The air moves TO direction + 180; relative to the ship, minus the ship's velocity.
  const double ax = -tws * std::sin(Rad(t.direction)) - boat * std::sin(Rad(course));
  const double ay = -tws * std::cos(Rad(t.direction)) - boat * std::cos(Rad(course));
  t.speed = std::hypot(ax, ay);
  t.angle = Wrap(Deg(std::atan2(-ax, -ay)) - t.heading);
  return t;
}

// The wind from (perhaps perturbed) inputs: FROM direction and speed.
inline void Wind(double heading, double angle, double speed, double course, double boat, double& direction,
          double& windSpeed) {
  const double x = -speed * std::sin(Rad(heading + angle)) + boat * std::sin(Rad(course));
  const double y = -speed * std::cos(Rad(heading + angle)) + boat * std::cos(Rad(course));
  direction = Deg(std::atan2(-x, -y));
  windSpeed = std::hypot(x, y);
}

inline std::size_t At(int i, int j) { return static_cast<std::size_t>(i * 5 + j); }

// The lower triangle L of a correlation matrix, L L' = R.
inline std::array<double, 25> Cholesky(const double* r) {
  std::array<double, 25> l{};
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j <= i; ++j) {
      double sum = r[i * 5 + j];
      for (int k = 0; k < j; ++k) sum -= l[At(i, k)] * l[At(j, k)];
      l[At(i, j)] = i == j ? std::sqrt(sum) : sum / l[At(j, j)];
    }
  }
  return l;
}

struct Spread {
  double statedDirection, statedSpeed;
  double sdDirection, sdSpeed;      // of the simulated errors
  double inDirection, inSpeed;      // the fraction within 2 stated sigmas
  double rmsSpeed;                  // the speed errors' root mean square (about 0)
};

inline Spread Simulate(const qw_sensor_sigmas& s, const Truth& t, bool overGround, int samples,
                std::mt19937_64& random) {
  Spread out{};
  const double course = t.course;
  qw_wind_sigma_n(&s, &t.heading, &t.angle, &t.speed, overGround ? &course : nullptr, &t.boat, 1,
                  &out.statedDirection, &out.statedSpeed);
  const std::array<double, 25> c = Cholesky(s.correlation);
  const double* l = c.data();
  const double sigma[5] = {s.heading, s.apparent_angle,
                           std::hypot(s.apparent_speed, s.apparent_speed_fraction * t.speed),
                           overGround ? s.course : 0.0,
                           std::hypot(s.boat_speed, s.boat_speed_fraction * t.boat)};
  std::normal_distribution<double> normal;
  double sumD = 0, sumS = 0, meanD = 0, meanS = 0;
  int inD = 0, inS = 0;
  for (int n = 0; n < samples; ++n) {
    double z[5], e[5];
    for (double& v : z) v = normal(random);
    for (int i = 0; i < 5; ++i) {
      e[i] = 0;
      for (int k = 0; k <= i; ++k) e[i] += l[i * 5 + k] * z[k];
      e[i] *= sigma[i];
    }
    const double heading = t.heading + e[0];
    double direction, speed;
    Wind(heading, t.angle + e[1], t.speed + e[2], overGround ? t.course + e[3] : heading, t.boat + e[4],
         direction, speed);
    const double dd = Wrap(direction - t.direction), ds = speed - t.windSpeed;
    sumD += dd * dd;
    sumS += ds * ds;
    meanD += dd;
    meanS += ds;
    inD += std::fabs(dd) <= 2 * out.statedDirection;
    inS += std::fabs(ds) <= 2 * out.statedSpeed;
  }
  // The spread: the standard deviation about the errors' own mean.
  meanD /= samples;
  meanS /= samples;
  out.sdDirection = std::sqrt(sumD / samples - meanD * meanD);
  out.sdSpeed = std::sqrt(sumS / samples - meanS * meanS);
  out.rmsSpeed = std::sqrt(sumS / samples);
  out.inDirection = double(inD) / samples;
  out.inSpeed = double(inS) / samples;
  return out;
}

}  // namespace qw_monte_carlo

#endif
