#pragma once
// A parallel loop over indices for the searches that split their work into
// many small independent pieces.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <new>
#include <system_error>
#include <vector>

#include "calibration/platform/fp_environment.hpp"
#include "calibration/platform/worker_thread.hpp"

namespace calibration {

// Runs body(i, worker) for every i in [0, n) on up to `threads` threads, the
// calling one among them, each with traps masked; when a thread cannot be
// started, those that did (at least the calling one) share the work. The
// body must not throw (an exception leaving a worker ends the process).
template <class Body>
void ParallelFor(unsigned threads, std::size_t n, const Body& body) {
  std::atomic<std::size_t> next{0};
  const auto run = [&](unsigned worker) {
    const MaskedTraps masked;
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) body(i, worker);
  };
  std::vector<WorkerThread> pool;
  const std::size_t want = std::min<std::size_t>(threads, n);
  for (unsigned w = 1; w < want; ++w) {
    try {
      pool.emplace_back([&run, w] { run(w); });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;  // no room for the thread or its handle: the same
    }
  }
  run(0);
  for (WorkerThread& t : pool) t.join();
}

}  // namespace calibration
