// The numeric API against known answers, an independent high-precision oracle, and its own
// stated properties (inverse, array forms, course equal to heading).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "quelvarwind.h"
#include "oracle.h"
#include "random_readings.h"

namespace {

using qwtest::AngleGap;
using qwtest::OracleApparent;
using qwtest::OracleGround;
using qwtest::OracleTrue;

// Checks the true, ground and apparent wind functions in three ways: against answers worked out by
// hand, against the long double oracle, and against one another. Comparisons with the oracle go
// through Worst, which scales the error bounds by the speeds involved and remembers the largest
// error for a printed summary. Properties that must hold exactly use Identical, which compares
// bits but treats NaNs as equal. Random readings come from fixed seeds, so a failure can be
// repeated.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Comparing bits tells +0 from -0, which == would call equal.
std::uint64_t Bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// Same bits, and every NaN alike.
bool Identical(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b);
}
// A calm carries NaN in its angle and direction, so two equal calms match only through the NaN
// rule above.
bool Identical(const qw_wind& a, const qw_wind& b) {
  return Identical(a.angle, b.angle) && Identical(a.direction, b.direction) &&
         Identical(a.speed, b.speed);
}

// ---------------------------------------------------------------------------------------
// Known answers.

struct Known {
  double heading, course, speed, angle, windSpeed;  // course < -999: over the water
  // A NaN wantAngle marks a calm; wantDirection is then not compared.
  double wantAngle, wantDirection, wantSpeed;
  const char* why;
};

// GoogleTest finds this overload by argument type and prints the case's description instead of its
// raw bytes.
void PrintTo(const Known& k, std::ostream* os) { *os << k.why; }

class KnownAnswers : public ::testing::TestWithParam<Known> {};

TEST_P(KnownAnswers, MatchToTheLastFewBits) {
  const Known& k = GetParam();
  // The marker course of -1000 selects qw_true_wind, which takes no course; any other value here
  // goes to qw_ground_wind.
  const qw_wind w = k.course < -999 ? qw_true_wind(k.heading, k.speed, k.angle, k.windSpeed)
                                    : qw_ground_wind(k.heading, k.course, k.speed, k.angle,
                                                     k.windSpeed);
  EXPECT_NEAR(w.speed, k.wantSpeed, 1e-12);
  // Must return early: every ordered comparison with NaN is false, so the angle checks below would
  // fail for a calm.
  if (std::isnan(k.wantAngle)) {  // a calm
    EXPECT_TRUE(std::isnan(w.angle)) << w.angle;
    EXPECT_TRUE(std::isnan(w.direction)) << w.direction;
    return;
  }
  EXPECT_LE(AngleGap(w.angle, k.wantAngle), 1e-12) << w.angle;
  EXPECT_LE(AngleGap(w.direction, k.wantDirection), 1e-12) << w.direction;
  // AngleGap works around the circle and would accept -180 for 180 or 360 for 0, so the ranges are
  // checked separately: angles in (-180, 180], directions in [0, 360).
  EXPECT_GT(w.angle, -180.0);
  EXPECT_LE(w.angle, 180.0);
  EXPECT_GE(w.direction, 0.0);
  EXPECT_LT(w.direction, 360.0);
}

// With boat and wind both at 5 and the wind abeam, the components are -5 and 5: speed sqrt(50),
// angle 135.
const double kRoot50 = std::sqrt(50.0);
// For research 9 the components are 0 - 3 = -3 ahead and 4 to starboard, about 126.87 degrees off
// the bow. On heading 270 that gives 396.87, or 36.87 after taking off a turn.
const double kAtan43 = std::atan2(4.0, -3.0) * 180.0 / 3.14159265358979323846;

