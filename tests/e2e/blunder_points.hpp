#pragma once
// The example point file with blunders put into its control values, and a
// small grid about its best combination, on which even the fits that hold a
// blunder stay fast: the fixture of the end-to-end tests of leave one out,
// the tolerance and the weights.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/program.hpp"

namespace e2e {

// 3^10 combinations about the example's best (dx1=-1.07 dy1=-0.47
// dz1=-0.84 wz1=-0.17 dx2=26 dy2=-138 dz2=-82 wx2=-0.1 wy2=-0.29
// wz2=-0.62), m1 held.
inline const std::vector<std::string> SMALL_GRID = {
    "--axis", "dx1=-1.08:0.01:3", "--axis", "dy1=-0.48:0.01:3", "--axis", "dz1=-0.85:0.01:3",
    "--axis", "wz1=-0.18:0.01:3", "--axis", "m1=-1.8E-7:0.01:1", "--axis", "dx2=25:1:3",
    "--axis", "dy2=-139:1:3",     "--axis", "dz2=-83:1:3",       "--axis", "wx2=-0.2:0.1:3",
    "--axis", "wy2=-0.3:0.01:3",  "--axis", "wz2=-0.63:0.01:3"};

// P05's X 1 m off, and P02's Y 1 m off: each the value as written and what
// it becomes.
inline const std::pair<std::string, std::string> P05_X = {"6133836.0597", "6133837.0597"};
inline const std::pair<std::string, std::string> P02_Y = {"381756.4377", "381757.4377"};

// The example file with the given control values moved.
inline std::string Moved(const std::vector<std::pair<std::string, std::string>>& moves) {
  std::ifstream file(DATUMFIT_EXAMPLES_DIR "/moscow-points.txt", std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  for (const auto& [from, to] : moves) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

// The built program over SMALL_GRID, `input` its standard input.
inline support::RunResult RunSmall(std::vector<std::string> arguments, const std::string& input = "") {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  arguments.insert(arguments.end(), SMALL_GRID.begin(), SMALL_GRID.end());
  options.arguments = std::move(arguments);
  options.stdinBytes = input;
  return support::Run(options);
}

// The line of `text` that starts with `head`, or "".
inline std::string LineStarting(const std::string& text, std::string_view head) {
  for (const std::string& line : SplitLines(text)) {
    if (line.starts_with(head)) return line;
  }
  return "";
}

}  // namespace e2e
