// Each kernel of the array forms built into this library (the baseline's vectors and, on
// x86-64, AVX2 and AVX-512), run on this processor if it has the instructions, against the
// scalar functions bit for bit: blocks of every mix of ordinary readings and the ones the
// vectors hand back (angles of a turn or more, calms, NaN, infinities, squares that
// overflow or underflow), every length up to a few blocks, and starts off the alignment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "numeric/degree_trig.h"
#include "numeric/wind_lanes.h"
#include "quelvarwind.h"
#include "random_readings.h"

// The eight-lane kernel as AVX-512 runs it, its logic compiled here for the baseline (the
// same source: only the square root and the lanes' mask bits are AVX-512's own there), so
// that the widest kernel's lanes are checked on a processor without AVX-512 too.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"  // its vectors never cross a call
#endif
#include <cfloat>
#define QW_LANES 8
#define QW_LANES_NAMESPACE eight_lanes
#include "numeric/wind_lanes.inc"
#undef QW_LANES
#undef QW_LANES_NAMESPACE

namespace {

std::uint64_t Bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
// The same bits; a NaN is any NaN (the processors differ in the NaN they make).
bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b); }
bool Same(const qw_wind& a, const qw_wind& b) {
  return Same(a.angle, b.angle) && Same(a.direction, b.direction) && Same(a.speed, b.speed);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values the kernels must get exactly right or hand back: the quarter points and either side
// of them, a turn and more, signed zeros, the extremes.
const double kAwkward[] = {0.0, -0.0, 45.0, -45.0, 135.0, 225.0, -225.0, 315.0, -315.0,
                           44.99999999999999, 359.99999999999994, -359.99999999999994,
                           360.0, -360.0, 540.0, 1e300, -1e300, 1e154, 1e-160, 5e-324,
                           kInf, -kInf, kNaN, 180.0, -180.0, 90.0, 270.0};

struct Inputs {
  std::vector<double> column[5];
};

// n readings, about one in six an awkward value in one of its fields.
Inputs Mixed(std::size_t n, std::uint64_t seed) {
  qwtest::Readings r(seed);
  Inputs in;
  for (std::size_t i = 0; i < n; ++i) {
    in.column[0].push_back(r.Direction());
    in.column[1].push_back(r.Direction());
    in.column[2].push_back(r.Speed(30));
    in.column[3].push_back(r.Angle());
    in.column[4].push_back(r.Speed(60));
    if (r.Below(6) == 0) {
      in.column[r.Below(5)].back() = kAwkward[r.Below(sizeof kAwkward / sizeof kAwkward[0])];
    }
  }
  return in;
}

class WindLanesTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  const qw::WindLanes& Lanes() {
    std::size_t count = 0;
    return qw::AllWindLanes(&count)[GetParam()];
  }
};

TEST_P(WindLanesTest, GivesTheScalarFunctionsBitsInRecordsAndInColumns) {
  const qw::WindLanes& lanes = Lanes();
  if (!lanes.supported()) GTEST_SKIP() << "this processor has no " << lanes.name;
  const std::size_t total = 20000;
  const Inputs in = Mixed(total, 0x4C414E4553u + GetParam());
  const double* h = in.column[0].data();
  const double* c = in.column[1].data();
  const double* s = in.column[2].data();
  const double* a = in.column[3].data();
  const double* w = in.column[4].data();
  // Every start within a few vectors and every length up to two blocks and a few vectors,
  // then the rest.
  const std::size_t most = static_cast<std::size_t>(2 * lanes.block + 2 * lanes.lanes + 3);
  for (std::size_t start = 0; start < 3; ++start) {
    for (std::size_t n = 0; n <= most + 1; ++n) {
      const std::size_t length = n == most + 1 ? total - start : n;
      std::vector<qw_wind> t(length), g(length), p(length);
      lanes.trueWind(length, h + start, s + start, a + start, w + start, t.data());
      lanes.groundWind(length, h + start, c + start, s + start, a + start, w + start, g.data());
      lanes.apparentWind(length, h + start, s + start, c + start, w + start, p.data());
      std::vector<double> col[9];
      for (auto& v : col) v.assign(length, -1.0);
      const double* tIn[] = {h + start, s + start, a + start, w + start};
      const double* gIn[] = {h + start, c + start, s + start, a + start, w + start};
      const double* pIn[] = {h + start, s + start, c + start, w + start};
      double* tOut[] = {col[0].data(), col[1].data(), col[2].data()};
      double* gOut[] = {col[3].data(), col[4].data(), col[5].data()};
      double* pOut[] = {col[6].data(), col[7].data(), col[8].data()};
      lanes.trueColumns(length, tIn, tOut);
      lanes.groundColumns(length, gIn, gOut);
      lanes.apparentColumns(length, pIn, pOut);
      for (std::size_t k = 0; k < length; ++k) {
        const std::size_t i = start + k;
        const qw_wind wantT = qw_true_wind(h[i], s[i], a[i], w[i]);
        const qw_wind wantG = qw_ground_wind(h[i], c[i], s[i], a[i], w[i]);
        const qw_wind wantP = qw_apparent_wind(h[i], s[i], c[i], w[i]);
        ASSERT_TRUE(Same(t[k], wantT)) << "true wind, reading " << i << " of " << length;
        ASSERT_TRUE(Same(g[k], wantG)) << "ground wind, reading " << i << " of " << length;
        ASSERT_TRUE(Same(p[k], wantP)) << "apparent wind, reading " << i << " of " << length;
        ASSERT_TRUE(Same(qw_wind{col[0][k], col[1][k], col[2][k]}, wantT)) << "columns " << i;
        ASSERT_TRUE(Same(qw_wind{col[3][k], col[4][k], col[5][k]}, wantG)) << "columns " << i;
        ASSERT_TRUE(Same(qw_wind{col[6][k], col[7][k], col[8][k]}, wantP)) << "columns " << i;
      }
    }
  }
}

