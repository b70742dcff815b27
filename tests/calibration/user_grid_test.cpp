// The grid search over grids other than the built-in one: for small grids
// with counts from 1 to 7, negative and zero steps, a single-value axis, a
// changed m2, values that stall as they accumulate and an extent the bound's
// model declines, every mode (every line, the lines within a distance, the
// best alone) and every way of running (line by line, one core, several)
// writes exactly what the line-by-line evaluation of the same grid writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calibration/grid_search.hpp"
#include "calibration/output/report_lines.hpp"
#include "calibration/platform/cpu_count.hpp"
#include "calibration/search/engine_cases.hpp"
#include "calibration/search/stream/line_search.hpp"
#include "calibration/search/walk/walk_search.hpp"

namespace calibration {
namespace {

using engine_cases::Point;

// One axis set by the user: its index, start, step and count.
struct AxisChange {
  int axis;
  double start;
  geodesy::Real step;
  int count;
};

struct GridCase {
  const char* name;
  std::vector<AxisChange> changes;
  double m2 = M2;
  bool modelled = true;  // the bound's model applies to some set (the walk is entered)
};

// Near the example's least distance: 3 .. 7 values an axis, so that the
// walk has rows and slabs to rule out.
const std::vector<AxisChange> AROUND_BEST = {
    {DX1, -0.94, 0.01L, 2}, {DY1, -0.2, -0.01L, 1}, {DZ1, -0.93, 0.01L, 2}, {WZ1, -0.17, 0.01L, 1},
    {M1, -1.8e-7, 0.01L * 1e-6L, 1}, {DX2, 22, 1.0L, 3},  {DY2, -144, 1.0L, 4},  {DZ2, -84, 1.0L, 3},
    {WX2, -0.1, 0.1L, 3},  {WY2, -0.37, 0.01L, 4}, {WZ2, -0.6, 0.01L, 5},
};

std::vector<AxisChange> With(std::vector<AxisChange> base, std::vector<AxisChange> more) {
  for (const AxisChange& c : more) {
    for (AxisChange& b : base) {
      if (b.axis == c.axis) b = c;
    }
  }
  return base;
}

std::vector<GridCase> Cases() {
  return {
      {"around the best", AROUND_BEST},
      {"negative steps", With(AROUND_BEST, {{DY2, -140, -1.0L, 4}, {WZ2, -0.54, -0.01L, 6}, {WY2, -0.33, -0.01L, 4},
                                            {M1, -1.7e-7, -0.01L * 1e-6L, 2}})},
      {"zero steps", With(AROUND_BEST, {{DX2, 23, 0.0L, 3}, {WZ2, -0.57, 0.0L, 4}, {DZ1, -0.93, 0.0L, 2}})},
      {"single values", With(AROUND_BEST, {{DY2, -143, 1.0L, 1}, {WX2, 0, 0.1L, 1}, {WZ2, -0.57, 0.01L, 1}})},
      {"counts 1 to 7", {{DX1, -0.93, 0.01L, 1}, {DY1, -0.21, 0.01L, 2}, {DZ1, -0.94, 0.01L, 3},
                         {WZ1, -0.18, 0.01L, 1}, {M1, -1.9e-7, 0.01L * 1e-6L, 1}, {DX2, 21, 1.0L, 4},
                         {DY2, -145, 1.0L, 5}, {DZ2, -83, 1.0L, 1}, {WX2, -0.3, 0.1L, 6},
                         {WY2, -0.38, 0.01L, 2}, {WZ2, -0.6, 0.01L, 7}}},
      {"m2 changed", AROUND_BEST, -1.2e-7},
      // A step far below the values' spacing: the wy2 values stall, the axis
      // is not regularly spaced and its slabs give every value.
      {"a step below the values' spacing", With(AROUND_BEST, {{WY2, -0.35, 1e-30L, 4}})},
      // Rotations of 10^16 arc-seconds (stalling too): beyond the sizes the
      // model is certified for, every set goes to the plain loop.
      {"huge values", With(AROUND_BEST, {{WZ2, 1e16, 1.0L, 3}}), M2, false},
      // Translations of kilometres: the model's margin is too coarse, every
      // set goes to the plain loop.
      {"kilometre steps", With(AROUND_BEST, {{DX2, -5000, 5000.0L, 3}, {DY2, -150000, 100000.0L, 3}}), M2,
       false},
  };
}

Grid GridOf(const GridCase& c) {
  GridAxes axes = SEARCH_AXES;
  for (const AxisChange& change : c.changes) {
    axes[change.axis].start = change.start;
    axes[change.axis].step = change.step;
    axes[change.axis].count = change.count;
  }
  GridProblem problem;
  const std::optional<Grid> grid = MakeGrid(axes, c.m2, problem);
  EXPECT_TRUE(grid.has_value());
  return *grid;
}

// The example point with its control point moved to within a few
// centimetres of the grid's combination `near`, so the within mode keeps lines.
CalibrationInput PointNear(const Grid& grid, std::uint64_t near, double dx, double dy) {
  CalibrationInput in = Point(55, 45, 20, 37, 37, 0, 39, 150, 0, 0);
  const Evaluation e = EvaluatePoint(in, grid.SetAt(grid.PositionOf(near)));
  in.controlX = e.point.X + dx;
  in.controlY = e.point.Y + dy;
  return in;
}

// What the line-by-line evaluation of the grid writes in a mode: its kept
// lines through the emit step, then the report (and the best line).
std::string Reference(const CalibrationInput& in, const Grid& grid, EmitFilter filter) {
  StringSink sink('.', 1 << 20);
  filter.writer = &MakeReportWriter(ReportFormat::Text);
  SearchBest best;
  ResultEmit emit(sink, best, filter);
  SearchRange(in, grid, 0, grid.Combinations(), emit);
  char* line = sink.Reserve(REPORT_LINE_MAX);
  sink.CommitLine(FormatReport(line, best, '.'));
  if (filter.mode != EmitMode::AllLines) {
    line = sink.Reserve(BEST_LINE_MAX);
    sink.CommitLine(FormatBestLine(line, best, '.'));
  }
  return sink.text();
}

std::string Searched(const CalibrationInput& in, const Grid& grid, EmitFilter filter, bool lineByLine,
                     unsigned threads) {
  StringSink sink('.', 1 << 20);
  SearchPlan plan;
  plan.grid = &grid;
  plan.first = 0;
  plan.count = grid.Combinations();
  plan.filter = filter;
  plan.writer = &MakeReportWriter(ReportFormat::Text);
  plan.lineByLine = lineByLine;
  plan.threads = threads;
  GridSearch(in, sink, plan);
  return sink.text();
}

// The walk's counters for the grid, with the plain parts evaluated line by
// line.
SearchStats StatsOf(const CalibrationInput& in, const Grid& grid) {
  struct Receiver final : SearchReceiver {
    Receiver(const CalibrationInput& in, const Grid& grid) : in(in), grid(grid) {}
    void Keep(const KeptFit&) override {}
    void Plain(std::uint64_t lo, std::uint64_t hi, FitBest& best) override {
      DiscardSink sink;
      SearchBest part;
      ResultEmit emit(sink, part, {EmitMode::None, 0});
      SearchRange(in, grid, lo, hi - lo, emit);
      if (part.found) best.Record(part.distance, part.combination);
    }
    void Decided(std::uint64_t, const FitBest&) override {}
    const CalibrationInput& in;
    const Grid& grid;
  } receiver(in, grid);
  SearchStats stats;
  WalkSearch({in}, grid, 0, grid.Combinations(), SearchGoal{}, 1, receiver, stats);
  return stats;
}

TEST(UserGrid, EveryModeAndWayWritesTheLineByLineBytes) {
  for (const GridCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Grid grid = GridOf(c);
    ASSERT_FALSE(grid.IsBuiltIn());
    // Near a combination in the middle of the grid, and one far from all.
    for (const CalibrationInput& in : {PointNear(grid, grid.Combinations() / 2, 0.013, -0.021),
                                       PointNear(grid, 0, 30, 40)}) {
      const struct {
        const char* name;
        EmitFilter filter;
      } modes[] = {{"every line", {EmitMode::AllLines, 0}},
                   {"within 5 cm", {EmitMode::WithinDistance, 0.05}},
                   {"within 0", {EmitMode::WithinDistance, 0}},
                   {"best", {EmitMode::None, 0}}};
      for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        const std::string expected = Reference(in, grid, mode.filter);
        EXPECT_EQ(Searched(in, grid, mode.filter, true, 1), expected) << "line by line";
        EXPECT_EQ(Searched(in, grid, mode.filter, false, 1), expected) << "one core";
        EXPECT_EQ(Searched(in, grid, mode.filter, false, 3), expected) << "three cores";
      }
    }
  }
}

// The cases are what they say: the walk is entered where the model applies,
// and declined where the extent defeats it.
TEST(UserGrid, TheBoundAppliesWhereTheModelDoes) {
  for (const GridCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Grid grid = GridOf(c);
    const SearchStats stats = StatsOf(PointNear(grid, grid.Combinations() / 2, 0.013, -0.021), grid);
    EXPECT_EQ(stats.sets, grid.Combinations() / grid.StageTwoCombinations());
    if (c.modelled) {
      EXPECT_LT(stats.setsExhaustive, stats.sets);
      EXPECT_LT(stats.evaluated, grid.Combinations());
    } else {
      EXPECT_EQ(stats.setsExhaustive, stats.sets);
    }
  }
}

// The built-in grid's axes given again are the built-in grid, with its paths.
TEST(UserGrid, TheBuiltInAxesGivenAgainAreTheBuiltInGrid) {
  GridProblem problem;
  const std::optional<Grid> same = MakeGrid(SEARCH_AXES, M2, problem);
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(same->IsBuiltIn());
  EXPECT_EQ(same->Combinations(), COMBINATION_COUNT);
  for (int a = 0; a < AXIS_COUNT; ++a) {
    for (int k = 0; k < SEARCH_AXES[a].count; ++k) EXPECT_EQ(same->AxisValue(a, k), AxisValue(a, k));
  }
  EXPECT_FALSE(MakeGrid(SEARCH_AXES, -2.4e-7, problem)->IsBuiltIn());
}

}  // namespace
}  // namespace calibration
