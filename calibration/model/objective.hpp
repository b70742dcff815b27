#pragma once
// The objective of a fit from several control points: how one combination's
// distances at the points (each exactly the distance of that point's result
// line) become the one number the search minimises, written once so that
// every search forms it with the same operations in the same order.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

#include "geodesy/precision.hpp"

namespace calibration {

enum class Fit {
  LeastSquares,  // the sum of the squared distances (shown as the RMS)
  LeastMaximum,  // the largest distance
};

// The names of a fit: its shown value as the report and the kept lines name
// it, the fit as the JSON records name it, and the fit in words (the map's
// caption).
struct FitNames {
  const char* shown;
  const char* json;
  const char* words;
};
// A fit weighted by the points' standard deviations is shown as such; its
// JSON name is the fit's own (the records say "weighted" apart).
inline FitNames NamesOf(Fit fit, bool weighted = false) {
  if (fit == Fit::LeastMaximum) {
    return weighted ? FitNames{"wmax", "max", "weighted least largest distance"}
                    : FitNames{"max", "max", "least largest distance"};
  }
  return weighted ? FitNames{"wRMS", "squares", "weighted least squares"} : FitNames{"RMS", "squares", "least squares"};
}

// The most points a fit takes; the objective's bounds count on it.
inline constexpr std::size_t MAX_FIT_POINTS = 1024;

// The objective of one fit, built once for a run: the fit, the number of
// points its distances come from, and every operation a search needs of it,
// so that a new objective is this record, its option row and its label.
// Each operation is written once, and every search forms the objective with
// the same operations in the same order.
//
// Weighted (Weighted): each point's distance counts by its standard
// deviation sigma_i, relative to the least of them, sigma_0:
//   LeastSquares: sum w_i d_i^2 with w_i = (sigma_0 / sigma_i)^2, shown as
//     the weighted RMS sqrt(sum w_i d_i^2 / sum w_i) in metres;
//   LeastMaximum: max f_i d_i with f_i = sigma_0 / sigma_i, in metres.
// Each w_i (f_i) is formed in the extended type and held, so that every
// search forms the same products; the most precise points have weight 1
// exactly, and points of one sigma give the unweighted objective bit for
// bit. Every weight lies in [w_min, 1], w_min >= 10^-14 (a point file's
// standard deviations lie within a ratio of 10^7), a normal double: each
// bound below that holds for the unweighted objective holds here with the
// distances scaled by the weights, and the radii, which bound every point's
// distance by one number, grow by 1 / sqrt(w_min) (1 / f_min).
class Objective {
 public:
  Objective(Fit fit, std::size_t points) : fit_(fit), points_(points) {}
  // The dialogue's search: one point scored by its distance (the largest of
  // one distance is the distance itself, exactly).
  static Objective Distance() { return Objective(Fit::LeastMaximum, 1); }
  // A fit of the points of standard deviations sigma (metres, positive,
  // within a ratio of 10^7 of each other).
  static Objective Weighted(Fit fit, const std::vector<double>& sigma) {
    Objective o(fit, sigma.size());
    const double least = *std::min_element(sigma.begin(), sigma.end());
    auto weights = std::make_shared<std::vector<double>>();
    weights->reserve(sigma.size());
    geodesy::Real total = 0;
    double smallest = 1;
    for (const double s : sigma) {
      const geodesy::Real f = geodesy::Real{least} / s;
      const double w = static_cast<double>(fit == Fit::LeastSquares ? f * f : f);
      weights->push_back(w);
      total += w;
      smallest = std::min(smallest, w);
    }
    o.weights_ = std::move(weights);
    o.totalWeight_ = total;
    o.leastWeight_ = smallest;
    return o;
  }

  Fit fit() const { return fit_; }
  std::size_t points() const { return points_; }
  bool weighted() const { return weights_ != nullptr; }

  // The objective of the distances d[0 .. points-1], in point order.
  // LeastSquares: the squares summed in the extended type in point order,
  // the sum held as a double. LeastMaximum: the largest distance (exact).
  // Weighted: each square times its weight in the extended type, summed in
  // point order and held; or the largest of the products f_i d_i, each
  // formed in the extended type and held.
  double Value(const double* d) const {
    if (weights_) return WeightedValue(d, points_);
    if (fit_ == Fit::LeastMaximum) return Largest(d, points_);
    geodesy::Real s = 0;
    for (std::size_t i = 0; i < points_; ++i) s += geodesy::Real{d[i]} * d[i];
    return static_cast<double>(s);
  }

