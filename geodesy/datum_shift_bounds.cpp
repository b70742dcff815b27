#include "geodesy/datum_shift_bounds.hpp"

#include <algorithm>
#include <cmath>

namespace geodesy {
namespace {

// Outward rounding. Each bound is a sum of products and quotients of
// non-negative extended values, fewer than 40 operations deep, each rounded
// to nearest within a relative 2^-64; so it lies within (1 +- 2^-64)^40 of
// the exact expression, and UP (DOWN), applied last, moves it past it.
constexpr Real UP = 1 + 0x1p-56L;
constexpr Real DOWN = 1 - 0x1p-56L;

}  // namespace

std::optional<ShiftBounds> ShiftBoundsOver(const EllipsoidPairTerms& el, const PointBox& box,
                                           const ShiftParameters& magnitude) {
  const Real rho = RHO_SHIFT;
  const Real a = el.a, e2 = el.e2, da = std::fabs(Real{el.da}), de2 = std::fabs(Real{el.de2});
  ShiftBounds b;
  const LatitudeRange& g = b.latitude = CurvatureRadiiOver(a, e2, box.Blo, box.Bhi);
  // A lower bound of a sum whose terms may cancel: the one rounding of the
  // sum is relative to the sum itself.
  b.MH = (g.Mmin + box.Hlo) * DOWN;
  b.NH = (g.Nmin + box.Hlo) * DOWN;
  if (!(g.cosMin > 0) || !(b.MH > 0) || !(b.NH > 0)) return std::nullopt;

  const Real s = g.sinMax, c = g.cosMax, cmin = g.cosMin, s2 = g.sin2Max, sc = g.sin2Max / 2;
  const Real N = g.Nmax, dN = g.dNmax, dM = g.dMmax, Nmin = g.Nmin;
  const Real Habs = std::max(std::fabs(box.Hlo), std::fabs(box.Hhi));
  const Real P = std::sqrt(Real{magnitude.dX} * magnitude.dX + Real{magnitude.dY} * magnitude.dY);
  const Real Wr = std::sqrt(Real{magnitude.wx} * magnitude.wx + Real{magnitude.wy} * magnitude.wy);
  const Real Z = std::fabs(Real{magnitude.dZ}), Wz = std::fabs(Real{magnitude.wz}), m = std::fabs(Real{magnitude.m});
  const Real MH = b.MH, NH = b.NH;

  // Latitude. The bracket C12 - p sinB + dZ cosB and its derivatives.
  const Real na = N / a;
  const Real C12 = sc * (na * e2 * da + (na * na + 1) * N * de2 / 2);
  const Real dC12 = e2 * da / a * (dN * sc + N) + de2 / 2 * ((3 * na * na + 1) * dN * sc + (na * na + 1) * N);
  const Real bracket = C12 + P * s + Z * c;
  const Real rhoM = rho / MH;
  b.B.terms = UP * (rhoM * bracket + (1 + e2) * Wr + rho * e2 * m * sc);
  b.B.perB = UP * (rho * dM / (MH * MH) * bracket + rhoM * (dC12 + P * c + Z * s) + 2 * e2 * s2 * Wr + rho * e2 * m);
  b.B.perL = UP * (rhoM * P * s + (1 + e2) * Wr);
  b.B.perH = UP * (rho / (MH * MH) * bracket);

  // Longitude: rho/((N+H) cosB) and (1 - e2) tanB.
  const Real D = NH * cmin;
  const Real rhoN = rho / D;
  const Real tanE = (1 - e2) * s / cmin;
  b.L.terms = UP * (rhoN * P + tanE * Wr + Wz);
  b.L.perB = UP * (rho * P * (dN * c + (N + box.Hhi) * s) / (D * D) + (1 - e2) * Wr / (cmin * cmin));
  b.L.perL = UP * (rhoN * P + tanE * Wr);
  b.L.perH = UP * (rho * P / (NH * D));

  // Height: H12, the translations along the normal, the rotations through
  // N e2 sinB cosB / rho, the scale through a^2/N + H.
  const Real aN = a / Nmin;
  b.H.terms = UP * (aN * da + N * s * s * de2 / 2 + P * c + Z * s + N * e2 * sc * Wr / rho + (a * aN + Habs) * m);
  b.H.perB = UP * (aN * da * dN / Nmin + (dN * s * s + N * s2) * de2 / 2 + P * s + Z * c +
                   e2 * (dN * sc + N) * Wr / rho + aN * aN * dN * m);
  b.H.perL = UP * (P * c + N * e2 * sc * Wr / rho);
  b.H.perH = UP * m;
  return b;
}

}  // namespace geodesy
