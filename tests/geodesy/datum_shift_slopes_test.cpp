// The shift's slopes in its seven parameters held to the shift itself: at
// points spread over the globe, central differences of DatumShift in each
// parameter equal the slope, and the affine function the slopes make
// reproduces the shift, both within the shift's own rounding.
//
// The allowance. With the point fixed, the shift is affine in the
// parameters in exact arithmetic on its point terms (which do not depend
// on the parameters), so a difference quotient of the exact function is the
// slope itself. DatumShift holds each correction as a double (2^-53 of it)
// after fewer than 32 extended operations on terms whose moduli sum to
// `terms` (2^-59 of that): within EPS = 2^-51 terms, twice that count, of
// the exact value. A central difference with step h is then within
// (EPS(p + h) + EPS(p - h)) / 2h of the slope, and the slope's own products
// within 2^-60 of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "geodesy/datum_shift.hpp"
#include "geodesy/datum_shift_slopes.hpp"

namespace geodesy {
namespace {

// The ellipsoids, written out here: semi-major axis (metres) and the double
// nearest to the flattening ratio.
constexpr Ellipsoid WGS84{6378137.0, 0.003352810664747481};       // 1/298.257223563
constexpr Ellipsoid PZ90{6378136.0, 0.0033528037351842955};       // 1/298.25784
constexpr Ellipsoid KRASSOVSKY{6378245.0, 0.003352329869259135};  // 1/298.3

constexpr Real DEG = 0.017453292519943295769L;  // radians per degree

struct PointCase {
  const char* name;
  double latDeg, lonDeg, H;  // degrees, degrees, metres
};

// The equator, mid-latitudes and near the poles in both hemispheres, east
// and west, at heights from below the ellipsoid to the air.
const PointCase POINTS[] = {
    {"equator, 0 E", 0.0, 0.0, 0},          {"equator, 120 W", 0.0, -120.0, 30},
    {"12 seconds north, 31 E", 0.0033, 31.17, 50},
    {"30 N, 33 E", 30.0, 33.0, 150},        {"55.75 N, 37.6 E", 55.7555556, 37.6166667, 150},
    {"45 S, 78 W", -45.0, -78.0, 2400},      {"33.9 S, 18.4 E", -33.868, 18.425, -400},
    {"80 N, 179.9 E", 80.0, 179.9, 9000},    {"89.9 N, 37 E", 89.9, 37.0, 10},
    {"89.99 S, 160 W", -89.99, -160.0, 2800},
};

struct PairCase {
  const char* name;
  Ellipsoid source, target;
};
const PairCase PAIRS[] = {
    {"PZ-90 -> Krassovsky", PZ90, KRASSOVSKY}, {"WGS-84 -> PZ-90", WGS84, PZ90},
    {"Krassovsky -> Krassovsky", KRASSOVSKY, KRASSOVSKY},
};

// Parameter sets about which the differences are taken: none, the
// stage-two grid's size, the stage-one grid's size (scale 0.12 included).
const ShiftParameters BASES[] = {
    {0, 0, 0, 0, 0, 0, 0},
    {-25, 141, 80, -0.3, 0.35, 0.66, -2.5e-7},
    {1.28, -0.47, 1.2, 0, 0, -0.17, -0.12},
};

// Steps: a metre, a tenth of an arc-second, a part in 10^7 of scale.
constexpr double STEPS[SHIFT_PARAMETERS] = {1, 1, 1, 0.1, 0.1, 0.1, 1e-7};

double& Field(ShiftParameters& p, int k) {
  double* fields[] = {&p.dX, &p.dY, &p.dZ, &p.wx, &p.wy, &p.wz, &p.m};
  return *fields[k];
}

// The correction c (0: dB, 1: dL, 2: dH) of a result and of the slopes.
double Of(const ShiftResult& r, int c) { return c == 0 ? r.dB : c == 1 ? r.dL : r.dH; }
const CorrectionSlopes& Of(const ShiftSlopes& s, int c) { return c == 0 ? s.B : c == 1 ? s.L : s.H; }

// The sum of the moduli of one correction's terms at parameters p.
Real TermsAt(const CorrectionSlopes& c, ShiftParameters p) {
  Real sum = c.atZeroTerms;
  for (int k = 0; k < SHIFT_PARAMETERS; ++k) sum += std::fabs(c.d[k] * Field(p, k));
  return sum;
}
Real Eps(const CorrectionSlopes& c, const ShiftParameters& p) { return 0x1p-51L * TermsAt(c, p); }

const char* const CORRECTIONS[] = {"dB", "dL", "dH"};

TEST(ShiftSlopes, CentralDifferencesInEachParameterAreTheSlopes) {
  double worst = 0;
  for (const PairCase& pair : PAIRS) {
    SCOPED_TRACE(pair.name);
    for (const PointCase& pt : POINTS) {
      SCOPED_TRACE(pt.name);
      const GeodeticPoint point{static_cast<double>(pt.latDeg * DEG), static_cast<double>(pt.lonDeg * DEG), pt.H};
      const ShiftSlopes s = ShiftSlopesAt(ShiftPointTermsAt(ShiftEllipsoidTerms(pair.source, pair.target), point));
      for (const ShiftParameters& base : BASES) {
        for (int k = 0; k < SHIFT_PARAMETERS; ++k) {
          ShiftParameters up = base, down = base;
          Field(up, k) += STEPS[k];
          Field(down, k) -= STEPS[k];
          // The step as the doubles hold it.
          const Real h = (Real{Field(up, k)} - Field(down, k)) / 2;
          const ShiftResult ru = DatumShift(pair.source, pair.target, point, up);
          const ShiftResult rd = DatumShift(pair.source, pair.target, point, down);
          for (int c = 0; c < 3; ++c) {
            const CorrectionSlopes& slope = Of(s, c);
            const Real difference = (Real{Of(ru, c)} - Of(rd, c)) / (2 * h);
            const Real allowance = (Eps(slope, up) + Eps(slope, down)) / (2 * h) + 0x1p-60L * std::fabs(slope.d[k]);
            EXPECT_LE(std::fabs(difference - slope.d[k]), allowance)
                << CORRECTIONS[c] << " in parameter " << k << ": difference " << static_cast<double>(difference)
                << " slope " << static_cast<double>(slope.d[k]);
            if (allowance > 0)
              worst = std::max(worst, static_cast<double>(std::fabs(difference - slope.d[k]) / allowance));
          }
        }
      }
    }
  }
  std::printf("largest |difference - slope| / allowance: %.3g\n", worst);
}

// The affine function of the slopes at random parameters within the
// grids' sizes is the shift, within the shift's rounding and the sum's
// own (fewer than 16 operations: 2^-60 of the terms).
TEST(ShiftSlopes, AffineFunctionIsTheShift) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> unit(-1, 1);
  const double sizes[SHIFT_PARAMETERS] = {30, 150, 90, 0.6, 0.6, 0.8, 0.12};
  for (const PairCase& pair : PAIRS) {
    SCOPED_TRACE(pair.name);
    for (const PointCase& pt : POINTS) {
      SCOPED_TRACE(pt.name);
      const GeodeticPoint point{static_cast<double>(pt.latDeg * DEG), static_cast<double>(pt.lonDeg * DEG), pt.H};
      const ShiftSlopes s = ShiftSlopesAt(ShiftPointTermsAt(ShiftEllipsoidTerms(pair.source, pair.target), point));
      for (int i = 0; i < 200; ++i) {
        ShiftParameters p{};
        for (int k = 0; k < SHIFT_PARAMETERS; ++k) Field(p, k) = sizes[k] * unit(random);
        const ShiftResult r = DatumShift(pair.source, pair.target, point, p);
        for (int c = 0; c < 3; ++c) {
          const CorrectionSlopes& slope = Of(s, c);
          Real affine = slope.atZero;
          for (int k = 0; k < SHIFT_PARAMETERS; ++k) affine += slope.d[k] * Field(p, k);
          EXPECT_LE(std::fabs(affine - Of(r, c)), Eps(slope, p) + 0x1p-60L * TermsAt(slope, p)) << CORRECTIONS[c];
        }
      }
    }
  }
}

// Between identical ellipsoids the zero-parameter terms vanish; wz enters
// the longitude alone, with slope -1, and dZ and m not at all.
TEST(ShiftSlopes, IdenticalEllipsoidsAndAbsentTerms) {
  for (const PointCase& pt : POINTS) {
    SCOPED_TRACE(pt.name);
    const GeodeticPoint point{static_cast<double>(pt.latDeg * DEG), static_cast<double>(pt.lonDeg * DEG), pt.H};
    const ShiftSlopes s = ShiftSlopesAt(ShiftPointTermsAt(ShiftEllipsoidTerms(PZ90, PZ90), point));
    EXPECT_EQ(s.B.atZero, 0);
    EXPECT_EQ(s.H.atZero, 0);
    EXPECT_EQ(s.B.atZeroTerms, 0);
    EXPECT_EQ(s.H.atZeroTerms, 0);
    EXPECT_EQ(s.L.atZero, 0);
    EXPECT_EQ(s.B.d[SHIFT_WZ], 0);
    EXPECT_EQ(s.H.d[SHIFT_WZ], 0);
    EXPECT_EQ(s.L.d[SHIFT_WZ], -1);
    EXPECT_EQ(s.L.d[SHIFT_DZ], 0);
    EXPECT_EQ(s.L.d[SHIFT_M], 0);
  }
}

}  // namespace
}  // namespace geodesy
