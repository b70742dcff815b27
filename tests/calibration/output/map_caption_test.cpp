// The residual map's caption: the fit named with its point count, the RMS
// and the largest distance, the 1-based combination, and the twelve
// parameters grouped by stage with their units, in the general rendering
// with the given separator.
#include "calibration/output/map_caption.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibration/model/grid_model.hpp"

namespace calibration {
namespace {

TEST(MapCaption, FitObjectiveCombinationAndParameters) {
  // The built-in grid's first combination.
  const ParameterSet set = SetAt(PositionOf(0));
  EXPECT_EQ(MapCaption(Fit::LeastSquares, 10, 0.0537, 0.0634, 0, set, BuiltInGrid(), '.'),
            (std::vector<std::string>{
                "least squares over 10 points: RMS=0.0537 m, max=0.0634 m",
                "combination=1",
                "stage one: dx1=-1.28 dy1=-0.47 dz1=-1.2 m; wz1=-0.17 arc-seconds; m1=-1.8E-7",
                "stage two: dx2=23 dy2=-143 dz2=-83 m; m2=-2.5E-7",
                "stage two rotations: wx2=-0.1 wy2=-0.45 wz2=-0.76 arc-seconds",
            }));
}

TEST(MapCaption, LeastMaximumOfOnePointWithTheLocaleSeparator) {
  const ParameterSet set{0.5, -0.25, 1, 0.13, 2e-7, 25, -141, -81, 0, -0.32, -0.63, -2.5e-7};
  EXPECT_EQ(MapCaption(Fit::LeastMaximum, 1, 0.015, 0.015, 62960614926299, set, BuiltInGrid(), ','),
            (std::vector<std::string>{
                "least largest distance over 1 point: RMS=0,015 m, max=0,015 m",
                "combination=62960614926300",
                "stage one: dx1=0,5 dy1=-0,25 dz1=1 m; wz1=0,13 arc-seconds; m1=2E-7",
                "stage two: dx2=25 dy2=-141 dz2=-81 m; m2=-2,5E-7",
                "stage two rotations: wx2=0 wy2=-0,32 wz2=-0,63 arc-seconds",
            }));
}

// The values as the grid gives them: dz1 = -1.2 + 52 * 0.01 accumulates to
// -0.67999999999999905 in doubles, shown -0.68 (the decimals of the axis's
// start and step); dy1 = -0.47 + 40 * 0.01 to 0.0700000000000003, 0.07.
TEST(MapCaption, ValuesRoundedToTheirAxissDecimals) {
  const Grid& grid = BuiltInGrid();
  GridPosition p{};
  p[DZ1] = 52;
  p[DY1] = 40;
  const ParameterSet set = grid.SetAt(p);
  ASSERT_NE(set.dz1, -0.68);  // the accumulated value is not the decimal
  const std::vector<std::string> lines = MapCaption(Fit::LeastSquares, 3, 0.01, 0.02, 0, set, grid, '.');
  EXPECT_EQ(lines[2], "stage one: dx1=-1.28 dy1=-0.07 dz1=-0.68 m; wz1=-0.17 arc-seconds; m1=-1.8E-7");
}

}  // namespace
}  // namespace calibration