  // The point whose square carries Value's sum beyond the double range, so
  // that holding the sum faults: the first i at which the sum of the
  // squares of d[0 .. i], formed as Value forms it, rounds to no double;
  // points() when Value(d) is held (always for LeastMaximum, whose value is
  // one of the distances). For finite distances no fault is raised here: a
  // square of a double and a sum of at most MAX_FIT_POINTS of them lie far
  // inside the extended range, and only comparisons follow. The partial
  // sums never decrease (each term is at least 0 and rounding is monotone),
  // so the first one beyond the range is the point whose term takes the
  // whole sum there, and the sum is held exactly when none is beyond it.
  // Round to nearest takes every value from the midpoint between the
  // largest double (2^1024 - 2^971) and 2^1024 on to infinity (the midpoint
  // itself ties to the even 2^1024), so that midpoint, 2^1024 - 2^970, is
  // the least value beyond the range.
  std::size_t OverflowingPoint(const double* d) const {
    if (fit_ == Fit::LeastMaximum) return points_;
    constexpr geodesy::Real BEYOND = 0x1.fffffffffffff8p1023L;
    geodesy::Real s = 0;
    for (std::size_t i = 0; i < points_; ++i) {
      s += weights_ ? (*weights_)[i] * (geodesy::Real{d[i]} * d[i]) : geodesy::Real{d[i]} * d[i];
      if (s >= BEYOND) return i;
    }
    return points_;
  }

  // The value shown for an objective, in metres: the RMS sqrt(S / n) formed
  // in the extended type and held, or the largest distance itself.
  // Weighted least squares: sqrt(S / W), W the weights' sum formed in the
  // extended type.
  double Shown(double objective) const {
    if (fit_ == Fit::LeastMaximum) return objective;
    if (weights_) return static_cast<double>(std::sqrt(geodesy::Real{objective} / totalWeight_));
    return static_cast<double>(std::sqrt(geodesy::Real{objective} / static_cast<geodesy::Real>(points_)));
  }

  // A lower bound of the objective from lower bounds lower[i] <= d[i] of
  // m <= points of the distances (a negative lower bound counts as 0; the
  // distances left out count as 0).
  //
  // LeastMaximum: max lower[i] <= max d[i], exactly.
  // LeastSquares: with n <= MAX_FIT_POINTS = 2^10, the held sum S of the
  // d_i^2 is at least sum d_i^2 (1 - (n + 1) 2^-64)(1 - 2^-53) - 2^-1074
  // (each extended product and sum rounds by at most 2^-64 relative, the
  // sum's rounding to double by 2^-53 relative, or 2^-1074 absolute where
  // it is subnormal), so S >= sum d_i^2 (1 - 2^-52) - 2^-1074. The sum L of
  // the lower[i]^2 formed here exceeds the exact sum of their squares by at
  // most (m + 1) 2^-64 relative, so L (1 - 2^-48) - 2^-1074 is below both.
  //
  // Weighted LeastMaximum: each product f_i lower[i], formed and held as
  // Value forms f_i d_i, is at most f_i d_i held, rounding being monotone.
  // Weighted LeastSquares: each term w_i d_i^2 takes two extended products,
  // so S >= sum w_i d_i^2 (1 - (2n + 1) 2^-64)(1 - 2^-53) - 2^-1074
  //   >= sum w_i d_i^2 (1 - 2^-51) - 2^-1074,
  // and the sum L of the w_i lower[i]^2 formed here is at most
  // sum w_i lower[i]^2 (1 + 2^-52); L (1 - 2^-48) - 2^-1074 is below S.
  double LowerBound(const double* lower, std::size_t m) const {
    if (fit_ == Fit::LeastMaximum) return weights_ ? WeightedValue(lower, m) : Largest(lower, m);
    return SquaresBelow(lower, m, 0);
  }
  double LowerBound(const double* lower) const { return LowerBound(lower, points_); }

