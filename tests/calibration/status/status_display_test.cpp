// The status display on a terminal, against a clock of the test's own: the
// first search's line after its first redraw interval, each further search
// shown as it begins with its label, the rate of the combinations
// all the searches have decided, the time to go over the searches still to
// come, and a line that does not go back when a search reports less.
#include "calibration/status/status_display.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace calibration {
namespace {

StatusDisplay::Clock::time_point now;

StatusDisplay::Clock::time_point TestClock() { return now; }

void At(int milliseconds) { now = StatusDisplay::Clock::time_point(std::chrono::milliseconds(milliseconds)); }

// A terminal of 250 columns: the program's side and the side that reads what it shows.
struct Terminal {
  int reader = -1, shown = -1;
  Terminal() {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 250;
    if (::openpty(&reader, &shown, nullptr, nullptr, &size) != 0) return;
    termios mode;
    if (::tcgetattr(shown, &mode) == 0) {
      ::cfmakeraw(&mode);
      ::tcsetattr(shown, TCSANOW, &mode);
    }
  }
  ~Terminal() {
    if (reader >= 0) ::close(reader);
    if (shown >= 0) ::close(shown);
  }
  // What was shown, read up to the erase that ends it.
  std::string ReadToErase() const {
    std::string text;
    char block[4096];
    while (!text.ends_with("\r\x1b[K")) {
      pollfd p{reader, POLLIN, 0};
      if (::poll(&p, 1, -1) != 1) break;
      const ssize_t n = ::read(reader, block, sizeof block);
      if (n <= 0) break;
      text.append(block, static_cast<std::size_t>(n));
    }
    return text;
  }
};

TEST(StatusDisplay, EachSearchLabelledWithTheTimeToGoOfTheWorkDone) {
  const Terminal terminal;
  ASSERT_GE(terminal.shown, 0) << "openpty";
  StatusLine line(terminal.shown);
  // A range of 10000 combinations on a grid of 100000.
  StatusDisplay display(line, '.', 10000, StatusCount::Decided, 100000, &TestClock);
  // The fit: the clock starts at its first update, and the line is drawn
  // once 250 ms have passed since: 2000 combinations in 1 s, 8000 to go.
  At(0);
  display.Update(0, SearchBest{});
  At(100);
  display.Update(1000, SearchBest{});
  At(1000);
  display.Update(2000, SearchBest{});
  // Leave one out of two points, drawn as it begins, 100 ms after the last
  // redraw: the fit ran to its end, 10000 decided in 1.1 s; to go: this
  // search's 10000 and the 10000 after it.
  At(1100);
  display.Begin("leave one out 1/2", 0, 10000);
  At(1200);
  display.Update(2000, SearchBest{});  // not drawn: 100 ms after the last
  At(1500);
  display.Update(9000, SearchBest{});  // 19000 in 1.5 s, 11000 to go
  At(2000);
  display.Update(5000, SearchBest{});  // less than before: shown as 9000, 19000 in 2 s
  // The margin over the whole range, nothing after it: 20000 in 2.05 s, then 26000 in 2.4 s.
  At(2050);
  display.Begin("within 10 %", 0, 0);
  At(2100);
  display.Update(500, SearchBest{});
  At(2400);
  display.Update(6000, SearchBest{});
  display.Finish();
  EXPECT_EQ(terminal.ReadToErase(),
            "\r2000 of 100000 combinations decided (2.000000%)  2.0k combinations/s  ETA 0m 04s\x1b[K"
            "\rleave one out 1/2  0 of 100000 combinations decided (0.000000%)  9.1k combinations/s  ETA 0m 02s\x1b[K"
            "\rleave one out 1/2  9000 of 100000 combinations decided (9.000000%)  12.7k combinations/s  ETA 0m 00s\x1b[K"
            "\rleave one out 1/2  9000 of 100000 combinations decided (9.000000%)  9.5k combinations/s  ETA 0m 01s\x1b[K"
            "\rwithin 10 %  0 of 100000 combinations decided (0.000000%)  9.8k combinations/s  ETA 0m 01s\x1b[K"
            "\rwithin 10 %  6000 of 100000 combinations decided (6.000000%)  10.8k combinations/s  ETA 0m 00s\x1b[K"
            "\r\x1b[K");
}

}  // namespace
}  // namespace calibration
