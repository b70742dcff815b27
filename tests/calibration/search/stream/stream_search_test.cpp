// The multi-core stream in-process: StreamSearch on 1, 2, 3 and every usable
// core must write exactly the bytes of the single-threaded engine, in the
// same order, and end with the same least distance, combination and set.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "calibration/output/report_lines.hpp"
#include "calibration/search/stream/evaluation_engine.hpp"
#include "calibration/search/stream/stream_search.hpp"
#include "calibration/status/status_display.hpp"

namespace calibration {
namespace {

CalibrationInput Point(double latD, double latM, double latS, double lonD, double lonM, double lonS,
                       double L0, double h, double x, double y) {
  CalibrationInput in{latD, latM, latS, lonD, lonM, lonS, L0, h, x, y, 0, 0};
  DerivePoint(in);
  return in;
}

// Combinations per step of dx2: 51 * 21 * 21 * 3 * 35.
constexpr std::uint64_t DX2_STEP = 2361555;

struct Range {
  const char* name;
  std::uint64_t first, count;
};

const Range RANGES[] = {
    // From the start, ending inside a block (1,500,000 = 66 blocks + 15,594).
    {"FromStartEndingMidBlock", 0, 1500000},
    // Starting inside a grid block (1,700,000 = 75 * 22,491 + 13,175), across
    // the first dx2 step, ending inside a block.
    {"MidBlockAcrossDx2Step", 1700000, 1000003},
    // A range shorter than one block, and one of a block and one line.
    {"ShorterThanABlock", DX2_STEP - 5000, 10000},
    {"OneBlockAndOneLine", 12345, BLOCK_COMBINATIONS + 1},
};

void ExpectSameAsEngine(const CalibrationInput& in, const Range& range) {
  SCOPED_TRACE(range.name);
  StringSink reference;
  SearchBest referenceBest;
  EngineRange(in, range.first, range.count, reference, referenceBest);
  const std::string& expected = reference.text();
  ASSERT_TRUE(referenceBest.found);
  const unsigned usable = UsableCpuCount();
  for (unsigned threads : {1u, 2u, 3u, usable}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    StringSink out;
    SearchBest best;
    StreamSearch(in, range.first, range.count, out, best, threads, nullptr);
    const std::string& text = out.text();
    ASSERT_EQ(text.size(), expected.size());
    ASSERT_TRUE(text == expected);
    EXPECT_TRUE(best.found);
    EXPECT_EQ(best.distance, referenceBest.distance);
    // The earliest combination with the least distance, as one pass finds it.
    EXPECT_EQ(best.combination, referenceBest.combination);
    EXPECT_EQ(0, std::memcmp(&best.set, &referenceBest.set, sizeof(ParameterSet)));
  }
}

TEST(StreamSearch, ExamplePoint) {
  const CalibrationInput in = Point(55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267);
  for (const Range& range : RANGES) ExpectSameAsEngine(in, range);
}

TEST(StreamSearch, SouthernPoint) {
  const CalibrationInput in = Point(-33, -52, -4.5, 18, 25, 30, 21, 40, -3750000, 540000);
  for (const Range& range : RANGES) ExpectSameAsEngine(in, range);
}

TEST(StreamSearch, WesternPoint) {
  const CalibrationInput in = Point(40, 26, 46, -79, -58, -56, -81, 120, 4480000, 670000);
  for (const Range& range : RANGES) ExpectSameAsEngine(in, range);
}

// The example point's first 2,000 combinations: the least distance
// 0.0448122201258959 first occurs at the 1,549th (index 1,548: wx2 at its
// second value, wy2 at its tenth, -0.36, wz2 at its nineteenth, -0.58).
TEST(StreamSearch, ExampleLeastDistanceAmongFirst2000) {
  const CalibrationInput in = Point(55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267);
  for (unsigned threads : {1u, 2u, UsableCpuCount()}) {
    SCOPED_TRACE(threads);
    StringSink out;
    SearchBest best;
    StreamSearch(in, 0, 2000, out, best, threads, nullptr);
    EXPECT_EQ(best.combination, 1548u);
    char report[REPORT_LINE_MAX];
    const std::size_t n = FormatReport(report, best, '.');
    EXPECT_EQ(std::string(report, n),
              "Min=0.0448122201258959 dx1=-1.28 dy1=-0.47 dz1=-1.2 wz1=-0.17 m1=-1.8E-7\r\n");
  }
}

// A status line redrawn between blocks changes nothing in the stream. The
// line is primed and left idle past its redraw interval first, so that the
// first block of the stream already redraws it.
TEST(StreamSearch, StatusLineLeavesStreamUnchanged) {
  const CalibrationInput in = Point(55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267);
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);  // a full pipe drops redraws
  StringSink reference, out;
  SearchBest referenceBest, best;
  EngineRange(in, 0, 400000, reference, referenceBest);
  StatusLine line(fds[1]);
  StatusDisplay progress(line, '.');
  progress.Update(0, SearchBest{});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  StreamSearch(in, 0, 400000, out, best, UsableCpuCount(), &progress);
  progress.Finish();
  char shown[4096];
  const ssize_t n = ::read(fds[0], shown, sizeof shown);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_GT(n, 0);
  const std::string text(shown, static_cast<std::size_t>(n));
  EXPECT_TRUE(text.starts_with("\r")) << text;
  EXPECT_NE(text.find("Min="), std::string::npos) << text;
  EXPECT_TRUE(out.text() == reference.text());
  EXPECT_EQ(best.combination, referenceBest.combination);
}

}  // namespace
}  // namespace calibration
