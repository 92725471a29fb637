// The true wind's stated standard deviations against a Monte Carlo (monte_carlo.h): the
// spread of the simulated errors compared with what qw_wind_sigma_n states, over true wind
// angles 0 to 180 degrees and ratios of the ship's speed to the wind's of 0.1 to 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "monte_carlo.h"
#include "quelvarwind_uncertainty.h"

namespace {

using namespace qw_monte_carlo;

// The sweep: every point's 2-sigma band holds 95 % +- 2 % of the simulated errors, and the
// stated sigma is nowhere below the simulated spread by more than 10 %.
void Sweep(const qw_sensor_sigmas& s, bool overGround, const char* what) {
  std::mt19937_64 random(20261231);
  // The full number of samples on every build, emulated or not: the band of 2 % is about six
  // binomial spreads of the fraction at 4000 samples a point, and the stated sigma's 10 %
  // about nine spreads of the simulated one; with a tenth of them (as other randomised tests
  // take under an emulator) both would fail by chance.
  const int samples = 4000;
  const double band = 0.02;
  const double tws = 8.0;  // m/s
  for (double twa = 0; twa <= 180; twa += 15) {
    for (double ratio : {0.1, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0}) {
      const Truth t = Make(twa, tws, ratio * tws, overGround ? 35.0 : 30.0);
      const Spread r = Simulate(s, t, overGround, samples, random);
      const std::string at = std::string(what) + ", angle " + std::to_string(twa) + ", ratio " +
                             std::to_string(ratio);
      EXPECT_NEAR(r.inDirection, 0.95, band) << at << ": direction sd " << r.statedDirection;
      EXPECT_NEAR(r.inSpeed, 0.95, band) << at << ": speed sd " << r.statedSpeed;
      EXPECT_GE(r.statedDirection, 0.9 * r.sdDirection) << at;
      EXPECT_GE(r.statedSpeed, 0.9 * r.sdSpeed) << at;
    }
  }
}

TEST(WindSigma, DefaultSensorsOverTheGround) {
  qw_sensor_sigmas s;
  qw_sensor_sigmas_init(&s);
  Sweep(s, true, "over the ground");
}

TEST(WindSigma, DefaultSensorsOverTheWater) {
  qw_sensor_sigmas s;
  qw_sensor_sigmas_init(&s);
  s.boat_speed_fraction = 0.02;  // a log wheel
  Sweep(s, false, "over the water");
}

TEST(WindSigma, CorrelatedInputsAndCoarseSensors) {
  qw_sensor_sigmas s;
  qw_sensor_sigmas_init(&s);
  s.heading = 2.0;
  s.apparent_angle = 4.0;
  s.course = 3.0;
  // The heading and the course from one satellite receiver; the sonic's angle and speed
  // errors from one flow distortion.
  auto set = [&](int i, int j, double r) { s.correlation[i * 5 + j] = s.correlation[j * 5 + i] = r; };
  set(0, 3, 0.8);
  set(1, 2, -0.5);
  set(3, 4, 0.3);
  Sweep(s, true, "correlated");
}

TEST(WindSigma, ACalmWithinItsOwnSigmaHasNoDirectionAndNaNsPass) {
  qw_sensor_sigmas s;
  qw_sensor_sigmas_init(&s);
  // A true wind of 0.05 m/s: the ship's own speed read back as the apparent wind.
  const Truth calm = Make(0, 0.05, 5.0, 30.0);
  double d, sp;
  qw_wind_sigma_n(&s, &calm.heading, &calm.angle, &calm.speed, &calm.course, &calm.boat, 1, &d, &sp);
  EXPECT_EQ(d, QW_DIRECTION_SD_UNDETERMINED);
  EXPECT_GT(sp, 0.05);
  // A true wind of 0.5 m/s from ahead, an anemometer whose speed is uncertain by 1 m/s and
  // whose angle is nearly exact: to first order the direction is good to a tenth of a
  // degree, yet the wind may as well blow from astern.
  qw_sensor_sigmas rough = s;
  rough.apparent_speed = 1.0;
  rough.apparent_speed_fraction = 0;
  rough.heading = rough.apparent_angle = rough.course = 0.01;
  const Truth light = Make(0, 0.5, 5.0, 30.0);
  qw_wind_sigma_n(&rough, &light.heading, &light.angle, &light.speed, &light.course, &light.boat, 1,
                  &d, &sp);
  EXPECT_EQ(d, QW_DIRECTION_SD_UNDETERMINED);
  EXPECT_NEAR(sp, 1.0, 0.01);
  const double nan = std::nan("");
  qw_wind_sigma_n(&s, &nan, &calm.angle, &calm.speed, &calm.course, &calm.boat, 1, &d, &sp);
  EXPECT_TRUE(std::isnan(d) && std::isnan(sp));
}

}  // namespace
