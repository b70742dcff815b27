// The multi-core stream in-process over a stage-one change: the range
// crosses combination 11,807,775, where m1 takes its second value and the
// engine's stage-one terms are recomputed, starting and ending inside blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "calibration/search/stream/evaluation_engine.hpp"
#include "calibration/search/stream/stream_search.hpp"

namespace calibration {
namespace {

TEST(StreamSearchLong, AcrossTheFirstM1Step) {
  CalibrationInput in{55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267, 0, 0};
  DerivePoint(in);
  constexpr std::uint64_t M1_STEP = 11807775, FIRST = M1_STEP - 1500007, COUNT = 3000011;
  StringSink reference;
  SearchBest referenceBest;
  EngineRange(in, FIRST, COUNT, reference, referenceBest);
  for (unsigned threads : {2u, 3u, UsableCpuCount()}) {
    SCOPED_TRACE(threads);
    StringSink out;
    SearchBest best;
    StreamSearch(in, FIRST, COUNT, out, best, threads, nullptr);
    ASSERT_TRUE(out.text() == reference.text());
    EXPECT_EQ(best.distance, referenceBest.distance);
    EXPECT_EQ(best.combination, referenceBest.combination);
    EXPECT_EQ(0, std::memcmp(&best.set, &referenceBest.set, sizeof(ParameterSet)));
  }
}

}  // namespace
}  // namespace calibration
