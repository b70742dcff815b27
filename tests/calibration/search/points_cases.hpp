#pragma once
// Shared by the suites of the search of several points: the example file's
// fit points, control points recovered from one combination's projected
// points, and twenty points made around the example's.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "calibration/evaluation.hpp"
#include "calibration/model/control_point.hpp"

namespace calibration::points_cases {

// The fit points of the example file (the check point left out).
inline std::vector<CalibrationInput> ExamplePoints() {
  std::ifstream file(std::string(DATUMFIT_EXAMPLES_DIR) + "/moscow-points.txt");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const PointFile parsed = ParsePointFile(text, PointFileKind::Control);
  EXPECT_FALSE(parsed.error.has_value());
  std::vector<CalibrationInput> points;
  for (const PointRecord& r : parsed.points) {
    const ControlPoint p = MakeControlPoint(r);
    if (!p.check) points.push_back(p.input);
  }
  EXPECT_EQ(points.size(), 10u);
  return points;
}

// Each point's control point at its projected point of combination c, to
// the last bit (objective 0 there), moved by (dx, dy) metres for point
// `moved` (a blunder) if any.
inline std::vector<CalibrationInput> Recovering(std::vector<CalibrationInput> points, std::uint64_t c,
                                                       std::size_t moved = ~std::size_t{0}, double dx = 0, double dy = 0) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Evaluation e = EvaluatePoint(points[i], SetAt(PositionOf(c)));
    points[i].controlX = e.point.X + (i == moved ? dx : 0);
    points[i].controlY = e.point.Y + (i == moved ? dy : 0);
  }
  return points;
}

// Twenty points: the example's ten and ten more between and around them
// (0 to about 100 km apart), each control point within `scatter` metres (in
// each coordinate) of its projected point of combination c.
inline std::vector<CalibrationInput> Twenty(std::uint64_t c, double scatter) {
  std::vector<CalibrationInput> points = ExamplePoints();
  for (int i = 0; i < 10; ++i) {
    CalibrationInput p = points[i];
    p.latMinutes += (i % 3 - 1) * 7.5;
    p.lonMinutes += (i % 4 - 1.5) * 9.0;
    p.height += 20 * i;
    DerivePoint(p);
    points.push_back(p);
  }
  std::mt19937_64 random(20);
  std::uniform_real_distribution<double> shift(-scatter, scatter);
  points = Recovering(points, c);
  for (CalibrationInput& p : points) {
    p.controlX += shift(random);
    p.controlY += shift(random);
  }
  return points;
}

}  // namespace calibration::points_cases
