/*
 * Gathers text in a fixed buffer and writes it to a descriptor, or hands whole blocks to a pipe by
 * page reference. Both block calls flush first, so text buffered earlier stays ahead of the block.
 * written_ counts the bytes the kernel has accepted by either route, which lets ReaderHasTaken
 * compare a position from SpliceBlock with what is still in the pipe.
 */
#include "calibration/console_output.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace calibration {

void LineSink::Write(const char* text, std::size_t n) {
  while (n > 0) {
    // Drain must make room or not return: with the buffer still full, chunk would be 0 and the
    // loop would never end.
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
    : LineSink(CAPACITY, separator, terminal), fd_(fd), terminal_(terminal) {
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
    written_ += static_cast<std::uint64_t>(w);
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

// The pipe refers to the caller's pages instead of copying them, so the block must stay unchanged
// until ReaderHasTaken accepts the returned position.
std::uint64_t ConsoleOutput::SpliceBlock(const char* text, std::size_t n) {
  Flush();
  while (n > 0) {
    iovec iov{const_cast<char*>(text), n};
    const ssize_t w = ::vmsplice(fd_, &iov, 1, 0);
    if (w < 0) {
      if (errno == EINTR) continue;
      FailIo(errno);
    }
    text += w;
    n -= static_cast<std::size_t>(w);
    written_ += static_cast<std::uint64_t>(w);
  }
  return written_;
}

bool ConsoleOutput::ReaderHasTaken(std::uint64_t end) const {
  int unread = 0;
  if (::ioctl(fd_, FIONREAD, &unread) != 0 || unread < 0) return false;
  const auto inPipe = static_cast<std::uint64_t>(unread);
  // With 10000 bytes written and 3000 unread, the reader has taken 7000, so an end of 7000 passes
  // and 7001 does not. The first test keeps the unsigned subtraction from wrapping.
  return inPipe <= written_ && written_ - inPipe >= end;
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

// Returns the error where Drain would call FailIo, because the report path is already running.
int ConsoleOutput::DrainForReport() { return WriteOut(); }

}  // namespace calibration
