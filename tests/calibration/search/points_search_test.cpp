// The search of several control points against its definition, the plain
// loop over the line-by-line evaluation, on ranges of the built-in grid:
// the least objective, the earliest combination that has it, and with a
// limit the same kept combinations with the same objectives in the same
// order; both fits, one to twenty points, a blunder, exact recoveries and
// ties, points whose sets have no model among points whose sets have; and
// the bounds the search rests on, as bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "calibration/model/control_point.hpp"
#include "calibration/platform/cpu_count.hpp"
#include "calibration/search/walk/points_search.hpp"
#include "calibration/search/points_cases.hpp"
#include "calibration/search/tables/points_split_search.hpp"
#include "calibration/search/pruned_cases.hpp"
#include "calibration/search/tables/split_search.hpp"
#include "calibration/tie_cases.hpp"

namespace calibration {
namespace {

// Collects what a search hands on, and checks the order it comes in.
class Collector final : public PointsReceiver {
 public:
  std::vector<PointsKept> kept;
  std::uint64_t decided = 0;
  bool ordered = true;
  std::size_t evaluating = 0;
  void Keep(const PointsKept& k) override {
    if (!kept.empty() && k.combination <= kept.back().combination) ordered = false;
    if (k.combination < decided) ordered = false;
    kept.push_back(k);
  }
  void Decided(std::uint64_t done, const PointsBest&) override {
    if (done < decided) ordered = false;
    decided = done;
  }
  void Evaluating(std::size_t) override { ++evaluating; }
};

struct Outcome {
  PointsBest best;
  std::vector<PointsKept> kept;
};

// The definition over [first, first + count): PointsSearchExhaustive on
// consecutive chunks on every CPU, merged in combination order by the
// strictly-less rule.
Outcome Definition(const std::vector<CalibrationInput>& points, std::uint64_t first, std::uint64_t count,
                   const PointsGoal& goal) {
  constexpr std::uint64_t CHUNK = 1 << 15;
  const std::uint64_t chunks = (count + CHUNK - 1) / CHUNK;
  std::vector<PointsBest> bests(chunks);
  std::vector<std::vector<PointsKept>> kept(chunks);
  std::atomic<std::uint64_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < UsableCpuCount(); ++t) {
    pool.emplace_back([&] {
      for (std::uint64_t i; (i = next.fetch_add(1)) < chunks;) {
        Collector c;
        const std::uint64_t lo = first + i * CHUNK, n = std::min(CHUNK, first + count - lo);
        bests[i] = PointsSearchExhaustive(points, lo, n, goal, c);
        kept[i] = std::move(c.kept);
      }
    });
  }
  for (std::thread& t : pool) t.join();
  Outcome out;
  for (std::uint64_t i = 0; i < chunks; ++i) {
    const PointsBest& b = bests[i];
    if (b.found && (!out.best.found || b.objective < out.best.objective)) out.best = b;
    out.kept.insert(out.kept.end(), kept[i].begin(), kept[i].end());
  }
  return out;
}

struct Searched {
  Outcome out;
  PruneStats stats;
  Collector receiver;
};

Searched Search(const std::vector<CalibrationInput>& points, std::uint64_t first, std::uint64_t count,
                const PointsGoal& goal, unsigned threads) {
  Searched s;
  s.out.best = PointsSearch(points, first, count, goal, threads, s.receiver, s.stats);
  s.out.kept = s.receiver.kept;
  return s;
}

// The split search forced on whatever the range's size, and what it hands on.
struct SplitRun {
  std::optional<PointsBest> best;
  Searched searched;
  SplitStats split;
};

SplitRun RunSplit(const std::vector<CalibrationInput>& points, std::uint64_t first, std::uint64_t count,
                  const PointsGoal& goal, unsigned threads) {
  SplitRun run;
  run.best = PointsSplitSearch(points, first, count, goal, threads, run.searched.receiver, run.searched.stats,
                               run.split, 0);
  if (run.best) run.searched.out.best = *run.best;
  run.searched.out.kept = run.searched.receiver.kept;
  return run;
}

void ExpectSame(const Searched& got, const Outcome& want, std::uint64_t end) {
  EXPECT_EQ(got.out.best.found, want.best.found);
  EXPECT_EQ(got.out.best.objective, want.best.objective);
  EXPECT_EQ(got.out.best.combination, want.best.combination);
  ASSERT_EQ(got.out.kept.size(), want.kept.size());
  for (std::size_t i = 0; i < want.kept.size(); ++i) {
    EXPECT_EQ(got.out.kept[i].combination, want.kept[i].combination) << i;
    EXPECT_EQ(got.out.kept[i].objective, want.kept[i].objective) << i;
  }
  EXPECT_TRUE(got.receiver.ordered);
  EXPECT_EQ(got.receiver.decided, end);
}

using points_cases::ExamplePoints;
using points_cases::Recovering;

// Twenty points about combination c with a few centimetres of scatter.
std::vector<CalibrationInput> Twenty(std::uint64_t c) { return points_cases::Twenty(c, 0.05); }

std::vector<CalibrationInput> First(std::vector<CalibrationInput> v, std::size_t n) {
  v.resize(n);
  return v;
}

constexpr std::uint64_t SET = STAGE_TWO_COMBINATIONS;

struct Case {
  const char* name;
  std::vector<CalibrationInput> points;
  std::uint64_t first, count;
  double limit;  // kept within (shown objective), 0: --best alone
};

std::vector<Case> Cases() {
  // A combination inside set 1 (m1 at its second value), and one just past
  // the m1 wrap (set 13).
  const std::uint64_t inside = SET + 5123457, pastWrap = 13 * SET + 777;
  const std::vector<CalibrationInput> example = ExamplePoints();
  return {
      {"two points, the example's answer far off", First(example, 2), 3 * SET - 900000, 1800000, 0},
      {"five points recovered, inside a set", First(Recovering(example, inside), 5), inside - 700000, 1400000,
       0.05},
      {"two points recovered, across two sets", First(Recovering(example, inside), 2), SET - 800000, 1600000,
       0.2},
      {"ten points, a blunder of 4 m", Recovering(example, inside, 3, 3.0, -2.6), inside - 200000, 400000, 4.2},
      {"five points across the m1 wrap", First(Recovering(example, pastWrap), 5), 12 * SET + SET - 500000,
       1000000, 0.1},
      {"twenty points with scatter", Twenty(inside), inside - 125000, 250000, 0.06},
      {"one point", First(Recovering(example, inside), 1), inside - 600000, 1200000, 0.03},
  };
}

// The search, and the split search forced on these small ranges (the
// search gives them to the per-set walk), on the ranges of the cases: both
// fits, with and without a limit; the split search also on one thread. One
// point the split search declines, having handed nothing on; twenty are
// more than its tables hold.
TEST(PointsSearch, SameAsTheDefinition) {
  for (const Case& c : Cases()) {
    for (Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
      for (bool within : {false, true}) {
        if (within && c.limit == 0) continue;
        SCOPED_TRACE(std::string(c.name) + (fit == Fit::LeastSquares ? ", least squares" : ", least maximum") +
                     (within ? ", within" : ""));
        const PointsGoal goal{fit, within, c.limit};
        const Outcome want = Definition(c.points, c.first, c.count, goal);
        const Searched got = Search(c.points, c.first, c.count, goal, UsableCpuCount());
        ExpectSame(got, want, c.first + c.count);
        if (within) {
          EXPECT_FALSE(want.kept.empty());
        }
        const SplitRun split = RunSplit(c.points, c.first, c.count, goal, UsableCpuCount());
        if (c.points.size() == 1) {
          EXPECT_FALSE(split.best.has_value());
          EXPECT_TRUE(split.split.declined);
          EXPECT_TRUE(split.searched.receiver.kept.empty());
          EXPECT_EQ(split.searched.receiver.decided, 0u);
          continue;
        }
        ASSERT_TRUE(split.best.has_value());
        ExpectSame(split.searched, want, c.first + c.count);
        if (within) continue;
        // Far fewer evaluated than the range holds.
        EXPECT_LT(got.stats.evaluated, c.count / 20);
        EXPECT_LT(split.searched.stats.evaluated, c.count / 20);
        ExpectSame(RunSplit(c.points, c.first, c.count, goal, 1).searched, want, c.first + c.count);
      }
    }
  }
}

// One core, and the calling thread alone (no worker), give the same.
TEST(PointsSearch, SameOnOneThread) {
  const std::uint64_t inside = SET + 5123457;
  const auto points = First(Recovering(ExamplePoints(), inside, 1, 0.7, 0.2), 4);
  const PointsGoal goal{Fit::LeastSquares, true, 0.3};
  const Outcome want = Definition(points, inside - 300000, 600000, goal);
  ExpectSame(Search(points, inside - 300000, 600000, goal, 1), want, inside + 300000);
  ExpectSame(Search(points, inside - 300000, 600000, goal, 3), want, inside + 300000);
}

// Recovery: every point's control point at the exact projected point of one
// combination makes its objective 0, the least there is; the search finds
// that combination (or an earlier one with objective 0).
TEST(PointsSearch, RecoversTheCombination) {
  for (std::uint64_t c : {std::uint64_t{SET + 5123457}, std::uint64_t{7 * SET + 42}, std::uint64_t{13 * SET - 1}}) {
    const auto points = Recovering(ExamplePoints(), c);
    for (Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
      SCOPED_TRACE(c);
      const std::uint64_t first = c - std::min<std::uint64_t>(c, 200000);
      const Outcome want = Definition(points, first, 400000, PointsGoal{fit});
      const Searched got = Search(points, first, 400000, PointsGoal{fit}, UsableCpuCount());
      ExpectSame(got, want, first + 400000);
      EXPECT_EQ(got.out.best.objective, 0);
      EXPECT_LE(got.out.best.combination, c);
    }
  }
}

// An exact tie: a control point midway between two neighbouring lines (both
// distances the same double), taken twice and three times, so every
// point's distance ties as well and so does the objective; the earlier of
// the two lines wins, by the search and by the split search forced.
TEST(PointsSearch, TieKeepsTheEarliest) {
  int ties = 0;
  for (std::uint64_t c = 6000000; ties < 2 && c < 6000000 + 51 * 400; c += 51) {
    const std::uint64_t a = c + 25;
    const std::optional<CalibrationInput> midway = tie_cases::MidwayAfter(pruned_cases::Points()[1].input, a);
    if (!midway) continue;
    const CalibrationInput& in = *midway;
    ASSERT_EQ(EvaluatePoint(in, SetAt(PositionOf(a))).distance, EvaluatePoint(in, SetAt(PositionOf(a + 1))).distance);
    const std::uint64_t first = c - 51 * 21 * 3, count = 51 * 21 * 7;
    for (std::size_t n : {2, 3}) {
      const std::vector<CalibrationInput> points(n, in);
      for (Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
        const Outcome want = Definition(points, first, count, PointsGoal{fit});
        if (want.best.combination != a) continue;  // another line is nearer
        ++ties;
        SCOPED_TRACE(a);
        ExpectSame(Search(points, first, count, PointsGoal{fit}, UsableCpuCount()), want, first + count);
        ExpectSame(RunSplit(points, first, count, PointsGoal{fit}, UsableCpuCount()).searched, want, first + count);
      }
    }
  }
  EXPECT_GE(ties, 2);
}

// One point: the single-point search's combination, and the same as the
// definition with a limit.
TEST(PointsSearch, OnePointGivesTheSinglePointAnswer) {
  for (const pruned_cases::NamedPoint& p : pruned_cases::Points()) {
    if (!p.modelled) continue;
    SCOPED_TRACE(p.name);
    const std::uint64_t first = 4 * SET + 123, count = 2 * SET;
    pruned_cases::CollectingReceiver single(p.input, 0);
    PruneStats stats;
    const SearchBest want = ExactSearch(p.input, first, count, PruneGoal{}, UsableCpuCount(), single, stats);
    const Searched got = Search({p.input}, first, count, PointsGoal{}, UsableCpuCount());
    EXPECT_EQ(got.out.best.combination, want.combination);
    EXPECT_EQ(got.out.best.objective, Objective(Fit::LeastSquares, &want.distance, 1));
  }
}

// Points whose sets have no model (a second of arc from the pole) among
// points whose sets have: the sets go to the plain loop on the calling
// thread, which names each point before it evaluates it.
TEST(PointsSearch, SetsWithoutAModelGoToThePlainLoop) {
  const std::vector<pruned_cases::NamedPoint> named = pruned_cases::Points();
  const CalibrationInput pole = named.back().input;
  ASSERT_FALSE(named.back().modelled);
  std::vector<CalibrationInput> points = First(Recovering(ExamplePoints(), SET + 5123457), 3);
  points.insert(points.begin() + 1, pole);
  const std::uint64_t first = SET - 20000, count = 60000;
  for (Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
    const PointsGoal goal{fit, true, 400};
    const Outcome want = Definition(points, first, count, goal);
    const Searched got = Search(points, first, count, goal, UsableCpuCount());
    ExpectSame(got, want, first + count);
    EXPECT_EQ(got.stats.setsExhaustive, 2u);
    EXPECT_EQ(got.receiver.evaluating, count * points.size());
  }
}

// A limit that keeps more than the search holds: the rest goes to the
// plain loop, in order.
TEST(PointsSearch, ALimitThatKeepsMuchStreamsInOrder) {
  const auto points = First(ExamplePoints(), 2);
  const PointsGoal goal{Fit::LeastMaximum, true, 1e9};
  const std::uint64_t first = 2 * SET - 30000, count = 60000;
  const Outcome want = Definition(points, first, count, goal);
  ASSERT_EQ(want.kept.size(), count);
  ExpectSame(Search(points, first, count, goal, UsableCpuCount()), want, first + count);
}

// A slice's lower bound is below every distance of the slice (sampled over
// the grid, each sample in a slice of its own m1 value), for the example's
// points and the table of points; the pole has none.
TEST(PointsBound, SliceLowerBoundIsBelowEveryDistance) {
  std::vector<CalibrationInput> points = ExamplePoints();
  for (const pruned_cases::NamedPoint& p : pruned_cases::Points()) points.push_back(p.input);
  std::mt19937_64 random(13);
  int bounded = 0;
  for (const CalibrationInput& in : points) {
    for (int k = 0; k < SEARCH_AXES[M1].count; k += 4) {
      const std::optional<double> lower = SliceLowerBound(in, k);
      if (!lower) continue;
      ++bounded;
      for (int sample = 0; sample < 200; ++sample) {
        GridPosition pos = PositionOf(random() % COMBINATION_COUNT);
        pos[M1] = k;
        ASSERT_LE(*lower, EvaluatePoint(in, SetAt(pos)).distance) << k;
      }
    }
  }
  EXPECT_GT(bounded, 40);
  EXPECT_FALSE(SliceLowerBound(pruned_cases::Points().back().input, 0).has_value());
}


// A grid of the user's: the axes changed, each as start, step and count.
struct UserAxis {
  int axis;
  double start;
  geodesy::Real step;
  int count;
};

Grid UserGrid(const std::vector<UserAxis>& changes, double m2) {
  GridAxes axes = SEARCH_AXES;
  for (const UserAxis& c : changes) axes[c.axis] = {SEARCH_AXES[c.axis].field, c.start, c.step, c.count};
  GridProblem problem;
  const std::optional<Grid> grid = MakeGrid(axes, m2, problem);
  EXPECT_TRUE(grid.has_value());
  return *grid;
}

// The definition written again for a user's grid without its positions:
// the odometer advanced by hand, every axis's values accumulated here (the
// previous value plus the step in the extended type, rounded to a double),
// the objective folded by the strictly-less rule.
Outcome ByOdometer(const std::vector<CalibrationInput>& points, const std::vector<UserAxis>& changes, double m2,
                   const PointsGoal& goal) {
  GridAxes axes = SEARCH_AXES;
  for (const UserAxis& c : changes) axes[c.axis] = {SEARCH_AXES[c.axis].field, c.start, c.step, c.count};
  std::array<std::vector<double>, AXIS_COUNT> values;
  for (int a = 0; a < AXIS_COUNT; ++a) {
    double v = axes[a].start;
    for (int k = 0; k < axes[a].count; ++k) {
      values[a].push_back(v);
      v = static_cast<double>(static_cast<geodesy::Real>(v) + axes[a].step);
    }
  }
  Outcome out;
  GridPosition pos{};
  std::vector<double> d(points.size());
  for (std::uint64_t c = 0;; ++c) {
    ParameterSet set{};
    set.m2 = m2;
    for (int a = 0; a < AXIS_COUNT; ++a) set.*axes[a].field = values[a][pos[a]];
    for (std::size_t i = 0; i < points.size(); ++i) d[i] = EvaluatePoint(points[i], set).distance;
    const double objective = Objective(goal.fit, d.data(), points.size());
    if (goal.within && ShownObjective(goal.fit, objective, points.size()) <= goal.limit) {
      out.kept.push_back({c, objective});
    }
    if (!out.best.found || objective < out.best.objective) out.best = {true, objective, c};
    int a = AXIS_COUNT - 1;
    while (a >= 0 && ++pos[a] == axes[a].count) pos[a--] = 0;
    if (a < 0) break;
  }
  return out;
}

struct UserGridCase {
  const char* name;
  std::vector<UserAxis> changes;
  double m2;
  bool modelled;  // the sets' models are built (false: the extent defeats them)
  std::vector<std::size_t> pointCounts = {1, 4};  // the example's first points
};

// Small grids near the example's answer: counts 1 to 5, negative steps, m2
// changed, an axis of more values than 16 bits number; and rotations about
// z of degrees, whose sets no model covers.
const UserGridCase USER_GRIDS[] = {
    {"counts 1 to 5",
     {{DX1, -0.95, 0.02L, 2}, {DY1, -0.21, 0.01L, 1}, {DZ1, -0.95, 0.01L, 3}, {WZ1, -0.17, 0.01L, 1},
      {M1, -1.8e-7, 0.01L * 1e-6L, 1}, {DX2, 22, 1.0L, 3}, {DY2, -144, 1.0L, 4}, {DZ2, -83, 1.0L, 1},
      {WX2, 0, 0.1L, 1}, {WY2, -0.36, 0.01L, 2}, {WZ2, -0.59, 0.01L, 5}},
     M2, true},
    {"negative steps",
     {{DX1, -0.9, -0.02L, 2}, {DY1, -0.2, -0.01L, 2}, {DZ1, -0.91, -0.01L, 2}, {WZ1, -0.17, 0.01L, 1},
      {M1, -1.7e-7, -0.01L * 1e-6L, 2}, {DX2, 24, -1.0L, 3}, {DY2, -142, -1.0L, 3}, {DZ2, -83, 1.0L, 1},
      {WX2, 0.1, -0.1L, 2}, {WY2, -0.33, -0.02L, 3}, {WZ2, -0.55, -0.01L, 4}},
     M2, true},
    {"m2 changed",
     {{DX1, -0.93, 0.01L, 1}, {DY1, -0.22, 0.01L, 3}, {DZ1, -0.93, 0.01L, 1}, {WZ1, -0.18, 0.01L, 2},
      {M1, -1.8e-7, 0.01L * 1e-6L, 1}, {DX2, 23, 1.0L, 2}, {DY2, -143, 1.0L, 3}, {DZ2, -84, 1.0L, 3},
      {WX2, -0.1, 0.1L, 1}, {WY2, -0.35, 0.01L, 3}, {WZ2, -0.57, 0.01L, 4}},
     -1.2e-7, true},
    {"wz2 of 33,000 values",
     {{DX1, -0.93, 0.01L, 1}, {DY1, -0.22, 0.01L, 1}, {DZ1, -0.93, 0.01L, 1}, {WZ1, -0.18, 0.01L, 1},
      {M1, -1.8e-7, 0.01L * 1e-6L, 1}, {DX2, 23, 1.0L, 1}, {DY2, -143, 1.0L, 1}, {DZ2, -84, 1.0L, 1},
      {WX2, -0.1, 0.1L, 1}, {WY2, -0.35, 0.01L, 1}, {WZ2, -1.42, 2e-5L, 33000}},
     M2, true, {2}},
    {"wz2 of degrees",
     {{DX1, -0.93, 0.01L, 2}, {DY1, -0.22, 0.01L, 1}, {DZ1, -0.93, 0.01L, 1}, {WZ1, -0.18, 0.01L, 1},
      {M1, -1.8e-7, 0.01L * 1e-6L, 2}, {DX2, 23, 1.0L, 2}, {DY2, -143, 1.0L, 2}, {DZ2, -84, 1.0L, 1},
      {WX2, -0.1, 0.1L, 1}, {WY2, -0.35, 0.01L, 2}, {WZ2, -0.57, 7200.0L, 3}},
     M2, false},
};

// On a user's grid the search, on one core and on several, both fits, with
// and without a limit 20% above the least, one point and four, gives what
// the odometer written out gives: the same least objective and combination,
// the same kept ones. Its sets are walked by their models, or where the
// grid's extent defeats them, evaluated by the plain loop.
TEST(PointsSearchUserGrid, MatchesTheOdometerWrittenOut) {
  for (const UserGridCase& g : USER_GRIDS) {
    const Grid grid = UserGrid(g.changes, g.m2);
    ASSERT_FALSE(grid.IsBuiltIn());
    for (const std::size_t n : g.pointCounts) {
      const std::vector<CalibrationInput> points = First(ExamplePoints(), n);
      for (const Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
        const Outcome least = ByOdometer(points, g.changes, g.m2, {fit, false, 0});
        ASSERT_TRUE(least.best.found);
        const double limit = ShownObjective(fit, least.best.objective, points.size()) * 1.2;
        const Outcome within = ByOdometer(points, g.changes, g.m2, {fit, true, limit});
        ASSERT_GT(within.kept.size(), 1u) << g.name;
        for (const PointsGoal goal : {PointsGoal{fit, false, 0}, PointsGoal{fit, true, limit}}) {
          const Outcome& want = goal.within ? within : least;
          for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(g.name) + (fit == Fit::LeastSquares ? " rms" : " max") +
                         (goal.within ? " within" : "") + " threads " + std::to_string(threads) + " points " +
                         std::to_string(n));
            Searched s;
            s.out.best = PointsSearch(points, grid, 0, grid.Combinations(), goal, threads, s.receiver, s.stats);
            s.out.kept = s.receiver.kept;
            ExpectSame(s, want, grid.Combinations());
            const std::uint64_t sets = grid.Combinations() / grid.StageTwoCombinations();
            EXPECT_EQ(s.stats.sets, sets);
            EXPECT_EQ(s.stats.setsExhaustive, g.modelled ? 0 : sets);
            if (g.modelled) {
              EXPECT_GT(s.stats.setsVisited, 0u);
            } else {
              EXPECT_EQ(s.receiver.evaluating, grid.Combinations() * n);
            }
          }
        }
        Searched exhaustive;
        exhaustive.out.best =
            PointsSearchExhaustive(points, grid, 0, grid.Combinations(), {fit, true, limit}, exhaustive.receiver);
        exhaustive.out.kept = exhaustive.receiver.kept;
        ExpectSame(exhaustive, within, grid.Combinations());
      }
    }
  }
}

