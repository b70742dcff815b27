/*
 * Turns each combination of a range into a parameter set, collects every point's distance under
 * that set in one array and folds the array into a single objective. The range is worked through
 * in chunks that share one running best, so where the cuts fall does not change the answer.
 */
#include "calibration/search/points_exhaustive.hpp"

#include "calibration/evaluation.hpp"

namespace calibration {

// Folds into `best` without resetting it, so consecutive ranges can be chained; an empty range
// leaves it untouched.
void EvaluatePointsInOrder(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t lo,
                           std::uint64_t hi, const PointsGoal& goal, PointsReceiver& receiver, PointsBest& best) {
  const std::size_t n = points.size();
  std::vector<double> d(n);
  for (std::uint64_t c = lo; c < hi; ++c) {
    const ParameterSet set = grid.SetAt(grid.PositionOf(c));
    for (std::size_t i = 0; i < n; ++i) {
      receiver.Evaluating(i);
      d[i] = EvaluatePoint(points[i], set).distance;
    }
    const double objective = Objective(goal.fit, d.data(), n);
    // The limit is compared with the shown value, while the receiver gets the exact objective.
    if (goal.within && ShownObjective(goal.fit, objective, n) <= goal.limit) receiver.Keep({c, objective});
    RecordObjective(best, objective, c);
  }
}

void EvaluatePointsInOrder(const std::vector<CalibrationInput>& points, std::uint64_t lo, std::uint64_t hi,
                           const PointsGoal& goal, PointsReceiver& receiver, PointsBest& best) {
  EvaluatePointsInOrder(points, BuiltInGrid(), lo, hi, goal, receiver, best);
}

PointsBest PointsSearchExhaustive(const std::vector<CalibrationInput>& points, const Grid& grid,
                                  std::uint64_t first, std::uint64_t count, const PointsGoal& goal,
                                  PointsReceiver& receiver) {
  // The progress now and then, so a long range shows it moving.
  constexpr std::uint64_t PROGRESS_EVERY = 1 << 14;
  PointsBest best;
  const std::uint64_t end = first + count;
  for (std::uint64_t lo = first; lo < end;) {
    // Comparing what remains avoids forming a sum past the end: 40,000 combinations from 0 are cut
    // at 16,384 and 32,768.
    const std::uint64_t hi = end - lo > PROGRESS_EVERY ? lo + PROGRESS_EVERY : end;
    EvaluatePointsInOrder(points, grid, lo, hi, goal, receiver, best);
    if (hi < end) receiver.Decided(hi, best);
    lo = hi;
  }
  // The loop leaves the last chunk's report to this call, which also serves count 0, with nothing
  // found.
  receiver.Decided(end, best);
  return best;
}

PointsBest PointsSearchExhaustive(const std::vector<CalibrationInput>& points, std::uint64_t first,
                                  std::uint64_t count, const PointsGoal& goal,
                                  PointsReceiver& receiver) {
  return PointsSearchExhaustive(points, BuiltInGrid(), first, count, goal, receiver);
}

}  // namespace calibration
