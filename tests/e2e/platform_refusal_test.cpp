// The built program in an environment that refuses its fast paths: short of
// threads or memory, a sandbox that refuses vmsplice, locked memory that
// refuses MADV_DONTNEED, a non-blocking stdout, a SIGFPE sent by another
// process, a file-size limit and a stopped terminal. In each the run goes on
// by the plain path or ends with the specified report, and the bytes that
// arrived are a prefix of the normal stream, never a byte twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "e2e/program.hpp"

namespace e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer reserves terabytes of address space for its shadow memory
// and maps more as it goes, so address-space limits and locked memory say
// nothing about the program itself.
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

const std::string I_O_ERROR_32 = Report("EInOutError", "I/O error 32.");

std::vector<int> FirstCpus(std::size_t count) {
  std::vector<int> cpus = support::UsableCpus();
  if (cpus.size() > count) cpus.resize(count);
  return cpus;
}

// A run short of memory may go on one thread where the unlimited run has
// every CPU, so on a busy machine it takes many times its time on a quiet
// one: its hang guard is ten times the longest quiet run of its case (the
// seconds a case states, measured on one free CPU), not a fixed minute.
int HangGuardSeconds(int quietSeconds) { return 10 * quietSeconds; }

// The run of `options` in an address space of `megabytes`: ended by itself
// with status 0 and the bytes of the unlimited run `normal`, within the hang
// guard of a run that takes `quietSeconds` on a quiet machine.
void ExpectTheUnlimitedBytes(support::StreamOptions options, const support::StreamResult& normal,
                             rlim_t megabytes, int quietSeconds) {
  SCOPED_TRACE("address space " + std::to_string(megabytes) + " MB");
  options.limits = {{RLIMIT_AS, megabytes << 20}};
  options.timeoutSeconds = HangGuardSeconds(quietSeconds);
  const support::StreamResult r = support::RunStream(options);
  EXPECT_FALSE(r.timedOut) << "not ended within " << options.timeoutSeconds
                           << " s, ten times its quiet time: killed";
  EXPECT_EQ(r.signal, 0) << "ended by a signal: " << r.err;
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.outBytes, normal.outBytes);
  EXPECT_EQ(r.outHash, normal.outHash);
}

support::StreamOptions Example(std::size_t lines) {
  support::StreamOptions options;
  options.program = DATUMFIT_BINARY;
  options.stdinBytes = ExampleInput();
  options.stdoutLineLimit = lines;
  options.keepStdoutBytes = 0;
  return options;
}

// The normal stream: the first `lines` lines of a run on one CPU, with a
// reader that then leaves.
support::StreamResult NormalStream(std::size_t lines, std::size_t keepBytes = 0) {
  support::StreamOptions options = Example(lines);
  options.cpus = FirstCpus(1);
  options.keepStdoutBytes = keepBytes;
  const support::StreamResult r = support::RunStream(options);
  EXPECT_EQ(r.outLines, lines);
  return r;
}

// The reader took `lines` lines, the same bytes as the normal stream, then
// left: the I/O report for the closed pipe, status 1.
void ExpectNormalLinesThenClosedPipe(const support::StreamResult& r, const support::StreamResult& normal) {
  EXPECT_EQ(r.startError, "");
  EXPECT_FALSE(r.timedOut) << "the program did not end; it was killed";
  EXPECT_EQ(r.signal, 0) << "ended by a signal";
  EXPECT_EQ(r.outLines, normal.outLines);
  EXPECT_EQ(r.outBytes, normal.outBytes);
  EXPECT_EQ(r.outHash, normal.outHash);
  EXPECT_EQ(MaskAddress(r.err), I_O_ERROR_32);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitStatus, 1);
}

struct FileDigest {
  std::uint64_t bytes = 0, lines = 0, hash = support::FNV1A_START;
};

FileDigest DigestOf(const std::string& path) {
  FileDigest d;
  std::ifstream file(path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0) {
    const auto n = static_cast<std::size_t>(file.gcount());
    d.hash = support::Fnv1a(d.hash, buffer.data(), n);
    for (std::size_t i = 0; i < n; ++i) d.lines += buffer[i] == '\n';
    d.bytes += n;
  }
  return d;
}

