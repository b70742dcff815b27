#include "calibration/search/stream/plain_fit.hpp"

#include <algorithm>
#include <cfenv>
#include <new>

#include "calibration/evaluation.hpp"
#include "calibration/platform/fp_environment.hpp"
#include "calibration/search/parallel_for.hpp"
#include "calibration/search/stream/evaluation_engine.hpp"

namespace calibration {
namespace {

// One combination at every point, in point order, with traps as the caller
// set them: its objective, the evaluations in `e`.
double EvaluateAll(const std::vector<CalibrationInput>& points, const ParameterSet& set, const SearchGoal& goal,
                   SearchReceiver* receiver, std::vector<Evaluation>& e, std::vector<double>& d) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (receiver != nullptr) receiver->Evaluating(i);
    e[i] = EvaluatePoint(points[i], set);
    d[i] = e[i].distance;
  }
  if (receiver == nullptr) return goal.objective.Value(d.data());
  // A sum of squares beyond the double range faults as it is held: the
  // point whose square takes it there is named, and the fault is taken
  // here (an x87 fault on a store waits for the next x87 instruction, which
  // would come in the next combination, after another point is named).
  const std::size_t beyond = goal.objective.OverflowingPoint(d.data());
  if (beyond < points.size()) receiver->Evaluating(beyond);
  const double objective = goal.objective.Value(d.data());
  TakePendingFault(objective);
  return objective;
}

// Whether a combination is handed on: kept by the limit, or with `near`
// within the near bound of the least so far in combination order (at least
// the least objective of the range), everything before the first.
bool Hands(const SearchGoal& goal, double objective, const FitBest& best, NearBoundOf& near) {
  if (goal.Keeps(objective)) return true;
  return goal.Near() && (!best.found || goal.KeepsNear(objective, near.Of(goal, best.objective)));
}

}  // namespace

void PlainFold(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t lo, std::uint64_t hi,
               const SearchGoal& goal, SearchReceiver& receiver, FitBest& best) {
  std::vector<Evaluation> e(points.size());
  std::vector<double> d(points.size());
  NearBoundOf near;
  for (std::uint64_t c = lo; c < hi; ++c) {
    const double objective = EvaluateAll(points, grid.SetAt(grid.PositionOf(c)), goal, &receiver, e, d);
    if (Hands(goal, objective, best, near)) receiver.Keep({c, objective, e.data()});
    best.Record(objective, c);
  }
}

