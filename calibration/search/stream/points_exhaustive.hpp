#pragma once
// The fit of several control points by its definition: what a search of
// them looks for and hands on, and the plain loop over the line-by-line
// evaluation that every faster search must agree with, combination by
// combination.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "calibration/model/calibration_input.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/model/objective.hpp"

namespace calibration {

// What the search looks for: the least objective, and with `within` also
// every combination whose shown objective (ShownObjective: the RMS, or the
// largest distance) is at most `limit` metres.
struct PointsGoal {
  Fit fit = Fit::LeastSquares;
  bool within = false;
  double limit = 0;
};

// The least objective so far and the earliest combination that has it.
struct PointsBest {
  bool found = false;
  double objective = 0;           // Objective(), not the shown value
  std::uint64_t combination = 0;  // 0-based
};

// Folds one combination's objective into `best` by the strictly-less rule:
// of equal objectives the earlier combination (folded first) stays.
inline void RecordObjective(PointsBest& best, double objective, std::uint64_t combination) {
  if (FoldLeast(best.found, best.objective, 1, [objective](int) { return objective; }) == 0) {
    best.combination = combination;
  }
}

// A combination kept by the limit, with its exact objective.
struct PointsKept {
  std::uint64_t combination;  // 0-based
  double objective;
};

// Receives the results on the calling thread, in combination order.
class PointsReceiver {
 public:
  virtual void Keep(const PointsKept& kept) = 0;
  // Every combination before `done` (0-based, exclusive) is decided.
  virtual void Decided(std::uint64_t done, const PointsBest& best) = 0;
  // The calling thread is about to evaluate point `point` (index into the
  // points) with floating-point traps on, where a fault ends the program:
  // the receiver can name the point before the failure report.
  virtual void Evaluating(std::size_t point) { (void)point; }
  // A search that decides the range out of order (a slice of one m1 value
  // at a time) has decided `decided` of its combinations, the least of
  // them not yet known.
  virtual void Advanced(std::uint64_t decided) { (void)decided; }

 protected:
  ~PointsReceiver() = default;
};

// The definition: every combination of [first, first + count), each point
// evaluated line by line in point order (EvaluatePoint), the objective
// formed and folded with the strictly-less rule. Traps stay as the caller
// set them; Decided is called every 16,384 combinations and at the end.
// For tests and small ranges, and the search on a grid not built in.
PointsBest PointsSearchExhaustive(const std::vector<CalibrationInput>& points, const Grid& grid,
                                  std::uint64_t first, std::uint64_t count, const PointsGoal& goal,
                                  PointsReceiver& receiver);
// The same on the built-in grid.
PointsBest PointsSearchExhaustive(const std::vector<CalibrationInput>& points, std::uint64_t first,
                                  std::uint64_t count, const PointsGoal& goal,
                                  PointsReceiver& receiver);

// The plain loop over [lo, hi) of `grid` folded into `best`: each point
// evaluated in point order with traps as the caller set them (Evaluating
// before each), the kept combinations handed on in order; no Decided.
void EvaluatePointsInOrder(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t lo,
                           std::uint64_t hi, const PointsGoal& goal, PointsReceiver& receiver, PointsBest& best);
// The same on the built-in grid.
void EvaluatePointsInOrder(const std::vector<CalibrationInput>& points, std::uint64_t lo, std::uint64_t hi,
                           const PointsGoal& goal, PointsReceiver& receiver, PointsBest& best);
// The same results on the built-in grid on `threads` threads (the calling
// one among them): blocks of lines evaluated with traps masked, folded and
// handed on in order on the calling thread; a block that raised a fault
// flag is evaluated again by the loop above, with traps as the caller set
// them, so a fault is reported at the line and point where that loop
// reports it.
void EvaluatePointsInParallel(const std::vector<CalibrationInput>& points, std::uint64_t lo, std::uint64_t hi,
                              const PointsGoal& goal, unsigned threads, PointsReceiver& receiver,
                              PointsBest& best);

}  // namespace calibration
