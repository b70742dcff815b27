// Time of the exact pruned best-set search over the whole grid, for points in
// every quarter of the globe, with the subtrees it bounded and the
// combinations it evaluated; in the same run, the exhaustive multi-core
// stream and the pruned search over the same stage-one sets, so the ratio
// between them is measured, not assumed.
//
// Usage: datumfit_best_bench [repetitions] [sample-sets]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "calibration/model/calibration_input.hpp"
#include "calibration/output/line_sink.hpp"
#include "calibration/output/report_lines.hpp"
#include "calibration/search/pruned_search.hpp"
#include "calibration/search/stream_search.hpp"

namespace {

using namespace calibration;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

CalibrationInput Point(double latD, double latM, double latS, double lonD, double lonM, double lonS,
                       double L0, double h, double x, double y) {
  CalibrationInput in{latD, latM, latS, lonD, lonM, lonS, L0, h, x, y, 0, 0};
  DerivePoint(in);
  return in;
}

// The control point (dx, dy) metres from the projected point of combination
// 5,000,000.
CalibrationInput NearControl(CalibrationInput in, double dx, double dy) {
  const Evaluation e = EvaluatePoint(in, SetAt(PositionOf(5000000)));
  in.controlX = e.point.X + dx;
  in.controlY = e.point.Y + dy;
  return in;
}

// Hands every exhaustive part to the stream and counts it.
class Receiver final : public PrunedReceiver {
 public:
  explicit Receiver(const CalibrationInput& in) : in_(in) {}
  std::uint64_t exhaustive = 0, kept = 0;
  void Keep(const KeptEvaluation&) override { ++kept; }
  void Exhaustive(std::uint64_t lo, std::uint64_t hi, SearchBest& best) override {
    exhaustive += hi - lo;
    DiscardSink sink;
    StreamSearch(in_, lo, hi - lo, sink, best, UsableCpuCount(), nullptr);
  }
  void Decided(std::uint64_t, const SearchBest&) override {}

 private:
  const CalibrationInput& in_;
};

struct Timed {
  double seconds;
  SearchBest best;
  PruneStats stats;
  std::uint64_t exhaustive;
  std::uint64_t kept;
};

Timed Pruned(const CalibrationInput& in, std::uint64_t first, std::uint64_t count, PruneGoal goal) {
  Receiver receiver(in);
  PruneStats stats;
  const auto t0 = Clock::now();
  const SearchBest best = PrunedSearch(in, first, count, goal, UsableCpuCount(), receiver, stats);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  return {s, best, stats, receiver.exhaustive, receiver.kept};
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::uint64_t sample = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 26;
  struct Named {
    const char* name;
    CalibrationInput in;
  };
  const Named points[] = {
      {"example (55N 37E)", Point(55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267)},
      {"south-east (33S 18E)", NearControl(Point(-33, -52, -4.5, 18, 25, 30, 21, 40, 0, 0), 0.0123, -0.0456)},
      {"north-west (40N 80W)", NearControl(Point(40, 26, 46, -79, -58, -56, -81, 120, 0, 0), -0.031, 0.007)},
      {"south-west (23S 43W)", NearControl(Point(-22, -54, -10, -43, -12, -30, -45, 10, 0, 0), 0.5, 0.25)},
      {"3 deg off the meridian", NearControl(Point(55, 45, 20, 36, 0, 0, 39, 150, 0, 0), 0.002, 0.003)},
      {"far control point (3.6 km)", Point(55, 45, 20, 37, 37, 0, 39, 150, 6185315, 411267)},
  };
  std::printf("%u CPUs, %d repetitions (medians)\n\n", UsableCpuCount(), reps);

  // Same sample of stage-one sets, exhaustive stream against pruned search.
  const std::uint64_t first = 0, count = sample * STAGE_TWO_COMBINATIONS;
  std::vector<double> exh, pru;
  for (int r = 0; r < reps; ++r) {
    DiscardSink sink;
    SearchBest best;
    const auto t0 = Clock::now();
    StreamSearch(points[0].in, first, count, sink, best, UsableCpuCount(), nullptr);
    exh.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    pru.push_back(Pruned(points[0].in, first, count, PruneGoal{}).seconds);
  }
  std::printf("first %llu stage-one sets of the example: exhaustive stream %.3f s, pruned %.4f s (%.0fx)\n\n",
              static_cast<unsigned long long>(sample), Median(exh), Median(pru), Median(exh) / Median(pru));

  std::printf("%-28s %9s %9s %12s %10s  %s\n", "whole grid, --best", "seconds", "sets in", "subtrees", "evaluated",
              "report");
  for (const Named& p : points) {
    std::vector<double> t;
    Timed last{};
    for (int r = 0; r < reps; ++r) {
      last = Pruned(p.in, 0, COMBINATION_COUNT, PruneGoal{});
      t.push_back(last.seconds);
    }
    char report[REPORT_LINE_MAX];
    const std::size_t n = FormatReport(report, last.best, '.');
    std::printf("%-28s %9.2f %9llu %12llu %10llu  %.*s", p.name, Median(t),
                static_cast<unsigned long long>(last.stats.setsVisited),
                static_cast<unsigned long long>(last.stats.nodes),
                static_cast<unsigned long long>(last.stats.evaluated), static_cast<int>(n), report);
  }
  std::vector<double> t;
  Timed last{};
  for (int r = 0; r < reps; ++r) {
    last = Pruned(points[0].in, 0, COMBINATION_COUNT, PruneGoal{true, 0.01});
    t.push_back(last.seconds);
  }
  std::printf("\nexample, whole grid, --within 0.01: %.2f s, %llu lines kept, %llu evaluated\n", Median(t),
              static_cast<unsigned long long>(last.kept), static_cast<unsigned long long>(last.stats.evaluated));
  return 0;
}
