#include "calibration/model/grid_model.hpp"

#include <cmath>
#include <new>

namespace calibration {
namespace {

using geodesy::Real;

// Extended values of this magnitude or more round to an infinity when held
// as a double (to nearest: half a unit above the largest double, 2^1024 -
// 2^970, and beyond).
constexpr Real DOUBLE_OVERFLOW = 0x1p1024L - 0x1p970L;

bool SameAxis(const SearchAxis& a, const SearchAxis& b) {
  return a.field == b.field && a.start == b.start && std::signbit(a.start) == std::signbit(b.start) &&
         a.step == b.step && std::signbit(a.step) == std::signbit(b.step) && a.count == b.count;
}

// Each value is the previous one plus the step, formed in the extended type
// and rounded to a double, into v[0 .. count-1]. A sum that would round to an
// infinity is refused before it is held, so no overflow is raised: false.
bool Accumulate(const SearchAxis& axis, double* v) {
  v[0] = axis.start;
  for (int k = 1; k < axis.count; ++k) {
    const Real next = v[k - 1] + axis.step;
    if (!(std::fabs(next) < DOUBLE_OVERFLOW)) return false;
    v[k] = static_cast<double>(next);
  }
  return true;
}

// The products of the counts from each axis inward; false past `most`.
bool CountCombinations(const GridAxes& axes, std::array<std::uint64_t, AXIS_COUNT + 1>& from,
                       int& maxCount, int& tooMany) {
  from[AXIS_COUNT] = 1;
  maxCount = 0;
  for (int a = AXIS_COUNT - 1; a >= 0; --a) {
    const auto count = static_cast<std::uint64_t>(axes[a].count);
    // Checked before it is formed: from[a + 1] * count <= 2^63.
    if (from[a + 1] > GRID_COMBINATIONS_MAX / count) {
      tooMany = a;
      return false;
    }
    from[a] = from[a + 1] * count;
    maxCount = axes[a].count > maxCount ? axes[a].count : maxCount;
  }
  return true;
}

}  // namespace

std::optional<Grid> MakeGrid(const GridAxes& axes, double m2, GridProblem& problem) {
  problem = {};
  Grid g;
  g.axes_ = axes;
  g.m2_ = m2;
  int tooMany = -1;
  if (!CountCombinations(axes, g.from_, g.maxCount_, tooMany)) {
    problem = {GridProblem::Kind::TooMany, tooMany};
    return std::nullopt;
  }
  std::size_t total = 0;
  for (const SearchAxis& axis : axes) total += static_cast<std::size_t>(axis.count);
  std::shared_ptr<std::vector<double>> storage;
  try {
    storage = std::make_shared<std::vector<double>>(total);
  } catch (const std::bad_alloc&) {
    problem = {GridProblem::Kind::NoMemory, -1};
    return std::nullopt;
  }
  double* v = storage->data();
  for (int a = 0; a < AXIS_COUNT; ++a) {
    if (!Accumulate(axes[a], v)) {
      problem = {GridProblem::Kind::NotFinite, a};
      return std::nullopt;
    }
    g.values_[a] = v;
    v += axes[a].count;
  }
  g.storage_ = std::move(storage);
  const GridAxes builtIn = SEARCH_AXES;
  g.builtIn_ = m2 == M2;
  for (int a = 0; a < AXIS_COUNT; ++a) g.builtIn_ = g.builtIn_ && SameAxis(axes[a], builtIn[a]);
  return g;
}

const Grid& BuiltInGrid() {
  // The built-in values in a static table: the grid is had without
  // allocating, before a run has armed its answer to a refused allocation.
  static double table[AXIS_COUNT][MAX_AXIS_VALUES];
  static const Grid grid = [] {
    Grid g;
    g.axes_ = SEARCH_AXES;
    g.m2_ = M2;
    int tooMany = -1;
    CountCombinations(g.axes_, g.from_, g.maxCount_, tooMany);
    for (int a = 0; a < AXIS_COUNT; ++a) {
      Accumulate(g.axes_[a], table[a]);
      g.values_[a] = table[a];
    }
    g.builtIn_ = true;
    return g;
  }();
  return grid;
}

GridPosition Grid::PositionOf(std::uint64_t combination) const {
  GridPosition position{};
  for (int a = AXIS_COUNT - 1; a >= 0; --a) {
    const auto count = static_cast<std::uint64_t>(axes_[a].count);
    position[a] = static_cast<int>(combination % count);
    combination /= count;
  }
  return position;
}

ParameterSet Grid::SetAt(const GridPosition& position) const {
  ParameterSet set{};
  set.m2 = m2_;
  for (int a = 0; a < AXIS_COUNT; ++a) set.*axes_[a].field = AxisValue(a, position[a]);
  return set;
}

double AxisValue(int axis, int k) { return BuiltInGrid().AxisValue(axis, k); }

GridPosition PositionOf(std::uint64_t combination) {
  GridPosition position{};
  for (int a = AXIS_COUNT - 1; a >= 0; --a) {
    const auto count = static_cast<std::uint64_t>(SEARCH_AXES[a].count);
    position[a] = static_cast<int>(combination % count);
    combination /= count;
  }
  return position;
}

ParameterSet SetAt(const GridPosition& position) { return BuiltInGrid().SetAt(position); }

}  // namespace calibration
