// The staged engine must write exactly the bytes of the line-by-line
// evaluation and find the same best combination, from any starting
// combination and across every kind of odometer wrap.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "calibration/search/evaluation_engine.hpp"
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

}  // namespace
}  // namespace calibration
