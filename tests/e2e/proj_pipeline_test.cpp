// --proj: the combination's chain as a PROJ pipeline. The pipeline is run
// through PROJ's cct on the example points near Moscow and on points of
// other zones (St Petersburg, meridian 33; Novosibirsk, meridian 81; the
// zone edges of meridian 39 from 45 to 70 degrees north), and what it gives
// is held against --transform's x, y for the same combination.
//
// Tolerance 5 mm in x and in y (measured: at most 4.1 mm in x and 2.4 mm in
// y, at 70 N on the zone's edge; 2.7 mm and 1.1 mm near Moscow). What is
// left is the Molodensky form against the rigorous Helmert steps and the
// classical series against PROJ's exact transverse Mercator.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program.hpp"
#include "support/required_tool.hpp"

namespace e2e {
namespace {

constexpr double TOLERANCE_METRES = 0.005;
const std::string COMBINATION = "31480158866861";  // the example points' fit (see the manual)

// The path of cct on PATH, or empty.

support::RunResult RunDatumfit(const std::vector<std::string>& arguments, const std::string& input = "") {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = arguments;
  options.stdinBytes = input;
  return support::Run(options);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::stringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A point of a transform file: its line, and its WGS-84 latitude,
// longitude (degrees) and height (metres) as cct takes them.
struct Geographic {
  std::string line;
  double lat, lon, height;
};

// The example control points without their control X, Y (check points
// included, unmarked): eight values (degrees, minutes, seconds) or four
// (decimal degrees).
std::vector<Geographic> ExamplePoints() {
  std::ifstream file(DATUMFIT_EXAMPLES_DIR "/moscow-points.txt");
  std::vector<Geographic> points;
  for (std::string line; std::getline(file, line);) {
    std::vector<std::string> w = Words(line);
    if (w.empty() || w[0][0] == '#') continue;
    if (w[0][0] == '*') w[0].erase(0, 1);
    EXPECT_TRUE(w.size() == 11 || w.size() == 7) << line;
    if (w.size() != 11 && w.size() != 7) continue;
    const auto v = [&](std::size_t i) { return std::stod(w[i]); };
    const bool dms = w.size() == 11;
    std::string kept = w[0];
    for (std::size_t i = 1; i + 2 < w.size(); ++i) kept += " " + w[i];
    if (dms) {
      points.push_back({kept, v(1) + v(2) / 60 + v(3) / 3600, v(4) + v(5) / 60 + v(6) / 3600, v(8)});
    } else {
      points.push_back({kept, v(1), v(2), v(4)});
    }
  }
  return points;
}

// Points of three other zones, in decimal degrees (four values).
const std::vector<Geographic> OTHER_ZONES = {
    {"SPB1 59.9386 30.3141 33 20", 59.9386, 30.3141, 20},  {"SPB2 60.05 29.8 33 35", 60.05, 29.8, 35},
    {"SPB3 59.7 30.9 33 60", 59.7, 30.9, 60},              {"NSK1 55.0302 82.9204 81 160", 55.0302, 82.9204, 160},
    {"NSK2 54.85 83.1 81 140", 54.85, 83.1, 140},          {"NSK3 55.2 81.3 81 120", 55.2, 81.3, 120},
    {"EDGE1 55 36 39 150", 55, 36, 150},                   {"EDGE2 55 42 39 150", 55, 42, 150},
    {"EDGE3 45 42 39 100", 45, 42, 100},                   {"EDGE4 70 36 39 50", 70, 36, 50},
};

// The points of one zone through --transform --proj and through cct: every
// point's x and y agree to the tolerance.
void ExpectAgreement(const std::string& cct, const std::vector<Geographic>& points) {
  std::string file, cctInput;
  for (const Geographic& p : points) {
    file += p.line + "\n";
    char line[128];
    std::snprintf(line, sizeof line, "%.12f %.12f %.6f\n", p.lat, p.lon, p.height);
    cctInput += line;
  }
  const support::RunResult r = RunDatumfit({"--transform", "-", "--combination", COMBINATION, "--proj"}, file);
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), points.size() + 1) << r.out;
  const std::string& pipeline = lines.back();
  ASSERT_TRUE(pipeline.starts_with("+proj=pipeline ")) << pipeline;

  support::RunOptions options;
  options.program = cct;
  options.arguments = {"-d", "6"};
  for (const std::string& w : Words(pipeline)) options.arguments.push_back(w);
  options.stdinBytes = cctInput;
  const support::RunResult c = support::Run(options);
  ASSERT_TRUE(c.exited && c.exitStatus == 0) << c.err;
  const std::vector<std::string> cctLines = Lines(c.out);
  ASSERT_EQ(cctLines.size(), points.size()) << c.out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::vector<std::string> tool = Words(lines[i]);
    const std::vector<std::string> proj = Words(cctLines[i]);
    ASSERT_EQ(tool.size(), 3u) << lines[i];
    ASSERT_GE(proj.size(), 2u) << cctLines[i];
    EXPECT_NEAR(std::stod(tool[1]), std::stod(proj[0]), TOLERANCE_METRES) << tool[0] << " x";
    EXPECT_NEAR(std::stod(tool[2]), std::stod(proj[1]), TOLERANCE_METRES) << tool[0] << " y";
  }
}

