#pragma once
// The line-by-line search: each combination evaluated on its own by the
// readable evaluation, the odometer advanced by the search itself. It is the
// definition the staged engine is measured against, the path of a terminal,
// and the engine's way through a run that raised a fault flag.
#include <cstdint>

#include "calibration/evaluation.hpp"
#include "calibration/search/emit.hpp"

namespace calibration {

// Evaluates `count` combinations of `grid` from `first` on (0-based), line
// by line, and hands each result to `emit`.
void SearchRange(const CalibrationInput& input, const Grid& grid, std::uint64_t first,
                 std::uint64_t count, ResultEmit& emit);

// The same on the built-in grid.
void SearchRange(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                 ResultEmit& emit);

// The same, writing every line to `out` and folding into `best`.
void SearchRange(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                 LineSink& out, SearchBest& best);

// Evaluates one combination, writes its result line to `out` and returns the distance.
double EvaluateSet(const CalibrationInput& input, const ParameterSet& set, LineSink& out);

}  // namespace calibration
