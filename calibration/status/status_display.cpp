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
  const std::chrono::duration<double> elapsed = now - start_;
  const double rate = elapsed.count() > 0 ? static_cast<double>(done - startDone_) / elapsed.count() : 0;
  char text[StatusLine::TEXT_MAX + 1];
  const std::size_t n = FormatStatusText(text, sizeof text, count_, done, end_, rate, best, separator_, grid_);
  line_.Show(text, n);
}

}  // namespace calibration
