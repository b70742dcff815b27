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
#include "calibration/search/stream/points_exhaustive.hpp"
#include "calibration/search/walk/pruned_search.hpp"

namespace calibration {

// The fast search of [first, first + count) on `threads` threads (1: the
// calling thread alone), with PointsSearchExhaustive's results. One point
// goes to the single-point search. Several go to the split search
// (points_split_search.hpp) where it takes the range, else to the per-set
// walk: per stage-one set a model of every point's lines, subtrees ruled
// out by the objective's lower bound from the points' bounds (the argument
// is in points_search.cpp). The calling thread must have floating-point
// traps on: the parts the models do not cover (a point's set with no model,
// more kept combinations than the search holds) are evaluated there by the
// plain loop, calling Evaluating before each point. `stats` counts the sets
// whose models were built (a slice bounded whole at every point is left
// out without them), those entered and those evaluated in full, subtrees
// bounded and combinations evaluated exactly.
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

// The per-set walk alone on the built-in grid, two points or more: what
// PointsSearch runs where the split search (points_split_search.hpp)
// declines; for tests and the benchmark.
PointsBest PointsWalkSearch(const std::vector<CalibrationInput>& points, std::uint64_t first, std::uint64_t count,
                            const PointsGoal& goal, unsigned threads, PointsReceiver& receiver, PruneStats& stats);

}  // namespace calibration
