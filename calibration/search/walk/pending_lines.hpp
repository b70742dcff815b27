#pragma once
// The lines a per-set walk could not rule out, held until the walk of the
// set is done and the bound in force is as tight as it gets, then evaluated
// in the order they were met (combination order) unless the bound has
// ruled them out by then. When the bound cannot thin them (a limit that
// keeps many), they are evaluated as the walk goes, so the memory held
// stays small.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "calibration/model/grid_model.hpp"

namespace calibration::pruning {

class PendingLines {
 public:
  // A line at `pos` (its stage-two indices are kept) whose distance or
  // objective is at least `lowerBound`; bound() is the bound in force and
  // evaluate(pos, combination) evaluates a line exactly.
  template <class Bound, class Evaluate>
  void Add(std::uint64_t combination, double lowerBound, const GridPosition& pos, const Bound& bound,
           const Evaluate& evaluate) {
    Line line{combination, lowerBound, {}};
    for (int a = 0; a < STAGE_TWO_AXES; ++a) line.index[a] = static_cast<std::int32_t>(pos[DX2 + a]);
    lines_.push_back(line);
    if (lines_.size() < MAX) return;
    // Drops the lines the bound now rules out; when it cannot rule out
    // enough of them, evaluates them now.
    const double b = bound();
    std::size_t kept = 0;
    for (const Line& l : lines_)
      if (!(l.lowerBound > b)) lines_[kept++] = l;
    lines_.resize(kept);
    if (lines_.size() >= MAX / 2) EvaluateAll(pos, bound, evaluate);
  }

  // Forgets the lines held: a walk cut short (a refused allocation) leaves
  // its set's lines here, which the next set's walk must not evaluate as
  // its own.
  void Clear() { lines_.clear(); }

  // Evaluates the held lines that the bound in force does not rule out, in
  // order, and lets them go; `pos` gives the stage-one axes of the set.
  template <class Bound, class Evaluate>
  void EvaluateAll(GridPosition pos, const Bound& bound, const Evaluate& evaluate) {
    for (const Line& l : lines_) {
      if (l.lowerBound > bound()) continue;
      for (int a = 0; a < STAGE_TWO_AXES; ++a) pos[DX2 + a] = l.index[a];
      evaluate(pos, l.combination);
    }
    lines_.clear();
  }

 private:
  static constexpr int STAGE_TWO_AXES = AXIS_COUNT - DX2;
  static constexpr std::size_t MAX = 4096;  // lines held before they are thinned

  struct Line {
    std::uint64_t combination;
    double lowerBound;
    std::int32_t index[STAGE_TWO_AXES];  // a grid's axis has up to AXIS_VALUES_MAX values
  };
  static_assert(AXIS_VALUES_MAX <= INT32_MAX);

  std::vector<Line> lines_;
};

}  // namespace calibration::pruning
