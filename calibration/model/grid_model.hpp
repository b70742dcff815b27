#pragma once
// The grid model: the eleven parameter axes in odometer order (the last axis
// fastest), the position of a combination on them, and the least distance
// found with the strictly-less rule that keeps the earliest combination.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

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

// The axes' names, outermost first, as the report and the options write them.
inline constexpr std::string_view AXIS_NAMES[AXIS_COUNT] = {"dx1", "dy1", "dz1", "wz1", "m1", "dx2",
                                                            "dy2", "dz2", "wx2", "wy2", "wz2"};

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

// Odometer position of a combination: one value index per axis.
using GridPosition = std::array<int, AXIS_COUNT>;

// The eleven axes of a grid, outermost first (SEARCH_AXES: the built-in ones).
using GridAxes = std::array<SearchAxis, AXIS_COUNT>;

// Most combinations a grid may hold: 2^63, so that every combination number,
// and the end of every range, fits in 64 bits with room to spare.
inline constexpr std::uint64_t GRID_COMBINATIONS_MAX = std::uint64_t{1} << 63;

// Most values of one axis a grid may hold (the values are held in a table:
// 8 MB for the largest axis).
inline constexpr int AXIS_VALUES_MAX = 1'000'000;

// Decimal digits of the largest combination number of any grid.
inline constexpr int MAX_COMBINATION_DIGITS = DigitCount(GRID_COMBINATIONS_MAX);
static_assert(MAX_COMBINATION_DIGITS == 19);

// A grid of combinations: eleven axes with their counts, the fixed stage-two
// scale difference m2, and every axis's accumulated values, formed once.
// The built-in grid (BuiltInGrid) is the one of SEARCH_AXES and M2; a user's
// grid is made by MakeGrid. Every search, the emit step, the report and the
// status text take the grid they run over.
class Grid {
 public:
  const SearchAxis& axis(int a) const { return axes_[a]; }
  const GridAxes& axes() const { return axes_; }
  int count(int a) const { return axes_[a].count; }
  double m2() const { return m2_; }

  // The k-th accumulated value of axis a, and all of them.
  double AxisValue(int a, int k) const { return values_[a][k]; }
  const double* Values(int a) const { return values_[a]; }

  // Number of combinations of the axes from `from` inward.
  std::uint64_t CombinationsFrom(int from) const { return from_[from]; }
  std::uint64_t Combinations() const { return from_[0]; }
  // Combinations per stage-one set (the six stage-two axes).
  std::uint64_t StageTwoCombinations() const { return from_[DX2]; }
  // The largest count of any axis.
  int MaxAxisValues() const { return maxCount_; }
  // Decimal digits of the largest combination number (1-based).
  int Digits() const { return DigitCount(Combinations()); }
  // The axes and m2 are those of the built-in grid: the searches may take
  // their paths written for its compile-time counts.
  bool IsBuiltIn() const { return builtIn_; }

  GridPosition PositionOf(std::uint64_t combination) const;
  ParameterSet SetAt(const GridPosition& position) const;

 private:
  friend std::optional<Grid> MakeGrid(const GridAxes&, double, struct GridProblem&);
  friend const Grid& BuiltInGrid();
  GridAxes axes_{};
  double m2_ = 0;
  // Each axis's values, in `storage_` (a user's grid, shared by its copies)
  // or in the built-in grid's static table (no allocation).
  std::array<const double*, AXIS_COUNT> values_{};
  std::shared_ptr<const std::vector<double>> storage_;
  std::array<std::uint64_t, AXIS_COUNT + 1> from_{};
  int maxCount_ = 0;
  bool builtIn_ = false;
};

// The grid of SEARCH_AXES and M2.
const Grid& BuiltInGrid();

// Why a grid cannot be made.
struct GridProblem {
  enum class Kind {
    None,
    TooMany,    // more than GRID_COMBINATIONS_MAX combinations
    NotFinite,  // an accumulated value of `axis` lies beyond the double range
    NoMemory,   // the values' table could not be had
  };
  Kind kind = Kind::None;
  int axis = -1;
};

// The grid of `axes` (each count 1 .. AXIS_VALUES_MAX, finite starts and
// steps) and `m2`, its values accumulated as the built-in ones are; nothing
// when it holds too many combinations or a value would not be finite.
// Raises no floating-point fault.
std::optional<Grid> MakeGrid(const GridAxes& axes, double m2, GridProblem& problem);

// The built-in grid's values, positions and sets (BuiltInGrid()'s; the
// positions by its compile-time counts, for the staged engine's runs).
double AxisValue(int axis, int k);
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

// n consecutive combinations of the built-in grid from `first` on,
// distanceOf(i) the distance of first + i; the set of a new best is found
// from its number. (The staged engine's runs: only the built-in grid has
// them.) The fold runs on local copies, which stay in registers whatever
// the distances alias.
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
