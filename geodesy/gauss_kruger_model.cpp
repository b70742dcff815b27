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

  return {B, L, FormOf(X), FormOf(Y), MX, MY};
}

std::optional<Real> RemainderBound(const ProjectionModel& model, Real du, Real dw) {
  const Real s = std::fabs(du) * DEG_TO_RAD + std::fabs(dw) * SECONDS_PER_DEGREE / RHO_PROJECTION;
  if (!(s < 0.5L)) return std::nullopt;
  return (model.MX + model.MY) * s * s * s / (1 - s);
}

}  // namespace geodesy
