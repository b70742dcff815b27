// The emit step: what each mode writes, the distance limit at its exact
// value, the 1-based numbers, and the strictly-less fold (equal distances
// keep the earliest combination) on both ways in.
#include "calibration/search/stream/emit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace calibration {
namespace {

Evaluation At(double distance) { return {{6182315.354, 413267.246}, distance}; }

TEST(Emit, ModesWriteWhatTheyKeep) {
  const double d = 0.25;
  const double above = std::nextafter(d, 1.0);
  const Evaluation run[] = {At(above), At(d), At(0.5), At(0)};
  struct Row {
    EmitFilter filter;
    std::string text;
  };
  const Row rows[] = {
      {{EmitMode::AllLines, 0},
       "x=6182315.35 413267.25 0.25\r\nx=6182315.35 413267.25 0.25\r\n"
       "x=6182315.35 413267.25 0.5\r\nx=6182315.35 413267.25 0\r\n"},
      // The limit itself is kept; the next double above it is not.
      {{EmitMode::WithinDistance, d},
       "100000000001 x=6182315.35 413267.25 0.25\r\n100000000003 x=6182315.35 413267.25 0\r\n"},
      {{EmitMode::WithinDistance, 0}, "100000000003 x=6182315.35 413267.25 0\r\n"},
      {{EmitMode::None, 0}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.filter.mode));
    StringSink runSink, lineSink;
    SearchBest runBest, lineBest;
    EmitFilter filter = row.filter;
    filter.writer = &MakeReportWriter(ReportFormat::Text);
    ResultEmit byRun(runSink, runBest, filter), byLine(lineSink, lineBest, filter);
    const std::uint64_t first = 99999999999;  // 0-based
    byRun.EmitRun(first, run, 4);
    for (int i = 0; i < 4; ++i) byLine.Emit(first + i, run[i], SetAt(PositionOf(first + i)));
    EXPECT_EQ(runSink.text(), row.text);
    EXPECT_EQ(lineSink.text(), row.text);
    for (const SearchBest* best : {&runBest, &lineBest}) {
      EXPECT_TRUE(best->found);
      EXPECT_EQ(best->combination, first + 3);
      EXPECT_EQ(best->distance, 0);
      const ParameterSet expected = SetAt(PositionOf(first + 3));
      EXPECT_EQ(0, std::memcmp(&best->set, &expected, sizeof expected));
    }
  }
}

// Equal distances: within a run, across runs and after a best found
// earlier, the earliest combination stays.
TEST(Emit, TiesKeepTheEarliest) {
  StringSink sink;
  SearchBest best;
  ResultEmit emit(sink, best, {EmitMode::None, 0});
  const Evaluation first[] = {At(0.75), At(0.5), At(0.5)};
  emit.EmitRun(10, first, 3);
  EXPECT_EQ(best.combination, 11u);
  const Evaluation later[] = {At(0.5), At(0.5)};
  emit.EmitRun(13, later, 2);
  emit.Emit(15, At(0.5), SetAt(PositionOf(15)));
  EXPECT_EQ(best.combination, 11u);
  emit.Emit(16, At(std::nextafter(0.5, 0.0)), SetAt(PositionOf(16)));
  EXPECT_EQ(best.combination, 16u);
}

}  // namespace
}  // namespace calibration
