// --json and --plot through the built program. JsonOutput.WritesRuns runs
// each mode twice, as text and as JSON, with the same arguments and input,
// and keeps both outputs (and the map of --plot) for the checks that a real
// JSON parser and SVG toolchain make of them (JsonOutputCheck, JsonMapCheck,
// tests/tools/check_json_output.py and check_residual_map.py). The cases
// here check what needs no parser: exit statuses, the prompts' line, one
// record a line, and the map's path refused before the search.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/program.hpp"

namespace e2e {
namespace {

const std::string EXAMPLE_POINTS = DATUMFIT_EXAMPLES_DIR "/moscow-points.txt";
const std::string OUT_DIR = DATUMFIT_WORK_DIR "/json_output";

// 6,000 combinations of the example point's best stage-one set, and 6,000
// about the best of the example points' fit.
const std::vector<std::string> POINT_RANGE = {"--first", "54737255338001", "--count", "6000"};
const std::vector<std::string> POINTS_RANGE = {"--first", "31480158863861", "--count", "6000"};

// Written whole, then renamed into place: the check that reads the files may
// run while this suite's own run of the writing case writes them again.
void WriteWhole(const std::string& path, const std::string& text) {
  const std::string part = path + ".part" + std::to_string(::getpid());
  std::ofstream(part, std::ios::binary) << text;
  ASSERT_EQ(std::rename(part.c_str(), path.c_str()), 0) << path;
}

support::RunResult RunProgram(const std::vector<std::string>& arguments, const std::string& input) {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = arguments;
  options.stdinBytes = input;
  return support::Run(options);
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct ModeCase {
  const char* name;  // the files' stem in OUT_DIR
  std::vector<std::string> arguments;
  bool dialogue;  // input is the example point, and the prompts come first
};

std::string TransformFile() {
  const std::string path = DATUMFIT_WORK_DIR "/json-transform-points.txt";
  WriteWhole(path,
             "# both angle forms, and a name with a quote and a letter beyond ASCII\n"
             "T1 55 45 20 37 37 0 39 150\n"
             "56.025, 37.4175; 39 185\n"
             "\"K\xc3\xb6ln\" 55 30 0 37 0 0 39 200\n");
  return path;
}

std::vector<ModeCase> Cases() {
  return {
      {"dialogue_best", Join({"--best"}, POINT_RANGE), true},
      {"dialogue_within", Join({"--within", "0.01"}, POINT_RANGE), true},
      {"points_best", Join({"--points", EXAMPLE_POINTS}, POINTS_RANGE), false},
      {"points_within", Join({"--points", EXAMPLE_POINTS, "--within", "0.4"}, POINTS_RANGE), false},
      {"points_max_within",
       Join({"--points", EXAMPLE_POINTS, "--fit", "max", "--within", "0.4"}, POINTS_RANGE), false},
      {"transform", {"--transform", TransformFile(), "--combination", "31480158866861"}, false},
  };
}

// Each line ends in a line feed and holds one object; no carriage return.
void ExpectJsonLines(const std::string& text) {
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    EXPECT_TRUE(line.starts_with("{") && line.ends_with("}")) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    start = end + 1;
  }
}

TEST(JsonOutput, WritesRuns) {
  ::mkdir(OUT_DIR.c_str(), 0777);
  for (const ModeCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string input = c.dialogue ? ExampleInput() : "";
    std::vector<std::string> jsonArguments = Join(c.arguments, {"--json"});
    const bool plotted = std::string(c.name) == "points_best";
    const std::string map = OUT_DIR + "/points_best.svg";
    const std::string mapPart = map + ".part" + std::to_string(::getpid());
    if (plotted) jsonArguments = Join(jsonArguments, {"--plot", mapPart});
    const support::RunResult text = RunProgram(c.arguments, input);
    const support::RunResult json = RunProgram(jsonArguments, input);
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    EXPECT_EQ(json.err, "");
    std::string records = json.out;
    if (c.dialogue) {
      // The prompts as ever, then a line feed: the records start on line two.
      ASSERT_TRUE(records.starts_with(Prompts(10) + "\n")) << records.substr(0, 300);
      records = records.substr(Prompts(10).size() + 1);
    }
    ExpectJsonLines(records);
    WriteWhole(OUT_DIR + "/" + c.name + ".txt", text.out);
    WriteWhole(OUT_DIR + "/" + c.name + ".jsonl", json.out);
    if (plotted) {
      ASSERT_EQ(std::rename(mapPart.c_str(), map.c_str()), 0) << map;
    }
  }
}

// The map's file is opened before the search: a path that cannot be written
// ends the run at once, nothing on standard output.
TEST(JsonOutput, PlotPathThatCannotBeWrittenEndsBeforeTheSearch) {
  // A short path, so the message quotes it whole (longer ones are cut).
  const std::string path = "/no-such-folder-of-datumfit/map.svg";
  const support::RunResult r = RunProgram({"--points", EXAMPLE_POINTS, "--plot", path}, "");
  EXPECT_EQ(r.exitStatus, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "datumfit: cannot write the map " + path + ": No such file or directory\n");
}

// A bad point file is reported as before, with its own status, even with a
// map to write: the file is read first.
TEST(JsonOutput, BadPointFileBeforeTheMapsPath) {
  const std::string file = DATUMFIT_WORK_DIR "/json-bad-points.txt";
  WriteWhole(file, "P 55 45\n");
  const support::RunResult r = RunProgram({"--points", file, "--plot", DATUMFIT_WORK_DIR "/no-such-folder/map.svg"}, "");
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("datumfit: " + file + ":1: ")) << r.err;
}

}  // namespace
}  // namespace e2e
