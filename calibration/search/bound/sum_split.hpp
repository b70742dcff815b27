#pragma once
// The squared distances of m points summed as a whole, split into the part
// of their centroid and the part of their shape, so that a lookup or a
// subtree is ruled out by the sum itself rather than point by point.
//
// Why. A point's own bound can only say that its distance is at most the
// radius sqrt(U): with every point's residual of some centimetres, or one
// point a metre off, that radius is wide, and nearly every set of a slice
// lies within it at every point taken alone, although the sum over the
// points rules almost all of them out. The stage-one sets mostly move every
// point alike (their translations and rotation shift the points' centroid
// by up to metres, their shape by millimetres), the stage-two rotations
// mostly change the shape, so the sum splits into a centroid's part that
// the table's index can look up and a shape's part that the stage-two
// offsets alone decide.
//
// The split. For a pair of set a and line t, with p_i the set's point and
// q_i the line's offset at table point i (doubles, i < m) and
// w_i = p_i + q_i their exact sum, put c = mean p_i, Q = mean q_i,
// s_i = p_i - c, h_i = q_i - Q. Then w_i = (c + Q) + (s_i + h_i) and
// sum_i (s_i + h_i) = 0, so exactly
//   ||w||^2 = m |c + Q|^2 + ||s + h||^2                                (1)
// (the norms over all 2m coordinates).
//
// The sum's radius. A line of objective at most U has distances d_i at the
// table points with ||d|| <= Objective::SumRadius(U, m) = R. Each d_i lies
// within mu_i = r_{a,i} + 2 delta_i of |w_i| (the set's margin and twice the
// sum's rounding: the lookup's own length of the double sum is within
// 2^-52 |w_i| of |w_i|, far inside one delta), so by the triangle
// inequality in R^m, ||w|| <= R + ||mu|| <= R + M with
// M = sqrt(sum_i margin_i^2), margin_i = r_max,i + 2 delta_i (PointSlice).
// Such a pair has ||w|| <= B = R + M.
//
// The shape's lower bound. With reference shape sbar (the shape of the
// points' box centres) and rho >= ||s_a - sbar|| for every set a of the
// table, ||s + h|| >= ||sbar + h|| - rho. Over a subtree of lines, where
// q_i = V_i + sum_b G_ib tau_b + k_i with |tau_b| <= h_b and |k_i| <= K_i
// componentwise, h_i = V'_i + sum_b G'_ib tau_b + k'_i with the primes the
// deviations from the means over i; centring does not lengthen a vector,
// so ||k'|| <= ||k|| <= ||K||, and
//   ||sbar + h|| >= ||sbar + V'|| - sum_b h_b ||G'_b|| - ||K||.
//
// Then by (1) a pair with ||w|| <= B and ||s + h|| >= z >= 0 has
//   |c + Q| <= sqrt((B^2 - z^2) / m),                                  (2)
// the centroid's radius about -Q; and a subtree whose centroid part is at
// least cl (NodeBound of the centroids' box against the mean of the q_i)
// and whose shape part is at least z holds no such pair once
// m cl^2 + z^2 > B^2.
//
// Weights. A weighted least-squares objective bounds sum_i omega_i d_i^2
// (Objective::SplitWeight, each omega_i in (0, 1]); every step above holds
// in the omega-norm ||v||_omega^2 = sum_i omega_i |v_i|^2 with the weighted
// means c = sum omega_i p_i / Omega, Q = sum omega_i q_i / Omega
// (Omega = sum omega_i): then sum omega_i (s_i + h_i) = 0 and
//   ||w||_omega^2 = Omega |c + Q|^2 + ||s + h||_omega^2,                 (1')
// the triangle inequality holds in any norm, and the weighted centring is
// the omega-orthogonal projection, which does not lengthen a vector. So
// (2) and the subtree's test hold with Omega for m and omega-norms for the
// norms: R = SumRadius(U, m), M = sqrt(sum_i omega_i margin_i^2), rho and
// the shape's norms weighted. The weights being at most 1, each weighted
// term is no larger than the unweighted one, and the rounding below holds
// as it stands (a weight adds one product to a term). Unweighted
// (omega_i = 1) every function here forms exactly the values it forms
// without weights.
//
// Rounding. The means, deviations and norms here are formed in the
// extended type from at most 12 points, by fewer than 100 operations of
// 2^-64 each on values no larger than S = sum_i (|p_i|_1 + |q_i|_1) (the
// points' largest |pX| + |pY| and the offsets' sizes), then held as doubles
// (2^-53); the centroid held in the table is within 2^-50 S of c. Every
// such error is below 2^-46 S; SPLIT_SLACK 2^-40 S covers it with room
// 64 times, and is added wherever a computed value stands for an exact one
// (each lower bound less it, each radius more).
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "calibration/search/bound/set_bound.hpp"
#include "geodesy/precision.hpp"

