// Millions of lines of the staged engine against the line-by-line
// evaluation, for several points, across wraps of dx2 (every 2,361,555
// combinations) and m1 (every 11,807,775). The ranges are split into chunks
// compared on all available cores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "calibration/search/engine_cases.hpp"

namespace calibration {
namespace {

using engine_cases::CompareRanges;
using engine_cases::Point;

// Splits the range into chunks and deals them out round robin: with 4 workers, worker 1 takes
// chunks 1, 5, 9 and so on, so each chunk is compared once and no lock or shared counter is
// needed.
void CompareInChunks(const CalibrationInput& in, std::uint64_t first, std::uint64_t count) {
  constexpr std::uint64_t CHUNK = 200000;
  std::vector<std::thread> workers;
  // hardware_concurrency may return 0 when the count is unknown; one worker must still run, or
  // nothing would be compared.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::uint64_t> starts;
  for (std::uint64_t s = first; s < first + count; s += CHUNK) starts.push_back(s);
  for (unsigned t = 0; t < threads; ++t) {
    // t is captured by value because the loop goes on changing it while the workers run.
    workers.emplace_back([&, t] {
      for (std::size_t i = t; i < starts.size(); i += threads) {
        // The last chunk is cut at the range's end.
        CompareRanges(in, starts[i], std::min(CHUNK, first + count - starts[i]));
      }
    });
  }
  // The workers hold references to this function's locals, so they must finish before it returns.
  for (auto& w : workers) w.join();
}

struct StreamCase {
  const char* name;
  CalibrationInput input;
};

class EngineStream : public ::testing::TestWithParam<StreamCase> {};

// Makes 15 chunks; the dx2 wrap at 2,361,555 falls inside the one starting at 2,200,000.
TEST_P(EngineStream, ThreeMillionLinesFromTheStart) { CompareInChunks(GetParam().input, 0, 3000000); }

TEST_P(EngineStream, AcrossTheFirstStageOneWrap) {
  CompareInChunks(GetParam().input, 11807775 - 1000000, 2000000);
}

// The names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Points, EngineStream,
    ::testing::Values(
        StreamCase{"Example", Point(55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267)},
        StreamCase{"Southern", Point(-33, -52, -4.5, 18, 25, 30, 21, 40, -3750000, 540000)},
        StreamCase{"Western", Point(40, 26, 46, -79, -58, -56, -81, 120, 4480000, 670000)},
        StreamCase{"ThreeDegreesOff", Point(55, 45, 20, 36, 0, 0, 39, 150, 6182315, 310000)},
        StreamCase{"FractionalMeridian", Point(55, 45, 20, 37, 37, 0, 37.5, 150, 6182315, 507800)}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace calibration
