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

// A calm: the wind computed exactly 0 (the ship's own motion read back as the apparent
// wind, or no wind and no way on). The speed is then the length of the 2-D error of the
// wind vector, of covariance C; near the calm its first-order variance along the wind's
// direction u is u' C u, and at it the stated variance is their mean over all directions,
// (Cxx + Cyy) / 2: half the simulated mean square of the speed's error. The stated sigma
// lies between the nearby values and is their root mean square over the directions; it is
// not below the simulated spread (the speed's errors about their own mean) by more than
// 10 % at the calm or near it. The 2-sigma band holds less than 95 % there (the speed's
// error is never below -speed): not asserted.
TEST(WindSigma, AnExactCalmHasTheSpreadOfTheWindVectorsError) {
  qw_sensor_sigmas defaults;
  qw_sensor_sigmas_init(&defaults);
  qw_sensor_sigmas coarse = defaults;
  coarse.heading = 2.0;
  coarse.apparent_angle = 4.0;
  coarse.course = 3.0;
  coarse.correlation[0 * 5 + 3] = coarse.correlation[3 * 5 + 0] = 0.8;
  coarse.correlation[2 * 5 + 4] = coarse.correlation[4 * 5 + 2] = -0.4;
  struct Calm {
    const char* what;
    bool overGround;
    Truth t;
  };
  // Each an exact 0 in doubles (sin 90 degrees is 1, the cosines cancel).
  const Calm calms[] = {
      {"drifting east at 5 m/s under 5 m/s on the beam", true, {0, 90, 5, 90, 5, 0, 0}},
      {"at 5 m/s through the water under 5 m/s from ahead", false, {0, 0, 5, 0, 5, 0, 0}},
      {"no wind and no way on", true, {0, 0, 0, 90, 0, 0, 0}}};
  std::mt19937_64 random(20261231);
  for (const qw_sensor_sigmas* s : {&defaults, &coarse}) {
    for (const Calm& c : calms) {
      const std::string at = std::string(c.what) + (s == &coarse ? ", coarse sensors" : "");
      const Truth& t = c.t;
      const double* course = c.overGround ? &t.course : nullptr;
      double d, sp;
      qw_wind_sigma_n(s, &t.heading, &t.angle, &t.speed, course, &t.boat, 1, &d, &sp);
      double wd, ws;
      Wind(t.heading, t.angle, t.speed, c.overGround ? t.course : t.heading, t.boat, wd, ws);
      ASSERT_EQ(ws, 0.0) << at;
      EXPECT_EQ(d, QW_DIRECTION_SD_UNDETERMINED) << at;
      ASSERT_TRUE(std::isfinite(sp) && sp > 0) << at << ": " << sp;
      const Spread r = Simulate(*s, t, c.overGround, 40000, random);
      EXPECT_NEAR(sp, r.rmsSpeed / std::sqrt(2.0), 0.02 * sp) << at;
      EXPECT_GE(sp, 0.9 * r.sdSpeed) << at;
      // The nearby values: a true wind of 1e-6 m/s from each of 36 directions. (Not with
      // no way on: the apparent wind then turns with the true wind, and the anemometer's
      // speed error with it.)
      if (t.boat == 0) continue;
      double low = INFINITY, high = 0, square = 0;
      for (int k = 0; k < 36; ++k) {
        const double twd = 10.0 * k, tws = 1e-6, rad = Rad(twd);
        // The apparent wind that gives it: the true wind less the boat's motion.
        const double boatCourse = c.overGround ? t.course : t.heading;
        const double ax = -tws * std::sin(rad) - t.boat * std::sin(Rad(boatCourse));
        const double ay = -tws * std::cos(rad) - t.boat * std::cos(Rad(boatCourse));
        const double aws = std::hypot(ax, ay), awa = Deg(std::atan2(-ax, -ay)) - t.heading;
        double nd, ns;
        qw_wind_sigma_n(s, &t.heading, &awa, &aws, course, &t.boat, 1, &nd, &ns);
        low = std::min(low, ns);
        high = std::max(high, ns);
        square += ns * ns / 36;
      }
      EXPECT_LE(low, sp) << at;
      EXPECT_GE(high, sp) << at;
      EXPECT_NEAR(sp, std::sqrt(square), 1e-4 * sp) << at;
    }
  }
  // Near the calm, a true wind well within its own sigma of it (about 0.19 m/s with the
  // defaults): the stated sigma is the first-order one along the wind, and still not below
  // the simulated spread by more than 10 %.
  for (double tws : {0.001, 0.02, 0.05, 0.1}) {
    for (double twa : {0.0, 60.0, 90.0, 150.0}) {
      const Truth t = Make(twa, tws, 5.0, 35.0);
      const Spread r = Simulate(defaults, t, true, 20000, random);
      const std::string at = "near a calm: " + std::to_string(tws) + " m/s, angle " + std::to_string(twa);
      ASSERT_TRUE(std::isfinite(r.statedSpeed)) << at;
      EXPECT_GE(r.statedSpeed, 0.9 * r.sdSpeed) << at;
      EXPECT_EQ(r.statedDirection, QW_DIRECTION_SD_UNDETERMINED) << at;
    }
  }
}

}  // namespace
