// The text of a fit from several points: kept and report lines with the
// locale's separator, their bounds, the residual table's columns (UTF-8
// names, the largest marked, check points apart) and the summary per axis.
#include "calibration/output/points_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calibration {
namespace {

std::string KeptLine(Fit fit, std::uint64_t combination, double shown, char separator) {
  char text[POINTS_KEPT_LINE_MAX];
  const ParameterSet set = SetAt(PositionOf(combination));
  return std::string(text, FormatPointsKeptLine(text, fit, combination, shown, set, separator));
}

TEST(PointsKeptLine, NumberObjectiveAndElevenAxes) {
  EXPECT_EQ(KeptLine(Fit::LeastSquares, 0, 0.5, ','),
            "1 RMS=0,5 dx1=-1,28 dy1=-0,47 dz1=-1,2 wz1=-0,17 m1=-1,8E-7 dx2=23 dy2=-143 dz2=-83 "
            "wx2=-0,1 wy2=-0,45 wz2=-0,76\n");
  EXPECT_EQ(KeptLine(Fit::LeastMaximum, 1, 0.25, '.'),
            "2 max=0.25 dx1=-1.28 dy1=-0.47 dz1=-1.2 wz1=-0.17 m1=-1.8E-7 dx2=23 dy2=-143 dz2=-83 "
            "wx2=-0.1 wy2=-0.45 wz2=-0.75\n");
}

// The widest renderings everywhere stay within the stated bounds, scratch
// bytes included.
TEST(PointsKeptLine, LongestLinesKeepToTheirBounds) {
  ParameterSet wide{};
  const double widest = -1.23456789012345e-100;
  for (double* f : {&wide.dx1, &wide.dy1, &wide.dz1, &wide.wz1, &wide.m1, &wide.dx2, &wide.dy2, &wide.dz2,
                    &wide.wx2, &wide.wy2, &wide.wz2, &wide.m2}) {
    *f = widest;
  }
  std::vector<char> kept(POINTS_KEPT_LINE_MAX + 64, '#');
  const std::size_t n = FormatPointsKeptLine(kept.data(), Fit::LeastSquares, COMBINATION_COUNT - 1, widest,
                                             wide, ',');
  EXPECT_LE(n, POINTS_KEPT_LINE_MAX);
  for (std::size_t i = POINTS_KEPT_LINE_MAX; i < kept.size(); ++i) ASSERT_EQ(kept[i], '#') << i;

  std::vector<char> report(POINTS_REPORT_LINE_MAX + 64, '#');
  EXPECT_LE(FormatPointsReport(report.data(), widest, widest, wide, ','), POINTS_REPORT_LINE_MAX);
  for (std::size_t i = POINTS_REPORT_LINE_MAX; i < report.size(); ++i) ASSERT_EQ(report[i], '#') << i;
}

TEST(PointsReport, RmsMaxAndStageOne) {
  char text[POINTS_REPORT_LINE_MAX];
  const ParameterSet set = SetAt(PositionOf(0));
  EXPECT_EQ(std::string(text, FormatPointsReport(text, 0.0125, 0.03, set, ',')),
            "RMS=0,0125 max=0,03 dx1=-1,28 dy1=-0,47 dz1=-1,2 wz1=-0,17 m1=-1,8E-7\n");
}

// --- The residual table --------------------------------------------------

TEST(ResidualTable, ColumnsNamesLargestAndCheckPoints) {
  const PointResidual rows[] = {
      {"A", false, 10, 20, {{10.5, 19.75}, 0.5590169943749474}},
      {"\xc3\x96lberg", false, 1000, 2000, {{1000.125, 2000}, 0.125}},  // "Ölberg": 6 code points, 7 bytes
      {"K", true, 5, 5, {{5, 6}, 1}},  // larger, but a check point: not marked
  };
  const std::string expected =
      "point       x (m)      y (m)  dx (m)   dy (m)  distance (m)\n"
      "A         10,5000    19,7500  0,5000  -0,2500        0,5590  <- largest\n"
      "\xc3\x96lberg  1000,1250  2000,0000  0,1250   0,0000        0,1250\n"
      "check points (not fitted):\n"
      "K          5,0000     6,0000  0,0000   1,0000        1,0000\n";
  EXPECT_EQ(ResidualTable(rows, ','), expected);
}

TEST(ResidualTable, FirstOfEqualLargestIsMarkedAndNoCheckHeadingWithoutThem) {
  const PointResidual rows[] = {
      {"p1", false, 0, 0, {{0.00004, 0}, 0.00004}},  // rounds to 0.0000
      {"p2", false, 0, 0, {{0, -0.25}, 0.25}},
      {"p3", false, 0, 0, {{0.25, 0}, 0.25}},
  };
  const std::string expected =
      "point   x (m)    y (m)  dx (m)   dy (m)  distance (m)\n"
      "p1     0.0000   0.0000  0.0000   0.0000        0.0000\n"
      "p2     0.0000  -0.2500  0.0000  -0.2500        0.2500  <- largest\n"
      "p3     0.2500   0.0000  0.2500   0.0000        0.2500\n";
  EXPECT_EQ(ResidualTable(rows, '.'), expected);
}

// Beyond the tolerance of 0.5 m: A's distance and its leave-one-out
// distance, and the check point K's; each marked in its own column, the
// leave-one-out columns blank for the check point, no row ending in a blank.
TEST(ResidualTable, MarksBeyondTheToleranceAndTheLeaveOneOutColumns) {
  const PointResidual rows[] = {
      {"A", false, 10, 20, {{10.5, 19.75}, 0.5590169943749474}, {true, 0.75, 6}},
      {"B", false, 0, 0, {{0, 0.01}, 0.01}, {true, 0.02, 2}},
      {"K", true, 5, 5, {{5, 6}, 1}},
  };
  const std::string expected =
      "point    x (m)    y (m)  dx (m)   dy (m)  distance (m)    left out (m)    fit of the others\n"
      "A      10.5000  19.7500  0.5000  -0.2500        0.5590 !        0.7500 !                  7  <- largest\n"
      "B       0.0000   0.0100  0.0000   0.0100        0.0100          0.0200                    3\n"
      "check points (not fitted):\n"
      "K       5.0000   6.0000  0.0000   1.0000        1.0000 !\n";
  EXPECT_EQ(ResidualTable(rows, '.', 0.5), expected);
  // At the tolerance is not beyond it: no mark, no mark columns.
  EXPECT_EQ(ResidualTable(rows, '.', 1).find('!'), std::string::npos);
}

TEST(ResidualTable, LikelyBlunderIsTheLargestLeftOutBeyondTheTolerance) {
  const auto row = [](bool check, double leftOut) {
    return PointResidual{"p", check, 0, 0, {{0, 0}, 0}, {!check, leftOut, 0}};
  };
  const PointResidual rows[] = {row(false, 0.2), row(false, 1.5), row(true, 9), row(false, 1.5), row(false, 0.01)};
  EXPECT_EQ(LikelyBlunder(rows, 0.05), 1u);  // the first of equal ones; never a check point
  EXPECT_EQ(LikelyBlunder(rows, 1.5), std::size(rows));  // none beyond
  const PointResidual none[] = {{"q", false, 0, 0, {{0, 0}, 3}}};
  EXPECT_EQ(LikelyBlunder(none, 0.05), 1u) << "without leave one out there is none";
}

// The closing lines of a fit of two points on the built-in grid (4
// observations for 11 free axes), with a margin search that took two values
// of wz2 and every value of wz1, capped.
TEST(ClosingLines, RedundancyAxesNotPinnedToleranceAndBlunder) {
  const PointResidual rows[] = {
      {"A", false, 0, 0, {{0, 0}, 0.01}, {true, 0.03, 0}},
      {"B", false, 0, 0, {{0, 0}, 0.06}, {true, 0.2, 0}},
      {"K", true, 0, 0, {{0, 0}, 0.5}},
  };
  KeptAxes margin;
  GridPosition p{};
  for (int k = 0; k < 4; ++k) {
    p[WZ1] = k;
    p[WZ2] = k % 2;
    margin.Add(p);
  }
  PointsFitReport r;
  r.rows = rows;
  r.tolerance = 0.05;
  r.leaveOneOut = true;
  r.observations = 4;
  r.freeAxes = 11;
  r.margin = &margin;
  r.marginLimit = 0.066;
  r.marginCapped = true;
  r.marginSearched = 1000;
  const std::string text = ClosingLines(r, ',');
  const std::string head =
      "redundancy: 4 observations (2 per fitted point) for 11 free axes\n"
      "4 combinations within 10 % of the best (RMS at most 0,066 m), counted to the cap of 10000 in the first "
      "1000 combinations of the range; on each axis the least and greatest of them and how many of its values "
      "occur:\n";
  EXPECT_TRUE(text.starts_with(head)) << text;
  const std::string tail =
      "not pinned (more than one value within 10 % of the best): wz1 (4 of 4) and wz2 (2 of 51)\n"
      "warning: too few points: 4 observations for 11 free axes; the fit does not pin the grid\n"
      "warning: wz1 takes every value of its axis within 10 % of the best: the points do not pin it, and the fit "
      "may lie outside the grid\n"
      "tolerance 0,05 m: 1 of 2 fitted points and 1 of 1 check point beyond it\n"
      "likely blunder: B (0,2000 m from the fit of the others, beyond the tolerance 0,05 m)\n";
  EXPECT_TRUE(text.ends_with(tail)) << text;
  EXPECT_EQ(text.size(), head.size() + KeptAxesTable(margin, BuiltInGrid(), ',').size() + tail.size());
}

// --- The summary ---------------------------------------------------------

TEST(KeptSummary, NothingKept) {
  EXPECT_EQ(KeptSummary(KeptAxes{}, Fit::LeastMaximum, 0.01, ','), "no combination kept (max at most 0,01 m)\n");
}

TEST(KeptSummary, LeastGreatestAndHowManyValuesPerAxis) {
  KeptAxes axes;
  for (const std::uint64_t c : {0u, 1u, 51u}) axes.Add(PositionOf(c));  // wz2 -0.76, -0.75; wy2 -0.45, -0.44
  const std::string expected =
      "3 combinations kept (RMS at most 0.05 m); on each axis the least and greatest kept value and how "
      "many of its values occur:\n"
      "axis    least  greatest   values\n"
      "dx1     -1.28     -1.28  1 of 41\n"
      "dy1     -0.47     -0.47  1 of 41\n"
      "dz1      -1.2      -1.2  1 of 61\n"
      "wz1     -0.17     -0.17   1 of 4\n"
      "m1    -1.8E-7   -1.8E-7  1 of 13\n"
      "dx2        23        23   1 of 5\n"
      "dy2      -143      -143  1 of 35\n"
      "dz2       -83       -83   1 of 3\n"
      "wx2      -0.1      -0.1  1 of 21\n"
      "wy2     -0.45     -0.44  2 of 21\n"
      "wz2     -0.76     -0.75  2 of 51\n";
  EXPECT_EQ(KeptSummary(axes, Fit::LeastSquares, 0.05, '.'), expected);
}

// --- The transform line -------------------------------------------------

TEST(TransformLine, ShortestRoundTripWithAFullStop) {
  char text[8 + TRANSFORM_LINE_VALUES_MAX];
  const auto line = [&](geodesy::PlanePoint p) { return std::string(text, FormatTransformLine(text, "P1", p)); };
  EXPECT_EQ(line({6182315.25, 413267}), "P1 6182315.25 413267\n");
  EXPECT_EQ(line({0.1, -0.0}), "P1 0.1 -0\n");
  EXPECT_EQ(line({1e300, 5e-324}), "P1 1e+300 5e-324\n");
  // The longest renderings fill the bound exactly.
  const double longest = -2.2250738585072014e-308;
  EXPECT_EQ(FormatTransformLine(text, "P1", {longest, longest}), 2 + TRANSFORM_LINE_VALUES_MAX);
}

}  // namespace
}  // namespace calibration
