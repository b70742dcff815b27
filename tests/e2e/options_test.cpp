// The command line of the built program: errors, --help and --version end it
// before any prompt; --first and --count give exactly the lines those
// combinations have in the full stream, then the report over the range, on a
// pipe (all cores and one core) and on a terminal; --best and --within keep
// what the stream of the same range holds, filtered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/help_text.hpp"
#include "app/options.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/output/report_lines.hpp"
#include "calibration/search/stream/line_search.hpp"
#include "e2e/program.hpp"

namespace e2e {
namespace {

const std::string TEN_VALUES = "55 45 20\n45\n20\n37\n37\n0\n39\n150\n6182315\n413267\n";
const std::string START_SET = " dx1=-1.28 dy1=-0.47 dz1=-1.2 wz1=-0.17 m1=-1.8E-7\r\n";

std::vector<std::string> Args(std::initializer_list<const char*> list) {
  return {list.begin(), list.end()};
}

// --- Errors, --help, --version ------------------------------------------

struct EndsAtOnce {
  std::vector<std::string> arguments;
  std::string out;  // standard output
  std::string err;  // standard error
  int status;
};

// Standard input is a directory: a program that read it would end with
// "I/O error 21" and status 1, so status 2 (or 0) with nothing else shows that
// it was never read.
support::RunResult RunWithUnreadableInput(const std::vector<std::string>& arguments) {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = arguments;
  options.stdinPath = DATUMFIT_WORK_DIR;
  return support::Run(options);
}

TEST(CommandLine, EndsBeforeAnyPrompt) {
  const std::string grid = "62960614926300";
  const std::string zeros(99'999, '0');
  const EndsAtOnce rows[] = {
      {Args({"--help"}), app::UsageText(), "", 0},
      {Args({"--first", "3", "--help"}), app::UsageText(), "", 0},
      {Args({"--version"}), "datumfit " DATUMFIT_VERSION "\n", "", 0},
      {Args({"--frobnicate"}), "", "datumfit: unknown option '--frobnicate' (see --help)\n", 2},
      {Args({"-h"}), app::UsageText(), "", 0},  // -h is --help
      {Args({"-x"}), "", "datumfit: unexpected argument '-x' (see --help)\n", 2},
      {Args({"point.txt"}), "", "datumfit: unexpected argument 'point.txt' (see --help)\n", 2},
      {Args({"--first"}), "", "datumfit: option --first needs a value\n", 2},
      {Args({"--count", "3", "--within"}), "", "datumfit: option --within needs a value\n", 2},
      {Args({"--first", "x"}), "", "datumfit: --first needs a whole number, not 'x'\n", 2},
      {Args({"--first", "+5"}), "", "datumfit: --first needs a whole number, not '+5'\n", 2},
      {Args({"--first="}), "", "datumfit: --first needs a whole number, not ''\n", 2},
      {Args({"--count", "1.5"}), "", "datumfit: --count needs a whole number, not '1.5'\n", 2},
      {Args({"--first", "0"}), "", "datumfit: --first counts combinations from 1, not '0'\n", 2},
      {Args({"--count", "0"}), "", "datumfit: --count 0 leaves no combination to take\n", 2},
      {Args({"--best=yes"}), "", "datumfit: option --best takes no value\n", 2},
      {Args({"--within", "-1"}), "", "datumfit: --within needs a distance of at least 0, not '-1'\n", 2},
      {Args({"--within", "0,5"}), "", "datumfit: --within needs a distance in metres, not '0,5'\n", 2},
      {Args({"--within", "1E400"}), "", "datumfit: --within needs a distance in metres, not '1E400'\n", 2},
      {Args({"--within", ""}), "", "datumfit: --within needs a distance in metres, not ''\n", 2},
      {Args({"--best", "--within", "1"}), "", "datumfit: --best and --within cannot be combined\n", 2},
      // --json needs a mode that writes records; --plot a fit from a file.
      {Args({"--json"}), "", "datumfit: --json applies only to --best, --within, --points or --transform\n", 2},
      {Args({"--json", "--count", "5"}), "",
       "datumfit: --json applies only to --best, --within, --points or --transform\n", 2},
      {Args({"--best", "--plot", "map.svg"}), "", "datumfit: --plot applies only to a run with --points\n", 2},
      {Args({"--plot"}), "", "datumfit: option --plot needs a value\n", 2},
      {Args({"--plot="}), "", "datumfit: --plot needs a file name\n", 2},
      // The options of a fit a surveyor signs need a fit from a file.
      {Args({"--tolerance", "0.1"}), "", "datumfit: --tolerance applies only to a run with --points\n", 2},
      {Args({"--best", "--leave-one-out"}), "", "datumfit: --leave-one-out applies only to a run with --points\n", 2},
      {Args({"--report", "r.txt"}), "", "datumfit: --report applies only to a run with --points\n", 2},
      {Args({"--points", "-", "--tolerance", "x"}), "", "datumfit: --tolerance needs a distance in metres, not 'x'\n", 2},
      {Args({"--points", "-", "--report", "-"}), "",
       "datumfit: --report needs a file name, not '-' (standard output carries the run's own report)\n", 2},
      {Args({"--points", "-", "--exclude="}), "", "datumfit: --exclude needs a point's name\n", 2},
      {Args({"--json=1", "--best"}), "", "datumfit: option --json takes no value\n", 2},
      {Args({"--first", "62960614926301"}), "",
       "datumfit: --first 62960614926301 lies past the last combination, " + grid + "\n", 2},
      // Past the end, quoted as typed: beyond 2^64 as well, and when long.
      {Args({"--first", "99999999999999999999999"}), "",
       "datumfit: --first 99999999999999999999999 lies past the last combination, " + grid + "\n", 2},
      {Args({"--first", "18446744073709551616"}), "",
       "datumfit: --first 18446744073709551616 lies past the last combination, " + grid + "\n", 2},
      {{"--first", "1" + zeros}, "",
       "datumfit: --first 1" + zeros.substr(0, 63) + "... (100000 bytes) lies past the last combination, " +
       grid + "\n", 2},
      // An echoed value stays one line and holds no control byte.
      {Args({"--within", "1\n2"}), "", "datumfit: --within needs a distance in metres, not '1\\n2'\n", 2},
      {Args({"--count", "\x1b[2J\x1b]0;x\x07"}), "",
       "datumfit: --count needs a whole number, not '\\x1b[2J\\x1b]0;x\\x07'\n", 2},
      {Args({"--\xc2\x9b" "31m"}), "", "datumfit: unknown option '--\\xc2\\x9b31m' (see --help)\n", 2},
      {Args({"5\xc2\xb0"}), "", "datumfit: unexpected argument '5\xc2\xb0' (see --help)\n", 2},  // U+00B0 as typed
      {{"--within", "x" + zeros}, "",
       "datumfit: --within needs a distance in metres, not 'x" + zeros.substr(0, 63) + "'... (100000 bytes)\n", 2},
      {Args({"--first", grid.c_str(), "--count", "2"}), "",
       "datumfit: the range from combination " + grid + " with --count 2 reaches past the last "
       "combination, " + grid + "\n", 2},
      {Args({"--count", "62960614926301"}), "",
       "datumfit: the range from combination 1 with --count beyond the grid reaches past the last "
       "combination, " + grid + "\n", 2},
  };
  for (const EndsAtOnce& row : rows) {
    std::string name;
    for (const std::string& a : row.arguments) name += "[" + a + "]";
    SCOPED_TRACE(name);
    const support::RunResult r = RunWithUnreadableInput(row.arguments);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.err, row.err);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, row.status);
  }
}

// A --within value of any length is the number it writes, rounded once:
// 1 followed by 99,999 zeros and E-100010 is 1E-11, and the other value 0.5,
// whatever the exponent's size.
TEST(CommandLine, LongWithinValueIsTheNumberItWrites) {
  const std::string zeros(99'999, '0');
  const std::vector<std::string> range = {"--first", "1", "--count", "2000", "--within"};
  const std::pair<std::string, std::string> cases[] = {
      {"1" + zeros + "E-100010", "1E-11"},
      {"0.0" + zeros + "5E100000", "0.5"},
  };
  for (const auto& [longValue, value] : cases) {
    SCOPED_TRACE("--within " + value);
    std::vector<std::string> longArgs = range, args = range;
    longArgs.push_back(longValue);
    args.push_back(value);
    const support::RunResult expected = RunArguments(args, TEN_VALUES + "\n", false);
    const support::RunResult r = RunArguments(longArgs, TEN_VALUES + "\n", false);
    ASSERT_EQ(expected.exitStatus, 0) << expected.err;
    EXPECT_TRUE(r.out == expected.out) << r.out.substr(0, 600);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitStatus, 0);
  }
}

// --help and --version into a standard output that takes nothing: status 1
// and one line on standard error that says what failed.

// Runs the program with standard output on `stdoutFd`, or closed when it is
// -1, and standard error on a pipe read to its end.
support::RunResult RunWithStdout(const std::vector<std::string>& arguments, int stdoutFd) {
  support::RunResult result;
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) {
    result.startError = "pipe";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  } else {
    posix_spawn_file_actions_addclose(&actions, 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);  // the program, not its parent, decides
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> argStrings{DATUMFIT_BINARY};
  argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(err[0]);
    result.startError = "posix_spawn";
    return result;
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.err.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  result.exitStatus = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

TEST(CommandLine, HelpThatCannotBeWrittenSaysWhy) {
  enum class Target { DeviceFull, PipeWithoutReader, Closed };
  const std::pair<Target, std::string> targets[] = {
      {Target::DeviceFull, "No space left on device"},
      {Target::PipeWithoutReader, "Broken pipe"},
      {Target::Closed, "Bad file descriptor"},
  };
  for (const auto& [target, reason] : targets) {
    for (const auto& [option, text] : {std::pair{"--help", "help text"}, std::pair{"--version", "version text"}}) {
      SCOPED_TRACE(std::string(option) + ": " + reason);
      int fd = -1;  // Target::Closed
      if (target == Target::DeviceFull) {
        fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (fd < 0) GTEST_SKIP() << "/dev/full is not available";
      } else if (target == Target::PipeWithoutReader) {
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        ::close(p[0]);  // the reader is gone before the program starts
        fd = p[1];
      }
      const support::RunResult r = RunWithStdout({option}, fd);
      if (fd >= 0) ::close(fd);
      EXPECT_EQ(r.startError, "");
      EXPECT_EQ(r.err, "datumfit: cannot write the " + std::string(text) + ": " + reason + "\n");
      EXPECT_TRUE(r.exited) << "signal " << r.signal;
      EXPECT_EQ(r.exitStatus, 1);
    }
  }
}

// --- Ranges ------------------------------------------------------------------

// The first `n` result lines of the full stream, without the prompts.
std::vector<std::string> FullStreamLines(std::size_t n) {
  const support::RunResult r = RunReadingLines(TEN_VALUES, n);
  EXPECT_TRUE(r.out.starts_with(Prompts(10)));
  return SplitLines(std::string_view(r.out).substr(Prompts(10).size()));
}

// The distance field of a result line (after its second blank).
std::string DistanceText(const std::string& line) {
  const std::size_t a = line.find(' '), b = line.find(' ', a + 1);
  return line.substr(b + 1, line.size() - b - 3);
}

// The report over lines[from, from + count): the least distance, earliest
// on ties, with the start set's stage-one values (all these ranges lie in
// the first stage-one set).
std::string RangeReport(const std::vector<std::string>& lines, std::size_t from, std::size_t count) {
  std::size_t best = from;
  for (std::size_t i = from; i < from + count; ++i) {
    if (std::strtod(DistanceText(lines[i]).c_str(), nullptr) <
        std::strtod(DistanceText(lines[best]).c_str(), nullptr)) {
      best = i;
    }
  }
  return "Min=" + DistanceText(lines[best]) + START_SET;
}

// Runs the program with stdout and stdin on a terminal (raw mode, so bytes
// pass unchanged) and returns what the terminal showed.
support::RunResult RunOnTerminal(const std::vector<std::string>& arguments, const std::string& input) {
  support::RunResult result;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    result.startError = "openpty";
    return result;
  }
  termios mode;
  ::tcgetattr(slave, &mode);
  ::cfmakeraw(&mode);
  ::tcsetattr(slave, TCSANOW, &mode);
  std::vector<std::string> argStrings{DATUMFIT_BINARY};
  argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 2);
    ::close(master);
    ::close(slave);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(slave);
  if (::write(master, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    result.startError = "write";
  }
  char buffer[4096];
  for (int idle = 0; idle < 200;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) {
      ++idle;
      continue;
    }
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has ended
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  result.exited = WIFEXITED(status);
  result.exitStatus = result.exited ? WEXITSTATUS(status) : -1;
  return result;
}

enum class Path { Pipe, OneCore, Terminal };

support::RunResult RunRange(Path path, const std::vector<std::string>& arguments) {
  if (path == Path::Terminal) return RunOnTerminal(arguments, TEN_VALUES + "\n");
  return RunArguments(arguments, TEN_VALUES + "\n", path == Path::OneCore);
}

// --first N --count M writes lines N .. N+M-1 of the full stream and the
// report over them. The ranges start at the first line, cross the wz2 wrap
// after line 51, hold the least distance of the first 2,000 lines (line
// 1,549), and cover whole runs of the innermost axes.
TEST(CommandLine, RangeWritesTheLinesOfTheFullStream) {
  const std::vector<std::string> lines = FullStreamLines(2000);
  ASSERT_EQ(lines.size(), 2000u);
  struct Range {
    std::size_t first, count;
  };
  const Range ranges[] = {{1, 1}, {1, 3}, {49, 6}, {1540, 20}, {1, 2000}, {700, 1071}};
  const std::pair<Path, const char*> paths[] = {
      {Path::Pipe, "pipe"}, {Path::OneCore, "one core"}, {Path::Terminal, "terminal"}};
  for (const auto& [path, pathName] : paths) {
    for (const Range& range : ranges) {
      SCOPED_TRACE(std::string(pathName) + ": --first " + std::to_string(range.first) +
                   " --count " + std::to_string(range.count));
      std::string expected = Prompts(10);
      for (std::size_t i = range.first - 1; i < range.first - 1 + range.count; ++i) expected += lines[i];
      expected += RangeReport(lines, range.first - 1, range.count);
      const support::RunResult r = RunRange(
          path, {"--first", std::to_string(range.first), "--count", std::to_string(range.count)});
      EXPECT_TRUE(r.out == expected) << r.out.substr(0, 600);
      EXPECT_TRUE(r.exited);
      EXPECT_EQ(r.exitStatus, 0);
    }
  }
}

// Ranges deep in the grid, across the steps of dx2, of a stage-one value
// (m1) and of dx1, against the line-by-line evaluation of the same range.
TEST(CommandLine, DeepRangeMatchesLineByLine) {
  calibration::CalibrationInput in{55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267, 0, 0};
  calibration::DerivePoint(in);
  const std::uint64_t sets = calibration::STAGE_TWO_COMBINATIONS;
  const std::uint64_t firsts[] = {3 * 22491 * 35 - 40, 7 * sets - 30, 41 * 61 * 4 * 13 * sets - 25,
                                  calibration::COMBINATION_COUNT - 60};
  for (const std::uint64_t first : firsts) {  // 0-based
    SCOPED_TRACE("--first " + std::to_string(first + 1));
    calibration::StringSink reference;
    calibration::SearchBest best;
    calibration::SearchRange(in, first, 60, reference, best);
    char report[calibration::REPORT_LINE_MAX];
    const std::string expected = Prompts(10) + reference.text() +
                                 std::string(report, calibration::FormatReport(report, best, '.'));
    for (const Path path : {Path::Pipe, Path::OneCore}) {
      const support::RunResult r =
          RunRange(path, {"--first", std::to_string(first + 1), "--count", "60"});
      EXPECT_TRUE(r.out == expected) << r.out.substr(0, 600);
      EXPECT_EQ(r.exitStatus, 0);
    }
  }
}

// --- --best and --within -------------------------------------------------

// "combination=<N> dx2=... m2=..." of combination N (1-based), from the
// grid's axes.
std::string BestLine(std::uint64_t n) {
  calibration::SearchBest best;
  best.found = true;
  best.combination = n - 1;
  best.set = calibration::SetAt(calibration::PositionOf(n - 1));
  char text[calibration::BEST_LINE_MAX];
  return std::string(text, calibration::FormatBestLine(text, best, '.'));
}

// The lines with distance <= d of a range's stream, each after its number.
struct Filtered {
  std::string lines;
  std::uint64_t best;  // 1-based number of the earliest least distance
};

Filtered Filter(const std::vector<std::string>& lines, std::uint64_t first, double d) {
  Filtered f{"", first};
  double least = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double distance = std::strtod(DistanceText(lines[i]).c_str(), nullptr);
    if (distance <= d) f.lines += std::to_string(first + i) + " " + lines[i];
    if (i == 0 || distance < least) {
      least = distance;
      f.best = first + i;
    }
  }
  return f;
}

