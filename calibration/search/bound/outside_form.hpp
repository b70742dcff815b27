#pragma once
// The weighted sum of the squared offsets of the points outside the tables,
// formed for all of them at once as a quadratic form in the table points'
// offsets, so that a pair which the sum over every point rules out is ruled
// out without predicting each outside point in turn.
//
// Why. Least squares gives every point the whole sum's radius. With some
// centimetres of noise at every point, a pair whose table points pass is
// nearly always ruled out by the sum over all the points alone, and the
// lookup then predicts each outside point (m products a coordinate) and
// takes its length before it knows. The predictions are linear in the
// table points' offsets, so the sum of their squares is a quadratic form
// in those: m^2 products a coordinate for all the outside points together,
// and no root.
//
// The form. Outside point o (o < K) is predicted from the set's offsets p_j
// at the m table points by fixed weights, P_o = sum_j w_oj p_j, and its
// vector is V_o = P_o + b_o, b_o = s0_o + q_o(t) (its reference offset and
// the line's offset). With xbar_j the centre of table point j's box of the
// slice's p_j and d_j = p_j - xbar_j (|d_jc| <= h_jc, the box's
// half-widths), V_o = sum_j w_oj d_j + b'_o with b'_o = sum_j w_oj xbar_j +
// b_o, and for the split weights omega_o (Objective::SplitWeight)
//   sum_o omega_o |V_o|^2 = sum_c (d_c^T A d_c + 2 g_c^T d_c) + beta      (1)
// over the coordinates c = X, Y, d_c = (d_jc)_j, with
//   A = sum_o omega_o w_o w_o^T                         (once a search),
//   g_c = sum_o omega_o b'_oc w_o, beta = sum_o omega_o |b'_o|^2  (once a line).
// Centred on the boxes, the d_j are no larger than the boxes, so the terms
// of (1) are no larger than the predictions' spread over the slice, not
// the points' offsets themselves.
//
// The bound. The lookup's bounds at outside point o give the pair's
// distance d_o >= |Vhat_o| - m_o (OutsidePoint), Vhat_o the vector it forms
// from the computed prediction and m_o its margin (the spread and slack).
// The exact V_o lies within SplitSlack(scale_o) of Vhat_o (the
// prediction's rounding, which that slack covers for Vhat_o), and V_o with
// b'_o as formed here within e_o of V_o; so for that V~_o,
// d_o >= |V~_o| - mu_o with mu_o = m_o + SplitSlack(scale_o) + e_o, and by
// the triangle inequality in R^K under the omega-norm
//   sum_o omega_o d_o^2 >= (||V~||_omega - ||mu||_omega)_+^2.           (2)
// e_o: the sum of w_oj xbar_j is formed in the extended type (m products
// and sums of 2^-64, then 2^-53 for the double), and b'_o by two more
// additions in doubles, so each coordinate of b'_o is within
// 2^-51 (sum_j |w_oj| |xbar_j| + |s0_o| + |q_o|) of its value; e_o is
// 2^-50 times that sum over both coordinates.
//
// Rounding of (1). Formed in doubles, every term of its expansion (the
// products omega_o w_oj w_ok d_j d_k, omega_o b'_oc w_oj d_j and
// omega_o b'_oc^2) passes through at most N = K + 2m + 16 roundings: the
// product and the sum over o of A, g or beta (K + 2), the difference
// d_j, A d's m products and sums, the sum with 2 g, the product with d_j,
// the m sums over j, and the last sums; so the formed value lies within
// gamma_N Q_abs of (1) (gamma_N = N u / (1 - N u) <= 2 N u for u = 2^-53),
// where Q_abs is the same sum of terms by their absolute values:
//   Q_abs <= sum_o omega_o sum_c (sum_j |w_oj| h_jc + |b'_oc|)^2.        (3)
// A product that underflows errs by 2^-1075 instead: with every weight,
// half-width and |b'_oc| at most 2^60 (else no bound is formed), a term is
// a product of at most five factors (omega <= 1), so such an error grows
// to at most 2^-1075 2^240 and, over fewer than 2^23 terms, to 2^-812
// together; E = 2 N u Q_abs (Q_abs formed with room, 2^-40) + 2^-800
// bounds the whole error, and nothing overflows (every partial value is
// below 2^240 2^23).
// The root, the difference and the square of (2) are formed in doubles,
// each taken down by 2^-50 relative (each rounding is 2^-53); ||mu||_omega
// is formed up, its sum of K squares (within (K + 2) 2^-53 < 2^-42 of
// theirs) and its root by UP each.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "calibration/search/bound/set_bound.hpp"
#include "calibration/search/bound/slice_reference.hpp"
#include "calibration/search/bound/sum_split.hpp"
#include "geodesy/precision.hpp"