// The first ten of the published test cases of the standard research-vessel true-wind
// algorithm (course, speed over ground, wind angle off the bow, heading, wind speed; zero
// reference 0), the answers worked out by hand from the geometry, and a few of ours.
INSTANTIATE_TEST_SUITE_P(
    Cases, KnownAnswers,
    ::testing::Values(
        Known{0, 0, 0, 90, 5, 90, 90, 5, "research 1: at rest, wind abeam"},
        Known{90, 0, 0, 90, 5, 90, 180, 5, "research 2: at rest, heading east"},
        Known{0, 0, 5, 0, 5, kNaN, kNaN, 0, "research 3: the boat's own head wind, calm"},
        Known{0, 0, 5, 0, 0, 180, 180, 5, "research 4: no apparent wind: a following wind"},
        Known{180, 180, 5, 180, 5, 180, 0, 10, "research 5: wind from astern, heading south"},
        Known{90, 90, 5, 90, 5, 135, 225, kRoot50, "research 6: wind abeam under way"},
        Known{45, 90, 5, 135, 5, 180, 225, kRoot50, "research 7: course differs from heading"},
        Known{225, 225, 5, 270, 5, -135, 90, kRoot50, "research 8: wind on the port beam"},
        Known{270, 270, 3, 90, 4, kAtan43, 270 + kAtan43 - 360, 5, "research 9: 3-4-5"},
        Known{0, 0, 0, 0, 0, kNaN, kNaN, 0, "research 10: everything zero is calm"},
        Known{0, -1000, 5, 180, 5, 180, 180, 10, "dead astern, exactly"},
        Known{0, -1000, 6, 0, 12, 0, 0, 6, "dead ahead, exactly"},
        Known{350, -1000, 4, 90, 3, 180 - std::atan2(3.0, 4.0) * 180 / 3.14159265358979323846,
              350 + 180 - std::atan2(3.0, 4.0) * 180 / 3.14159265358979323846 - 360, 5,
              "wind abeam to starboard across north"},
        Known{10, -1000, 0, -90, 7, -90, 280, 7, "at rest, angle given negative to port"},
        Known{0, -1000, -5, 0, 5, 0, 0, 10, "going astern adds to a head wind"}));

// The speed must be exactly zero, not merely small, for the angle to be NaN. In the last case the
// true wind comes from 210 on heading 30, dead astern at the boat's own speed, so the sine and
// cosine of 180 degrees must be exact for the two to cancel.
TEST(Calm, HasNoAngleOrDirection) {
  for (const qw_wind& w : {qw_true_wind(0, 5, 0, 5), qw_true_wind(123, 0, 45, 0),
                           qw_ground_wind(0, 90, 0, 10, 0), qw_apparent_wind(30, 4, 210, 4)}) {
    EXPECT_EQ(w.speed, 0.0);
    EXPECT_TRUE(std::isnan(w.angle));
    EXPECT_TRUE(std::isnan(w.direction));
  }
}

// Sines taken in radians leave about 1e-16 at 180 degrees, enough to change these bits. The first
// case needs components of exactly -5 - 5 = -10 and 0 to give 180 and 10.
TEST(ExactComponents, CardinalWindsLeaveNoResidue) {
  const qw_wind astern = qw_true_wind(0, 5, 180, 5);
  EXPECT_EQ(Bits(astern.angle), Bits(180.0));
  EXPECT_EQ(Bits(astern.direction), Bits(180.0));
  EXPECT_EQ(Bits(astern.speed), Bits(10.0));
  const qw_wind abeam = qw_true_wind(90, 0, 90, 7);
  EXPECT_EQ(Bits(abeam.angle), Bits(90.0));
  EXPECT_EQ(Bits(abeam.direction), Bits(180.0));
  EXPECT_EQ(Bits(abeam.speed), Bits(7.0));
  const qw_wind ahead = qw_true_wind(270, 3, 0, 10);
  EXPECT_EQ(Bits(ahead.angle), Bits(0.0));  // +0, not -0
  EXPECT_EQ(Bits(ahead.direction), Bits(270.0));
  EXPECT_EQ(Bits(ahead.speed), Bits(7.0));
  // A wind from dead ahead faster than the ship stays dead ahead, however small the
  // difference (the legacy report prints 359.7 for this reading).
  const qw_wind slightly = qw_true_wind(0, 20.04, 0, 20.91);
  EXPECT_EQ(Bits(slightly.angle), Bits(0.0));
  EXPECT_EQ(Bits(slightly.direction), Bits(0.0));
  // 20.91 and 20.04 have no exact binary form, so their difference gets a tolerance, while the
  // angle and direction above must still be exact.
  EXPECT_NEAR(slightly.speed, 0.87, 1e-14);
  const qw_wind port = qw_true_wind(0, 0, -90, 2);
  EXPECT_EQ(Bits(port.angle), Bits(-90.0));
  EXPECT_EQ(Bits(port.direction), Bits(270.0));
}

