#include "calibration/console/console_output.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace calibration {

namespace {
constexpr std::size_t PAGE_BYTES = 4096;
std::size_t WholePages(std::size_t n) { return (n + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES; }
}  // namespace

LineSink::LineSink(std::size_t capacity, char separator, bool drainEachLine)
    : storage_(static_cast<char*>(std::aligned_alloc(PAGE_BYTES, WholePages(capacity)))),
      capacity_(capacity), separator_(separator), drainEachLine_(drainEachLine) {
  if (!storage_) std::abort();  // out of memory at start-up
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

ConsoleOutput::ConsoleOutput(int fd, char separator, bool terminal)
    : LineSink(CAPACITY, separator, terminal), fd_(fd) {
  // A larger pipe buffer lets the reader take bigger pieces at a time.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    pipe_ = true;
    ::fcntl(fd, F_SETPIPE_SZ, PIPE_BUFFER_BYTES);
  }
}

int ConsoleOutput::WriteAll(const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

int ConsoleOutput::WriteOut() {
  const int error = WriteAll(data(), used());
  if (error == 0) Clear();
  return error;
}

void ConsoleOutput::WriteBlock(const char* text, std::size_t n) {
  Flush();
  const int error = WriteAll(text, n);
  if (error != 0) FailIo(error);
}

void ConsoleOutput::SpliceBlock(char* text, std::size_t n) {
  Flush();
  char* const pages = text;
  const std::size_t length = n;
  while (n > 0) {
    iovec iov{text, n};
    const ssize_t w = ::vmsplice(fd_, &iov, 1, 0);
    if (w < 0) {
      if (errno == EINTR) continue;
      FailIo(errno);
    }
    text += w;
    n -= static_cast<std::size_t>(w);
  }
  // The pipe holds its own references to the pages; dropping ours means no
  // later write to this memory can reach them.
  if (length > 0 && ::madvise(pages, WholePages(length), MADV_DONTNEED) != 0) std::abort();
}

void BlockSink::Drain() {
  // Unreachable: a block's capacity is sized for its longest text.
  std::abort();
}

void ConsoleOutput::Drain() {
  const int error = WriteOut();
  if (error != 0) {
    Clear();  // the failed bytes are not written again by the report path
    FailIo(error);
  }
}

int ConsoleOutput::DrainForReport() { return WriteOut(); }

}  // namespace calibration