namespace calibration::pruning {

inline double SplitSlack(double scale) { return 0x1p-40 * scale; }

// The mean of m vectors, formed in the extended type; weighted by w
// (nullptr: every weight 1).
inline Vec Centroid(const Vec* v, std::size_t m, const double* w = nullptr) {
  geodesy::Real x = 0, y = 0, total = 0;
  for (std::size_t i = 0; i < m; ++i) {
    if (w != nullptr) {
      x += w[i] * geodesy::Real{v[i].X};
      y += w[i] * geodesy::Real{v[i].Y};
      total += w[i];
    } else {
      x += v[i].X;
      y += v[i].Y;
    }
  }
  if (w == nullptr) total = static_cast<geodesy::Real>(m);
  return {static_cast<double>(x / total), static_cast<double>(y / total)};
}

// The weights' sum Omega in the extended type (m without weights).
inline geodesy::Real TotalWeight(std::size_t m, const double* w) {
  if (w == nullptr) return static_cast<geodesy::Real>(m);
  geodesy::Real total = 0;
  for (std::size_t i = 0; i < m; ++i) total += w[i];
  return total;
}

// sqrt(sum_i w_i |ref_i + v_i - mean v|^2) over m vectors (the norm of
// sbar + h for offsets v): formed in the extended type.
inline double ShapeNorm(const Vec* v, const Vec* ref, std::size_t m, const double* w = nullptr) {
  const Vec mean = Centroid(v, m, w);
  geodesy::Real s = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const geodesy::Real x = geodesy::Real{ref[i].X} + v[i].X - mean.X;
    const geodesy::Real y = geodesy::Real{ref[i].Y} + v[i].Y - mean.Y;
    s += w != nullptr ? w[i] * (x * x + y * y) : x * x + y * y;
  }
  return static_cast<double>(std::sqrt(s));
}

// The norm over m points of the deviations of the gradients g_i from
// their mean (weighted by w).
inline double DeviationNorm(const Vec* g, std::size_t m, const double* w = nullptr) {
  const Vec mean = Centroid(g, m, w);
  geodesy::Real s = 0;
  for (std::size_t i = 0; i < m; ++i) {
    const geodesy::Real x = geodesy::Real{g[i].X} - mean.X, y = geodesy::Real{g[i].Y} - mean.Y;
    s += w != nullptr ? w[i] * (x * x + y * y) : x * x + y * y;
  }
  return static_cast<double>(std::sqrt(s));
}

// The centroid's radius (2) for a sum bound B and a shape lower bound z
// (negative counts as 0), the weights' sum `total` (Omega, or m), widened
// by the slack; negative when z > B (no pair qualifies).
inline double CentroidRadius(double B, double z, geodesy::Real total, double slack) {
  const geodesy::Real zz = z > 0 ? geodesy::Real{z} : geodesy::Real{0};
  const geodesy::Real room = geodesy::Real{B} * B * (1 + 0x1p-50L) - zz * zz * (1 - 0x1p-50L);
  if (room < 0) return -1;
  return static_cast<double>(std::sqrt(room / total) * (1 + 0x1p-40L)) + slack;
}

// Whether a subtree whose centroid part is at least cl and shape part at
// least z (each a lower bound, already less the slack) exceeds the sum
// bound B: Omega cl^2 + z^2 > B^2 (`total` = Omega, or m), with the
// roundings of the squares and sums (2^-60 each in the extended type)
// covered by the 2^-50 on either side.
inline bool SplitRulesOut(double cl, double z, double B, geodesy::Real total) {
  const geodesy::Real c = cl > 0 ? geodesy::Real{cl} : geodesy::Real{0};
  const geodesy::Real s = z > 0 ? geodesy::Real{z} : geodesy::Real{0};
  return (total * c * c + s * s) * (1 - 0x1p-50L) > geodesy::Real{B} * B * (1 + 0x1p-50L);
}

