// Throughput of the result stream, in lines per second, measured in one run:
//   reference  line-by-line evaluation (EvaluateSet per combination) into memory
//   engine     the staged engine over the same combinations into memory
//   /dev/null  the engine through the console output into /dev/null
//   pipe       the engine through the console output into a pipe read by cat
// Each figure is the median of several repetitions; the ratio is taken
// between medians measured in the same run.
//
// Usage: datumfit_bench [lines-per-repetition] [repetitions]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "calibration/console_output.hpp"
#include "calibration/evaluation_engine.hpp"
#include "calibration/grid_search.hpp"

namespace {

using calibration::CalibrationInput;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Lines per second of `run`, which evaluates `lines` combinations from `first`.
double Rate(const std::function<void(std::uint64_t first)>& run, std::uint64_t first,
            std::uint64_t lines) {
  const auto t0 = Clock::now();
  run(first);
  const std::chrono::duration<double> dt = Clock::now() - t0;
  return static_cast<double>(lines) / dt.count();
}

pid_t StartReader(int& writeEnd) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0], STDIN_FILENO);
    close(fds[0]);
    close(fds[1]);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    execlp("cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[0]);
  writeEnd = fds[1];
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;

  CalibrationInput in{55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267, 0, 0};
  calibration::DerivePoint(in);
  // The reference is slow: it runs over a tenth of the lines (same start).
  const std::uint64_t referenceLines = std::max<std::uint64_t>(lines / 10, 1);

  std::vector<double> reference, engine, devnull, pipe;
  for (int r = 0; r < repetitions; ++r) {
    const std::uint64_t first = static_cast<std::uint64_t>(r) * 7919 * 51;
    reference.push_back(Rate(
        [&](std::uint64_t f) {
          calibration::DiscardSink sink;
          calibration::SearchBest best;
          calibration::SearchRange(in, f, referenceLines, sink, best);
        },
        first, referenceLines));
    engine.push_back(Rate(
        [&](std::uint64_t f) {
          calibration::DiscardSink sink;
          calibration::SearchBest best;
          calibration::EngineRange(in, f, referenceLines, sink, best);
        },
        first, referenceLines));
    devnull.push_back(Rate(
        [&](std::uint64_t f) {
          const int fd = open("/dev/null", O_WRONLY);
          calibration::ConsoleOutput out(fd, '.', false);
          calibration::SearchBest best;
          calibration::EngineRange(in, f, lines, out, best);
          out.Flush();
          close(fd);
        },
        first, lines));
    pipe.push_back(Rate(
        [&](std::uint64_t f) {
          int fd;
          const pid_t reader = StartReader(fd);
          {
            calibration::ConsoleOutput out(fd, '.', false);
            calibration::SearchBest best;
            calibration::EngineRange(in, f, lines, out, best);
            out.Flush();
          }
          close(fd);
          waitpid(reader, nullptr, 0);
        },
        first, lines));
  }
  const double ref = Median(reference), eng = Median(engine);
  std::printf("lines per second, median of %d repetitions (one core)\n", repetitions);
  std::printf("  reference (line by line, memory): %12.0f\n", ref);
  std::printf("  engine (memory, same lines):      %12.0f   ratio %.1fx\n", eng, eng / ref);
  std::printf("  engine -> /dev/null:              %12.0f\n", Median(devnull));
  std::printf("  engine -> pipe -> cat:            %12.0f\n", Median(pipe));
  return 0;
}
