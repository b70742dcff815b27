#include "calibration/grid_search.hpp"

#include "calibration/report/report_text.hpp"
#include "calibration/search/line_search.hpp"
#include "calibration/search/stream_search.hpp"

namespace calibration {
namespace {

// The modes that keep only some results (no lines, or the lines within a
// distance): every combination of the range is evaluated by the multi-core
// stream, and the emit step keeps what the mode asks for and folds the best.
// A search that skips combinations may take this walk's place if it hands
// the emit step the same kept results in the same order and leaves the same
// best.
void SelectInRange(const CalibrationInput& input, ResultEmit& emit, const SearchPlan& plan) {
  StreamSearch(input, plan.first, plan.count, emit, plan.threads, plan.status);
}

}  // namespace

void GridSearch(const CalibrationInput& input, LineSink& out, const SearchPlan& plan) {
  SearchBest best;
  ResultEmit emit(out, best, plan.filter);
  if (plan.filter.mode != EmitMode::AllLines) {
    SelectInRange(input, emit, plan);
  } else if (plan.lineByLine) {
    SearchRange(input, plan.first, plan.count, emit);
  } else {
    StreamSearch(input, plan.first, plan.count, emit, plan.threads, plan.status);
  }
  if (plan.status != nullptr) plan.status->Clear();
  char* line = out.Reserve(REPORT_LINE_MAX);
  out.CommitLine(FormatReport(line, best, out.separator()));
  if (plan.filter.mode != EmitMode::AllLines) {
    line = out.Reserve(BEST_LINE_MAX);
    out.CommitLine(FormatBestLine(line, best, out.separator()));
  }
}

}  // namespace calibration
