#include "calibration/status/status_display.hpp"

#include "calibration/status/status_text.hpp"

namespace calibration {
namespace {
constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(250);
}  // namespace

void StatusDisplay::Update(std::uint64_t done, const SearchBest& best) {
  const Clock::time_point now = now_();
  if (done < highest_) done = highest_;
  highest_ = done;
  if (!started_) {
    Start(now, done);
    return;
  }
  if (now - last_ < REDRAW_INTERVAL) return;
  Draw(now, done, best);
}

void StatusDisplay::Begin(std::string_view label, std::uint64_t first, std::uint64_t after) {
  const Clock::time_point now = now_();
  // A search before this one ran to the end of its range: all of its work is done.
  if (started_) workBase_ += end_ - stageFirst_;
  stageFirst_ = highest_ = first;
  after_ = after;
  label_ = label;
  if (!started_) Start(now, first);
  // Shown at once: the line says what is searched from its start, however
  // long its first part takes.
  Draw(now, first, SearchBest{});
}

void StatusDisplay::Start(Clock::time_point now, std::uint64_t done) {
  started_ = true;
  start_ = last_ = now;
  startWork_ = Work(done);
}

void StatusDisplay::Draw(Clock::time_point now, std::uint64_t done, const SearchBest& best) {
  last_ = now;
  const std::uint64_t work = Work(done);
  // The rate over the last RATE_WINDOW of redraws (from the first update
  // while the run is younger): a search that decides a bounded part of the
  // grid at once and then evaluates the rest line by line shows the rate
  // it goes at now, and a time to go from that, within the window.
  samples_[next_] = {now, work};
  next_ = (next_ + 1) % WINDOW;
  if (filled_ < WINDOW) ++filled_;
  const Sample from = filled_ < WINDOW ? Sample{start_, startWork_} : samples_[next_];
  const std::chrono::duration<double> elapsed = now - from.time;
  const double rate = elapsed.count() > 0 ? static_cast<double>(work - from.work) / elapsed.count() : 0;
  char text[StatusLine::TEXT_MAX + 1];
  // The time to go: the rest of this search and the searches after it, at that rate.
  const std::size_t n =
      FormatStatusText(text, sizeof text, count_, done, end_ + after_, rate, best, separator_, grid_, label_);
  line_.Show(text, n);
}

}  // namespace calibration
