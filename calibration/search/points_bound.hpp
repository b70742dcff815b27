#pragma once
// The bounds that let the search of several control points skip work: from
// per-point bounds of the distances (set_bound.hpp) to bounds of the
// objective (objective.hpp), and back from a bound of the objective to a
// radius every point's distance must lie within.
#include <cmath>
#include <cstddef>
#include <limits>

#include "calibration/model/objective.hpp"
#include "geodesy/precision.hpp"

namespace calibration::pruning {

// An objective at least Objective(fit, d, n) for any distances with
// 0 <= d[i] <= upper[i] (n <= MAX_FIT_POINTS); infinity when it would
// exceed the double range.
//
// LeastMaximum: max d[i] <= max upper[i], exactly.
// LeastSquares: the held sum S of the d_i^2 (each extended product and sum
// within 2^-64 relative, at most n + 1 <= 1025 of them, then the double's
// 2^-53, or 2^-1075 absolute where it is subnormal) obeys
//   S <= sum d_i^2 (1 + 2^-52) + 2^-1074,
// and the sum T of the upper[i]^2 formed here is at least
// sum upper[i]^2 (1 - 2^-53) >= sum d_i^2 (1 - 2^-53), so
//   S <= T (1 + 2^-52) / (1 - 2^-53) + 2^-1074 <= T (1 + 2^-48) + 2^-1074,
// formed in the extended type (its own rounding far below the slack) and
// rounded up to a double.
inline double ObjectiveUpperBound(Fit fit, const double* upper, std::size_t n) {
  if (fit == Fit::LeastMaximum) {
    double m = 0;
    for (std::size_t i = 0; i < n; ++i) m = upper[i] > m ? upper[i] : m;
    return m;
  }
  geodesy::Real s = 0;
  for (std::size_t i = 0; i < n; ++i) s += geodesy::Real{upper[i]} * upper[i];
  const geodesy::Real above = s * (1 + 0x1p-47L) + 0x1p-1074L;
  if (!(above < std::numeric_limits<double>::max())) return std::numeric_limits<double>::infinity();
  return std::nextafter(static_cast<double>(above), std::numeric_limits<double>::infinity());
}

// A radius that every point's distance lies within when the objective is at
// most U: Objective(fit, d, n) <= U implies d[i] <= PointRadius(fit, U) for
// every i.
//
// LeastMaximum: d_i <= max d = the objective <= U.
// LeastSquares: S >= sum d^2 (1 - 2^-52) - 2^-1074 (ObjectiveLowerBound),
// so d_i^2 <= sum d^2 <= (U + 2^-1074) / (1 - 2^-52) <= (U + 2^-1074)(1 + 2^-51);
// the root is taken in the extended type with room (2^-40) for its own
// rounding and rounded up to a double.
inline double PointRadius(Fit fit, double U) {
  if (fit == Fit::LeastMaximum) return U;
  if (!(U < std::numeric_limits<double>::max())) return std::numeric_limits<double>::infinity();
  const geodesy::Real r = std::sqrt((geodesy::Real{U} + 0x1p-1074L) * (1 + 0x1p-50L)) * (1 + 0x1p-40L);
  return std::nextafter(static_cast<double>(r), std::numeric_limits<double>::infinity());
}

}  // namespace calibration::pruning
