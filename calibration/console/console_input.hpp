#pragma once
// Byte-level reading of the console: one typed number per line, and the
// closing wait for the Enter key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calibration/text/typed_number.hpp"

namespace calibration {

// Longest token taken from a run of non-blank bytes; the rest of the run is
// discarded with the rest of the line.
inline constexpr std::size_t TOKEN_MAX = 64;

// Byte 26 (Ctrl-Z) ends input for good wherever it stands.
inline constexpr unsigned char END_OF_INPUT_BYTE = 26;

struct ReadOutcome {
  enum class Status {
    Ok,        // value holds the number (0 when input had ended)
    Invalid,   // the token was invalid; the rest of its line has been discarded
    Overflow,  // the token's value lies beyond the double range
    IoError,   // reading failed; error holds the platform's error code
  };
  Status status;
  double value;
  int error;
};

class ConsoleInput {
 public:
  // Reads from a file descriptor.
  explicit ConsoleInput(int fd);
  // Reads from bytes in memory (for tests); `bytes` must outlive the reader.
  explicit ConsoleInput(std::string_view bytes);

  ConsoleInput(const ConsoleInput&) = delete;
  ConsoleInput& operator=(const ConsoleInput&) = delete;

  // Skips bytes 0..32, takes a token of at most 64 bytes, discards the rest of
  // the line and converts the token. At end of input the value is 0.
  ReadOutcome ReadNumber();

  // Reads and discards one line (up to and including a line feed, or to end of
  // input). Returns 0, or the platform's error code when reading failed.
  int SkipLine();

 private:
  static constexpr int END = -1;
  static constexpr int FAILED = -2;

  int Peek();
  void Advance() { ++cur_; }
  bool Refill();

  int fd_;
  bool ended_ = false;
  int error_ = 0;
  const unsigned char* cur_ = nullptr;
  const unsigned char* end_ = nullptr;
  unsigned char buffer_[4096];
};

}  // namespace calibration
