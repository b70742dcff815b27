// Points of a point file as the searches take them: the ten-value form gives
// the dialogue's point (checked through the quoted first line of the
// example), the six-value form the same radians as the ten values of the
// same decimal degrees, signed zeros included, and every point keeps its own
// meridian, height and control values.
#include "calibration/model/control_point.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "calibration/evaluation.hpp"
#include "calibration/output/result_line.hpp"

namespace calibration {
namespace {

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

std::vector<ControlPoint> Points(const std::string& text, PointFileKind kind = PointFileKind::Control) {
  const PointFile file = ParsePointFile(text, kind);
  EXPECT_FALSE(file.error.has_value()) << file.error->message;
  std::vector<ControlPoint> points;
  for (const PointRecord& r : file.points) points.push_back(MakeControlPoint(r));
  return points;
}

// The first combination of the grid.
constexpr ParameterSet START{-1.28, -0.47, -1.2, -0.17, -1.8e-7, 23, -143, -83, -0.1, -0.45, -0.76, -2.5e-7};

// The example point written as a line gives the first result line that the
// dialogue gives for the same ten typed values.
TEST(ControlPoint, TenValuesAsTheDialogue) {
  const auto points = Points("P1 55 45 20 37 37 0 39 150 6182315 413267\n");
  ASSERT_EQ(points.size(), 1u);
  char line[RESULT_LINE_MAX];
  const std::size_t length = FormatResultLine(line, EvaluatePoint(points[0].input, START), '.');
  EXPECT_EQ(std::string(line, length), "x=6182315.35 413267.25 0.430710246808931\r\n");
}

// Decimal degrees that the ten-value form reaches exactly (a minute is 1/60,
// so 45' and 30' are 0.75 and 0.5) give bit-identical radians either way.
TEST(ControlPoint, SixValuesAsTheTenOfTheSameDegrees) {
  struct Pair {
    const char* ten;
    const char* six;
  };
  static const Pair cases[] = {
      {"55 45 0 37 30 0 39 150 6182315 413267", "55.75 37.5 39 150 6182315 413267"},
      {"-33 -30 0 -18 -15 0 -21 12 -3700000 355000", "-33.5 -18.25 -21 12 -3700000 355000"},
      {"0 0 0 0 0 0 3 0 0 500000", "0 0 3 0 0 500000"},
      {"-0 -0 -0 -0 -0 -0 3 0 0 500000", "-0 -0 3 0 0 500000"},  // negative zero stays negative
  };
  for (const Pair& c : cases) {
    SCOPED_TRACE(c.six);
    const auto points = Points(std::string(c.ten) + "\n" + c.six + "\n");
    ASSERT_EQ(points.size(), 2u);
    const CalibrationInput& ten = points[0].input;
    const CalibrationInput& six = points[1].input;
    EXPECT_EQ(Bits(six.Bw), Bits(ten.Bw));
    EXPECT_EQ(Bits(six.Lw), Bits(ten.Lw));
    for (const double CalibrationInput::*f : {&CalibrationInput::axialMeridian, &CalibrationInput::height,
                                             &CalibrationInput::controlX, &CalibrationInput::controlY}) {
      EXPECT_EQ(Bits(six.*f), Bits(ten.*f));
    }
    // The same lines for any combination: the stages and the projection see
    // only Bw, Lw, the meridian, the height and the control point.
    const Evaluation a = EvaluatePoint(ten, START), b = EvaluatePoint(six, START);
    EXPECT_EQ(Bits(a.point.X), Bits(b.point.X));
    EXPECT_EQ(Bits(a.point.Y), Bits(b.point.Y));
    EXPECT_EQ(Bits(a.distance), Bits(b.distance));
  }
}

// Name, line and check mark carry over; each point keeps its own meridian,
// height and control values; a file without control values leaves them 0.
TEST(ControlPoint, EachPointItsOwn) {
  const auto points = Points("A 55 45 20 37 37 0 39 150 6182315 413267\n"
                             "\n"
                             "*K 55.1 33.2 33 -20.5 6110000 490000\n");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].name, "A");
  EXPECT_EQ(points[0].line, 1u);
  EXPECT_FALSE(points[0].check);
  EXPECT_EQ(points[1].name, "K");
  EXPECT_EQ(points[1].line, 3u);
  EXPECT_TRUE(points[1].check);
  EXPECT_EQ(points[0].input.axialMeridian, 39);
  EXPECT_EQ(points[0].input.height, 150);
  EXPECT_EQ(points[0].input.controlX, 6182315);
  EXPECT_EQ(points[0].input.controlY, 413267);
  EXPECT_EQ(points[1].input.axialMeridian, 33);
  EXPECT_EQ(points[1].input.height, -20.5);
  EXPECT_EQ(points[1].input.controlX, 6110000);
  EXPECT_EQ(points[1].input.controlY, 490000);

  const auto transform = Points("55 45 20 37 37 0 39 150\nB 55.1 33.2 33 -20.5\n", PointFileKind::Transform);
  ASSERT_EQ(transform.size(), 2u);
  EXPECT_EQ(transform[0].name, "1");
  EXPECT_EQ(transform[0].input.height, 150);
  EXPECT_EQ(transform[1].input.axialMeridian, 33);
  EXPECT_EQ(transform[1].input.height, -20.5);
  for (const ControlPoint& p : transform) {
    EXPECT_EQ(Bits(p.input.controlX), Bits(0.0));
    EXPECT_EQ(Bits(p.input.controlY), Bits(0.0));
  }
}

}  // namespace
}  // namespace calibration
