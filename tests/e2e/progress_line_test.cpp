// The status line on standard error: shown only while the result stream goes
// to a pipe and standard error is a terminal; drawn in place on one row, and
// erased before a failure report so the report starts at the line's start.
// The stream counts lines; --best counts combinations decided; a fit from
// several points labels the searches after its own.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "e2e/blunder_points.hpp"
#include "e2e/program.hpp"

namespace e2e {
namespace {

constexpr std::string_view ERASE = "\r\x1b[K";

// Runs the example for about 1.5 s with stdout read and dropped, then
// closes stdout or sends `signal`.
support::StreamResult RunForAWhile(int terminalColumns, int signal) {
  support::StreamOptions options;
  options.program = DATUMFIT_BINARY;
  options.stdinBytes = ExampleInput();
  options.stderrTerminalColumns = terminalColumns;
  options.stdoutTimeLimitMilliseconds = 1500;
  options.signalAtLimit = signal;
  options.keepStdoutBytes = 0;
  return support::RunStream(options);
}

// Splits the terminal text before the final erase into its redraws, each
// "\r<status text>\x1b[K"; fails when anything else is there.
std::vector<std::string> Redraws(std::string_view shown) {
  std::vector<std::string> redraws;
  while (!shown.empty()) {
    EXPECT_EQ(shown.front(), '\r') << shown.substr(0, 200);
    const std::size_t end = shown.find("\x1b[K");
    EXPECT_NE(end, std::string_view::npos) << shown.substr(0, 200);
    if (shown.front() != '\r' || end == std::string_view::npos) break;
    redraws.emplace_back(shown.substr(1, end - 1));
    shown.remove_prefix(end + 3);
  }
  return redraws;
}

void ExpectStatusText(const std::string& text) {
  EXPECT_NE(text.find(" of 62960614926300 ("), std::string::npos) << text;
  EXPECT_NE(text.find("lines/s"), std::string::npos) << text;
  EXPECT_NE(text.find("Min="), std::string::npos) << text;
  EXPECT_NE(text.find(" dx1="), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
}

// Closed stdout: the redraws, then the erase, then the I/O report alone.
TEST(ProgressLine, ErasedBeforeReport) {
  const support::StreamResult r = RunForAWhile(250, 0);
  EXPECT_GT(r.outBytes, 0u);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitStatus, 1);
  const std::string report = Report("EInOutError", "I/O error 32.");
  const std::string tail = std::string(ERASE) + report;
  ASSERT_GT(r.err.size(), tail.size()) << r.err;
  EXPECT_EQ(MaskAddress(r.err.substr(r.err.size() - tail.size())), tail);
  const std::vector<std::string> redraws = Redraws(std::string_view(r.err).substr(0, r.err.size() - tail.size()));
  ASSERT_FALSE(redraws.empty()) << r.err;
  for (const std::string& text : redraws) ExpectStatusText(text);
}

// A narrow terminal: each redraw keeps to one row, one column left free.
TEST(ProgressLine, KeepsToOneRow) {
  const support::StreamResult r = RunForAWhile(40, 0);
  const std::string tail = std::string(ERASE) + Report("EInOutError", "I/O error 32.");
  ASSERT_GT(r.err.size(), tail.size()) << r.err;
  const std::vector<std::string> redraws = Redraws(std::string_view(r.err).substr(0, r.err.size() - tail.size()));
  ASSERT_FALSE(redraws.empty()) << r.err;
  for (const std::string& text : redraws) EXPECT_LT(text.size(), 40u) << text;
}

// An interrupt ends the program by the default action: no report, no erase.
TEST(ProgressLine, InterruptLeavesNoReport) {
  const support::StreamResult r = RunForAWhile(250, SIGINT);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_EQ(r.err.find("Exception"), std::string::npos) << r.err;
  const std::vector<std::string> redraws = Redraws(r.err);
  ASSERT_FALSE(redraws.empty()) << r.err;
  for (const std::string& text : redraws) ExpectStatusText(text);
}

// --best counts combinations decided, not lines. A point at the equator,
// where every m1 value lies within reach of the control point, keeps one CPU
// busy for seconds, a slice of one m1 value at a time; the line shows the
// share decided and the rate in combinations per second (the least distance
// is known only once every slice is done).
TEST(ProgressLine, BestCountsDecidedCombinations) {
  support::StreamOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = {"--best"};
  options.stdinBytes = "0\n0\n12\n31\n10\n0\n33\n50\n463.36\n295981.0\n";
  options.cpus = {support::UsableCpus().at(0)};
  options.stderrTerminalColumns = 250;
  // Run to its end (an idle core takes about 5 s, each slice a few tenths
  // of a second, so the line is redrawn as the slices are decided), with
  // room for a busy machine.
  options.timeoutSeconds = 600;
  const support::StreamResult r = support::RunStream(options);
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.err;
  const std::vector<std::string> redraws = Redraws(r.err);
  ASSERT_FALSE(redraws.empty()) << r.err;
  std::size_t shown = 0;
  for (const std::string& text : redraws) {
    if (text.empty()) continue;  // the line erased before the report
    ++shown;
    EXPECT_NE(text.find(" of 62960614926300 combinations decided ("), std::string::npos) << text;
    EXPECT_NE(text.find(" combinations/s  ETA "), std::string::npos) << text;
    EXPECT_EQ(text.find("lines"), std::string::npos) << text;
  }
  EXPECT_GT(shown, 0u) << r.err;
}

// A fit with leave one out: after the fit, each point's search of the
// others is shown, each labelled, from its first update on (the
// combinations within 10 % of the best, fewer than the cap, come from the
// fit's own search: no search of them follows); the line is erased before
// the report, which is the very report of a run without a terminal.
TEST(ProgressLine, PointsShowEachSearchAfterTheFit) {
  const std::vector<std::string> arguments = [] {
    std::vector<std::string> a = {"--points", DATUMFIT_EXAMPLES_DIR "/moscow-points.txt", "--leave-one-out"};
    a.insert(a.end(), SMALL_GRID.begin(), SMALL_GRID.end());
    return a;
  }();
  support::StreamOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = arguments;
  options.stderrTerminalColumns = 250;
  const support::StreamResult r = support::RunStream(options);
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << r.err;
  support::RunOptions piped;
  piped.program = DATUMFIT_BINARY;
  piped.arguments = arguments;
  const support::RunResult plain = support::Run(piped);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(r.out, plain.out);
  ASSERT_TRUE(r.err.ends_with(ERASE)) << r.err;
  const std::vector<std::string> redraws = Redraws(r.err);
  // The fit's line from its start, before anything is decided.
  ASSERT_FALSE(redraws.empty());
  EXPECT_EQ(redraws.front(), "0 of 59049 combinations decided (0.000000%)  0.0 combinations/s  ETA --");
  // The labels in the order of the searches, each shown at least once.
  std::vector<std::string> labels;
  for (int j = 1; j <= 10; ++j) labels.push_back("leave one out " + std::to_string(j) + "/10  ");
  std::size_t next = 0;
  for (const std::string& text : redraws) {
    if (text.empty()) continue;  // an erase
    EXPECT_NE(text.find(" of 59049 combinations decided ("), std::string::npos) << text;
    EXPECT_NE(text.find(" combinations/s  ETA "), std::string::npos) << text;
    EXPECT_FALSE(text.starts_with("within 10 %")) << text;
    if (!text.starts_with("leave one out ")) {
      EXPECT_EQ(next, 0u) << "the fit's line after the searches that follow it: " << text;
      continue;
    }
    if (next < labels.size() && text.starts_with(labels[next])) {
      ++next;
    } else {
      EXPECT_TRUE(next > 0 && text.starts_with(labels[next - 1])) << text;
    }
  }
  EXPECT_EQ(next, labels.size()) << r.err;
}

// Standard error a pipe: nothing but the failure report.
TEST(ProgressLine, NoneWhenStderrIsNotATerminal) {
  const support::StreamResult r = RunForAWhile(0, 0);
  EXPECT_GT(r.outBytes, 0u);
  EXPECT_EQ(MaskAddress(r.err), Report("EInOutError", "I/O error 32."));
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitStatus, 1);
}

}  // namespace
}  // namespace e2e
