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
// That estimate is far from tight: M is of the size of the series itself
// (tens of thousands of kilometres on the polydisc), where the real third
// derivatives are smaller by orders of magnitude, most of all near the
// poles, where a set spreads a hundredth of a radian in l. So the
// coefficients of the orders 3 .. K (K = TAIL_ORDER) are formed too, by the
// same series on truncated Taylor series, and Cauchy's estimate bounds only
// the rest:
//   |f - T2 f| <= sum_{3<=i+j<=K} |c_(i,j)| |dbeta|^i |dl|^j + M s^(K+1) / (1 - s).
// The formed coefficients carry the rounding of fewer than 2^10 extended
// operations along any path, each by 2^-64 of a value no larger than the
// same coefficient formed from the moduli of its operands, which the
// majorant series' sum S (below) bounds: within 2^-50 S of the real ones,
// at most 2^-50 S s^3 / (1 - s) over the terms.
// M is bounded by evaluating the same series on majorants: on the polydisc
// |sin beta|, |cos beta| <= cosh 1 (|cos(x + iy)|^2 = cos^2 x + sinh^2 y),
// |l| <= |l*| + 1, and every sum or difference is bounded by the sum of the
// bounds, every product by their product.
//
// Slopes. The remainder's partial derivatives obey, with the same Cauchy
// bound |c_(i,j)| <= M and sum_{i+j=k} i a^(i-1) b^j <= k (a + b)^(k-1),
//   |d/dbeta (f - T2 f)| <= M sum_{k>=3} k s^(k-1) = M (3 s^2 - 2 s^3) / (1 - s)^2,
// and likewise in l; the polynomial's own are |f_u + f_uu u + f_uw w| <=
// |f_u| + |f_uu| |u| + |f_uw| |w|. Their sum bounds the projection's slope.
//
// The model's own rounding. The jets are formed in the extended type: each
// of their parts is a sum of products along fewer than 64 operations
// (counted beside ModelProjection), each rounded within 2^-64, so its
// rounding is at most 2^-58 times the same part formed from the moduli of
// every operand (the usual bound for sums and products). For the value
// that is the series on the moduli of sin beta*, cos beta* and l*, at most
// M. For the derivative parts (k! times a Taylor coefficient) it is
// bounded by the majorant series of F and G: the series with every
// constant taken by its modulus, every difference as a sum, sin and cos
// replaced by their majorant series at beta* (coefficients at most 1/k!,
// sum e at radius 1) and l by |l*| + z. That series has non-negative
// coefficients, so each of them, and so each Taylor coefficient's modulus,
// is at most its sum S at radius 1 (SX, SY). The jets' centre is itself
// rounded: beta* = B* DEG_TO_RAD within 2^-64 |beta*|, l* within
// 3 * 2^-64 |l*|.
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
  Real SX, SY;          // sums of the moduli of F's and G's majorant series at radius 1 (metres)
  Real beta, l;         // the reference in the series' variables, beta*, l* (radians)
  // |F_ij| + |G_ij| for the orders k = 3 .. TAIL_ORDER (i + j = k), the
  // moduli of the series' Taylor coefficients of dbeta^i dl^j about the
  // reference, order by order and i rising (each held rounded up).
  static constexpr int TAIL_ORDER = 5;
  static constexpr int HIGHER = (TAIL_ORDER + 1) * (TAIL_ORDER + 2) / 2 - 6;
  double higher[HIGHER];
};

// The model about latitude B and longitude L (degrees) in the zone of axial
// meridian L0 (degrees).
ProjectionModel ModelProjection(double B, double L, double L0);

// Bound of |X - T2 X| + |Y - T2 Y| (metres) for displacements of at most du,
// dw degrees from the reference; none when s >= 1/2, where the model is of
// no use.
std::optional<Real> RemainderBound(const ProjectionModel& model, Real du, Real dw);

// Bounds of the projection's slopes at every point within du, dw degrees
// of the reference: perB of |dX/dB| + |dY/dB| (metres per degree of
// latitude), perL of |dX/dL| + |dY/dL| (metres per degree of longitude).
// They bound the real projection (the polynomial's slope, the remainder's
// and the rounding of the model's coefficients), and so also the
// polynomial's. None when s >= 1/2, as RemainderBound.
struct ProjectionSlopes {
  Real perB, perL;
};
std::optional<ProjectionSlopes> SlopeBound(const ProjectionModel& model, Real du, Real dw);

// Bound of |T2 X - T X| + |T2 Y - T Y| (metres) at every point within du,
// dw degrees of the reference, T being the model's polynomial as formed
// (QuadraticForm) and T2 the exact Taylor polynomial: the rounding of the
// model's coefficients. None when s >= 1/2, as RemainderBound.
std::optional<Real> CoefficientRounding(const ProjectionModel& model, Real du, Real dw);

// The three bounds at once, for a caller that needs them all for one box.
struct ModelBounds {
  Real remainder;          // RemainderBound
  Real coefficients;       // CoefficientRounding
  ProjectionSlopes slopes; // SlopeBound
};
std::optional<ModelBounds> BoundsOver(const ProjectionModel& model, Real du, Real dw);

}  // namespace geodesy