// A limit halfway between two neighbouring distances of the range, written
// with 17 significant digits, so that no distance lies near it.
std::string LimitBetween(const std::vector<std::string>& lines, std::size_t rank) {
  std::vector<double> d;
  for (const std::string& line : lines) d.push_back(std::strtod(DistanceText(line).c_str(), nullptr));
  std::sort(d.begin(), d.end());
  d.erase(std::unique(d.begin(), d.end()), d.end());
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", (d[rank] + d[rank + 1]) / 2);
  return text;
}

TEST(CommandLine, BestAndWithinKeepWhatTheStreamHolds) {
  struct Range {
    std::uint64_t first, count;
  };
  // From the start (least distance at 1,549), and one mid-way through.
  const Range ranges[] = {{1, 2000}, {1200, 500}};
  for (const Range& range : ranges) {
    SCOPED_TRACE("--first " + std::to_string(range.first) + " --count " + std::to_string(range.count));
    const std::vector<std::string> rangeArgs = {"--first", std::to_string(range.first), "--count",
                                                std::to_string(range.count)};
    const support::RunResult all = RunRange(Path::Pipe, rangeArgs);
    ASSERT_EQ(all.exitStatus, 0);
    std::vector<std::string> lines = SplitLines(std::string_view(all.out).substr(Prompts(10).size()));
    ASSERT_EQ(lines.size(), range.count + 1);
    const std::string report = lines.back();
    lines.pop_back();
    ASSERT_TRUE(report.starts_with("Min=")) << report;

    for (const Path path : {Path::Pipe, Path::OneCore, Path::Terminal}) {
      std::vector<std::string> args = rangeArgs;
      args.push_back("--best");
      const support::RunResult best = RunRange(path, args);
      const Filtered none = Filter(lines, range.first, -1);
      EXPECT_TRUE(best.out == Prompts(10) + report + BestLine(none.best)) << best.out;
      EXPECT_EQ(best.exitStatus, 0);

      for (const std::string& limit : {std::string("0"), LimitBetween(lines, 0),
                                       LimitBetween(lines, 40), std::string("1E300")}) {
        SCOPED_TRACE("--within " + limit);
        std::vector<std::string> withinArgs = rangeArgs;
        withinArgs.insert(withinArgs.end(), {"--within", limit});
        const Filtered f = Filter(lines, range.first, std::strtod(limit.c_str(), nullptr));
        const support::RunResult within = RunRange(path, withinArgs);
        EXPECT_TRUE(within.out == Prompts(10) + f.lines + report + BestLine(f.best))
            << within.out.substr(0, 800);
        EXPECT_EQ(within.exitStatus, 0);
      }
    }
  }
}

