#include "calibration/status/status_display.hpp"

#include "calibration/status/status_text.hpp"

namespace calibration {
namespace {
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(250);
}  // namespace

void StatusDisplay::Update(std::uint64_t done, const SearchBest& best) {
  const Clock::time_point now = Clock::now();
  if (!started_) {
    started_ = true;
    start_ = last_ = now;
    startDone_ = done;
    return;
  }
  if (now - last_ < REDRAW_INTERVAL) return;
  last_ = now;
  // The rate over the last RATE_WINDOW of redraws (from the first update
  // while the run is younger): a search that decides a bounded part of the
  // grid at once and then evaluates the rest line by line shows the rate
  // it goes at now, and a time to go from that, within the window.
  samples_[next_] = {now, done};
  next_ = (next_ + 1) % WINDOW;
  if (filled_ < WINDOW) ++filled_;
  const Sample from = filled_ < WINDOW ? Sample{start_, startDone_} : samples_[next_];
  const std::chrono::duration<double> elapsed = now - from.time;
  const double rate = elapsed.count() > 0 ? static_cast<double>(done - from.done) / elapsed.count() : 0;
  char text[StatusLine::TEXT_MAX + 1];
  const std::size_t n = FormatStatusText(text, sizeof text, count_, done, end_, rate, best, separator_, grid_);
  line_.Show(text, n);
}

}  // namespace calibration