std::string WorkFile(const std::string& name) { return std::string(DATUMFIT_WORK_DIR) + "/" + name; }

// A copy of the program, under its own file name, in a fresh directory that
// every user may enter, for runs as another user; removed with the object.
// `path` is empty if the copy cannot be made.
struct SharedCopyOfProgram {
  SharedCopyOfProgram() {
    char name[] = "/tmp/datumfit-shared-XXXXXX";
    if (::mkdtemp(name) == nullptr) return;
    dir = name;
    const std::string file = dir + "/datumfit";
    std::ifstream in(DATUMFIT_BINARY, std::ios::binary);
    std::ofstream out(file, std::ios::binary);
    out << in.rdbuf();
    out.close();
    if (in && out && ::chmod(dir.c_str(), 0755) == 0 && ::chmod(file.c_str(), 0755) == 0) path = file;
  }
  ~SharedCopyOfProgram() {
    if (dir.empty()) return;
    ::unlink((dir + "/datumfit").c_str());
    ::rmdir(dir.c_str());
  }
  std::string dir, path;
};

constexpr std::size_t LINES = 100000;  // four and a half blocks of the parallel stream

// Too few threads or too little memory for one worker per CPU: the run goes
// on with the workers and buffers it could get, down to one thread with a
// small buffer; only when not even that can be had does it end, with the I/O
// report for ENOMEM.
TEST(PlatformRefusal, ShortOfThreadsOrMemory) {
  const support::StreamResult normal = NormalStream(LINES);
  constexpr int NOBODY = 65534;
  struct Case {
    const char* name;
    int resource;
    rlim_t limit;
    int runAsId;
  };
  const Case cases[] = {
      {"address space 150 MB: thread stacks run out", RLIMIT_AS, 150000 << 10, -1},
      {"address space 80 MB: block buffers run out", RLIMIT_AS, 80000 << 10, -1},
      {"address space 20 MB: one thread", RLIMIT_AS, 20000 << 10, -1},
      {"one process: no thread at all", RLIMIT_NPROC, 1, NOBODY},
      {"four processes: three workers at most", RLIMIT_NPROC, 4, NOBODY},
  };
  // The other user may not reach the build tree (a checkout in a private
  // directory): it runs a copy of the program in a directory open to all.
  const SharedCopyOfProgram shared;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.resource == RLIMIT_AS && ADDRESS_SANITIZER) continue;
    support::StreamOptions options = Example(LINES);
    options.limits = {{c.resource, c.limit}};
    options.runAsId = c.runAsId;
    if (c.runAsId >= 0) {
      ASSERT_FALSE(shared.path.empty()) << "could not copy the program for another user";
      options.program = shared.path;
    }
    ExpectNormalLinesThenClosedPipe(support::RunStream(options), normal);
  }
  if (ADDRESS_SANITIZER) return;
  // Address spaces that the program's libraries fill almost completely, from
  // too small to load them up to the first that lets the stream run: the
  // loader refuses to start the program, or it ends with the ENOMEM report
  // before it writes anything (not even the smallest output buffer could be
  // had), or it runs with a buffer as large as it could get.
  int reports = 0;
  bool streamed = false;
  for (rlim_t kilobytes = 4000; kilobytes <= 16000 && !streamed; kilobytes += 16) {
    SCOPED_TRACE("address space " + std::to_string(kilobytes) + " kB");
    support::StreamOptions options = Example(LINES);
    options.limits = {{RLIMIT_AS, kilobytes << 10}};
    const support::StreamResult r = support::RunStream(options);
    ASSERT_EQ(r.signal, 0) << "ended by a signal";
    ASSERT_TRUE(r.exited);
    if (r.exitStatus == 127) continue;  // the loader could not map the libraries
    if (r.outBytes == 0) {
      EXPECT_EQ(MaskAddress(r.err), Report("EInOutError", "I/O error 12."));
      EXPECT_EQ(r.exitStatus, 1);
      ++reports;
      continue;
    }
    ExpectNormalLinesThenClosedPipe(r, normal);
    streamed = true;
  }
  EXPECT_TRUE(streamed);
  if (reports == 0) std::printf("note: no address-space limit between loading and running was found\n");
}

