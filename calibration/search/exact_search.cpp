#include "calibration/search/exact_search.hpp"

#include <cmath>
#include <optional>

#include "calibration/search/tables/table_search.hpp"
#include "calibration/search/walk/walk_search.hpp"

namespace calibration {
namespace {

// The first point with a control X or Y whose square no double holds, or
// points.size(): v^2 rounds beyond the double range from |v| = 2^512 on
// (2^1024 is beyond it; the double below, 2^512 (1 - 2^-53), squares to
// 2^1024 (1 - 2^-52 + 2^-106), below the rounding midpoint 2^1024 (1 - 2^-54)).
std::size_t ControlSquareBeyondRange(const std::vector<CalibrationInput>& points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (std::fabs(points[i].controlX) >= 0x1p512 || std::fabs(points[i].controlY) >= 0x1p512) return i;
  }
  return points.size();
}

}  // namespace

FitBest ExactSearch(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t first,
                    std::uint64_t count, const SearchGoal& goal, unsigned threads, SearchReceiver& receiver,
                    SearchStats& stats, std::uint64_t tableMinSets) {
  if (count == 0 || points.empty()) return {};
  // The slices' tables are laid out for the built-in grid's axes.
  if (grid.IsBuiltIn()) {
    // The tables work from the points' control positions as well as their
    // distances: a fault while they run, before any point is evaluated by
    // the plain loop, is named to the point whose control value's square
    // leaves the double range, when there is one.
    if (const std::size_t beyond = ControlSquareBeyondRange(points); beyond < points.size())
      receiver.Evaluating(beyond);
    if (std::optional<FitBest> best = TableSearch(points, first, count, goal, threads, receiver, stats, tableMinSets))
      return *best;
  }
  return WalkSearch(points, grid, first, count, goal, threads, receiver, stats);
}

}  // namespace calibration
