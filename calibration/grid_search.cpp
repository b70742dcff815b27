#include "calibration/grid_search.hpp"

#include "calibration/search/stream/line_search.hpp"
#include "calibration/search/walk/pruned_search.hpp"
#include "calibration/search/tables/split_search.hpp"
#include "calibration/search/stream/stream_search.hpp"

namespace calibration {
namespace {

// The modes that keep only some results (no lines, or the lines within a
// distance) go through the exact search (the split search, or the per-set
// pruned search on ranges too small for its tables), which evaluates only
// the combinations that could be kept or be the least, and hands the emit step
// the same kept results in the same order as the exhaustive walk would.
// Parts of the range it cannot bound are evaluated by the multi-core stream
// through the same emit step, so a floating-point fault there is reported at
// its line, as the exhaustive run reports it.
class EmitReceiver final : public PrunedReceiver {
 public:
  EmitReceiver(const CalibrationInput& input, ResultEmit& emit, const SearchPlan& plan)
      : input_(input), emit_(emit), plan_(plan) {}

  void Keep(const KeptEvaluation& kept) override {
    const Grid& grid = *plan_.grid;
    emit_.Emit(kept.combination, kept.evaluation, grid.SetAt(grid.PositionOf(kept.combination)));
  }
  void Exhaustive(std::uint64_t lo, std::uint64_t hi, SearchBest& best) override {
    ResultEmit part(emit_.out(), best, emit_.filter());
    StreamSearch(input_, *plan_.grid, lo, hi - lo, part, plan_.threads, nullptr);
  }
  void Decided(std::uint64_t done, const SearchBest& best) override {
    if (plan_.progress != nullptr) plan_.progress->Update(done, best);
  }
  void Advanced(std::uint64_t decided) override {
    if (plan_.progress != nullptr) plan_.progress->Update(plan_.first + decided, SearchBest{});
  }

 private:
  const CalibrationInput& input_;
  ResultEmit& emit_;
  const SearchPlan& plan_;
};

void SelectInRange(const CalibrationInput& input, ResultEmit& emit, const SearchPlan& plan) {
  PruneGoal goal;
  goal.within = plan.filter.mode == EmitMode::WithinDistance;
  goal.limit = plan.filter.within;
  EmitReceiver receiver(input, emit, plan);
  PruneStats stats;
  const SearchBest best = ExactSearch(input, *plan.grid, plan.first, plan.count, goal, plan.threads, receiver, stats);
  // The search's own least distance covers every part of the range in
  // order, kept lines and exhaustive parts alike; the emit step saw only the
  // kept lines of the pruned parts, so its fold could keep a later one of two
  // equal distances.
  emit.best() = best;
}

}  // namespace

void GridSearch(const CalibrationInput& input, LineSink& out, const SearchPlan& plan) {
  SearchBest best;
  EmitFilter filter = plan.filter;
  filter.writer = plan.writer;
  ResultEmit emit(out, best, filter);
  if (plan.filter.mode != EmitMode::AllLines) {
    SelectInRange(input, emit, plan);
  } else if (plan.lineByLine) {
    SearchRange(input, *plan.grid, plan.first, plan.count, emit);
  } else {
    StreamSearch(input, *plan.grid, plan.first, plan.count, emit, plan.threads, plan.progress);
  }
  if (plan.progress != nullptr) plan.progress->Finish();
  const bool everyLine = plan.filter.mode == EmitMode::AllLines;
  const bool within = plan.filter.mode == EmitMode::WithinDistance;
  plan.writer->Report(out, {best, everyLine, within, plan.filter.within, *plan.grid});
}

}  // namespace calibration
