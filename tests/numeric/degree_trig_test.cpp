// The library's own sine, cosine and arc tangent in degrees, against the C library's long
// double functions in radians.
#include "numeric/degree_trig.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "random_readings.h"

namespace {

using Real = long double;
const Real kPi = 3.14159265358979323846264338327950288L;
// Only where long double carries more bits than double is the oracle exact enough to
// count units in the last place; elsewhere the check is an absolute bound.
constexpr bool kExtended = LDBL_MANT_DIG > DBL_MANT_DIG;

// The error of got against exact, in units in the last place of exact (as a double).
double Ulps(double got, Real exact) {
  const double e = static_cast<double>(exact);
  const double ulp = std::nextafter(std::fabs(e), INFINITY) - std::fabs(e);
  return static_cast<double>(std::fabs(static_cast<Real>(got) - exact) / static_cast<Real>(ulp));
}

void ExpectClose(double got, Real exact, double degrees, const char* what) {
  if (kExtended) {
    ASSERT_LE(Ulps(got, exact), 3.0) << what << " " << degrees;
  } else {
    ASSERT_LE(std::fabs(static_cast<Real>(got) - exact), 1e-15L * (1.0L + std::fabs(exact)))
        << what << " " << degrees;
  }
}

TEST(SinCosDegrees, WithinThreeUlpsOverManyTurns) {
  qwtest::Readings r(0x53494E434F53u);
  for (int i = 0; i < 1000000 / QWS_TEST_DIVISOR; ++i) {
    double d = r.Unit() * 1440.0 - 720.0;
    if (i % 4 == 0) d = 90.0 * (r.Below(17) - 8.0) + (r.Unit() - 0.5) * 1e-6;  // near an axis
    const qw::SinCos sc = qw::SinCosDegrees(d);
    // Near an axis the value is tiny and any rounding of the whole angle in radians swamps
    // it: the oracle takes the nearest multiple of 90 degrees off first (exact, since d and
    // the multiple are both doubles within a factor of two of each other, or the multiple is
    // 0), then turns by quarters.
    const Real quarters = std::round(static_cast<Real>(d) / 90.0L);
    const Real x = (static_cast<Real>(d) - quarters * 90.0L) * kPi / 180.0L;
    const long q = (static_cast<long>(quarters) % 4 + 4) % 4;
    const Real s = q == 0 ? std::sin(x) : q == 1 ? std::cos(x) : q == 2 ? -std::sin(x) : -std::cos(x);
    const Real c = q == 0 ? std::cos(x) : q == 1 ? -std::sin(x) : q == 2 ? -std::cos(x) : std::sin(x);
    ExpectClose(sc.sin, s, d, "sin");
    ExpectClose(sc.cos, c, d, "cos");
  }
}

TEST(SinCosDegrees, AxesAreExact) {
  const double kSin[4] = {0, 1, 0, -1};
  for (int k = -12; k <= 12; ++k) {
    const qw::SinCos sc = qw::SinCosDegrees(90.0 * k);
    const int q = ((k % 4) + 4) % 4;
    EXPECT_EQ(std::fabs(sc.sin), std::fabs(kSin[q])) << k;
    EXPECT_EQ(sc.sin, kSin[q]) << k;
    EXPECT_EQ(sc.cos, kSin[(q + 1) % 4]) << k;
  }
  const qw::SinCos half = qw::SinCosDegrees(30.0);
  EXPECT_NEAR(half.sin, 0.5, 1e-16);
}

TEST(SinCosDegrees, NonFiniteIsNotANumber) {
  for (double d : {INFINITY, -INFINITY, NAN}) {
    EXPECT_TRUE(std::isnan(qw::SinCosDegrees(d).sin));
    EXPECT_TRUE(std::isnan(qw::SinCosDegrees(d).cos));
  }
}

// The small-angle form is a shortcut, not another function: the same bits everywhere,
// at its boundaries and beyond them.
TEST(SinCosDegrees, SmallAngleFormGivesTheSameBits) {
  qwtest::Readings r(0x534D414C4Cu);
  auto same = [](double d) {
    const qw::SinCos a = qw::SinCosDegrees(d), b = qw::SinCosSmallDegrees(d);
    if (std::isnan(a.sin)) {
      EXPECT_TRUE(std::isnan(b.sin) && std::isnan(b.cos)) << d;
      return;
    }
    EXPECT_EQ(std::signbit(a.sin), std::signbit(b.sin)) << d;
    EXPECT_EQ(a.sin, b.sin) << d;
    EXPECT_EQ(a.cos, b.cos) << d;
  };
  const double edges[] = {0.0, -0.0, 45.0, -45.0, std::nextafter(45.0, 0.0),
                          std::nextafter(-45.0, 0.0), std::nextafter(45.0, 90.0), 90.0, -135.0,
                          400.0, INFINITY, -INFINITY, NAN};
  for (double d : edges) {
    same(d);
  }
  for (int i = 0; i < 100000 / QWS_TEST_DIVISOR; ++i) same(r.Unit() * 120.0 - 60.0);
}

TEST(Atan2Degrees, WithinThreeUlpsInEveryQuadrant) {
  qwtest::Readings r(0x4154414E32u);
  for (int i = 0; i < 1000000 / QWS_TEST_DIVISOR; ++i) {
    double x = (r.Unit() - 0.5) * 100.0, y = (r.Unit() - 0.5) * 100.0;
    if (i % 5 == 0) y *= 1e-9;  // close to an axis
    if (i % 7 == 0) x *= 1e-9;
    const double got = qw::Atan2Degrees(y, x);
    const Real exact =
        std::atan2(static_cast<Real>(y), static_cast<Real>(x)) * 180.0L / kPi;
    ExpectClose(got, exact, y / x, "atan2");
  }
}

TEST(Atan2Degrees, AxesDiagonalsAndSignedZerosFollowAtan2) {
  struct Case { double y, x, want; };
  const Case cases[] = {
      {0.0, 1.0, 0.0},    {-0.0, 1.0, -0.0},   {0.0, -1.0, 180.0}, {-0.0, -1.0, -180.0},
      {1.0, 0.0, 90.0},   {-1.0, 0.0, -90.0},  {1.0, -0.0, 90.0},  {0.0, -0.0, 180.0},
      {2.5, 2.5, 45.0},   {2.5, -2.5, 135.0},  {-2.5, -2.5, -135.0}, {-2.5, 2.5, -45.0},
      {INFINITY, INFINITY, 45.0}, {1.0, INFINITY, 0.0}, {INFINITY, -3.0, 90.0},
  };
  for (const Case& c : cases) {
    const double got = qw::Atan2Degrees(c.y, c.x);
    EXPECT_EQ(got, c.want) << c.y << ", " << c.x;
    EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.y << ", " << c.x;
  }
  EXPECT_TRUE(std::isnan(qw::Atan2Degrees(NAN, 1.0)));
  EXPECT_TRUE(std::isnan(qw::Atan2Degrees(1.0, NAN)));
}

}  // namespace
