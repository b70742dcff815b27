// The staged engine must write exactly the bytes of the line-by-line
// evaluation and find the same best combination, from any starting
// combination and across every kind of odometer wrap.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "calibration/evaluation.hpp"
#include "calibration/platform/fp_environment.hpp"
#include "calibration/search/stream/evaluation_engine.hpp"
#include "calibration/search/engine_cases.hpp"

namespace calibration {
namespace {

using engine_cases::CompareRanges;
using engine_cases::Point;

TEST(EngineExactness, ExamplePointFirstLines) {
  CompareRanges(Point(55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267), 0, 30000);
}

// Each window starts a little before a wrap of the named axis.
TEST(EngineExactness, WrapsOfEveryAxis) {
  const CalibrationInput in = Point(55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267);
  const std::uint64_t wz = 51, wy = wz * 21, wx = wy * 21, dz2 = wx * 3, dy2 = dz2 * 35,
                      dx2 = dy2 * 5, m1 = dx2 * 13, wz1 = m1 * 4, dz1 = wz1 * 61, dy1 = dz1 * 41;
  for (std::uint64_t edge : {wz, wy, wx, dz2, dy2, dx2, m1, wz1, dz1, dy1}) {
    SCOPED_TRACE(edge);
    CompareRanges(in, edge > 1500 ? edge - 1500 : 0, 3000);
  }
}

// Starting in the middle of an innermost run and ending in the middle of one.
TEST(EngineExactness, PartialRuns) {
  const CalibrationInput in = Point(55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267);
  CompareRanges(in, 17, 3);
  CompareRanges(in, 50, 2);
  CompareRanges(in, 2361555 - 7, 100);
}

TEST(EngineExactness, OtherPoints) {
  const CalibrationInput points[] = {
      Point(-33, -52, -4.5, 18, 25, 30, 21, 40, -3750000, 540000),   // southern hemisphere
      Point(40, 26, 46, -79, -58, -56, -81, 120, 4480000, 670000),   // western longitude
      Point(55, 45, 20, 36, 0, 0, 39, 150, 6182315, 310000),         // 3 degrees off the axial meridian
      Point(55, 45, 20, 37, 37, 0, 37.5, 150, 6182315, 507800),      // fractional axial meridian
  };
  for (const CalibrationInput& in : points) {
    CompareRanges(in, 0, 12000);
    CompareRanges(in, 2361555 - 2000, 4000);
  }
}

// Single lines by the staged terms kept between them: every value to the
// bit as EvaluatePoint gives it, for lines in combination order as a
// search's candidates come (runs of nearby lines in one set, then the next
// set, across the wraps of every axis), for lines in no order at all across
// the whole grid, and for the same line twice.
TEST(EngineExactness, SingleLinesInAnyOrder) {
  const CalibrationInput points[] = {
      Point(55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267),
      Point(-33, -52, -4.5, 18, 25, 30, 21, 40, -3750000, 540000),
      Point(40, 26, 46, -79, -58, -56, -81, 120, 4480000, 670000),
      Point(55, 45, 20, 37, 37, 0, 37.5, 150, 6182315, 507800),
  };
  std::mt19937_64 random(31);
  std::vector<std::uint64_t> lines;
  for (std::uint64_t c = 0; lines.size() < 20000;) {  // clustered, increasing
    c += random() % (random() % 4 == 0 ? 5000000 : 700);
    lines.push_back(c);
  }
  for (int i = 0; i < 20000; ++i) lines.push_back(random() % COMBINATION_COUNT);  // scattered
  lines.push_back(lines.back());
  lines.push_back(COMBINATION_COUNT - 1);
  lines.push_back(0);
  for (const CalibrationInput& in : points) {
    const MaskedTraps masked;
    LineEvaluator staged(in);
    for (const std::uint64_t c : lines) {
      Evaluation got;
      ASSERT_TRUE(staged.At(c, got)) << c;
      const Evaluation want = EvaluatePoint(in, SetAt(PositionOf(c)));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got.point.X), std::bit_cast<std::uint64_t>(want.point.X)) << c;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got.point.Y), std::bit_cast<std::uint64_t>(want.point.Y)) << c;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got.distance), std::bit_cast<std::uint64_t>(want.distance)) << c;
    }
  }
}

}  // namespace
}  // namespace calibration
