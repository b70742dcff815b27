// How the built program ends on a console failure: the report on stderr byte
// for byte (address masked), exit status 1, and on stdout exactly what was
// written before the failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "e2e/program.hpp"

namespace e2e {
namespace {

const std::string INVALID_INPUT = Report("EInOutError", "Invalid numeric input.");
const std::string OVERFLOW = Report("EOverflow", "Floating point overflow.");

// `value` typed at prompt `prompt` (1-based) after valid values: the program
// ends once that line has been read; the prompts so far are on stdout, no
// result line.
std::string InputWithValueAt(int prompt, const std::string& value) {
  const char* valid[10] = {"55", "45", "20", "37", "37", "0", "39", "150", "6182315", "413267"};
  std::string input;
  for (int i = 1; i <= 10; ++i) input += (i == prompt ? value : std::string(valid[i - 1])) + "\n";
  return input;
}

TEST(FailureReport, InvalidTypedNumber) {
  struct Case {
    const char* token;
    int prompt;
  };
  const Case cases[] = {
      {"55,75", 1},      // a decimal comma is never accepted
      {"1e", 4},         // exponent letter without a digit
      {"+", 10},         // a lone sign
      {"-", 2},
      {"20.5.1", 3},     // a second point
      {"1E+", 5},
      {"0x1A", 6},       // other letters
      {"\xc2\xb0", 7},   // bytes above 127
      {"55,75 rest of line", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const support::RunResult r = RunToEnd(InputWithValueAt(c.prompt, c.token));
    EXPECT_EQ(r.out, Prompts(c.prompt));
    EXPECT_EQ(MaskAddress(r.err), INVALID_INPUT);
    ExpectFailureExit(r);
  }
}

// A typed value beyond the double range ends the run with the overflow
// report, even when its exponent alone is far beyond the extended range.
TEST(FailureReport, TypedValueBeyondDoubleRange) {
  struct Case {
    const char* token;
    int prompt;
  };
  const Case cases[] = {{"1E400", 1}, {"1E5000", 9}, {"-1E400", 4}, {"2E308", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const support::RunResult r = RunToEnd(InputWithValueAt(c.prompt, c.token));
    EXPECT_EQ(r.out, Prompts(c.prompt));
    EXPECT_EQ(MaskAddress(r.err), OVERFLOW);
    ExpectFailureExit(r);
  }
}

// Reading a directory fails with EISDIR (21) at the first prompt.
TEST(FailureReport, StdinIsDirectory) {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.stdinPath = DATUMFIT_WORK_DIR;
  const support::RunResult r = support::Run(options);
  EXPECT_EQ(r.out, Prompts(1));
  EXPECT_EQ(MaskAddress(r.err), Report("EInOutError", "I/O error 21."));
  ExpectFailureExit(r);
}

// A full device: the first prompt cannot be written (ENOSPC).
TEST(FailureReport, StdoutDeviceFull) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.stdinBytes = ExampleInput();
  options.stdoutPath = "/dev/full";
  const support::RunResult r = support::Run(options);
  EXPECT_EQ(MaskAddress(r.err), Report("EInOutError", "Disk full."));
  ExpectFailureExit(r);
}

// The report names the executable's file name, extension included, whole up
// to the longest name a file can have (255 bytes).
TEST(FailureReport, ModuleIsExecutableFileName) {
  const std::filesystem::path dir =
      std::filesystem::path(DATUMFIT_WORK_DIR) / ("e2e-module-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string names[] = {
      "calib-tool.bin",
      "datumfit-" + std::string(108, 'n') + ".bin",  // 121 bytes
      "datumfit-" + std::string(242, 'n') + ".bin",  // 255 bytes
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(std::to_string(name.size()) + " bytes");
    const std::filesystem::path copy = dir / name;
    std::filesystem::copy_file(DATUMFIT_BINARY, copy, std::filesystem::copy_options::overwrite_existing);
    support::RunOptions options;
    options.program = copy.string();
    options.stdinBytes = "55,75\n";
    const support::RunResult r = support::Run(options);
    EXPECT_EQ(r.out, Prompts(1));
    EXPECT_EQ(MaskAddress(r.err), Report("EInOutError", "Invalid numeric input.", name));
    ExpectFailureExit(r);
  }
  std::filesystem::remove_all(dir);
}

// An interrupt ends the program by the default action, with no report.
TEST(FailureReport, InterruptEndsWithoutReport) {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.stdinBytes = ExampleInput();
  options.stdoutLineLimit = 1;
  options.signalAtLimit = SIGINT;
  const support::RunResult r = support::Run(options);
  EXPECT_EQ(r.out, Prompts(10) + std::string(EXAMPLE_FIRST_LINE));
  EXPECT_FALSE(r.timedOut);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace e2e
