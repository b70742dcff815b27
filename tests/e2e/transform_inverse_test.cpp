// --transform --inverse and --decimals through the built program: the
// inverse carries SK-42 plane points back to WGS-84 latitude and longitude
// by iterating the forward chain, and its answers are checked against the
// forward run itself, in both directions:
//   - forward then inverse gives back the latitude and longitude to
//     LATLON_TOLERANCE_DEGREES (1e-11 degrees, about 1 micrometre; the
//     forward chain's held roundings make neighbouring doubles of the
//     latitude give the same plane point, so the exact double need not come
//     back: measured at most 9e-14 degrees over 29,000 points from 41 to 69
//     degrees north);
//   - inverse then forward gives X, Y to 1e-9 m (4e-9 m from 57 degrees of
//     latitude on, where neighbouring double latitudes can move the forward
//     chain's northing by 3.7e-9 m: inverse_transform.hpp).
// Over a region of the zone of meridian 39 from 41 to 69 degrees north, to
// the zone's edges (3 degrees either side) and a little beyond, and in the
// zones of meridians 33 and 81.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/program.hpp"

namespace e2e {
namespace {

constexpr double LATLON_TOLERANCE_DEGREES = 1e-11;
// The plane tolerance at latitude `lat` (degrees).
double PlaneTolerance(double lat) { return std::fabs(lat) < 57 ? 1e-9 : 4e-9; }
const std::string COMBINATION = "31480158866861";

support::RunResult RunDatumfit(const std::vector<std::string>& arguments, const std::string& input) {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = arguments;
  options.stdinBytes = input;
  return support::Run(options);
}

// "name a b" per line.
struct Row {
  std::string name;
  double a, b;
};

std::vector<Row> Rows(const std::string& text) {
  std::vector<Row> rows;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::stringstream fields(line);
    Row r{};
    std::string a, b;
    fields >> r.name >> a >> b;
    r.a = std::stod(a);
    r.b = std::stod(b);
    rows.push_back(r);
  }
  return rows;
}

// The shortest text that reads back as v.
std::string Exact(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

struct Geographic {
  double lat, lon, meridian, height;
};

std::vector<Geographic> Region() {
  std::vector<Geographic> points;
  for (double lat = 41; lat <= 69; lat += 4) {
    for (double dl = -3.5; dl <= 3.5; dl += 0.5) points.push_back({lat + 0.123456789, 39 + dl, 39, 150});
  }
  for (const double meridian : {33.0, 81.0}) {
    for (const double dl : {-3.0, -1.25, 0.0, 2.5, 3.0}) points.push_back({59.9386, meridian + dl, meridian, 20});
  }
  points.push_back({-33.9, 21.0, 21, 10});  // south of the equator
  return points;
}

// Forward (decimal degrees) through --transform: the plane points, in order.
std::vector<Row> Forward(const std::vector<Geographic>& points) {
  std::string file;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Geographic& p = points[i];
    file += "G" + std::to_string(i) + " " + Exact(p.lat) + " " + Exact(p.lon) + " " + Exact(p.meridian) + " " +
            Exact(p.height) + "\n";
  }
  const support::RunResult r = RunDatumfit({"--transform", "-", "--combination", COMBINATION}, file);
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.err;
  return Rows(r.out);
}

// Inverse of plane points (X, Y in `plane`, meridian and height from `points`).
std::vector<Row> Inverse(const std::vector<Row>& plane, const std::vector<Geographic>& points) {
  std::string file;
  for (std::size_t i = 0; i < plane.size(); ++i) {
    file += plane[i].name + " " + Exact(plane[i].a) + " " + Exact(plane[i].b) + " " + Exact(points[i].meridian) +
            " " + Exact(points[i].height) + "\n";
  }
  const support::RunResult r = RunDatumfit({"--transform", "-", "--combination", COMBINATION, "--inverse"}, file);
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.err;
  EXPECT_EQ(r.err, "");
  return Rows(r.out);
}

TEST(TransformInverse, ForwardThenInverseGivesBackTheLatitudeAndLongitude) {
  const std::vector<Geographic> points = Region();
  const std::vector<Row> plane = Forward(points);
  ASSERT_EQ(plane.size(), points.size());
  const std::vector<Row> back = Inverse(plane, points);
  ASSERT_EQ(back.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(plane[i].name);
    EXPECT_EQ(back[i].name, plane[i].name);
    EXPECT_NEAR(back[i].a, points[i].lat, LATLON_TOLERANCE_DEGREES);
    EXPECT_NEAR(back[i].b, points[i].lon, LATLON_TOLERANCE_DEGREES);
  }
  // And the answers carried forward again give the plane points.
  std::vector<Geographic> again = points;
  for (std::size_t i = 0; i < points.size(); ++i) again[i] = {back[i].a, back[i].b, points[i].meridian, points[i].height};
  const std::vector<Row> replane = Forward(again);
  ASSERT_EQ(replane.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(replane[i].a, plane[i].a, PlaneTolerance(back[i].a)) << plane[i].name;
    EXPECT_NEAR(replane[i].b, plane[i].b, PlaneTolerance(back[i].a)) << plane[i].name;
  }
}

// Plane points that no forward run made (round numbers over the zone and
// to its edges, 41 to 68 degrees north): inverse, then forward, gives X, Y
// to the tolerance.
TEST(TransformInverse, InverseThenForwardGivesXAndYTo1e9Metres) {
  std::vector<Row> plane;
  std::vector<Geographic> zone;
  for (double X = 4600000; X <= 7600000; X += 500000) {
    for (double Y = 300000; Y <= 700000; Y += 50000) {
      plane.push_back({"P" + std::to_string(plane.size()), X, Y});
      zone.push_back({0, 0, 39, 100});
    }
  }
  const std::vector<Row> back = Inverse(plane, zone);
  ASSERT_EQ(back.size(), plane.size());
  std::vector<Geographic> again;
  for (std::size_t i = 0; i < back.size(); ++i) again.push_back({back[i].a, back[i].b, 39, 100});
  const std::vector<Row> replane = Forward(again);
  ASSERT_EQ(replane.size(), plane.size());
  for (std::size_t i = 0; i < plane.size(); ++i) {
    EXPECT_NEAR(replane[i].a, plane[i].a, PlaneTolerance(back[i].a)) << plane[i].name;
    EXPECT_NEAR(replane[i].b, plane[i].b, PlaneTolerance(back[i].a)) << plane[i].name;
  }
}

// --decimals: fixed notation with N decimals, rounded to nearest from the
// double (x = 6182315.349482873, y = 413265.26092219574 in the shortest form).
TEST(TransformInverse, DecimalsFixTheValuesText) {
  struct Case {
    std::vector<std::string> more;
    std::string input, out;
  };
  const std::vector<Case> cases = {
      {{}, "T1 55 45 20 37 37 0 39 150\n", "T1 6182315.349482873 413265.26092219574\n"},
      {{"--decimals", "3"}, "T1 55 45 20 37 37 0 39 150\n", "T1 6182315.349 413265.261\n"},
      {{"--decimals", "0"}, "T1 55 45 20 37 37 0 39 150\n", "T1 6182315 413265\n"},
      {{"--decimals", "12"}, "T1 55 45 20 37 37 0 39 150\n", "T1 6182315.349482873455 413265.260922195739\n"},
      {{"--inverse", "--decimals", "7"}, "T1 6182315.349482873 413265.26092219574 39 150\n",
       "T1 55.7555556 37.6166667\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--transform", "-", "--combination", COMBINATION};
    arguments.insert(arguments.end(), c.more.begin(), c.more.end());
    const support::RunResult r = RunDatumfit(arguments, c.input);
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.input;
  }
}

// What the options and the file refuse, each with its exit status and its
// one line; a plane point without an answer leaves the others written.
TEST(TransformInverse, Refusals) {
  struct Case {
    std::vector<std::string> arguments;
    std::string input;
    int status;
    std::string names, err;  // the names of the points written, blank-separated
  };
  const std::vector<std::string> transform = {"--transform", "-", "--combination", COMBINATION};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> a = transform;
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const std::vector<Case> cases = {
      {{"--best", "--inverse"}, "", 2, "", "datumfit: --inverse applies only to --transform\n"},
      {{"--best", "--decimals", "2"}, "", 2, "", "datumfit: --decimals applies only to --transform\n"},
      {with({"--decimals", "13"}), "", 2, "", "datumfit: --decimals needs a whole number from 0 to 12, not '13'\n"},
      {with({"--decimals", "-1"}), "", 2, "", "datumfit: --decimals needs a whole number from 0 to 12, not '-1'\n"},
      {with({"--decimals", "2", "--json"}), "", 2, "", "datumfit: --decimals and --json cannot be combined\n"},
      // A bad line is skipped (status 6), here the only one.
      {with({"--inverse"}), "A 6182315 413265 39\n", 6, "",
       "datumfit: (standard input):1: expected 4 values after the name, found 3\n"},
      {with({"--inverse"}), "*K 6182315 413265 39 150\n", 6, "",
       "datumfit: (standard input):1: field 1: a file of plane points has no check points: *K\n"},
      {with({"--inverse"}), "A 6182315 413265 39 150\nB 20000000 413265 39 150\nC 6182315 413265 39 150\n", 5,
       "A C",
       "datumfit: (standard input):2: point B: no latitude and longitude found whose x, y are within 1e-9 m of "
       "X, Y (4e-9 m from 57 degrees of latitude on; the nearest found is "},
  };
  for (const Case& c : cases) {
    const support::RunResult r = RunDatumfit(c.arguments, c.input);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, c.status) << c.input;
    std::string names;
    for (const Row& row : Rows(r.out)) names += (names.empty() ? "" : " ") + row.name;
    EXPECT_EQ(names, c.names);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

}  // namespace
}  // namespace e2e
