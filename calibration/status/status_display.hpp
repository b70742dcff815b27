#pragma once
// The status line of a search: its text (status_text) redrawn on the
// terminal row (StatusLine) a few times a second, with the rate measured
// over the last few seconds.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "calibration/console/status_line.hpp"
#include "calibration/search/search_progress.hpp"
#include "calibration/status/status_text.hpp"

namespace calibration {

class StatusDisplay final : public SearchProgress {
 public:
  // `end`: where the run ends (0-based, exclusive), for the ETA; `count`:
  // what the run's progress counts; `grid`: the combinations of the grid.
  StatusDisplay(StatusLine& line, char separator, std::uint64_t end = COMBINATION_COUNT,
                StatusCount count = StatusCount::Lines, std::uint64_t grid = COMBINATION_COUNT)
      : line_(line), separator_(separator), end_(end), count_(count), grid_(grid) {}

  // The first call starts the clock; later ones redraw the line when enough
  // time has passed since the last redraw.
  void Update(std::uint64_t done, const SearchBest& best) override;
  // Erases the line (if shown).
  void Finish() override { line_.Erase(); }

 private:
  using Clock = std::chrono::steady_clock;
  StatusLine& line_;
  char separator_;
  std::uint64_t end_;
  StatusCount count_;
  std::uint64_t grid_;
  Clock::time_point start_;
  Clock::time_point last_;
  std::uint64_t startDone_ = 0;
  bool started_ = false;
  // The redraws of the last WINDOW x 250 ms (10 s), oldest at next_ once
  // filled.
  struct Sample {
    Clock::time_point time;
    std::uint64_t done;
  };
  static constexpr std::size_t WINDOW = 40;
  Sample samples_[WINDOW]{};
  std::size_t next_ = 0, filled_ = 0;
};

}  // namespace calibration
