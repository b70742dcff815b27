#pragma once
// Small grids of the user's near the example's answer, and the definition
// written again for them without the grid's positions (the odometer
// advanced by hand), for the suites of the plain loop and of the walk.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "calibration/search/search_cases.hpp"

namespace calibration::user_grid_cases {

using search_cases::Kept;
using search_cases::Outcome;

// An axis of the user's: the axis, start, step and count.
struct UserAxis {
  int axis;
  double start;
  geodesy::Real step;
  int count;
};

inline GridAxes AxesOf(const std::vector<UserAxis>& changes) {
  GridAxes axes = SEARCH_AXES;
  for (const UserAxis& c : changes) axes[c.axis] = {SEARCH_AXES[c.axis].field, c.start, c.step, c.count};
  return axes;
}

inline Grid UserGrid(const std::vector<UserAxis>& changes, double m2) {
  GridProblem problem;
  const std::optional<Grid> grid = MakeGrid(AxesOf(changes), m2, problem);
  EXPECT_TRUE(grid.has_value());
  return *grid;
}

// The definition for a user's grid: the odometer advanced by hand, every
// axis's values accumulated here (the previous value plus the step in the
// extended type, rounded to a double), each point evaluated line by line,
// the objective folded by the strictly-less rule.
inline Outcome ByOdometer(const std::vector<CalibrationInput>& points, const std::vector<UserAxis>& changes,
                          double m2, const SearchGoal& goal) {
  const GridAxes axes = AxesOf(changes);
  std::array<std::vector<double>, AXIS_COUNT> values;
  for (int a = 0; a < AXIS_COUNT; ++a) {
    double v = axes[a].start;
    for (int k = 0; k < axes[a].count; ++k) {
      values[a].push_back(v);
      v = static_cast<double>(static_cast<geodesy::Real>(v) + axes[a].step);
    }
  }
  Outcome out;
  GridPosition pos{};
  std::vector<Evaluation> e(points.size());
  std::vector<double> d(points.size());
  for (std::uint64_t c = 0;; ++c) {
    ParameterSet set{};
    set.m2 = m2;
    for (int a = 0; a < AXIS_COUNT; ++a) set.*axes[a].field = values[a][pos[a]];
    for (std::size_t i = 0; i < points.size(); ++i) {
      e[i] = EvaluatePoint(points[i], set);
      d[i] = e[i].distance;
    }
    const double objective = goal.objective.Value(d.data());
    if (goal.within && goal.objective.Shown(objective) <= goal.limit) out.kept.push_back({c, objective, e});
    if (!out.best.found || objective < out.best.objective) out.best = {true, objective, c};
    int a = AXIS_COUNT - 1;
    while (a >= 0 && ++pos[a] == axes[a].count) pos[a--] = 0;
    if (a < 0) break;
  }
  return out;
}

struct UserGridCase {
  const char* name;
  std::vector<UserAxis> changes;
  double m2;
  bool modelled;  // the sets' models are built (false: the extent defeats them)
  std::vector<std::size_t> pointCounts = {1, 4};  // the example's first points
};

// Counts 1 to 5, negative steps, m2 changed, an axis of more values than
// 16 bits number; and rotations about z of degrees, whose sets no model
// covers.
inline const std::vector<UserGridCase>& UserGrids() {
  static const std::vector<UserGridCase> grids = {
      {"counts 1 to 5",
       {{DX1, -0.95, 0.02L, 2}, {DY1, -0.21, 0.01L, 1}, {DZ1, -0.95, 0.01L, 3}, {WZ1, -0.17, 0.01L, 1},
        {M1, -1.8e-7, 0.01L * 1e-6L, 1}, {DX2, 22, 1.0L, 3}, {DY2, -144, 1.0L, 4}, {DZ2, -83, 1.0L, 1},
        {WX2, 0, 0.1L, 1}, {WY2, -0.36, 0.01L, 2}, {WZ2, -0.59, 0.01L, 5}},
       M2, true},
      {"negative steps",
       {{DX1, -0.9, -0.02L, 2}, {DY1, -0.2, -0.01L, 2}, {DZ1, -0.91, -0.01L, 2}, {WZ1, -0.17, 0.01L, 1},
        {M1, -1.7e-7, -0.01L * 1e-6L, 2}, {DX2, 24, -1.0L, 3}, {DY2, -142, -1.0L, 3}, {DZ2, -83, 1.0L, 1},
        {WX2, 0.1, -0.1L, 2}, {WY2, -0.33, -0.02L, 3}, {WZ2, -0.55, -0.01L, 4}},
       M2, true},
      {"m2 changed",
       {{DX1, -0.93, 0.01L, 1}, {DY1, -0.22, 0.01L, 3}, {DZ1, -0.93, 0.01L, 1}, {WZ1, -0.18, 0.01L, 2},
        {M1, -1.8e-7, 0.01L * 1e-6L, 1}, {DX2, 23, 1.0L, 2}, {DY2, -143, 1.0L, 3}, {DZ2, -84, 1.0L, 3},
        {WX2, -0.1, 0.1L, 1}, {WY2, -0.35, 0.01L, 3}, {WZ2, -0.57, 0.01L, 4}},
       -1.2e-7, true},
      {"wz2 of 33,000 values",
       {{DX1, -0.93, 0.01L, 1}, {DY1, -0.22, 0.01L, 1}, {DZ1, -0.93, 0.01L, 1}, {WZ1, -0.18, 0.01L, 1},
        {M1, -1.8e-7, 0.01L * 1e-6L, 1}, {DX2, 23, 1.0L, 1}, {DY2, -143, 1.0L, 1}, {DZ2, -84, 1.0L, 1},
        {WX2, -0.1, 0.1L, 1}, {WY2, -0.35, 0.01L, 1}, {WZ2, -1.42, 2e-5L, 33000}},
       M2, true, {2}},
      {"wz2 of degrees",
       {{DX1, -0.93, 0.01L, 2}, {DY1, -0.22, 0.01L, 1}, {DZ1, -0.93, 0.01L, 1}, {WZ1, -0.18, 0.01L, 1},
        {M1, -1.8e-7, 0.01L * 1e-6L, 2}, {DX2, 23, 1.0L, 2}, {DY2, -143, 1.0L, 2}, {DZ2, -84, 1.0L, 1},
        {WX2, -0.1, 0.1L, 1}, {WY2, -0.35, 0.01L, 2}, {WZ2, -0.57, 7200.0L, 3}},
       M2, false},
  };
  return grids;
}

// A grid's goals for n points: the least alone, and every combination
// within 20% above the least, both fits; with the odometer's outcome of
// each.
struct GoalCase {
  const char* name;
  SearchGoal goal;
  Outcome want;
};

inline std::vector<GoalCase> GoalsOf(const std::vector<CalibrationInput>& points, const UserGridCase& g) {
  std::vector<GoalCase> goals;
  for (const Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
    const Objective objective(fit, points.size());
    const Outcome least = ByOdometer(points, g.changes, g.m2, {objective, false, 0});
    EXPECT_TRUE(least.best.found);
    const double limit = objective.Shown(least.best.objective) * 1.2;
    const SearchGoal within{objective, true, limit};
    Outcome kept = ByOdometer(points, g.changes, g.m2, within);
    EXPECT_GT(kept.kept.size(), 1u) << g.name;
    const bool squares = fit == Fit::LeastSquares;
    goals.push_back({squares ? "least squares" : "least maximum", {objective, false, 0}, least});
    goals.push_back({squares ? "least squares, within" : "least maximum, within", within, std::move(kept)});
  }
  return goals;
}

}  // namespace calibration::user_grid_cases
