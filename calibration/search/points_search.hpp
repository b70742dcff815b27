#pragma once
// The search of a range of the grid for the combination that fits several
// control points best: each combination's distance at every point is the
// distance of that point's result line, the objective (objective.hpp) folds
// them, and of equal objectives the earliest combination wins. The fast
// search gives exactly what the plain loop over the line-by-line evaluation
// gives: the same least objective, the same combination, the same kept
// combinations in the same order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "calibration/model/calibration_input.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/model/objective.hpp"
#include "calibration/search/pruned_search.hpp"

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

// The fast search of [first, first + count) on `threads` threads (1: the
// calling thread alone), with PointsSearchExhaustive's results: per
// stage-one set a model of every point's lines, subtrees ruled out by the
// objective's lower bound from the points' bounds (the argument is in
// points_search.cpp). The calling thread must have floating-point traps on:
// the parts the models do not cover (a point's set with no model, more kept
// combinations than the search holds) are evaluated there by the plain
// loop, calling Evaluating before each point. One point goes to the
// single-point search. `stats` counts the sets whose models were built (a
// slice bounded whole at every point is left out without them), those
// entered and those evaluated in full, subtrees bounded and combinations
// evaluated exactly.
//
// On a grid other than the built-in one the sets are walked the same way,
// by models over that grid's stage-two offsets, with its counts, positions
// and sets; the slices are not bounded whole (the bounds are the built-in
// grid's) and one point is walked as several are, its objective folded by
// the walk. A set whose extent defeats the models goes to the plain loop
// on the calling thread as above.
PointsBest PointsSearch(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t first,
                        std::uint64_t count, const PointsGoal& goal, unsigned threads, PointsReceiver& receiver,
                        PruneStats& stats);
// The same on the built-in grid.
PointsBest PointsSearch(const std::vector<CalibrationInput>& points, std::uint64_t first, std::uint64_t count,
                        const PointsGoal& goal, unsigned threads, PointsReceiver& receiver, PruneStats& stats);

}  // namespace calibration
