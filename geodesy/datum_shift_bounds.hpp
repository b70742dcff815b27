#pragma once
// Bounds of the Molodensky shift's corrections (GOST R 51794-2001 form,
// datum_shift.hpp) and of their derivatives in the point, over a box of
// points and every parameter set within given magnitudes. Pure numerics:
// no state, no I/O.
//
// The corrections as functions of the point (B, L, H), with p = dX cosL +
// dY sinL, r = -dX sinL + dY cosL, q = wx sinL - wy cosL, v = wx cosL +
// wy sinL (so dp/dL = r, dr/dL = -p, dq/dL = v, dv/dL = -q):
//   dB = rho/(M+H) [C12 - p sinB + dZ cosB] - (1 + e2 cos 2B) q - rho e2 m sinB cosB,
//   dL = rho/((N+H) cosB) r + (1 - e2) tanB v - wz,
//   dH = H12 + p cosB + dZ sinB - N e2 sinB cosB q / rho + (a^2/N + H) m,
//   C12 = (N/a) e2 sinB cosB da + (N^2/a^2 + 1) N sinB cosB de2 / 2,
//   H12 = -(a/N) da + N sin^2 B de2 / 2.
// Over the box every factor is bounded by its range (curvature_radii.hpp
// for sinB, cosB, M, N and their derivatives; for every longitude |p|,
// |r| <= P = (dX^2 + dY^2)^1/2 and |q|, |v| <= Wr = (wx^2 + wy^2)^1/2 by
// Cauchy-Schwarz), a product's derivative by the sum over its factors of
// one factor's derivative bound times the others' bounds, and a quotient
// 1/g by |g'| / min g^2. Written out:
//   |rho/(M+H)|      <= rho / MH,                    MH = min M + min H,
//   |d/dB rho/(M+H)| <= rho dM / MH^2,  |d/dH| <= rho / MH^2,
//   |rho/((N+H) cosB)| <= rho / (NH cmin),           NH = min N + min H,
//   |d/dB| <= rho (dN |cosB| + (N + H) |sinB|) / (NH cmin)^2,  |d/dH| <= rho / (NH^2 cmin),
//   |(1 - e2) tanB| <= (1 - e2) |sinB| / cmin,  |d/dB| = (1 - e2) / cos^2 B,
//   |d/dB (1 + e2 cos 2B)| = 2 e2 |sin 2B|,  |d/dB sinB cosB| = |cos 2B| <= 1,
//   |d/dB N e2 sinB cosB| <= e2 (dN |sinB cosB| + N),  |d/dB a^2/N| <= a^2 dN / N^2,
//   |d/dB C12| <= (e2 |da| / a)(dN sc + N) + |de2|/2 ((3 N^2/a^2 + 1) dN sc + N^3/a^2 + N),
//   |d/dB H12| <= a |da| dN / N^2 + (dN sin^2 B + N |sin 2B|) |de2| / 2,
// with sc = |sinB cosB| and every range taken at its bound.
//
// The bounds are of the real formula; a caller that compares rounded
// evaluations (the held M and N, the extended operations, the held
// corrections) allows for those itself, in proportion to `terms`.
#include <optional>

#include "geodesy/curvature_radii.hpp"
#include "geodesy/datum_shift.hpp"

namespace geodesy {

// Points with latitude in [Blo, Bhi] (radians), any longitude, and
// height in [Hlo, Hhi] (metres).
struct PointBox {
  Real Blo, Bhi;
  Real Hlo, Hhi;
};

// Bounds of one correction over the box: of the sum of the moduli of its
// terms (so of the correction itself, and of what its rounding is a part
// of), and of its partial derivatives in the latitude and longitude (per
// radian) and in the height (per metre). Units: arc-seconds for dB and dL,
// metres for dH.
struct CorrectionBound {
  Real terms;
  Real perB, perL, perH;
};

struct ShiftBounds {
  LatitudeRange latitude;  // the ranges of sinB, cosB, M, N over the box
  Real MH, NH;             // least M + H and N + H (metres, positive)
  CorrectionBound B, L, H;
};

// The bounds over `box` for the shift between the ellipsoids of `el`, for
// every parameter set whose values are at most `magnitude`'s in modulus
// (each field the largest |value| of that parameter). None when the box
// may reach a pole (the least |cos B| is not positive) or M + H or N + H
// may vanish, where the corrections are not bounded.
std::optional<ShiftBounds> ShiftBoundsOver(const EllipsoidPairTerms& el, const PointBox& box,
                                           const ShiftParameters& magnitude);

}  // namespace geodesy
