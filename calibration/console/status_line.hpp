#pragma once
// The status line shown on standard error while the result stream goes to a
// file or pipe and a person watches the terminal: combinations done and their
// share of the grid, lines per second, the estimated time to the end, and the
// least distance so far with the stage-one values of its combination. It is
// redrawn in place a few times a second and erased before the report.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "calibration/model/grid_model.hpp"

namespace calibration {

class ProgressLine {
 public:
  // fd: the terminal (standard error); separator: that of the report values.
  ProgressLine(int fd, char separator);

  // Redraws the line if enough time has passed since the last redraw.
  void Update(std::uint64_t done, const SearchBest& best);
  // Erases the line (if shown).
  void Clear();

  // The status text for `done` combinations at `rate` lines per second
  // (no control characters); returns its length.
  static std::size_t Format(char* out, std::size_t capacity, std::uint64_t done, double rate,
                            const SearchBest& best, char separator);

 private:
  using Clock = std::chrono::steady_clock;
  int fd_;
  char separator_;
  bool shown_ = false;
  Clock::time_point start_;
  Clock::time_point last_;
  std::uint64_t startDone_ = 0;
  bool started_ = false;
};

// Whether a status line belongs on standard error: it is a terminal and
// standard output is not.
bool WantProgressLine();

}  // namespace calibration
