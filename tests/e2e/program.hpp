#pragma once
// Helpers shared by the end-to-end tests: the dialogue's prompts, the example
// point, running the built program, and the failure report with its address
// masked.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.hpp"

namespace e2e {

inline constexpr std::string_view PROMPTS[10] = {
    "Input degree latitude ", "Input min latitude ",  "Input sec latitude ",
    "Input degree longitude ", "Input min longitude ", "Input sec longitude ",
    "Input meridian zone ",    "Input meter height ",  "Input control X ",
    "Input control Y ",
};

// The first `count` prompts, as the program writes them (no line breaks).
inline std::string Prompts(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += PROMPTS[i];
  return text;
}

// The first result line of the example point (55 45 20 N, 37 37 0 E, zone
// meridian 39, height 150 m, control point 6182315, 413267) for the start set
// of the grid.
inline constexpr std::string_view EXAMPLE_FIRST_LINE = "x=6182315.35 413267.25 0.430710246808931\r\n";

// The example input file as bytes.
inline std::string ExampleInput() {
  std::ifstream file(DATUMFIT_EXAMPLES_DIR "/moscow-point.txt", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs the program on `input` and reads `lines` lines of its stdout, then
// closes the pipe.
inline support::RunResult RunReadingLines(const std::string& input, std::size_t lines,
                                          std::vector<std::string> environment = {}) {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.stdinBytes = input;
  options.stdoutLineLimit = lines;
  options.environment = std::move(environment);
  return support::Run(options);
}

// Runs the program with `arguments` on `input` through the stream runner
// (stdout read to the end), on one CPU or all of them.
inline support::RunResult RunArguments(const std::vector<std::string>& arguments,
                                       const std::string& input, bool oneCore) {
  support::StreamOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = arguments;
  options.stdinBytes = input;
  if (oneCore) options.cpus = {support::UsableCpus().front()};
  const support::StreamResult s = support::RunStream(options);
  support::RunResult r;
  r.out = s.out;
  r.err = s.err;
  r.exited = s.exited;
  r.exitStatus = s.exitStatus;
  return r;
}

// Runs the program on `input` and reads its stdout until the program ends.
inline support::RunResult RunToEnd(const std::string& input) {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.stdinBytes = input;
  return support::Run(options);
}

// The report as the program must write it, with the address shown as ????????.
inline std::string Report(std::string_view className, std::string_view message,
                          std::string_view module = "datumfit") {
  std::string r = "Exception ";
  r += className;
  r += " in module ";
  r += module;
  r += " at ????????.\r\n";
  r += message;
  r += "\r\n\r\n";
  return r;
}

// Replaces the address of a report by ???????? when it is eight upper-case
// hexadecimal digits followed by ".\r\n"; anything else is left as it is, so
// that a comparison with Report() shows the difference.
inline std::string MaskAddress(std::string err) {
  const std::size_t at = err.find(" at ");
  if (at == std::string::npos || err.size() < at + 4 + 8 + 3) return err;
  const std::size_t start = at + 4;
  for (std::size_t i = start; i < start + 8; ++i) {
    const char c = err[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return err;
  }
  if (err.compare(start + 8, 3, ".\r\n") != 0) return err;
  err.replace(start, 8, "????????");
  return err;
}

// The program ended by itself with status 1 (not by a signal, not killed by
// the timeout).
inline void ExpectFailureExit(const support::RunResult& r) {
  EXPECT_EQ(r.startError, "");
  EXPECT_FALSE(r.timedOut) << "the program did not end; it was killed";
  EXPECT_EQ(r.signal, 0) << "ended by a signal";
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitStatus, 1);
}

// Splits text into lines, each with its line feed.
inline std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::size_t n = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.emplace_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return lines;
}

}  // namespace e2e
