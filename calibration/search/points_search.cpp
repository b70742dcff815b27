/*
 * Walks a range of the built-in grid in one pass, reducing each combination's point distances to
 * one objective and keeping the least.
 */
#include "calibration/search/points_search.hpp"

#include "calibration/evaluation.hpp"

namespace calibration {

PointsBest PointsSearchExhaustive(const std::vector<CalibrationInput>& points, std::uint64_t first,
                                  std::uint64_t count, const PointsGoal& goal,
                                  PointsReceiver& receiver) {
  const std::size_t n = points.size();
  const double limit = goal.limit;
  std::vector<double> d(n);
  PointsBest best;
  for (std::uint64_t c = first; c < first + count; ++c) {
    const ParameterSet set = SetAt(PositionOf(c));
    for (std::size_t i = 0; i < n; ++i) {
      // Announced before the evaluation, since a trapped fault would not return here to name the
      // point.
      receiver.Evaluating(i);
      d[i] = EvaluatePoint(points[i], set).distance;
    }
    const double objective = Objective(goal.fit, d.data(), n);
    if (goal.within && ShownObjective(goal.fit, objective, n) <= limit) receiver.Keep({c, objective});
    // One candidate is offered, so index 0 means it became the new least and its combination is
    // recorded with it.
    if (FoldLeast(best.found, best.objective, 1, [objective](int) { return objective; }) == 0) {
      best.combination = c;
    }
  }
  receiver.Decided(first + count, best);
  return best;
}

}  // namespace calibration
