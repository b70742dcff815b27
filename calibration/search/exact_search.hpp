#pragma once
// The one entry of the exact searches, for one control point or several:
// the tables (search by meet in the middle) where they serve, else the
// per-set walk; a grid the user sets goes to the walk, which reads its axes.
// Every search gives what the plain loop over the line-by-line evaluation
// gives: the same least objective, the same earliest combination, the same
// kept combinations in the same order.
#include <cstdint>
#include <vector>

#include "calibration/model/calibration_input.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/search/search_receiver.hpp"
#include "calibration/search/search_stats.hpp"
#include "calibration/search/tables/table_search.hpp"

namespace calibration {

// The exact search of combinations [first, first + count) (0-based) of
// `grid` on `threads` threads (1: the calling thread alone). The calling
// thread must have floating-point traps on: the parts no model covers go to
// the receiver's plain loop there. `tableMinSets`: the fewest stage-one
// sets the tables take (TableSearch's minSets; 0: any range), a matter of
// speed alone.
FitBest ExactSearch(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t first,
                    std::uint64_t count, const SearchGoal& goal, unsigned threads, SearchReceiver& receiver,
                    SearchStats& stats, std::uint64_t tableMinSets);
inline FitBest ExactSearch(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t first,
                           std::uint64_t count, const SearchGoal& goal, unsigned threads, SearchReceiver& receiver,
                           SearchStats& stats) {
  return ExactSearch(points, grid, first, count, goal, threads, receiver, stats, TABLE_MIN_SETS);
}

}  // namespace calibration