TEST(ProjPipelineWithTools, AgreesWithTransformThroughCct) {
  const std::string cct = support::RequireTool("cct", "proj-bin");
  if (cct.empty()) return;
  {
    SCOPED_TRACE("the example points, meridian 39");
    ExpectAgreement(cct, ExamplePoints());
  }
  for (const double meridian : {33.0, 81.0, 39.0}) {
    std::vector<Geographic> zone;
    for (const Geographic& p : OTHER_ZONES) {
      if (std::stod(Words(p.line)[3]) == meridian) zone.push_back(p);
    }
    SCOPED_TRACE("meridian " + std::to_string(meridian));
    ExpectAgreement(cct, zone);
  }
}

// The pipeline's parameters are the combination's, negated, in PROJ's units
// (the stage-two scale difference -2.5E-7 is +0.25 ppm), between the three
// ellipsoids, and the projection's scale and offset follow.
TEST(ProjPipeline, HoldsTheNegatedParametersInProjUnits) {
  const support::RunResult r =
      RunDatumfit({"--transform", "-", "--combination", COMBINATION, "--proj"}, "T 55.7 37.6 39 150\n");
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << r.err;
  const std::string pipeline = Lines(r.out).back();
  for (const char* step :
       {"+step +proj=axisswap +order=2,1 +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=cart "
        "+a=6378137 +rf=298.25722356299997 +step +proj=helmert +x=1.0799999999999998",
        "+rz=0.16 +s=0.18 +convention=coordinate_frame +step +inv +proj=cart +a=6378136 +rf=298.25784 ",
        "+step +proj=helmert +x=-25 +y=141 +z=81 ", "+s=0.25 +convention=coordinate_frame +step +inv "
        "+proj=cart +a=6378245 +rf=298.3 +step +proj=tmerc +lat_0=0 +lon_0=39 +k=1 +x_0=500000 +y_0=0 "
        "+a=6378245 +rf=298.3 +step +proj=affine +xoff=-0.01508616598311363 +s11=1.000000030172332 "
        "+s22=1.000000030172332 +step +proj=axisswap +order=2,1"}) {
    EXPECT_NE(pipeline.find(step), std::string::npos) << step << "\nin\n" << pipeline;
  }
}

// The JSON report carries the same pipeline as the text line; --transform
// --json ends with it as its own object.
TEST(ProjPipeline, JsonCarriesTheSamePipeline) {
  const std::vector<std::string> range = {"--points", DATUMFIT_EXAMPLES_DIR "/moscow-points.txt", "--first",
                                          COMBINATION, "--count", "1", "--proj"};
  const support::RunResult text = RunDatumfit(range);
  std::vector<std::string> withJson = range;
  withJson.push_back("--json");
  const support::RunResult json = RunDatumfit(withJson);
  ASSERT_TRUE(text.exited && text.exitStatus == 0) << text.err;
  ASSERT_TRUE(json.exited && json.exitStatus == 0) << json.err;
  const std::string pipeline = Lines(text.out).back();
  ASSERT_TRUE(pipeline.starts_with("+proj=pipeline ")) << text.out;
  EXPECT_NE(json.out.find(",\"proj\":\"" + pipeline + "\"}\n"), std::string::npos) << json.out;

  const support::RunResult t =
      RunDatumfit({"--transform", "-", "--combination", COMBINATION, "--proj", "--json"}, "T 55.7 37.6 39 150\n");
  ASSERT_TRUE(t.exited && t.exitStatus == 0) << t.err;
  const std::vector<std::string> lines = Lines(t.out);
  ASSERT_EQ(lines.size(), 2u) << t.out;
  EXPECT_TRUE(lines[1].starts_with("{\"proj\":\"+proj=pipeline ")) << lines[1];
}

// What --proj refuses, each with its message and exit status.
TEST(ProjPipeline, Refusals) {
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--best", "--proj"}, "", 2, "datumfit: --proj applies only to --points or --transform\n"},
      {{"--transform", "-", "--combination", "1", "--proj"}, "A 55.7 37.6 39 150\nB 55.7 43.6 45 150\n", 3,
       "datumfit: (standard input):2: --proj: the points lie in more than one zone (axial meridians 39 and "
       "45); a pipeline serves one\n"},
  };
  for (const Case& c : cases) {
    const support::RunResult r = RunDatumfit(c.arguments, c.input);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, c.status) << c.arguments[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace e2e