// The angles round the circle a millionth of a degree apart near each quarter point, where
// the reduction and the quadrant's choice could slip: every one through the vectors.
TEST_P(WindLanesTest, AgreesAtEveryQuarterPoint) {
  const qw::WindLanes& lanes = Lanes();
  if (!lanes.supported()) GTEST_SKIP() << "this processor has no " << lanes.name;
  std::vector<double> h, s, a, w;
  for (int quarter = -8; quarter <= 8; ++quarter) {
    for (int step = -40; step <= 40; ++step) {
      const double at = 45.0 * quarter;
      a.push_back(step == 0 ? at : std::nextafter(at, step < 0 ? -kInf : kInf) + step * 1e-6);
      h.push_back(std::fmod(359.0 - 7.0 * quarter + 1e-3 * step + 720.0, 360.0));
      s.push_back(6.5);
      w.push_back(11.25);
    }
  }
  const std::size_t n = a.size();
  std::vector<qw_wind> t(n), p(n);
  lanes.trueWind(n, h.data(), s.data(), a.data(), w.data(), t.data());
  lanes.apparentWind(n, h.data(), s.data(), a.data(), w.data(), p.data());
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(Same(t[i], qw_true_wind(h[i], s[i], a[i], w[i]))) << a[i];
    ASSERT_TRUE(Same(p[i], qw_apparent_wind(h[i], s[i], a[i], w[i]))) << a[i];
  }
}

// Vectors whose sides are exactly in the ratios where the arc tangent changes its reduction
// (7/16 and 11/16) or is 1, and either side of them: the wind square across the boat (90
// degrees off the bow gives a cosine of exactly 0), the boat's speed the other side.
TEST_P(WindLanesTest, AgreesWhereTheArcTangentChangesItsReduction) {
  const qw::WindLanes& lanes = Lanes();
  if (!lanes.supported()) GTEST_SKIP() << "this processor has no " << lanes.name;
  std::vector<double> h, s, a, w;
  const double sides[][2] = {{7, 16}, {11, 16}, {16, 16}, {16, 7}, {16, 11}};
  for (const auto& side : sides) {
    for (double nudge : {-1.0, 0.0, 1.0}) {
      for (double angle : {90.0, -90.0, 270.0}) {
        h.push_back(123.4);
        w.push_back(nudge == 0 ? side[0] : std::nextafter(side[0], nudge * kInf));
        s.push_back(side[1]);
        a.push_back(angle);
      }
    }
  }
  const std::size_t n = a.size();
  std::vector<qw_wind> t(n), p(n);
  lanes.trueWind(n, h.data(), s.data(), a.data(), w.data(), t.data());
  lanes.apparentWind(n, h.data(), s.data(), a.data(), w.data(), p.data());
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(Same(t[i], qw_true_wind(h[i], s[i], a[i], w[i]))) << w[i] << " " << s[i];
    ASSERT_TRUE(Same(p[i], qw_apparent_wind(h[i], s[i], a[i], w[i]))) << w[i] << " " << s[i];
  }
}

std::vector<std::size_t> EveryKernel() {
  std::size_t count = 0;
  qw::AllWindLanes(&count);
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < count; ++i) all.push_back(i);
  return all;
}

INSTANTIATE_TEST_SUITE_P(EachKernel, WindLanesTest, ::testing::ValuesIn(EveryKernel()),
                         [](const ::testing::TestParamInfo<std::size_t>& kernel) {
                           std::size_t count = 0;
                           return std::string(qw::AllWindLanes(&count)[kernel.param].name);
                         });

TEST(WindLanes, EightLanesGiveTheScalarFunctionsBits) {
  // Within a vector, a vector, less than a block, a block, a block and vectors and more.
  const std::size_t block = qw::eight_lanes::kBlock;
  for (std::size_t n : {std::size_t{7}, std::size_t{8}, std::size_t{23}, block, block + 8,
                        2 * block + 17, std::size_t{20000}}) {
    const Inputs in = Mixed(n, 0x4549474854u + n);
    const double* h = in.column[0].data();
    const double* c = in.column[1].data();
    const double* s = in.column[2].data();
    const double* a = in.column[3].data();
    const double* w = in.column[4].data();
    std::vector<qw_wind> t(n), g(n), p(n);
    qw::eight_lanes::TrueWind(n, h, s, a, w, t.data());
    qw::eight_lanes::GroundWind(n, h, c, s, a, w, g.data());
    qw::eight_lanes::ApparentWind(n, h, s, c, w, p.data());
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_TRUE(Same(t[i], qw_true_wind(h[i], s[i], a[i], w[i]))) << "true wind " << i;
      ASSERT_TRUE(Same(g[i], qw_ground_wind(h[i], c[i], s[i], a[i], w[i]))) << "ground wind " << i;
      ASSERT_TRUE(Same(p[i], qw_apparent_wind(h[i], s[i], c[i], w[i]))) << "apparent wind " << i;
    }
  }
}

// The array forms are given the widest kernel this processor runs.
TEST(WindLanes, TheBestIsTheWidestThisProcessorRuns) {
  std::size_t count = 0;
  const qw::WindLanes* all = qw::AllWindLanes(&count);
  const qw::WindLanes* widest = &all[0];
  for (std::size_t i = 0; i < count; ++i) {
    if (all[i].supported() && all[i].lanes > widest->lanes) widest = &all[i];
  }
  EXPECT_EQ(&qw::BestWindLanes(), widest) << qw::BestWindLanes().name;
  EXPECT_TRUE(all[0].supported());
}

}  // namespace