namespace calibration::pruning {

class OutsideForm {
 public:
  // The most table points a form is built on.
  static constexpr std::size_t MAX_TABLE = 12;

  // What a line's lookup forms once: g, beta, the error E and ||mu||.
  struct Line {
    Vec g[MAX_TABLE]{};
    double beta = 0;
    double error = 0;
    double mu = 0;
    bool on = false;  // false: no bound at this line (values beyond 2^60)
  };

  // The form of K = `outside` points predicted from m table points with
  // weights w[o * stride + j] and split weights omega[o] (nullptr: every
  // weight 1). m <= MAX_TABLE.
  void Build(std::size_t m, std::size_t outside, const double* w, std::size_t stride, const double* omega) {
    m_ = m;
    k_ = outside;
    w_.assign(w, w + (outside == 0 ? 0 : (outside - 1) * stride + m));
    stride_ = stride;
    omega_.assign(outside, 1.0);
    if (omega != nullptr) omega_.assign(omega, omega + outside);
    wMax_ = 0;
    for (std::size_t o = 0; o < k_; ++o)
      for (std::size_t j = 0; j < m_; ++j) wMax_ = std::max(wMax_, std::fabs(W(o, j)));
    for (std::size_t j = 0; j < m_; ++j)
      for (std::size_t l = 0; l < m_; ++l) {
        double s = 0;
        for (std::size_t o = 0; o < k_; ++o) s += omega_[o] * W(o, j) * W(o, l);
        A_[j][l] = s;
      }
    gamma_ = 2 * static_cast<double>(k_ + 2 * m_ + 16) * 0x1p-53;
    centre_.assign(m_, Vec{});
    shifted_.assign(k_, Vec{});
    spread_.assign(k_, Vec{});
    slack_.assign(k_, 0.0);
  }

  // The slice: each table point's box (centre and half-widths) and each
  // outside point's reference offset s0_o and the scale of its slack.
  void Slice(const Vec* centre, const Vec* half, const Vec* s0, const double* scale) {
    sliceOn_ = wMax_ <= 0x1p60;
    for (std::size_t j = 0; j < m_; ++j) {
      centre_[j] = centre[j];
      sliceOn_ = sliceOn_ && half[j].X <= 0x1p60 && half[j].Y <= 0x1p60;
    }
    for (std::size_t o = 0; o < k_; ++o) {
      geodesy::Real x = 0, y = 0;
      double size = 0, hx = 0, hy = 0;
      for (std::size_t j = 0; j < m_; ++j) {
        x += geodesy::Real{W(o, j)} * centre[j].X;
        y += geodesy::Real{W(o, j)} * centre[j].Y;
        size += std::fabs(W(o, j)) * (std::fabs(centre[j].X) + std::fabs(centre[j].Y));
        hx += std::fabs(W(o, j)) * half[j].X;
        hy += std::fabs(W(o, j)) * half[j].Y;
      }
      // sum_j w_oj xbar_j + s0_o, and what its rounding and the prediction's take.
      shifted_[o] = {static_cast<double>(x) + s0[o].X, static_cast<double>(y) + s0[o].Y};
      spread_[o] = {hx * UP, hy * UP};
      slack_[o] = SplitSlack(scale[o]) + 0x1p-50 * (size + std::fabs(s0[o].X) + std::fabs(s0[o].Y)) * UP;
    }
  }

