#pragma once
// Waiting on a console descriptor that answers EAGAIN. Standard input and
// output are shared with the shell and the programs around this one; any of
// them may set O_NONBLOCK on the open file, and then a read or write that
// cannot go on at once fails with EAGAIN instead of waiting. That is no
// failure: wait until the descriptor is ready and go on.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace calibration {

// Whether errno says "would block".
inline bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT), or reports an
// error or hang-up that the next read or write returns. False only when
// poll itself fails. Async-signal-safe.
inline bool WaitUntilReady(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&p, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// Whether `fd` can take a write now, without waiting.
inline bool ReadyToWrite(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

// Writes all of `text` to `fd`, waiting where the descriptor was made
// non-blocking by whoever shares it. Returns 0, or the errno of the write
// that failed (EIO for a write that took nothing).
inline int WriteWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && WouldBlock(errno)) {
      if (!WaitUntilReady(fd, POLLOUT)) return errno;
    } else {
      return n < 0 ? errno : EIO;
    }
  }
  return 0;
}

}  // namespace calibration
