#pragma once
// The bound in force shared by the threads of a search: the least of the
// distances found and of the upper bounds of distances met so far, each at
// least the range's least distance, so it only ever comes down.
#include <atomic>
#include <bit>
#include <cstdint>
#include <limits>

namespace calibration {

// Distances and objectives are non-negative doubles (or infinity), whose bit
// patterns order as the values do, so the least is kept by a compare-and-swap
// on the bits.
class SharedBound {
 public:
  // `initial`: the bound before anything is found (the largest double, or
  // infinity where a lower bound may itself be infinite and must not count
  // as beyond it).
  explicit SharedBound(double initial = std::numeric_limits<double>::max())
      : bits_(std::bit_cast<std::uint64_t>(initial)) {}
  double Get() const { return std::bit_cast<double>(bits_.load(std::memory_order_relaxed)); }
  void Lower(double d) {
    const std::uint64_t b = std::bit_cast<std::uint64_t>(d);
    std::uint64_t cur = bits_.load(std::memory_order_relaxed);
    while (b < cur && !bits_.compare_exchange_weak(cur, b, std::memory_order_relaxed)) {
    }
  }

 private:
  std::atomic<std::uint64_t> bits_;
};

}  // namespace calibration
