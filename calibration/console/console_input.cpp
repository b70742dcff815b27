/*
 * Reads numbers line by line from a descriptor or from bytes in memory. ReadNumber and SkipLine
 * look at each byte through Peek, which calls Refill once the current span is used up. End of
 * input is remembered in ended_, while a read failure leaves its errno in error_.
 */
#include "calibration/console/console_input.hpp"

#include <unistd.h>

#include <cerrno>

#include "calibration/platform/descriptor_wait.hpp"

namespace calibration {

ConsoleInput::ConsoleInput(int fd) : fd_(fd) {}

// The bytes are not copied, so they must outlive this object; with fd_ at -1, Refill reports their
// end as end of input.
ConsoleInput::ConsoleInput(std::string_view bytes) : fd_(-1) {
  cur_ = reinterpret_cast<const unsigned char*>(bytes.data());
  end_ = cur_ + bytes.size();
}

bool ConsoleInput::Refill() {
  if (fd_ < 0) return false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n > 0) {
      cur_ = buffer_;
      end_ = buffer_ + n;
      return true;
    }
    if (n == 0) return false;  // end of stream, or a pipe closed by the writer
    if (errno == EINTR) continue;
    // Made non-blocking by whoever shares it: wait for input.
    if (WouldBlock(errno) && WaitUntilReady(fd_, POLLIN)) continue;
    error_ = errno;
    return false;
  }
}

int ConsoleInput::Peek() {
  if (ended_) return END;
  if (cur_ == end_ && !Refill()) {
    if (error_ != 0) return FAILED;
    ended_ = true;
    return END;
  }
  if (*cur_ == END_OF_INPUT_BYTE) {
    // The marker byte is not consumed; the flag keeps later calls from reading the descriptor
    // again.
    ended_ = true;
    return END;
  }
  return *cur_;
}

// Blank lines are skipped as leading whitespace, and input that ends before a token gives Ok with
// 0.
ReadOutcome ConsoleInput::ReadNumber() {
  int c;
  while ((c = Peek()) >= 0 && c <= 32) Advance();
  if (c == FAILED) return {ReadOutcome::Status::IoError, 0.0, error_};
  if (c == END) return {ReadOutcome::Status::Ok, 0.0, 0};

  char token[TOKEN_MAX];
  std::size_t length = 0;
  while (length < TOKEN_MAX && (c = Peek()) > 32) {
    token[length++] = static_cast<char>(c);
    Advance();
  }
  // Dropped before parsing, so even an invalid entry leaves the next read on a fresh line: "12
  // abc" yields 12.
  const int skipError = SkipLine();
  if (skipError != 0) return {ReadOutcome::Status::IoError, 0.0, skipError};

  const TypedNumber number = ParseTypedNumber(std::string_view(token, length));
  switch (number.status) {
    case TypedNumber::Status::Ok:
      return {ReadOutcome::Status::Ok, number.value, 0};
    case TypedNumber::Status::Overflow:
      return {ReadOutcome::Status::Overflow, number.value, 0};
    case TypedNumber::Status::Invalid:
      break;
  }
  return {ReadOutcome::Status::Invalid, 0.0, 0};
}

int ConsoleInput::SkipLine() {
  int c;
  while ((c = Peek()) >= 0) {
    Advance();
    if (c == '\n') return 0;
  }
  // A last line without a newline counts as skipped.
  return c == FAILED ? error_ : 0;
}

}  // namespace calibration
