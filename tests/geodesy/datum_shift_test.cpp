// Molodensky datum shift (GOST R 51794-2001 form): worked examples at the
// digits they quote, closed forms for single parameters, the symmetry of
// source and target, and full-precision values from an independent
// high-precision evaluation of the same formulas.
#include <gtest/gtest.h>

#include <cmath>

#include "geodesy/datum_shift.hpp"

namespace geodesy {
namespace {

// The ellipsoids, written out here: semi-major axis (metres) and the double
// nearest to the flattening ratio.
constexpr Ellipsoid WGS84{6378137.0, 0.003352810664747481};       // 1/298.257223563
constexpr Ellipsoid PZ90{6378136.0, 0.0033528037351842955};       // 1/298.25784
constexpr Ellipsoid KRASSOVSKY{6378245.0, 0.003352329869259135};  // 1/298.3

// 55 and 37 degrees in radians (nearest doubles).
constexpr double B55 = 0.9599310885968813;
constexpr double L37 = 0.6457718232379019;

struct Parameters {
  double dX, dY, dZ;  // metres
  double wx, wy, wz;  // arc-seconds
  double m;           // dimensionless
};

ShiftResult Shift(const Ellipsoid& source, const Ellipsoid& target, double B, double L, double H,
                  const Parameters& p) {
  return DatumShift(source, target, {B, L, H}, {p.dX, p.dY, p.dZ, p.wx, p.wy, p.wz, p.m});
}

// ---------------------------------------------------------------------------
// Worked examples, checked to the digits they are quoted with: the tolerance
// is half a unit in the last quoted place.
constexpr double ARCSEC_7D_TOL = 5e-8;  // arc-seconds, 7 decimals quoted
constexpr double ARCSEC_6D_TOL = 5e-7;  // arc-seconds, 6 decimals quoted
constexpr double METRE_5D_TOL = 5e-6;   // metres, 5 decimals quoted

struct QuotedCase {
  const char* name;
  Ellipsoid source, target;
  double H;  // metres; the point is B = 55 deg, L = 37 deg
  Parameters p;
  double dB, dL, dH;           // arc-seconds, arc-seconds, metres
  double tolB, tolL, tolH;     // as above
};

const QuotedCase QUOTED_CASES[] = {
    {"WgsToPz90", WGS84, PZ90, 0, {1.08, 0.27, 0.9, 0, 0, 0.16, 0.12e-6},
     -0.0119834, -0.1844332, 3.05694, ARCSEC_7D_TOL, ARCSEC_7D_TOL, METRE_5D_TOL},
    {"Pz90ToKrassovsky", PZ90, KRASSOVSKY, 0, {-25, 141, 80, 0, 0.35, 0.66, 0},
     -0.0370100, 6.819885, -8.00195, ARCSEC_7D_TOL, ARCSEC_6D_TOL, METRE_5D_TOL},
    {"WgsToPz90OnlyWzKeepsEllipsoidTerms", WGS84, PZ90, 100, {0, 0, 0, 0, 0, 0.5, 0},
     -0.0014465, -0.5, 0.96813, ARCSEC_7D_TOL, ARCSEC_7D_TOL, METRE_5D_TOL},
};

TEST(DatumShift, QuotedWorkedExamples) {
  for (const QuotedCase& c : QUOTED_CASES) {
    SCOPED_TRACE(c.name);
    const ShiftResult r = Shift(c.source, c.target, B55, L37, c.H, c.p);
    EXPECT_NEAR(r.dB, c.dB, c.tolB);
    EXPECT_NEAR(r.dL, c.dL, c.tolL);
    EXPECT_NEAR(r.dH, c.dH, c.tolH);
  }
}

// ---------------------------------------------------------------------------
// Identical ellipsoids make the da and de2 terms vanish exactly, so these
// are exact, at any point.
struct PointCase {
  double B, L, H;  // radians, radians, metres
};
const PointCase POINTS[] = {
    {B55, L37, 0}, {B55, L37, 100}, {-0.5911430176504794, -1.2322024519079966, 520},
    {0.0, 0.2181661564992912, 10}, {1.387536755335492, 2.971423051520346, -30},
};
const Ellipsoid ELLIPSOIDS[] = {WGS84, PZ90, KRASSOVSKY};

TEST(DatumShift, SameEllipsoidZeroParametersIsIdentity) {
  for (const Ellipsoid& e : ELLIPSOIDS) {
    for (const PointCase& pt : POINTS) {
      const ShiftResult r = Shift(e, e, pt.B, pt.L, pt.H, {0, 0, 0, 0, 0, 0, 0});
      EXPECT_EQ(r.dB, 0.0);
      EXPECT_EQ(r.dL, 0.0);
      EXPECT_EQ(r.dH, 0.0);
    }
  }
}

TEST(DatumShift, SameEllipsoidOnlyWzGivesMinusWz) {
  for (const double wz : {0.5, -0.76, 0.16, 1e-3}) {
    for (const PointCase& pt : POINTS) {
      const ShiftResult r = Shift(KRASSOVSKY, KRASSOVSKY, pt.B, pt.L, pt.H, {0, 0, 0, 0, 0, wz, 0});
      EXPECT_EQ(r.dB, 0.0);
      EXPECT_EQ(r.dL, -wz);
      EXPECT_EQ(r.dH, 0.0);
    }
  }
}

// Only m: dB = -rho*e2*m*sinB*cosB, dL = 0, dH = (a^2/N + H)*m, with
// N = a / sqrt(1 - e2 sin^2 B), evaluated here in long double.
constexpr double CLOSED_FORM_ARCSEC_TOL = 1e-13;  // arc-seconds
constexpr double CLOSED_FORM_METRE_TOL = 1e-10;   // metres

TEST(DatumShift, SameEllipsoidOnlyScaleMatchesClosedForm) {
  for (const Ellipsoid& e : ELLIPSOIDS) {
    for (const double m : {0.12e-6, -2.5e-7, 3e-6}) {
      for (const PointCase& pt : POINTS) {
        const ShiftResult r = Shift(e, e, pt.B, pt.L, pt.H, {0, 0, 0, 0, 0, 0, m});
        const long double e2 = 2.0L * e.f - static_cast<long double>(e.f) * e.f;
        const long double s = std::sin(static_cast<long double>(pt.B));
        const long double c = std::cos(static_cast<long double>(pt.B));
        const long double N = e.a / std::sqrt(1 - e2 * s * s);
        const long double dB = -206264.8062L * e2 * m * s * c;
        const long double dH = (static_cast<long double>(e.a) * e.a / N + pt.H) * m;
        EXPECT_NEAR(r.dB, static_cast<double>(dB), CLOSED_FORM_ARCSEC_TOL);
        EXPECT_EQ(r.dL, 0.0);
        EXPECT_NEAR(r.dH, static_cast<double>(dH), CLOSED_FORM_METRE_TOL);
      }
    }
  }
}

// Swapping source and target flips da and de2 but keeps the seven
// parameters (the mean ellipsoid, hence M and N, is the same both ways): the
// ellipsoid part changes sign, the parameter part stays.
constexpr double SWAP_ARCSEC_TOL = 1e-12;  // arc-seconds
constexpr double SWAP_METRE_TOL = 1e-9;    // metres

TEST(DatumShift, SwapFlipsEllipsoidTermsNotParameters) {
  const struct {
    Ellipsoid a, b;
    Parameters p;
  } cases[] = {
      {WGS84, PZ90, {1.08, 0.27, 0.9, 0, 0, 0.16, 0.12e-6}},
      {PZ90, KRASSOVSKY, {-25, 141, 80, 0, 0.35, 0.66, 0}},
      {KRASSOVSKY, WGS84, {23.5, -141.5, -79.9, 0.3, 0.2, -0.1, 0.5e-6}},
  };
  const Parameters zero{0, 0, 0, 0, 0, 0, 0};
  for (const auto& c : cases) {
    for (const PointCase& pt : POINTS) {
      const ShiftResult forward = Shift(c.a, c.b, pt.B, pt.L, pt.H, c.p);
      const ShiftResult back = Shift(c.b, c.a, pt.B, pt.L, pt.H, c.p);
      const ShiftResult forward0 = Shift(c.a, c.b, pt.B, pt.L, pt.H, zero);
      const ShiftResult back0 = Shift(c.b, c.a, pt.B, pt.L, pt.H, zero);
      EXPECT_NEAR(forward0.dB, -back0.dB, SWAP_ARCSEC_TOL);
      EXPECT_NEAR(forward0.dL, -back0.dL, SWAP_ARCSEC_TOL);
      EXPECT_NEAR(forward0.dH, -back0.dH, SWAP_METRE_TOL);
      EXPECT_NEAR(forward.dB - forward0.dB, back.dB - back0.dB, SWAP_ARCSEC_TOL);
      EXPECT_NEAR(forward.dL - forward0.dL, back.dL - back0.dL, SWAP_ARCSEC_TOL);
      EXPECT_NEAR(forward.dH - forward0.dH, back.dH - back0.dH, SWAP_METRE_TOL);
    }
  }
}

// ---------------------------------------------------------------------------
// Full precision against an independent evaluation in 256-bit arithmetic.
// Table produced by: python3 tests/tools/reference.py datum_shift
// Each single-parameter row isolates one term, so a wrong sign or
// coefficient in a small term (the e2*cos2B rotation factor, the rho*e2*m
// scale term, the rotation part of dH) moves its row far beyond these
// tolerances, which allow only for the extended evaluation's rounding.
constexpr double REFERENCE_ARCSEC_TOL = 1e-10;  // arc-seconds
constexpr double REFERENCE_METRE_TOL = 1e-8;    // metres

struct ReferenceCase {
  const char* name;
  Ellipsoid source, target;
  double B, L, H;  // radians, radians, metres
  double dX, dY, dZ, wx, wy, wz, m;
  double dB, dL, dH;  // arc-seconds, arc-seconds, metres
};

const ReferenceCase REFERENCE_CASES[] = {
    {"WgsToPz90Example", WGS84, PZ90, 0.9599310885968813, 0.6457718232379019, 0, 1.08, 0.27, 0.9, 0, 0, 0.16, 0.12e-6,
     -0.011983405100370806, -0.18443322906747875, 3.0569447089057160},
    {"Pz90ToKrassovskyExample", PZ90, KRASSOVSKY, 0.9599310885968813, 0.6457718232379019, 0, -25, 141, 80, 0, 0.35, 0.66, 0,
     -0.037009978131599439, 6.8198846070026757, -8.0019477532583281},
    {"WgsToPz90OnlyWz", WGS84, PZ90, 0.9599310885968813, 0.6457718232379019, 100, 0, 0, 0, 0, 0, 0.5, 0,
     -0.0014465384259132927, -0.50000000000000000, 0.96812719807345138},
    {"Pz90ToWgsSwapped", PZ90, WGS84, 0.9599310885968813, 0.6457718232379019, 0, 1.08, 0.27, 0.9, 0, 0, 0.16, 0.12e-6,
     -0.0090902828909091744, -0.18443322906747875, 1.1206903127588133},
    {"KrassovskyToPz90Swapped", KRASSOVSKY, PZ90, 0.9599310885968813, 0.6457718232379019, 0, -25, 141, 80, 0, 0.35, 0.66, 0,
     0.12466675283587889, 6.8198846070026757, 213.55955155901265},
    {"ZeroParametersWgsToPz90", WGS84, PZ90, 0.9599310885968813, 0.6457718232379019, 0, 0, 0, 0, 0, 0, 0, 0,
     -0.0014465611047308157, 0.0, 0.96812719807345138},
    {"ZeroParametersPz90ToKrassovsky", PZ90, KRASSOVSKY, 0.9599310885968813, 0.6457718232379019, 0, 0, 0, 0, 0, 0, 0, 0,
     -0.080838365483739155, 0.0, -110.78074965613548},
    {"OnlyDxSameEllipsoid", KRASSOVSKY, KRASSOVSKY, 0.8464846872172499, 0.40578905108868163, 250, -30, 0, 0, 0, 0, 0, 0,
     0.66829363436842160, 0.57684904607967480, -18.264284279071763},
    {"OnlyDySameEllipsoid", KRASSOVSKY, KRASSOVSKY, 0.8464846872172499, 0.40578905108868163, 250, 0, 140, 0, 0, 0, 0, 0,
     -1.3399008208435619, 6.2657117551757615, 36.619127041029301},
    {"OnlyDzSameEllipsoid", KRASSOVSKY, KRASSOVSKY, 0.8464846872172499, 0.40578905108868163, 250, 0, 0, 85, 0, 0, 0, 0,
     1.8232935388228231, 0.0, 63.661236267065185},
    {"OnlyWxSameEllipsoid", KRASSOVSKY, KRASSOVSKY, 0.8464846872172499, 0.40578905108868163, 250, 0, 0, 0, 0.42, 0, 0, 0,
     -0.16565717900828947, 0.43325242727714469, -0.017061863379135206},
    {"OnlyWySameEllipsoid", KRASSOVSKY, KRASSOVSKY, 0.8464846872172499, 0.40578905108868163, 250, 0, 0, 0, 0, -0.37, 0, 0,
     -0.33967544051440013, -0.16398041681489556, -0.034984876562544003},
    {"OnlyMSameEllipsoid", KRASSOVSKY, KRASSOVSKY, 0.8464846872172499, 0.40578905108868163, 250, 0, 0, 0, 0, 0, 0, 2.5e-6,
     -0.0017129080022212039, 0.0, 15.916274872153139},
    {"AllSevenPz90ToKrassovsky", PZ90, KRASSOVSKY, 0.9730210579868387, 0.6562437987498679, 153.8, -23, 143, 83, 0.1, 0.45, 0.76, 2.5e-7,
     -0.11989521880677506, 7.0557070577400589, -1.7375545088650648},
    {"SouthWestAllSeven", WGS84, PZ90, -0.5911430176504794, -1.2322024519079966, 520, -12, 8, -5, 0.2, -0.3, 0.4, 1.5e-6,
     -0.25169144561209372, -0.96992309824462974, 3.7464845398172524},
    {"HighLatitudeEastAllSeven", PZ90, KRASSOVSKY, 1.387536755335492, 2.971423051520346, 30, 25, -141, -80, -0.05, 0.35, -0.66, -0.22e-6,
     0.70290096160321003, 25.072965564803201, -200.48156018872535},
    {"EquatorAllSeven", KRASSOVSKY, WGS84, 0.0, 0.2181661564992912, 10, 23.5, -141.5, -79.9, 0.3, 0.2, -0.1, 0.5e-6,
     -2.4701012632409758, -4.5319903153620631, 103.50585129507688},
};

TEST(DatumShift, FullPrecisionAgainstIndependentEvaluation) {
  for (const ReferenceCase& c : REFERENCE_CASES) {
    SCOPED_TRACE(c.name);
    const ShiftResult r = Shift(c.source, c.target, c.B, c.L, c.H,
                                {c.dX, c.dY, c.dZ, c.wx, c.wy, c.wz, c.m});
    EXPECT_NEAR(r.dB, c.dB, REFERENCE_ARCSEC_TOL);
    EXPECT_NEAR(r.dL, c.dL, REFERENCE_ARCSEC_TOL);
    EXPECT_NEAR(r.dH, c.dH, REFERENCE_METRE_TOL);
  }
}

}  // namespace
}  // namespace geodesy
