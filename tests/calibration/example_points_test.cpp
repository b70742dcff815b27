// The example control points (examples/moscow-points.txt, made with PROJ by
// the rigorous seven-parameter chain and an exact transverse Mercator, see
// tests/tools/make_points.sh) against this program's own model with the
// published parameters of the same two transformations: how far the
// Molodensky form and the Gauss-Krueger series lie from the rigorous chain.
// The table of differences is printed; the test bounds them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "calibration/evaluation.hpp"
#include "calibration/model/control_point.hpp"

namespace calibration {
namespace {

// EPSG 1244 (PZ-90 to WGS 84) and EPSG 15844 (Pulkovo 1942 to PZ-90), both
// Coordinate Frame rotation, the convention of GOST R 51794-2001 that the
// datum shift follows, held as the set holds them: stage one for PZ-90 ->
// WGS-84, stage two for SK-42 -> PZ-90 (translations m, rotations
// arc-seconds, scale as a fraction).
constexpr ParameterSet PUBLISHED{-1.08, -0.27, -0.9, -0.16, -0.12e-6, 25, -141, -80, 0, -0.35, -0.66, 0};

// The projection series' own arc-seconds per radian, 206264.80002..., makes
// the meridian arc, and so X, larger than an exact transverse Mercator by
// 206264.80625/206264.80002 - 1 = 3.0172e-8 of it (README, Accuracy): about
// 0.187 m here.
constexpr double ARC_SCALE = 3.0172e-8;

// What remains beside that scale: the Molodensky form against the rigorous
// seven-parameter chain (measured: 2 mm north, 1 mm east at every point),
// and the series against the exact projection within 1.4 degrees of the
// axial meridian (measured: 1 mm in X, up to 4.4 mm in Y, growing with the
// distance from the meridian). The two partly cancel in Y.
constexpr double REST_TOLERANCE = 0.01;  // metres, per coordinate

TEST(ExamplePoints, PublishedParametersAgainstTheRigorousChain) {
  std::ifstream stream(DATUMFIT_EXAMPLES_DIR "/moscow-points.txt", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  const PointFile file = ParsePointFile(text, PointFileKind::Control);
  ASSERT_FALSE(file.error.has_value()) << file.error->line << ": " << file.error->message;
  ASSERT_EQ(file.points.size(), 11u);

  std::printf("%-5s %14s %13s %9s %9s %9s %9s\n", "point", "X (PROJ)", "Y (PROJ)", "dX", "dY", "dX-sX", "distance");
  for (const PointRecord& record : file.points) {
    const ControlPoint point = MakeControlPoint(record);
    const Evaluation e = EvaluatePoint(point.input, PUBLISHED);
    const double dX = e.point.X - point.input.controlX;  // this model minus PROJ (metres)
    const double dY = e.point.Y - point.input.controlY;
    const double rest = dX - ARC_SCALE * point.input.controlX;
    std::printf("%-5s %14.4f %13.4f %9.4f %9.4f %9.4f %9.4f\n", (record.check ? "*" + point.name : point.name).c_str(),
                point.input.controlX, point.input.controlY, dX, dY, rest, e.distance);
    SCOPED_TRACE(point.name);
    EXPECT_LT(std::fabs(rest), REST_TOLERANCE);
    EXPECT_LT(std::fabs(dY), REST_TOLERANCE);
  }
}

}  // namespace
}  // namespace calibration