// The per-set walk short of memory: with many lines within the limit its
// units' kept lines need megabytes, and where an allocation is refused the
// set's part goes to the plain loop (the stream) instead. Address spaces from one
// thread's to most of the full run's give the bytes of the unlimited run.
TEST(PlatformRefusal, WalkShortOfMemory) {
  if (ADDRESS_SANITIZER) GTEST_SKIP() << "address-space limits say nothing under the sanitizer";
  support::StreamOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = {"--within", "0.5", "--count", "2361555000"};  // 200 stage-one sets
  options.stdinBytes = ExampleInput();
  // Each run about 7 s on one quiet CPU (the limited ones get one thread),
  // the unlimited one 15 s of CPU time.
  constexpr int QUIET_SECONDS = 20;
  options.timeoutSeconds = HangGuardSeconds(QUIET_SECONDS);
  const support::StreamResult normal = support::RunStream(options);
  ASSERT_FALSE(normal.timedOut);
  ASSERT_EQ(normal.exitStatus, 0);
  ASSERT_GT(normal.outLines, 50000u);
  for (rlim_t megabytes : {24, 32, 40, 48}) ExpectTheUnlimitedBytes(options, normal, megabytes, QUIET_SECONDS);
}

// --best with no thread to be had: the search does all its work on the
// calling thread and gives the same answer.
TEST(PlatformRefusal, BestWithoutThreads) {
  // The leak checker starts a thread of its own at exit, which the limit refuses.
  if (ADDRESS_SANITIZER) GTEST_SKIP() << "the leak checker needs a thread the limit refuses";
  support::StreamOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = {"--best", "--count", "2000000000000"};
  options.stdinBytes = ExampleInput() + "\n";
  const support::StreamResult normal = support::RunStream(options);
  ASSERT_EQ(normal.exitStatus, 0);
  const SharedCopyOfProgram shared;
  ASSERT_FALSE(shared.path.empty()) << "could not copy the program for another user";
  options.program = shared.path;
  options.limits = {{RLIMIT_NPROC, 1}};
  options.runAsId = 65534;
  const support::StreamResult r = support::RunStream(options);
  EXPECT_EQ(r.out, normal.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exitStatus, 0);
}

// A sandbox makes vmsplice fail: the blocks go to the pipe by write(2).
TEST(PlatformRefusal, VmspliceRefused) {
  const support::StreamResult normal = NormalStream(LINES);
  for (int error : {ENOSYS, EPERM, EINVAL, ENOMEM}) {
    SCOPED_TRACE("errno " + std::to_string(error));
    support::StreamOptions options = Example(LINES);
    options.launcher = {DATUMFIT_DENY_SYSCALL, std::to_string(SYS_vmsplice), std::to_string(error)};
    ExpectNormalLinesThenClosedPipe(support::RunStream(options), normal);
  }
}

// With all memory locked MADV_DONTNEED fails: the blocks are copied into the
// pipe from then on, and the block whose pages the pipe still holds is never
// written again.
TEST(PlatformRefusal, LockedMemory) {
  if (ADDRESS_SANITIZER) GTEST_SKIP() << "locked memory and the sanitizer's shadow do not mix";
  const support::StreamResult normal = NormalStream(LINES);
  for (std::size_t cpus : {std::size_t{2}, std::size_t{4}}) {
    SCOPED_TRACE(std::to_string(cpus) + " CPUs");
    support::StreamOptions options = Example(LINES);
    options.cpus = FirstCpus(cpus);
    options.environment = {"LD_PRELOAD=" DATUMFIT_LOCK_MEMORY};
    ExpectNormalLinesThenClosedPipe(support::RunStream(options), normal);
  }
}

// A non-blocking stdout pipe that fills while its reader is slow to start:
// EAGAIN is waited out on any number of CPUs.
TEST(PlatformRefusal, NonBlockingStdout) {
  const support::StreamResult normal = NormalStream(LINES);
  for (std::size_t cpus : {std::size_t{1}, std::size_t{2}, support::UsableCpus().size()}) {
    SCOPED_TRACE(std::to_string(cpus) + " CPUs");
    support::StreamOptions options = Example(LINES);
    options.cpus = FirstCpus(cpus);
    options.stdoutNonBlocking = true;
    options.stdoutReadDelayMilliseconds = 500;
    ExpectNormalLinesThenClosedPipe(support::RunStream(options), normal);
  }
}

