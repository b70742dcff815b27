#include "calibration/console_output.hpp"

#include <unistd.h>

#include <cerrno>

namespace calibration {

void LineSink::Write(const char* text, std::size_t n) {
  while (n > 0) {
    if (used_ == storage_.size()) Drain();
    std::size_t chunk = storage_.size() - used_;
    if (chunk > n) chunk = n;
    std::memcpy(storage_.data() + used_, text, chunk);
    used_ += chunk;
    text += chunk;
    n -= chunk;
  }
}

ConsoleOutput::ConsoleOutput(int fd, char separator, bool terminal)
    : LineSink(CAPACITY, separator, terminal), fd_(fd), terminal_(terminal) {}

int ConsoleOutput::WriteOut() {
  const char* p = data();
  std::size_t n = used();
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  Clear();
  return 0;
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
