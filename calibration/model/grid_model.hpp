#pragma once
// The grid search: every combination of eleven parameter axes in odometer
// order (the last axis fastest), one result line each, and the report of the
// least distance with the stage-one values of its combination.
#include <array>
#include <cstddef>
#include <cstdint>

#include "calibration/console/console_output.hpp"
#include "calibration/evaluation.hpp"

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

// The stage-two scale difference, the same in every combination.
inline constexpr double M2 = -2.5e-7;

// 41 * 41 * 61 * 4 * 13 * 5 * 35 * 3 * 21 * 21 * 51.
inline constexpr std::uint64_t COMBINATION_COUNT = 62960614926300ULL;

inline constexpr int MAX_AXIS_VALUES = 61;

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
  std::uint64_t combination = 0;
  ParameterSet set{};
};

// Strictly-less update: an equal distance keeps the earlier combination.
inline void RecordDistance(SearchBest& best, double d, std::uint64_t combination,
                           const ParameterSet& set) {
  if (!best.found || d < best.distance) {
    best.found = true;
    best.distance = d;
    best.combination = combination;
    best.set = set;
  }
}

// Evaluates `count` combinations from `first` on, line by line with
// EvaluateSet, into `out`, and folds their distances into `best`.
void SearchRange(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                 LineSink& out, SearchBest& best);

// Longest report line, with room to spare.
inline constexpr std::size_t REPORT_LINE_MAX = 6 * RENDER_MAX + 32;

// "Min=<d> dx1=<v> dy1=<v> dz1=<v> wz1=<v> m1=<v>" CRLF, general rendering.
std::size_t FormatReport(char* out, const SearchBest& best, char separator);

// The whole enumeration, then the report line.
void GridSearch(const CalibrationInput& input, LineSink& out);

}  // namespace calibration
