// Which heading a calibration rests on: true where any reading has one, else the magnetic
// compass's; the readings with a magnetic heading only beside true ones counted.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quelvarwind_pipeline.h"

namespace {

const double N = NAN;

TEST(CalibrateHeading, TakesTrueOrElseMagnetic) {
  struct Case {
    const char* what;
    std::vector<double> heading, magnetic;
    int magneticTaken;
    size_t leftOut;
  } cases[] = {
      {"true only", {10, 20, 30}, {N, N, N}, 0, 0},
      {"both on every reading", {10, 20}, {8, 18}, 0, 0},
      {"magnetic only beside true ones elsewhere", {10, N, N, 40}, {N, 18, 28, N}, 0, 2},
      {"a reading with neither is not counted", {10, N}, {N, N}, 0, 0},
      {"no true heading anywhere", {N, N, N}, {5, N, 7}, 1, 0},
      {"no heading at all", {N, N}, {N, N}, 0, 0},
      {"no readings", {}, {}, 0, 0},
  };
  for (const Case& c : cases) {
    size_t leftOut = 99;
    EXPECT_EQ(qw_calibrate_heading(c.heading.size(), c.heading.data(), c.magnetic.data(),
                                   &leftOut),
              c.magneticTaken)
        << c.what;
    EXPECT_EQ(leftOut, c.leftOut) << c.what;
  }
  const double h[] = {N}, m[] = {3};
  EXPECT_EQ(qw_calibrate_heading(1, h, m, nullptr), 1);
}

}  // namespace
