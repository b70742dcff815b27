#pragma once
// The control points the search suites share: single points in every
// quarter of the globe and at the hard places (the equator, the date line,
// high latitude, next to the pole), the example file's fit points, control
// points recovered from one combination's projected points, and twenty
// points made around the example's.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "calibration/evaluation.hpp"
#include "calibration/model/control_point.hpp"
#include "calibration/search/engine_cases.hpp"

namespace calibration::search_points {

using engine_cases::Point;

struct NamedPoint {
  const char* name;
  CalibrationInput input;
  bool modelled = true;  // false: no set has a model, every set goes to the plain loop
};

// A point whose control point lies (dx, dy) metres from the projected point
// of combination 5,000,000 (in the first stage-one set).
inline CalibrationInput NearControl(CalibrationInput in, double dx, double dy) {
  const Evaluation e = EvaluatePoint(in, SetAt(PositionOf(5000000)));
  in.controlX = e.point.X + dx;
  in.controlY = e.point.Y + dy;
  return in;
}

// Points in every quarter of the globe, 3 degrees off the axial meridian,
// far from their control point, at the equator (where the scale axis hardly
// moves the point), next to the date line, at high latitude, within half a
// degree and a tenth of a degree of the poles and next to the pole, beside
// the example.
inline std::vector<NamedPoint> Points() {
  return {
      {"example", Point(55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267)},
      {"south-east", NearControl(Point(-33, -52, -4.5, 18, 25, 30, 21, 40, 0, 0), 0.0123, -0.0456)},
      {"north-west", NearControl(Point(40, 26, 46, -79, -58, -56, -81, 120, 0, 0), -0.031, 0.007)},
      {"south-west", NearControl(Point(-22, -54, -10, -43, -12, -30, -45, 10, 0, 0), 0.5, 0.25)},
      {"three degrees off", NearControl(Point(55, 45, 20, 36, 0, 0, 39, 150, 0, 0), 0.002, 0.003)},
      {"far control point", Point(55, 45, 20, 37, 37, 0, 39, 150, 6185315, 411267)},
      {"equator, 12 seconds north", NearControl(Point(0, 0, 12, 31, 10, 0, 33, 50, 0, 0), 0.03, -0.03)},
      {"equator, 0.21 degrees south", NearControl(Point(0, -12, -36, 25, 30, 0, 27, 1200, 0, 0), -0.021, 0.04)},
      {"Paris", NearControl(Point(48, 51, 0, 2, 21, 0, 3, 35, 0, 0), 0.017, 0.026)},
      {"a small western longitude", NearControl(Point(51, 28, 40, -0, -0, -5.3, 3, 45, 0, 0), -0.04, 0.011)},
      {"the date line", NearControl(Point(64, 0, 0, 179, 54, 0, 177, 20, 0, 0), 0.022, 0.031)},
      {"80 north", NearControl(Point(80, 0, 0, 37, 37, 0, 39, 150, 0, 0), 0.013, -0.019)},
      {"far control point, 40 km", NearControl(Point(55, 45, 20, 37, 37, 0, 39, 150, 0, 0), 30000, -26000)},
      {"89.5 north", NearControl(Point(89, 30, 0, 39, 0, 0, 39, 150, 0, 0), 0.011, -0.007)},
      {"89.9 south, 6 degrees off", NearControl(Point(-89, -54, 0, 45, 0, 0, 39, 150, 0, 0), 0.013, 0.004)},
      {"a second of arc from the pole", NearControl(Point(89, 59, 59, 37, 37, 0, 39, 150, 0, 0), 0.01, 0.01),
       false},
  };
}

// The point a second of arc from the pole, whose sets have no model.
inline CalibrationInput Pole() { return Points().back().input; }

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

// The first n of the points.
inline std::vector<CalibrationInput> First(std::vector<CalibrationInput> points, std::size_t n) {
  points.resize(n);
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
// With `latitude`, the twenty moved to that whole degree of latitude
// (keeping their minutes and seconds) before they are recovered.
inline std::vector<CalibrationInput> Twenty(std::uint64_t c, double scatter, std::optional<double> latitude = {}) {
  std::vector<CalibrationInput> points = ExamplePoints();
  if (latitude) {
    for (CalibrationInput& p : points) {
      p.latDegrees = *latitude;
      DerivePoint(p);
    }
  }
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

}  // namespace calibration::search_points
