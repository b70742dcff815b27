// The run from a point file on a grid of the user's (--axis, --m2) through
// the built program: on a grid that numbers its combinations as the
// built-in one does, --best, --within and --transform write what the
// built-in grid's run writes; and the example's points, made by an
// independent implementation of the rigorous seven-parameter chain, are
// fitted on a grid around the published parameters with the residuals and
// the composite translation the model's known differences allow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program.hpp"

namespace e2e {
namespace {

const std::string EXAMPLE_POINTS = DATUMFIT_EXAMPLES_DIR "/moscow-points.txt";

support::RunResult RunPoints(const std::vector<std::string>& arguments) {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = arguments;
  return support::Run(options);
}

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// The built-in grid with one dx1 value fewer numbers every combination of
// its first 40 dx1 values as the built-in grid does: the same range of the
// example's best stage-one set gives the same bytes by either grid (the
// built-in grid's search with its slices bounded, the user's without),
// except the summary's dx1 row, which counts the grid's values ("of 40").
TEST(PointsOnUserGrid, AGridNumberedAsTheBuiltInOneWritesTheSame) {
  const std::vector<std::string> range = {"--points", EXAMPLE_POINTS, "--first", "54737255338001", "--count",
                                          "3000"};
  const std::vector<std::string> axis = {"--axis", "dx1=-1.28:0.01:40"};
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{}, {"--within", "0.9"}, {"--fit", "max", "--within", "1.2"}}) {
    const support::RunResult builtIn = RunPoints(With(range, mode));
    const support::RunResult user = RunPoints(With(With(range, axis), mode));
    ASSERT_TRUE(builtIn.exited && user.exited);
    EXPECT_EQ(builtIn.exitStatus, 0);
    EXPECT_EQ(user.exitStatus, 0) << user.err;
    std::vector<std::string> a = SplitLines(builtIn.out), b = SplitLines(user.out);
    ASSERT_EQ(a.size(), b.size());
    std::size_t dx1Rows = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].rfind("dx1 ", 0) == 0 || a[i].starts_with("not pinned")) {
        if (a[i].starts_with("not pinned")) continue;  // names dx1's count too, if not pinned
        ++dx1Rows;
        EXPECT_NE(a[i].find("of 41"), std::string::npos) << a[i];
        EXPECT_NE(b[i].find("of 40"), std::string::npos) << b[i];
        continue;
      }
      EXPECT_EQ(a[i], b[i]) << i;
    }
    // Without --within the summary of the combinations near the best has its own.
    EXPECT_EQ(dx1Rows, 1u);
    if (!mode.empty()) {
      EXPECT_GT(a.size(), 20u);  // some combinations kept
    }
  }
  const std::string file = std::string(DATUMFIT_WORK_DIR) + "/user-grid-transform.txt";
  std::ofstream(file, std::ios::binary) << "T1 55 45 20 37 37 0 39 150\nT2 56.025 37.4175 39 185\n";
  const support::RunResult t1 = RunPoints({"--transform", file, "--combination", "54737255338001"});
  const support::RunResult t2 = RunPoints(With({"--transform", file, "--combination", "54737255338001"}, axis));
  EXPECT_EQ(t1.exitStatus, 0);
  EXPECT_EQ(t1.out, t2.out);
  EXPECT_FALSE(t1.out.empty());
}

// One row of the residual table.
struct Row {
  std::string name;
  double X, dx, dy, distance;  // X: the control northing
};

struct Fitted {
  double rms = 0;
  double dx2 = 0, dy2 = 0, dz2 = 0;
  std::vector<Row> rows;  // fitted points, then the check point
};

double After(const std::string& line, const std::string& label) {
  const std::size_t at = line.find(label);
  EXPECT_NE(at, std::string::npos) << label << " in " << line;
  return at == std::string::npos ? 0 : std::stod(line.substr(at + label.size()));
}

Fitted Fit(const std::vector<std::string>& axes) {
  const support::RunResult r = RunPoints(With({"--points", EXAMPLE_POINTS}, axes));
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<std::string> lines = SplitLines(r.out);
  Fitted f;
  if (lines.size() < 2) {
    ADD_FAILURE() << r.out;
    return f;
  }
  f.rms = After(lines[0], "RMS=");
  f.dx2 = After(lines[1], "dx2=");
  f.dy2 = After(lines[1], "dy2=");
  f.dz2 = After(lines[1], "dz2=");
  for (std::size_t i = 3; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    Row row;
    double x = 0, y = 0;
    if (!(in >> row.name >> x >> y >> row.dx >> row.dy >> row.distance)) continue;  // the check heading
    row.X = x - row.dx;
    f.rows.push_back(row);
  }
  EXPECT_EQ(f.rows.size(), 11u) << r.out;
  return f;
}

// EPSG 1244 (PZ-90 -> WGS 84) for stage one and EPSG 15844 (SK-42 ->
// PZ-90) for stage two, in the direction and convention the tool holds
// them, with the rotations and scales fixed at their published values.
const std::vector<std::string> PUBLISHED_ROTATIONS = {
    "--axis", "dx1=-1.08:0.01:1", "--axis", "dy1=-0.27:0.01:1", "--axis", "dz1=-0.9:0.01:1",
    "--axis", "wz1=-0.16:0.01:1", "--axis", "m1=-1.2E-7:1E-8:1", "--axis", "wx2=0:0.01:1",
    "--axis", "wy2=-0.35:0.01:1", "--axis", "wz2=-0.66:0.01:1", "--m2",   "0"};

