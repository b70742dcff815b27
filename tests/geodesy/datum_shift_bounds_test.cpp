// The bounds of the shift's corrections and of their derivatives over a box
// of points held to the shift itself: at points sampled in each box of a
// table spread over the globe (the equator, mid-latitudes, near the poles,
// both hemispheres, every longitude, heights from below the ellipsoid to
// 100 km), with parameters sampled within the magnitudes (their extremes
// included), every correction DatumShift gives is within its `terms`
// bound, and central differences of it in the latitude, the longitude and
// the height never exceed the derivative bounds.
//
// The allowance. DatumShift differs from the real formula by the held M
// and N (2^-53 each, amplified by M/(M+H) <= 1.01 for these heights in
// rho/(M+H) and rho/((N+H) cosB), and three times in C12's N^3), fewer
// than 32 extended operations and the held correction: below 6.1 * 2^-53
// of `terms`; EPS = 2^-48 terms allows five times that. A central
// difference of the held values with step h is within EPS / h of one of the
// real function, which is a derivative at a point between (mean value
// theorem), inside the box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "geodesy/datum_shift.hpp"
#include "geodesy/datum_shift_bounds.hpp"

namespace geodesy {
namespace {

constexpr Ellipsoid WGS84{6378137.0, 0.003352810664747481};       // 1/298.257223563
constexpr Ellipsoid PZ90{6378136.0, 0.0033528037351842955};       // 1/298.25784
constexpr Ellipsoid KRASSOVSKY{6378245.0, 0.003352329869259135};  // 1/298.3

constexpr Real DEG = 0.017453292519943295769L;  // radians per degree
constexpr Real PI = 3.14159265358979323846L;

// The magnitudes of the two stages' grids (metres, arc-seconds, scale).
constexpr ShiftParameters STAGE_TWO{25, 143, 83, 1.1, 0.45, 0.76, 2.5e-7};
constexpr ShiftParameters STAGE_ONE{1.28, 0.47, 1.2, 0, 0, 0.17, 0.12};

struct BoxCase {
  const char* name;
  Ellipsoid source, target;
  Real latDeg, halfRad;  // the box's middle latitude (degrees) and half-width (radians)
  Real Hlo, Hhi;         // metres
  ShiftParameters magnitude;
};

const BoxCase BOXES[] = {
    {"equator, stage two", PZ90, KRASSOVSKY, 0, 1e-5L, 0, 200, STAGE_TWO},
    {"across the equator, 0.2 rad", PZ90, KRASSOVSKY, 0, 0.2L, -100, 100, STAGE_TWO},
    {"30 N, stage one", WGS84, PZ90, 30, 1e-6L, 140, 160, STAGE_ONE},
    {"55.75 N, a slice", PZ90, KRASSOVSKY, 55.7555556L, 2e-7L, 148, 152, STAGE_TWO},
    {"55.75 N, 0.1 rad, high", PZ90, KRASSOVSKY, 55.7555556L, 0.1L, 8000, 9000, STAGE_TWO},
    {"45 S, below the ellipsoid", PZ90, KRASSOVSKY, -45, 1e-3L, -500, -400, STAGE_TWO},
    {"33.9 S, stage one", WGS84, PZ90, -33.868L, 1e-4L, 0, 50, STAGE_ONE},
    {"80 N, stage two", PZ90, KRASSOVSKY, 80, 1e-4L, 100, 300, STAGE_TWO},
    {"89.5 N, near the pole", PZ90, KRASSOVSKY, 89.5L, 1e-3L, 0, 10, STAGE_TWO},
    {"89.99 S, 100 km up", PZ90, KRASSOVSKY, -89.99L, 1e-6L, 1e5L, 1e5L + 10, STAGE_TWO},
    {"60 S to 60 N", WGS84, PZ90, 0, 60 * DEG, 0, 1000, STAGE_ONE},
};

// One correction (0: dB, 1: dL, 2: dH) of a result and of the bounds.
double Of(const ShiftResult& r, int c) { return c == 0 ? r.dB : c == 1 ? r.dL : r.dH; }
const CorrectionBound& Of(const ShiftBounds& b, int c) { return c == 0 ? b.B : c == 1 ? b.L : b.H; }
const char* const CORRECTIONS[] = {"dB", "dL", "dH"};

Real Eps(const CorrectionBound& b) { return 0x1p-48L * b.terms; }

TEST(ShiftBounds, SampledCorrectionsAndDerivativesWithinTheBounds) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<Real> unit(0, 1);
  // The largest sampled share of each bound: corrections, then d/dB, d/dL, d/dH.
  double share[3][4] = {};
  for (const BoxCase& c : BOXES) {
    SCOPED_TRACE(c.name);
    const Real Bmid = c.latDeg * DEG;
    const PointBox box{Bmid - c.halfRad, Bmid + c.halfRad, c.Hlo, c.Hhi};
    const std::optional<ShiftBounds> b = ShiftBoundsOver(ShiftEllipsoidTerms(c.source, c.target), box, c.magnitude);
    ASSERT_TRUE(b.has_value());
    // Steps: inside the box, small against it.
    const Real hB = std::min<Real>(1e-7L, c.halfRad / 8), hL = 1e-7L, hH = std::min<Real>(1, (c.Hhi - c.Hlo) / 8);
    for (int i = 0; i < 3000; ++i) {
      // Latitude and height inside the box by a step; every fifth point at
      // the box's edges (as far as the steps allow).
      const bool edge = i % 5 == 0;
      const Real uB = edge ? (i / 5) % 2 : unit(random), uH = edge ? (i / 10) % 2 : unit(random);
      const Real B = box.Blo + hB + (box.Bhi - box.Blo - 2 * hB) * uB;
      const Real L = -PI + 2 * PI * unit(random);
      const Real H = box.Hlo + hH + (box.Hhi - box.Hlo - 2 * hH) * uH;
      // Parameters within the magnitudes, at their extremes every third time.
      const auto pick = [&](double m) {
        const Real u = i % 3 == 0 ? (unit(random) < 0.5L ? -1 : 1) : 2 * unit(random) - 1;
        return static_cast<double>(m * u);
      };
      const ShiftParameters p{pick(c.magnitude.dX), pick(c.magnitude.dY), pick(c.magnitude.dZ), pick(c.magnitude.wx),
                              pick(c.magnitude.wy), pick(c.magnitude.wz), pick(c.magnitude.m)};
      const auto shift = [&](Real b, Real l, Real h) {
        return DatumShift(c.source, c.target, {static_cast<double>(b), static_cast<double>(l), static_cast<double>(h)},
                          p);
      };
      // The steps as the doubles hold them.
      const double B0 = static_cast<double>(B), L0 = static_cast<double>(L), H0 = static_cast<double>(H);
      const double Bu = static_cast<double>(B0 + hB), Bd = static_cast<double>(B0 - hB);
      const double Lu = static_cast<double>(L0 + hL), Ld = static_cast<double>(L0 - hL);
      const double Hu = static_cast<double>(H0 + hH), Hd = static_cast<double>(H0 - hH);
      const ShiftResult r = shift(B0, L0, H0);
      const ShiftResult rB[2] = {shift(Bu, L0, H0), shift(Bd, L0, H0)};
      const ShiftResult rL[2] = {shift(B0, Lu, H0), shift(B0, Ld, H0)};
      const ShiftResult rH[2] = {shift(B0, L0, Hu), shift(B0, L0, Hd)};
      for (int k = 0; k < 3; ++k) {
        const CorrectionBound& bound = Of(*b, k);
        const Real eps = Eps(bound);
        const Real value = std::fabs(Of(r, k));
        const Real perB = std::fabs(Real{Of(rB[0], k)} - Of(rB[1], k)) / (Real{Bu} - Bd);
        const Real perL = std::fabs(Real{Of(rL[0], k)} - Of(rL[1], k)) / (Real{Lu} - Ld);
        const Real perH = std::fabs(Real{Of(rH[0], k)} - Of(rH[1], k)) / (Real{Hu} - Hd);
        ASSERT_LE(value, bound.terms + eps) << CORRECTIONS[k] << " at " << i;
        ASSERT_LE(perB, bound.perB + 2 * eps / (Real{Bu} - Bd)) << CORRECTIONS[k] << " d/dB at " << i;
        ASSERT_LE(perL, bound.perL + 2 * eps / (Real{Lu} - Ld)) << CORRECTIONS[k] << " d/dL at " << i;
        ASSERT_LE(perH, bound.perH + 2 * eps / (Real{Hu} - Hd)) << CORRECTIONS[k] << " d/dH at " << i;
        const Real ratios[4] = {value / bound.terms, perB / bound.perB, perL / bound.perL, perH / bound.perH};
        for (int j = 0; j < 4; ++j)
          if (std::isfinite(ratios[j])) share[k][j] = std::max(share[k][j], static_cast<double>(ratios[j]));
      }
    }
  }
  for (int k = 0; k < 3; ++k)
    std::printf("%s: largest sampled share of the bound: value %.6g, d/dB %.6g, d/dL %.6g, d/dH %.6g\n",
                CORRECTIONS[k], share[k][0], share[k][1], share[k][2], share[k][3]);
}

// Where the corrections are unbounded there is no bound: a box that
// reaches a pole (cos B = 0 in dL's rho/((N + H) cos B) and tan B), and
// heights at which M + H or N + H may vanish.
TEST(ShiftBounds, NoneWhereUnbounded) {
  const EllipsoidPairTerms el = ShiftEllipsoidTerms(PZ90, KRASSOVSKY);
  EXPECT_FALSE(ShiftBoundsOver(el, {89.9L * DEG, 90.1L * DEG, 0, 10}, STAGE_TWO).has_value());
  EXPECT_FALSE(ShiftBoundsOver(el, {-PI / 2, -PI / 2 + 1e-3L, 0, 10}, STAGE_TWO).has_value());
  EXPECT_FALSE(ShiftBoundsOver(el, {0.5L, 0.6L, -6.4e6L, 0}, STAGE_TWO).has_value());
  EXPECT_TRUE(ShiftBoundsOver(el, {0.5L, 0.6L, -6e6L, 0}, STAGE_TWO).has_value());
}

// With every parameter zero and identical ellipsoids the corrections
// vanish, and so do their bounds.
TEST(ShiftBounds, ZeroShiftHasZeroBounds) {
  const std::optional<ShiftBounds> b =
      ShiftBoundsOver(ShiftEllipsoidTerms(KRASSOVSKY, KRASSOVSKY), {0.9L, 1.0L, 0, 500}, {0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(b.has_value());
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(Of(*b, k).terms, 0) << CORRECTIONS[k];
    EXPECT_EQ(Of(*b, k).perB, 0) << CORRECTIONS[k];
    EXPECT_EQ(Of(*b, k).perL, 0) << CORRECTIONS[k];
    EXPECT_EQ(Of(*b, k).perH, 0) << CORRECTIONS[k];
  }
}

}  // namespace
}  // namespace geodesy