// A user's grid that is the built-in one with a dx1 value fewer numbers its
// combinations as the built-in grid does, up to the last dx1 value: a range
// there gives, by the user's grid, what the built-in grid's pruned search
// gives.
TEST(PointsSearchUserGrid, ThePrefixOfTheBuiltInGridAgreesWithItsSearch) {
  const Grid grid = UserGrid({{DX1, SEARCH_AXES[DX1].start, SEARCH_AXES[DX1].step, SEARCH_AXES[DX1].count - 1}}, M2);
  ASSERT_FALSE(grid.IsBuiltIn());
  const std::vector<CalibrationInput> points = First(ExamplePoints(), 3);
  const std::uint64_t first = 54737255338001 - 20000, count = 40000;
  for (const Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
    const PointsGoal goal{fit, true, 0.6};
    const Searched builtIn = Search(points, first, count, goal, 4);
    Searched user;
    user.out.best = PointsSearch(points, grid, first, count, goal, 4, user.receiver, user.stats);
    user.out.kept = user.receiver.kept;
    ExpectSame(user, builtIn.out, first + count);
    EXPECT_FALSE(builtIn.out.kept.empty());
  }
}

// Recoveries to objective 0 and sets without a model, by the split search
// (its ties are in TieKeepsTheEarliest): the earliest combination of the
// least objective, and the plain loop over the sets a model does not cover
// handed on in order (on every CPU; a fault there is the end-to-end tests').
TEST(PointsSplitSearch, RecoveriesAndSetsWithoutAModel) {
  for (std::uint64_t c : {std::uint64_t{7 * SET + 42}, std::uint64_t{13 * SET - 1}}) {
    SCOPED_TRACE(c);
    const auto points = Recovering(ExamplePoints(), c);
    const std::uint64_t first = c - 200000;
    const Outcome want = Definition(points, first, 400000, PointsGoal{Fit::LeastMaximum});
    const SplitRun run = RunSplit(points, first, 400000, PointsGoal{Fit::LeastMaximum}, UsableCpuCount());
    ExpectSame(run.searched, want, first + 400000);
    EXPECT_EQ(run.searched.out.best.objective, 0);
  }

  const CalibrationInput pole = pruned_cases::Points().back().input;
  std::vector<CalibrationInput> points = First(Recovering(ExamplePoints(), SET + 5123457), 3);
  points.insert(points.begin() + 1, pole);
  const std::uint64_t first = SET - 20000, count = 60000;
  const PointsGoal goal{Fit::LeastSquares, true, 400};
  const Outcome want = Definition(points, first, count, goal);
  const SplitRun run = RunSplit(points, first, count, goal, UsableCpuCount());
  ExpectSame(run.searched, want, first + count);
  // Evaluated on every CPU: no block faulted, so no point was named.
  EXPECT_EQ(run.searched.stats.setsExhaustive, 2u);
  EXPECT_EQ(run.searched.receiver.evaluating, 0u);
}

// A limit that keeps more pairs than the split search holds (11 M against
// its 2^23, with the lists counted now and then: beyond what they may hold
// uncounted): it declines, having handed nothing on, and the search of the
// range goes on by the per-set walk.
TEST(PointsSplitSearch, DeclinesWhatItCannotHold) {
  const auto points = First(ExamplePoints(), 2);
  const PointsGoal goal{Fit::LeastMaximum, true, 1e9};
  const SplitRun run = RunSplit(points, 0, 11000000, goal, UsableCpuCount());
  EXPECT_FALSE(run.best.has_value());
  EXPECT_TRUE(run.split.declined);
  EXPECT_TRUE(run.searched.receiver.kept.empty());
  EXPECT_EQ(run.searched.receiver.decided, 0u);
}

}  // namespace
}  // namespace calibration
