// The result stream of the built program on one core and on several: the
// bytes that reach a real pipe, the report of a reader that goes away and
// the report of an arithmetic fault must not depend on how many CPUs the
// program may use. Each run on several CPUs is compared with a run confined
// to one CPU, where the program evaluates the grid on a single thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/program.hpp"

namespace e2e {
namespace {

const std::string I_O_ERROR_32 = Report("EInOutError", "I/O error 32.");

// The first `count` CPUs this test may use, or none when it has fewer.
std::vector<int> FirstCpus(std::size_t count) {
  std::vector<int> cpus = support::UsableCpus();
  if (cpus.size() < count) return {};
  cpus.resize(count);
  return cpus;
}

support::StreamResult ReadLines(const std::string& input, const std::vector<int>& cpus,
                                std::size_t lines) {
  support::StreamOptions options;
  options.program = DATUMFIT_BINARY;
  options.stdinBytes = input;
  options.cpus = cpus;
  options.stdoutLineLimit = lines;
  options.keepStdoutBytes = 4096;
  return support::RunStream(options);
}

void ExpectEndedByClosedPipe(const support::StreamResult& r) {
  EXPECT_EQ(r.startError, "");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.signal, 0);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(MaskAddress(r.err), I_O_ERROR_32);
}

// Three million lines (about 130 MB, 133 blocks of the three innermost axes
// and past the first dx2 step at 2,361,555) with 1, 2, 3 and all CPUs.
TEST(ParallelStream, SameBytesOnAnyNumberOfCpus) {
  constexpr std::size_t LINES = 3000000;
  const support::StreamResult one = ReadLines(ExampleInput(), FirstCpus(1), LINES);
  ASSERT_EQ(one.outLines, LINES);
  ASSERT_TRUE(one.out.starts_with(Prompts(10) + std::string(EXAMPLE_FIRST_LINE))) << one.out.substr(0, 300);
  ExpectEndedByClosedPipe(one);
  const std::size_t all = support::UsableCpus().size();
  for (std::size_t count : {std::size_t{2}, std::size_t{3}, all}) {
    SCOPED_TRACE(std::to_string(count) + " CPUs");
    if (count < 2 || count > all) continue;  // not on this machine
    const support::StreamResult r = ReadLines(ExampleInput(), FirstCpus(count), LINES);
    EXPECT_EQ(r.outLines, LINES);
    EXPECT_EQ(r.outBytes, one.outBytes);
    EXPECT_EQ(r.outHash, one.outHash);
    ExpectEndedByClosedPipe(r);
  }
}

// A reader that leaves after k lines: the lines it took are those of the
// single-threaded stream, whether k ends inside a block, at a block's end
// (22,491 combinations) or just after it; then the I/O report, status 1.
TEST(ParallelStream, ReaderLeavingAfterKLines) {
  const std::vector<int> all = support::UsableCpus();
  for (std::size_t k : {std::size_t{1}, std::size_t{1000}, std::size_t{22491}, std::size_t{22492},
                        std::size_t{250001}}) {
    SCOPED_TRACE("k = " + std::to_string(k));
    const support::StreamResult one = ReadLines(ExampleInput(), FirstCpus(1), k);
    const support::StreamResult many = ReadLines(ExampleInput(), all, k);
    ASSERT_EQ(one.outLines, k);
    EXPECT_EQ(many.outLines, k);
    EXPECT_EQ(many.outBytes, one.outBytes);
    EXPECT_EQ(many.outHash, one.outHash);
    EXPECT_TRUE(many.out.starts_with(Prompts(10) + std::string(EXAMPLE_FIRST_LINE)));
    ExpectEndedByClosedPipe(one);
    ExpectEndedByClosedPipe(many);
  }
}

// A reader that starts reading only after the program has read its input
// and had time to evaluate many blocks (as `datumfit < point.txt | slow`).
// The pipe then still holds the unread prompts when the first block is
// handed to it, so a block given to the pipe without copying must not be
// reused before the reader has taken it.
TEST(ParallelStream, ReaderStartingLate) {
  constexpr std::size_t LINES = 300000;
  auto run = [](const std::vector<int>& cpus) {
    support::StreamOptions options;
    options.program = DATUMFIT_BINARY;
    options.stdinBytes = ExampleInput();
    options.cpus = cpus;
    options.stdoutReadDelayMilliseconds = 500;
    options.stdoutLineLimit = LINES;
    options.keepStdoutBytes = 4096;
    return support::RunStream(options);
  };
  const support::StreamResult one = run(FirstCpus(1));
  const support::StreamResult many = run(support::UsableCpus());
  ASSERT_EQ(one.outLines, LINES);
  EXPECT_TRUE(one.out.starts_with(Prompts(10) + std::string(EXAMPLE_FIRST_LINE))) << one.out.substr(0, 300);
  EXPECT_TRUE(many.out.starts_with(Prompts(10) + std::string(EXAMPLE_FIRST_LINE))) << many.out.substr(0, 300);
  EXPECT_EQ(many.outLines, LINES);
  EXPECT_EQ(many.outHash, one.outHash);
  ExpectEndedByClosedPipe(one);
  ExpectEndedByClosedPipe(many);
}

// A reader that passes the pages on with splice(2) instead of copying them
// (as some pipe meters do), into a second pipe that is read late and slowly.
// Blocks handed to the first pipe without copying then live on in the second
// pipe after the first one is empty: the program must never write into memory
// the reader may still see.
TEST(ParallelStream, ReaderPassingPagesOn) {
  constexpr std::size_t LINES = 300000;
  const std::vector<int> all = support::UsableCpus();
  if (all.size() < 2) GTEST_SKIP() << "needs at least two CPUs";
  support::StreamOptions reference;
  reference.program = DATUMFIT_BINARY;
  reference.stdinBytes = ExampleInput();
  reference.cpus = FirstCpus(1);
  reference.stdoutLineLimit = LINES;
  reference.keepStdoutBytes = 0;
  const support::StreamResult one = support::RunStream(reference);
  ASSERT_EQ(one.outLines, LINES);

  int input[2], first[2], second[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(first), 0);
  ASSERT_EQ(pipe(second), 0);
  fcntl(second[1], F_SETPIPE_SZ, 1 << 20);
  const pid_t program = fork();
  if (program == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(first[1], STDOUT_FILENO);
    for (int fd : {input[0], input[1], first[0], first[1], second[0], second[1]}) close(fd);
    signal(SIGPIPE, SIG_DFL);
    execl(DATUMFIT_BINARY, DATUMFIT_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  const pid_t forwarder = fork();
  if (forwarder == 0) {
    for (int fd : {input[0], input[1], first[1], second[0]}) close(fd);
    while (splice(first[0], nullptr, second[1], nullptr, 1 << 20, SPLICE_F_MOVE) > 0) {
    }
    _exit(0);
  }
  for (int fd : {input[0], first[0], first[1], second[1]}) close(fd);
  const std::string in = ExampleInput();
  ASSERT_EQ(write(input[1], in.data(), in.size()), static_cast<ssize_t>(in.size()));
  close(input[1]);

  usleep(300000);  // the program fills both pipes meanwhile
  std::uint64_t hash = support::FNV1A_START, bytes = 0, lines = 0;
  char buffer[20000];
  for (int reads = 0; lines < LINES; ++reads) {
    const ssize_t n = read(second[0], buffer, 1 + reads % 7 * 2857);
    if (n <= 0) break;
    std::size_t take = static_cast<std::size_t>(n);
    for (std::size_t i = 0; i < take; ++i) {
      if (buffer[i] == '\n' && ++lines == LINES) {
        take = i + 1;
        break;
      }
    }
    hash = support::Fnv1a(hash, buffer, take);
    bytes += take;
    if (reads % 50 == 0) usleep(2000);
  }
  close(second[0]);
  int status = 0;
  waitpid(program, &status, 0);
  waitpid(forwarder, nullptr, 0);
  EXPECT_EQ(lines, LINES);
  EXPECT_EQ(bytes, one.outBytes);
  EXPECT_EQ(hash, one.outHash);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);  // ended by the closed pipe
}

// Control point 1.5E308, 1.5E308: the first distance already lies beyond the
// double range. On every core count: the prompts, no result line, the
// overflow report, status 1.
TEST(ParallelStream, FaultAtFirstCombination) {
  const std::string input = "55\n45\n20\n37\n37\n0\n39\n150\n1.5E308\n1.5E308\n";
  const support::StreamResult one = ReadLines(input, FirstCpus(1), 10);
  EXPECT_EQ(one.out, Prompts(10));
  EXPECT_EQ(MaskAddress(one.err), Report("EOverflow", "Floating point overflow."));
  EXPECT_TRUE(one.exited);
  EXPECT_EQ(one.exitStatus, 1);
  const std::size_t all = support::UsableCpus().size();
  for (std::size_t count : {std::size_t{2}, all}) {
    SCOPED_TRACE(std::to_string(count) + " CPUs");
    if (count < 2) continue;
    const support::StreamResult r = ReadLines(input, FirstCpus(count), 10);
    EXPECT_EQ(r.out, one.out);
    EXPECT_EQ(r.err, one.err);  // the same report at the same address
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 1);
  }
}

}  // namespace
}  // namespace e2e