TEST(AnyRange, AnglesAndDirectionsOfAnyTurnGiveTheSameBits) {
  // Both members name the same angle, whole turns apart, and are exact doubles, so reducing them
  // can lose nothing: 725 - 720 = 5 and 3600045.5 - 10000 * 360 = 45.5. Each pair is tried as wind
  // angle, heading, course and true wind direction.
  struct Pair { double a, b; };
  for (const Pair p : {Pair{-30, 330}, Pair{725, 5}, Pair{-725, 355}, Pair{360, 0},
                       Pair{-180, 180}, Pair{3600045.5, 45.5}}) {
    EXPECT_TRUE(Identical(qw_true_wind(0, 6, p.a, 11), qw_true_wind(0, 6, p.b, 11))) << p.a;
    EXPECT_TRUE(Identical(qw_true_wind(p.a, 6, 40, 11), qw_true_wind(p.b, 6, 40, 11))) << p.a;
    EXPECT_TRUE(Identical(qw_ground_wind(20, p.a, 6, 40, 11), qw_ground_wind(20, p.b, 6, 40, 11)))
        << p.a;
    EXPECT_TRUE(Identical(qw_apparent_wind(20, 6, p.a, 11), qw_apparent_wind(20, 6, p.b, 11)))
        << p.a;
  }
}

TEST(Specials, NotANumberPropagatesAndInfinitiesDoNotCrash) {
  const double specials[] = {kNaN, kInf, -kInf, 1e308, -1e308, 5e-324, 0.0, -0.0};
  for (double s : specials) {
    for (int slot = 0; slot < 5; ++slot) {
      // The slots are heading, course, boat speed, angle (the true wind's direction for
      // qw_apparent_wind) and wind speed.
      double v[5] = {30, 40, 6, 50, 12};
      v[slot] = s;
      const qw_wind t = qw_true_wind(v[0], v[2], v[3], v[4]);
      const qw_wind g = qw_ground_wind(v[0], v[1], v[2], v[3], v[4]);
      const qw_wind a = qw_apparent_wind(v[0], v[2], v[3], v[4]);
      for (const qw_wind& w : {t, g, a}) {
        // Slot 1 is the course, which only qw_ground_wind receives, so a NaN there must not be
        // demanded of the other two results.
        if (std::isnan(s) && slot != 1) {
          EXPECT_TRUE(std::isnan(w.direction)) << slot;
        }
        if (!std::isnan(w.angle)) {
          EXPECT_GT(w.angle, -180.0);
          EXPECT_LE(w.angle, 180.0);
        }
        if (!std::isnan(w.direction)) {
          EXPECT_GE(w.direction, 0.0);
          EXPECT_LT(w.direction, 360.0);
        }
        // Written as a negation so that a NaN speed passes; EXPECT_GE would reject it.
        EXPECT_FALSE(w.speed < 0.0);
      }
    }
  }
  // Huge and tiny speeds keep their magnitude instead of overflowing or vanishing.
  EXPECT_DOUBLE_EQ(qw_true_wind(0, 3e300, 90, 4e300).speed, 5e300);
  // Squaring these speeds directly would underflow to zero, as squaring 3e300 would overflow to
  // infinity. The sides are 3, 4 and 5 at both scales.
  EXPECT_DOUBLE_EQ(qw_true_wind(0, 3e-300, 90, 4e-300).speed, 5e-300);
}

// ---------------------------------------------------------------------------------------
// Against the oracle.

