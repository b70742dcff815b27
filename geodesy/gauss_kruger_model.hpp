#pragma once
// A local model of the Gauss-Krueger projection: its second-order Taylor
// polynomial about a reference point, with a proven bound on the remainder.
//
// The projection (gauss_kruger.hpp), read as a real function of the decimal
// latitude B and longitude L (degrees), is
//   X(B, L) = 6367558.4969 B'' / rho - F(beta, l),   B'' = 3600 B,
//   Y(B, L) = 500000 + G(beta, l),
//   F = (a0 - (0.5 + (a4 + a6 l^2) l^2) l^2 N) sin(beta) cos(beta),
//   G = (1 + (a3 + a5 l^2) l^2) l N cos(beta),
// with beta = B * DEG_TO_RAD, l = (L - L0) 3600 / rho, and N, a0 ... a6 the
// series' polynomials in c = cos^2(beta). The first term of X and the false
// easting are affine in B, so the Taylor polynomial of degree 2 reproduces
// them exactly; only F and G leave a remainder.
//
// Remainder bound (Cauchy's estimate on a polydisc). F and G are entire in
// (beta, l). Let |F|, |G| <= M on the complex polydisc |beta - beta*| <= 1,
// |l - l*| <= 1. Then every Taylor coefficient obeys |c_(i,j)| <= M, and for
// a real displacement with s = |dbeta| + |dl| < 1 (radians)
//   |f - T2 f| <= M * sum_{k>=3} sum_{i+j=k} |dbeta|^i |dl|^j
//             <= M * sum_{k>=3} s^k = M s^3 / (1 - s).
// M is bounded by evaluating the same series on majorants: on the polydisc
// |sin beta|, |cos beta| <= cosh 1 (|cos(x + iy)|^2 = cos^2 x + sinh^2 y),
// |l| <= |l*| + 1, and every sum or difference is bounded by the sum of the
// bounds, every product by their product.
#include <optional>

#include "geodesy/angle_units.hpp"

namespace geodesy {

// Value, gradient and Hessian of one coordinate with respect to the latitude
// and longitude displacements u = B - B*, w = L - L* (degrees).
struct QuadraticForm {
  Real value;            // metres
  Real du, dw;           // metres per degree
  Real duu, duw, dww;    // metres per square degree

  // The polynomial value + du u + dw w + (duu u^2 + 2 duw u w + dww w^2) / 2.
  Real At(Real u, Real w) const {
    return value + du * u + dw * w + (duu * u * u + 2 * duw * u * w + dww * w * w) / 2;
  }
};

// The Taylor polynomial of degree 2 of X and Y about (B*, L*).
struct ProjectionModel {
  double B;             // B* (degrees)
  double L;             // L* (degrees)
  QuadraticForm X;      // northing (metres)
  QuadraticForm Y;      // easting with the false easting (metres)
  Real MX, MY;          // bounds of |F| and |G| on the unit polydisc (metres)
};

// The model about latitude B and longitude L (degrees) in the zone of axial
// meridian L0 (degrees).
ProjectionModel ModelProjection(double B, double L, double L0);

// Bound of |X - T2 X| + |Y - T2 Y| (metres) for displacements of at most du,
// dw degrees from the reference; none when s >= 1/2, where the model is of
// no use.
std::optional<Real> RemainderBound(const ProjectionModel& model, Real du, Real dw);

}  // namespace geodesy
