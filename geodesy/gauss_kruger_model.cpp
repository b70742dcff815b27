#include "geodesy/gauss_kruger_model.hpp"

#include <cmath>

#include "geodesy/gauss_kruger.hpp"

namespace geodesy {
namespace {

// A truncated Taylor series in two variables (u, w) to second order: value,
// first and second partial derivatives. Arithmetic follows the product and
// chain rules.
struct Jet {
  Real v = 0, u = 0, w = 0, uu = 0, uw = 0, ww = 0;
};

Jet operator+(const Jet& a, const Jet& b) {
  return {a.v + b.v, a.u + b.u, a.w + b.w, a.uu + b.uu, a.uw + b.uw, a.ww + b.ww};
}
Jet operator-(const Jet& a, const Jet& b) {
  return {a.v - b.v, a.u - b.u, a.w - b.w, a.uu - b.uu, a.uw - b.uw, a.ww - b.ww};
}
Jet operator*(const Jet& a, const Jet& b) {
  return {a.v * b.v,
          a.u * b.v + a.v * b.u,
          a.w * b.v + a.v * b.w,
          a.uu * b.v + 2 * a.u * b.u + a.v * b.uu,
          a.uw * b.v + a.u * b.w + a.w * b.u + a.v * b.uw,
          a.ww * b.v + 2 * a.w * b.w + a.v * b.ww};
}
Jet operator*(Real k, const Jet& a) { return {k * a.v, k * a.u, k * a.w, k * a.uu, k * a.uw, k * a.ww}; }
Jet operator+(Real k, const Jet& a) { return {k + a.v, a.u, a.w, a.uu, a.uw, a.ww}; }
Jet operator-(Real k, const Jet& a) { return {k - a.v, -a.u, -a.w, -a.uu, -a.uw, -a.ww}; }
Jet operator-(const Jet& a, Real k) { return {a.v - k, a.u, a.w, a.uu, a.uw, a.ww}; }

// f(a) for f with f(a.v) = f0, f' = f1, f'' = f2 at a.v.
Jet Compose(const Jet& a, Real f0, Real f1, Real f2) {
  return {f0,
          f1 * a.u,
          f1 * a.w,
          f2 * a.u * a.u + f1 * a.uu,
          f2 * a.u * a.w + f1 * a.uw,
          f2 * a.w * a.w + f1 * a.ww};
}
Jet Sin(const Jet& a) {
  const Real s = std::sin(a.v), c = std::cos(a.v);
  return Compose(a, s, c, -s);
}
Jet Cos(const Jet& a) {
  const Real s = std::sin(a.v), c = std::cos(a.v);
  return Compose(a, c, -s, -c);
}

// A truncated Taylor series in two variables (a, b) to total order K:
// c[i][j] is the coefficient of a^i b^j (i + j <= K; the others stay 0).
// It carries the series' coefficients past the second order, which bound
// the model's remainder (RemainderBound).
template <int K>
struct Series {
  Real c[K + 1][K + 1] = {};
};
template <int K>
Series<K> operator+(const Series<K>& x, const Series<K>& y) {
  Series<K> r;
  for (int i = 0; i <= K; ++i)
    for (int j = 0; i + j <= K; ++j) r.c[i][j] = x.c[i][j] + y.c[i][j];
  return r;
}
template <int K>
Series<K> operator-(const Series<K>& x, const Series<K>& y) {
  Series<K> r;
  for (int i = 0; i <= K; ++i)
    for (int j = 0; i + j <= K; ++j) r.c[i][j] = x.c[i][j] - y.c[i][j];
  return r;
}
template <int K>
Series<K> operator*(const Series<K>& x, const Series<K>& y) {
  Series<K> r;
  for (int i = 0; i <= K; ++i)
    for (int j = 0; i + j <= K; ++j) {
      Real sum = 0;
      for (int p = 0; p <= i; ++p)
        for (int q = 0; q <= j; ++q) sum += x.c[p][q] * y.c[i - p][j - q];
      r.c[i][j] = sum;
    }
  return r;
}
template <int K>
Series<K> operator*(Real k, const Series<K>& x) {
  Series<K> r;
  for (int i = 0; i <= K; ++i)
    for (int j = 0; i + j <= K; ++j) r.c[i][j] = k * x.c[i][j];
  return r;
}
template <int K>
Series<K> operator+(Real k, const Series<K>& x) {
  Series<K> r = x;
  r.c[0][0] = k + x.c[0][0];
  return r;
}
template <int K>
Series<K> operator-(Real k, const Series<K>& x) {
  Series<K> r = Real{-1} * x;
  r.c[0][0] = k - x.c[0][0];
  return r;
}
template <int K>
Series<K> operator-(const Series<K>& x, Real k) {
  Series<K> r = x;
  r.c[0][0] = x.c[0][0] - k;
  return r;
}

// sin and cos of x + a about x: the k-th coefficient is the k-th derivative
// over k!, the derivatives cycling through sin, cos, -sin, -cos.
template <int K>
void SinCosSeries(Real x, Series<K>& sinS, Series<K>& cosS) {
  const Real d[4] = {std::sin(x), std::cos(x), -std::sin(x), -std::cos(x)};
  Real factorial = 1;
  for (int k = 0; k <= K; ++k) {
    if (k > 0) factorial *= k;
    sinS.c[k][0] = d[k % 4] / factorial;
    cosS.c[k][0] = d[(k + 1) % 4] / factorial;
  }
}

// An upper bound of the modulus of a complex quantity. Arithmetic on
// majorants bounds the result's modulus from its operands' bounds:
// |a +- b| <= |a| + |b|, |a b| = |a| |b|.
struct Majorant {
  Real v;
};
Majorant operator+(const Majorant& a, const Majorant& b) { return {a.v + b.v}; }
Majorant operator-(const Majorant& a, const Majorant& b) { return {a.v + b.v}; }
Majorant operator*(const Majorant& a, const Majorant& b) { return {a.v * b.v}; }
Majorant operator*(Real k, const Majorant& a) { return {std::fabs(k) * a.v}; }
Majorant operator+(Real k, const Majorant& a) { return {std::fabs(k) + a.v}; }
Majorant operator-(Real k, const Majorant& a) { return {std::fabs(k) + a.v}; }
Majorant operator-(const Majorant& a, Real k) { return {a.v + std::fabs(k)}; }

QuadraticForm FormOf(const Jet& j) { return {j.v, j.u, j.w, j.uu, j.uw, j.ww}; }

// Depth of the jets' evaluation below, in extended operations along any
// path from an input jet to a part of X or Y: the input jets 3, a sine or cosine 5
// (the function, within a unit, and its composition), cos^2 3, each of
// the coefficients' nested forms at most 12 (three products of 3, three
// sums), the series in l at most 18 more, the arc and the false easting 2:
// below 45, so the bound of 64 in the header holds.

// Outward rounding of the bounds below: each is formed by fewer than 64
// operations on non-negative values, and the majorants MX, MY, SX, SY they
// take by fewer than 64 more, each within a relative 2^-64: a part in 2^50
// covers them all.
constexpr Real UP = 1 + 0x1p-50L;

// Radians of l per degree of longitude.
constexpr Real L_PER_DEGREE = SECONDS_PER_DEGREE / RHO_PROJECTION;

// s = |dbeta| + |dl| (radians) for displacements of du, dw degrees.
Real RadianDisplacement(Real du, Real dw) { return std::fabs(du) * DEG_TO_RAD + std::fabs(dw) * L_PER_DEGREE; }

// The meridian arc's slope, metres per degree of latitude.
constexpr Real ARC_PER_DEGREE = MERIDIAN_ARC_RADIUS * SECONDS_PER_DEGREE / RHO_PROJECTION;

}  // namespace

ProjectionModel ModelProjection(double B, double L, double L0) {
  const Real rho = RHO_PROJECTION;
  // Seeds: beta and l as functions of the displacements (degrees).
  const Jet Bdeg{Real{B}, 1, 0, 0, 0, 0};
  const Jet beta{Real{B} * DEG_TO_RAD, DEG_TO_RAD, 0, 0, 0, 0};
  const Jet l{(Real{L} - L0) * SECONDS_PER_DEGREE / rho, 0, SECONDS_PER_DEGREE / rho, 0, 0, 0};

  // The projection's own series (gauss_kruger.hpp) on jets.
  const Jet sinB = Sin(beta), cosB = Cos(beta);
  const GaussKrugerCoefficients<Jet> k = GaussKrugerCoefficientsOf(cosB * cosB);
  const Jet l2 = l * l;
  const Jet F = NorthingSeriesTerm(k, sinB, cosB, l2);
  const Jet G = EastingSeriesTerm(k, cosB, l, l2);
  const Jet X = (MERIDIAN_ARC_RADIUS * SECONDS_PER_DEGREE / rho) * Bdeg - F;
  const Jet Y = G + Jet{FALSE_EASTING};

  // Bounds of |F| and |G| on the unit polydisc about (beta*, l*): the same
  // series on majorants of the moduli there.
  const Real ch = std::cosh(Real{1});
  const Real lAbs = std::fabs(l.v) + 1;
  const Majorant sinAbs{ch}, cosAbs{ch}, lMaj{lAbs}, l2Maj{lAbs * lAbs};
  const GaussKrugerCoefficients<Majorant> kAbs = GaussKrugerCoefficientsOf(cosAbs * cosAbs);
  const Real MX = NorthingSeriesTerm(kAbs, sinAbs, cosAbs, l2Maj).v;
  const Real MY = EastingSeriesTerm(kAbs, cosAbs, lMaj, l2Maj).v;

  // The majorant series' sums at radius 1: sin and cos of beta* + z have
  // coefficients of modulus at most 1/k!, summing to e.
  const Real e = std::exp(Real{1});
  const Majorant sinSum{e}, cosSum{e};
  const GaussKrugerCoefficients<Majorant> kSum = GaussKrugerCoefficientsOf(cosSum * cosSum);
  const Real SX = NorthingSeriesTerm(kSum, sinSum, cosSum, l2Maj).v;
  const Real SY = EastingSeriesTerm(kSum, cosSum, lMaj, l2Maj).v;

  ProjectionModel m{B, L, FormOf(X), FormOf(Y), MX, MY, SX, SY, beta.v, l.v, {}};

  // The series' coefficients of the orders 3 .. TAIL_ORDER about the same
  // reference, in the radians beta - beta*, l - l*: X = arc - F with the arc
  // affine, so X's coefficients past the first order are F's negated.
  using Tail = Series<ProjectionModel::TAIL_ORDER>;
  Tail sinT, cosT, lT;
  SinCosSeries(beta.v, sinT, cosT);
  lT.c[0][0] = l.v;
  lT.c[0][1] = 1;
  const GaussKrugerCoefficients<Tail> kT = GaussKrugerCoefficientsOf(cosT * cosT);
  const Tail l2T = lT * lT;
  const Tail FT = NorthingSeriesTerm(kT, sinT, cosT, l2T);
  const Tail GT = EastingSeriesTerm(kT, cosT, lT, l2T);
  int n = 0;
  for (int k = 3; k <= ProjectionModel::TAIL_ORDER; ++k)
    for (int i = 0; i <= k; ++i) {
      // Held as a double no smaller than the extended sum.
      const Real a = (std::fabs(FT.c[i][k - i]) + std::fabs(GT.c[i][k - i])) * (1 + 0x1p-52L);
      m.higher[n++] = static_cast<double>(a);
    }
  return m;
}

// The remainder past the second order, as the header derives it: the
// coefficients of the orders 3 .. TAIL_ORDER by their moduli (each computed
// within 2^-50 S of the real one, the extended operations along any path
// being fewer than 2^10), the rest by Cauchy's estimate. The coefficients'
// terms are summed in doubles (a set's model forms this once): every term
// is a product of non-negative values, each of the at most 12 roundings
// along its path within 2^-53 of its value, and a and b held as doubles
// within 2^-53 of themselves, so the double sum lies within a part in 2^48
// of the exact one; a part in 2^45 more covers it, and 2^-1000 whatever
// the double range's bottom loses of displacements near zero (none at
// zero itself).
std::optional<Real> RemainderBound(const ProjectionModel& model, Real du, Real dw) {
  const Real s = RadianDisplacement(du, dw);
  if (!(s < 0.5L)) return std::nullopt;
  constexpr int K = ProjectionModel::TAIL_ORDER;
  const double a = static_cast<double>(std::fabs(du) * DEG_TO_RAD);
  const double b = static_cast<double>(std::fabs(dw) * L_PER_DEGREE);
  double pa[K + 1], pb[K + 1];
  pa[0] = pb[0] = 1;
  for (int k = 1; k <= K; ++k) {
    pa[k] = pa[k - 1] * a;
    pb[k] = pb[k - 1] * b;
  }
  double sum = 0;
  int n = 0;
  for (int k = 3; k <= K; ++k)
    for (int i = 0; i <= k; ++i) sum += model.higher[n++] * pa[i] * pb[k - i];
  const Real terms = Real{sum} * (1 + 0x1p-45L) + (a > 0 || b > 0 ? 0x1p-1000L : 0);
  static_assert(K == 5, "the rest below is Cauchy's estimate past the fifth order");
  const Real M = model.MX + model.MY, S = model.SX + model.SY;
  const Real s3 = s * s * s;
  // The coefficients' rounding, 2^-50 S s^3 / (1 - s), and the rest,
  // M s^6 / (1 - s).
  return UP * (terms + (0x1p-50L * S + M * s3) * s3 / (1 - s));
}

std::optional<ProjectionSlopes> SlopeBound(const ProjectionModel& model, Real du, Real dw) {
  const std::optional<ModelBounds> b = BoundsOver(model, du, dw);
  if (!b) return std::nullopt;
  return b->slopes;
}

std::optional<Real> CoefficientRounding(const ProjectionModel& model, Real du, Real dw) {
  const std::optional<ModelBounds> b = BoundsOver(model, du, dw);
  if (!b) return std::nullopt;
  return b->coefficients;
}

// At a displacement s < 1/2 (header), the remainder (M s^3 / (1 - s)), and:
//
// The slopes, per radian of beta or l:
// - the remainder's slope, (MX + MY) (3 s^2 - 2 s^3) / (1 - s)^2;
// - the coefficients' rounding: the first-order parts within 2^-58 S, the
//   second-order parts (f_uu, twice a coefficient) within 2^-58 2 S, so
//   the polynomial's slope within 2^-58 S (1 + 2 s); 2^-57 allows twice;
// - the centre's rounding, a shift of at most 2^-62 (|beta*| + |l*|), moves
//   the slope by at most the second derivatives there, below 8 M by
//   Cauchy's estimate at distance 1 - s > 1/2 from the polydisc's edge:
//   (MX + MY) 2^-59 (|beta*| + |l*|);
// - in X, the arc's factor, formed within two roundings (2^-63 of itself).
//
// The coefficients' rounding, with the parts' rounding of 2^-58 (2^-57
// allowing twice):
// - the value's, at most 2^-57 (MX + MY);
// - the derivative parts', per radian at most S for the first-order parts
//   and the mixed one, 2 S for f_uu and f_ww, entering as
//   f_u u + f_w w + (f_uu u^2 + 2 f_uw u w + f_ww w^2) / 2: 2^-57 S (s + s^2);
// - the centre's rounding, 2^-62 (|beta*| + |l*|), moves the function by
//   its slope, at most M / (1 - s) < 2 M: (MX + MY) 2^-61 (|beta*| + |l*|);
// - the arc's factor K (two roundings, 2^-63 of itself), the product K B*
//   and the differences X = K B* - F, Y = G + 500000 (2^-64 of their size
//   each): 2^-62 (|X| + |Y| + MX + K du).
std::optional<ModelBounds> BoundsOver(const ProjectionModel& model, Real du, Real dw) {
  const Real s = RadianDisplacement(du, dw);
  if (!(s < 0.5L)) return std::nullopt;
  const QuadraticForm& X = model.X;
  const QuadraticForm& Y = model.Y;
  const Real U = std::fabs(du), W = std::fabs(dw);
  const Real M = model.MX + model.MY, S = model.SX + model.SY;
  const Real centre = std::fabs(model.beta) + std::fabs(model.l);
  ModelBounds b;
  b.remainder = *RemainderBound(model, du, dw);
  const Real perRadian =
      M * (3 * s * s - 2 * s * s * s) / ((1 - s) * (1 - s)) + 0x1p-57L * S * (1 + 2 * s) + M * 0x1p-59L * centre;
  const Real perB = std::fabs(X.du) + std::fabs(X.duu) * U + std::fabs(X.duw) * W + std::fabs(Y.du) +
                    std::fabs(Y.duu) * U + std::fabs(Y.duw) * W + perRadian * DEG_TO_RAD + 0x1p-63L * ARC_PER_DEGREE;
  const Real perL = std::fabs(X.dw) + std::fabs(X.duw) * U + std::fabs(X.dww) * W + std::fabs(Y.dw) +
                    std::fabs(Y.duw) * U + std::fabs(Y.dww) * W + perRadian * L_PER_DEGREE;
  b.slopes = {UP * perB, UP * perL};
  b.coefficients = UP * (0x1p-57L * (M + S * (s + s * s)) + M * 0x1p-61L * centre +
                         0x1p-62L * (std::fabs(X.value) + std::fabs(Y.value) + model.MX + ARC_PER_DEGREE * U));
  return b;
}

}  // namespace geodesy
