// The solver's results, printed as the report prints them.
#include "legacy/true_wind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>

#include "decimal/decimal.h"

namespace {

using qws::ComputeTrueWind;
using qws::TrueWind;

// Inputs arrive as text, are read in double and rounded once to single.
float Read(double value) { return static_cast<float>(value); }

std::string Printed(float value, int decimals) {
  char buffer[qws::kMaxFixedLength];
  return std::string(buffer, qws::FormatFixed(value, decimals, buffer));
}

struct Case {
  double shipDirection, shipSpeed, windDirection, windSpeed;
  const char* speed;      // "%.2f"
  const char* direction;  // "%.1f"
  const char* why;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.shipDirection << ", " << c.shipSpeed << ", " << c.windDirection << ", " << c.windSpeed;
}

class TrueWindTable : public ::testing::TestWithParam<Case> {};

TEST_P(TrueWindTable, PrintsTheReferenceResult) {
  const Case& c = GetParam();
  const TrueWind w = ComputeTrueWind(Read(c.shipDirection), Read(c.shipSpeed),
                                     Read(c.windDirection), Read(c.windSpeed));
  EXPECT_EQ(Printed(w.speedKnots, 2), c.speed) << c.why;
  EXPECT_EQ(Printed(w.directionDegrees, 1), c.direction) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    ReferenceCases, TrueWindTable,
    ::testing::Values(
        Case{0, 10, 0, 20, "10.00", "0.0", "head wind: the angle is exactly 180, 360 wraps to 0"},
        Case{90, 6, 45, 12, "8.84", "16.3", "wind on the first side, then the wrap"},
        Case{350, 5, 10, 15, "10.44", "19.4", "relative angle 20 across north, second side"},
        Case{0, 10, 90, 10, "14.14", "135.0", "wind on the second side"},
        Case{0, 10, 270, 10, "14.14", "225.0", "ship minus wind is reduced modulo 360"},
        Case{0, 10, 45.9, 10, "7.80", "112.9", "relative angle keeps its fraction"},
        Case{45.9, 10, 0, 10, "7.80", "293.0", "relative angle keeps its fraction"},
        Case{200, 8, 300, 14, "17.29", "327.1", "second side"},
        Case{300, 8, 200, 14, "17.29", "172.9", "first side and the wrap"},
        Case{10, 10, 350, 12, "4.30", "297.3", "wind direction 340 past the heading: first side"},
        Case{180, 10, 0, 10, "20.00", "0.0", "relative angle 180 is not folded; side 180 is first"},
        Case{0, 10, 180, 5, "15.00", "180.0", "following wind"},
        Case{0, 0, 45, 10, "10.00", "45.0", "ship at rest: the true wind is the measured wind"},
        Case{0, 0, 400, 10, "10.00", "40.0", "ship at rest: the single wrap still applies"},
        Case{0, 10, 0, 10, "0.00", "nan", "calm: no direction"},
        Case{0, 0, 45, 0, "0.00", "nan", "ship at rest in a calm: no direction"},
        Case{0, 6.1, 0, 12.3, "6.20", "0.0", "rounding past -1 dead ahead is clamped"},
        Case{0, 0.1, 0, 0.2, "0.10", "0.0", "the same at small speeds"},
        Case{0, 5.5, 0, 12.3, "6.80", "360.0", "359.99 stays below the wrap"},
        Case{0, 20, 0.99, 20.5, "0.61", "35.5", "motoring into the wind: the fraction matters"},
        Case{0, 10, 360, 20, "10.00", "0.0", "0 and 360 are the same direction"}));

// Reference: the vector sum used by oceanographic true-wind codes, in double. The true
// wind vector is the measured wind vector plus the ship's velocity.
struct VectorWind {
  double speed, direction;
};

VectorWind VectorTrueWind(double shipDir, double shipSpeed, double windDir, double windSpeed) {
  const double toRadians = 3.14159265358979323846 / 180.0;
  // Components of the air's motion (toward), east and north.
  const double east = -windSpeed * std::sin(windDir * toRadians) + shipSpeed * std::sin(shipDir * toRadians);
  const double north = -windSpeed * std::cos(windDir * toRadians) + shipSpeed * std::cos(shipDir * toRadians);
  double from = std::atan2(-east, -north) / toRadians;
  if (from < 0) from += 360.0;
  return VectorWind{std::hypot(east, north), from};
}

// What the law of cosines can promise in single precision: the cosine of the angle is
// (T^2 + Ss^2 - Sw^2) / (2 T Ss) with T rounded to single, so its error is about
// (T^2 + Ss^2 + Sw^2) 2^-23 / (2 T Ss); near +-1 the arc cosine turns an error d into
// up to sqrt(2 d) radians.
double DirectionTolerance(float shipSpeed, float windSpeed, float trueSpeed) {
  const double s = shipSpeed, w = windSpeed, t = trueSpeed;
  const double d = 4.0 * (t * t + s * s + w * w) * std::ldexp(1.0, -23) / (2.0 * t * s);
  return 0.01 + 57.29577951308232 * std::sqrt(2.0 * d);
}

// The speed's radicand Ss^2 + Sw^2 - 2 Ss Sw cos R carries rounding of about
// (Ss^2 + Sw^2) 2^-21 plus what the single-precision difference of the directions adds.
double SpeedTolerance(float shipSpeed, float windSpeed, double trueSpeed) {
  const double s = shipSpeed, w = windSpeed;
  const double radicand = (s * s + w * w) * std::ldexp(1.0, -21) + s * w * 1e-6;
  return std::min(radicand / (2.0 * trueSpeed), std::sqrt(radicand)) + trueSpeed * 1e-6;
}

double AngleBetween(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

TEST(TrueWindAgainstVectorSum, AgreesOnRandomReadings) {
  std::mt19937 random(20261221);
  std::uniform_real_distribution<float> direction(0.0f, 360.0f);
  std::uniform_real_distribution<float> speed(0.5f, 40.0f);
  constexpr int kCases = 200000 / QWS_TEST_DIVISOR;
  int compared = 0;
  for (int i = 0; i < kCases; ++i) {
    const float ds = direction(random), ss = speed(random), dw = direction(random), sw = speed(random);
    const TrueWind got = ComputeTrueWind(ds, ss, dw, sw);
    const VectorWind want = VectorTrueWind(ds, ss, dw, sw);
    ASSERT_NEAR(got.speedKnots, want.speed, SpeedTolerance(ss, sw, want.speed))
        << ds << " " << ss << " " << dw << " " << sw;
    if (want.speed < 0.5) continue;  // the direction of a near calm is ill-conditioned
    ASSERT_FALSE(std::isnan(got.directionDegrees)) << ds << " " << ss << " " << dw << " " << sw;
    ASSERT_LT(AngleBetween(got.directionDegrees, want.direction),
              DirectionTolerance(ss, sw, got.speedKnots))
        << ds << " " << ss << " " << dw << " " << sw << " got " << got.directionDegrees
        << " want " << want.direction;
    ASSERT_GE(got.directionDegrees, 0.0f);
    ASSERT_LT(got.directionDegrees, 360.0f);
    ++compared;
  }
  EXPECT_GT(compared, kCases * 19 / 20);
}

TEST(TrueWindAgainstVectorSum, AgreesDeadAheadAndAsternWithDecimals) {
  // Inexact speed products put the law of cosines just outside [-1, 1] here.
  for (int tenths = 1; tenths < 400; ++tenths) {
    const float ship = static_cast<float>(tenths / 10.0);
    const float wind = static_cast<float>((tenths + 37) / 10.0);
    for (float heading : {0.0f, 90.0f, 180.0f, 270.5f}) {
      for (float offset : {0.0f, 180.0f}) {
        const float windFrom = std::fmod(heading + offset, 360.0f);
        const TrueWind got = ComputeTrueWind(heading, ship, windFrom, wind);
        const VectorWind want = VectorTrueWind(heading, ship, windFrom, wind);
        ASSERT_FALSE(std::isnan(got.directionDegrees)) << heading << " " << ship << " " << windFrom;
        ASSERT_LT(AngleBetween(got.directionDegrees, want.direction),
                  DirectionTolerance(ship, wind, got.speedKnots))
            << heading << " " << ship << " " << windFrom << " " << wind;
      }
    }
  }
}

TEST(TrueWindDegenerate, NotANumberInputGivesNotANumberNotACrash) {
  const float nan = std::nanf("");
  const TrueWind w = ComputeTrueWind(nan, 10.0f, 0.0f, 10.0f);
  EXPECT_TRUE(std::isnan(w.directionDegrees));
  const TrueWind v = ComputeTrueWind(0.0f, 10.0f, 0.0f, nan);
  EXPECT_TRUE(std::isnan(v.speedKnots));
  EXPECT_TRUE(std::isnan(v.directionDegrees));
}

TEST(TrueWindDegenerate, InfiniteShipSpeedGivesNoDirection) {
  const float inf = INFINITY;
  const TrueWind w = ComputeTrueWind(0.0f, inf, 45.0f, 10.0f);
  EXPECT_TRUE(std::isnan(w.directionDegrees));
}

}  // namespace
