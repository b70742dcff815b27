#pragma once
// A status line on a terminal: one row redrawn in place (carriage return,
// the text cut to the terminal's width, erase to the end of the row) and
// erased before the report or a failure report. It knows nothing of what the
// text says.
#include <signal.h>

#include <cstddef>

#include "calibration/platform/failure_report.hpp"

namespace calibration {

class StatusLine final : public ReportHook {
 public:
  // Longest text shown; a longer one is cut.
  static constexpr std::size_t TEXT_MAX = 503;

  // fd: the terminal (standard error).
  explicit StatusLine(int fd) : fd_(fd) {}
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // Redraws the row with `text` (no control characters), kept to one row of
  // the terminal with one column left free.
  void Show(const char* text, std::size_t n);
  // Erases the row, if shown.
  void Erase();
  // The failure path's erase: async-signal-safe; a failed write is ignored
  // (the line is a courtesy).
  int BeforeReport() override {
    Erase();
    return 0;
  }

 private:
  int fd_;
  volatile sig_atomic_t shown_ = 0;
};

}  // namespace calibration
