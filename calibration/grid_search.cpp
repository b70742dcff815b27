#include "calibration/grid_search.hpp"

#include "calibration/search/stream/line_search.hpp"
#include "calibration/search/exact_search.hpp"
#include "calibration/search/stream/stream_search.hpp"

namespace calibration {
namespace {

// The least distance of the search as the report and the status line show
// it, with the stage-one values of its set.
SearchBest Shown(const FitBest& best, const Grid& grid) {
  if (!best.found) return {};
  return {true, best.objective, best.combination, grid.SetAt(grid.PositionOf(best.combination))};
}

// The modes that keep only some results (no lines, or the lines within a
// distance) go through the exact search of the one point scored by its
// distance, which evaluates only the combinations that could be kept or be
// the least, and hands the emit step the same kept results in the same
// order as the exhaustive walk would. Parts of the range it cannot bound
// are evaluated by the multi-core stream through the same emit step, so a
// floating-point fault there is reported at its line, as the exhaustive run
// reports it.
class EmitReceiver final : public SearchReceiver {
 public:
  EmitReceiver(const CalibrationInput& input, ResultEmit& emit, const SearchPlan& plan)
      : input_(input), emit_(emit), plan_(plan) {}

  void Keep(const KeptFit& kept) override {
    const Grid& grid = *plan_.grid;
    emit_.Emit(kept.combination, kept.evaluations[0], grid.SetAt(grid.PositionOf(kept.combination)));
  }
  void Plain(std::uint64_t lo, std::uint64_t hi, FitBest& best) override {
    SearchBest part;
    ResultEmit emit(emit_.out(), part, emit_.filter());
    StreamSearch(input_, *plan_.grid, lo, hi - lo, emit, plan_.threads, nullptr);
    if (part.found) best.Record(part.distance, part.combination);
  }
  void Decided(std::uint64_t done, const FitBest& best) override {
    if (plan_.progress != nullptr) plan_.progress->Update(done, Shown(best, *plan_.grid));
  }
  void Advanced(std::uint64_t decided) override {
    if (plan_.progress != nullptr) plan_.progress->Update(plan_.first + decided, SearchBest{});
  }

 private:
  const CalibrationInput& input_;
  ResultEmit& emit_;
  const SearchPlan& plan_;
};

// The least distance of the range by the exact search; the emit step writes
// the kept lines.
SearchBest SelectInRange(const CalibrationInput& input, ResultEmit& emit, const SearchPlan& plan) {
  SearchGoal goal;
  goal.within = plan.filter.mode == EmitMode::WithinDistance;
  goal.limit = plan.filter.within;
  EmitReceiver receiver(input, emit, plan);
  SearchStats stats;
  const std::vector<CalibrationInput> points{input};
  return Shown(ExactSearch(points, *plan.grid, plan.first, plan.count, goal, plan.threads, receiver, stats),
               *plan.grid);
}

}  // namespace

void GridSearch(const CalibrationInput& input, LineSink& out, const SearchPlan& plan) {
  SearchBest best;
  EmitFilter filter = plan.filter;
  filter.writer = plan.writer;
  if (plan.filter.mode != EmitMode::AllLines) {
    // The emit step writes the kept lines; its fold, of those lines alone,
    // is not the range's.
    SearchBest keptOnly;
    ResultEmit emit(out, keptOnly, filter);
    best = SelectInRange(input, emit, plan);
  } else {
    ResultEmit emit(out, best, filter);
    if (plan.lineByLine) {
      SearchRange(input, *plan.grid, plan.first, plan.count, emit);
    } else {
      StreamSearch(input, *plan.grid, plan.first, plan.count, emit, plan.threads, plan.progress);
    }
  }
  if (plan.progress != nullptr) plan.progress->Finish();
  const bool everyLine = plan.filter.mode == EmitMode::AllLines;
  const bool within = plan.filter.mode == EmitMode::WithinDistance;
  plan.writer->Report(out, {best, everyLine, within, plan.filter.within, *plan.grid});
}

}  // namespace calibration
