#include "calibration/console/status_line.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "calibration/console/failure_report.hpp"

namespace calibration {
namespace {

constexpr auto REDRAW_INTERVAL = std::chrono::milliseconds(250);

void WriteAllTo(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) return;  // the status line is a courtesy; the stream goes on
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

int TerminalWidth(int fd) {
  struct winsize ws;
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

// "3d 04h 05m" style, or "--" when unknown.
void FormatDuration(char* out, std::size_t size, double seconds) {
  if (!(seconds >= 0) || seconds > 1e12) {
    std::snprintf(out, size, "--");
    return;
  }
  const auto s = static_cast<unsigned long long>(seconds);
  const unsigned long long d = s / 86400, h = s / 3600 % 24, m = s / 60 % 60, sec = s % 60;
  if (d > 0) {
    std::snprintf(out, size, "%llud %02lluh %02llum", d, h, m);
  } else if (h > 0) {
    std::snprintf(out, size, "%lluh %02llum", h, m);
  } else {
    std::snprintf(out, size, "%llum %02llus", m, sec);
  }
}

}  // namespace

ProgressLine::ProgressLine(int fd, char separator) : fd_(fd), separator_(separator) {}

std::size_t ProgressLine::Format(char* out, std::size_t capacity, std::uint64_t done, double rate,
                                 const SearchBest& best, char separator) {
  char eta[32];
  FormatDuration(eta, sizeof eta, rate > 0 ? static_cast<double>(COMBINATION_COUNT - done) / rate : -1);
  const double share = 100.0 * static_cast<double>(done) / static_cast<double>(COMBINATION_COUNT);
  int n = std::snprintf(out, capacity, "%llu of %llu (%.6f%%)  %.1fM lines/s  ETA %s",
                        static_cast<unsigned long long>(done),
                        static_cast<unsigned long long>(COMBINATION_COUNT), share, rate / 1e6, eta);
  if (n < 0) return 0;
  std::size_t length = static_cast<std::size_t>(n) < capacity ? static_cast<std::size_t>(n) : capacity - 1;
  if (best.found && capacity - length > REPORT_LINE_MAX + 2) {
    out[length++] = ' ';
    out[length++] = ' ';
    std::size_t r = FormatReport(out + length, best, separator);
    if (r >= 2) r -= 2;  // without the line break
    length += r;
  }
  return length;
}

void ProgressLine::Update(std::uint64_t done, const SearchBest& best) {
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
  char line[512];
  line[0] = '\r';
  std::size_t n = 1 + Format(line + 1, sizeof line - 8, done, rate, best, separator_);
  // Keep to one terminal row so that the carriage return redraws in place.
  const std::size_t width = static_cast<std::size_t>(TerminalWidth(fd_));
  if (n - 1 >= width) n = width;  // one column left free
  std::memcpy(line + n, "\x1b[K", 3);
  n += 3;
  SetStatusLineShown(true);
  shown_ = true;
  WriteAllTo(fd_, line, n);
}

void ProgressLine::Clear() {
  if (!shown_) return;
  WriteAllTo(fd_, "\r\x1b[K", 4);
  shown_ = false;
  SetStatusLineShown(false);
}

bool WantProgressLine() { return ::isatty(STDERR_FILENO) == 1 && ::isatty(STDOUT_FILENO) != 1; }

}  // namespace calibration