  // Least squares: a lower bound of the objective from lower bounds
  // lower[i] <= d[i] of the first m distances and `rest` <= the exact sum
  // of the others' terms (w_i d_i^2, w_i = 1 unweighted). LowerBound's
  // argument with rest as one more term: the sum L formed here is at most
  // (sum_{i<m} w_i lower[i]^2 + rest)(1 + 2^-52), so L (1 - 2^-48) - 2^-1074
  // is below the held sum S. LeastMaximum: LowerBound (rest is no distance).
  double LowerBoundWith(const double* lower, std::size_t m, double rest) const {
    if (fit_ == Fit::LeastMaximum) return LowerBound(lower, m);
    return SquaresBelow(lower, m, rest > 0 ? rest : 0);
  }

  // An objective at least Value(d) for any distances with
  // 0 <= d[i] <= upper[i]; infinity when it would exceed the double range.
  //
  // LeastMaximum: max d[i] <= max upper[i], exactly.
  // LeastSquares: the held sum S of the d_i^2 (each extended product and
  // sum within 2^-64 relative, at most n + 1 <= 1025 of them, then the
  // double's 2^-53, or 2^-1075 absolute where it is subnormal) obeys
  //   S <= sum d_i^2 (1 + 2^-52) + 2^-1074,
  // and the sum T of the upper[i]^2 formed here is at least
  // sum upper[i]^2 (1 - 2^-53) >= sum d_i^2 (1 - 2^-53), so
  //   S <= T (1 + 2^-52) / (1 - 2^-53) + 2^-1074 <= T (1 + 2^-48) + 2^-1074,
  // formed in the extended type (its own rounding, 2^-64 relative, is far
  // below the slack) and rounded up to a double.
  //
  // Weighted LeastMaximum: the products of the upper[i], as Value forms
  // them, are at least those of the d[i] (monotone rounding). Weighted
  // LeastSquares: S <= sum w_i d_i^2 (1 + 2^-51) + 2^-1074 and the sum T of
  // the w_i upper[i]^2 is at least sum w_i upper[i]^2 (1 - 2^-52), so
  // S <= T (1 + 2^-51) / (1 - 2^-52) + 2^-1074 <= T (1 + 2^-48) + 2^-1074.
  double UpperBound(const double* upper) const {
    if (fit_ == Fit::LeastMaximum) return weights_ ? WeightedValue(upper, points_) : Largest(upper, points_);
    geodesy::Real s = 0;
    for (std::size_t i = 0; i < points_; ++i) {
      s += weights_ ? (*weights_)[i] * (geodesy::Real{upper[i]} * upper[i]) : geodesy::Real{upper[i]} * upper[i];
    }
    const geodesy::Real above = s * (1 + 0x1p-48L) + 0x1p-1074L;
    if (!(above < std::numeric_limits<double>::max())) return std::numeric_limits<double>::infinity();
    return std::nextafter(static_cast<double>(above), std::numeric_limits<double>::infinity());
  }

  // An objective that every combination kept by a limit D on the shown
  // value does not exceed: Shown(S) <= D implies S <= Limit(D).
  // LeastSquares: the shown value is sqrt(S / n) rounded twice by at most
  // 2^-64 and 2^-53 relative, so it is at most D only if
  // S <= n D^2 (1 + 2^-50); the bound is formed with room to spare (2^-40)
  // and rounded up to a double.
  // Weighted: the shown value is sqrt(S / W), W the same extended sum of
  // the weights that Shown divides by, so the same argument gives
  // S <= W D^2 (1 + 2^-50).
  double Limit(double D) const {
    if (fit_ == Fit::LeastMaximum) return D;
    const geodesy::Real n = weights_ ? totalWeight_ : static_cast<geodesy::Real>(points_);
    const geodesy::Real lim = n * D * D * (1 + 0x1p-40L);
    // Beyond the double range every objective is below the limit (and
    // forming the double would trap as an overflow).
    if (lim >= std::numeric_limits<double>::max()) return std::numeric_limits<double>::max();
    const double held = static_cast<double>(lim);
    return std::nextafter(held, std::numeric_limits<double>::max());
  }

