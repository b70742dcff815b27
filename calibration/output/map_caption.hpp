#pragma once
// The caption of the residual map (residual_map): the fit and its
// objective, the combination, and the twelve parameters with their units,
// in lines short enough for the page. The objective in the general
// rendering with the given separator, as the report lines write it; each
// axis's value rounded to its axis's decimals, as the grid gives it
// (axis_value_text: dz1=-0.68).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "calibration/model/grid_model.hpp"
#include "calibration/model/objective.hpp"
#include "calibration/model/parameter_set.hpp"

namespace calibration {

// The caption's five lines:
//   "least squares over 5 points: RMS=<v> m, max=<v> m" ("least largest
//   distance" for the least maximum, "weighted ..." for a fit weighted by
//   the points' standard deviations; "1 point" for one),
//   "combination=<N>" (N 1-based from the 0-based `combination`),
//   "stage one: dx1=<v> dy1=<v> dz1=<v> m; wz1=<v> arc-seconds; m1=<v>",
//   "stage two: dx2=<v> dy2=<v> dz2=<v> m; m2=<v>",
//   "stage two rotations: wx2=<v> wy2=<v> wz2=<v> arc-seconds".
// `rms` and `largest` (metres) at the `fitCount` fitted points; `set` on `grid`.
std::vector<std::string> MapCaption(Fit fit, std::size_t fitCount, double rms, double largest,
                                    std::uint64_t combination, const ParameterSet& set, const Grid& grid,
                                    char separator, bool weighted = false);

}  // namespace calibration
