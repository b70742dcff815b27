#pragma once
// The console dialogue: ten prompts with one typed number each, the point in
// decimal degrees and radians, the grid search, and the closing wait.
#include "calibration/model/calibration_input.hpp"

namespace calibration {

class LineSink;

// The search run after the tenth value: writes the result lines and the report.
using SearchFunction = void (*)(const CalibrationInput& input, LineSink& out);

// The whole run on standard input and output; returns the exit status (0).
// Every failure ends the process through the failure report instead.
// `search` is the grid search; tests pass a short one.
int RunDialogue(const char* argv0, SearchFunction search);

}  // namespace calibration
