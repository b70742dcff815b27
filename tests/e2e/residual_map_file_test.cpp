// The residual map's file through the built program: written whole or not
// at all (a run that ends by a fault, a failed standard output or a signal
// leaves the old map as it was, and no temporary file beside it); refused
// when it names the point file, by any spelling; "-" writes the map to
// standard output and the report to standard error; the title names the file
// and the zone, the caption's values are the grid's decimals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/program.hpp"

namespace e2e {
namespace {

// The example file's best stage-one set: 6,000 combinations of dy2 .. wz2.
const std::vector<std::string> RANGE = {"--first", "54737255338001", "--count", "6000"};
const std::string EXAMPLE_POINTS = DATUMFIT_EXAMPLES_DIR "/moscow-points.txt";
constexpr std::string_view OLD_MAP = "<svg>the old map</svg>\n";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A fresh folder of the work tree for one test, holding `files`.
std::string Folder(const std::string& name) {
  const std::string path = std::string(DATUMFIT_WORK_DIR) + "/" + name;
  ::mkdir(path.c_str(), 0777);
  return path;
}

std::string WriteFile(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The names in `folder`, besides "." and "..".
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

support::RunResult RunProgram(std::vector<std::string> arguments, const std::string& input = "",
                       const std::string& stdoutPath = "", std::size_t lineLimit = SIZE_MAX, int signal = 0) {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = std::move(arguments);
  options.stdinBytes = input;
  options.stdoutPath = stdoutPath;
  options.stdoutLineLimit = lineLimit;
  options.signalAtLimit = signal;
  return support::Run(options);
}

std::vector<std::string> Args(std::vector<std::string> head) {
  head.insert(head.end(), RANGE.begin(), RANGE.end());
  return head;
}

TEST(ResidualMapFile, WrittenWholeWithTitleAndGridDecimals) {
  const std::string folder = Folder("map-whole");
  const std::string map = WriteFile(folder + "/map.svg", OLD_MAP);
  const support::RunResult r = RunProgram(Args({"--points", EXAMPLE_POINTS, "--plot", map}));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string svg = ReadFile(map);
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  EXPECT_NE(svg.find("moscow-points.txt, axial meridian 39\xC2\xB0</title>"), std::string::npos);
  // The best set of the range: dx1 = -0.93, dz1 = -0.93, as the grid gives them.
  EXPECT_NE(svg.find("stage one: dx1=-0.93 dy1=-0.21 dz1=-0.93 m;"), std::string::npos) << svg;
  EXPECT_NE(svg.find(" mm, largest<"), std::string::npos);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"map.svg"}) << "no temporary file left";
}

// Runs that end before the map is complete: the old map stays byte for byte.
TEST(ResidualMapFile, FailedRunLeavesTheOldMap) {
  const std::string folder = Folder("map-kept");
  const std::string map = folder + "/map.svg";
  // A point whose arithmetic faults (an axial meridian that overflows the easting).
  const std::string faulting = "P 55 45 20 37 37 0 39 150 6182315 413267\nX 55 45 20 37 37 0 1E308 150 6182315 413267\n";
  WriteFile(map, OLD_MAP);
  const support::RunResult fault = RunProgram({"--points", "-", "--count", "3", "--plot", map}, faulting);
  EXPECT_EQ(fault.exitStatus, 1);
  EXPECT_EQ(ReadFile(map), OLD_MAP);
  // Standard output that cannot be written.
  const support::RunResult full = RunProgram(Args({"--points", EXAMPLE_POINTS, "--plot", map}), "", "/dev/full");
  EXPECT_EQ(full.exitStatus, 1);
  EXPECT_EQ(ReadFile(map), OLD_MAP);
  EXPECT_EQ(Names(folder), std::vector<std::string>{"map.svg"});
}

// SIGTERM and SIGINT once the report's first line is read: the run ends
// there, or has already replaced the map; either way the file is one map
// whole, and nothing else is left beside it.
TEST(ResidualMapFile, SignalLeavesOneWholeMap) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const std::string folder = Folder("map-signal-" + std::to_string(signal));
    const std::string map = WriteFile(folder + "/map.svg", OLD_MAP);
    const support::RunResult r = RunProgram(Args({"--points", EXAMPLE_POINTS, "--plot", map}), "", "", 1, signal);
    EXPECT_FALSE(r.timedOut);
    const std::string svg = ReadFile(map);
    EXPECT_TRUE(svg == OLD_MAP || (svg.starts_with("<?xml") && svg.ends_with("</svg>\n"))) << svg.size();
    EXPECT_EQ(Names(folder), std::vector<std::string>{"map.svg"});
  }
}

TEST(ResidualMapFile, PlotNamingThePointFileIsRefused) {
  const std::string folder = Folder("map-input");
  const std::string text = ReadFile(EXAMPLE_POINTS);
  const std::string points = WriteFile(folder + "/points.txt", text);
  const std::string link = folder + "/linked.svg";
  ::unlink(link.c_str());
  ASSERT_EQ(::link(points.c_str(), link.c_str()), 0);
  for (const std::string& plot : {points, folder + "/./points.txt", link}) {
    SCOPED_TRACE(plot);
    const support::RunResult r = RunProgram(Args({"--points", points, "--plot", plot}));
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("datumfit: --plot ")) << r.err;
    EXPECT_NE(r.err.find(" names the point file "), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(points), text);
  }
  // The point file on standard input, the map named as that file.
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = Args({"--points", "-", "--plot", points});
  options.stdinPath = points;
  const support::RunResult r = support::Run(options);
  EXPECT_EQ(r.exitStatus, 2) << r.err;
  EXPECT_EQ(ReadFile(points), text);
}

// "-": the map alone on standard output, the report on standard error, and
// no file named "-".
TEST(ResidualMapFile, DashWritesTheMapToStandardOutput) {
  const support::RunResult plain = RunProgram(Args({"--points", EXAMPLE_POINTS}));
  const support::RunResult r = RunProgram(Args({"--points", EXAMPLE_POINTS, "--plot", "-"}));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")) << r.out.substr(0, 80);
  EXPECT_TRUE(r.out.ends_with("</svg>\n"));
  EXPECT_EQ(r.err, plain.out);
  struct stat s;
  EXPECT_NE(::stat("-", &s), 0) << "a file named -";
}

}  // namespace
}  // namespace e2e
