// The pruned search against the exhaustive evaluation of the same ranges,
// and its model against exact evaluations sampled across the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "calibration/platform/fp_environment.hpp"
#include "calibration/search/pruned_cases.hpp"
#include "calibration/tie_cases.hpp"

namespace calibration {
namespace {

using pruned_cases::Points;

// The model's error stays far inside its margin, and the margin stays small
// enough to rule subtrees out, for combinations spread over the whole grid
// (every stage-one set's model is built from that set's exact stage-one
// point, so a stride through the grid samples many models), with the
// projection model expanded about the set's own centre and about a
// neighbouring set's.
TEST(PrunedSearchModel, ErrorWellInsideMargin) {
  for (const auto& [name, in, modelled] : Points()) {
    SCOPED_TRACE(name);
    if (!modelled) {
      // The longitude correction's 1/cos B spreads a set over degrees: no
      // model, the search leaves every set to the exhaustive evaluation.
      EXPECT_FALSE(SampleModel(in, 12345, false).valid);
      continue;
    }
    double worstRatio = 0, widest = 0;
    for (std::uint64_t c = 7; c < COMBINATION_COUNT; c += COMBINATION_COUNT / 3001) {
      const ModelSample s = SampleModel(in, c, c % 2 == 1);
      ASSERT_TRUE(s.valid) << c;
      const double error = std::fabs(s.X - s.modelX) + std::fabs(s.Y - s.modelY);
      worstRatio = std::max(worstRatio, error / s.margin);
      widest = std::max(widest, s.margin);
    }
    EXPECT_LT(worstRatio, 0.05);
    EXPECT_LT(widest, 1e-5);
  }
}

// Same least distance and the same (earliest) combination as the exhaustive
// run, over whole stage-one sets near the answer (m1 at its first value) and
// far from it (later m1 values), and over a range that starts and ends
// inside sets.
TEST(PrunedSearch, BestMatchesExhaustive) {
  struct Range {
    std::uint64_t first, count;
  };
  const Range ranges[] = {
      {0, STAGE_TWO_COMBINATIONS},                                       // the first set
      {5 * STAGE_TWO_COMBINATIONS, STAGE_TWO_COMBINATIONS},                   // m1 = 0.04999982
      {2666000 * STAGE_TWO_COMBINATIONS + 1234567, 2 * STAGE_TWO_COMBINATIONS},  // deep, across a set boundary
  };
  for (const auto& [name, in, modelled] : Points()) {
    for (const Range& r : ranges) {
      SCOPED_TRACE(std::string(name) + " from " + std::to_string(r.first));
      const pruned_cases::BestRun run = pruned_cases::RunBoth(in, r.first, r.count);
      EXPECT_EQ(run.pruned.distance, run.exhaustive.distance);
      EXPECT_EQ(run.pruned.combination, run.exhaustive.combination);
      EXPECT_EQ(0, std::memcmp(&run.pruned.set, &run.exhaustive.set, sizeof(ParameterSet)));
      EXPECT_EQ(run.decided, r.first + r.count);
      EXPECT_LT(run.stats.evaluated, r.count / 1000);
      EXPECT_EQ(run.exhaustiveParts == 0, modelled);
    }
  }
}

// Every line within the limit, in order, with the exact values of its line.
TEST(PrunedSearch, WithinMatchesFilteredStream) {
  const auto points = Points();
  const CalibrationInput& in = points[0].input;
  for (double limit : {0.0123456789, 0.5, 3.33333}) {
    SCOPED_TRACE(limit);
    const std::uint64_t first = 3 * STAGE_TWO_COMBINATIONS / 2, count = STAGE_TWO_COMBINATIONS;
    const pruned_cases::WithinRun run = pruned_cases::RunBothWithin(in, first, count, limit);
    ASSERT_EQ(run.ambiguous, 0u);
    ASSERT_EQ(run.kept.size(), run.expected.size());
    for (std::size_t i = 0; i < run.expected.size(); ++i) {
      ASSERT_EQ(run.kept[i].combination, run.expected[i]);
      const Evaluation e = EvaluatePoint(in, SetAt(PositionOf(run.expected[i])));
      EXPECT_EQ(run.kept[i].evaluation.distance, e.distance);
      EXPECT_EQ(run.kept[i].evaluation.point.X, e.point.X);
      EXPECT_EQ(run.kept[i].evaluation.point.Y, e.point.Y);
    }
    EXPECT_EQ(run.pruned.distance, run.exhaustive.distance);
    EXPECT_EQ(run.pruned.combination, run.exhaustive.combination);
  }
}

// Of two combinations at exactly the same least distance the pruned search
// answers the earlier, as the exhaustive run does: both in one set's walk
// (in neighbouring wx2 subtrees of one translation), and in two sets (the
// later set's result folded after the earlier's), for the example point
// and a southern one.
TEST(PrunedSearch, TiesKeepTheEarliest) {
  constexpr std::uint64_t WX_NODE = CombinationsFrom(WY2);
  const std::uint64_t walk = 5000000 / CombinationsFrom(WX2) * CombinationsFrom(WX2) + 9 * WX_NODE;
  const auto points = Points();
  for (const std::size_t p : {std::size_t{0}, std::size_t{1}}) {
    for (const bool walkOnly : {true, false}) {
      SCOPED_TRACE(std::string(points[p].name) + (walkOnly ? ", one walk" : ", two sets"));
      const std::optional<tie_cases::Tie> tie =
          walkOnly ? tie_cases::TieAcross(points[p].input, walk, walk + WX_NODE, walk + 2 * WX_NODE)
                   : tie_cases::TieBetweenSets(points[p].input);
      ASSERT_TRUE(tie.has_value());
      const pruned_cases::BestRun run = pruned_cases::RunBoth(tie->input, tie->first, tie->count);
      EXPECT_EQ(run.exhaustive.combination, tie->earlier);
      EXPECT_EQ(run.exhaustive.distance, tie->distance);
      EXPECT_EQ(run.pruned.combination, tie->earlier);
      EXPECT_EQ(run.pruned.distance, tie->distance);
      EXPECT_EQ(0, std::memcmp(&run.pruned.set, &run.exhaustive.set, sizeof(ParameterSet)));
      EXPECT_EQ(run.exhaustiveParts, 0u);
    }
  }
}

// The fault-prone set is handed over for exhaustive evaluation: a height
// that makes N + H vanish in stage two for the second m1 value.
TEST(PrunedSearch, FaultingSetIsLeftToTheExhaustiveEvaluation) {
  const CalibrationInput in =
      pruned_cases::Point(55, 45, 20, 37, 37, 0, 39, -6393128.2459477894, 6182315, 413267);
  struct Receiver final : PrunedReceiver {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parts;
    void Keep(const KeptEvaluation&) override {}
    void Exhaustive(std::uint64_t lo, std::uint64_t hi, SearchBest&) override { parts.emplace_back(lo, hi); }
    void Decided(std::uint64_t, const SearchBest&) override {}
  } receiver;
  PruneStats stats;
  PrunedSearch(in, 0, 2 * STAGE_TWO_COMBINATIONS, PruneGoal{}, 2, receiver, stats);
  ASSERT_FALSE(receiver.parts.empty());
  EXPECT_EQ(receiver.parts.back(), std::make_pair(STAGE_TWO_COMBINATIONS, 2 * STAGE_TWO_COMBINATIONS));
}

}  // namespace
}  // namespace calibration
