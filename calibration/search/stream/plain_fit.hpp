#pragma once
// The fit by its definition: the plain loop over the line-by-line
// evaluation that every faster search must agree with, combination by
// combination, and that takes the parts of a range no model covers.
#include <cstdint>
#include <vector>

#include "calibration/model/calibration_input.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/search/search_receiver.hpp"

namespace calibration {

// The definition: every combination of [first, first + count) of `grid`,
// each point evaluated line by line in point order (EvaluatePoint), the
// objective formed and folded with the strictly-less rule. Traps stay as the
// caller set them; Decided is called every 16,384 combinations and at the
// end. For tests and small ranges.
FitBest PlainSearch(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t first,
                    std::uint64_t count, const SearchGoal& goal, SearchReceiver& receiver);

// The plain loop over [lo, hi) of `grid` folded into `best`: each point
// evaluated in point order with traps as the caller set them (Evaluating
// before each), the kept combinations handed on in order; no Decided.
void PlainFold(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t lo, std::uint64_t hi,
               const SearchGoal& goal, SearchReceiver& receiver, FitBest& best);

// The same results on `threads` threads (the calling one among them):
// blocks of lines evaluated with traps masked, folded and handed on in order
// on the calling thread; a block that raised a fault flag is evaluated
// again by the loop above, with traps as the caller set them, so a fault is
// reported at the line and point where that loop reports it.
void PlainFoldParallel(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t lo,
                       std::uint64_t hi, const SearchGoal& goal, unsigned threads, SearchReceiver& receiver,
                       FitBest& best);

}  // namespace calibration
