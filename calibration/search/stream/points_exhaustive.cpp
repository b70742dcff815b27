/*
 * Evaluates ranges of parameter combinations at every control point, keeps those within the goal's
 * limit and folds the least objective into a running best. The exhaustive search cuts its range
 * into progress steps and passes each to the ordered loop, which does the evaluation, keeping and
 * folding line by line. The parallel variant splits evaluation from folding: threads fill a shared
 * array of objectives, and the calling thread then reads it in combination order. Since ties go to
 * the combination folded first, ranges sharing one best must be folded in ascending order.
 */
#include "calibration/search/stream/points_exhaustive.hpp"

#include <algorithm>
#include <cfenv>

#include "calibration/evaluation.hpp"
#include "calibration/platform/fp_environment.hpp"
#include "calibration/search/parallel_for.hpp"

namespace calibration {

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
    // The limit is compared with the shown value, but the receiver gets the unconverted objective,
    // the same number that is folded into the best.
    if (goal.within && ShownObjective(goal.fit, objective, n) <= goal.limit) receiver.Keep({c, objective});
    RecordObjective(best, objective, c);
  }
}

void EvaluatePointsInOrder(const std::vector<CalibrationInput>& points, std::uint64_t lo, std::uint64_t hi,
                           const PointsGoal& goal, PointsReceiver& receiver, PointsBest& best) {
  EvaluatePointsInOrder(points, BuiltInGrid(), lo, hi, goal, receiver, best);
}

void EvaluatePointsInParallel(const std::vector<CalibrationInput>& points, std::uint64_t lo, std::uint64_t hi,
                              const PointsGoal& goal, unsigned threads, PointsReceiver& receiver,
                              PointsBest& best) {
  // Blocks of lines evaluated with traps masked on every thread, then taken
  // in order on the calling thread: a block that raised no fault flag gave
  // what the trapped loop gives; one that raised a flag is evaluated again
  // by that loop, which reports the fault at its line.
  constexpr std::uint64_t BLOCK = 4096;
  const std::size_t n = points.size();
  // A round bounds the memory held for objectives: with 4 threads it is 4096 * 4 * 4 = 65,536
  // lines, or 512 KiB of doubles.
  const std::uint64_t round = BLOCK * 4 * std::max(threads, 1u);
  std::vector<double> objectives;
  std::vector<std::uint8_t> faulted;
  for (std::uint64_t base = lo; base < hi;) {
    const std::uint64_t end = hi - base > round ? base + round : hi;
    // Rounded up, so a short tail gets its own block: 10,000 lines make 3 blocks, the last of
    // 1,808.
    const std::size_t blocks = static_cast<std::size_t>((end - base + BLOCK - 1) / BLOCK);
    objectives.resize(end - base);
    faulted.assign(blocks, 0);
    ParallelFor(threads, blocks, [&](std::size_t k, unsigned) {
      std::vector<double> d(n);
      // Exception flags are sticky and belong to the thread, so one left by an earlier block would
      // mark this block as faulted too.
      std::feclearexcept(FE_ALL_EXCEPT);
      const std::uint64_t c0 = base + k * BLOCK, c1 = std::min(end, c0 + BLOCK);
      for (std::uint64_t c = c0; c < c1; ++c) {
        const ParameterSet set = SetAt(PositionOf(c));
        for (std::size_t i = 0; i < n; ++i) d[i] = EvaluatePoint(points[i], set).distance;
        // Each block writes only its own stretch of the array, so the threads need no lock.
        objectives[c - base] = Objective(goal.fit, d.data(), n);
      }
      faulted[k] = std::fetestexcept(TRAPPED_FAULTS) != 0;
    });
    for (std::size_t k = 0; k < blocks; ++k) {
      const std::uint64_t c0 = base + k * BLOCK, c1 = std::min(end, c0 + BLOCK);
      if (faulted[k]) {
        // Nothing of this block has been kept or folded yet, so the second evaluation hands on no
        // combination twice.
        EvaluatePointsInOrder(points, c0, c1, goal, receiver, best);
        continue;
      }
      for (std::uint64_t c = c0; c < c1; ++c) {
        const double objective = objectives[c - base];
        if (goal.within && ShownObjective(goal.fit, objective, n) <= goal.limit) receiver.Keep({c, objective});
        RecordObjective(best, objective, c);
      }
    }
    base = end;
  }
}

PointsBest PointsSearchExhaustive(const std::vector<CalibrationInput>& points, const Grid& grid,
                                  std::uint64_t first, std::uint64_t count, const PointsGoal& goal,
                                  PointsReceiver& receiver) {
  // The progress now and then, so a long range shows it moving.
  constexpr std::uint64_t PROGRESS_EVERY = 1 << 14;
  PointsBest best;
  const std::uint64_t end = first + count;
  for (std::uint64_t lo = first; lo < end;) {
    const std::uint64_t hi = end - lo > PROGRESS_EVERY ? lo + PROGRESS_EVERY : end;
    EvaluatePointsInOrder(points, grid, lo, hi, goal, receiver, best);
    // The last step is left to the call after the loop, so the end is reported once, even for an
    // empty range. A count of 40,000 reports at 16,384, 32,768 and 40,000 past first.
    if (hi < end) receiver.Decided(hi, best);
    lo = hi;
  }
  receiver.Decided(end, best);
  return best;
}

PointsBest PointsSearchExhaustive(const std::vector<CalibrationInput>& points, std::uint64_t first,
                                  std::uint64_t count, const PointsGoal& goal,
                                  PointsReceiver& receiver) {
  return PointsSearchExhaustive(points, BuiltInGrid(), first, count, goal, receiver);
}

}  // namespace calibration
