#pragma once
// The exact least-distance search by meet in the middle: within one value of
// m1 (a slice of 410,164 stage-one sets), the projected point of a
// combination is, to a few micrometres, the sum of a part that depends on the
// stage-one set alone and a part that depends on the stage-two offsets alone.
// The stage-one parts of a slice go into a table over the plane, the
// 11,807,775 stage-two offsets stream past it, and only the pairs whose sum
// may lie within the bound in force (with a proven margin for everything the
// sum leaves out) are evaluated exactly. It gives the same least distance,
// the same earliest combination, and (in the filter mode) the same lines as
// the exhaustive evaluation of the range; the argument is in split_search.cpp.
#include <cstdint>
#include <optional>

#include "calibration/search/walk/pruned_search.hpp"
#include "calibration/search/bound/slice_reference.hpp"

namespace calibration {

// Counters of the split search, beside the pruned search's (PruneStats:
// sets are the set models built, setsVisited the sets with a combination
// evaluated, nodes the stage-two subtrees bounded, evaluated the
// combinations evaluated exactly).
struct SplitStats {
  std::uint64_t slices = 0;      // slices met
  std::uint64_t slicesBounded = 0;  // slices left out whole by their reach
  std::uint64_t queries = 0;     // stage-two offsets looked up in a table
  std::uint64_t tested = 0;      // table entries tested against a lookup
  std::uint64_t candidates = 0;  // pairs left for exact evaluation
  bool declined = false;         // the split search handed the range to the pruned search
};

// The split search of combinations [first, first + count) (0-based) on
// `threads` threads; none when it declines the range (too few sets for the
// tables to pay, no slice reference with a model, or more candidates than it
// holds), and then it has handed nothing to the receiver. What it hands on
// (kept lines, exhaustive parts of the sets without a model, progress) comes
// in combination order, on the calling thread, which must have
// floating-point traps on. `minSets`: the fewest stage-one sets in the range
// for which the tables are built.
std::optional<SearchBest> SplitSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                                      const PruneGoal& goal, unsigned threads, PrunedReceiver& receiver,
                                      PruneStats& stats, SplitStats& split, std::uint64_t minSets);

// Ranges of fewer stage-one sets than this go to the per-set walk: there the
// slices' tables would cost more than walking the sets.
inline constexpr std::uint64_t SPLIT_MIN_SETS = 13 * 100;

// The split search where it applies, else the pruned search (the caller's
// one entry for --best and --within).
SearchBest ExactSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                       const PruneGoal& goal, unsigned threads, PrunedReceiver& receiver, PruneStats& stats);

// The same over a grid: the built-in grid as above; a grid the user sets by
// the per-set walk, which reads its axes.
SearchBest ExactSearch(const CalibrationInput& input, const Grid& grid, std::uint64_t first,
                       std::uint64_t count, const PruneGoal& goal, unsigned threads, PrunedReceiver& receiver,
                       PruneStats& stats);

}  // namespace calibration
