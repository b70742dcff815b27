// The grid search of a range (GridSearch): every line and the report, the
// same bytes whichever way it runs (line by line, on one core or several);
// the modes that keep only some lines (none, or those within a distance)
// with the report and the best combination's line; and of two combinations
// at exactly the same least distance, the earlier one in every mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "calibration/grid_search.hpp"
#include "calibration/model/grid_cases.hpp"
#include "calibration/output/report_lines.hpp"
#include "calibration/search/stream/stream_search.hpp"
#include "calibration/tie_cases.hpp"

namespace calibration {
namespace {

using grid_cases::ExamplePoint;

using grid_cases::Lines;

// How a plan runs the range.
struct Way {
  const char* name;
  bool lineByLine;
  unsigned threads;
};

std::vector<Way> Ways() {
  return {{"line by line", true, 1}, {"one core", false, 1}, {"two cores", false, 2},
          {"every core", false, UsableCpuCount()}};
}

// Everything GridSearch writes for [first, first + count), as lines.
std::vector<std::string> GridLines(const CalibrationInput& in, std::uint64_t first, std::uint64_t count,
                                   EmitFilter filter, Way way, char separator = '.') {
  StringSink sink(separator, 1 << 20);
  SearchPlan plan;
  plan.first = first;
  plan.count = count;
  plan.filter = filter;
  plan.writer = &MakeReportWriter(ReportFormat::Text);
  plan.lineByLine = way.lineByLine;
  plan.threads = way.threads;
  GridSearch(in, sink, plan);
  return Lines(sink.text());
}

std::string General(double v) {
  char text[RENDER_MAX];
  return std::string(text, RenderGeneral(text, v, '.'));
}

std::string ReportOf(std::uint64_t combination, double distance) {
  SearchBest best;
  RecordDistance(best, distance, combination, SetAt(PositionOf(combination)));
  char text[REPORT_LINE_MAX];
  std::string line(text, FormatReport(text, best, '.'));
  return line.substr(0, line.size() - 2);
}

// The distance at the end of a result line.
double DistanceOf(const std::string& line) { return std::strtod(line.c_str() + line.rfind(' ') + 1, nullptr); }

constexpr EmitFilter ALL_LINES{EmitMode::AllLines, 0};
constexpr EmitFilter NO_LINES{EmitMode::None, 0};

// Every line of the range, then the report over it, the same in every way
// of running; the report takes the sink's separator.
TEST(GridSearch, EveryLineThenTheReport) {
  const std::vector<std::string> reference = GridLines(ExamplePoint(), 0, 5, ALL_LINES, Ways()[0]);
  ASSERT_EQ(reference.size(), 6u);
  EXPECT_EQ(reference[0], "x=6182315.35 413267.25 0.430710246808931");
  EXPECT_EQ(reference[5], "Min=0.430710246808931 dx1=-1.28 dy1=-0.47 dz1=-1.2 wz1=-0.17 m1=-1.8E-7");
  for (const Way& way : Ways()) {
    SCOPED_TRACE(way.name);
    EXPECT_EQ(GridLines(ExamplePoint(), 0, 5, ALL_LINES, way), reference);
    const std::vector<std::string> comma = GridLines(ExamplePoint(), 0, 1, ALL_LINES, way, ',');
    ASSERT_EQ(comma.size(), 2u);
    EXPECT_EQ(comma[0], "x=6182315,35 413267,25 0,430710246808931");
    EXPECT_EQ(comma[1], "Min=0,430710246808931 dx1=-1,28 dy1=-0,47 dz1=-1,2 wz1=-0,17 m1=-1,8E-7");
  }
}

// The first 2,000 combinations of the example: the stream's report (least
// at combination 1,549), the same report with the best combination's line
// when no line is kept, and with the lines within 5 cm, each after its
// combination number, in order.
TEST(GridSearch, FirstTwoThousandInEveryMode) {
  const CalibrationInput in = ExamplePoint();
  const std::vector<std::string> stream = GridLines(in, 0, 2000, ALL_LINES, Ways()[2]);
  ASSERT_EQ(stream.size(), 2001u);
  const std::string report = "Min=0.0448122201258959 dx1=-1.28 dy1=-0.47 dz1=-1.2 wz1=-0.17 m1=-1.8E-7";
  EXPECT_EQ(stream.back(), report);
  const std::string bestLine = "combination=1549 dx2=23 dy2=-143 dz2=-83 wx2=" + General(-0x1.998p-58) +
                               " wy2=" + General(-0x1.70a3d70a3d709p-2) + " wz2=" +
                               General(-0x1.28f5c28f5c28ep-1) + " m2=-2.5E-7";
  const double limit = 0.05;  // metres; no printed distance of the range lies within 1e-9 of it (checked)
  std::vector<std::string> within;
  for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
    const double d = DistanceOf(stream[i]);
    ASSERT_GT(std::fabs(d - limit), 1e-9) << stream[i];
    if (d <= limit) within.push_back(std::to_string(i + 1) + " " + stream[i]);
  }
  ASSERT_FALSE(within.empty());
  for (const Way& way : Ways()) {
    if (way.lineByLine) continue;  // the modes that keep some lines run the exact search
    SCOPED_TRACE(way.name);
    EXPECT_EQ(GridLines(in, 0, 2000, NO_LINES, way), (std::vector<std::string>{report, bestLine}));
    std::vector<std::string> expected = within;
    expected.push_back(report);
    expected.push_back(bestLine);
    EXPECT_EQ(GridLines(in, 0, 2000, {EmitMode::WithinDistance, limit}, way), expected);
  }
}

// Exact ties: between two wx2 subtrees of one translation, and between the
// last lines of a stage-one set and the first lines of the next (there the
// report's stage-one values tell the two apart). Every mode and way of
// running reports the earlier, the best combination's line names it, and
// the filter keeps both, in order.
TEST(GridSearch, TiesKeepTheEarliest) {
  const std::uint64_t node = CombinationsFrom(WY2), walk = 5000000 / node * node;
  const std::optional<tie_cases::Tie> ties[] = {
      tie_cases::TieAcross(ExamplePoint(), walk, walk + node, walk + 2 * node),
      tie_cases::TieBetweenSets(ExamplePoint()),
  };
  for (const std::optional<tie_cases::Tie>& tie : ties) {
    ASSERT_TRUE(tie.has_value());
    SCOPED_TRACE(tie->earlier);
    const std::string report = ReportOf(tie->earlier, tie->distance);
    const bool twoSets = tie->earlier / STAGE_TWO_COMBINATIONS != tie->later / STAGE_TWO_COMBINATIONS;
    if (twoSets) {
      ASSERT_NE(report, ReportOf(tie->later, tie->distance));
    }
    const std::string number = "combination=" + std::to_string(tie->earlier + 1) + " ";
    for (const Way& way : Ways()) {
      SCOPED_TRACE(way.name);
      const std::vector<std::string> stream = GridLines(tie->input, tie->first, tie->count, ALL_LINES, way);
      ASSERT_EQ(stream.size(), tie->count + 1);
      EXPECT_EQ(stream.back(), report);
      if (way.lineByLine) continue;
      const std::vector<std::string> best = GridLines(tie->input, tie->first, tie->count, NO_LINES, way);
      ASSERT_EQ(best.size(), 2u);
      EXPECT_EQ(best[0], report);
      EXPECT_EQ(best[1].substr(0, number.size()), number);
      const std::vector<std::string> kept =
          GridLines(tie->input, tie->first, tie->count, {EmitMode::WithinDistance, tie->distance}, way);
      ASSERT_EQ(kept.size(), 4u);
      EXPECT_EQ(kept[0], std::to_string(tie->earlier + 1) + " " + stream[tie->earlier - tie->first]);
      EXPECT_EQ(kept[1], std::to_string(tie->later + 1) + " " + stream[tie->later - tie->first]);
      EXPECT_EQ(kept[2], report);
      EXPECT_EQ(kept[3], best[1]);
    }
  }
}

}  // namespace
}  // namespace calibration
