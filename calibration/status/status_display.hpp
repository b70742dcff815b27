#pragma once
// The status line of a search: its text (status_text) redrawn on the
// terminal row (StatusLine) a few times a second, with the rate measured
// over the last few seconds.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calibration/console/status_line.hpp"
#include "calibration/search/search_progress.hpp"
#include "calibration/status/status_text.hpp"

namespace calibration {

class StatusDisplay final : public SearchProgress {
 public:
  using Clock = std::chrono::steady_clock;

  // `end`: where the run ends (0-based, exclusive), for the ETA; `count`:
  // what the run's progress counts; `grid`: the combinations of the grid;
  // `now`: the clock (a test's own).
  StatusDisplay(StatusLine& line, char separator, std::uint64_t end = COMBINATION_COUNT,
                StatusCount count = StatusCount::Lines, std::uint64_t grid = COMBINATION_COUNT,
                Clock::time_point (*now)() = &Clock::now)
      : line_(line), separator_(separator), end_(end), count_(count), grid_(grid), now_(now) {}

  // The first call starts the clock; later ones redraw the line when enough
  // time has passed since the last redraw.
  void Update(std::uint64_t done, const SearchBest& best) override;
  // A search of several, redrawn at once as it begins (the first starts the
  // clock): the line shows `label` before the usual text, the rate is of
  // the combinations decided by all the searches of the run, and the time
  // to go counts this search's rest and `after`.
  void Begin(std::string_view label, std::uint64_t first, std::uint64_t after) override;
  // Erases the line (if shown).
  void Finish() override { line_.Erase(); }

 private:
  std::uint64_t Work(std::uint64_t done) const { return workBase_ + (done - stageFirst_); }
  void Start(Clock::time_point now, std::uint64_t done);
  void Draw(Clock::time_point now, std::uint64_t done, const SearchBest& best);

  StatusLine& line_;
  char separator_;
  std::uint64_t end_;
  StatusCount count_;
  std::uint64_t grid_;
  Clock::time_point (*now_)();
  Clock::time_point start_;
  Clock::time_point last_;
  // The work of the run: the combinations decided by its searches, counted
  // on over each search's start (`done` - stageFirst_ after workBase_ of the
  // searches before it).
  std::uint64_t startWork_ = 0;
  std::uint64_t workBase_ = 0;
  std::uint64_t stageFirst_ = 0;
  std::uint64_t after_ = 0;  // combinations of the searches still to come
  // The most decided of the search under way: one that decides its range a
  // slice at a time up to its end and then folds the candidates in order
  // reports less again, and the line does not go back.
  std::uint64_t highest_ = 0;
  std::string label_;
  bool started_ = false;
  // The redraws of the last WINDOW x 250 ms (10 s), oldest at next_ once
  // filled.
  struct Sample {
    Clock::time_point time;
    std::uint64_t work;
  };
  static constexpr std::size_t WINDOW = 40;
  Sample samples_[WINDOW]{};
  std::size_t next_ = 0, filled_ = 0;
};

}  // namespace calibration
