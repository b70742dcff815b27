#include "calibration/search/stream/stream_search.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "calibration/platform/failure_report.hpp"
#include "calibration/search/stream/evaluation_engine.hpp"
#include "calibration/search/work_ring.hpp"

namespace calibration {
namespace {

// The blocks of the stream as units of the work ring: a worker evaluates a
// block into its unit's buffer and stops before a run that raises a fault
// flag; the calling thread writes the blocks in order and folds their least
// distances.
class StreamJob {
 public:
  // One block's lines, least distance and how far the worker got.
  struct Unit {
    Unit(char separator, EmitFilter filter)
        : sink(BLOCK_COMBINATIONS * EmitLineMax(filter), separator) {}
    BlockSink sink;
    SearchBest best;
    std::uint64_t written = 0;  // combinations written; fewer than the block's at a fault
  };

  struct Worker {
    explicit Worker(StreamJob& job) : job(job) {}
    void Compute(std::uint64_t b, Unit& unit) const {
      unit.sink.Reset();
      unit.best = SearchBest{};
      ResultEmit emit(unit.sink, unit.best, job.emit_.filter());
      unit.written = EngineRange(job.in_, job.grid_, job.Start(b), job.Length(b), emit, FaultAction::Stop);
    }
    StreamJob& job;
  };

  StreamJob(const CalibrationInput& input, const Grid& grid, std::uint64_t first, std::uint64_t count,
            ResultEmit& emit, SearchProgress* progress)
      : in_(input), grid_(grid), first_(first), count_(count), emit_(emit), progress_(progress) {}

  std::uint64_t blocks() const { return (count_ + BLOCK_COMBINATIONS - 1) / BLOCK_COMBINATIONS; }

  // A block buffer, or null when its memory cannot be had.
  std::unique_ptr<Unit> NewUnit() const {
    auto unit = std::make_unique<Unit>(emit_.out().separator(), emit_.filter());
    if (!unit->sink.hasBuffer()) unit.reset();
    return unit;
  }

  // The ordered writer.
  void Consume(std::uint64_t b, Unit& unit) {
    // Pages a sink still shares (they could not be dropped) must not be
    // written again: the unit takes new memory.
    if (!emit_.out().HandOverBlock(unit.sink.text(), unit.sink.size()) && !unit.sink.RenewBuffer()) {
      FailIo(ENOMEM);
    }
    CombineBest(emit_.best(), unit.best);
    if (unit.written < Length(b)) {
      // A fault flag: go on from the faulting run here, with traps on, so a
      // real fault is reported at its line. The rest of the block follows
      // if the flag came to nothing.
      EngineRange(in_, grid_, Start(b) + unit.written, Length(b) - unit.written, emit_, FaultAction::RedoWithTraps);
    }
    Report(b);
  }

  // No worker: the calling thread runs the engine itself, straight into the
  // output, with traps on.
  void Alone(std::uint64_t b) {
    EngineRange(in_, grid_, Start(b), Length(b), emit_, FaultAction::RedoWithTraps);
    Report(b);
  }

 private:
  std::uint64_t Start(std::uint64_t b) const { return first_ + b * BLOCK_COMBINATIONS; }
  std::uint64_t Length(std::uint64_t b) const { return std::min(BLOCK_COMBINATIONS, count_ - b * BLOCK_COMBINATIONS); }
  void Report(std::uint64_t b) {
    if (progress_ != nullptr) progress_->Update(Start(b) + Length(b), emit_.best());
  }

  const CalibrationInput& in_;
  const Grid& grid_;
  const std::uint64_t first_, count_;
  ResultEmit& emit_;
  SearchProgress* const progress_;
};

}  // namespace

void StreamSearch(const CalibrationInput& input, const Grid& grid, std::uint64_t first,
                  std::uint64_t count, ResultEmit& emit, unsigned threads, SearchProgress* progress) {
  StreamJob job(input, grid, first, count, emit, progress);
  // A worker per core, the ordered writer on the calling thread (it mostly
  // waits); one core: the calling thread alone.
  WorkRing<StreamJob> ring(job, job.blocks(), threads > 1 ? std::min(threads, MAX_WORKERS) : 0);
  ring.Run();
}

void StreamSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                  ResultEmit& emit, unsigned threads, SearchProgress* progress) {
  StreamSearch(input, BuiltInGrid(), first, count, emit, threads, progress);
}

void StreamSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                  LineSink& out, SearchBest& best, unsigned threads, SearchProgress* progress) {
  ResultEmit emit(out, best);
  StreamSearch(input, first, count, emit, threads, progress);
}

}  // namespace calibration
