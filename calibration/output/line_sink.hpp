#pragma once
// The line sinks: buffers that lines are formatted into in place, and where
// their bytes go (standard output is ConsoleOutput's; a worker's block; memory
// for tests and benchmarks; nowhere).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace calibration {

// Sink buffers start a page, so that a finished block can be handed over as
// whole pages.
inline constexpr std::size_t PAGE_BYTES = 4096;
constexpr std::size_t WholePages(std::size_t n) { return (n + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES; }

// A buffer that lines are formatted into in place. When it cannot take the
// next line it is drained; a sink that shows each line at once drains after
// every line. The decimal separator of the number renderings travels with it.
class LineSink {
 public:
  // The buffer starts a page and is not cleared: only the pages that lines
  // reach are touched. When `capacity` bytes cannot be had, halves of it are
  // tried down to `smallest` (0: `capacity` only); when not even that can be
  // had, the sink has no buffer (hasBuffer() is false) and must not be used.
  LineSink(std::size_t capacity, char separator, bool drainEachLine, std::size_t smallest = 0);
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;

  char separator() const { return separator_; }
  bool hasBuffer() const { return storage_ != nullptr; }
  std::size_t capacity() const { return capacity_; }

  // Room for at least n bytes at the end of the buffer (n <= capacity).
  char* Reserve(std::size_t n) {
    if (capacity_ - used_ < n) Drain();
    return storage_.get() + used_;
  }
  // Adds the n bytes written at Reserve's pointer as one finished line.
  void CommitLine(std::size_t n) {
    used_ += n;
    if (drainEachLine_) Drain();
  }
  // Adds n bytes written at Reserve's pointer (one or more finished lines).
  void Commit(std::size_t n) { used_ += n; }
  // Whether every line is shown at once (a terminal).
  bool drainsEachLine() const { return drainEachLine_; }
  void Write(const char* text, std::size_t n);
  // Writes a finished block of lines made elsewhere, after what is buffered.
  virtual void WriteBlock(const char* text, std::size_t n) { Write(text, n); }
  // Hands over a finished block of lines made elsewhere, after what is
  // buffered. `text` must start a page, and the pages up to the end of the
  // one holding the last byte must belong to the block: a sink may take the
  // pages themselves (a pipe does), after which the block's memory reads as
  // zeros; it may be reused at once. Returns false when the sink took pages
  // it could not detach from this process: the block's memory then must
  // never be written again (the caller takes new memory for the next block).
  [[nodiscard]] virtual bool HandOverBlock(char* text, std::size_t n) {
    WriteBlock(text, n);
    return true;
  }
  void Flush() {
    if (used_ != 0) Drain();
  }

 protected:
  ~LineSink() = default;
  // Takes the buffered bytes [data(), data() + used()) and empties the buffer.
  virtual void Drain() = 0;
  char* data() const { return storage_.get(); }
  std::size_t used() const { return used_; }
  void Clear() { used_ = 0; }
  // Leaves the buffer's memory to whoever still holds its pages (it is never
  // written or freed again) and takes a new buffer of the same capacity;
  // false, and no buffer, when none can be had.
  bool RenewBuffer();

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> storage_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  char separator_;
  bool drainEachLine_;
};

// A fixed buffer for one block of lines made by a worker thread. It never
// drains: the capacity covers the block's longest possible text.
class BlockSink final : public LineSink {
 public:
  BlockSink(std::size_t capacity, char separator) : LineSink(capacity, separator, false) {}
  char* text() const { return data(); }
  std::size_t size() const { return used(); }
  void Reset() { Clear(); }
  using LineSink::RenewBuffer;

 private:
  void Drain() override;
};

// Collects everything in memory (tests and benchmarks).
class StringSink final : public LineSink {
 public:
  explicit StringSink(char separator = '.', std::size_t capacity = 1 << 16)
      : LineSink(capacity, separator, false) {}
  const std::string& text() {
    Flush();
    return text_;
  }

 private:
  void Drain() override {
    text_.append(data(), used());
    Clear();
  }
  std::string text_;
};

// Counts bytes and discards them (benchmarks).
class DiscardSink final : public LineSink {
 public:
  explicit DiscardSink(char separator = '.', std::size_t capacity = 1 << 20)
      : LineSink(capacity, separator, false) {}
  std::size_t bytes() {
    Flush();
    return bytes_;
  }

 private:
  void Drain() override {
    bytes_ += used();
    Clear();
  }
  std::size_t bytes_ = 0;
};

}  // namespace calibration
