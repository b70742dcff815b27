// The end of the dialogue: after the search has written its report, the
// program reads one more line (the Enter key) and exits with status 0. The
// real grid is far too large to reach that point, so these tests run the
// dialogue in a child process with a search of three combinations, on real
// file descriptors 0 and 1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "calibration/dialogue.hpp"
#include "calibration/model/grid_model.hpp"
#include "e2e/program.hpp"

namespace e2e {
namespace {

// The example point's ten values, ending with the line of the tenth.
const std::string TEN_VALUES = "55 45 20\n45\n20\n37\n37\n0\n39\n150\n6182315\n413267\n";

// The first three combinations of the grid and the report over them.
void ThreeCombinationSearch(const calibration::CalibrationInput& input, calibration::LineSink& out) {
  calibration::SearchBest best;
  calibration::SearchRange(input, 0, 3, out, best);
  char* line = out.Reserve(calibration::REPORT_LINE_MAX);
  out.CommitLine(calibration::FormatReport(line, best, out.separator()));
}

// Child side: stdin is a pipe that holds `input` (its writing end is kept
// open when `keepWriter` is set), stdout is `outFd`.
int PrepareStdio(const std::string& input, int outFd, bool keepWriter) {
  int p[2];
  if (::pipe(p) != 0) std::_Exit(90);
  if (::write(p[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::_Exit(91);
  if (!keepWriter) {
    ::close(p[1]);
    p[1] = -1;
  }
  if (::dup2(p[0], STDIN_FILENO) < 0 || ::dup2(outFd, STDOUT_FILENO) < 0) std::_Exit(92);
  ::close(p[0]);
  return p[1];
}

[[noreturn]] void RunShortDialogue(const std::string& input, int outFd) {
  PrepareStdio(input, outFd, false);
  std::_Exit(calibration::RunDialogue("datumfit", ThreeCombinationSearch));
}

// Everything written to the file behind `fd`.
std::string ReadBack(int fd) {
  std::string text;
  char buffer[4096];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return text;
}

// The three lines and the report of the example point. The first
// combination has the least distance, so the report shows the start set.
void ExpectThreeLinesAndReport(const std::string& out) {
  ASSERT_TRUE(out.starts_with(Prompts(10))) << out;
  const std::vector<std::string> lines = SplitLines(std::string_view(out).substr(Prompts(10).size()));
  ASSERT_EQ(lines.size(), 4u) << out;
  EXPECT_EQ(lines[0], EXAMPLE_FIRST_LINE);
  EXPECT_TRUE(lines[1].starts_with("x=6182315.34 413267.43 ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("x=6182315.34 413267.60 ")) << lines[2];
  EXPECT_TRUE(lines[1].ends_with("\r\n") && lines[2].ends_with("\r\n"));
  EXPECT_EQ(lines[3], "Min=0.430710246808931 dx1=-1.28 dy1=-0.47 dz1=-1.2 wz1=-0.17 m1=-1.8E-7\r\n");
}

TEST(ClosingWaitDeathTest, EndsWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child keeps the parent's file
  struct Case {
    const char* name;
    std::string afterTenValues;
  };
  const Case cases[] = {
      {"EnterKey", "\n"},
      {"LineWithText", "any text\r\n"},
      {"EndOfInput", ""},
      {"EndOfInputWithinLine", "no line feed"},
      {"CtrlZ", "\x1a"},
      {"MoreLinesThanOne", "\nsecond\nthird\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = ::fileno(file);
    EXPECT_EXIT(RunShortDialogue(TEN_VALUES + c.afterTenValues, fd), ::testing::ExitedWithCode(0), "");
    ExpectThreeLinesAndReport(ReadBack(fd));
    std::fclose(file);
  }
}

// The closing wait blocks until a line arrives and ends on that one line,
// without waiting for the end of input. A timer plays the user: 100 ms after
// the report it types Enter; if the program is still reading 3 s later, the
// input is closed so that the test ends.
int g_keyboard = -1;
volatile sig_atomic_t g_enterTyped = 0;
volatile sig_atomic_t g_inputClosed = 0;

void OnUserTimer(int) {
  if (g_enterTyped == 0) {
    const ssize_t ignored = ::write(g_keyboard, "\n", 1);
    (void)ignored;
    g_enterTyped = 1;
    ::alarm(3);
  } else {
    ::close(g_keyboard);
    g_inputClosed = 1;
  }
}

void SearchThenStartUserTimer(const calibration::CalibrationInput& input, calibration::LineSink& out) {
  ThreeCombinationSearch(input, out);
  struct sigaction sa {};
  sa.sa_handler = OnUserTimer;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGALRM, &sa, nullptr);
  itimerval timer{};
  timer.it_value.tv_usec = 100000;
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

[[noreturn]] void RunDialogueWithTypingUser(int outFd) {
  g_keyboard = PrepareStdio(TEN_VALUES, outFd, true);
  const int status = calibration::RunDialogue("datumfit", SearchThenStartUserTimer);
  itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::alarm(0);
  if (status != 0) std::_Exit(10 + status);
  if (g_enterTyped == 0) std::_Exit(2);  // did not wait for the Enter key
  if (g_inputClosed != 0) std::_Exit(3);  // waited for the end of input
  std::_Exit(0);
}

TEST(ClosingWaitDeathTest, WaitsForOneLine) {
  GTEST_FLAG_SET(death_test_style, "fast");
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = ::fileno(file);
  EXPECT_EXIT(RunDialogueWithTypingUser(fd), ::testing::ExitedWithCode(0), "");
  ExpectThreeLinesAndReport(ReadBack(fd));
  std::fclose(file);
}

}  // namespace
}  // namespace e2e
