#include "calibration/search/exact_search.hpp"

#include <optional>

#include "calibration/search/tables/table_search.hpp"
#include "calibration/search/walk/walk_search.hpp"

namespace calibration {

FitBest ExactSearch(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t first,
                    std::uint64_t count, const SearchGoal& goal, unsigned threads, SearchReceiver& receiver,
                    SearchStats& stats) {
  if (count == 0 || points.empty()) return {};
  // The slices' tables are laid out for the built-in grid's axes.
  if (grid.IsBuiltIn()) {
    if (std::optional<FitBest> best = TableSearch(points, first, count, goal, threads, receiver, stats))
      return *best;
  }
  return WalkSearch(points, grid, first, count, goal, threads, receiver, stats);
}

}  // namespace calibration
