// Console reading: bytes in, the sequence of ReadNumber and SkipLine
// outcomes out; then real file descriptors for read errors and closed pipes.
#include "calibration/console/console_input.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace calibration {
namespace {

using Status = ReadOutcome::Status;

// One step of a reading session: a ReadNumber with its expected outcome, or
// a SkipLine (which returns 0 unless reading failed).
struct Step {
  enum Kind { Read, Skip } kind;
  Status status;
  double value;
};

Step Num(double v) { return {Step::Read, Status::Ok, v}; }
Step Bad() { return {Step::Read, Status::Invalid, 0.0}; }
Step Big() { return {Step::Read, Status::Overflow, 0.0}; }
Step Line() { return {Step::Skip, Status::Ok, 0.0}; }

struct SessionCase {
  const char* hazard;
  std::string bytes;
  std::vector<Step> steps;
};

void RunSession(ConsoleInput& in, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& s = steps[i];
    if (s.kind == Step::Skip) {
      EXPECT_EQ(in.SkipLine(), 0);
      continue;
    }
    const ReadOutcome got = in.ReadNumber();
    EXPECT_EQ(got.status, s.status);
    EXPECT_EQ(got.error, 0);
    if (s.status == Status::Ok) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got.value), std::bit_cast<std::uint64_t>(s.value))
          << "got " << got.value << ", expected " << s.value;
    }
  }
}

void CheckSessions(const std::vector<SessionCase>& cases) {
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.hazard);
    ConsoleInput in(c.bytes);
    RunSession(in, c.steps);
  }
}

std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s += static_cast<char>(c);
  return s;
}

TEST(ConsoleInput, FirstNumberOfALine) {
  CheckSessions({
      {"rest of the line discarded", "55 45 20\n45\n", {Num(55), Num(45), Num(0)}},
      {"tab after the token", "37\t37 0\n39\n", {Num(37), Num(39)}},
      {"CR LF ends a line", "1 9\r\n2\r\n", {Num(1), Num(2), Num(0)}},
      {"CR alone does not end a line", "5\r6\n7\n", {Num(5), Num(7)}},
      {"CR alone inside the discarded rest", "5 x\r6\r\n7\n", {Num(5), Num(7)}},
      {"last line without a line feed", "1\n2\n3", {Num(1), Num(2), Num(3), Num(0)}},
      {"negative zero", "-0\n", {Num(-0.0), Num(0.0)}},
  });
}

// Bytes 0..32 other than 26 are blanks, line breaks included.
TEST(ConsoleInput, SkipsBlanksAndEmptyLines) {
  std::string blanks;
  for (int c = 0; c <= 32; ++c) {
    if (c != END_OF_INPUT_BYTE) blanks += static_cast<char>(c);
  }
  CheckSessions({
      {"empty lines", "\n\n\r\n  \t\n55\n", {Num(55)}},
      {"every control byte (a line feed among them)", blanks + "7\n" + blanks + "8" + blanks + "9\n10\n", {Num(7), Num(8), Num(9), Num(10)}},
      {"NUL ends a token", Bytes({'5', 0, '7', '\n', '3', '\n'}), {Num(5), Num(3)}},
      {"DEL is not a blank", Bytes({'5', 127, '\n', '3', '\n'}), {Bad(), Num(3)}},
  });
}

// End of input gives 0 for every remaining read, without an error.
TEST(ConsoleInput, EndOfInput) {
  CheckSessions({
      {"empty input", "", {Num(0), Num(0), Num(0), Line(), Num(0)}},
      {"blanks only", "  \r\n\n\t", {Num(0), Num(0)}},
      {"three values of ten", "55\n45\n20\n", {Num(55), Num(45), Num(20), Num(0), Num(0), Num(0), Line()}},
  });
}

