#pragma once
// The search of several control points by meet in the middle, one slice of
// one m1 value at a time: per point, the stage-one parts p_a of the slice's
// sets and a stream of the stage-two offsets' parts G(t) (slice_reference),
// the sets looked up in a table of the first point's p_a and tested at every
// point, so that only the pairs whose objective may lie within the bound in
// force are evaluated exactly. It gives PointsSearchExhaustive's results on
// the built-in grid; the argument is in points_split_search.cpp.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "calibration/model/calibration_input.hpp"
#include "calibration/search/stream/points_exhaustive.hpp"
#include "calibration/search/tables/split_search.hpp"

namespace calibration {

// The most points the tables hold (their p_a and r_a, 24 bytes a point and
// set: about 120 MB for a slice of 410,164 sets). With more points the
// tables hold this many, spread over the plane, and the others' models of
// each set only certify it.
inline constexpr std::size_t SPLIT_TABLE_POINTS = 12;

// The split search of combinations [first, first + count) of the built-in
// grid on `threads` threads for two points or more; none when it declines
// the range (fewer than `minSets` stage-one sets, or more candidates than
// it holds), and then it has handed nothing to the
// receiver. The kept combinations, the plain loop over the sets a model does
// not cover (with Evaluating before each point) and the progress come in
// combination order, on the calling thread, which must have floating-point
// traps on; Advanced reports the slices' share as they are done.
std::optional<PointsBest> PointsSplitSearch(const std::vector<CalibrationInput>& points, std::uint64_t first,
                                            std::uint64_t count, const PointsGoal& goal, unsigned threads,
                                            PointsReceiver& receiver, PruneStats& stats, SplitStats& split,
                                            std::uint64_t minSets);

}  // namespace calibration
