#pragma once
// The console dialogue: ten prompts with one typed number each, the point in
// decimal degrees and radians, the grid search, and the closing wait.
#include "calibration/grid_search.hpp"
#include "calibration/output/line_sink.hpp"

namespace calibration {

// The dialogue on standard input and `out` (standard output): the ten values,
// the grid search as `plan` says, the closing wait. Returns the exit status
// (0); every failure ends the process through the failure report instead.
int RunDialogue(LineSink& out, const SearchPlan& plan);

}  // namespace calibration
