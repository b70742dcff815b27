#pragma once
// The result stream on every usable core. Worker threads evaluate consecutive
// blocks of combinations with the staged engine into their own buffers; the
// calling thread writes the blocks strictly in combination order and combines
// their least distances exactly as one sequential pass would (strictly less
// wins, so of equal distances the earliest combination stays best). At most a
// fixed number of blocks is in flight.
//
// Failures keep their single-threaded meaning. Workers never trap: a block in
// which the engine meets a fault flag ends before the faulting run, and the
// calling thread, once everything before it is written, evaluates from there
// with traps on, so the fault is reported at its line. A failed write ends the
// program through the failure report, which ends the workers with it.
#include <cstdint>

#include "calibration/model/calibration_input.hpp"
#include "calibration/platform/cpu_count.hpp"
#include "calibration/search/stream/emit.hpp"
#include "calibration/search/search_progress.hpp"

namespace calibration {

// Combinations per block: 51 x 21 x 21, a run of the three innermost axes of
// the built-in grid (blocks of another grid have as many combinations).
inline constexpr std::uint64_t BLOCK_COMBINATIONS = CombinationsFrom(WX2);
static_assert(BLOCK_COMBINATIONS == 51 * 21 * 21);

// Evaluates `count` combinations from `first` on with `threads` worker
// threads (1: the calling thread alone, no workers; at most MAX_WORKERS) and
// hands them to `emit` in combination order, as one sequential pass would;
// reports to `progress` between blocks when given. When threads or block
// buffers run short it runs with the workers it could start, down to the
// calling thread alone. Combinations are those of `grid` (EngineRange: a
// grid other than the built-in one is evaluated line by line in each block).
void StreamSearch(const CalibrationInput& input, const Grid& grid, std::uint64_t first,
                  std::uint64_t count, ResultEmit& emit, unsigned threads, SearchProgress* progress);

// The same on the built-in grid.
void StreamSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                  ResultEmit& emit, unsigned threads, SearchProgress* progress);

// The same, writing every line to `out` and folding into `best`.
void StreamSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                  LineSink& out, SearchBest& best, unsigned threads, SearchProgress* progress);

}  // namespace calibration
