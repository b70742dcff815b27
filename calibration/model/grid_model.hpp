#pragma once
// The grid model: the eleven parameter axes in odometer order (the last axis
// fastest), the position of a combination on them, and the least distance
// found with the strictly-less rule that keeps the earliest combination.
#include <array>
#include <cstdint>

#include "calibration/model/parameter_set.hpp"
#include "geodesy/precision.hpp"

namespace calibration {

// One axis of the grid. Values accumulate: each is the previous one plus the
// step, formed in the extended type and rounded to a double.
struct SearchAxis {
  double ParameterSet::*field;
  double start;
  geodesy::Real step;
  int count;
};

inline constexpr int AXIS_COUNT = 11;

// From the outermost (slowest) axis to the innermost (fastest).
inline constexpr std::array<SearchAxis, AXIS_COUNT> SEARCH_AXES{{
    {&ParameterSet::dx1, -1.28, 0.01L, 41},
    {&ParameterSet::dy1, -0.47, 0.01L, 41},
    {&ParameterSet::dz1, -1.2, 0.01L, 61},
    {&ParameterSet::wz1, -0.17, 0.01L, 4},
    {&ParameterSet::m1, -1.8e-7, 0.01L, 13},
    {&ParameterSet::dx2, 23.0, 1.0L, 5},
    {&ParameterSet::dy2, -143.0, 1.0L, 35},
    {&ParameterSet::dz2, -83.0, 1.0L, 3},
    {&ParameterSet::wx2, -0.1, 0.1L, 21},
    {&ParameterSet::wy2, -0.45, 0.01L, 21},
    {&ParameterSet::wz2, -0.76, 0.01L, 51},
}};

// Indices of the axes, outermost first.
inline constexpr int DX1 = 0, DY1 = 1, DZ1 = 2, WZ1 = 3, M1 = 4, DX2 = 5, DY2 = 6, DZ2 = 7,
                     WX2 = 8, WY2 = 9, WZ2 = 10;

// The stage-two scale difference, the same in every combination.
inline constexpr double M2 = -2.5e-7;

// Number of combinations of the axes from `from` inward: the product of their counts.
constexpr std::uint64_t CombinationsFrom(int from) {
  std::uint64_t n = 1;
  for (int a = from; a < AXIS_COUNT; ++a) n *= static_cast<std::uint64_t>(SEARCH_AXES[a].count);
  return n;
}

// 41 * 41 * 61 * 4 * 13 * 5 * 35 * 3 * 21 * 21 * 51.
inline constexpr std::uint64_t COMBINATION_COUNT = CombinationsFrom(0);
static_assert(COMBINATION_COUNT == 62960614926300ULL);

// Combinations per stage-one set (the six stage-two axes).
inline constexpr std::uint64_t STAGE_TWO_COMBINATIONS = CombinationsFrom(DX2);
static_assert(STAGE_TWO_COMBINATIONS == 11807775);

// The largest count of any axis.
constexpr int MaxAxisValues() {
  int n = 0;
  for (const SearchAxis& axis : SEARCH_AXES) n = axis.count > n ? axis.count : n;
  return n;
}
inline constexpr int MAX_AXIS_VALUES = MaxAxisValues();
static_assert(MAX_AXIS_VALUES == 61);

// Decimal digits of the largest combination number (1-based).
constexpr int DigitCount(std::uint64_t v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}
inline constexpr int COMBINATION_DIGITS = DigitCount(COMBINATION_COUNT);
static_assert(COMBINATION_DIGITS == 14);

// The accumulated values of every axis: AxisValue(a, k) is the k-th value.
double AxisValue(int axis, int k);

// Odometer position of a combination: one value index per axis.
using GridPosition = std::array<int, AXIS_COUNT>;
GridPosition PositionOf(std::uint64_t combination);
ParameterSet SetAt(const GridPosition& position);

// Least distance so far and the earliest combination that has it.
struct SearchBest {
  bool found = false;
  double distance = 0;
  std::uint64_t combination = 0;  // 0-based
  ParameterSet set{};
};

// The least-distance fold, written once for every search: candidates come
// in odometer order, and each becomes the least when none is held yet
// (`found` false) or its distance is strictly less, so of equal distances
// the earliest stays. Candidates 0 .. n-1 have the distances distanceOf(i).
// Returns the candidate that holds the least at the end, or -1 when the
// least held before still stands. Inline: the stream folds every innermost
// run through it.
template <class DistanceOf>
inline int FoldLeast(bool& found, double& least, int n, DistanceOf distanceOf) {
  int at = -1;
  for (int i = 0; i < n; ++i) {
    const double d = distanceOf(i);
    if (!found || d < least) {
      found = true;
      least = d;
      at = i;
    }
  }
  return at;
}

// One combination with its set.
inline void RecordDistance(SearchBest& best, double d, std::uint64_t combination,
                           const ParameterSet& set) {
  if (FoldLeast(best.found, best.distance, 1, [d](int) { return d; }) == 0) {
    best.combination = combination;
    best.set = set;
  }
}

// The best of a later part of the enumeration (nothing when it found none).
inline void CombineBest(SearchBest& best, const SearchBest& later) {
  if (!later.found) return;
  if (FoldLeast(best.found, best.distance, 1, [&later](int) { return later.distance; }) == 0) {
    best.combination = later.combination;
    best.set = later.set;
  }
}

// n consecutive combinations from `first` on, distanceOf(i) the distance of
// first + i; the set of a new best is found from its number. The fold runs on
// local copies, which stay in registers whatever the distances alias.
template <class DistanceOf>
inline void RecordRun(SearchBest& best, std::uint64_t first, int n, DistanceOf distanceOf) {
  bool found = best.found;
  double least = best.distance;
  const int at = FoldLeast(found, least, n, distanceOf);
  if (at < 0) return;
  const std::uint64_t combination = first + static_cast<std::uint64_t>(at);
  best.found = true;
  best.distance = least;
  best.combination = combination;
  best.set = SetAt(PositionOf(combination));
}

}  // namespace calibration
