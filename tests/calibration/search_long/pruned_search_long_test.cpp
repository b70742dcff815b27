// The pruned search against the exhaustive multi-core stream over many whole
// stage-one sets spread across the grid, for points in every quarter of the
// globe, and the filter mode over whole sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "calibration/search/pruned_cases.hpp"

namespace calibration {
namespace {

using pruned_cases::Points;

constexpr std::uint64_t SETS = COMBINATION_COUNT / STAGE_TWO_COMBINATIONS;

TEST(PrunedSearchLong, BestOfWholeSetsAcrossTheGrid) {
  for (const auto& [name, in, modelled] : Points()) {
    if (!modelled) continue;  // evaluated exhaustively, nothing to compare
    // Every m1 value once (consecutive sets differ in m1), then sets spread
    // over the outer stage-one axes.
    for (std::uint64_t set = 0; set < SETS; set = set < 13 ? set + 1 : set + SETS / 9 + 1) {
      SCOPED_TRACE(std::string(name) + ", set " + std::to_string(set));
      const pruned_cases::BestRun run =
          pruned_cases::RunBoth(in, set * STAGE_TWO_COMBINATIONS, STAGE_TWO_COMBINATIONS);
      ASSERT_EQ(run.pruned.distance, run.exhaustive.distance);
      ASSERT_EQ(run.pruned.combination, run.exhaustive.combination);
      ASSERT_EQ(0, std::memcmp(&run.pruned.set, &run.exhaustive.set, sizeof(ParameterSet)));
      EXPECT_EQ(run.exhaustiveParts, 0u);
    }
  }
}

TEST(PrunedSearchLong, WithinOfWholeSets) {
  const auto points = Points();
  for (const std::size_t p : {std::size_t{1}, std::size_t{4}}) {
    const CalibrationInput& in = points[p].input;
    for (const double limit : {0.05, 1.5}) {
      SCOPED_TRACE(std::string(points[p].name) + ", limit " + std::to_string(limit));
      const pruned_cases::WithinRun run =
          pruned_cases::RunBothWithin(in, 26 * STAGE_TWO_COMBINATIONS, STAGE_TWO_COMBINATIONS, limit);
      ASSERT_EQ(run.ambiguous, 0u);
      ASSERT_EQ(run.kept.size(), run.expected.size());
      for (std::size_t i = 0; i < run.expected.size(); ++i) ASSERT_EQ(run.kept[i].combination, run.expected[i]);
      EXPECT_EQ(run.pruned.distance, run.exhaustive.distance);
      EXPECT_EQ(run.pruned.combination, run.exhaustive.combination);
    }
  }
}

}  // namespace
}  // namespace calibration