  // A radius that every point's distance lies within when the objective is
  // at most U: Value(d) <= U implies d[i] <= PointRadius(U) for every i.
  //
  // LeastMaximum: d_i <= max d = the objective <= U.
  // LeastSquares: S >= sum d^2 (1 - 2^-52) - 2^-1074 (LowerBound), so
  // d_i^2 <= sum d^2 <= (U + 2^-1074) / (1 - 2^-52) <= (U + 2^-1074)(1 + 2^-51);
  // the root is taken in the extended type with room (2^-40) for its own
  // rounding and rounded up to a double.
  //
  // Weighted LeastMaximum: f_i d_i held is at least f_i d_i (1 - 2^-52) -
  // 2^-1074 (two roundings), so d_i <= (U + 2^-1074)(1 + 2^-51) / f_min.
  // Weighted LeastSquares: w_min d_i^2 <= sum w d^2 <= (U + 2^-1074)(1 + 2^-50)
  // (LowerBound's 1 - 2^-51), so d_i^2 <= (U + 2^-1074)(1 + 2^-50) / w_min.
  // Each root and quotient is formed in the extended type with room (2^-40)
  // for its own rounding and rounded up to a double.
  double PointRadius(double U) const {
    if (fit_ == Fit::LeastMaximum && !weights_) return U;
    return RadiusOver(U, weights_ ? leastWeight_ : 1.0);
  }

  // A radius that point i's distance lies within when the objective is at
  // most U: Value(d) <= U implies d[i] <= PointRadius(U, i), at most
  // PointRadius(U). Unweighted, every point's radius is PointRadius(U).
  // Weighted LeastMaximum: f_i d_i held <= U gives, as for PointRadius,
  // d_i <= (U + 2^-1074)(1 + 2^-51) / f_i. Weighted LeastSquares:
  // w_i d_i^2 <= sum w d^2 <= (U + 2^-1074)(1 + 2^-50), so
  // d_i^2 <= (U + 2^-1074)(1 + 2^-50) / w_i; formed as PointRadius forms its
  // bound, with w_i for w_min.
  double PointRadius(double U, std::size_t i) const {
    return weights_ ? RadiusOver(U, (*weights_)[i]) : PointRadius(U);
  }
  // PointRadius(U, i) of points 0 .. n-1 into r[0 .. n-1].
  void PointRadii(double U, std::size_t n, double* r) const {
    if (weights_) {
      for (std::size_t i = 0; i < n; ++i) r[i] = RadiusOver(U, (*weights_)[i]);
    } else {
      std::fill(r, r + n, PointRadius(U));
    }
  }

  // The weight omega_i of point i in the norm that SumRadius bounds: w_i
  // for weighted least squares, 1 otherwise.
  double SplitWeight(std::size_t i) const {
    return weights_ && fit_ == Fit::LeastSquares ? (*weights_)[i] : 1.0;
  }
  bool SplitWeighted() const { return weights_ && fit_ == Fit::LeastSquares; }

  // The same objective over the points in the order `order` (point i of the
  // result is point order[i] of this one): the order in which a search
  // holds its per-point bounds. Value's sum order is the points' own, so
  // only the bounds are taken from the result, whose slack covers any
  // order of the sum.
  Objective Permuted(const std::vector<std::size_t>& order) const {
    Objective o = *this;
    if (!weights_) return o;
    auto weights = std::make_shared<std::vector<double>>();
    weights->reserve(order.size());
    for (const std::size_t i : order) weights->push_back((*weights_)[i]);
    o.weights_ = std::move(weights);
    return o;
  }