// Byte 26 ends input for good wherever it stands; a token cut by it counts.
TEST(ConsoleInput, CtrlZEndsInput) {
  const std::string z(1, static_cast<char>(END_OF_INPUT_BYTE));
  CheckSessions({
      {"at the start", z + "5\n6\n", {Num(0), Num(0)}},
      {"after blanks", "  \n" + z + " 5\n", {Num(0), Num(0)}},
      {"mid-token", "12" + z + "34\n56\n", {Num(12), Num(0), Num(0)}},
      {"in the discarded rest", "7 junk " + z + "\n8\n", {Num(7), Num(0)}},
      {"on a later line", "1\n2" + z + "\n3\n", {Num(1), Num(2), Num(0)}},
      {"invalid token before it", "1e" + z + "5\n", {Bad(), Num(0)}},
      {"during the closing wait", "1\nabc" + z + "\n4\n", {Num(1), Line(), Num(0), Line(), Num(0)}},
  });
}

// At most 64 bytes make a token; a longer run is cut and the cut token is
// judged by the grammar; the rest of the line goes.
TEST(ConsoleInput, TokenLengthLimit) {
  const std::string ones64 = "1" + std::string(63, '0');  // 1E63
  const std::string exp65 = "1" + std::string(62, '0') + "e5";  // cut after "e"
  CheckSessions({
      {"64 bytes taken whole", ones64 + "\n2\n", {Num(1e63), Num(2)}},
      {"65 bytes cut after 64", ones64 + "0\n2\n", {Num(1e63), Num(2)}},
      {"long run cut, rest of line discarded", ones64 + std::string(200, '7') + " 9\n2\n", {Num(1e63), Num(2)}},
      {"cut leaves an exponent letter without digits", exp65 + "\n3\n", {Bad(), Num(3)}},
      {"cut removes an invalid tail", std::string(64, '9').replace(0, 1, "1") + "x\n", {Num(2e63)}},
  });
}

// An invalid token is reported after its line has been discarded.
TEST(ConsoleInput, InvalidAfterLineDiscarded) {
  CheckSessions({
      {"decimal comma", "55,75 3\n8\n", {Bad(), Num(8)}},
      {"exponent letter alone", "1e\n2\n", {Bad(), Num(2)}},
      {"lone sign", "+\n-\n4\n", {Bad(), Bad(), Num(4)}},
      {"byte above 127", "\xc3\xa9 5\r\n6\r\n", {Bad(), Num(6)}},
      {"invalid last line", "1.2.3", {Bad(), Num(0)}},
      {"overflow", "1E400 7\n2\n", {Big(), Num(2)}},
      {"below the range", "1E-400\n", {Num(0)}},
  });
}

TEST(ConsoleInput, SkipLine) {
  CheckSessions({
      {"discards one line", "55\nabc def\n7\n", {Num(55), Line(), Num(7)}},
      {"an empty line", "\n7\n", {Line(), Num(7)}},
      {"CR alone stays in the line", "a\rb\n7\n", {Line(), Num(7)}},
      {"at end of input", "", {Line(), Line(), Num(0)}},
      {"a line without a line feed", "abc", {Line(), Num(0)}},
  });
}

// A token straddling the end of one read(2) buffer and the start of the next.
TEST(ConsoleInput, TokenAcrossBufferRefill) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string bytes = std::string(4094, ' ') + "123 4\n" + std::string(5000, '\n') + "-6.5";
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fds[1]);
  ConsoleInput in(fds[0]);
  RunSession(in, {Num(123), Num(-6.5), Num(0), Num(0)});
  close(fds[0]);
}

// A pipe whose writer has closed is end of input, not a failure.
TEST(ConsoleInput, ClosedPipeIsEndOfInput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "42\n", 3), 3);
  close(fds[1]);
  ConsoleInput in(fds[0]);
  RunSession(in, {Num(42), Num(0), Line(), Num(0)});
  close(fds[0]);
}

// A failing read(2) reports the platform's error code: reading a directory
// fails with EISDIR (21 on Linux).
TEST(ConsoleInput, ReadErrorReportsErrno) {
  static_assert(EISDIR == 21);
  const int fd = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  {
    ConsoleInput in(fd);
    const ReadOutcome got = in.ReadNumber();
    EXPECT_EQ(got.status, Status::IoError);
    EXPECT_EQ(got.error, EISDIR);
    EXPECT_EQ(in.SkipLine(), EISDIR);
  }
  {
    ConsoleInput in(fd);
    EXPECT_EQ(in.SkipLine(), EISDIR);
  }
  close(fd);
}

}  // namespace
}  // namespace calibration
