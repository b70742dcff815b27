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

QuadraticForm FormOf(const Jet& j) { return {j.v, j.u, j.w, j.uu, j.uw, j.ww}; }

}  // namespace

ProjectionModel ModelProjection(double B, double L, double L0) {
  const Real rho = RHO_PROJECTION;
  // Seeds: beta and l as functions of the displacements (degrees).
  const Jet Bdeg{Real{B}, 1, 0, 0, 0, 0};
  const Jet beta{Real{B} * DEG_TO_RAD, DEG_TO_RAD, 0, 0, 0, 0};
  const Jet l{(Real{L} - L0) * 3600 / rho, 0, 3600 / rho, 0, 0, 0};

  const Jet sinB = Sin(beta), cosB = Cos(beta);
  const Jet c = cosB * cosB;
  const Jet N = 6399698.902L - c * (21562.267L - c * (108.973L - 0.612L * c));
  const Jet a0 = 32140.404L - c * (135.3302L - c * (0.7092L - 0.004L * c));
  const Jet a4 = (0.25L + 0.00252L * c) * c - Jet{0.04166L};
  const Jet a6 = (0.166L * c - Jet{0.084L}) * c;
  const Jet a3 = (0.3333333L + 0.001123L * c) * c - Jet{0.1666667L};
  const Jet a5 = 0.0083L - c * (0.1667L - c * (0.1968L + 0.004L * c));
  const Jet l2 = l * l;
  const Jet F = (a0 - (0.5L + (a4 + a6 * l2) * l2) * l2 * N) * sinB * cosB;
  const Jet G = (1 + (a3 + a5 * l2) * l2) * l * N * cosB;
  const Jet X = (6367558.4969L * 3600 / rho) * Bdeg - F;
  const Jet Y = G + Jet{500000};

  // Bounds of |F| and |G| on the unit polydisc about (beta*, l*).
  const Real ch = std::cosh(Real{1});
  const Real cAbs = ch * ch;
  const Real sinCos = std::cosh(Real{2}) / 2;
  const Real lAbs = std::fabs(l.v) + 1;
  const Real l2Abs = lAbs * lAbs;
  const Real NAbs = 6399698.902L + cAbs * (21562.267L + cAbs * (108.973L + 0.612L * cAbs));
  const Real a0Abs = 32140.404L + cAbs * (135.3302L + cAbs * (0.7092L + 0.004L * cAbs));
  const Real a4Abs = (0.25L + 0.00252L * cAbs) * cAbs + 0.04166L;
  const Real a6Abs = (0.166L * cAbs + 0.084L) * cAbs;
  const Real a3Abs = (0.3333333L + 0.001123L * cAbs) * cAbs + 0.1666667L;
  const Real a5Abs = 0.0083L + cAbs * (0.1667L + cAbs * (0.1968L + 0.004L * cAbs));
  const Real MX = (a0Abs + (0.5L + (a4Abs + a6Abs * l2Abs) * l2Abs) * l2Abs * NAbs) * sinCos;
  const Real MY = (1 + (a3Abs + a5Abs * l2Abs) * l2Abs) * lAbs * NAbs * ch;

  return {B, L, FormOf(X), FormOf(Y), MX, MY};
}

std::optional<Real> RemainderBound(const ProjectionModel& model, Real du, Real dw) {
  const Real s = std::fabs(du) * DEG_TO_RAD + std::fabs(dw) * 3600 / RHO_PROJECTION;
  if (!(s < 0.5L)) return std::nullopt;
  return (model.MX + model.MY) * s * s * s / (1 - s);
}

}  // namespace geodesy
