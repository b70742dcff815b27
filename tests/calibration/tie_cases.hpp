#pragma once
// Control points with an exact tie: two combinations of a range whose
// distances from the control point are the same double, and the least of
// the range. The searches must report the earlier of the two.
//
// Construction: for two projected points P, Q whose coordinates' sums are
// even multiples of their last place, the midpoint C = (P + Q)/2 is a
// double, and C - P = -(C - Q) exactly (a difference of doubles this close
// is exact), so both distances are computed from the same dx^2 + dy^2 and
// are bitwise equal. Of the pairs between two parts of a range, nearest
// first, the first whose midpoint no other combination of the range comes
// as close to is taken (for the nearest pair none can, by the triangle
// inequality; a farther one is checked). Where the parts lie far apart
// only their nearest pair can pass, so TieBetweenSets tries several pairs
// of sets.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "calibration/evaluation.hpp"
#include "calibration/model/grid_model.hpp"

namespace calibration::tie_cases {

struct Tie {
  CalibrationInput input;    // with the control point at the midpoint
  std::uint64_t first;       // range [first, first + count), 0-based
  std::uint64_t count;
  std::uint64_t earlier;     // the two tied combinations, earlier < later
  std::uint64_t later;
  double distance;           // their distance, the least of the range
};

// The midpoint of a and b when it is a double, in the extended type's exact sum.
inline std::optional<double> ExactMidpoint(double a, double b) {
  const geodesy::Real m = (geodesy::Real{a} + b) / 2;
  const double held = static_cast<double>(m);
  if (held != m) return std::nullopt;
  return held;
}

// The point `in` with its control point midway between the projected points
// of combinations a and a + 1, when that midpoint is a double (then both
// distances are the same double).
inline std::optional<CalibrationInput> MidwayAfter(CalibrationInput in, std::uint64_t a) {
  const geodesy::PlanePoint p = EvaluatePoint(in, SetAt(PositionOf(a))).point;
  const geodesy::PlanePoint q = EvaluatePoint(in, SetAt(PositionOf(a + 1))).point;
  const std::optional<double> x = ExactMidpoint(p.X, q.X), y = ExactMidpoint(p.Y, q.Y);
  if (!x || !y) return std::nullopt;
  in.controlX = *x;
  in.controlY = *y;
  return in;
}

// A tie between a combination of [first, split) and one of [split, end),
// for the point `in` (its control point is replaced).
inline std::optional<Tie> TieAcross(CalibrationInput in, std::uint64_t first, std::uint64_t split,
                                    std::uint64_t end) {
  std::vector<geodesy::PlanePoint> points;
  for (std::uint64_t c = first; c < end; ++c) points.push_back(EvaluatePoint(in, SetAt(PositionOf(c))).point);
  struct Pair {
    double separation;
    std::uint64_t i, j;  // offsets from first
  };
  std::vector<Pair> pairs;
  for (std::uint64_t i = 0; i < split - first; ++i) {
    for (std::uint64_t j = split - first; j < end - first; ++j) {
      const double dx = points[i].X - points[j].X, dy = points[i].Y - points[j].Y;
      pairs.push_back({dx * dx + dy * dy, i, j});
    }
  }
  // The nearest pairs are enough: a far pair's midpoint lies nearer to
  // other combinations.
  const std::size_t tried = std::min<std::size_t>(pairs.size(), 256);
  std::partial_sort(pairs.begin(), pairs.begin() + tried, pairs.end(),
                    [](const Pair& a, const Pair& b) { return a.separation < b.separation; });
  pairs.resize(tried);
  for (const Pair& p : pairs) {
    const std::optional<double> X = ExactMidpoint(points[p.i].X, points[p.j].X);
    const std::optional<double> Y = ExactMidpoint(points[p.i].Y, points[p.j].Y);
    if (!X || !Y) continue;
    in.controlX = *X;
    in.controlY = *Y;
    const double d = DistanceToControl(in, points[p.i]);
    if (DistanceToControl(in, points[p.j]) != d) continue;
    bool least = true;
    for (std::uint64_t k = 0; k < points.size() && least; ++k) {
      least = k == p.i || k == p.j || DistanceToControl(in, points[k]) > d;
    }
    if (least) return Tie{in, first, end - first, first + p.i, first + p.j, d};
  }
  return std::nullopt;
}

// A tie between the last wx2 subtree (21 x 51 lines) of a stage-one set with
// m1 at its first value and the first of the next set (m1's second value):
// the first pair of sets, from the grid's start in steps of 13 sets, whose
// nearest lines give one.
inline std::optional<Tie> TieBetweenSets(const CalibrationInput& in) {
  const std::uint64_t node = CombinationsFrom(WY2);
  for (std::uint64_t set = 0; set < 40 * 13; set += 13) {
    const std::uint64_t split = (set + 1) * STAGE_TWO_COMBINATIONS;
    if (std::optional<Tie> tie = TieAcross(in, split - node, split, split + node)) return tie;
  }
  return std::nullopt;
}

}  // namespace calibration::tie_cases
