#pragma once
// A range of a grid's combinations as the parts of its stage-one sets, in
// units of consecutive sets for a per-set walk on the work ring, and the
// stage-two offsets the sets' models are built over.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "calibration/model/grid_model.hpp"
#include "calibration/search/bound/set_bound.hpp"

namespace calibration::pruning {

struct SetParts {
  SetParts(const Grid& grid, std::uint64_t first, std::uint64_t count, std::uint64_t setsPerUnit)
      : perSet(grid.StageTwoCombinations()), first(first), end(first + count), firstSet(first / perSet),
        sets((end - 1) / perSet - firstSet + 1), setsPerUnit(setsPerUnit),
        units((sets + setsPerUnit - 1) / setsPerUnit) {}

  // The part of the range in its s-th set.
  std::pair<std::uint64_t, std::uint64_t> PartOf(std::uint64_t s) const {
    const std::uint64_t base = (firstSet + s) * perSet;
    return {std::max(base, first), std::min(base + perSet, end)};
  }
  // The sets of unit u: from u * setsPerUnit on, this many.
  std::uint64_t SetsOfUnit(std::uint64_t u) const { return std::min(setsPerUnit, sets - u * setsPerUnit); }

  const std::uint64_t perSet;  // combinations per stage-one set
  const std::uint64_t first, end, firstSet, sets, setsPerUnit, units;
};

// The grid's stage-two offsets: the built-in grid's static table, or the
// grid's own, held here.
class GridOffsets {
 public:
  explicit GridOffsets(const Grid& grid)
      : own_(grid.IsBuiltIn() ? AxisOffsets{} : OffsetsOf(grid)), offsets_(grid.IsBuiltIn() ? Offsets() : own_) {}
  GridOffsets(const GridOffsets&) = delete;
  GridOffsets& operator=(const GridOffsets&) = delete;
  const AxisOffsets& get() const { return offsets_; }

 private:
  const AxisOffsets own_;
  const AxisOffsets& offsets_;
};

}  // namespace calibration::pruning