  // A bound on the norm of any m <= points of the distances of a line whose
  // objective is at most U: Value(d) <= U implies
  // sqrt(sum_{i in any m} omega_i d_i^2) <= SumRadius(U, m), omega_i the
  // SplitWeight (1 but for weighted least squares).
  //
  // LeastSquares: the m squares are part of the sum, so PointRadius(U)'s
  // argument holds for their sum as it does for one of them.
  // LeastMaximum: each d_i <= U, so the norm is at most sqrt(m) U; formed
  // in the extended type with room (2^-40) for the root's and the
  // product's rounding, rounded up to a double.
  // Weighted LeastSquares: the m terms w_i d_i^2 are part of the sum, so
  // the unweighted argument holds for their sum as it is (no 1 / w_min);
  // weighted LeastMaximum: each of the first m distances d_i is at most
  // u (1 + 2^-51) / f_i (PointRadius(U, i), u = U + 2^-1074), so the norm is
  // at most u (1 + 2^-51) sqrt(sum_{i < m} f_i^-2), the sum formed in the
  // extended type (m <= 1024 quotients, squares and sums of 2^-64 each,
  // inside the 2^-40).
  double SumRadius(double U, std::size_t m) const {
    if (fit_ == Fit::LeastSquares) return RadiusOver(U, 1.0);
    if (!(U < std::numeric_limits<double>::max())) return std::numeric_limits<double>::infinity();
    geodesy::Real spread = static_cast<geodesy::Real>(m);
    if (weights_) {
      spread = 0;
      for (std::size_t i = 0; i < m; ++i) {
        const geodesy::Real q = 1 / geodesy::Real{(*weights_)[i]};
        spread += q * q;
      }
    }
    const geodesy::Real u = weights_ ? (geodesy::Real{U} + 0x1p-1074L) * (1 + 0x1p-51L) : geodesy::Real{U};
    const geodesy::Real r = std::sqrt(spread) * u * (1 + 0x1p-40L);
    if (!(r < std::numeric_limits<double>::max())) return std::numeric_limits<double>::infinity();
    return std::nextafter(static_cast<double>(r), std::numeric_limits<double>::infinity());
  }

 private:
  // Least squares: LowerBound's sum of the (weighted) squares of lower[0 ..
  // m-1], each negative one as 0, with `rest` (>= 0) as one more term,
  // taken down by the slack its argument gives.
  double SquaresBelow(const double* lower, std::size_t m, double rest) const {
    geodesy::Real s = 0;
    for (std::size_t i = 0; i < m; ++i) {
      const geodesy::Real l = lower[i] > 0 ? geodesy::Real{lower[i]} : geodesy::Real{0};
      s += weights_ ? (*weights_)[i] * (l * l) : l * l;
    }
    s += rest;
    const geodesy::Real below = s * (1 - 0x1p-48L) - 0x1p-1074L;
    return below > 0 ? static_cast<double>(below) : 0.0;
  }

  // PointRadius's bound for a point of weight w (1 for every point of an
  // unweighted least-squares fit, where the quotient is exact): the root of
  // (U + 2^-1074)(1 + 2^-50) / w, or (U + 2^-1074)(1 + 2^-51) / w for the
  // weighted least maximum, with room (2^-40), rounded up; infinity where
  // it would leave the double range.
  double RadiusOver(double U, double w) const {
    if (!(U < std::numeric_limits<double>::max())) return std::numeric_limits<double>::infinity();
    const geodesy::Real u = geodesy::Real{U} + 0x1p-1074L;
    const geodesy::Real r = fit_ == Fit::LeastMaximum ? u * (1 + 0x1p-51L) / w * (1 + 0x1p-40L)
                                                      : std::sqrt(u * (1 + 0x1p-50L) / w) * (1 + 0x1p-40L);
    if (!(r < std::numeric_limits<double>::max())) return std::numeric_limits<double>::infinity();
    return std::nextafter(static_cast<double>(r), std::numeric_limits<double>::infinity());
  }

  static double Largest(const double* d, std::size_t n) {
    double m = 0;
    for (std::size_t i = 0; i < n; ++i) m = d[i] > m ? d[i] : m;
    return m;
  }

  // The weighted objective of d[0 .. n-1] (Value's weighted forms).
  double WeightedValue(const double* d, std::size_t n) const {
    const std::vector<double>& w = *weights_;
    if (fit_ == Fit::LeastMaximum) {
      double m = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const double p = d[i] > 0 ? static_cast<double>(geodesy::Real{w[i]} * d[i]) : 0.0;
        m = p > m ? p : m;
      }
      return m;
    }
    geodesy::Real s = 0;
    for (std::size_t i = 0; i < n; ++i) s += w[i] * (geodesy::Real{d[i]} * d[i]);
    return static_cast<double>(s);
  }

  Fit fit_;
  std::size_t points_;
  std::shared_ptr<const std::vector<double>> weights_;  // none: every point counts alike
  geodesy::Real totalWeight_ = 0;                       // the weights' sum, extended
  double leastWeight_ = 1;                              // the least weight
};

}  // namespace calibration
