#pragma once
// The grid search: the combinations of a range of the grid in odometer
// order, each handed to the emit step (which writes what the mode keeps and
// folds the least distance), then the report line of the least distance with
// the stage-one values of its combination. How it runs (line by line, on
// several cores, what shows its progress) is decided by the caller, once.
#include <cstdint>

#include "calibration/model/calibration_input.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/output/line_sink.hpp"
#include "calibration/output/report_writer.hpp"
#include "calibration/search/stream/emit.hpp"
#include "calibration/search/search_progress.hpp"

namespace calibration {

struct SearchPlan {
  const Grid* grid = &BuiltInGrid();        // the grid searched (outlives the search)
  std::uint64_t first = 0;                  // first combination (0-based)
  std::uint64_t count = COMBINATION_COUNT;  // combinations in the range
  EmitFilter filter;                        // every line, the lines within a distance, or none
  const ReportWriter* writer = nullptr;     // writes the kept combinations and the report (required)
  // Every line evaluated and written on its own, as a terminal shows it;
  // otherwise the staged engine on `threads` cores (1: the calling thread).
  bool lineByLine = false;
  unsigned threads = 1;
  SearchProgress* progress = nullptr;       // what shows how far the search is, or none
};

// The range, then the report (the plan's writer: in text the report line
// and, when the mode keeps only some lines, the line of the best
// combination's number and stage-two values). The plan's writer is the emit
// step's too, for the kept combinations.
void GridSearch(const CalibrationInput& input, LineSink& out, const SearchPlan& plan);

}  // namespace calibration
