#include "calibration/output/line_sink.hpp"

namespace calibration {

LineSink::LineSink(std::size_t capacity, char separator, bool drainEachLine, std::size_t smallest)
    : capacity_(0), separator_(separator), drainEachLine_(drainEachLine) {
  if (smallest == 0 || smallest > capacity) smallest = capacity;
  for (std::size_t size = capacity; size >= smallest; size /= 2) {
    storage_.reset(static_cast<char*>(std::aligned_alloc(PAGE_BYTES, WholePages(size))));
    if (storage_) {
      capacity_ = size;
      return;
    }
    if (size == smallest) return;
    if (size / 2 < smallest) size = smallest * 2;  // the last try is `smallest` itself
  }
}

bool LineSink::RenewBuffer() {
  (void)storage_.release();  // deliberately kept: its pages belong to another holder now
  storage_.reset(static_cast<char*>(std::aligned_alloc(PAGE_BYTES, WholePages(capacity_))));
  used_ = 0;
  return storage_ != nullptr;
}

void LineSink::Write(const char* text, std::size_t n) {
  while (n > 0) {
    if (used_ == capacity_) Drain();
    std::size_t chunk = capacity_ - used_;
    if (chunk > n) chunk = n;
    std::memcpy(storage_.get() + used_, text, chunk);
    used_ += chunk;
    text += chunk;
    n -= chunk;
  }
}

void BlockSink::Drain() {
  // Unreachable: a block's capacity is sized for its longest text.
  std::abort();
}

}  // namespace calibration
