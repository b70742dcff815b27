// The pruned search against the exhaustive multi-core stream over many whole
// stage-one sets spread across the grid, for points in every quarter of the
// globe, and the filter mode over whole sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "calibration/search/pruned_cases.hpp"

namespace calibration {
namespace {

using pruned_cases::CollectingReceiver;
using pruned_cases::FilterSink;
using pruned_cases::Points;

constexpr std::uint64_t SETS = COMBINATION_COUNT / STAGE_TWO_COMBINATIONS;

TEST(PrunedSearchLong, BestOfWholeSetsAcrossTheGrid) {
  for (const auto& [name, in, modelled] : Points()) {
    if (!modelled) continue;  // evaluated exhaustively, nothing to compare
    // Every m1 value once (consecutive sets differ in m1), then sets spread
    // over the outer stage-one axes.
    for (std::uint64_t set = 0; set < SETS; set = set < 13 ? set + 1 : set + SETS / 9 + 1) {
      SCOPED_TRACE(std::string(name) + ", set " + std::to_string(set));
      const std::uint64_t first = set * STAGE_TWO_COMBINATIONS;
      DiscardSink sink;
      SearchBest exhaustive;
      StreamSearch(in, first, STAGE_TWO_COMBINATIONS, sink, exhaustive, UsableCpuCount(), nullptr);
      CollectingReceiver receiver(in, 0);
      PruneStats stats;
      const SearchBest pruned =
          PrunedSearch(in, first, STAGE_TWO_COMBINATIONS, PruneGoal{}, UsableCpuCount(), receiver, stats);
      ASSERT_EQ(pruned.distance, exhaustive.distance);
      ASSERT_EQ(pruned.combination, exhaustive.combination);
      ASSERT_EQ(0, std::memcmp(&pruned.set, &exhaustive.set, sizeof(ParameterSet)));
      EXPECT_EQ(receiver.exhaustive, 0u);
    }
  }
}

TEST(PrunedSearchLong, WithinOfWholeSets) {
  const auto points = Points();
  for (const std::size_t p : {std::size_t{1}, std::size_t{4}}) {
    const CalibrationInput& in = points[p].input;
    for (const double limit : {0.05, 1.5}) {
      SCOPED_TRACE(std::string(points[p].name) + ", limit " + std::to_string(limit));
      const std::uint64_t first = 26 * STAGE_TWO_COMBINATIONS;
      FilterSink sink(first, limit);
      SearchBest exhaustive;
      EngineRange(in, first, STAGE_TWO_COMBINATIONS, sink, exhaustive);
      sink.Flush();
      ASSERT_EQ(sink.ambiguous, 0u);
      CollectingReceiver receiver(in, limit);
      PruneStats stats;
      const SearchBest pruned = PrunedSearch(in, first, STAGE_TWO_COMBINATIONS, PruneGoal{true, limit},
                                             UsableCpuCount(), receiver, stats);
      ASSERT_EQ(receiver.kept.size(), sink.kept.size());
      for (std::size_t i = 0; i < sink.kept.size(); ++i) ASSERT_EQ(receiver.kept[i].combination, sink.kept[i]);
      EXPECT_EQ(pruned.distance, exhaustive.distance);
      EXPECT_EQ(pruned.combination, exhaustive.combination);
    }
  }
}

}  // namespace
}  // namespace calibration