// A SIGFPE sent with kill is not an arithmetic fault: the program ends as the
// signal's default action ends it, with no report, and the file holds a
// prefix of the normal stream with no byte twice.
TEST(PlatformRefusal, SignalFpeSentByAnotherProcess) {
  for (std::size_t cpus : {std::size_t{1}, std::size_t{2}}) {
    for (int delay : {50, 300}) {
      SCOPED_TRACE(std::to_string(cpus) + " CPUs, signal after " + std::to_string(delay) + " ms");
      support::StreamOptions options = Example(LINES);
      options.cpus = FirstCpus(cpus);
      options.stdoutPath = WorkFile("sigfpe-out.txt");
      options.stdoutTimeLimitMilliseconds = delay;
      options.signalAtLimit = SIGFPE;
      options.limits = {{RLIMIT_CORE, 0}};
      const support::StreamResult r = support::RunStream(options);
      EXPECT_FALSE(r.timedOut);
      EXPECT_FALSE(r.exited);
      EXPECT_EQ(r.signal, SIGFPE);
      EXPECT_EQ(r.err, "");
      const FileDigest file = DigestOf(options.stdoutPath);
      if (file.lines == 0) {
        // Signalled before the first line (a slow start): at most the prompts.
        std::ifstream in(options.stdoutPath, std::ios::binary);
        const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_TRUE(Prompts(10).starts_with(written)) << written;
        continue;
      }
      const support::StreamResult normal = NormalStream(file.lines);
      EXPECT_EQ(file.bytes, normal.outBytes) << "whole lines only";
      EXPECT_EQ(file.hash, normal.outHash);
    }
  }
}

// A file-size limit: the write that meets it fails with EFBIG and the run
// ends with its report, the file filled up to the limit with the normal
// stream.
TEST(PlatformRefusal, FileSizeLimit) {
  constexpr std::size_t LIMIT = (4 << 20) + 123;  // not at a line's end
  const support::StreamResult normal = NormalStream(LIMIT / 40, LIMIT);
  ASSERT_EQ(normal.out.size(), LIMIT);
  for (std::size_t cpus : {std::size_t{1}, support::UsableCpus().size()}) {
    SCOPED_TRACE(std::to_string(cpus) + " CPUs");
    support::StreamOptions options = Example(LINES);
    options.cpus = FirstCpus(cpus);
    options.stdoutPath = WorkFile("fsize-out.txt");
    options.limits = {{RLIMIT_FSIZE, LIMIT}};
    const support::StreamResult r = support::RunStream(options);
    EXPECT_EQ(r.signal, 0) << "ended by a signal";
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(MaskAddress(r.err), Report("EInOutError", "I/O error 27."));
    std::ifstream file(options.stdoutPath, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(written.size(), LIMIT);
    EXPECT_TRUE(written == normal.out.substr(0, written.size())) << "not a prefix of the normal stream";
  }
}

// The terminal that shows the status line is stopped (Ctrl-S) while stdout
// goes to a pipe: the stream goes on, a redraw the terminal cannot take is
// skipped, and none is left half drawn.
TEST(PlatformRefusal, StoppedTerminal) {
  const support::StreamResult normal = NormalStream(LINES);
  for (std::size_t cpus : {std::size_t{1}, support::UsableCpus().size()}) {
    SCOPED_TRACE(std::to_string(cpus) + " CPUs");
    support::StreamOptions options = Example(LINES);
    options.cpus = FirstCpus(cpus);
    options.stderrTerminalColumns = 250;
    options.stopTerminalOutput = true;
    // The stream waits for the reader a second, so the next block's redraw is due.
    options.stdoutReadDelayMilliseconds = 1000;
    options.timeoutSeconds = 20;
    const support::StreamResult r = support::RunStream(options);
    EXPECT_FALSE(r.timedOut) << "the stream stalled";
    EXPECT_EQ(r.outHash, normal.outHash);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 1);
    // Whole redraws ("\r<text>\x1b[K") drawn once the terminal went on, the
    // erase if one was drawn, then the report.
    ASSERT_GE(r.err.size(), I_O_ERROR_32.size()) << r.err;
    const std::string report = r.err.substr(r.err.size() - I_O_ERROR_32.size());
    EXPECT_EQ(MaskAddress(report), I_O_ERROR_32);
    std::string_view shown(r.err.data(), r.err.size() - report.size());
    if (shown.empty()) continue;
    ASSERT_TRUE(shown.ends_with("\r\x1b[K")) << shown;
    shown.remove_suffix(4);
    while (!shown.empty()) {
      ASSERT_EQ(shown.front(), '\r') << shown;
      const std::size_t end = shown.find("\x1b[K");
      ASSERT_NE(end, std::string_view::npos) << shown;
      EXPECT_NE(shown.substr(0, end).find(" lines/s"), std::string_view::npos) << shown.substr(0, end);
      shown.remove_prefix(end + 3);
    }
  }
}

