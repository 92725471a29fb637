// The angle helpers keep the ranges they state, at their edges.
#include "numeric/angles.h"

#include <gtest/gtest.h>

namespace {

TEST(CompassDegrees, AnyTurnLandsInZeroTo360) {
  struct Case { double in, want; };
  for (const Case& c : {Case{-30, 330}, Case{725, 5}, Case{360, 0}, Case{-360, 0}, Case{0, 0},
                        Case{359.5, 359.5}, Case{-720.25, 359.75}}) {
    EXPECT_EQ(qws::CompassDegrees(c.in), c.want) << c.in;
    EXPECT_EQ(qws::CompassDegrees(static_cast<float>(c.in)), static_cast<float>(c.want)) << c.in;
  }
  // A remainder just below 0 would round to 360 once 360 is added: it is 0.
  EXPECT_EQ(qws::CompassDegrees(-1e-7f), 0.0f);
  EXPECT_EQ(qws::CompassDegrees(-1e-15), 0.0);
}

TEST(OffBowDegrees, AnyTurnLandsAbove180BelowAndAt180) {
  struct Case { double in, want; };
  for (const Case& c : {Case{180, 180}, Case{-180, 180}, Case{540, 180}, Case{190, -170},
                        Case{-190, 170}, Case{-179.5, -179.5}, Case{359, -1}, Case{0, 0}}) {
    EXPECT_EQ(qws::OffBowDegrees(c.in), c.want) << c.in;
  }
}

}  // namespace
