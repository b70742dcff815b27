// The end of the dialogue: after the search has written its report, the
// program reads one more line (the Enter key) and exits with status 0. The
// whole grid is far too large to reach that point, so these tests run the
// built program on a range of three combinations (--count 3).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/program.hpp"

extern char** environ;

namespace e2e {
namespace {

// The example point's ten values, ending with the line of the tenth.
const std::string TEN_VALUES = "55 45 20\n45\n20\n37\n37\n0\n39\n150\n6182315\n413267\n";

const std::string REPORT = "Min=0.430710246808931 dx1=-1.28 dy1=-0.47 dz1=-1.2 wz1=-0.17 m1=-1.8E-7\r\n";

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
  EXPECT_EQ(lines[3], REPORT);
}

TEST(ClosingWait, EndsWithStatusZero) {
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
    support::RunOptions options;
    options.program = DATUMFIT_BINARY;
    options.arguments = {"--count", "3"};
    options.stdinBytes = TEN_VALUES + c.afterTenValues;
    const support::RunResult r = support::Run(options);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    ExpectThreeLinesAndReport(r.out);
  }
}

// The closing wait blocks until a line arrives and ends on that one line,
// without waiting for the end of input: the test plays the user, keeps the
// input open, and types Enter only once the report is out and the program
// has waited a while.
TEST(ClosingWait, WaitsForOneLine) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  char program[] = DATUMFIT_BINARY;
  char count[] = "--count";
  char three[] = "3";
  char* argv[] = {program, count, three, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, program, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ASSERT_EQ(::write(in[1], TEN_VALUES.data(), TEN_VALUES.size()),
            static_cast<ssize_t>(TEN_VALUES.size()));

  // Read until the report has arrived.
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (text.find(REPORT) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ExpectThreeLinesAndReport(text);

  // It waits: still running 100 ms after the report.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "ended before the Enter key";

  // One Enter ends it, with the input still open.
  ASSERT_EQ(::write(in[1], "\n", 1), 1);
  pid_t ended = 0;
  for (int i = 0; i < 300 && ended == 0; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(ended, pid) << "waited for the end of input";
  ::close(in[1]);
  if (ended == 0) ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(out[0]);
}

}  // namespace
}  // namespace e2e
