#include "geodesy/curvature_radii.hpp"

#include <algorithm>
#include <cmath>

namespace geodesy {
namespace {

// Outward rounding. Each bound below is formed from non-negative operands
// by fewer than eight basic operations (sums, products, quotients, square
// roots), each rounded to nearest within a relative 2^-64, so it lies
// within a factor (1 +- 2^-64)^8 of the exact expression; multiplying by
// UP (an upper bound) or DOWN (a lower bound) after the last operation, a
// ninth rounding, moves it past the exact value.
constexpr Real UP = 1 + 0x1p-58L;
constexpr Real DOWN = 1 - 0x1p-58L;

// The sine and cosine of the extended type are within a unit in the last
// place (the GNU C library's stated accuracy for the x87 type), 2^-64 for
// a value below 1, and the sums below round once more: 2^-60 allows eight.
constexpr Real TRIG = 0x1p-60L;

// pi/2 in the extended type, within 2^-64 of itself.
constexpr Real HALF_PI = 1.57079632679489661923L;

// W = 1 - e2 sin^2 B formed from a bound of sin B: three roundings of
// 2^-64 of e2 sin^2 B (below 1/2) and one of W (below 1): below 2^-61.
constexpr Real W_ROUNDING = 0x1p-61L;

}  // namespace

LatitudeRange CurvatureRadiiOver(Real a, Real e2, Real Blo, Real Bhi) {
  // |sin B| and |cos B| are monotone between consecutive multiples of pi/2,
  // so over the interval they take their extremes at its ends, or 0 and 1
  // at a multiple inside it: even multiples (sin 0, |cos| 1), odd ones
  // (|sin| 1, cos 0). The quotients by pi/2 carry a relative 2^-62 (the
  // constant and the division); widened by 2^-60, a multiple that may lie
  // inside is taken to.
  const Real qlo = Blo / HALF_PI, qhi = Bhi / HALF_PI;
  const Real widen = 0x1p-60L * (std::fabs(qlo) + std::fabs(qhi) + 1);
  const Real kFirst = std::ceil(qlo - widen), kLast = std::floor(qhi + widen);
  const bool anyMultiple = kFirst <= kLast;
  const bool even = anyMultiple && (kLast > kFirst || std::fmod(kFirst, 2) == 0);
  const bool odd = anyMultiple && (kLast > kFirst || std::fmod(kFirst, 2) != 0);
  const Real sLo = std::fabs(std::sin(Blo)), sHi = std::fabs(std::sin(Bhi));
  const Real cLo = std::fabs(std::cos(Blo)), cHi = std::fabs(std::cos(Bhi));
  LatitudeRange r;
  r.sinMax = odd ? 1 : std::min<Real>(1, std::max(sLo, sHi) + TRIG);
  r.sinMin = even ? 0 : std::max<Real>(0, std::min(sLo, sHi) - TRIG);
  r.cosMax = even ? 1 : std::min<Real>(1, std::max(cLo, cHi) + TRIG);
  r.cosMin = odd ? 0 : std::max<Real>(0, std::min(cLo, cHi) - TRIG);
  r.sin2Max = std::min<Real>(1, 2 * r.sinMax * r.cosMax * UP);

  // W decreases with |sin B|; M and N decrease with W.
  r.Wmin = 1 - e2 * (r.sinMax * r.sinMax) - W_ROUNDING;
  r.Wmax = std::min<Real>(1, 1 - e2 * (r.sinMin * r.sinMin) + W_ROUNDING);
  const Real a1e2 = a * (1 - e2);
  r.Mmax = a1e2 / (r.Wmin * std::sqrt(r.Wmin)) * UP;
  r.Mmin = a1e2 / (r.Wmax * std::sqrt(r.Wmax)) * DOWN;
  r.Nmax = a / std::sqrt(r.Wmin) * UP;
  r.Nmin = a / std::sqrt(r.Wmax) * DOWN;
  r.dMmax = 1.5L * e2 * r.sin2Max * r.Mmax / r.Wmin * UP;
  r.dNmax = 0.5L * e2 * r.sin2Max * r.Nmax / r.Wmin * UP;
  return r;
}

}  // namespace geodesy