// The largest error seen, in units of the stated bounds' scale.
struct Worst {
  double speed = 0, angle = 0;
  // An ASSERT here leaves only this function, so callers must test HasFatalFailure to stop their
  // own loops.
  void Check(const qw_wind& got, const qw_wind& want, double s1, double s2) {
    const double scale = std::fabs(s1) + std::fabs(s2);
    if (scale == 0.0) {
      ASSERT_EQ(got.speed, 0.0);
      return;
    }
    // The error is measured against the speeds put in, not the result: when they nearly cancel,
    // rounding in the inputs stays the same size while the result shrinks.
    const double speedError = std::fabs(got.speed - want.speed) / scale;
    ASSERT_LE(speedError, 1e-12) << got.speed << " vs " << want.speed;
    speed = std::max(speed, speedError);
    // Without a wind there is no meaningful angle to compare, and the division below would fail.
    if (want.speed == 0.0 || !(want.speed > 1e-300)) return;
    // The angle's allowance grows as the result shrinks. Speeds 6 and 12 dead ahead give a scale
    // of 18 and a wind of 6, so 1 + 3 = 4 and the bound is 4e-9 degrees.
    const double allowance = 1.0 + scale / want.speed;
    const double angleError = AngleGap(got.angle, want.angle) / allowance;
    const double directionError = AngleGap(got.direction, want.direction) / allowance;
    ASSERT_LE(angleError, 1e-9) << got.angle << " vs " << want.angle;
    ASSERT_LE(directionError, 1e-9) << got.direction << " vs " << want.direction;
    angle = std::max({angle, angleError, directionError});
  }
  void Report(const char* what) const {
    std::printf("%s: worst speed error %.2g x S, worst angle error %.2g deg x (1 + S/T)\n", what,
                speed, angle);
  }
};

TEST(Oracle, RandomReadingsWithinTheStatedBounds) {
  qwtest::Readings r(0x51574F5241434C45u);
  Worst t, g, a;
  // The build's divisor shortens the run; the readings made are still the first ones of the same
  // sequence.
  const int n = 400000 / QWS_TEST_DIVISOR;
  for (int i = 0; i < n; ++i) {
    const double h = r.Direction(), c = r.Direction(), s = r.Speed(30), ang = r.Angle(),
                 w = r.Speed(60);
    t.Check(qw_true_wind(h, s, ang, w), OracleTrue(h, s, ang, w), s, w);
    g.Check(qw_ground_wind(h, c, s, ang, w), OracleGround(h, c, s, ang, w), s, w);
    // Here c, the course of the ground wind, serves as the direction the true wind comes from.
    a.Check(qw_apparent_wind(h, s, c, w), OracleApparent(h, s, c, w), s, w);
    if (HasFatalFailure()) {
      ADD_FAILURE() << "reading " << h << ", " << c << ", " << s << ", " << ang << ", " << w;
      return;
    }
  }
  t.Report("true wind");
  g.Report("ground wind");
  a.Report("apparent wind");
}

TEST(Oracle, SweepsNearDeadAheadAndDeadAsternWithinTheStatedBounds) {
  Worst worst;
  for (double base : {0.0, 180.0}) {
    for (int k = -2000; k <= 2000; ++k) {
      // Offsets from 1e-12 to a few degrees, on both sides.
      const double offset = (k < 0 ? -1 : 1) * std::pow(10.0, -12.0 + std::abs(k) * 0.006);
      const double angle = k == 0 ? base : base + offset;
      for (double s : {0.5, 6.0, 10.0, 20.0}) {
        // Winds equal to the boat's speed or just above it nearly cancel it dead ahead, the
        // hardest case. At s * (1 + 1e-9) the scale is some 2e9 times the result, so the angle may
        // be off by about 2 degrees there.
        for (double w : {s, s * (1 + 1e-9), s * 1.01, s * 2, 0.1}) {
          worst.Check(qw_true_wind(37.5, s, angle, w), OracleTrue(37.5, s, angle, w), s, w);
          if (HasFatalFailure()) {
            ADD_FAILURE() << "angle " << angle << " speeds " << s << ", " << w;
            return;
          }
        }
      }
    }
  }
  worst.Report("sweeps");
}

