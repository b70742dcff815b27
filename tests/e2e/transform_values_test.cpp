// --transform by the combination's values through the built program: the
// fit's JSON report (--parameters) and the twelve values on the command
// line (--values) carry points byte for byte as the combination's number
// does on the grid it was fitted on, and need no grid; a file that is not
// such a report, and a list that is not the twelve values, are refused.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/program.hpp"

namespace e2e {
namespace {

const std::string EXAMPLE_POINTS = DATUMFIT_EXAMPLES_DIR "/moscow-points.txt";
// The example fit's range (the README's): its best is 31480158866861.
const std::vector<std::string> FIT_RANGE = {"--first", "31480158820132", "--count", "67473"};
const std::string FIELD_POINTS =
    "T1 55 45 20 37 37 0 39 150\n"
    "T2 55.9 37.2 39 200\n"
    "T3 54 12 0.5 40 59 59.9 39 -30\n";

std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = std::string(DATUMFIT_WORK_DIR) + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

support::RunResult RunDatumfit(std::vector<std::string> arguments, const std::string& input = "") {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = std::move(arguments);
  options.stdinBytes = input;
  return support::Run(options);
}

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The text of the report's "parameters" object without its braces: the
// twelve "name":value pairs as the writer wrote them.
std::string ParametersText(const std::string& report) {
  const std::size_t begin = report.find("\"parameters\":{");
  const std::size_t end = report.find('}', begin);
  return report.substr(begin + 14, end - begin - 14);
}

// The same pairs as --values takes them: name=value, the value's text as written.
std::string ValuesList(const std::string& report) {
  std::string list;
  for (const char c : ParametersText(report)) {
    if (c == '"') continue;
    list += c == ':' ? '=' : c;
  }
  return list;
}

std::string CombinationOf(const std::string& report) {
  const std::size_t at = report.find("\"combination\":") + 14;
  return report.substr(at, report.find(',', at) - at);
}

// On the built-in grid and on a small grid of the user's about the
// example's best: a fit's report, and its
// values on the command line, carry the points as its number does on its
// grid, with no grid given; the JSON Lines of --within serve (the last
// record is the report).
TEST(TransformValues, ReportAndListCarryAsTheCombinationDoes) {
  // 34,992 combinations about the example's best, dz2 and wz2 off the built-in values by half a step.
  const std::vector<std::string> userGrid = {
      "--axis", "dx1=-1.09:0.01:3", "--axis", "dy1=-0.28:0.01:3",   "--axis", "dz1=-0.91:0.01:3",
      "--axis", "wz1=-0.17:0.01:2", "--axis", "m1=-1.8e-7:1e-8:2",  "--axis", "dx2=24:1:3",
      "--axis", "dy2=-142:1:3",     "--axis", "dz2=-81.5:1:3",      "--axis", "wx2=0:0.01:2",
      "--axis", "wy2=-0.33:0.01:3", "--axis", "wz2=-0.635:0.01:3"};
  struct Case {
    const char* grid;
    std::vector<std::string> fit;   // the options of the fit besides --points
    std::vector<std::string> axes;  // the grid's options, for --combination
  };
  const Case cases[] = {
      {"built-in", With(FIT_RANGE, {"--within", "0.06"}), {}},
      {"user's", With(userGrid, {"--within", "0.2"}), userGrid},
  };
  const std::string points = WriteFile("transform-values-points.txt", FIELD_POINTS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    const support::RunResult fit = RunDatumfit(With({"--points", EXAMPLE_POINTS, "--json"}, c.fit));
    ASSERT_EQ(fit.exitStatus, 0) << fit.err;
    const std::vector<std::string> records = SplitLines(fit.out);
    ASSERT_GE(records.size(), 2u) << "a kept record before the report";
    const std::string& report = records.back();
    const std::string reportFile = WriteFile("transform-values-report.json", fit.out);

    const support::RunResult byNumber =
        RunDatumfit(With({"--transform", points, "--combination", CombinationOf(report)}, c.axes));
    ASSERT_EQ(byNumber.exitStatus, 0) << byNumber.err;
    ASSERT_EQ(SplitLines(byNumber.out).size(), 3u);
    for (const std::vector<std::string>& by : {std::vector<std::string>{"--parameters", reportFile},
                                               std::vector<std::string>{"--values", ValuesList(report)}}) {
      SCOPED_TRACE(by[0]);
      const support::RunResult r = RunDatumfit(With({"--transform", points}, by));
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, byNumber.out);
    }
    // The report on standard input, the points from their file; --json and --decimals as ever.
    const support::RunResult piped = RunDatumfit({"--transform", points, "--parameters", "-", "--decimals", "3"}, fit.out);
    const support::RunResult pipedNumber =
        RunDatumfit(With({"--transform", points, "--combination", CombinationOf(report), "--decimals", "3"}, c.axes));
    EXPECT_EQ(piped.exitStatus, 0) << piped.err;
    EXPECT_EQ(piped.out, pipedNumber.out);
  }
}

// A report whose file is not a fit's JSON report ends the run before any
// point, with the input-file status; a bad list or option is a command-line error.
TEST(TransformValues, WhatIsNotTheTwelveValuesIsRefused) {
  const std::string values = "dx1=-1.07,dy1=-0.47,dz1=-0.84,wz1=-0.17,m1=-1.8e-07,dx2=26,dy2=-138,dz2=-82,"
                             "wx2=-0.1,wy2=-0.29,wz2=-0.62";
  struct Case {
    const char* hazard;
    std::vector<std::string> arguments;  // after --transform -
    std::string report;                  // the report's text, when arguments name "REPORT"
    int status;
    std::string err;
  };
  const std::string notReport = "datumfit: REPORT: not a fit's JSON report: ";
  const Case cases[] = {
      {"NotJson", {"--parameters", "REPORT"}, "RMS=0.05 max=0.09\n", 3, notReport + "line 1: not a JSON value\n"},
      {"BrokenJson", {"--parameters", "REPORT"}, "{\"parameters\":{\"dx1\":1.0,\n\"dy1\" 2}}\n", 3,
       notReport + "line 2: expected ':' after a key\n"},
      {"Empty", {"--parameters", "REPORT"}, "\n", 3, notReport + "line 2: no JSON value\n"},
      {"NoParameters", {"--parameters", "REPORT"}, "{\"mode\":\"best\"}\n", 3,
       notReport + "its last record holds no \"parameters\" object\n"},
      {"MissingParameter", {"--parameters", "REPORT"}, "{\"parameters\":{\"dx1\":1.0}}\n", 3,
       notReport + "\"parameters\": dy1 is missing\n"},
      {"TextParameter", {"--parameters", "REPORT"}, "{\"parameters\":{\"dx1\":\"1.0\"}}\n", 3,
       notReport + "\"parameters\": dx1 is not a number\n"},
      {"NumberBeyondDoubles", {"--parameters", "REPORT"}, "{\"parameters\":{\"dx1\":1e999}}\n", 3,
       notReport + "line 1: the number 1e999 lies beyond the double range\n"},
      {"NoFile", {"--parameters", "no-such-report.json"}, "", 3,
       "datumfit: no-such-report.json: cannot read: No such file or directory\n"},
      {"MissingValue", {"--values", values}, "", 2,
       "datumfit: --values: m2 is missing (give dx1=V,dy1=V,dz1=V,wz1=V,m1=V,dx2=V,dy2=V,dz2=V,wx2=V,wy2=V,"
       "wz2=V,m2=V)\n"},
      {"UnknownValue", {"--values", values + ",wx1=0"}, "", 2,
       "datumfit: --values: wx1: unknown parameter (give dx1=V,dy1=V,dz1=V,wz1=V,m1=V,dx2=V,dy2=V,dz2=V,wx2=V,"
       "wy2=V,wz2=V,m2=V)\n"},
      {"BadValue", {"--values", values + ",m2=-2.5e"}, "", 2,
       "datumfit: --values: m2: not a number: -2.5e (give dx1=V,dy1=V,dz1=V,wz1=V,m1=V,dx2=V,dy2=V,dz2=V,wx2=V,"
       "wy2=V,wz2=V,m2=V)\n"},
      {"WithAGrid", {"--values", values + ",m2=0", "--m2", "0"}, "", 2,
       "datumfit: --axis and --m2 do not apply to --values (the twelve values are the combination)\n"},
      {"WithANumber", {"--parameters", "REPORT", "--combination", "1"}, "", 2,
       "datumfit: --combination and --parameters cannot be combined\n"},
      {"BothOnStandardInput", {"--parameters", "-"}, "", 2,
       "datumfit: --parameters and --transform cannot both read standard input\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hazard);
    std::vector<std::string> arguments = {"--transform", "-"};
    for (std::string a : c.arguments) {
      arguments.push_back(a == "REPORT" ? WriteFile(std::string("transform-values-") + c.hazard + ".json", c.report)
                                        : a);
    }
    const support::RunResult r = RunDatumfit(arguments, FIELD_POINTS);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.out, "");
    // The report's file by the name the message gives it (a long path is cut).
    if (c.err.starts_with(notReport)) {
      EXPECT_TRUE(r.err.starts_with("datumfit: ")) << r.err;
      const std::size_t at = r.err.find(": not a fit's JSON report: ");
      ASSERT_NE(at, std::string::npos) << r.err;
      EXPECT_EQ(r.err.substr(at), c.err.substr(std::string("datumfit: REPORT").size()));
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
  const support::RunResult alone = RunDatumfit({"--values", values + ",m2=0"});
  EXPECT_EQ(alone.exitStatus, 2);
  EXPECT_EQ(alone.err, "datumfit: --values applies only to --transform\n");
}

}  // namespace
}  // namespace e2e
