// A grid value as the grid gives it: the decimals of an axis's start and
// step, and the accumulated value rounded to them.
#include "calibration/output/axis_value_text.hpp"

#include <gtest/gtest.h>

namespace calibration {
namespace {

TEST(AxisValueText, FewestDecimalsThatReadBack) {
  const struct {
    double v;
    int decimals;
  } cases[] = {{0, 0}, {-83, 0}, {0.1, 1}, {0.01, 2}, {-0.47, 2}, {1e-8, 8}, {-1.8e-7, 8}, {0.125, 3}, {1e-30, 20}};
  for (const auto& c : cases) EXPECT_EQ(FixedDecimals(c.v), c.decimals) << c.v;
}

TEST(AxisValueText, AccumulatedValuesReadAsTheDecimals) {
  const Grid& grid = BuiltInGrid();
  // dz1: -1.2 + 52 steps of 0.01 is held as -0.67999999999999905.
  EXPECT_NE(grid.AxisValue(DZ1, 52), -0.68);
  EXPECT_EQ(AxisValueText(grid.axis(DZ1), grid.AxisValue(DZ1, 52), '.'), "-0.68");
  // wx2: -0.1 + 0.1 is held as -5.5e-18: zero, without a sign.
  EXPECT_EQ(AxisValueText(grid.axis(WX2), grid.AxisValue(WX2, 1), ','), "0");
  // m1 keeps its 8 decimals; a start of 0.005 by 0.01 keeps 3.
  EXPECT_EQ(AxisValueText(grid.axis(M1), grid.AxisValue(M1, 0), ','), "-1,8E-7");
  const SearchAxis odd{&ParameterSet::dx1, 0.005, 0.01L, 10};
  EXPECT_EQ(AxisDecimals(odd), 3);
  EXPECT_EQ(AxisValueText(odd, 0.015000000000000001, '.'), "0.015");
}

}  // namespace
}  // namespace calibration
