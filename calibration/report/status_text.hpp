#pragma once
// The text of the status line: combinations done and their share of the
// grid, lines per second, the estimated time to the end of the run, and the
// least distance so far with the stage-one values of its combination (the
// report the run would write if it ended now). No control characters.
#include <cstddef>
#include <cstdint>

#include "calibration/model/grid_model.hpp"

namespace calibration {

// "3d 04h 05m", "4h 05m" or "5m 06s" for `seconds`; "--" when unknown
// (negative, not a number, or beyond 10^12 s). Writes a terminated string of
// at most `size` bytes.
void FormatDuration(char* out, std::size_t size, double seconds);

// "<done> of <grid> (<share>%)  <rate>M lines/s  ETA <eta>", then two blanks
// and the report text when a best exists and the capacity leaves room for
// it. `done`: combinations decided (0-based number of the next one); `end`:
// where the run ends (0-based, exclusive); `rate`: lines per second (ETA
// unknown when not positive). Returns the length written (less than
// `capacity`, which is at least 1).
std::size_t FormatStatusText(char* out, std::size_t capacity, std::uint64_t done, std::uint64_t end,
                             double rate, const SearchBest& best, char separator);

}  // namespace calibration
