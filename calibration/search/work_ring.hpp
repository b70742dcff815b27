#pragma once
// An ordered ring of work units: worker threads compute consecutive units
// into the ring's slots, and the calling thread consumes them strictly in
// order, handing each slot back for the unit one ring later. The searches
// that must give a sequential pass's answer on many cores (the result stream,
// the per-set walk) run on it.
//
// What the platform refuses is absorbed here, once: a slot that cannot be
// had (no memory) makes the ring smaller, a thread that cannot be started
// (a process limit, no room for its stack) leaves the work to those that
// did start, and with no worker at all the calling thread does every unit
// itself, in order, by the job's own single-threaded path.
//
// A job supplies
//   using Unit = ...;                    // what a slot holds
//   std::unique_ptr<Unit> NewUnit();     // a slot's unit; null (or bad_alloc) when memory is short
//   struct Worker {                      // one per worker thread, made from the job
//     explicit Worker(Job&);             // on the worker thread: must not throw
//     void Compute(std::uint64_t index, Unit& unit);
//   };
//   void Consume(std::uint64_t index, Unit& unit);  // calling thread, in order
//   void Alone(std::uint64_t index);                // calling thread, no worker running
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "calibration/platform/worker_thread.hpp"

namespace calibration {

template <class Job>
class WorkRing {
 public:
  using Unit = typename Job::Unit;

  // Prepares `units` units of `job` for up to `workers` worker threads (0:
  // the calling thread alone), with two slots per worker and two more, or as
  // many as memory allows; at least two slots are needed for one worker
  // (one computed while the other is consumed).
  WorkRing(Job& job, std::uint64_t units, unsigned workers) : job_(job), units_(units) {
    if (workers == 0) return;
    const std::size_t wanted = 2 * static_cast<std::size_t>(workers) + 2;
    try {
      slots_.reserve(wanted);
      threads_.reserve(workers);
      for (std::size_t i = 0; i < wanted; ++i) {
        auto slot = std::make_unique<Slot>();
        slot->unit = job_.NewUnit();
        if (slot->unit == nullptr) break;
        slot->freeFor.store(i, std::memory_order_relaxed);
        slots_.push_back(std::move(slot));
      }
    } catch (const std::bad_alloc&) {
    }
    if (slots_.size() >= 2) {
      const std::size_t n = std::min<std::size_t>(workers, slots_.size() - 1);
      try {
        for (std::size_t w = 0; w < n; ++w) threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        // No more threads: go on with those that started.
      } catch (const std::bad_alloc&) {
        // No room for a thread's state: the same.
      }
    }
    // Not one worker: the slots' memory goes back for the single-threaded path.
    if (threads_.empty()) slots_.clear();
  }

  WorkRing(const WorkRing&) = delete;
  WorkRing& operator=(const WorkRing&) = delete;

  ~WorkRing() {
    stop_.store(true);
    for (auto& slot : slots_) {
      slot->freeFor.store(NO_UNIT - 1);
      slot->freeFor.notify_all();
    }
    for (auto& t : threads_) t.join();
  }

  // Worker threads that run (0: every unit is done by the calling thread).
  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

  // Hands every unit to the job in order, on the calling thread.
  void Run() {
    for (std::uint64_t u = 0; u < units_; ++u) {
      if (threads_.empty()) {
        job_.Alone(u);
        continue;
      }
      Slot& slot = SlotOf(u);
      for (std::uint64_t d; (d = slot.doneFor.load(std::memory_order_acquire)) != u;) slot.doneFor.wait(d);
      job_.Consume(u, *slot.unit);
      // The slot takes the unit one ring later.
      slot.freeFor.store(u + slots_.size(), std::memory_order_release);
      slot.freeFor.notify_one();
    }
  }

 private:
  static constexpr std::uint64_t NO_UNIT = ~std::uint64_t{0};

  // `freeFor` names the unit a worker may compute into the slot next,
  // `doneFor` the unit whose results it holds. Each slot on cache lines of
  // its own, so a worker filling one does not slow the others.
  struct alignas(64) Slot {
    std::unique_ptr<Unit> unit;
    std::atomic<std::uint64_t> freeFor{NO_UNIT};
    std::atomic<std::uint64_t> doneFor{NO_UNIT};
  };

  Slot& SlotOf(std::uint64_t u) { return *slots_[u % slots_.size()]; }

  void Work() {
    typename Job::Worker worker(job_);
    for (;;) {
      const std::uint64_t u = next_.fetch_add(1);
      if (u >= units_) return;
      Slot& slot = SlotOf(u);
      for (std::uint64_t f; (f = slot.freeFor.load(std::memory_order_acquire)) != u;) {
        if (stop_.load()) return;
        slot.freeFor.wait(f);
      }
      if (stop_.load()) return;
      worker.Compute(u, *slot.unit);
      slot.doneFor.store(u, std::memory_order_release);
      slot.doneFor.notify_one();
    }
  }

  Job& job_;
  const std::uint64_t units_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<WorkerThread> threads_;
  alignas(64) std::atomic<std::uint64_t> next_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace calibration
