#pragma once
// The exact per-set walk of a range of a grid, for one control point or
// several: per stage-one set a model of every point's lines (set_bound),
// the stage-two axes walked one level each, and only the lines whose
// objective may lie within the bound in force evaluated exactly. It gives
// the plain loop's results on any grid (the built-in one or the user's);
// the argument is in walk_search.cpp.
#include <cstdint>
#include <vector>

#include "calibration/model/calibration_input.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/search/search_receiver.hpp"
#include "calibration/search/search_stats.hpp"

namespace calibration {

// The walk of combinations [first, first + count) (0-based) of `grid` on
// `threads` threads (1: the calling thread alone). The calling thread must
// have floating-point traps on: the parts the models do not cover (a point's
// set with no model, more kept combinations than a unit holds, no memory
// for the walk) go to the receiver's plain loop there. The workers run with
// traps masked on certified sets only. Memory stays bounded: at most
// 2 threads + 2 units of sets are in flight, each holding at most a fixed
// number of kept evaluations.
FitBest WalkSearch(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t first,
                   std::uint64_t count, const SearchGoal& goal, unsigned threads, SearchReceiver& receiver,
                   SearchStats& stats);

// The model's prediction of one combination beside its exact evaluation, for
// checking the margin: valid is false where the set is evaluated exhaustively.
// With viaNeighbour the model is the one the search hands on from a
// neighbouring set of the same m1 value.
struct ModelSample {
  bool valid;
  double X, Y;            // exact projected point (metres)
  double modelX, modelY;  // the model's point
  double margin;          // E: bound of |X - modelX| + |Y - modelY| (metres)
};
ModelSample SampleModel(const CalibrationInput& input, std::uint64_t combination, bool viaNeighbour);

}  // namespace calibration
