// Damping and means, against computations of their own in long double with the C library's
// functions: the step response in closed form, vector means from atan2l, Yamartino's
// estimator from asinl.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "numeric/joined_up_filter.h"
#include "quelvarwind.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

qw_wind Wind(double angle, double direction, double speed) { return qw_wind{angle, direction, speed}; }

// The smaller angle between two directions, degrees.
double Gap(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

TEST(Damp, AConstantStaysConstant) {
  qw_damper d;
  qw_damper_init(&d, 3.0, 10.0);
  for (int i = 0; i < 50; ++i) {
    const qw_wind w = qw_damp(&d, i * 0.5, Wind(-30.0, 200.0, 12.5));
    EXPECT_NEAR(w.angle, -30.0, 1e-12);  // through its unit vector
    EXPECT_NEAR(w.direction, 200.0, 1e-12);
    EXPECT_EQ(w.speed, 12.5);  // exactly: a steady input stays itself
  }
}

TEST(Damp, IsTheExactFilterOfTheReadingsJoinedByStraightLines) {
  // Uneven times (a quarter of a second to three seconds apart) and a gusty speed; the second
  // reading is damped too.
  std::vector<double> t{0.0}, x{8.0};
  unsigned state = 12345;
  auto next = [&]() { return (state = state * 1103515245u + 12345u) >> 8 & 0xffff; };
  for (int i = 1; i < 120; ++i) {
    t.push_back(t.back() + 0.25 + 2.75 * next() / 65535.0);
    x.push_back(4.0 + 12.0 * next() / 65535.0);
  }
  for (const double tau : {0.5, 2.0, 30.0}) {
    const std::vector<long double> want = qwtest::JoinedUpFilter(t, x, tau);
    qw_damper d;
    qw_damper_init(&d, tau, 10.0);
    for (std::size_t i = 0; i < t.size(); ++i) {
      const qw_wind w = qw_damp(&d, t[i], Wind(0.0, 0.0, x[i]));
      ASSERT_NEAR(w.speed, static_cast<double>(want[i]), 1e-9) << "tau " << tau << " reading " << i;
    }
  }
  qw_damper d;
  qw_damper_init(&d, 2.0, 10.0);
  qw_damp(&d, 0.0, Wind(0, 0, 10.0));
  EXPECT_NE(qw_damp(&d, 1.0, Wind(0, 0, 20.0)).speed, 20.0);  // the second reading is damped
}

TEST(Damp, ASteadilyFresheningWindDampsTheSameAtAnyRate) {
  // The speed rising 0.5 kn a second from 6 kn: the exact response of the filter, started at
  // rest on it, is x(t) - r tau (1 - e^(-t / tau)), whatever the rate it is sampled at.
  const double tau = 4.0, r = 0.5;
  for (const double rate : {0.2, 1.0, 10.0}) {
    qw_damper d;
    qw_damper_init(&d, tau, 10.0);
    qw_wind w{};
    const int samples = static_cast<int>(40.0 * rate);
    for (int i = 0; i <= samples; ++i) {
      const double t = i / rate;
      w = qw_damp(&d, t, Wind(0, 0, 6.0 + r * t));
      const long double exact = 6.0L + r * t - r * tau * (1 - std::exp(-static_cast<long double>(t) / tau));
      ASSERT_NEAR(w.speed, static_cast<double>(exact), 1e-9) << "rate " << rate << " t " << t;
    }
  }
  // A wind veering a degree a second damps the same at 0.2 Hz as at 10 Hz, to a hundredth of
  // a degree (the directions are damped as unit vectors, whose joined-up line is a chord).
  double direction[2];
  int k = 0;
  for (const double rate : {0.2, 10.0}) {
    qw_damper d;
    qw_damper_init(&d, 10.0, 10.0);
    qw_wind w{};
    for (int i = 0; i <= static_cast<int>(60 * rate); ++i) {
      const double t = i / rate;
      w = qw_damp(&d, t, Wind(t - 30.0, 330.0 + t, 12.0));
    }
    direction[k++] = w.direction;
  }
  EXPECT_LT(Gap(direction[0], direction[1]), 0.01) << direction[0] << " " << direction[1];
  // A unit vector turning at w lags behind by atan(w tau), once the start has died away.
  const double lag = std::atan(10.0 * 3.14159265358979323846 / 180.0) * 180.0 / 3.14159265358979323846;
  EXPECT_LT(Gap(direction[1], 30.0 - lag), 0.05) << direction[1];
}

TEST(Damp, AnglesAndDirectionsGoTheShortWayRound) {
  // 350 and 10 alternating settle around 0 (north), never 180: the unit vectors' own filter,
  // worked out apart.
  for (const double base : {0.0, 180.0}) {
    std::vector<double> t, cx, sy;
    qw_damper d;
    qw_damper_init(&d, 5.0, 60.0);
    qw_wind w{};
    for (int i = 0; i < 200; ++i) {
      const double dir = base + (i % 2 == 0 ? -10.0 : 10.0);
      const long double rad = static_cast<long double>(dir) * 3.14159265358979323846264338327950288L / 180;
      t.push_back(i * 0.5);
      cx.push_back(static_cast<double>(std::cos(rad)));
      sy.push_back(static_cast<double>(std::sin(rad)));
      w = qw_damp(&d, i * 0.5, Wind(dir - 30.0, dir < 0 ? dir + 360.0 : dir, 8.0));
    }
    const long double x = qwtest::JoinedUpFilter(t, cx, 5.0).back(), y = qwtest::JoinedUpFilter(t, sy, 5.0).back();
    long double want = std::atan2(y, x) * 180 / 3.14159265358979323846264338327950288L;
    if (want < 0) want += 360;
    EXPECT_LT(Gap(w.direction, base), 1.0) << "around " << base;
    EXPECT_NEAR(Gap(w.direction, static_cast<double>(want)), 0.0, 1e-7);
    EXPECT_LT(Gap(w.angle, base - 30.0), 1.0);
  }
}

TEST(Damp, StartsAfreshOnlyAfterAGapOrWhenTimeGoesBack) {
  struct Case {
    const char* why;
    double secondTime;
  };
  for (const Case c : {Case{"a gap longer than max_gap", 12.5}, Case{"time going back", 1.0},
                       Case{"no time", kNaN}}) {
    qw_damper d;
    qw_damper_init(&d, 4.0, 10.0);
    qw_damp(&d, 2.0, Wind(10.0, 100.0, 5.0));
    const qw_wind w = qw_damp(&d, c.secondTime, Wind(50.0, 140.0, 15.0));
    EXPECT_EQ(w.angle, 50.0) << c.why;
    EXPECT_EQ(w.direction, 140.0) << c.why;
    EXPECT_EQ(w.speed, 15.0) << c.why;
  }
  // Exactly max_gap later is no gap, and neither is the same time again.
  for (const double second : {12.0, 2.0}) {
    qw_damper d;
    qw_damper_init(&d, 4.0, 10.0);
    qw_damp(&d, 2.0, Wind(10.0, 100.0, 5.0));
    EXPECT_LT(qw_damp(&d, second, Wind(50.0, 140.0, 15.0)).speed, 15.0) << second;
  }
  // After a reading without a time, the next starts afresh.
  qw_damper d;
  qw_damper_init(&d, 4.0, 10.0);
  qw_damp(&d, 2.0, Wind(10.0, 100.0, 5.0));
  qw_damp(&d, kNaN, Wind(10.0, 100.0, 5.0));
  EXPECT_EQ(qw_damp(&d, 3.0, Wind(50.0, 140.0, 15.0)).speed, 15.0);
}

TEST(Damp, ReadingsAtOneTimeAreSpreadByTheRateMeasuredSoFar) {
  // 4 Hz rows stamped to the second: a tenth of a second apart until the rate is known,
  // then a quarter; the same bits as the same readings given those times.
  const double speeds[] = {5, 9, 7, 12, 6, 8, 11, 10, 9, 7, 13, 12, 8, 6, 10, 9};
  qw_damper stamped, spread;
  qw_damper_init(&stamped, 3.0, 10.0);
  qw_damper_init(&spread, 3.0, 10.0);
  for (int i = 0; i < 16; ++i) {
    const int second = i / 4, q = i % 4;
    const double at = second + q * (second == 0 ? 0.1 : 0.25);
    const qw_wind a = qw_damp(&stamped, second, Wind(0, 0, speeds[i]));
    const qw_wind b = qw_damp(&spread, at, Wind(0, 0, speeds[i]));
    ASSERT_EQ(a.speed, b.speed) << i;
  }
  // "0, 1, 2, 2": the repeated time damps, a second on by the rate so far.
  qw_damper d, e;
  qw_damper_init(&d, 2.0, 10.0);
  qw_damper_init(&e, 2.0, 10.0);
  for (const double t : {0.0, 1.0, 2.0}) {
    qw_damp(&d, t, Wind(0, 0, 10.0));
    qw_damp(&e, t, Wind(0, 0, 10.0));
  }
  EXPECT_EQ(qw_damp(&d, 2.0, Wind(0, 0, 20.0)).speed, qw_damp(&e, 3.0, Wind(0, 0, 20.0)).speed);
}

TEST(Damp, ATimeConstantThatIsNotAPositiveNumberDampsNothing) {
  for (const double tau : {0.0, -3.0, kNaN, std::numeric_limits<double>::infinity()}) {
    qw_damper d;
    qw_damper_init(&d, tau, 10.0);
    qw_damp(&d, 0.0, Wind(10.0, 100.0, 5.0));
    const qw_wind w = qw_damp(&d, 1.0, Wind(-170.0, 359.5, 15.0));
    EXPECT_EQ(w.angle, -170.0) << tau;
    EXPECT_EQ(w.direction, 359.5) << tau;
    EXPECT_EQ(w.speed, 15.0) << tau;
  }
}

TEST(Damp, ADirectionNeverOutlivesItsInput) {
  // The heading went stale: the speed goes on, the direction is unknown, not the last one.
  qw_damper d;
  qw_damper_init(&d, 2.0, 10.0);
  qw_damp(&d, 0.0, Wind(45.0, 90.0, 4.0));
  const qw_wind blind = qw_damp(&d, 1.0, Wind(45.0, kNaN, 6.0));
  EXPECT_TRUE(std::isnan(blind.direction));
  EXPECT_NEAR(blind.angle, 45.0, 1e-12);
  EXPECT_GT(blind.speed, 4.0);
  // Back within the gap: damped on from what was held.
  EXPECT_NEAR(qw_damp(&d, 2.0, Wind(45.0, 90.0, 6.0)).direction, 90.0, 1e-12);
  // Back after more than the gap: as it comes.
  qw_damp(&d, 3.0, Wind(45.0, kNaN, 6.0));
  for (double t = 4.0; t < 14.0; t += 1.0) qw_damp(&d, t, Wind(45.0, kNaN, 6.0));
  EXPECT_EQ(qw_damp(&d, 14.0, Wind(45.0, 200.0, 6.0)).direction, 200.0);
}

TEST(Damp, ACalmDampsTheSpeedAndKeepsTheDirections) {
  qw_damper d;
  qw_damper_init(&d, 1.0, 10.0);
  qw_damp(&d, 0.0, Wind(45.0, 90.0, 4.0));
  const qw_wind calm = qw_damp(&d, 1.0, Wind(kNaN, kNaN, 0.0));
  EXPECT_NEAR(calm.speed, static_cast<double>(qwtest::JoinedUpFilter({0.0, 1.0}, {4.0, 0.0}, 1.0)[1]), 1e-9);
  EXPECT_NEAR(calm.angle, 45.0, 1e-12);
  EXPECT_NEAR(calm.direction, 90.0, 1e-12);
  // A first sample that is a calm has no direction to keep.
  qw_damper fresh;
  qw_damper_init(&fresh, 1.0, 10.0);
  const qw_wind first = qw_damp(&fresh, 0.0, Wind(kNaN, kNaN, 0.0));
  EXPECT_TRUE(std::isnan(first.angle));
  EXPECT_TRUE(std::isnan(first.direction));
  EXPECT_EQ(first.speed, 0.0);
  // The first direction after it is taken as it comes.
  EXPECT_EQ(qw_damp(&fresh, 1.0, Wind(20.0, 200.0, 3.0)).direction, 200.0);
}

TEST(Damp, AnInfiniteSpeedIsNoReadingAndPoisonsNothing) {
  qw_damper d, e;
  qw_damper_init(&d, 2.0, 10.0);
  qw_damper_init(&e, 2.0, 10.0);
  qw_damp(&d, 0.0, Wind(10.0, 100.0, 5.0));
  qw_damp(&e, 0.0, Wind(10.0, 100.0, 5.0));
  const qw_wind bad = qw_damp(&d, 1.0, Wind(10.0, 100.0, std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(std::isnan(bad.speed) && std::isnan(bad.angle) && std::isnan(bad.direction));
  EXPECT_TRUE(std::isnan(qw_damp(&d, 1.5, Wind(10.0, 100.0, kNaN)).speed));
  const qw_wind after = qw_damp(&d, 2.0, Wind(10.0, 100.0, 7.0));
  const qw_wind clean = qw_damp(&e, 2.0, Wind(10.0, 100.0, 7.0));
  EXPECT_EQ(after.speed, clean.speed);
  EXPECT_EQ(after.direction, clean.direction);
}

// ---- Means -------------------------------------------------------------------------------

struct Expected {
  double direction, speed, vectorSpeed, sd;
  std::size_t count;
};

Expected Oracle(const std::vector<double>& dir, const std::vector<double>& speed) {
  const long double pi = 3.14159265358979323846264338327950288L;
  long double x = 0, y = 0, c = 0, s = 0, sum = 0;
  std::size_t n = 0, directions = 0;
  for (std::size_t i = 0; i < dir.size(); ++i) {
    if (speed[i] == 0) {  // a calm counts, with nothing to add
      ++n;
      continue;
    }
    if (!std::isfinite(dir[i]) || !std::isfinite(speed[i])) continue;
    ++directions;
    const long double r = static_cast<long double>(dir[i]) * pi / 180;
    x += speed[i] * std::cos(r);
    y += speed[i] * std::sin(r);
    c += std::cos(r);
    s += std::sin(r);
    sum += speed[i];
    ++n;
  }
  if (n == 0) return {kNaN, kNaN, kNaN, kNaN, 0};
  long double d = std::atan2(y, x) * 180 / pi;
  if (d < 0) d += 360;
  if (x == 0 && y == 0) d = kNaN;
  const long double k = directions;
  const long double e = std::sqrt(std::fmax(0.0L, 1 - (c / k) * (c / k) - (s / k) * (s / k)));
  const long double sd = directions == 0   ? kNaN
                         : directions == 1 ? 0  // one direction: no spread at all
                                           : std::asin(e) * (1 + (2 / std::sqrt(3.0L) - 1) * e * e * e) * 180 / pi;
  return {static_cast<double>(d), static_cast<double>(sum / n),
          static_cast<double>(std::hypot(x, y) / n), static_cast<double>(sd), n};
}

TEST(MeanWind, AgreesWithLongDoubleOnEveryKindOfWindow) {
  struct Case {
    const char* why;
    std::vector<double> dir, speed;
  };
  const Case cases[] = {
      {"steady", {270, 270, 270}, {10, 10, 10}},
      {"either side of north", {350, 10, 355, 5}, {8, 12, 10, 10}},
      {"weighted by speed", {0, 90}, {10, 30}},
      {"NaN entries do not count, a calm does", {90, kNaN, 100, 80, kNaN}, {5, 7, kNaN, 5, 0}},
      {"three calms and one wind", {kNaN, kNaN, kNaN, 200}, {0, 0, 0, 8}},
      {"calms only", {kNaN, kNaN}, {0, 0}},
      {"a spread", {10, 60, 120, 200, 300, 330}, {3, 14, 9, 1, 22, 6}},
  };
  for (const Case& c : cases) {
    const qw_mean m = qw_mean_wind(c.dir.data(), c.speed.data(), c.dir.size());
    const Expected e = Oracle(c.dir, c.speed);
    EXPECT_EQ(m.count, e.count) << c.why;
    if (std::isnan(e.direction)) {
      EXPECT_TRUE(std::isnan(m.direction)) << c.why;
    } else {
      EXPECT_NEAR(Gap(m.direction, e.direction), 0.0, 1e-10) << c.why;
    }
    EXPECT_NEAR(m.speed, e.speed, 1e-12) << c.why;
    EXPECT_NEAR(m.vector_speed, e.vectorSpeed, 1e-12) << c.why;
    if (std::isnan(e.sd)) {
      EXPECT_TRUE(std::isnan(m.direction_sd)) << c.why;
    } else {
      EXPECT_NEAR(m.direction_sd, e.sd, 1e-9) << c.why;
    }
  }
  // Either side of north is north, not south.
  const qw_mean north = qw_mean_wind(cases[1].dir.data(), cases[1].speed.data(), 4);
  EXPECT_LT(Gap(north.direction, 0.0), 5.0);
  EXPECT_NEAR(qw_mean_wind(cases[0].dir.data(), cases[0].speed.data(), 3).direction_sd, 0.0, 1e-6);
  // Three calm rows and one of 8 kn: a mean speed of 2, a direction from the one, and a
  // single direction varies by nothing (exactly).
  const qw_mean calm = qw_mean_wind(cases[4].dir.data(), cases[4].speed.data(), 4);
  EXPECT_EQ(calm.count, 4u);
  EXPECT_EQ(calm.speed, 2.0);
  EXPECT_EQ(calm.vector_speed, 2.0);
  EXPECT_NEAR(Gap(calm.direction, 200.0), 0.0, 1e-12);
  EXPECT_EQ(calm.direction_sd, 0.0);
  const double one[] = {123.4}, eight[] = {8.0};
  EXPECT_EQ(qw_mean_wind(one, eight, 1).direction_sd, 0.0);
}

TEST(MeanWind, SpeedsSoLargeTheirSumsOverflowStillHaveAMean) {
  const double dir[] = {90, 90, 90}, speed[] = {1e308, 1e308, 1e308};
  const qw_mean m = qw_mean_wind(dir, speed, 3);
  EXPECT_NEAR(m.speed / 1e308, 1.0, 1e-15);
  EXPECT_NEAR(m.vector_speed / 1e308, 1.0, 1e-15);
  EXPECT_NEAR(Gap(m.direction, 90.0), 0.0, 1e-12);
  const double big[] = {2.25e212, 2.25e212}, two[] = {88, 88};
  EXPECT_TRUE(std::isfinite(qw_mean_wind(two, big, 2).vector_speed));  // its square overflows
}

TEST(MeanWind, NoReadingsGiveCountZeroAndNaN) {
  const double dir[] = {kNaN}, speed[] = {3.0};
  for (const qw_mean m : {qw_mean_wind(dir, speed, 1), qw_mean_wind(nullptr, nullptr, 0)}) {
    EXPECT_EQ(m.count, 0u);
    EXPECT_TRUE(std::isnan(m.direction));
    EXPECT_TRUE(std::isnan(m.speed));
    EXPECT_TRUE(std::isnan(m.vector_speed));
    EXPECT_TRUE(std::isnan(m.direction_sd));
  }
}

}  // namespace

#include "numeric/exp_kernel.h"

namespace {

// The damper's own e^x, which gives the same bits everywhere, within an ulp of long double's.
TEST(Exp, WithinAnUlpOverTheDampersRange) {
  for (int i = 0; i <= 200000; ++i) {
    const double x = -50.0 * i / 200000.0 - (i % 7) * 1e-9;
    const long double exact = std::exp(static_cast<long double>(x));
    const double got = qw::Exp(x);
    const double ulp = std::nextafter(static_cast<double>(exact), 1.0) - static_cast<double>(exact);
    // Where long double is double (ARM), the reference itself is off by up to half an ulp.
    const long double allowed = (sizeof(long double) > sizeof(double) ? 1.0L : 1.5L) * ulp;
    ASSERT_LE(std::fabs(static_cast<long double>(got) - exact), allowed) << x;
  }
  EXPECT_EQ(qw::Exp(0.0), 1.0);
  EXPECT_EQ(qw::Exp(-800.0), 0.0);
  EXPECT_TRUE(std::isnan(qw::Exp(kNaN)));
}

}  // namespace
