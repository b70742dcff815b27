// The table search: where it declines (below its threshold of stage-one
// sets, and a limit that keeps more than it holds), having handed nothing
// on; and sets without a model handed to the plain loop in order among the
// kept combinations. Its answers, forced on small ranges, are columns of
// search/exact_search_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calibration/search/bound/slice_reference.hpp"
#include "calibration/search/search_cases.hpp"
#include "calibration/search/search_points.hpp"

namespace calibration {
namespace {

using namespace search_cases;
using search_points::ExamplePoints;
using search_points::First;

constexpr std::uint64_t S = STAGE_TWO_COMBINATIONS;

// Counts every call; a search that declines makes none.
struct Silent final : SearchReceiver {
  int calls = 0;
  void Keep(const KeptFit&) override { ++calls; }
  void Plain(std::uint64_t, std::uint64_t, FitBest&) override { ++calls; }
  void Decided(std::uint64_t, const FitBest&) override { ++calls; }
  void Advanced(std::uint64_t) override { ++calls; }
  void Evaluating(std::size_t) override { ++calls; }
};

// Fewer stage-one sets than the threshold: declined before anything is
// built; as many as it: searched.
TEST(TableSearch, DeclinesBelowItsThreshold) {
  const std::vector<CalibrationInput> points{search_points::Points()[0].input};
  const std::uint64_t first = 3 * S + 17, count = 2 * S;  // meets three sets
  ASSERT_EQ(pruning::SetsOfRange(first, count), 3u);
  for (const std::uint64_t minSets : {std::uint64_t{4}, TABLE_MIN_SETS}) {
    SCOPED_TRACE(minSets);
    Silent receiver;
    SearchStats stats;
    EXPECT_FALSE(TableSearch(points, first, count, SearchGoal{}, Several(), receiver, stats, minSets).has_value());
    EXPECT_EQ(receiver.calls, 0);
    EXPECT_FALSE(stats.tables);
    EXPECT_EQ(stats.sets, 0u);
  }
  Searched s(points, BuiltInGrid(), SearchGoal{});
  s.best = TableSearch(points, first, count, SearchGoal{}, Several(), s.receiver, s.stats, 3);
  ExpectSame(s, Definition(points, first, count, SearchGoal{}).outcome, first + count);
  EXPECT_TRUE(s.stats.tables);
}

// A limit that keeps more pairs than the tables hold: declined before
// anything is handed on, for one point (every line of two sets) and for two
// (11 M against the cap of 2^23, the lists counted now and then: beyond
// what they may hold uncounted); the entry then goes on by the walk.
TEST(TableSearch, DeclinesWhatItCannotHold) {
  const struct {
    const char* name;
    std::vector<CalibrationInput> points;
    Fit fit;
    double limit;
    std::uint64_t count;
  } cases[] = {
      {"one point", {search_points::Points()[0].input}, Fit::LeastMaximum, 1e300, 2 * S},
      {"two points", First(ExamplePoints(), 2), Fit::LeastMaximum, 1e9, 11000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Silent receiver;
    SearchStats stats;
    const SearchGoal goal{Objective(c.fit, c.points.size()), true, c.limit};
    EXPECT_FALSE(TableSearch(c.points, 0, c.count, goal, Several(), receiver, stats, 0).has_value());
    EXPECT_EQ(receiver.calls, 0);
    EXPECT_FALSE(stats.tables);
  }
}

// Sets without a model go to the plain loop, each as a part of its own,
// between the combinations kept before them and after them. At a height of
// -6,372,900 m (near the ellipsoid's centre) the sets of the first m1 value
// (sets 0 and 13 of the range) lie within a thousandth of the meridian's
// radius of curvature, where the radii's rounding is amplified past what
// the model certifies; the sets of the other m1 values keep their models.
// The control point lies 5 mm from a line of set 6.
TEST(TableSearch, SetsWithoutModelHandedOnInOrder) {
  CalibrationInput in = search_points::Point(55, 45, 20, 37, 37, 0, 39, -6372900, 0, 0);
  const Evaluation near = EvaluatePoint(in, SetAt(PositionOf(6 * S + 5000000)));
  in.controlX = near.point.X + 0.004;
  in.controlY = near.point.Y - 0.003;
  struct Receiver final : SearchReceiver {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> events;  // kept: (c, c + 1); parts: (lo, hi)
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parts;
    void Keep(const KeptFit& k) override { events.emplace_back(k.combination, k.combination + 1); }
    void Plain(std::uint64_t lo, std::uint64_t hi, FitBest&) override {
      events.emplace_back(lo, hi);
      parts.emplace_back(lo, hi);
    }
    void Decided(std::uint64_t, const FitBest&) override {}
  } receiver;
  SearchStats stats;
  const std::optional<FitBest> best = TableSearch({in}, 0, 14 * S, {Objective::Distance(), true, 0.05}, 2,
                                                  receiver, stats, 0);
  ASSERT_TRUE(best.has_value());
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected{{0, S}, {13 * S, 14 * S}};
  EXPECT_EQ(receiver.parts, expected);
  EXPECT_EQ(stats.setsExhaustive, 2u);
  std::uint64_t between = 0;
  for (std::size_t i = 0; i < receiver.events.size(); ++i) {
    if (i > 0) {
      EXPECT_LE(receiver.events[i - 1].second, receiver.events[i].first) << i;
    }
    between += receiver.events[i].first >= S && receiver.events[i].second <= 13 * S;
  }
  EXPECT_GT(between, 0u);
}

}  // namespace
}  // namespace calibration
