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

#include "calibration/console/console_output.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/console/status_line.hpp"

namespace calibration {

// Combinations per block: 51 x 21 x 21, a run of the three innermost axes.
inline constexpr std::uint64_t BLOCK_COMBINATIONS = 51 * 21 * 21;

// Number of CPUs in the process's affinity mask (at least 1).
unsigned UsableCpuCount();

// Evaluates `count` combinations from `first` on into `out` with `threads`
// worker threads (1: the calling thread alone, no workers), folding their
// distances into `best`; redraws `progress` between blocks when given.
void StreamSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                  LineSink& out, SearchBest& best, unsigned threads, ProgressLine* progress);

}  // namespace calibration