  // The line's terms from each outside point's offset q_o(t) and its
  // margin m_o at the line.
  void AtLine(const Vec* q, const double* margin, Line& line) const {
    line.on = sliceOn_;
    for (std::size_t j = 0; j < m_; ++j) line.g[j] = {0, 0};
    double beta = 0, abs = 0, mu = 0;
    for (std::size_t o = 0; o < k_ && line.on; ++o) {
      const double bx = shifted_[o].X + q[o].X, by = shifted_[o].Y + q[o].Y;
      line.on = std::fabs(bx) <= 0x1p60 && std::fabs(by) <= 0x1p60;
      const double ox = omega_[o] * bx, oy = omega_[o] * by;
      for (std::size_t j = 0; j < m_; ++j) {
        line.g[j].X += ox * W(o, j);
        line.g[j].Y += oy * W(o, j);
      }
      beta += ox * bx + oy * by;
      const double ax = spread_[o].X + std::fabs(bx), ay = spread_[o].Y + std::fabs(by);
      abs += omega_[o] * (ax * ax + ay * ay);
      const double e = (margin[o] + slack_[o] + 0x1p-50 * (std::fabs(q[o].X) + std::fabs(q[o].Y))) * UP;
      mu += omega_[o] * (e * e);
    }
    line.beta = beta;
    line.error = gamma_ * abs * UP + 0x1p-800;
    line.mu = std::sqrt(mu * UP) * UP;
    line.on = line.on && std::isfinite(line.error) && std::isfinite(line.mu);
  }

  // A lower bound of sum_o omega_o d_o^2 for the pair of the line and the
  // set whose table points' offsets are p[0 .. m-1]; 0 where none is had.
  double Lower(const Line& line, const Vec* p) const {
    if (!line.on) return 0;
    Vec d[MAX_TABLE];
    for (std::size_t j = 0; j < m_; ++j) d[j] = {p[j].X - centre_[j].X, p[j].Y - centre_[j].Y};
    double sx = 0, sy = 0;
    for (std::size_t j = 0; j < m_; ++j) {
      double ax = 0, ay = 0;
      for (std::size_t l = 0; l < m_; ++l) {
        ax += A_[j][l] * d[l].X;
        ay += A_[j][l] * d[l].Y;
      }
      sx += d[j].X * (ax + 2 * line.g[j].X);
      sy += d[j].Y * (ay + 2 * line.g[j].Y);
    }
    const double r = (sx + sy) + line.beta - line.error;
    if (!(r > 0)) return 0;
    const double root = std::sqrt(r) * (1 - 0x1p-50);
    const double apart = (root - line.mu) * (1 - 0x1p-50);
    if (!(apart > 0)) return 0;
    return apart * apart * (1 - 0x1p-50);
  }

 private:
  double W(std::size_t o, std::size_t j) const { return w_[o * stride_ + j]; }

  std::size_t m_ = 0, k_ = 0, stride_ = 0;
  std::vector<double> w_, omega_;
  double A_[MAX_TABLE][MAX_TABLE]{};
  double wMax_ = 0, gamma_ = 0;
  bool sliceOn_ = false;
  std::vector<Vec> centre_;
  std::vector<Vec> shifted_;  // per outside point: sum_j w_oj xbar_j + s0_o
  std::vector<Vec> spread_;   // and sum_j |w_oj| h_j (rounded up)
  std::vector<double> slack_;  // SplitSlack(scale_o) and e_o but for q_o's share
};

}  // namespace calibration::pruning
