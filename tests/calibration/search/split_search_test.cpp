// The split search: its coupling bound as a bound (every exact point inside
// it, swept over every slice), and its answers against the exhaustive
// evaluation of the same ranges: least distance, earliest combination, the
// lines within a limit, a constructed tie, ranges that start and end inside
// sets and slices, and sets without a model handed on in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "calibration/search/pruned_cases.hpp"
#include "calibration/search/tables/split_search.hpp"
#include "calibration/tie_cases.hpp"

namespace calibration {
namespace {

using pruned_cases::Points;

// What the split search hands the receiver, with the split forced on
// whatever the range's size.
struct SplitRun {
  bool ran;
  SearchBest best;
  std::vector<KeptEvaluation> kept;
  std::uint64_t exhaustive;
  std::uint64_t decided;
  PruneStats stats;
};

SplitRun RunSplit(const CalibrationInput& in, std::uint64_t first, std::uint64_t count, PruneGoal goal) {
  SplitRun run{};
  pruned_cases::CollectingReceiver receiver(in, goal.within ? goal.limit : 0);
  SplitStats split;
  const std::optional<SearchBest> best =
      SplitSearch(in, first, count, goal, UsableCpuCount(), receiver, run.stats, split, 0);
  run.ran = best.has_value();
  if (best) run.best = *best;
  run.kept = receiver.kept;
  run.exhaustive = receiver.exhaustive;
  run.decided = receiver.decided;
  return run;
}

SearchBest Exhaustive(const CalibrationInput& in, std::uint64_t first, std::uint64_t count) {
  SearchBest best;
  DiscardSink sink;
  StreamSearch(in, first, count, sink, best, UsableCpuCount(), nullptr);
  return best;
}

void ExpectSameBest(const SearchBest& got, const SearchBest& want) {
  EXPECT_EQ(got.found, want.found);
  EXPECT_EQ(got.distance, want.distance);
  EXPECT_EQ(got.combination, want.combination);
  EXPECT_EQ(0, std::memcmp(&got.set, &want.set, sizeof(ParameterSet)));
}

// The line's projected point lies within r_a (|dX| + |dY|) of the control
// point plus p_a plus G(t), at the corners of every slice (stage-one and
// stage-two axes at their ends) and at combinations strided through the
// grid, for every point with a model. The largest ratio of error to bound
// observed is printed; the bound must also stay small enough to be of use.
TEST(SplitSearchCoupling, ExactPointsInsideTheBound) {
  for (const auto& [name, in, modelled] : Points()) {
    SCOPED_TRACE(name);
    if (!modelled) {
      EXPECT_FALSE(SampleCoupling(in, 12345).valid);
      continue;
    }
    std::vector<std::uint64_t> samples;
    for (int m1 = 0; m1 < SEARCH_AXES[M1].count; ++m1)
      for (int corner = 0; corner < 64; ++corner) {
        GridPosition pos{};
        pos[M1] = m1;
        for (int a = DX1; a <= WZ1; ++a) pos[a] = ((corner >> a) & 1) * (SEARCH_AXES[a].count - 1);
        for (int a = DX2; a <= WZ2; ++a)
          pos[a] = ((corner >> (a - DX2)) & 1) * (SEARCH_AXES[a].count - 1);
        std::uint64_t c = 0;
        for (int a = 0; a < AXIS_COUNT; ++a) c = c * SEARCH_AXES[a].count + pos[a];
        samples.push_back(c);
        samples.push_back(c ^ 1);  // odd and even: about the reference's model and the set's own
      }
    for (std::uint64_t c = 11; c < COMBINATION_COUNT; c += COMBINATION_COUNT / 2003) samples.push_back(c);
    double worstRatio = 0, widest = 0;
    for (const std::uint64_t c : samples) {
      const CouplingSample s = SampleCoupling(in, c);
      ASSERT_TRUE(s.valid) << c;
      const double error = std::fabs(s.X - s.modelX) + std::fabs(s.Y - s.modelY);
      ASSERT_LE(error, s.bound) << "combination " << c;
      worstRatio = std::max(worstRatio, error / s.bound);
      widest = std::max(widest, s.bound);
    }
    std::printf("[ coupling ] %-32s largest error/bound %.3f, widest bound %.2e m\n", name, worstRatio, widest);
    EXPECT_LT(widest, 1e-4);
  }
}

// A slice's reach bounds how far any line's distance lies from the
// reference set's line with the same stage-two values, and so every
// distance of the slice is at least the reference's lower bound minus the
// reach: swept over the corners of every slice and strided combinations.
TEST(SplitSearchCoupling, SliceReachBoundsEveryLine) {
  for (const auto& [name, in, modelled] : Points()) {
    SCOPED_TRACE(name);
    if (!modelled) continue;
    double worstRatio = 0, widest = 0;
    int valid = 0, samples = 0;
    const auto check = [&](std::uint64_t c) {
      ++samples;
      const ReachSample s = SampleSliceReach(in, c);
      if (!s.valid) return;
      ++valid;
      const double gap = std::fabs(s.distance - s.referenceDistance);
      ASSERT_LE(gap, s.reach) << "combination " << c;
      ASSERT_GE(s.distance, s.lower - s.reach) << "combination " << c;
      worstRatio = std::max(worstRatio, gap / s.reach);
      widest = std::max(widest, s.reach);
    };
    for (int m1 = 0; m1 < SEARCH_AXES[M1].count; ++m1)
      for (int corner = 0; corner < 32; ++corner) {
        GridPosition pos{};
        pos[M1] = m1;
        for (int a = DX1; a <= WZ1; ++a) pos[a] = ((corner >> a) & 1) * (SEARCH_AXES[a].count - 1);
        pos[WX2] = (corner >> 4) * (SEARCH_AXES[WX2].count - 1);
        pos[DY2] = (corner >> 4) * (SEARCH_AXES[DY2].count - 1);
        std::uint64_t c = 0;
        for (int a = 0; a < AXIS_COUNT; ++a) c = c * SEARCH_AXES[a].count + pos[a];
        check(c);
      }
    for (std::uint64_t c = 5; c < COMBINATION_COUNT; c += COMBINATION_COUNT / 1009) check(c);
    std::printf("[ reach ] %-32s %d of %d bounded, largest gap/reach %.3f, widest reach %.2e m\n", name, valid,
                samples, worstRatio, widest);
    EXPECT_EQ(valid, samples);  // every slice of these points is bounded whole
    // The sets of a slice lie within about a metre of each other, the
    // slices of most points 170 m and more apart: a reach of a few metres
    // leaves those out whole.
    EXPECT_LT(widest, 10.0);
  }
}

// Same least distance and the same (earliest) combination as the exhaustive
// run: the first sets, a range across the m1 wrap that starts and ends
// inside sets, and a range deep in the grid.
TEST(SplitSearch, BestMatchesExhaustive) {
  struct Range {
    std::uint64_t first, count;
  };
  constexpr std::uint64_t S = STAGE_TWO_COMBINATIONS;
  const Range ranges[] = {
      {0, 2 * S},                              // the first two sets (m1 at its first two values)
      {12 * S + 1234567, S},                   // inside set 12 to inside set 13, across the m1 wrap
      {2666000 * S + 999, S},                  // deep, across a set boundary
  };
  for (const auto& [name, in, modelled] : Points()) {
    for (const Range& r : ranges) {
      SCOPED_TRACE(std::string(name) + " from " + std::to_string(r.first));
      const SplitRun run = RunSplit(in, r.first, r.count, PruneGoal{});
      ASSERT_TRUE(run.ran);
      ExpectSameBest(run.best, Exhaustive(in, r.first, r.count));
      EXPECT_EQ(run.decided, r.first + r.count);
      EXPECT_LT(run.stats.evaluated, r.count / 1000);
      EXPECT_EQ(run.exhaustive == 0, modelled);
    }
  }
}

// Every line within the limit, in order, with the exact values of its line.
TEST(SplitSearch, WithinMatchesFilteredStream) {
  const auto points = Points();
  for (const std::size_t p : {std::size_t{0}, std::size_t{7}}) {
    const CalibrationInput& in = points[p].input;
    for (double limit : {0.0123456789, 0.5}) {
      SCOPED_TRACE(std::string(points[p].name) + ", limit " + std::to_string(limit));
      const std::uint64_t first = 3 * STAGE_TWO_COMBINATIONS / 2, count = STAGE_TWO_COMBINATIONS;
      const pruned_cases::WithinRun want = pruned_cases::RunBothWithin(in, first, count, limit);
      ASSERT_EQ(want.ambiguous, 0u);
      const SplitRun run = RunSplit(in, first, count, PruneGoal{true, limit});
      ASSERT_TRUE(run.ran);
      ASSERT_EQ(run.kept.size(), want.expected.size());
      for (std::size_t i = 0; i < want.expected.size(); ++i) {
        ASSERT_EQ(run.kept[i].combination, want.expected[i]);
        const Evaluation e = EvaluatePoint(in, SetAt(PositionOf(want.expected[i])));
        EXPECT_EQ(run.kept[i].evaluation.distance, e.distance);
        EXPECT_EQ(run.kept[i].evaluation.point.X, e.point.X);
        EXPECT_EQ(run.kept[i].evaluation.point.Y, e.point.Y);
      }
      ExpectSameBest(run.best, want.exhaustive);
    }
  }
}

// A limit that keeps more lines than the candidates' cap: the split search
// declines before it hands anything on, and the per-set walk (which hands
// such runs to the stream) takes the range.
TEST(SplitSearch, DeclinesALimitBeyondItsCap) {
  const CalibrationInput in = Points()[0].input;
  struct Receiver final : PrunedReceiver {
    int calls = 0;
    void Keep(const KeptEvaluation&) override { ++calls; }
    void Exhaustive(std::uint64_t, std::uint64_t, SearchBest&) override { ++calls; }
    void Decided(std::uint64_t, const SearchBest&) override { ++calls; }
  } receiver;
  PruneStats stats;
  SplitStats split;
  const std::optional<SearchBest> best = SplitSearch(in, 0, 2 * STAGE_TWO_COMBINATIONS, PruneGoal{true, 1e300},
                                                     UsableCpuCount(), receiver, stats, split, 0);
  EXPECT_FALSE(best.has_value());
  EXPECT_TRUE(split.declined);
  EXPECT_EQ(receiver.calls, 0);
}

// A control point exactly midway between two neighbouring lines (their sums
// of X and of Y even in units in the last place, so the midpoint is a
// double and both distances are the same double): of the two, the earlier
// is the answer, over a run of wz2 that holds both.
TEST(SplitSearch, TieKeepsTheEarliest) {
  int ties = 0;
  for (std::uint64_t c = 6000000; ties < 3 && c < 6000000 + 51 * 400; c += 51) {
    const std::uint64_t a = c + 25;  // mid-run: the run's other lines lie farther off
    const std::optional<CalibrationInput> midway = tie_cases::MidwayAfter(Points()[1].input, a);
    if (!midway) continue;
    const CalibrationInput& in = *midway;
    const double da = EvaluatePoint(in, SetAt(PositionOf(a))).distance;
    const double db = EvaluatePoint(in, SetAt(PositionOf(a + 1))).distance;
    ASSERT_EQ(da, db);
    const std::uint64_t first = c, count = 51;
    const SearchBest want = Exhaustive(in, first, count);
    if (want.distance != da) continue;  // another line of the run is nearer
    ++ties;
    SCOPED_TRACE(a);
    EXPECT_EQ(want.combination, a);
    const SplitRun run = RunSplit(in, first, count, PruneGoal{});
    ASSERT_TRUE(run.ran);
    ExpectSameBest(run.best, want);
  }
  EXPECT_EQ(ties, 3);
}

// Sets without a model go to the exhaustive evaluation, between the lines
// kept before them and after them. At a height of -6,224,700 m the margin of
// every set's model is near its limit: the sets with m1 at its first value
// keep their models, the others (sets 1 to 12 of the range) exceed it.
TEST(SplitSearch, SetsWithoutModelHandedOnInOrder) {
  const CalibrationInput in = pruned_cases::NearControl(
      pruned_cases::Point(55, 45, 20, 37, 37, 0, 39, -6224700, 0, 0), 0.004, -0.003);
  struct Receiver final : PrunedReceiver {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> events;  // kept: (c, c + 1); parts: (lo, hi)
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parts;
    void Keep(const KeptEvaluation& k) override { events.emplace_back(k.combination, k.combination + 1); }
    void Exhaustive(std::uint64_t lo, std::uint64_t hi, SearchBest&) override {
      events.emplace_back(lo, hi);
      parts.emplace_back(lo, hi);
    }
    void Decided(std::uint64_t, const SearchBest&) override {}
  } receiver;
  constexpr std::uint64_t S = STAGE_TWO_COMBINATIONS;
  PruneStats stats;
  SplitStats split;
  const std::optional<SearchBest> best =
      SplitSearch(in, 0, 14 * S, PruneGoal{true, 0.05}, 2, receiver, stats, split, 0);
  ASSERT_TRUE(best.has_value());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
  for (std::uint64_t s = 1; s <= 12; ++s) expected.emplace_back(s * S, (s + 1) * S);
  EXPECT_EQ(receiver.parts, expected);
  std::uint64_t before = 0, after = 0;
  for (std::size_t i = 0; i < receiver.events.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(receiver.events[i - 1].second, receiver.events[i].first) << i;
    }
    before += receiver.events[i].second <= S;
    after += receiver.events[i].first >= 13 * S;
  }
  EXPECT_GT(before, 0u);
  EXPECT_GT(after, 0u);
}

}  // namespace
}  // namespace calibration
