#pragma once
// The line-by-line search: each combination evaluated on its own by the
// readable evaluation, the odometer advanced by the search itself. It is the
// definition the staged engine is measured against, the path of a terminal,
// and the engine's way through a run that raised a fault flag.
#include <cstdint>

#include "calibration/evaluation.hpp"
#include "calibration/search/stream/emit.hpp"

namespace calibration {

// Evaluates `count` combinations of `grid` from `first` on (0-based), line
// by line, and hands each result to `emit`.
void SearchRange(const CalibrationInput& input, const Grid& grid, std::uint64_t first,
                 std::uint64_t count, ResultEmit& emit);

// The same on the built-in grid.
void SearchRange(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                 ResultEmit& emit);

// The same with traps masked (the caller's), testing the fault flags after
// every line: a line that raised one is evaluated again with traps on, so
// the fault is reported at it, or with `stopAtFlag` the range ends before
// it. Returns the number of combinations handed over. The staged engine's
// path for grids other than the built-in one.
std::uint64_t SearchRangeFlagged(const CalibrationInput& input, const Grid& grid, std::uint64_t first,
                                 std::uint64_t count, ResultEmit& emit, bool stopAtFlag);

// The same, writing every line to `out` and folding into `best`.
void SearchRange(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                 LineSink& out, SearchBest& best);

// Evaluates one combination, writes its result line to `out` and returns the distance.
double EvaluateSet(const CalibrationInput& input, const ParameterSet& set, LineSink& out);

}  // namespace calibration