// --- The split over every point -------------------------------------------
//
// With more points than the tables hold, the tables index the centroid c
// of the first m points' p_i, and the split (1) is taken over all n points
// as well: with P the weighted mean of all n p_i, sigma_i = p_i - P the
// set's shape over every point and delta = P - c, a pair's w_i = p_i + q_i
// has, exactly,
//   ||w||^2 = Omega |c + delta + Q|^2 + ||sigma + h||^2,                (3)
// Q the weighted mean of all n q_i and h_i = q_i - Q (both parts centred,
// as in (1), Omega the sum of all n weights). Against a reference shape
// sbar and offset dbar (those of one set: WholeReference), with
// rho >= ||sigma - sbar|| and rhoOffset >= |delta - dbar| over the sets, a
// pair with ||w|| <= B has ||sigma + h|| >= ||sbar + h|| - rho = z, so
//   |c + dbar + Q| <= sqrt((B^2 - z^2) / Omega) + rhoOffset:            (4)
// the centroid's disc about -(dbar + Q). Its shape part spans every point,
// so that with many points and centimetres of noise the disc is about the
// residual's excess over the least's, where the first m points' split
// alone leaves a disc of about the residual itself. The rounding is as
// above over at most MAX_FIT_POINTS = 2^10 points: the extended sums add
// below 2^10 2^-64 S to each value, inside the same slack 2^-40 S.

// The reference of the split over every point: the shape sbar and offset
// dbar of one set (its p at all n points, c its first m points' centroid
// as the tables hold it), weighted by w (nullptr: every weight 1).
inline void WholeReference(const Vec* p, std::size_t n, Vec c, const double* w, Vec* shape, Vec& offset) {
  const Vec mean = Centroid(p, n, w);
  for (std::size_t i = 0; i < n; ++i) shape[i] = {p[i].X - mean.X, p[i].Y - mean.Y};
  offset = {mean.X - c.X, mean.Y - c.Y};
}

// A set's ||sigma - sbar|| and |delta - dbar| against the reference (to
// be rounded up with the slack by the caller), formed in the extended type;
// with `points`, each point's |sigma_i - sbar_i| raises points[i] to it.
//
// Each point alone. With P^ the mean as formed (a double), delta^ = P^ - c
// and sigma^_i = p_i - P^ give p_i = c + delta^ + sigma^_i exactly, so a
// pair with |w_i| <= D_i at point i has
//   |c + dbar + sbar_i + q_i| <= D_i + |delta^ - dbar| + |sigma^_i - sbar_i|:
// a disc of c about -(dbar + sbar_i + q_i) for each point outside the
// tables, which those deviations (the ones formed here) bound. P^ differs
// from the exact mean by 2^-53 of the points' size, which moves the shape's
// norm by less than sqrt(Omega) times that, inside the slack.
struct WholeDeviation {
  double shape = 0, offset = 0;
};
inline WholeDeviation WholeDeviationOf(const Vec* p, std::size_t n, Vec c, const double* w, const Vec* shape,
                                       Vec offset, double* points = nullptr) {
  const Vec mean = Centroid(p, n, w);
  const geodesy::Real oX = geodesy::Real{mean.X} - c.X - offset.X;
  const geodesy::Real oY = geodesy::Real{mean.Y} - c.Y - offset.Y;
  geodesy::Real s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const geodesy::Real x = geodesy::Real{p[i].X} - mean.X - shape[i].X;
    const geodesy::Real y = geodesy::Real{p[i].Y} - mean.Y - shape[i].Y;
    s += w != nullptr ? w[i] * (x * x + y * y) : x * x + y * y;
    if (points != nullptr) points[i] = std::max(points[i], static_cast<double>(std::sqrt(x * x + y * y)));
  }
  return {static_cast<double>(std::sqrt(s)), static_cast<double>(std::sqrt(oX * oX + oY * oY))};
}

// The disc (4) of a line's offsets q at all n points: its centre
// -(dbar + Q) and z = ||sbar + h|| - rho - slack, which the bound in force
// does not move (rho already rounded up); WholeRadius gives its radius for
// a sum bound B.
struct WholeDisc {
  Vec centre;
  double z;
};
inline WholeDisc WholeDiscOf(const Vec* q, std::size_t n, const double* w, const Vec* shape, Vec offset, double rho,
                             double slack) {
  const Vec Q = Centroid(q, n, w);
  return {{-(offset.X + Q.X), -(offset.Y + Q.Y)}, ShapeNorm(q, shape, n, w) - rho - slack};
}
// The disc's radius (4) for a sum bound B, widened by the slack (rhoOffset
// already rounded up); negative when z > B (no pair qualifies).
inline double WholeRadius(const WholeDisc& disc, double B, geodesy::Real total, double rhoOffset, double slack) {
  const double R = CentroidRadius(B, disc.z, total, slack);
  if (R < 0) return -1;
  return (R + rhoOffset) * (1 + 0x1p-40) + slack;
}

}  // namespace calibration::pruning
