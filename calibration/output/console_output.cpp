#include "calibration/output/console_output.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "calibration/platform/descriptor_wait.hpp"

namespace calibration {

ConsoleOutput::ConsoleOutput(int fd, char separator, bool terminal)
    : LineSink(CAPACITY, separator, terminal, SMALLEST_CAPACITY), fd_(fd) {
  // A larger pipe buffer lets the reader take bigger pieces at a time.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    pipe_ = true;
    splice_ = true;
    ::fcntl(fd, F_SETPIPE_SZ, PIPE_BUFFER_BYTES);
  }
}

int ConsoleOutput::WriteAll(const char* p, std::size_t n, std::size_t& done) {
  while (done < n) {
    const ssize_t w = ::write(fd_, p + done, n - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (WouldBlock(errno) && WaitUntilReady(fd_, POLLOUT)) continue;
      return errno;
    }
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

int ConsoleOutput::WriteOut() {
  const int error = WriteAll(data(), used(), flushed_);
  if (error == 0) {
    Clear();
    flushed_ = 0;
  }
  return error;
}

void ConsoleOutput::WriteBlock(const char* text, std::size_t n) {
  Flush();
  std::size_t done = 0;
  const int error = WriteAll(text, n, done);
  if (error != 0) FailIo(error);
}

bool ConsoleOutput::SpliceBlock(char* text, std::size_t n) {
  Flush();
  std::size_t handed = 0;  // bytes whose pages the pipe took
  while (splice_ && handed < n) {
    iovec iov{text + handed, n - handed};
    const ssize_t w = ::vmsplice(fd_, &iov, 1, 0);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (WouldBlock(errno) && WaitUntilReady(fd_, POLLOUT)) continue;
      if (errno == EPIPE) FailIo(errno);  // the reader has gone
      // Refused (a sandbox's ENOSYS or EPERM, EINVAL, ENOMEM): copy instead,
      // this block's rest and every later block.
      splice_ = false;
      break;
    }
    handed += static_cast<std::size_t>(w);
  }
  std::size_t done = handed;
  const int error = WriteAll(text, n, done);
  if (error != 0) FailIo(error);
  if (handed == 0) return true;
  // The pipe holds its own references to the pages; dropping ours means no
  // later write to this memory can reach them.
  if (::madvise(text, WholePages(handed), MADV_DONTNEED) == 0) return true;
  splice_ = false;  // locked memory: the pages stay shared, so copy from now on
  return false;
}

void ConsoleOutput::Drain() {
  const int error = WriteOut();
  if (error != 0) {
    Clear();  // the failed bytes are not written again by the report path
    flushed_ = 0;
    FailIo(error);
  }
}

int ConsoleOutput::BeforeReport() { return WriteOut(); }

}  // namespace calibration
