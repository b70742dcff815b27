#include "calibration/console/status_line.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "calibration/platform/descriptor_wait.hpp"

namespace calibration {
namespace {

// Carriage return and erase to the end of the row.
constexpr char ERASE[] = "\r\x1b[K";

// Writes the whole text: once a redraw has begun it is finished, so that no
// half line is left on the terminal.
void WriteAllTo(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && WouldBlock(errno) && WaitUntilReady(fd, POLLOUT)) continue;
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

}  // namespace

void StatusLine::Show(const char* text, std::size_t length) {
  // A terminal that cannot take the row now (stopped with Ctrl-S, or slow)
  // must not hold up the stream: this redraw is skipped. The terminal's open
  // file is the shell's too, so it is asked, never made non-blocking.
  if (!ReadyToWrite(fd_)) return;
  if (length > TEXT_MAX) length = TEXT_MAX;
  char line[1 + TEXT_MAX + 3];
  line[0] = '\r';
  std::memcpy(line + 1, text, length);
  std::size_t n = 1 + length;
  // Keep to one terminal row so that the carriage return redraws in place.
  const std::size_t width = static_cast<std::size_t>(TerminalWidth(fd_));
  if (n - 1 >= width) n = width;  // one column left free
  std::memcpy(line + n, "\x1b[K", 3);
  n += 3;
  shown_ = 1;
  WriteAllTo(fd_, line, n);
}

void StatusLine::Erase() {
  if (shown_ == 0) return;
  shown_ = 0;
  WriteAllTo(fd_, ERASE, sizeof ERASE - 1);
}

}  // namespace calibration
