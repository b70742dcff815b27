// What every search looks for and folds: the limit on the shown objective
// and the bound it never lets fall below, and the fold of the least
// objective by the strictly-less rule.
#include "calibration/search/search_goal.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace calibration {
namespace {

// Of equal objectives the one folded first stays, in a fold and across the
// parts of a range; a part that found nothing changes nothing.
TEST(FitBest, EqualObjectivesKeepTheEarliest) {
  FitBest best;
  EXPECT_FALSE(best.found);
  best.Record(2.5, 7);
  best.Record(1.25, 9);
  best.Record(1.25, 3);  // equal, folded later: not taken
  best.Record(1.5, 1);
  EXPECT_TRUE(best.found);
  EXPECT_EQ(best.objective, 1.25);
  EXPECT_EQ(best.combination, 9u);

  FitBest later;
  later.Record(1.25, 20);
  best.Combine(later);
  EXPECT_EQ(best.combination, 9u);
  best.Combine(FitBest{});
  EXPECT_EQ(best.combination, 9u);
  later.Record(0.0, 21);
  best.Combine(later);
  EXPECT_EQ(best.objective, 0.0);
  EXPECT_EQ(best.combination, 21u);
}

// With a limit a combination is kept by its shown objective (the RMS of
// four distances, or the largest), and every kept one's objective is at
// most the floor; without one nothing is kept and the floor is 0.
TEST(SearchGoal, KeepsByTheShownObjective) {
  const double limit = 0.05;
  for (const Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
    SCOPED_TRACE(fit == Fit::LeastSquares ? "least squares" : "least maximum");
    const Objective objective(fit, 4);
    const SearchGoal within{objective, true, limit};
    const SearchGoal least{objective, false, limit};
    EXPECT_EQ(least.Floor(), 0.0);
    for (double d0 = 0.0; d0 < 0.12; d0 += 0.0037) {
      const std::vector<double> d{d0, 0.03, 0.045, 0.01};
      const double value = objective.Value(d.data());
      EXPECT_EQ(within.Keeps(value), objective.Shown(value) <= limit) << d0;
      if (within.Keeps(value)) {
        EXPECT_LE(value, within.Floor()) << d0;
      }
      EXPECT_FALSE(least.Keeps(value));
    }
  }
  // The dialogue's goal: one point, scored by its distance itself.
  const SearchGoal dialogue{Objective::Distance(), true, 0.01};
  EXPECT_TRUE(dialogue.Keeps(0.01));
  EXPECT_FALSE(dialogue.Keeps(std::nextafter(0.01, 1.0)));
  EXPECT_EQ(dialogue.Floor(), 0.01);
}

// Near the least: for every bound U at least the least objective O, the
// bound NearBound(U) holds every objective whose shown value is within the
// margin's limit L = Shown(O) * near (held), since the next double above it
// already shows more than L (Shown never decreases); it is at least U and
// never decreases with U. Objectives from 0 and subnormal ones to the
// double range's end, one point, four and the most a fit takes.
TEST(SearchGoal, NearBoundHoldsTheMarginOfEveryLeastBelowIt) {
  constexpr double INF = std::numeric_limits<double>::infinity();
  constexpr double MAX = std::numeric_limits<double>::max();
  const double leasts[] = {0.0, 0x1p-1074, 1e-300, 2.26996911823834e-5, 0.000724929111501696, 0.31, 1.0, 7e3,
                           1e150, 1e300, MAX / 4, MAX};
  for (const Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
    for (const std::size_t n : {std::size_t{1}, std::size_t{4}, MAX_FIT_POINTS}) {
      for (const double factor : {1 + 0.1, 1.0, 3.0}) {
        const SearchGoal near{Objective(fit, n), false, 0, factor};
        ASSERT_TRUE(near.Near());
        for (const double O : leasts) {
          SCOPED_TRACE(testing::Message() << (fit == Fit::LeastSquares ? "least squares" : "least maximum") << ", "
                                          << n << " points, near " << factor << ", least " << O);
          const double L = near.objective.Shown(O) * factor;
          double previous = 0;
          for (const double U : {O, std::nextafter(O, INF), std::nextafter(O, INF) * 1.5, O * 4 + 1, MAX}) {
            const double bound = near.NearBound(U);
            EXPECT_GE(bound, U);
            EXPECT_GE(bound, previous);
            previous = bound;
            if (bound >= MAX) continue;
            EXPECT_GT(near.objective.Shown(std::nextafter(bound, INF)), L) << U;
            EXPECT_TRUE(near.KeepsNear(bound, bound));
            EXPECT_FALSE(near.KeepsNear(std::nextafter(bound, INF), bound));
          }
        }
        EXPECT_EQ(near.NearBound(INF), INF);
      }
    }
  }
  // Not near: with a limit, or with no factor.
  EXPECT_FALSE((SearchGoal{Objective(Fit::LeastSquares, 4), true, 0.05, 1.1}).Near());
  EXPECT_FALSE((SearchGoal{Objective(Fit::LeastSquares, 4), false, 0, 0}).Near());
  EXPECT_FALSE((SearchGoal{Objective(Fit::LeastSquares, 4), false, 0, 0}).KeepsNear(0.0, 1.0));
}

}  // namespace
}  // namespace calibration