// The example's combination 1,549, the least distance of the first 2,000:
// its set written out in full.
TEST(CommandLine, BestOfOneCombinationNamesItsSet) {
  const support::RunResult r = RunRange(Path::Pipe, {"--best", "--first", "1549", "--count", "1"});
  const std::vector<std::string> lines = SplitLines(std::string_view(r.out).substr(Prompts(10).size()));
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], "Min=0.0448122201258959" + START_SET);
  EXPECT_TRUE(lines[1].starts_with("combination=1549 dx2=23 dy2=-143 dz2=-83 wx2=")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(" m2=-2.5E-7\r\n")) << lines[1];
  EXPECT_EQ(r.exitStatus, 0);
}

// --- A grid the user sets --------------------------------------------------

// --axis and --m2 errors end the run before any prompt, as the other usage
// errors do.
TEST(CommandLine, GridErrorsEndBeforeAnyPrompt) {
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } rows[] = {
      {{"--axis", "dq1=0:1:2"}, "--axis: unknown axis 'dq1' (see --help)"},
      {{"--axis", "m2=0:1:2"}, "--axis: unknown axis 'm2' (m2 is one value: --m2)"},
      {{"--axis", "=0:1:2"}, "--axis: unknown axis '' (see --help)"},
      {{"--axis", "dx1"}, "--axis needs NAME=START:STEP:COUNT, not 'dx1'"},
      {{"--axis", "dx1=0:1"}, "--axis needs NAME=START:STEP:COUNT, not 'dx1=0:1'"},
      {{"--axis", "dx1=0:1:2:3"}, "--axis needs NAME=START:STEP:COUNT, not 'dx1=0:1:2:3'"},
      {{"--axis"}, "option --axis needs a value"},
      {{"--axis=dx1=0:0.01:0"}, "--axis dx1: COUNT '0' is below 1"},
      {{"--axis", "wz2=0:0.01:-3"}, "--axis wz2: COUNT '-3' is below 1"},
      {{"--axis", "wz2=0:0.01:2.5"}, "--axis wz2: COUNT needs a whole number, not '2.5'"},
      {{"--axis", "wz2=0:0.01:"}, "--axis wz2: COUNT needs a whole number, not ''"},
      {{"--axis", "wz2=0:0.01:1000001"}, "--axis wz2: COUNT '1000001' is above the most values of an axis, 1000000"},
      {{"--axis", "dy2=1E400:1:2"}, "--axis dy2: START '1E400' is not finite (beyond the double range)"},
      {{"--axis", "dy2=0:-1E309:2"}, "--axis dy2: STEP '-1E309' is not finite (beyond the double range)"},
      {{"--axis", "dy2=x:1:2"}, "--axis dy2: START needs a number, not 'x'"},
      {{"--axis", "dy2=0:0,5:2"}, "--axis dy2: STEP needs a number, not '0,5'"},
      {{"--axis", "dy2=:1:2"}, "--axis dy2: START needs a number, not ''"},
      {{"--m2", "1E999"}, "--m2 '1E999' is not finite (beyond the double range)"},
      {{"--m2", "ppm"}, "--m2 needs a number, not 'ppm'"},
      // Finite values whose accumulation leaves the double range: the
      // largest double plus itself.
      {{"--axis", "m1=1.7976931348623157E308:1.7976931348623157E308:2"},
       "--axis m1: its values leave the double range (START + (COUNT-1) STEP is not finite)"},
      {{"--axis", "m1=-1E308:-1E308:3"},
       "--axis m1: its values leave the double range (START + (COUNT-1) STEP is not finite)"},
      // 2^63 combinations are allowed (2^19 2^19 2^19 2^6), one more value is not.
      {{"--axis", "dx1=0:1:524288", "--axis", "dy1=0:1:524288", "--axis", "dz1=0:1:524288",
        "--axis", "wz1=0:1:64", "--axis", "m1=0:1:1", "--axis", "dx2=0:1:1", "--axis", "dy2=0:1:1",
        "--axis", "dz2=0:1:1", "--axis", "wx2=0:1:1", "--axis", "wy2=0:1:1", "--axis", "wz2=0:1:1",
        "--first", "9223372036854775809"},
       "--first 9223372036854775809 lies past the last combination, 9223372036854775808"},
      {{"--axis", "dx1=0:1:524288", "--axis", "dy1=0:1:524288", "--axis", "dz1=0:1:524288",
        "--axis", "wz1=0:1:65", "--axis", "m1=0:1:1", "--axis", "dx2=0:1:1", "--axis", "dy2=0:1:1",
        "--axis", "dz2=0:1:1", "--axis", "wx2=0:1:1", "--axis", "wy2=0:1:1", "--axis", "wz2=0:1:1"},
       "the grid holds more than 2^63 (9223372036854775808) combinations"},
      {{"--axis", "dx1=0:1:1000000", "--axis", "dy1=0:1:1000000", "--axis", "dz1=0:1:1000000",
        "--axis", "wz1=0:1:1000000"},
       "the grid holds more than 2^63 (9223372036854775808) combinations"},
      // The range is checked against the user's grid.
      {{"--axis", "dx1=0:1:1", "--axis", "dy1=0:1:1", "--axis", "dz1=0:1:1", "--first", "614004301"},
       "--first 614004301 lies past the last combination, 614004300"},
      {{"--axis", "wz2=0:0.01:1", "--first", "2", "--count", "1234521861300"},
       "the range from combination 2 with --count 1234521861300 reaches past the last combination, "
       "1234521861300"},
      // The last --axis of a name wins: dx1 has one value.
      {{"--axis", "dx1=0:1:5", "--axis", "dx1=0:1:1", "--axis", "dy1=0:1:1", "--axis", "dz1=0:1:1",
        "--first", "614004301"},
       "--first 614004301 lies past the last combination, 614004300"},
  };
  for (const auto& row : rows) {
    std::string name;
    for (const std::string& a : row.arguments) name += "[" + a + "]";
    SCOPED_TRACE(name);
    const support::RunResult r = RunWithUnreadableInput(row.arguments);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "datumfit: " + row.err + "\n");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 2);
  }
}

