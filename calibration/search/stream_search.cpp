#include "calibration/search/stream_search.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "calibration/platform/failure_report.hpp"
#include "calibration/search/evaluation_engine.hpp"

namespace calibration {
namespace {

constexpr std::uint64_t NONE = ~std::uint64_t{0};

// One buffer of the ring. `freeFor` names the block a worker may compute into
// it next; `doneFor` names the block whose results it holds.
struct Slot {
  Slot(char separator, EmitFilter filter)
      : sink(BLOCK_COMBINATIONS * EmitLineMax(filter), separator) {}
  BlockSink sink;
  SearchBest best;
  std::uint64_t written = 0;  // combinations written; fewer than the block's at a fault
  std::atomic<std::uint64_t> freeFor{NONE};
  std::atomic<std::uint64_t> doneFor{NONE};
};

class Stream {
 public:
  // Starts up to `workers` workers with two buffers each and two more, or as
  // many as the process can have (threads or memory may run short); workers()
  // says how many run, 0 when the stream cannot run at all.
  Stream(const CalibrationInput& input, std::uint64_t first, std::uint64_t count, ResultEmit& emit,
         unsigned workers)
      : in_(input), first_(first), count_(count), emit_(emit),
        blocks_((count + BLOCK_COMBINATIONS - 1) / BLOCK_COMBINATIONS) {
    const std::size_t slots = 2 * static_cast<std::size_t>(workers) + 2;
    try {
      slots_.reserve(slots);
      threads_.reserve(workers);
      for (std::size_t i = 0; i < slots; ++i) {
        auto slot = std::make_unique<Slot>(emit.out().separator(), emit.filter());
        if (!slot->sink.hasBuffer()) break;
        slot->freeFor.store(i, std::memory_order_relaxed);
        slots_.push_back(std::move(slot));
      }
    } catch (const std::bad_alloc&) {
    }
    // A worker computes into one buffer while the writer writes another.
    if (slots_.size() < 2) return;
    workers = std::min<std::size_t>(workers, slots_.size() - 1);
    try {
      for (unsigned w = 0; w < workers; ++w) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No more threads (a process limit, or no room for another stack): go
      // on with those that started.
    }
  }

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

  ~Stream() {
    stop_.store(true);
    for (auto& slot : slots_) {
      slot->freeFor.store(NONE - 1);
      slot->freeFor.notify_all();
    }
    for (auto& t : threads_) t.join();
  }

  // The ordered writer, on the calling thread.
  void Write(SearchProgress* progress) {
    SearchBest& best = emit_.best();
    for (std::uint64_t b = 0; b < blocks_; ++b) {
      Slot& slot = SlotOf(b);
      for (std::uint64_t d; (d = slot.doneFor.load(std::memory_order_acquire)) != b;) slot.doneFor.wait(d);
      // Pages a sink still shares (they could not be dropped) must not be
      // written again: the slot takes new memory.
      if (!emit_.out().HandOverBlock(slot.sink.text(), slot.sink.size()) && !slot.sink.RenewBuffer()) {
        FailIo(ENOMEM);
      }
      CombineBest(best, slot.best);
      const std::uint64_t start = first_ + b * BLOCK_COMBINATIONS;
      const std::uint64_t length = BlockLength(b);
      if (slot.written < length) {
        // A fault flag: go on from the faulting run here, with traps on, so a
        // real fault is reported at its line. The rest of the block follows
        // if the flag came to nothing.
        EngineRange(in_, start + slot.written, length - slot.written, emit_,
                    FaultAction::RedoWithTraps);
      }
      Release(b);
      if (progress != nullptr) progress->Update(start + length, best);
    }
  }

 private:
  Slot& SlotOf(std::uint64_t block) { return *slots_[block % slots_.size()]; }

  // Lets a worker fill the block's slot with the block one ring later.
  void Release(std::uint64_t block) {
    Slot& slot = SlotOf(block);
    slot.freeFor.store(block + slots_.size(), std::memory_order_release);
    slot.freeFor.notify_one();
  }
  std::uint64_t BlockLength(std::uint64_t b) const {
    return std::min(BLOCK_COMBINATIONS, count_ - b * BLOCK_COMBINATIONS);
  }

  void Work() {
    for (;;) {
      const std::uint64_t b = next_.fetch_add(1);
      if (b >= blocks_) return;
      Slot& slot = SlotOf(b);
      for (std::uint64_t f; (f = slot.freeFor.load(std::memory_order_acquire)) != b;) {
        if (stop_.load()) return;
        slot.freeFor.wait(f);
      }
      if (stop_.load()) return;
      slot.sink.Reset();
      slot.best = SearchBest{};
      ResultEmit emit(slot.sink, slot.best, emit_.filter());
      slot.written = EngineRange(in_, first_ + b * BLOCK_COMBINATIONS, BlockLength(b), emit,
                                 FaultAction::Stop);
      slot.doneFor.store(b, std::memory_order_release);
      slot.doneFor.notify_one();
    }
  }

  const CalibrationInput& in_;
  const std::uint64_t first_, count_;
  ResultEmit& emit_;
  const std::uint64_t blocks_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::thread> threads_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace

void StreamSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                  ResultEmit& emit, unsigned threads, SearchProgress* progress) {
  if (threads > 1) {
    // A worker per core; the ordered writer on the calling thread mostly waits.
    Stream stream(input, first, count, emit, std::min(threads, MAX_WORKERS));
    if (stream.workers() > 0) {
      stream.Write(progress);
      return;
    }
    // Not one worker could be started: the single-threaded path.
  }
  // One core: the calling thread runs the engine itself, block by block.
  for (std::uint64_t done = 0; done < count;) {
    const std::uint64_t n = std::min(BLOCK_COMBINATIONS, count - done);
    EngineRange(input, first + done, n, emit, FaultAction::RedoWithTraps);
    done += n;
    if (progress != nullptr) progress->Update(first + done, emit.best());
  }
}

void StreamSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                  LineSink& out, SearchBest& best, unsigned threads, SearchProgress* progress) {
  ResultEmit emit(out, best);
  StreamSearch(input, first, count, emit, threads, progress);
}

}  // namespace calibration
