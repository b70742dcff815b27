// --transform on a point file through the built program: a line with
// control X, Y is carried and checked against them as a check point is in
// the fit's residuals, and a line that is not a point is reported with its
// file and line and skipped while the others are carried (exit status 6).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/program.hpp"

namespace e2e {
namespace {

const std::string EXAMPLE_POINTS = DATUMFIT_EXAMPLES_DIR "/moscow-points.txt";
const std::string COMBINATION = "31480158866861";

support::RunResult RunDatumfit(std::vector<std::string> arguments, const std::string& input = "") {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = std::move(arguments);
  options.stdinBytes = input;
  return support::Run(options);
}

// The text of the value of "key" in a flat JSON object's text (up to the
// next comma or brace; the values compared here are numbers and names).
std::string Field(const std::string& object, const std::string& key) {
  const std::size_t at = object.find("\"" + key + "\":");
  if (at == std::string::npos) return "(none)";
  const std::size_t begin = at + key.size() + 3;
  return object.substr(begin, object.find_first_of(",}", begin) - begin);
}

// Every point of the example file, check point included, comes out with the
// very x, y, dx, dy and distance of the fit's residuals at that combination.
TEST(TransformFile, ControlLinesAreCheckedAsTheResidualsAre) {
  const support::RunResult fit = RunDatumfit(
      {"--points", EXAMPLE_POINTS, "--first", "31480158820132", "--count", "67473", "--json"});
  ASSERT_EQ(fit.exitStatus, 0) << fit.err;
  ASSERT_EQ(Field(fit.out, "combination"), COMBINATION);
  const support::RunResult carried =
      RunDatumfit({"--transform", EXAMPLE_POINTS, "--combination", COMBINATION, "--json"});
  ASSERT_EQ(carried.exitStatus, 0) << carried.err;
  EXPECT_EQ(carried.err, "");
  const std::vector<std::string> records = SplitLines(carried.out);
  ASSERT_EQ(records.size(), 11u);
  std::string rest = fit.out.substr(fit.out.find("\"points\":["));
  for (const std::string& record : records) {
    SCOPED_TRACE(record);
    const std::size_t begin = rest.find("{\"name\":");
    ASSERT_NE(begin, std::string::npos);
    const std::string point = rest.substr(begin, rest.find('}', begin) + 1 - begin);
    rest = rest.substr(begin + point.size());
    for (const char* key : {"name", "x", "y", "X", "Y", "dx", "dy", "distance"}) {
      EXPECT_EQ(Field(record, key), Field(point, key)) << key;
    }
  }
  // In text, the same values after the name, x and y (the residual table's rows at 4 decimals).
  const support::RunResult text =
      RunDatumfit({"--transform", EXAMPLE_POINTS, "--combination", COMBINATION, "--decimals", "4"});
  ASSERT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_EQ(SplitLines(text.out)[0], "P01 6182315.3495 413265.2609 0.0117 0.0521 0.0534\n");
  EXPECT_EQ(SplitLines(text.out)[10], "K01 6195540.6868 422726.2420 0.0120 0.0490 0.0505\n");
}

// Bad lines are skipped, each with one line on standard error in line order
// among the warnings; the good ones are carried; the status says lines were
// skipped. A value beyond the double range still ends the run as the
// arithmetic's fault.
TEST(TransformFile, BadLinesAreReportedAndSkipped) {
  struct Case {
    const char* hazard;
    std::vector<std::string> options;  // after --transform - --combination N
    std::string input;
    int status;
    std::vector<std::string> names;  // of the lines written, in order
    std::string err;                 // the lines after "datumfit: (standard input):"
  };
  const std::string where = "datumfit: (standard input):";
  const Case cases[] = {
      {"Mixed",
       {},
       "A 55 45 20 37 37 0 39 150\n"
       "B 55 xx 39 150\n"
       "*C 55.9 37.2 39 200\n"
       "*D 55.9 37.2 39 200 6198995.6 387526.2\n"
       "A 55 37 39 150\n"
       "F 55 37 45 150\n"
       "G 55 37 39\n",
       6,
       {"A", "D", "F"},
       where + "2: field 3 (longitude, decimal degrees): not a number: xx\n" + where +
           "3: field 1: a check point needs control X and Y, which this line does not have: *C\n" + where +
           "5: field 1 (name): A already names the point of line 1\n" + where +
           "6: warning: field 3 (longitude, decimal degrees): 8.00 degrees from the axial meridian, more than 4: 37\n" +
           where + "7: expected 8 or 4 values (10 or 6 with control X, Y; 11 or 7 with a standard deviation) after the name, found 3\n"},
      // The name of a skipped line is free for a later one.
      {"NameOfASkippedLine", {}, "A 55 xx 39 150\nA 55 37 39 150\n", 6, {"A"},
       where + "1: field 3 (longitude, decimal degrees): not a number: xx\n"},
      {"EveryLineBad", {}, "A 55 xx 39 150\nB 1 2\n", 6, {},
       where + "1: field 3 (longitude, decimal degrees): not a number: xx\n" + where +
           "2: expected 8 or 4 values (10 or 6 with control X, Y; 11 or 7 with a standard deviation) after the name, found 2\n"},
      {"NoLineAtAll", {}, "# nothing\n", 3, {}, "datumfit: (standard input): no points\n"},
      {"InverseSkipsToo", {"--inverse"}, "B 6182315 413265 39 150\nX 1 2 3\nY 6182315 413265 39 150\n", 6,
       {"B", "Y"}, where + "2: expected 4 values after the name, found 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hazard);
    std::vector<std::string> arguments = {"--transform", "-", "--combination", COMBINATION};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const support::RunResult r = RunDatumfit(arguments, c.input);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.err, c.err);
    const std::vector<std::string> lines = SplitLines(r.out);
    ASSERT_EQ(lines.size(), c.names.size()) << r.out;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with(c.names[i] + " ")) << lines[i];
  }
  // Beyond the double range: the failure report, after the line that names the point.
  const support::RunResult overflow =
      RunDatumfit({"--transform", "-", "--combination", COMBINATION}, "A 55 37 39 150\nB 1E999 37 39 150\n");
  ExpectFailureExit(overflow);
  EXPECT_EQ(overflow.out, "");
  EXPECT_TRUE(overflow.err.starts_with(where + "2: point B: field 2 (latitude, decimal degrees): beyond the double "
                                                "range: 1E999\nException EOverflow"))
      << overflow.err;
}

}  // namespace
}  // namespace e2e