void PlainFoldParallel(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t lo,
                       std::uint64_t hi, const SearchGoal& goal, unsigned threads, SearchReceiver& receiver,
                       FitBest& best) {
  // Blocks of lines evaluated with traps masked on every thread, then taken
  // in order on the calling thread: a block that raised no fault flag gave
  // what the trapped loop gives; one that raised a flag is evaluated again
  // by that loop, which reports the fault at its line. A kept line is
  // evaluated once more there for the evaluations it is handed on with (the
  // same operations on the same values: the same bits; the staged
  // evaluator's lines are EvaluatePoint's bits too).
  // Memory that cannot be had for the blocks and each thread's scratch
  // leaves the range to the loop above, which needs a point's worth.
  // Blocks of at most 4096 lines, fewer for a short range, so that every
  // thread has some.
  const std::size_t n = points.size();
  threads = std::max(threads, 1u);
  const std::uint64_t BLOCK = std::clamp<std::uint64_t>((hi - lo) / (4 * threads), 64, 4096);
  const std::uint64_t round = BLOCK * 4 * threads;
  std::vector<double> objectives;
  std::vector<std::uint8_t> faulted;
  std::vector<Evaluation> e;
  std::vector<double> d;
  std::vector<std::vector<Evaluation>> scratchE;
  std::vector<std::vector<double>> scratchD;
  // On the built-in grid each thread's lines by each point's staged
  // evaluator (EvaluatePoint's bits, each set's and node's terms formed once
  // for the lines that share them); a line it cannot give (a flag raised)
  // hands its block to the trapped loop.
  std::vector<std::vector<LineEvaluator>> staged;
  try {
    objectives.reserve(std::min<std::uint64_t>(round, hi - lo));
    faulted.reserve(static_cast<std::size_t>((round + BLOCK - 1) / BLOCK));
    e.resize(n);
    d.resize(n);
    scratchE.assign(threads, std::vector<Evaluation>(n));
    scratchD.assign(threads, std::vector<double>(n));
    if (grid.IsBuiltIn()) {
      staged.resize(threads);
      for (std::vector<LineEvaluator>& lines : staged) {
        lines.reserve(n);
        for (const CalibrationInput& p : points) lines.emplace_back(p);
      }
    }
  } catch (const std::bad_alloc&) {
    objectives = {};
    scratchE = {};
    scratchD = {};
    staged.clear();
    PlainFold(points, grid, lo, hi, goal, receiver, best);
    return;
  }
  for (std::uint64_t base = lo; base < hi;) {
    const std::uint64_t end = hi - base > round ? base + round : hi;
    const std::size_t blocks = static_cast<std::size_t>((end - base + BLOCK - 1) / BLOCK);
    objectives.resize(end - base);
    faulted.assign(blocks, 0);
    ParallelFor(threads, blocks, [&](std::size_t k, unsigned worker) {
      std::vector<Evaluation>& ek = scratchE[worker];
      std::vector<double>& dk = scratchD[worker];
      std::feclearexcept(FE_ALL_EXCEPT);
      const std::uint64_t c0 = base + k * BLOCK, c1 = std::min(end, c0 + BLOCK);
      if (staged.empty()) {
        for (std::uint64_t c = c0; c < c1; ++c)
          objectives[c - base] = EvaluateAll(points, grid.SetAt(grid.PositionOf(c)), goal, nullptr, ek, dk);
        faulted[k] = std::fetestexcept(TRAPPED_FAULTS) != 0;
        return;
      }
      // The staged evaluator clears the flags at each line, so each line's
      // are tested as it ends: a line it cannot give, or whose objective
      // raises a flag, hands the block to the trapped loop.
      std::vector<LineEvaluator>& lines = staged[worker];
      for (std::uint64_t c = c0; c < c1 && !faulted[k]; ++c) {
        bool given = true;
        for (std::size_t i = 0; i < n && given; ++i) {
          given = lines[i].At(c, ek[i]);
          dk[i] = ek[i].distance;
        }
        if (given) objectives[c - base] = goal.objective.Value(dk.data());
        faulted[k] = !given || std::fetestexcept(TRAPPED_FAULTS) != 0;
      }
    });
    NearBoundOf near;
    const bool evaluations = receiver.ReadsEvaluations();
    for (std::size_t k = 0; k < blocks; ++k) {
      const std::uint64_t c0 = base + k * BLOCK, c1 = std::min(end, c0 + BLOCK);
      if (faulted[k]) {
        PlainFold(points, grid, c0, c1, goal, receiver, best);
        continue;
      }
      for (std::uint64_t c = c0; c < c1; ++c) {
        const double objective = objectives[c - base];
        if (Hands(goal, objective, best, near)) {
          if (!evaluations) {
            receiver.Keep({c, objective, nullptr});
          } else {
            EvaluateAll(points, grid.SetAt(grid.PositionOf(c)), goal, nullptr, e, d);
            receiver.Keep({c, objective, e.data()});
          }
        }
        best.Record(objective, c);
      }
    }
    base = end;
  }
}

FitBest PlainSearch(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t first,
                    std::uint64_t count, const SearchGoal& goal, SearchReceiver& receiver) {
  // The progress now and then, so a long range shows it moving.
  constexpr std::uint64_t PROGRESS_EVERY = 1 << 14;
  FitBest best;
  const std::uint64_t end = first + count;
  for (std::uint64_t lo = first; lo < end;) {
    const std::uint64_t hi = end - lo > PROGRESS_EVERY ? lo + PROGRESS_EVERY : end;
    PlainFold(points, grid, lo, hi, goal, receiver, best);
    if (hi < end) receiver.Decided(hi, best);
    lo = hi;
  }
  receiver.Decided(end, best);
  return best;
}

}  // namespace calibration
