// Throughput of the result stream, in lines per second, measured in one run:
//   reference  line-by-line evaluation (EvaluateSet per combination) into memory
//   engine     the staged engine over the same combinations into memory
//   /dev/null  the engine through the console output into /dev/null
//   pipe       the engine through the console output into a pipe read by cat
//   scaling    the ordered parallel stream into /dev/null for 1, 2, 4, 8 and
//              all usable CPUs
//   pipe       the parallel stream into a pipe read by cat, against the
//              ceiling of that pipe and reader: a plain loop writing
//              ready-made 64 KiB blocks
// Each figure is the median of several repetitions; ratios are taken between
// medians measured in the same run.
//
// Usage: datumfit_bench [lines-per-repetition] [repetitions] [parallel-lines]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "calibration/model/grid_model.hpp"
#include "calibration/output/console_output.hpp"
#include "calibration/search/stream/evaluation_engine.hpp"
#include "calibration/search/stream/line_search.hpp"
#include "calibration/search/stream/stream_search.hpp"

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

  // Parallel scaling into /dev/null.
  const std::uint64_t parallelLines = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 100000000;
  const unsigned cpus = calibration::UsableCpuCount();
  std::vector<unsigned> counts;
  for (unsigned t : {1u, 2u, 4u, 8u}) {
    if (t < cpus) counts.push_back(t);
  }
  counts.push_back(cpus);
  const auto streamTo = [&](int fd, unsigned threads, std::uint64_t n, std::uint64_t first) {
    calibration::ConsoleOutput out(fd, '.', false);
    calibration::SearchBest best;
    calibration::StreamSearch(in, first, n, out, best, threads, nullptr);
    out.Flush();
  };
  std::printf("\nparallel stream -> /dev/null, median of %d repetitions\n", repetitions);
  std::printf("  %7s %14s %10s %10s\n", "threads", "lines/s", "speedup", "per core");
  double one = 0;
  for (unsigned t : counts) {
    std::vector<double> rates;
    const std::uint64_t n = t == 1 ? parallelLines / 8 : parallelLines * t / cpus;
    for (int r = 0; r < repetitions; ++r) {
      rates.push_back(Rate(
          [&](std::uint64_t f) {
            const int fd = open("/dev/null", O_WRONLY);
            streamTo(fd, t, n, f);
            close(fd);
          },
          static_cast<std::uint64_t>(r) * 22491 * 7, n));
    }
    const double rate = Median(rates);
    if (t == 1) one = rate;
    std::printf("  %7u %14.0f %9.2fx %9.2f\n", t, rate, rate / one, rate / one / t);
  }

  // The pipe against its ceiling.
  std::vector<double> streamed, ceiling;
  double bytesPerLine = 0;
  {
    calibration::DiscardSink sink;
    calibration::SearchBest best;
    calibration::EngineRange(in, 0, 1000000, sink, best);
    bytesPerLine = static_cast<double>(sink.bytes()) / 1e6;
  }
  std::vector<char> block(64 * 1024, 'x');
  for (int r = 0; r < repetitions; ++r) {
    streamed.push_back(Rate(
        [&](std::uint64_t f) {
          int fd;
          const pid_t reader = StartReader(fd);
          streamTo(fd, cpus, parallelLines, f);
          close(fd);
          waitpid(reader, nullptr, 0);
        },
        static_cast<std::uint64_t>(r) * 22491 * 5, parallelLines));
    const double bytes = bytesPerLine * static_cast<double>(parallelLines);
    const auto t0 = Clock::now();
    int fd;
    const pid_t reader = StartReader(fd);
    for (double written = 0; written < bytes; written += static_cast<double>(block.size())) {
      if (write(fd, block.data(), block.size()) < 0) break;
    }
    close(fd);
    waitpid(reader, nullptr, 0);
    const std::chrono::duration<double> dt = Clock::now() - t0;
    ceiling.push_back(bytes / bytesPerLine / dt.count());
  }
  const double piped = Median(streamed), top = Median(ceiling);
  std::printf("\npipe -> cat > /dev/null, %u threads, median of %d repetitions (%.1f bytes a line)\n",
              cpus, repetitions, bytesPerLine);
  std::printf("  parallel stream:                  %12.0f lines/s\n", piped);
  std::printf("  ceiling (64 KiB blocks):          %12.0f lines/s   stream/ceiling %.2f\n", top,
              piped / top);
  return 0;
}
