// The correction chain against a second implementation written from the formulas alone, in
// long double radians with the C library's functions (not the library's code): each step
// alone and the whole chain on 100 000 random readings, its identities, inverses and signs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "quelvarwind.h"
#include "random_readings.h"

namespace {

using LD = long double;
const LD kPi = 3.14159265358979323846264338327950288L;
constexpr double kPiD = 3.14159265358979323846;  // for the double checks
LD Rad(LD d) { return d * kPi / 180; }
LD Deg(LD r) { return r * 180 / kPi; }
LD Wrap180(LD d) {  // (-180, 180]
  d = std::fmod(d, 360.0L);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}
LD Wrap360(LD d) {
  d = std::fmod(d, 360.0L);
  return d < 0 ? d + 360 : d;
}

// The settings, as a calibration file holds them.
struct Chain {
  double angleOffset = 0, speedFactor = 1, compassOffset = 0, boatFactor = 1;
  std::vector<double> deviationAt, deviation;
  bool heel = false;
  double k = 0, max = 90, minSpeed = 0;
  std::vector<double> upSpeeds, upAngles, upwash;
  double height = 0;

  qw_corrections C() const {
    qw_corrections c;
    qw_corrections_init(&c);
    c.angle_offset = angleOffset;
    c.speed_factor = speedFactor;
    c.compass_offset = compassOffset;
    c.deviation_at = deviationAt.data();
    c.deviation = deviation.data();
    c.n_deviation = deviation.size();
    c.boat_speed_factor = boatFactor;
    c.heel_correction = heel;
    c.leeway_k = k;
    c.leeway_max = max;
    c.leeway_min_speed = minSpeed;
    c.upwash_speeds = upSpeeds.data();
    c.n_upwash_speeds = upSpeeds.size();
    c.upwash_angles = upAngles.data();
    c.n_upwash_angles = upAngles.size();
    c.upwash = upwash.empty() ? nullptr : upwash.data();
    c.height = height;
    return c;
  }
};

struct Want {
  LD waterAngle, waterDir, waterSpeed, groundDir, groundSpeed, awa, aws, heading, leeway, u10;
};

// Piecewise linear, written as a search over the segments round the circle.
LD DeviationOf(const Chain& k, LD h) {
  const std::size_t n = k.deviation.size();
  if (n == 0) return 0;
  if (n == 1) return k.deviation[0];
  h = Wrap360(h);
  for (std::size_t i = 0; i < n; ++i) {
    LD a = k.deviationAt[i], b = i + 1 < n ? k.deviationAt[i + 1] : k.deviationAt[0] + 360;
    LD x = h;
    if (i + 1 == n && x < a) x += 360;
    if (x >= a && x < b) return k.deviation[i] + (x - a) / (b - a) * (k.deviation[(i + 1) % n] - k.deviation[i]);
  }
  // before the first heading: on the segment from the last
  LD a = k.deviationAt[n - 1] - 360, b = k.deviationAt[0];
  return k.deviation[n - 1] + (h - a) / (b - a) * (k.deviation[0] - k.deviation[n - 1]);
}

LD Lerp1(const std::vector<double>& axis, LD x, std::size_t& i) {
  const std::size_t n = axis.size();
  if (n == 1 || x <= axis[0]) { i = 0; return 0; }
  if (x >= axis[n - 1]) { i = n - 2; return 1; }
  for (i = 0; i + 1 < n; ++i) if (x < axis[i + 1]) break;
  return (x - axis[i]) / (axis[i + 1] - axis[i]);
}

// The table's column of upwash at one speed (bilinear's first step), then that column as a
// polyline through (0, 0), the table's angles and (180, 0): none at 0 and 180 degrees.
LD UpwashOf(const Chain& k, LD tws, LD angle) {
  std::size_t i;
  const LD ti = Lerp1(k.upSpeeds, tws, i);
  const std::size_t na = k.upAngles.size();
  const std::size_t i1 = k.upSpeeds.size() > 1 ? i + 1 : i;
  std::vector<LD> at{0}, value{0};
  for (std::size_t c = 0; c < na; ++c) {
    const LD a = k.upAngles[c];
    if (a <= 0 || a >= 180) continue;
    at.push_back(a);
    value.push_back((1 - ti) * k.upwash[i * na + c] + ti * k.upwash[i1 * na + c]);
  }
  at.push_back(180);
  value.push_back(0);
  for (std::size_t s = 0; s + 1 < at.size(); ++s) {
    if (angle >= at[s] && angle <= at[s + 1]) {
      return value[s] + (angle - at[s]) / (at[s + 1] - at[s]) * (value[s + 1] - value[s]);
    }
  }
  return 0;
}

Want Oracle(const Chain& k, const qw_reading& r) {
  Want w{};
  LD awa = r.apparent_angle - static_cast<LD>(k.angleOffset);
  LD aws = static_cast<LD>(r.apparent_speed) * k.speedFactor;
  LD heading = r.heading + static_cast<LD>(k.compassOffset) + DeviationOf(k, r.heading) + r.variation;
  LD stw = static_cast<LD>(r.boat_speed) * k.boatFactor;
  if (k.heel) {
    const LD x = aws * std::cos(Rad(awa)), y = aws * std::sin(Rad(awa)) / std::cos(Rad(r.heel));
    awa = Deg(std::atan2(y, x));
    aws = std::hypot(x, y);
  }
  if (!k.upwash.empty()) {
    // the true wind speed before upwash: apparent minus the boat's motion along the bow
    const LD tws = std::hypot(aws * std::cos(Rad(awa)) - stw, aws * std::sin(Rad(awa)));
    const LD a = Wrap180(awa);
    // never across the bow or the stern: the side's angle after it within [0, 180]
    const LD side = std::fabs(a), after = std::fmin(180.0L, std::fmax(0.0L, side - UpwashOf(k, tws, side)));
    awa = a > 0 ? after : a < 0 ? -after : a;
  }
  LD leeway = 0;
  if (k.k != 0 && stw >= k.minSpeed && stw != 0) {
    leeway = k.k * r.heel / (stw * stw);
    leeway = std::fmax(-static_cast<LD>(k.max), std::fmin(static_cast<LD>(k.max), leeway));
  }
  // The boat through the water: along heading + leeway at stw / cos(leeway), in the frame
  // of the bow: (stw, stw tan(leeway)).
  const LD bx = stw, by = stw * std::tan(Rad(leeway));
  const LD wx = aws * std::cos(Rad(awa)) - bx, wy = aws * std::sin(Rad(awa)) - by;
  w.waterSpeed = std::hypot(wx, wy);
  w.waterAngle = Deg(std::atan2(wy, wx));
  w.waterDir = Wrap360(heading + w.waterAngle);
  const LD rel = Rad(r.course - heading);
  const LD gx = aws * std::cos(Rad(awa)) - r.speed_over_ground * std::cos(rel);
  const LD gy = aws * std::sin(Rad(awa)) - r.speed_over_ground * std::sin(rel);
  w.groundSpeed = std::hypot(gx, gy);
  w.groundDir = Wrap360(heading + Deg(std::atan2(gy, gx)));
  w.awa = Wrap180(awa);
  w.aws = aws;
  w.heading = Wrap360(heading);
  w.leeway = leeway;
  w.u10 = k.height > 0 ? w.waterSpeed * std::log(10.0L / 0.0002L) / std::log(k.height / 0.0002L) : 0;
  return w;
}

double Gap(LD a, LD b) {  // between two directions, degrees
  return static_cast<double>(std::fabs(Wrap180(a - b)));
}

qw_reading Random(qwtest::Readings& g) {
  qw_reading r;
  r.heading = g.Unit() * 360.0;
  r.variation = g.Below(3) == 0 ? g.Unit() * 20.0 - 10.0 : 0.0;
  r.boat_speed = 1.0 + g.Unit() * 11.0;
  r.course = r.heading + g.Unit() * 30.0 - 15.0;
  r.speed_over_ground = r.boat_speed + g.Unit() * 2.0 - 1.0;
  r.apparent_angle = g.Unit() * 360.0 - 180.0;
  r.apparent_speed = 2.0 + g.Unit() * 28.0;
  r.heel = g.Unit() * 50.0 - 25.0;
  r.pitch = 0.0;
  return r;
}

Chain Every() {
  Chain k;
  k.angleOffset = 2.5;
  k.speedFactor = 1.04;
  k.compassOffset = -1.5;
  k.deviationAt = {0, 90, 180, 270};
  k.deviation = {2, -1, -3, 1};
  k.boatFactor = 1.06;
  k.heel = true;
  k.k = 12;
  k.max = 10;
  k.minSpeed = 1;
  k.upSpeeds = {6, 12, 20};
  k.upAngles = {30, 60, 90, 180};
  k.upwash = {4, 3, 1, 0, 5, 4, 2, 0, 6, 5, 2, 0};
  k.height = 15;
  return k;
}

struct Step {
  const char* name;
  Chain chain;
};

std::vector<Step> Steps() {
  const Chain all = Every();
  std::vector<Step> steps(8);
  steps[0] = {"the vane", {}};
  steps[0].chain.angleOffset = all.angleOffset;
  steps[0].chain.speedFactor = all.speedFactor;
  steps[1] = {"the compass", {}};
  steps[1].chain.compassOffset = all.compassOffset;
  steps[1].chain.deviationAt = all.deviationAt;
  steps[1].chain.deviation = all.deviation;
  steps[2] = {"the boat speed", {}};
  steps[2].chain.boatFactor = all.boatFactor;
  steps[3] = {"heel", {}};
  steps[3].chain.heel = true;
  steps[4] = {"upwash", {}};
  steps[4].chain.upSpeeds = all.upSpeeds;
  steps[4].chain.upAngles = all.upAngles;
  steps[4].chain.upwash = all.upwash;
  steps[5] = {"leeway", {}};
  steps[5].chain.k = all.k;
  steps[5].chain.max = all.max;
  steps[5].chain.minSpeed = all.minSpeed;
  steps[6] = {"height", {}};
  steps[6].chain.height = all.height;
  steps[7] = {"the whole chain", all};
  return steps;
}

TEST(Corrections, EachStepAndTheWholeChainAgreeWithTheFormulas) {
  for (const Step& step : Steps()) {
    const qw_corrections c = step.chain.C();
    qwtest::Readings g(20261224);
    int compared = 0;
    for (int i = 0; i < 100000; ++i) {
      const qw_reading r = Random(g);
      const qw_corrected got = qw_solve_corrected(&c, &r);
      const Want want = Oracle(step.chain, r);
      const double s = std::fabs(r.boat_speed) * 1.2 + r.apparent_speed * 1.1;
      if (want.waterSpeed < 0.05 * s || want.groundSpeed < 0.05 * s) continue;  // near a calm
      ++compared;
      ASSERT_NEAR(got.water.speed, static_cast<double>(want.waterSpeed), 1e-11 * s) << step.name << " " << i;
      ASSERT_LT(Gap(got.water.angle, want.waterAngle), 1e-8) << step.name << " " << i;
      ASSERT_LT(Gap(got.water.direction, want.waterDir), 1e-8) << step.name << " " << i;
      ASSERT_NEAR(got.ground.speed, static_cast<double>(want.groundSpeed), 1e-11 * s) << step.name;
      ASSERT_LT(Gap(got.ground.direction, want.groundDir), 1e-8) << step.name << " " << i;
      ASSERT_LT(Gap(got.apparent_angle, want.awa), 1e-9) << step.name;
      ASSERT_NEAR(got.apparent_speed, static_cast<double>(want.aws), 1e-12 * s) << step.name;
      ASSERT_LT(Gap(got.heading, want.heading), 1e-9) << step.name;
      ASSERT_NEAR(got.leeway, static_cast<double>(want.leeway), 1e-12) << step.name;
      if (step.chain.height > 0) {
        ASSERT_NEAR(got.water_speed_10m, static_cast<double>(want.u10), 1e-11 * s) << step.name;
      } else {
        ASSERT_TRUE(std::isnan(got.water_speed_10m));
      }
      ASSERT_EQ(got.not_applied, 0u);
    }
    EXPECT_GT(compared, 80000) << step.name;
  }
}

TEST(Corrections, AllOffGivesThePlainFunctionsBitForBit) {
  qw_corrections c;
  qw_corrections_init(&c);
  qwtest::Readings g(7);
  for (int i = 0; i < 100000; ++i) {
    qw_reading r = Random(g);
    r.variation = 0.0;
    r.heading = g.Direction();
    r.apparent_angle = g.Angle();
    const qw_corrected got = qw_solve_corrected(&c, &r);
    const qw_wind water = qw_true_wind(r.heading, r.boat_speed, r.apparent_angle, r.apparent_speed);
    const qw_wind ground = qw_ground_wind(r.heading, r.course, r.speed_over_ground, r.apparent_angle,
                                          r.apparent_speed);
    ASSERT_EQ(std::memcmp(&got.water, &water, sizeof water), 0) << i;
    ASSERT_EQ(std::memcmp(&got.ground, &ground, sizeof ground), 0) << i;
  }
}

TEST(Corrections, IdentitiesInversesAndSigns) {
  qw_reading r{90, 0, 6, 90, 6, -40, 14, 0, 0};
  // Heel 0 with the heel step on, an empty table, factor 1: the plain wind, to rounding.
  Chain heel;
  heel.heel = true;
  const qw_corrections h = heel.C();
  const qw_corrected flat = qw_solve_corrected(&h, &r);
  const qw_wind plain = qw_true_wind(90, 6, -40, 14);
  EXPECT_NEAR(flat.water.speed, plain.speed, 1e-13);
  EXPECT_NEAR(flat.water.direction, plain.direction, 1e-11);
  // Heel undone: the corrected apparent wind tilted back is the measured one.
  r.heel = 20;
  const qw_corrected tilted = qw_solve_corrected(&h, &r);
  const double x = tilted.apparent_speed * std::cos(tilted.apparent_angle * kPiD / 180);
  const double y = tilted.apparent_speed * std::sin(tilted.apparent_angle * kPiD / 180) * std::cos(20 * kPiD / 180);
  EXPECT_NEAR(std::atan2(y, x) * 180 / kPiD, -40.0, 1e-9);
  EXPECT_NEAR(std::hypot(x, y), 14.0, 1e-9);
  // The wind from port heels the boat to starboard: leeway to starboard. The slip to
  // leeward made some of what the vane saw from starboard, so the true wind comes from
  // further aft than without it.
  Chain lee;
  lee.k = 10;
  const qw_corrections l = lee.C();
  r.heel = 15;
  const qw_corrected slip = qw_solve_corrected(&l, &r);
  EXPECT_GT(slip.leeway, 0.0);
  EXPECT_NEAR(slip.leeway, 10.0 * 15 / 36, 1e-12);
  EXPECT_LT(slip.water.angle, plain.angle);  // port angles are negative: further aft
  // Leeway held within its maximum and 0 below its speed.
  lee.max = 2;
  lee.minSpeed = 7;
  const qw_corrections held = lee.C();
  EXPECT_EQ(qw_solve_corrected(&held, &r).leeway, 0.0);
  r.boat_speed = 8;
  EXPECT_EQ(qw_solve_corrected(&held, &r).leeway, 2.0);
  // Upwash mirrors to port.
  Chain up;
  up.upSpeeds = {10};
  up.upAngles = {15, 75};
  up.upwash = {6, 0};
  const qw_corrections u = up.C();
  qw_reading s{0, 0, 5, 0, 5, 45, 12, 0, 0}, p = s;
  p.apparent_angle = -45;
  EXPECT_EQ(qw_solve_corrected(&u, &s).apparent_angle, 42.0);
  EXPECT_EQ(qw_solve_corrected(&u, &p).apparent_angle, -42.0);
  // The wind at 10 m: the same at 10 m, 0.9639 of it from 15 m.
  Chain ten;
  ten.height = 10;
  const qw_corrections t10 = ten.C();
  EXPECT_NEAR(qw_solve_corrected(&t10, &s).water_speed_10m / qw_solve_corrected(&t10, &s).water.speed, 1.0, 1e-15);
  ten.height = 15;
  const qw_corrections t15 = ten.C();
  const qw_corrected at15 = qw_solve_corrected(&t15, &s);
  EXPECT_NEAR(at15.water_speed_10m / at15.water.speed, 0.9639, 5e-5);
  // The factor worked out once gives the same bits as on every call.
  qw_corrections once = t15;
  qw_corrections_height(&once, 15);
  EXPECT_NE(once.height_factor, 0.0);
  EXPECT_EQ(qw_solve_corrected(&once, &s).water_speed_10m, at15.water_speed_10m);
  // A heel step with no heel: not applied, and said.
  Chain both = Every();
  const qw_corrections e = both.C();
  s.heel = std::nan("");
  EXPECT_EQ(qw_solve_corrected(&e, &s).not_applied, (1u << 4) | (1u << 6));
}

// What the heeled vane reads: the direction of (cos a, sin a / cos heel), a reduced first
// (exactly, so that 350 keeps the places of -10).
LD HeeledDirection(double angle, double heel) {
  const LD a = Rad(Wrap180(angle));
  return Deg(std::atan2(std::sin(a) / std::cos(Rad(heel)), std::cos(a)));
}

// The heeled angle to within six units in the last place at every heel the chain takes
// (small heels turn the vane's angle by a series, larger ones take the arc tangent of the
// vector, which alone comes to 4.8 here), where long double is wider than double and so
// can judge the last places.
TEST(Corrections, TheHeeledAngleToItsLastPlaces) {
  if (std::numeric_limits<LD>::digits <= std::numeric_limits<double>::digits) {
    GTEST_SKIP() << "long double is double here: no oracle for the last places";
  }
  Chain k;
  k.heel = true;
  const qw_corrections c = k.C();
  qwtest::Readings g(0x4845454cu);
  double worst = 0;
  for (int i = 0; i < 200000; ++i) {
    qw_reading r{0, 0, 0, 0, 0, g.Angle(), 1 + g.Speed(30.0), g.Unit() * 2.0 * QW_HEEL_LIMIT - QW_HEEL_LIMIT, 0};
    const double got = qw_solve_corrected(&c, &r).apparent_angle;
    const LD want = HeeledDirection(r.apparent_angle, r.heel);
    const double ulp = std::nextafter(std::fabs(static_cast<double>(want)), 1e300) -
                       std::fabs(static_cast<double>(want));
    const double err = static_cast<double>(std::fabs(Wrap180(got - want)) / ulp);
    worst = std::fmax(worst, err);
    ASSERT_LE(err, 6.0) << r.apparent_angle << " heeled " << r.heel;
  }
  EXPECT_GT(worst, 0.0);
}

// Where the heeled vector's direction is all there is, its arc tangent's answer: the
// largest heels taken, near the beam and off the bow to either side; no heel at all; a calm
// (no direction: 0); the axes.
TEST(Corrections, TheHeeledAngleBeyondSmallHeels) {
  Chain k;
  k.heel = true;
  const qw_corrections c = k.C();
  const struct {
    double angle, speed, heel;
  } cases[] = {{-40, 14, 70}, {30, 14, -70}, {89, 14, 69.5}, {-88, 14, -60}, {-40, 14, 0},
               {-40, 0, 10},  {90, 14, 30},   {180, 14, 30}, {-180, 14, 30}};
  for (const auto& t : cases) {
    const qw_reading r{0, 0, 0, 0, 0, t.angle, t.speed, t.heel, 0};
    const double want =
        t.speed == 0 ? 0.0 : static_cast<double>(Wrap180(HeeledDirection(t.angle, t.heel)));
    EXPECT_NEAR(qw_solve_corrected(&c, &r).apparent_angle, want, 1e-11)
        << t.angle << " at " << t.speed << " heeled " << t.heel;
  }
}

TEST(Corrections, TheDeviationTableGoesRoundTheCircle) {
  Chain k;
  k.deviationAt = {0, 90, 180, 270};
  k.deviation = {2, -1, -3, 1};
  const qw_corrections c = k.C();
  const struct { double compass, heading; } cases[] = {
      {0, 2}, {45, 45.5}, {90, 89}, {315, 316.5}, {359, 360.0 + 1.0 + 359.0 / 90.0 - 4.0}, {-45, 316.5}};
  for (const auto& t : cases) {
    qw_reading r{t.compass, 0, 5, 0, 5, 90, 10, 0, 0};
    EXPECT_NEAR(qw_solve_corrected(&c, &r).heading, std::fmod(t.heading, 360.0), 1e-12) << t.compass;
  }
}

// At a point of the table, that point's deviation exactly (no interpolation that could
// round it): at the first point too, which is also where the stretch from the last ends.
TEST(Corrections, TheDeviationAtATablesPointIsItsOwn) {
  Chain k;
  k.deviationAt = {0, 90, 180, 270};
  k.deviation = {0.3, -44.9, 7.7, -45};  // -45 + (0.3 - -45) is not 0.3 in doubles
  const qw_corrections c = k.C();
  for (std::size_t i = 0; i < k.deviationAt.size(); ++i) {
    qw_reading r{k.deviationAt[i], 0, 5, 0, 5, 90, 10, 0, 0};
    const double want = k.deviationAt[i] + k.deviation[i];
    EXPECT_EQ(qw_solve_corrected(&c, &r).heading, want < 0 ? want + 360 : want) << i;
  }
}

// The boat speed the chain worked with comes out: the log's times its factor (step 3),
// with every other step on or off.
TEST(Corrections, TheBoatSpeedOutIsTheLogsTimesItsFactor) {
  for (const double factor : {1.0, 1.07}) {
    for (const double k : {0.0, 8.0}) {
      Chain c;
      c.boatFactor = factor;
      c.k = k;
      c.angleOffset = 1;
      const qw_corrections chain = c.C();
      qw_reading r{100, 0, 6, 100, 6, 40, 12, 10, 0};
      EXPECT_EQ(qw_solve_corrected(&chain, &r).boat_speed, 6 * factor) << factor << " " << k;
    }
  }
}

// A heel no boat sails with (beyond 70 degrees: at 90 the athwartships part would be
// infinite, beyond it the wind on the other side) is refused where a step needs the heel:
// no winds, and the heel step said not applied; at the limit and without a heel step, the
// reading goes through.
TEST(Corrections, AHeelBeyondTheLimitIsRefused) {
  Chain heel, leeway, none;
  heel.heel = true;
  leeway.k = 10;
  none.angleOffset = 1;
  for (const Chain* k : {&heel, &leeway}) {
    const qw_corrections c = k->C();
    for (const double h : {70.5, -71.0, 90.0, 135.0, -180.0, 1e6, -HUGE_VAL, HUGE_VAL}) {
      const qw_reading r{10, 0, 6, 10, 6, 40, 14, h, 0};
      const qw_corrected got = qw_solve_corrected(&c, &r);
      EXPECT_TRUE(std::isnan(got.water.speed) && std::isnan(got.ground.speed) &&
                  std::isnan(got.apparent_angle))
          << h;
      EXPECT_EQ(got.not_applied & (1u << 4), 1u << 4) << h;
    }
    for (const double h : {70.0, -70.0}) {
      const qw_reading r{10, 0, 6, 10, 6, 40, 14, h, 0};
      const qw_corrected got = qw_solve_corrected(&c, &r);
      EXPECT_TRUE(std::isfinite(got.water.speed)) << h;
      EXPECT_EQ(got.not_applied, 0u) << h;
    }
  }
  const qw_corrections c = none.C();
  const qw_reading r{10, 0, 6, 10, 6, 40, 14, 90, 0};
  EXPECT_TRUE(std::isfinite(qw_solve_corrected(&c, &r).water.speed));
}

// The example table of docs/calibration.md through a tack and a gybe: the upwash tapers to
// none at 0 and 180 degrees, so the corrected angle keeps the vane's side, grows with it
// (no jump where the wind crosses the bow or the stern) and is never turned past either.
// The values by hand: with no boat speed the true wind speed is the apparent, 9 kn, half
// way between the rows of 6 and 12 kn: 4.5 degrees at 30, 1.5 at 90, none at 180.
TEST(Corrections, TheUpwashTapersToNoneAtTheBowAndTheStern) {
  Chain k;
  k.upSpeeds = {6, 12, 20};
  k.upAngles = {30, 60, 90, 180};
  k.upwash = {4, 3, 1, 0, 5, 4, 2, 0, 6, 5, 2, 0};
  const qw_corrections c = k.C();
  auto corrected = [&](double awa) {
    const qw_reading r{0, 0, 0, 0, 0, awa, 9, 0, 0};
    return qw_solve_corrected(&c, &r).apparent_angle;
  };
  const struct { double awa, want; } cases[] = {
      {0, 0},         {1, 1 - 4.5 / 30},       {-1, -(1 - 4.5 / 30)}, {15, 15 - 2.25},
      {30, 25.5},     {179, 179 - 1.5 / 90},   {-179, -(179 - 1.5 / 90)}, {180, 180},
      {135, 135 - 0.75}};
  for (const auto& t : cases) EXPECT_NEAR(corrected(t.awa), t.want, 1e-12) << t.awa;
  // Through the tack (-20 to 20) and the gybe (160 to 200, that is -160 round the stern).
  for (const double from : {-20.0, 160.0}) {
    double last = corrected(from);
    for (double awa = from + 0.125; awa <= from + 40.0; awa += 0.125) {
      const double got = corrected(awa), off = static_cast<double>(Wrap180(awa));
      EXPECT_TRUE(off == 0.0 ? got == 0.0 : (got > 0.0) == (off > 0.0)) << awa << " " << got;
      EXPECT_LE(std::fabs(got), std::fabs(off)) << awa;
      if (from < 0) {
        EXPECT_GT(got, last) << awa;
      }
      // Round the stern the angle runs up to 180 and on from -180.
      if (from > 0) {
        EXPECT_GT(Wrap360(got), Wrap360(last)) << awa;
      }
      last = got;
    }
  }
}

// The upwash's true wind speed: over the water, or without a boat speed over the ground;
// without either the step is not applied, and said.
TEST(Corrections, TheUpwashIsLookedUpAtTheTrueWindSpeed) {
  Chain k;
  k.upSpeeds = {6, 12};
  k.upAngles = {60};
  k.upwash = {2, 8};
  const qw_corrections c = k.C();
  // Apparent 14 kn at 60 degrees, the boat at 5 kn: true wind sqrt(14^2 - 2 14 5 cos 60 + 25)
  // = sqrt(151) = 12.29 kn, above the last row: 8 degrees; apparent 10 kn: the true wind
  // sqrt(75) = 8.66 kn (at the apparent speed it would be 10 kn, 6 degrees).
  const qw_reading water{0, 0, 5, 0, 0, 60, 14, 0, 0};
  EXPECT_NEAR(qw_solve_corrected(&c, &water).apparent_angle, 52, 1e-12);
  const qw_reading slow{0, 0, 5, 0, 0, 60, 10, 0, 0};
  EXPECT_NEAR(qw_solve_corrected(&c, &slow).apparent_angle,
              60 - (2 + (std::sqrt(75.0) - 6) / 6 * 6), 1e-12);
  // No boat speed: the wind over the ground, course 30 degrees off the heading at 5 kn.
  const qw_reading ground{0, 0, NAN, 30, 5, 60, 10, 0, 0};
  const double gx = 10 * 0.5 - 5 * std::cos(30 * kPiD / 180), gy = 10 * std::sqrt(0.75) - 5 * 0.5;
  EXPECT_NEAR(qw_solve_corrected(&c, &ground).apparent_angle,
              60 - (2 + (std::hypot(gx, gy) - 6) / 6 * 6), 1e-12);
  const qw_reading neither{0, 0, NAN, NAN, NAN, 60, 10, 0, 0};
  const qw_corrected got = qw_solve_corrected(&c, &neither);
  EXPECT_EQ(got.apparent_angle, 60);
  EXPECT_EQ(got.not_applied, 1u << 5);
}

}  // namespace
