// The radii of curvature over a latitude interval held to the shift's own
// radii as bounds: at latitudes sampled across each interval of a table
// spread over the globe (across the equator, mid-latitudes, near and across
// the poles, in both hemispheres, from a micro-radian to most of a
// hemisphere wide), the sine and cosine, M and N as the datum shift forms
// them (ShiftPointTermsAt) lie inside the ranges, and central differences
// of M and N never exceed the derivative bounds.
//
// Allowances. The shift holds M and N as doubles from extended powers:
// within 2^-52 of the real radius (2^-53 held, the power within a unit of
// the extended type). A central difference of step h of the held values is
// then within 2^-52 (M(B + h) + M(B - h)) / 2h of a difference of the real
// function, which by the mean value theorem is a derivative at a latitude
// between, inside the interval. The extended sine and cosine are within
// 2^-62 of the real ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "geodesy/curvature_radii.hpp"
#include "geodesy/datum_shift.hpp"

namespace geodesy {
namespace {

constexpr Ellipsoid PZ90{6378136.0, 0.0033528037351842955};       // 1/298.25784
constexpr Ellipsoid KRASSOVSKY{6378245.0, 0.003352329869259135};  // 1/298.3

constexpr Real DEG = 0.017453292519943295769L;  // radians per degree
constexpr Real TRIG_TOL = 0x1p-62L;

struct IntervalCase {
  const char* name;
  Real centreDeg;  // degrees
  Real halfRad;    // radians
};

const IntervalCase INTERVALS[] = {
    {"across the equator, a micro-radian", 0, 1e-6L},
    {"across the equator, 0.1 rad", 0, 0.1L},
    {"12 seconds north", 0.0033, 1e-7L},
    {"30 N, a milli-radian", 30, 1e-3L},
    {"55.75 N, a stage-one slice", 55.7555556L, 2e-7L},
    {"55.75 N, 0.2 rad", 55.7555556L, 0.2L},
    {"45 S, 0.01 rad", -45, 1e-2L},
    {"80 N, 1e-5 rad", 80, 1e-5L},
    {"89.99 N, a micro-radian", 89.99L, 1e-6L},
    {"across the north pole", 89.9L, 0.01L},
    {"89.99 S, 1e-5 rad", -89.99L, 1e-5L},
    {"most of a hemisphere, 70 S to 70 N", 0, 70 * DEG},
    {"beyond the pole, 100 N", 100, 1e-3L},
};

// M and N as the shift forms them at latitude B (radians).
struct Radii {
  double M, N;
};
Radii RadiiAt(const EllipsoidPairTerms& el, Real B) {
  const ShiftPointTerms t = ShiftPointTermsAt(el, {static_cast<double>(B), 0, 0});
  return {t.M, t.N};
}

TEST(CurvatureRadii, SampledRadiiAndSlopesWithinTheRanges) {
  const EllipsoidPairTerms el = ShiftEllipsoidTerms(PZ90, KRASSOVSKY);
  constexpr int SAMPLES = 400;
  double tightM = 0, tightDM = 0;
  for (const IntervalCase& c : INTERVALS) {
    SCOPED_TRACE(c.name);
    const Real lo = c.centreDeg * DEG - c.halfRad, hi = c.centreDeg * DEG + c.halfRad;
    const LatitudeRange r = CurvatureRadiiOver(el.a, el.e2, lo, hi);
    ASSERT_LE(r.Mmin, r.Mmax);
    ASSERT_LE(r.Nmin, r.Nmax);
    // A central difference of an eighth of a sample's spacing, inside the interval.
    const Real h = (hi - lo) / SAMPLES / 8;
    Real seenMlo = 1e300L, seenMhi = 0, seenDM = 0;
    for (int i = 0; i <= SAMPLES; ++i) {
      const Real B = lo + (hi - lo) * i / SAMPLES;
      const Real s = std::fabs(std::sin(B)), co = std::fabs(std::cos(B));
      EXPECT_LE(s, r.sinMax + TRIG_TOL);
      EXPECT_GE(s, r.sinMin - TRIG_TOL);
      EXPECT_LE(co, r.cosMax + TRIG_TOL);
      EXPECT_GE(co, r.cosMin - TRIG_TOL);
      EXPECT_LE(2 * s * co, r.sin2Max + 2 * TRIG_TOL);
      const Radii x = RadiiAt(el, B);
      EXPECT_LE(x.M, r.Mmax * (1 + 0x1p-52L)) << static_cast<double>(B);
      EXPECT_GE(x.M, r.Mmin * (1 - 0x1p-52L)) << static_cast<double>(B);
      EXPECT_LE(x.N, r.Nmax * (1 + 0x1p-52L)) << static_cast<double>(B);
      EXPECT_GE(x.N, r.Nmin * (1 - 0x1p-52L)) << static_cast<double>(B);
      seenMlo = std::min<Real>(seenMlo, x.M), seenMhi = std::max<Real>(seenMhi, x.M);
      if (i == 0 || i == SAMPLES) continue;
      const Real Bu = static_cast<double>(B + h), Bd = static_cast<double>(B - h);  // as held
      const Radii up = RadiiAt(el, Bu), down = RadiiAt(el, Bd);
      const Real dM = std::fabs(Real{up.M} - down.M) / (Bu - Bd);
      const Real dN = std::fabs(Real{up.N} - down.N) / (Bu - Bd);
      EXPECT_LE(dM, r.dMmax + 0x1p-52L * (up.M + down.M) / (Bu - Bd)) << static_cast<double>(B);
      EXPECT_LE(dN, r.dNmax + 0x1p-52L * (up.N + down.N) / (Bu - Bd)) << static_cast<double>(B);
      seenDM = std::max(seenDM, dM);
    }
    // How much of the range the samples reach.
    if (seenMhi > seenMlo) tightM = std::max(tightM, static_cast<double>((r.Mmax - r.Mmin) / (seenMhi - seenMlo)));
    if (seenDM > 0) tightDM = std::max(tightDM, static_cast<double>(r.dMmax / seenDM));
  }
  std::printf("largest range of M / sampled spread: %.3g, dM bound / largest sampled slope: %.3g\n", tightM, tightDM);
}

// At a single latitude the ranges close on the shift's own radii; across
// a pole the least cosine is zero; the radii grow towards the poles.
TEST(CurvatureRadii, PointsPolesAndOrder) {
  const EllipsoidPairTerms el = ShiftEllipsoidTerms(PZ90, KRASSOVSKY);
  const Real B = 55.7555556L * DEG;
  const LatitudeRange point = CurvatureRadiiOver(el.a, el.e2, B, B);
  const Radii x = RadiiAt(el, B);
  EXPECT_NEAR(static_cast<double>(point.Mmin), x.M, 1e-6);
  EXPECT_NEAR(static_cast<double>(point.Mmax), x.M, 1e-6);
  EXPECT_NEAR(static_cast<double>(point.Nmin), x.N, 1e-6);
  EXPECT_NEAR(static_cast<double>(point.Nmax), x.N, 1e-6);
  EXPECT_EQ(CurvatureRadiiOver(el.a, el.e2, 89.9L * DEG, 90.1L * DEG).cosMin, 0);
  EXPECT_EQ(CurvatureRadiiOver(el.a, el.e2, -90.1L * DEG, -89.9L * DEG).sinMax, 1);
  const LatitudeRange equator = CurvatureRadiiOver(el.a, el.e2, -1e-3L, 1e-3L);
  const LatitudeRange pole = CurvatureRadiiOver(el.a, el.e2, 89 * DEG, 89.5L * DEG);
  EXPECT_LT(equator.Mmax, pole.Mmin);
  EXPECT_LT(equator.Nmax, pole.Nmin);
  EXPECT_LT(equator.Mmax, equator.Nmin);  // M < N away from the poles
}

}  // namespace
}  // namespace geodesy
