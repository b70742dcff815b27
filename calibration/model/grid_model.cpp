#include "calibration/model/grid_model.hpp"

namespace calibration {
namespace {

struct AxisTable {
  double values[AXIS_COUNT][MAX_AXIS_VALUES];
};

AxisTable BuildAxisTable() {
  AxisTable t{};
  for (int a = 0; a < AXIS_COUNT; ++a) {
    const SearchAxis& axis = SEARCH_AXES[a];
    t.values[a][0] = axis.start;
    for (int k = 1; k < axis.count; ++k) {
      t.values[a][k] = static_cast<double>(t.values[a][k - 1] + axis.step);
    }
  }
  return t;
}

const AxisTable& Axes() {
  static const AxisTable table = BuildAxisTable();
  return table;
}

}  // namespace

double AxisValue(int axis, int k) { return Axes().values[axis][k]; }

GridPosition PositionOf(std::uint64_t combination) {
  GridPosition position{};
  for (int a = AXIS_COUNT - 1; a >= 0; --a) {
    const auto count = static_cast<std::uint64_t>(SEARCH_AXES[a].count);
    position[a] = static_cast<int>(combination % count);
    combination /= count;
  }
  return position;
}

ParameterSet SetAt(const GridPosition& position) {
  ParameterSet set{};
  set.m2 = M2;
  for (int a = 0; a < AXIS_COUNT; ++a) set.*SEARCH_AXES[a].field = AxisValue(a, position[a]);
  return set;
}

}  // namespace calibration
