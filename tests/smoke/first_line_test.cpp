/*
 * Checks the exact text a line search streams for one example point.
 */
#include <gtest/gtest.h>

#include "calibration/search/stream/line_search.hpp"

namespace calibration {
namespace {

TEST(FirstLine, ExamplePointStartSet) {
  CalibrationInput in{55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267, 0, 0};
  DerivePoint(in);
  StringSink sink;
  SearchBest best;
  SearchRange(in, 0, 1, sink, best);
  // Compared byte for byte, so a changed last digit or line ending fails.
  EXPECT_EQ(sink.text(), "x=6182315.35 413267.25 0.430710246808931\r\n");
}

}  // namespace
}  // namespace calibration
