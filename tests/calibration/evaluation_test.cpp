// One parameter-set evaluation: the degree/minute/second split, the point
// after each of the two datum shifts, the projected point, the distance and
// the exact result line, checked against quoted values and against an
// independent high-precision evaluation of the whole chain.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "calibration/evaluation.hpp"
#include "calibration/search/stream/line_search.hpp"

namespace calibration {
namespace {

using geodesy::DmsAngle;
using geodesy::RAD_TO_DEG;
using geodesy::Real;

// The ten typed values, in the order of the dialogue.
struct Typed {
  double latD, latM, latS, lonD, lonM, lonS, L0, height, Xc, Yc;
};

CalibrationInput Input(const Typed& t) {
  CalibrationInput in{t.latD, t.latM, t.latS, t.lonD, t.lonM, t.lonS, t.L0, t.height, t.Xc, t.Yc, 0, 0};
  DerivePoint(in);
  return in;
}

// Latitude 55 45 20, longitude 37 37 0, meridian 39, height 150, control
// point 6182315 / 413267.
constexpr Typed EXAMPLE{55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267};

// The first combination of the grid.
constexpr ParameterSet START{-1.28, -0.47, -1.2, -0.17, -1.8e-7, 23, -143, -83, -0.1, -0.45, -0.76, -2.5e-7};
constexpr ParameterSet ZERO{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The point after stage two in decimal degrees, composed from the public
// operations in the order the evaluation applies them: stage one, then the
// PZ-90 -> Krassovsky shift with the negated stage-two values, corrections
// held as degrees, latitude and longitude back from radians.
struct StageTwoPoint {
  double B2, L2;  // degrees
};

StageTwoPoint StageTwo(const CalibrationInput& in, const ParameterSet& s) {
  const StageOnePoint p = StageOne(in, s);
  const geodesy::ShiftResult r = geodesy::DatumShift(
      PZ90, KRASSOVSKY, {p.B1rad, p.L1rad, p.H1},
      {-s.dx2, -s.dy2, -s.dz2, -s.wx2, -s.wy2, -s.wz2, -s.m2});
  const double dB = static_cast<double>(r.dB / Real{3600});
  const double dL = static_cast<double>(r.dL / Real{3600});
  return {static_cast<double>(p.B1rad * RAD_TO_DEG + dB), static_cast<double>(p.L1rad * RAD_TO_DEG + dL)};
}

double Degrees(double radians) { return static_cast<double>(radians * RAD_TO_DEG); }

// ---------------------------------------------------------------------------
// SplitDms. Every step but the last is exact, so the parts are exact.
// Table produced by: python3 tests/tools/reference.py evaluation
struct SplitCase {
  double v;                         // degrees
  double degrees, minutes, seconds;  // expected parts
};

const SplitCase SPLIT_CASES[] = {
    {55.75, 55, 45, 0},
    {-37.5, -37, -30, 0},
    {55.75555178, 55.0, 45.0, 19.98640799999123},
    {-33.86944444444444, -33.0, -52.0, -9.999999999984084},
    // 37 deg 37' as a double lies just above 37 37 0: minutes stay 37.
    {37.61666666666667, 37.0, 37.0, 1.7053025658242404e-12},
    // Below one degree: the degrees are a (negative) zero.
    {-0.0008333333333333334, 0.0, 0.0, -3.0},
    // Just below a whole degree: 59 minutes, not 60.
    {10.999999999, 10.0, 59.0, 59.9999963999997},
    {-179.99999999999997, -179.0, -59.0, -59.99999999989768},
};

TEST(SplitDms, ExactPartsWithTheSignOfTheAngle) {
  for (const SplitCase& c : SPLIT_CASES) {
    SCOPED_TRACE(c.v);
    const DmsAngle a = SplitDms(c.v);
    EXPECT_EQ(a.degrees, c.degrees);
    EXPECT_EQ(a.minutes, c.minutes);
    EXPECT_EQ(a.seconds, c.seconds);
    if (c.v < 0) {
      EXPECT_LE(a.degrees, 0.0);
      EXPECT_LE(a.minutes, 0.0);
      EXPECT_LE(a.seconds, 0.0);
    } else {
      EXPECT_GE(a.minutes, 0.0);
      EXPECT_GE(a.seconds, 0.0);
    }
  }
}

// ---------------------------------------------------------------------------
// The flattenings are the doubles nearest to the ratios. Dividing in double
// arithmetic gives a WGS-84 value one unit in the last place lower, which
// the evaluation's results cannot show but which is not the constant.
TEST(Ellipsoids, FlatteningsAreNearestDoubles) {
  EXPECT_EQ(WGS84.a, 6378137.0);
  EXPECT_EQ(PZ90.a, 6378136.0);
  EXPECT_EQ(KRASSOVSKY.a, 6378245.0);
  EXPECT_EQ(WGS84.f, 0x1.b775a84f3e129p-9);  // 0.003352810664747481
  EXPECT_NE(WGS84.f, 1.0 / 298.257223563);
  EXPECT_EQ(PZ90.f, 0.0033528037351842955);
  EXPECT_EQ(KRASSOVSKY.f, 0.003352329869259135);
}

// ---------------------------------------------------------------------------
// Intermediate points of the example, at the digits they are quoted with.
constexpr double QUOTED_7D_DEGREE_TOL = 5e-8;  // degrees, 7 decimals quoted
constexpr double QUOTED_3D_METRE_TOL = 5e-4;   // metres, 3 decimals quoted

TEST(Evaluation, ExampleStageOneQuoted) {
  const StageOnePoint p = StageOne(Input(EXAMPLE), START);
  EXPECT_NEAR(Degrees(p.B1rad), 55.7555515, QUOTED_7D_DEGREE_TOL);
  EXPECT_NEAR(Degrees(p.L1rad), 37.6166129, QUOTED_7D_DEGREE_TOL);
  EXPECT_NEAR(p.H1, 153.837, QUOTED_3D_METRE_TOL);
}

TEST(Evaluation, ExampleStageTwoQuoted) {
  const StageTwoPoint p = StageTwo(Input(EXAMPLE), START);
  EXPECT_NEAR(p.B2, 55.7555178, QUOTED_7D_DEGREE_TOL);
  EXPECT_NEAR(p.L2, 37.6185729, QUOTED_7D_DEGREE_TOL);
}

// ---------------------------------------------------------------------------
// The exact result line of the example and the start set.
TEST(Evaluation, ExampleResultLineFullStop) {
  StringSink sink('.');
  const double d = EvaluateSet(Input(EXAMPLE), START, sink);
  EXPECT_EQ(sink.text(), "x=6182315.35 413267.25 0.430710246808931\r\n");
  EXPECT_NEAR(d, 0.430710246808931, 1e-15);
}

TEST(Evaluation, ExampleResultLineDecimalComma) {
  StringSink sink(',');
  EvaluateSet(Input(EXAMPLE), START, sink);
  EXPECT_EQ(sink.text(), "x=6182315,35 413267,25 0,430710246808931\r\n");
}

// ---------------------------------------------------------------------------
// Full precision against an independent evaluation of the whole chain in
// 256-bit arithmetic, with the held values rounded to doubles where the
// evaluation holds them.
// Table produced by: python3 tests/tools/reference.py evaluation
constexpr double REFERENCE_DEGREE_TOL = 1e-13;  // degrees, about 0.01 micrometre on the ground
constexpr double REFERENCE_METRE_TOL = 1e-8;    // metres

struct ReferenceCase {
  const char* name;
  Typed typed;
  const ParameterSet* set;
  double B1, L1, H1;  // after stage one: degrees, degrees, metres
  double B2, L2;      // after stage two: degrees
  double X, Y, d;     // metres
};

const ReferenceCase REFERENCE_CASES[] = {
    {"ExampleStartSet", {55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267}, &START,
     55.755551532926837, 37.616612930596531, 153.83695716543480,
     55.755517834366252, 37.618572882933130,
     6182315.34728167579, 413267.254768040322, 0.43071024680893133},
    {"ExampleAllZero", {55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267}, &ZERO,
     55.755555157756511, 37.616666666666667, 150.96754019222317,
     55.755532927311094, 37.616666666666667,
     6182319.41482457705, 413147.615246853442, 119.46635492853508},
    {"SouthernStartSet", {-33, -52, -10, 151, 12, 30, 153, 0, -3750000, 345000}, &START,
     -33.869439532256258, 151.20827499661343, 0.71991454766384966,
     -33.868471970998556, 151.20680525929518,
     -3750586.16046616621, 334068.056855967036, 10947.646550581798},
    {"SouthernAllZero", {-0.0, -0.0, -3, 20, 0, 0, 21, 5, -100, 390000}, &ZERO,
     -0.00083333332086467263, 20.000000000000000, 5.9999999999899734,
     -0.00083333262440388124, 20.000000000000000,
     -92.1609346045632236, 388672.930717802374, 1327.0924348736214},
};

TEST(Evaluation, FullPrecisionAgainstIndependentEvaluation) {
  for (const ReferenceCase& c : REFERENCE_CASES) {
    SCOPED_TRACE(c.name);
    const CalibrationInput in = Input(c.typed);
    const StageOnePoint p1 = StageOne(in, *c.set);
    EXPECT_NEAR(Degrees(p1.B1rad), c.B1, REFERENCE_DEGREE_TOL);
    EXPECT_NEAR(Degrees(p1.L1rad), c.L1, REFERENCE_DEGREE_TOL);
    EXPECT_NEAR(p1.H1, c.H1, REFERENCE_METRE_TOL);
    const StageTwoPoint p2 = StageTwo(in, *c.set);
    EXPECT_NEAR(p2.B2, c.B2, REFERENCE_DEGREE_TOL);
    EXPECT_NEAR(p2.L2, c.L2, REFERENCE_DEGREE_TOL);
    const Evaluation e = EvaluatePoint(in, *c.set);
    EXPECT_NEAR(e.point.X, c.X, REFERENCE_METRE_TOL);
    EXPECT_NEAR(e.point.Y, c.Y, REFERENCE_METRE_TOL);
    EXPECT_NEAR(e.distance, c.d, REFERENCE_METRE_TOL);
  }
}

// ---------------------------------------------------------------------------
// With all twelve parameters zero the ellipsoid differences alone still
// move the point: in height by about a metre, on the plane by metres.
TEST(Evaluation, AllParametersZeroStillMovesThePoint) {
  const CalibrationInput in = Input(EXAMPLE);
  const StageOnePoint p1 = StageOne(in, ZERO);
  EXPECT_GT(std::fabs(Degrees(p1.B1rad) - Degrees(in.Bw)) * 3600, 1e-3);  // arc-seconds
  EXPECT_GT(p1.H1 - in.height, 0.9);                                      // metres
  const StageTwoPoint p2 = StageTwo(in, ZERO);
  EXPECT_GT(std::fabs(p2.B2 - Degrees(p1.B1rad)) * 3600, 0.05);  // arc-seconds

  const double lat = Degrees(in.Bw);
  const double lon = Degrees(in.Lw);
  const geodesy::PlanePoint unshifted =
      geodesy::GaussKruger(lat, SplitDms(lat), SplitDms(lon), in.axialMeridian);
  const Evaluation e = EvaluatePoint(in, ZERO);
  EXPECT_GT(std::hypot(e.point.X - unshifted.X, e.point.Y - unshifted.Y), 1.0);  // metres
}

// A transformed latitude below the equator splits into parts that are all
// negative or zero and projects to a negative northing.
TEST(Evaluation, NegativeLatitudeGivesNegativePartsAndNorthing) {
  const struct {
    Typed typed;
    const ParameterSet* set;
  } cases[] = {
      {{-33, -52, -10, 151, 12, 30, 153, 0, -3750000, 345000}, &START},
      {{-33, -52, -10, 151, 12, 30, 153, 0, -3750000, 345000}, &ZERO},
      {{-0.0, -0.0, -3, 20, 0, 0, 21, 5, -100, 390000}, &ZERO},
      {{-0.0, -1, -0.0, 20, 0, 0, 21, 5, -100, 390000}, &START},
  };
  for (const auto& c : cases) {
    const CalibrationInput in = Input(c.typed);
    const StageTwoPoint p = StageTwo(in, *c.set);
    ASSERT_LT(p.B2, 0.0);
    const DmsAngle parts = SplitDms(p.B2);
    EXPECT_LE(parts.degrees, 0.0);
    EXPECT_LE(parts.minutes, 0.0);
    EXPECT_LT(parts.seconds, 0.0);
    EXPECT_LT(EvaluatePoint(in, *c.set).point.X, 0.0);
  }
}

}  // namespace
}  // namespace calibration
