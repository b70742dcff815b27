#pragma once
// Standard output: result lines and prompts through one large buffer, and
// finished blocks handed to a pipe without copying.
#include <cstddef>

#include "calibration/output/line_sink.hpp"
#include "calibration/platform/failure_report.hpp"

namespace calibration {

// Standard output. A failed write ends the program with the I/O report. A
// descriptor made non-blocking by whoever shares it is waited on (poll), not
// failed. Added to the failure path, it writes what is buffered before the
// report.
class ConsoleOutput final : public LineSink, public ReportHook {
 public:
  static constexpr std::size_t CAPACITY = 1 << 20;
  // Short of memory the buffer may be smaller, down to room for the longest
  // run the engine formats at once and the report line.
  static constexpr std::size_t SMALLEST_CAPACITY = 16 << 10;
  static constexpr int PIPE_BUFFER_BYTES = 1 << 20;
  // Without a buffer (hasBuffer() false: not even SMALLEST_CAPACITY bytes
  // could be had) only BeforeReport may be called.
  ConsoleOutput(int fd, char separator, bool terminal);
  int fd() const { return fd_; }
  bool pipe() const { return pipe_; }
  // Writes what is buffered; the error code of a failed write, or 0.
  int BeforeReport() override;
  // Flushes the buffer, then writes the block straight to the descriptor.
  void WriteBlock(const char* text, std::size_t n) override;
  // A pipe takes the block's pages (SpliceBlock); anything else a copy.
  bool HandOverBlock(char* text, std::size_t n) override {
    if (pipe_) return SpliceBlock(text, n);
    WriteBlock(text, n);
    return true;
  }

  // Pipes only: flushes the buffer, then hands the block's pages to the pipe
  // without copying them (vmsplice) and drops them from this process
  // (MADV_DONTNEED). The pipe, and whatever the reader passes them on to,
  // keep the pages as they were; the block's memory may be reused at once and
  // reads as zeros. `text` must start a page, and the pages up to the end of
  // the one holding the last byte must belong to the block.
  //
  // Where the platform refuses the hand-over (a sandbox that denies
  // vmsplice) the block is copied by write(2), and so is every later one.
  // Returns false when the pipe took pages that could not be dropped (locked
  // memory refuses MADV_DONTNEED): the block's memory then must never be
  // written again. From then on blocks are copied too.
  [[nodiscard]] bool SpliceBlock(char* text, std::size_t n);

 private:
  void Drain() override;
  int WriteOut();  // 0, or the error code of a failed write
  // Writes [p, p + n) from offset `done` on, advancing `done` as bytes are
  // written; 0, or the error code of a failed write.
  int WriteAll(const char* p, std::size_t n, std::size_t& done);
  int fd_;
  bool pipe_ = false;
  bool splice_ = false;  // blocks are handed to the pipe without copying
  // Buffered bytes already written: a failure path that drains the buffer
  // after an interrupted drain writes only the rest.
  std::size_t flushed_ = 0;
};

}  // namespace calibration