support::StreamOptions Program(std::vector<std::string> arguments, std::string input = "") {
  support::StreamOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = std::move(arguments);
  options.stdinBytes = std::move(input);
  options.timeoutSeconds = 600;  // a slower path on a busy machine
  return options;
}

// The whole grid's answer for one point and for the example's ten, and the
// kept lines of --within as JSON, under address spaces from a few threads'
// worth to what the tables want on every CPU (each worker's stack takes 2 MB
// of it, each point's tables about 10 MB): the same bytes as the unlimited
// run, by the tables on fewer threads or by the walk. (Below these limits the
// runs still give these bytes, by the walk on fewer threads, in minutes.)
TEST(PlatformRefusal, SearchesShortOfMemory) {
  if (ADDRESS_SANITIZER) GTEST_SKIP() << "address-space limits say nothing under the sanitizer";
  const std::string points = std::string(DATUMFIT_EXAMPLES_DIR) + "/moscow-points.txt";
  struct Case {
    support::StreamOptions run;
    std::vector<rlim_t> megabytes;
    int quietSeconds;  // the longest of its runs on a quiet machine, rounded up
  };
  const Case cases[] = {
      {Program({"--best"}, ExampleInput()), {32, 128}, 10},              // 32 MB: the walk, 7.5 s
      {Program({"--points", points}), {192}, 2},                         // 0.6 s
      {Program({"--within", "0.01", "--json"}, ExampleInput()), {64, 128}, 10},  // 64 MB: fewer workers, 2.5 s
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run.arguments[0]);
    support::StreamOptions run = c.run;
    run.timeoutSeconds = HangGuardSeconds(c.quietSeconds);
    const support::StreamResult normal = support::RunStream(run);
    ASSERT_FALSE(normal.timedOut);
    ASSERT_EQ(normal.exitStatus, 0) << normal.err;
    for (rlim_t megabytes : c.megabytes) ExpectTheUnlimitedBytes(run, normal, megabytes, c.quietSeconds);
  }
}

// A point file of 100,000 points read where its records cannot be held:
// the exit-3 line that names the file, nothing on standard output; with
// room, every point carried.
TEST(PlatformRefusal, PointFileTooLargeToHold) {
  if (ADDRESS_SANITIZER) GTEST_SKIP() << "address-space limits say nothing under the sanitizer";
  // A short path, so that the line names it whole (a longer one is shown
  // cut, with its length) wherever the build tree lies.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("datumfit-" + std::to_string(::getpid()) + ".txt")).string();
  {
    std::ofstream file(path);
    for (int i = 0; i < 100000; ++i) file << "T" << i << " 55 45 20 37 37 0 39 150\n";
  }
  support::StreamOptions options = Program({"--transform", path, "--combination", "1"});
  const support::StreamResult normal = support::RunStream(options);
  EXPECT_EQ(normal.exitStatus, 0) << normal.err;
  EXPECT_EQ(normal.outLines, 100000u);
  options.limits = {{RLIMIT_AS, rlim_t{24} << 20}};
  const support::StreamResult r = support::RunStream(options);
  EXPECT_EQ(r.signal, 0) << "ended by a signal: " << r.err;
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_EQ(r.err, "datumfit: " + path + ": cannot read: Cannot allocate memory\n");
  EXPECT_EQ(r.outBytes, 0u);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace e2e
