// The residual map: round scale lengths, the layout (northing up, easting
// right, the largest residual at a readable length), XML escaping, and a
// fixture map that the ctest ResidualMapCheck parses as XML, measures marker
// by marker against the stated transform and renders with an SVG renderer
// (tests/tools/check_residual_map.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "calibration/output/json_text.hpp"
#include "calibration/output/residual_map.hpp"

namespace calibration {
namespace {

// Six points about 2 km apart near the example point, residuals of 1 to 3 cm,
// one of 0.41 m (P4), and one check point (K6). Names with markup characters,
// Cyrillic letters and one single-byte code page byte.
const MapPoint FIXTURE[] = {
    {"P1", 6182315.00, 413267.00, 6182315.012, 413266.991, false},
    {"P2 <north>", 6184102.50, 413905.20, 6184102.481, 413905.214, false},
    {"P&3", 6183220.75, 411830.40, 6183220.760, 411830.428, false},
    {"\xD0\x9F\xD1\x83\xD0\xBD\xD0\xBA\xD1\x82 4", 6181050.10, 412410.90, 6181050.400, 412411.180, false},
    {"P5 \"east\"", 6180620.00, 414480.30, 6180619.990, 414480.315, false},
    {"K6 \xCC", 6182990.30, 414950.60, 6182990.281, 414950.577, true},
};
constexpr std::size_t FIXTURE_LARGEST = 3;
constexpr std::size_t FIXTURE_LARGEST_CHECK = 5;

const std::string_view CAPTION[] = {
    "Objective: root mean square of 5 fit points 0.186 m; check point K6 0.030 m",
    "Combination 1549 of 62960614926300",
    "dx1=-1.28 dy1=-0.47 dz1=-1.2 wz1=-0.17 m1=-1.8E-7",
    "dx2=23.57 dy2=-140.95 dz2=-79.8 wx2=0 wy2=-0.35 wz2=-0.79 m2=-2.5E-7",
};

struct RoundCase {
  double value;
  int mantissa, exponent;
};

TEST(ResidualMap, RoundDownToOneTwoFive) {
  const RoundCase cases[] = {
      {1, 1, 0},       {0.999, 5, -1}, {2, 2, 0},     {4.99, 2, 0},   {5, 5, 0},      {9.99, 5, 0},
      {10, 1, 1},      {1000, 1, 3},   {0.001, 1, -3}, {0.002, 2, -3}, {7e-5, 5, -5}, {2.4e7, 2, 7},
      {1e-300, 1, -300},
  };
  for (const RoundCase& c : cases) {
    const RoundLength r = RoundDown(c.value);
    EXPECT_EQ(r.mantissa, c.mantissa) << c.value;
    EXPECT_EQ(r.exponent, c.exponent) << c.value;
    EXPECT_LE(r.Value(), c.value * (1 + 1e-15)) << c.value;
  }
}

TEST(ResidualMap, NorthingUpEastingRight) {
  const ResidualMapLayout m = LayOutResidualMap(FIXTURE);
  EXPECT_EQ(m.northMax, 6184102.50);
  EXPECT_EQ(m.eastMin, 411830.40);
  const auto mapX = [&](const MapPoint& p) { return m.left + (p.controlY - m.eastMin) * m.scale; };
  const auto mapY = [&](const MapPoint& p) { return m.top + (m.northMax - p.controlX) * m.scale; };
  // P2 is the northernmost: at the top. P3 the westernmost: at the left.
  for (const MapPoint& p : FIXTURE) {
    EXPECT_GE(mapY(p), mapY(FIXTURE[1])) << p.name;
    EXPECT_GE(mapX(p), mapX(FIXTURE[2])) << p.name;
  }
  // P5 (south-east of P1) is right of it and below it.
  EXPECT_GT(mapX(FIXTURE[4]), mapX(FIXTURE[0]));
  EXPECT_GT(mapY(FIXTURE[4]), mapY(FIXTURE[0]));
  // One scale for both axes: distances on the map are proportional to those in the plane.
  const double plane = std::hypot(FIXTURE[4].controlX - FIXTURE[2].controlX, FIXTURE[4].controlY - FIXTURE[2].controlY);
  const double map = std::hypot(mapX(FIXTURE[4]) - mapX(FIXTURE[2]), mapY(FIXTURE[4]) - mapY(FIXTURE[2]));
  EXPECT_NEAR(map / plane, m.scale, 1e-12 * m.scale);
}

TEST(ResidualMap, LargestResidualAtReadableLength) {
  const ResidualMapLayout m = LayOutResidualMap(FIXTURE);
  EXPECT_EQ(m.largest, FIXTURE_LARGEST);
  EXPECT_NEAR(m.largestResidual, std::hypot(0.300, 0.280), 1e-6);
  const double drawn = m.largestResidual * m.scale * m.exaggeration.Value();
  EXPECT_GE(drawn, 40.0);
  EXPECT_LE(drawn, 100.0);
  const RoundLength e = m.exaggeration;
  EXPECT_TRUE(e.mantissa == 1 || e.mantissa == 2 || e.mantissa == 5);
}

// The fixture spans 4062.5 m of easting: 540 units for it, so a 180-unit bar
// is 1354 m, rounded down to 1 km; the largest residual, 0.410 m, is
// 54.5 units at x1 and 100 units at x1835, rounded down to x1000; its bar
// is 0.410 m rounded down to 20 cm.
TEST(ResidualMap, ScaleBarsStateRoundLengths) {
  const std::string svg = ResidualMapSvg(FIXTURE, "fixture.txt, axial meridian 39\xC2\xB0", CAPTION);
  EXPECT_NE(svg.find(">map: 1 km<"), std::string::npos);
  EXPECT_NE(svg.find(">residuals \xC3\x97" "1000: 20 cm<"), std::string::npos);
  EXPECT_EQ(LayOutResidualMap(FIXTURE).exaggeration.Value(), 1000.0);
  const MapPoint far[] = {{"A", 0, 0, 0.0001, 0, false}, {"B", 10, 10, 10, 10, false}};
  EXPECT_NE(ResidualMapSvg(far, {}, {}).find(">map: 2 m<"), std::string::npos);
  EXPECT_NE(ResidualMapSvg(far, {}, {}).find(": 0.1 mm<"), std::string::npos);
}

TEST(ResidualMap, EqualResidualsMarkTheFirst) {
  const MapPoint points[] = {
      {"A", 100, 100, 100.5, 100, false},
      {"B", 200, 300, 200, 300.5, false},
  };
  EXPECT_EQ(LayOutResidualMap(points).largest, 0u);
}

// A check point of a larger residual than every fitted point: the fitted
// point's mark stays on the largest fitted one, the check point gets its own.
TEST(ResidualMap, LargestCheckPointMarkedApart) {
  const MapPoint points[] = {
      {"A", 100, 100, 100.02, 100, false},
      {"B", 200, 300, 200, 300.01, false},
      {"K", 300, 200, 300.5, 200, true},
  };
  const ResidualMapLayout m = LayOutResidualMap(points);
  EXPECT_EQ(m.largest, 0u);
  EXPECT_EQ(m.largestCheck, 2u);
  const std::string svg = ResidualMapSvg(points, {}, {});
  EXPECT_NE(svg.find("<g class=\"point fit largest\">"), std::string::npos);
  EXPECT_NE(svg.find("<g class=\"point check largest-check\">"), std::string::npos);
  EXPECT_NE(svg.find("500.0 mm, largest check<"), std::string::npos);
  EXPECT_NE(svg.find("20.0 mm, largest<"), std::string::npos);
  // The check point's arrow, the longest, is drawn at most the readable length.
  EXPECT_LE(0.5 * m.scale * m.exaggeration.Value(), 100.0);
}

// Residual lengths in millimetres with one decimal: a sub-millimetre residual
// reads, as 0.4 mm; the title names the subject.
TEST(ResidualMap, LabelsInMillimetresAndTitleNamesTheSubject) {
  const MapPoint points[] = {{"A", 100, 100, 100.0004, 100, false}, {"B", 200, 300, 200, 300.0012, false}};
  const std::string svg = ResidualMapSvg(points, "pts <1>.txt, axial meridian 39\xC2\xB0", {});
  EXPECT_NE(svg.find(">0.4 mm<"), std::string::npos);
  EXPECT_NE(svg.find(">1.2 mm, largest<"), std::string::npos);
  EXPECT_NE(svg.find("<title>Residual map: pts &lt;1&gt;.txt, axial meridian 39\xC2\xB0</title>"), std::string::npos);
  EXPECT_NE(svg.find(">Residual map: pts &lt;1&gt;.txt, axial meridian 39\xC2\xB0</text>"), std::string::npos);
}

TEST(ResidualMap, NamesAndCaptionEscapedForXml) {
  const std::string svg = ResidualMapSvg(FIXTURE, "fixture.txt, axial meridian 39\xC2\xB0", CAPTION);
  EXPECT_NE(svg.find(">P2 &lt;north&gt;<"), std::string::npos);
  EXPECT_NE(svg.find(">P&amp;3<"), std::string::npos);
  EXPECT_NE(svg.find(">P5 &quot;east&quot;<"), std::string::npos);
  EXPECT_NE(svg.find(">K6 \xEF\xBF\xBD<"), std::string::npos) << "the CP1251 byte as U+FFFD";
  EXPECT_EQ(svg.find("\xCC"), std::string::npos);
  const MapPoint control[] = {{"a\x01" "b", 0, 0, 0, 0, false}};
  EXPECT_NE(ResidualMapSvg(control, {}, {}).find(">a\xEF\xBF\xBD" "b<"), std::string::npos)
      << "control bytes are not XML characters";
}

TEST(ResidualMap, OnePointWithoutResidual) {
  const MapPoint one[] = {{"only", 6182315, 413267, 6182315, 413267, false}};
  const ResidualMapLayout m = LayOutResidualMap(one);
  EXPECT_TRUE(std::isfinite(m.scale));
  EXPECT_EQ(m.exaggeration.Value(), 1.0);
  const std::string svg = ResidualMapSvg(one, {}, {});
  EXPECT_NE(svg.find("residuals: all zero"), std::string::npos);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
}

// Written whole, then renamed into place, so a reader never sees a part.
void WriteWhole(const std::string& path, const std::string& text) {
  const std::string part = path + "." + std::to_string(getpid());
  {
    std::ofstream file(part, std::ios::binary);
    file << text;
    ASSERT_TRUE(file.good());
  }
  ASSERT_EQ(std::rename(part.c_str(), path.c_str()), 0);
}

// The files read by the ctest ResidualMapCheck: the map, and its points as
// JSON: {"largest":<index>,"largestCheck":<index>,"points":[{"name","x","y","check"}...]}.
TEST(ResidualMap, WritesFixtureFile) {
  std::string points;
  JsonWriter w(points);
  w.BeginObject().Key("largest").Count(FIXTURE_LARGEST).Key("largestCheck").Count(FIXTURE_LARGEST_CHECK);
  w.Key("points").BeginArray();
  for (const MapPoint& p : FIXTURE) {
    w.BeginObject().Key("name").String(p.name).Key("x").Real(p.controlX).Key("y").Real(p.controlY);
    w.Key("check").Boolean(p.checkPoint).EndObject();
  }
  w.EndArray().EndObject();
  ASSERT_TRUE(w.Complete());
  WriteWhole(DATUMFIT_WORK_DIR "/residual_map_points.json", points + "\n");
  WriteWhole(DATUMFIT_WORK_DIR "/residual_map.svg", ResidualMapSvg(FIXTURE, "fixture.txt, axial meridian 39\xC2\xB0", CAPTION));
}

}  // namespace
}  // namespace calibration
