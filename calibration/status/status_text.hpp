#pragma once
// The text of the status line: how far the run has come and its share of
// the grid, its rate, the estimated time to the end of the run, and the
// least distance so far with the stage-one values of its combination (the
// report the run would write if it ended now), in units that say what they
// count. No control characters.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calibration/model/grid_model.hpp"

namespace calibration {

// "3d 04h 05m", "4h 05m" or "5m 06s" for `seconds`; "--" when unknown
// (negative, not a number, or beyond 10^12 s). Writes a terminated string of
// at most `size` bytes.
void FormatDuration(char* out, std::size_t size, double seconds);

// What a run's progress counts.
enum class StatusCount {
  // The stream: a result line per combination.
  Lines,
  // --best and --within: combinations decided, evaluated or ruled out by a
  // bound, most of them without a line and at rates of 10^12 a second.
  Decided,
};

// "3.5", "512.0k", "21.0T": `perSecond` with one decimal after the SI prefix
// that leaves fewer than four integer digits (none below 1000, at most E).
// Writes a terminated string of at most `size` bytes.
void FormatRate(char* out, std::size_t size, double perSecond);

// Lines:   "<done> of <grid> (<share>%)  <rate>M lines/s  ETA <eta>"
// Decided: "<done> of <grid> combinations decided (<share>%)
//           <rate> combinations/s  ETA <eta>" (one line; the rate by FormatRate)
// then two blanks and the report text when a best exists and the capacity
// leaves room for it; all of it after "<label>  " when a label names the
// search ("leave one out 3/10  3000 of ..."). `done`: the 0-based number of
// the next combination to be decided; `end`: where the run ends (0-based,
// exclusive), counted on past the search's own end by the combinations of
// the searches after it; `rate`: combinations per second (ETA unknown when
// not positive); `grid`: the combinations of the grid searched. Returns the
// length written (less than `capacity`, which is at least 1).
std::size_t FormatStatusText(char* out, std::size_t capacity, StatusCount count, std::uint64_t done,
                             std::uint64_t end, double rate, const SearchBest& best, char separator,
                             std::uint64_t grid = COMBINATION_COUNT, std::string_view label = {});

}  // namespace calibration