// The example's points come from the rigorous chain with the published
// parameters and the exact transverse Mercator (tests/tools/make_points.sh).
// The tool's model differs from that chain in two ways the manual names:
// the projection series' own arc-seconds-per-radian constant makes x larger
// by 3.0172e-8 of x (0.185 .. 0.188 m at these northings), and the
// Molodensky form keeps within a few millimetres of the rigorous shift.
//
// With the published values the residuals are therefore x: 3.0172e-8 X
// within 5 mm, y: within 5 mm (measured: at most 3.0 mm and 3.4 mm).
//
// On a grid of the stage-two translations around the published ones (13
// values each, +-0.3 m by 0.05 m, 2,197 combinations) the least squares fit
// takes the mean offset o (about 0.19 m north) into the translations: the
// change d of the composite translation that moves every point by -o lies
// within 0.19 m of the published one in each cartesian component (any
// vertical part does not move a point), inside the grid, so a grid value
// lies within 0.025 m of it in each component, 0.043 m in all. There every
// residual is at most 0.043 m, plus the spread of the residuals about their
// mean (2 mm in x, 2 mm in y), plus what a 0.19 m translation does
// differently at points up to 0.055 rad apart in their frames (the points'
// separation from one another, 0.021 rad, and the grid's meridian
// convergence, at most 0.034 rad): 0.011 m. So the fit's residual at every
// point, the check point within the area too, is at most 0.06 m
// (measured: 0.010 m; the RMS 0.0091 m).
//
// The composite: the mean of the residuals is at most the RMS, and each
// point's residual is o_i - R_i d, with R_i the point's frame (rotated by
// at most 0.055 rad from the first point's north and east). So d resolved
// into north and east at the first point, P01, lies within RMS + 0.055 |d|
// (|d| at most 0.52 m in the grid: 0.03 m) of the published run's mean
// residual.
TEST(PointsOnUserGrid, TheRigorousChainsPointsFitAroundThePublishedParameters) {
  const Fitted published = Fit(With(PUBLISHED_ROTATIONS, {"--axis", "dx2=25:1:1", "--axis", "dy2=-141:1:1",
                                                          "--axis", "dz2=-80:1:1"}));
  double meanX = 0, meanY = 0;
  for (const Row& row : published.rows) {
    EXPECT_NEAR(row.dx, 3.0172e-8 * row.X, 0.005) << row.name;
    EXPECT_NEAR(row.dy, 0, 0.005) << row.name;
    if (row.name[0] == '*') continue;
    meanX += row.dx / 10;
    meanY += row.dy / 10;
  }

  const Fitted fit = Fit(With(PUBLISHED_ROTATIONS, {"--axis", "dx2=24.7:0.05:13", "--axis",
                                                    "dy2=-141.3:0.05:13", "--axis", "dz2=-80.3:0.05:13"}));
  EXPECT_LE(fit.rms, 0.06);
  for (const Row& row : fit.rows) EXPECT_LE(row.distance, 0.06) << row.name;

  // The composite translation (stage one's plus stage two's) against EPSG
  // 1267's, 23.92, -141.27, -80.9 m, the sum of the two published ones.
  const double d[3] = {-1.08 + fit.dx2 - 23.92, -0.27 + fit.dy2 + 141.27, -0.9 + fit.dz2 + 80.9};
  for (const double c : d) EXPECT_LE(std::fabs(c), 0.3 + 1e-9);
  const double pi = std::acos(-1.0);
  const double lat = (55 + 45 / 60.0 + 20 / 3600.0) * pi / 180, lon = (37 + 37 / 60.0) * pi / 180;
  const double north = -std::sin(lat) * std::cos(lon) * d[0] - std::sin(lat) * std::sin(lon) * d[1] +
                       std::cos(lat) * d[2];
  const double east = -std::sin(lon) * d[0] + std::cos(lon) * d[1];
  EXPECT_NEAR(north, meanX, fit.rms + 0.03);
  EXPECT_NEAR(east, meanY, fit.rms + 0.03);
  EXPECT_GT(north, 0.15);  // the 0.19 m of the projection constant, taken up
}

// The JSON lines of the kept combinations carry the user's grid's values:
// each kept line's parameters, and the best one's are the report's. On this
// grid the built-in grid's values at the same positions differ in every
// axis given.
TEST(PointsOnUserGrid, TheKeptJsonLinesHoldTheGridsValues) {
  const support::RunResult r =
      RunPoints(With(With({"--points", EXAMPLE_POINTS, "--within", "0.015", "--json"}, PUBLISHED_ROTATIONS),
                     {"--axis", "dx2=24.7:0.05:13", "--axis", "dy2=-141.3:0.05:13", "--axis", "dz2=-80.3:0.05:13"}));
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_GE(lines.size(), 4u) << r.out;  // kept lines, then the report
  const auto parameters = [](const std::string& line) {
    const std::size_t at = line.find("\"parameters\":{");
    EXPECT_NE(at, std::string::npos) << line;
    return at == std::string::npos ? std::string() : line.substr(at, line.find('}', at) - at + 1);
  };
  const auto combination = [](const std::string& line) { return After(line, "\"combination\":"); };
  const std::string& report = lines.back();
  bool best = false;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string p = parameters(lines[i]);
    EXPECT_NE(p.find("\"dx1\":-1.08,\"dy1\":-0.27,\"dz1\":-0.9,\"wz1\":-0.16,\"m1\":-1.2e-07,"), std::string::npos)
        << p;
    EXPECT_NE(p.find("\"wx2\":0.0,\"wy2\":-0.35,\"wz2\":-0.66,\"m2\":0.0}"), std::string::npos) << p;
    if (combination(lines[i]) == combination(report)) {
      best = true;
      EXPECT_EQ(p, parameters(report));
    }
  }
  EXPECT_TRUE(best);
}

}  // namespace
}  // namespace e2e
