#pragma once
// The exact search by meet in the middle, one slice of one m1 value at a
// time, for one control point or several: within a slice the projected
// point of a combination at each point is, to a few micrometres, the sum of
// a part p_a that depends on the stage-one set alone and a part G(t) that
// depends on the stage-two offsets alone (slice_reference). The slice's
// sets go into a table of the first point's p_a, the stage-two offsets
// stream past it, each pair the table gives is tested at every point, and
// only the pairs whose objective may lie within the bound in force are
// evaluated exactly. It gives the plain loop's results on the built-in
// grid; the argument is in table_search.cpp.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "calibration/model/calibration_input.hpp"
#include "calibration/search/search_receiver.hpp"
#include "calibration/search/search_stats.hpp"

namespace calibration {

// The most points the tables hold (their p_a and r_a, 24 bytes a point and
// set: about 120 MB for a slice of 410,164 sets). With more points the
// tables hold this many, spread over the plane, and the others' models of
// each set only certify it.
inline constexpr std::size_t TABLE_POINTS = 12;

// Ranges of fewer stage-one sets than this go to the per-set walk: there the
// slices' tables would cost more than walking the sets.
inline constexpr std::uint64_t TABLE_MIN_SETS = 13 * 100;

// The table search of combinations [first, first + count) of the built-in
// grid on `threads` threads; none when it declines the range (fewer than
// `minSets` stage-one sets, or more candidates than it holds), and then it
// has handed nothing to the receiver. The kept combinations, the plain
// loop's parts (the sets a model does not cover at every point) and the
// progress come in combination order, on the calling thread, which must
// have floating-point traps on; Advanced reports the slices' share as they
// are done.
std::optional<FitBest> TableSearch(const std::vector<CalibrationInput>& points, std::uint64_t first,
                                   std::uint64_t count, const SearchGoal& goal, unsigned threads,
                                   SearchReceiver& receiver, SearchStats& stats,
                                   std::uint64_t minSets = TABLE_MIN_SETS);

}  // namespace calibration