// ---------------------------------------------------------------------------------------
// Its own properties.

TEST(Inverse, ApparentWindGivesBackWhatTrueWindStartedFrom) {
  qwtest::Readings r(0x494E5645525345u);
  for (int i = 0; i < 100000 / QWS_TEST_DIVISOR; ++i) {
    const double h = r.Direction(), s = r.Speed(30), ang = r.Angle(), w = r.Speed(60);
    const qw_wind t = qw_true_wind(h, s, ang, w);
    if (std::isnan(t.direction)) continue;  // a calm has no direction to go back from
    // Feeds the true wind's compass direction and speed back in; the boat's motion is added again
    // and should restore the original w and ang.
    const qw_wind a = qw_apparent_wind(h, s, t.direction, t.speed);
    const double scale = s + w;
    ASSERT_LE(std::fabs(a.speed - w), 1e-12 * scale) << h << " " << s << " " << ang << " " << w;
    // With no apparent wind there is no angle to recover, and scale / w would divide by zero.
    if (w > 0) {
      ASSERT_LE(AngleGap(a.angle, ang), 1e-9 * (1 + scale / w)) << h << " " << s << " " << ang;
      // h + ang may lie outside the circle; AngleGap removes the whole turns.
      ASSERT_LE(AngleGap(a.direction, h + ang), 1e-9 * (1 + scale / w));
    }
  }
}

TEST(ArrayForms, GiveTheScalarFormsBitForBit) {
  qwtest::Readings r(0x4152524159u);
  const std::size_t n = 5000;
  std::vector<double> h(n), c(n), s(n), a(n), w(n);
  for (std::size_t i = 0; i < n; ++i) {
    h[i] = r.Direction(); c[i] = r.Direction(); s[i] = r.Speed(30); a[i] = r.Angle();
    w[i] = r.Speed(60);
  }
  s[7] = 0; w[7] = 0;  // a calm among them
  // Reaches only the true and ground winds, since the apparent wind is given c in place of an
  // angle.
  a[9] = kNaN;
  std::vector<qw_wind> t(n), g(n), p(n);
  qw_true_wind_n(n, h.data(), s.data(), a.data(), w.data(), t.data());
  qw_ground_wind_n(n, h.data(), c.data(), s.data(), a.data(), w.data(), g.data());
  qw_apparent_wind_n(n, h.data(), s.data(), c.data(), w.data(), p.data());
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(Identical(t[i], qw_true_wind(h[i], s[i], a[i], w[i]))) << i;
    ASSERT_TRUE(Identical(g[i], qw_ground_wind(h[i], c[i], s[i], a[i], w[i]))) << i;
    ASSERT_TRUE(Identical(p[i], qw_apparent_wind(h[i], s[i], c[i], w[i]))) << i;
  }
  // A length of zero must return without touching the pointers, which are all null here.
  qw_true_wind_n(0, nullptr, nullptr, nullptr, nullptr, nullptr);  // nothing to do
}

TEST(GroundWind, WithCourseEqualToHeadingIsTheTrueWindBitForBit) {
  qwtest::Readings r(0x47524F554E44u);
  for (int i = 0; i < 20000; ++i) {
    // Subtracting 3 makes some boat speeds negative, so going astern is covered too.
    const double h = r.Direction(), s = r.Speed(30) - 3, ang = r.Angle(), w = r.Speed(60);
    // Exact equality holds only if a course equal to the heading leaves no sideways part of the
    // boat's motion; any rounding in their difference would show in the bits.
    ASSERT_TRUE(Identical(qw_ground_wind(h, h, s, ang, w), qw_true_wind(h, s, ang, w)))
        << h << " " << s << " " << ang << " " << w;
  }
}

TEST(Version, IsTheProjectsVersion) {
  EXPECT_STREQ(qw_version(), QWS_EXPECTED_VERSION);
}

}  // namespace
