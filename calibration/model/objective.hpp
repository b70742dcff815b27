#pragma once
// The objective of a fit from several control points: how one combination's
// distances at the points (each exactly the distance of that point's result
// line) become the one number the search minimises, written once so that
// every search forms it with the same operations in the same order.
#include <cmath>
#include <cstddef>
#include <limits>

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
inline FitNames NamesOf(Fit fit) {
  if (fit == Fit::LeastMaximum) return {"max", "max", "least largest distance"};
  return {"RMS", "squares", "least squares"};
}

// The most points a fit takes; the objective's bounds count on it.
inline constexpr std::size_t MAX_FIT_POINTS = 1024;

// The objective of one fit, built once for a run: the fit, the number of
// points its distances come from, and every operation a search needs of it,
// so that a new objective is this record, its option row and its label.
// Each operation is written once, and every search forms the objective with
// the same operations in the same order.
class Objective {
 public:
  Objective(Fit fit, std::size_t points) : fit_(fit), points_(points) {}
  // The dialogue's search: one point scored by its distance (the largest of
  // one distance is the distance itself, exactly).
  static Objective Distance() { return Objective(Fit::LeastMaximum, 1); }

  Fit fit() const { return fit_; }
  std::size_t points() const { return points_; }

  // The objective of the distances d[0 .. points-1], in point order.
  // LeastSquares: the squares summed in the extended type in point order,
  // the sum held as a double. LeastMaximum: the largest distance (exact).
  double Value(const double* d) const {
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
      s += geodesy::Real{d[i]} * d[i];
      if (s >= BEYOND) return i;
    }
    return points_;
  }

  // The value shown for an objective, in metres: the RMS sqrt(S / n) formed
  // in the extended type and held, or the largest distance itself.
  double Shown(double objective) const {
    if (fit_ == Fit::LeastMaximum) return objective;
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
  double LowerBound(const double* lower, std::size_t m) const {
    if (fit_ == Fit::LeastMaximum) return Largest(lower, m);
    geodesy::Real s = 0;
    for (std::size_t i = 0; i < m; ++i) {
      const geodesy::Real l = lower[i] > 0 ? geodesy::Real{lower[i]} : geodesy::Real{0};
      s += l * l;
    }
    const geodesy::Real below = s * (1 - 0x1p-48L) - 0x1p-1074L;
    return below > 0 ? static_cast<double>(below) : 0.0;
  }
  double LowerBound(const double* lower) const { return LowerBound(lower, points_); }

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
  double UpperBound(const double* upper) const {
    if (fit_ == Fit::LeastMaximum) return Largest(upper, points_);
    geodesy::Real s = 0;
    for (std::size_t i = 0; i < points_; ++i) s += geodesy::Real{upper[i]} * upper[i];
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
  double Limit(double D) const {
    if (fit_ == Fit::LeastMaximum) return D;
    const geodesy::Real lim = static_cast<geodesy::Real>(points_) * D * D * (1 + 0x1p-40L);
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
  double PointRadius(double U) const {
    if (fit_ == Fit::LeastMaximum) return U;
    if (!(U < std::numeric_limits<double>::max())) return std::numeric_limits<double>::infinity();
    const geodesy::Real r = std::sqrt((geodesy::Real{U} + 0x1p-1074L) * (1 + 0x1p-50L)) * (1 + 0x1p-40L);
    return std::nextafter(static_cast<double>(r), std::numeric_limits<double>::infinity());
  }

  // A bound on the norm of any m <= points of the distances of a line whose
  // objective is at most U: Value(d) <= U implies
  // sqrt(sum_{i in any m} d_i^2) <= SumRadius(U, m).
  //
  // LeastSquares: the m squares are part of the sum, so PointRadius(U)'s
  // argument holds for their sum as it does for one of them.
  // LeastMaximum: each d_i <= U, so the norm is at most sqrt(m) U; formed
  // in the extended type with room (2^-40) for the root's and the
  // product's rounding, rounded up to a double.
  double SumRadius(double U, std::size_t m) const {
    if (fit_ == Fit::LeastSquares) return PointRadius(U);
    if (!(U < std::numeric_limits<double>::max())) return std::numeric_limits<double>::infinity();
    const geodesy::Real r = std::sqrt(static_cast<geodesy::Real>(m)) * U * (1 + 0x1p-40L);
    if (!(r < std::numeric_limits<double>::max())) return std::numeric_limits<double>::infinity();
    return std::nextafter(static_cast<double>(r), std::numeric_limits<double>::infinity());
  }

 private:
  static double Largest(const double* d, std::size_t n) {
    double m = 0;
    for (std::size_t i = 0; i < n; ++i) m = d[i] > m ? d[i] : m;
    return m;
  }

  Fit fit_;
  std::size_t points_;
};

}  // namespace calibration