// A small grid of the user's, through the real program on a pipe (all cores
// and one core) and on a terminal: the stream holds the lines of the
// line-by-line evaluation of that grid, and --best and --within what it holds.
TEST(CommandLine, UserGridRunsInEveryMode) {
  const std::vector<std::string> gridArgs = {
      "--axis", "dx1=-0.94:0.01:3", "--axis", "dy1=-0.2:-0.01:2", "--axis", "dz1=-0.93:0:1",
      "--axis", "wz1=-0.17:0.01:1", "--axis", "m1=-1.8E-7:1E-8:1",  "--axis", "dx2=24:-1:3",
      "--axis", "dy2=-143:1:2",     "--axis", "dz2=-83:1:1",         "--axis", "wx2=0:0.1:1",
      "--axis", "wy2=-0.35:0.01:3", "--axis", "wz2=-0.6:0.01:7",     "--m2", "-2.4E-7"};
  calibration::GridAxes axes = calibration::SEARCH_AXES;
  const struct {
    int axis;
    double start;
    long double step;
    int count;
  } changes[] = {{calibration::DX1, -0.94, 0.01L, 3},  {calibration::DY1, -0.2, -0.01L, 2},
                 {calibration::DZ1, -0.93, 0.0L, 1},   {calibration::WZ1, -0.17, 0.01L, 1},
                 {calibration::M1, -1.8e-7, 1e-8L, 1}, {calibration::DX2, 24, -1.0L, 3},
                 {calibration::DY2, -143, 1.0L, 2},    {calibration::DZ2, -83, 1.0L, 1},
                 {calibration::WX2, 0, 0.1L, 1},       {calibration::WY2, -0.35, 0.01L, 3},
                 {calibration::WZ2, -0.6, 0.01L, 7}};
  for (const auto& c : changes) axes[c.axis] = {axes[c.axis].field, c.start, c.step, c.count};
  calibration::GridProblem problem;
  const calibration::Grid grid = *calibration::MakeGrid(axes, -2.4e-7, problem);
  ASSERT_EQ(grid.Combinations(), 756u);

  calibration::CalibrationInput in{55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267, 0, 0};
  calibration::DerivePoint(in);
  calibration::StringSink stream;
  calibration::SearchBest best;
  calibration::ResultEmit emit(stream, best);
  calibration::SearchRange(in, grid, 0, grid.Combinations(), emit);
  char report[calibration::REPORT_LINE_MAX];
  const std::string reportLine(report, calibration::FormatReport(report, best, '.'));
  char bestText[calibration::BEST_LINE_MAX];
  const std::string bestLine(bestText, calibration::FormatBestLine(bestText, best, '.'));
  const std::vector<std::string> lines = SplitLines(stream.text());
  ASSERT_EQ(lines.size(), 756u);
  EXPECT_TRUE(bestLine.ends_with(" m2=-2.4E-7\r\n")) << bestLine;

  for (const Path path : {Path::Pipe, Path::OneCore, Path::Terminal}) {
    const support::RunResult all = RunRange(path, gridArgs);
    EXPECT_TRUE(all.out == Prompts(10) + stream.text() + reportLine) << all.out.substr(0, 600);
    EXPECT_EQ(all.exitStatus, 0);
    std::vector<std::string> args = gridArgs;
    args.push_back("--best");
    const support::RunResult bestRun = RunRange(path, args);
    EXPECT_TRUE(bestRun.out == Prompts(10) + reportLine + bestLine) << bestRun.out;
    for (const std::string& limit : {std::string("0"), LimitBetween(lines, 5), std::string("1E300")}) {
      SCOPED_TRACE("--within " + limit);
      std::string kept;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::strtod(DistanceText(lines[i]).c_str(), nullptr) <= std::strtod(limit.c_str(), nullptr)) {
          kept += std::to_string(i + 1) + " " + lines[i];
        }
      }
      std::vector<std::string> withinArgs = gridArgs;
      withinArgs.insert(withinArgs.end(), {"--within", limit});
      const support::RunResult within = RunRange(path, withinArgs);
      EXPECT_TRUE(within.out == Prompts(10) + kept + reportLine + bestLine) << within.out.substr(0, 600);
      EXPECT_EQ(within.exitStatus, 0);
    }
  }
}

}  // namespace
}  // namespace e2e
