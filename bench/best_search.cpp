// Time of the exact best-set search over the whole grid for a fixed table of
// points (every quarter of the globe, the equator, a small longitude, the
// date line, high latitude, off the meridian, far control points): the
// split search (the program's --best) on all CPUs and on one core, beside
// the per-set pruned search it replaced, in the same run, with the sets
// computed and entered, the subtrees bounded and the combinations
// evaluated, and a check that both give the same answer. Then --within 0.01
// for the example, and the exhaustive multi-core stream against the pruned
// search over the first stage-one sets, so the ratio between them is
// measured, not assumed.
//
// Usage: datumfit_best_bench [repetitions] [one-core: 0|1] [before: 0|1] [sample-sets]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calibration/model/calibration_input.hpp"
#include "calibration/output/line_sink.hpp"
#include "calibration/output/report_lines.hpp"
#include "calibration/search/walk/pruned_search.hpp"
#include "calibration/search/tables/split_search.hpp"
#include "calibration/search/stream/stream_search.hpp"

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
  Receiver(const CalibrationInput& in, unsigned threads) : in_(in), threads_(threads) {}
  std::uint64_t exhaustive = 0, kept = 0;
  void Keep(const KeptEvaluation&) override { ++kept; }
  void Exhaustive(std::uint64_t lo, std::uint64_t hi, SearchBest& best) override {
    exhaustive += hi - lo;
    DiscardSink sink;
    StreamSearch(in_, lo, hi - lo, sink, best, threads_, nullptr);
  }
  void Decided(std::uint64_t, const SearchBest&) override {}

 private:
  const CalibrationInput& in_;
  unsigned threads_;
};

struct Timed {
  double seconds;
  SearchBest best;
  PruneStats stats;
  std::uint64_t exhaustive;
  std::uint64_t kept;
};

enum class Search { Pruned, Split };

Timed Run(Search search, const CalibrationInput& in, std::uint64_t first, std::uint64_t count, PruneGoal goal,
          unsigned threads) {
  Receiver receiver(in, threads);
  PruneStats stats;
  const auto t0 = Clock::now();
  const SearchBest best = search == Search::Pruned
                              ? PrunedSearch(in, first, count, goal, threads, receiver, stats)
                              : ExactSearch(in, first, count, goal, threads, receiver, stats);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  return {s, best, stats, receiver.exhaustive, receiver.kept};
}

Timed Repeated(int reps, Search search, const CalibrationInput& in, PruneGoal goal, unsigned threads) {
  std::vector<double> t;
  Timed last{};
  for (int r = 0; r < reps; ++r) {
    last = Run(search, in, 0, COMBINATION_COUNT, goal, threads);
    t.push_back(last.seconds);
  }
  last.seconds = Median(t);
  return last;
}

bool Same(const SearchBest& a, const SearchBest& b) {
  return a.found == b.found && a.distance == b.distance && a.combination == b.combination &&
         std::memcmp(&a.set, &b.set, sizeof(ParameterSet)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::atoi(argv[1]) : 3;
  const bool oneCore = argc > 2 ? std::atoi(argv[2]) != 0 : true;
  const bool before = argc > 3 ? std::atoi(argv[3]) != 0 : true;
  const std::uint64_t sample = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 26;
  const unsigned cpus = UsableCpuCount();
  struct Named {
    const char* name;
    CalibrationInput in;
  };
  const Named points[] = {
      {"example (55N 37E)", Point(55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267)},
      {"equator (0 00'12\" N 31E)", NearControl(Point(0, 0, 12, 31, 10, 0, 33, 50, 0, 0), 0.03, -0.03)},
      {"equator (0.21 S 25E)", NearControl(Point(0, -12, -36, 25, 30, 0, 27, 1200, 0, 0), -0.021, 0.04)},
      {"Paris (48.85N 2.35E)", NearControl(Point(48, 51, 0, 2, 21, 0, 3, 35, 0, 0), 0.017, 0.026)},
      {"Greenwich (51.5N 0.0015W)", NearControl(Point(51, 28, 40, -0, -0, -5.3, 3, 45, 0, 0), -0.04, 0.011)},
      {"south-east (33S 18E)", NearControl(Point(-33, -52, -4.5, 18, 25, 30, 21, 40, 0, 0), 0.0123, -0.0456)},
      {"north-west (40N 80W)", NearControl(Point(40, 26, 46, -79, -58, -56, -81, 120, 0, 0), -0.031, 0.007)},
      {"south-west (23S 43W)", NearControl(Point(-22, -54, -10, -43, -12, -30, -45, 10, 0, 0), 0.5, 0.25)},
      {"date line (64N 179.9E)", NearControl(Point(64, 0, 0, 179, 54, 0, 177, 20, 0, 0), 0.022, 0.031)},
      {"80N 37E", NearControl(Point(80, 0, 0, 37, 37, 0, 39, 150, 0, 0), 0.013, -0.019)},
      {"3 deg off the meridian", NearControl(Point(55, 45, 20, 36, 0, 0, 39, 150, 0, 0), 0.002, 0.003)},
      {"far control point (3.6 km)", Point(55, 45, 20, 37, 37, 0, 39, 150, 6185315, 411267)},
      {"far control point (40 km)", NearControl(Point(55, 45, 20, 37, 37, 0, 39, 150, 0, 0), 30000, -26000)},
  };
  std::printf("%u CPUs, %d repetitions (medians)\n\n", cpus, reps);

  std::printf("| whole grid, `--best` | before (s) | after (s) | after, one core (s) | sets computed | "
              "sets entered | subtrees bounded | combinations evaluated | same answer | report |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Named& p : points) {
    const Timed after = Repeated(reps, Search::Split, p.in, PruneGoal{}, cpus);
    const Timed single = oneCore ? Repeated(1, Search::Split, p.in, PruneGoal{}, 1) : Timed{};
    const Timed old = before ? Repeated(reps, Search::Pruned, p.in, PruneGoal{}, cpus) : Timed{};
    char report[REPORT_LINE_MAX];
    const std::size_t n = FormatReport(report, after.best, '.');
    char oldText[32] = "-", singleText[32] = "-";
    if (before) std::snprintf(oldText, sizeof oldText, "%.2f", old.seconds);
    if (oneCore) std::snprintf(singleText, sizeof singleText, "%.2f", single.seconds);
    const char* same = !before ? "-" : Same(old.best, after.best) ? "yes" : "NO";
    if (oneCore && !Same(single.best, after.best)) same = "NO (one core)";
    std::printf("| %s | %s | %.2f | %s | %llu | %llu | %llu | %llu | %s | `%.*s` |\n", p.name, oldText,
                after.seconds, singleText, static_cast<unsigned long long>(after.stats.sets),
                static_cast<unsigned long long>(after.stats.setsVisited),
                static_cast<unsigned long long>(after.stats.nodes),
                static_cast<unsigned long long>(after.stats.evaluated), same,
                static_cast<int>(n > 2 ? n - 2 : n), report);
    if (before)
      std::printf("|   before: | | | | %llu | %llu | %llu | %llu | | |\n",
                  static_cast<unsigned long long>(old.stats.sets),
                  static_cast<unsigned long long>(old.stats.setsVisited),
                  static_cast<unsigned long long>(old.stats.nodes),
                  static_cast<unsigned long long>(old.stats.evaluated));
    std::fflush(stdout);
  }

  const PruneGoal within{true, 0.01};
  const Timed after = Repeated(reps, Search::Split, points[0].in, within, cpus);
  std::printf("\nexample, whole grid, --within 0.01: %.2f s, %llu lines kept, %llu evaluated",
              after.seconds, static_cast<unsigned long long>(after.kept),
              static_cast<unsigned long long>(after.stats.evaluated));
  if (before) {
    const Timed old = Repeated(reps, Search::Pruned, points[0].in, within, cpus);
    std::printf("; before %.2f s, %llu lines kept, %llu evaluated; same answer: %s", old.seconds,
                static_cast<unsigned long long>(old.kept), static_cast<unsigned long long>(old.stats.evaluated),
                Same(old.best, after.best) && old.kept == after.kept ? "yes" : "NO");
  }
  std::printf("\n\n");

  // Same sample of stage-one sets, exhaustive stream against pruned search.
  const std::uint64_t first = 0, count = sample * STAGE_TWO_COMBINATIONS;
  std::vector<double> exh, pru;
  for (int r = 0; r < reps; ++r) {
    DiscardSink sink;
    SearchBest best;
    const auto t0 = Clock::now();
    StreamSearch(points[0].in, first, count, sink, best, cpus, nullptr);
    exh.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    pru.push_back(Run(Search::Pruned, points[0].in, first, count, PruneGoal{}, cpus).seconds);
  }
  std::printf("first %llu stage-one sets of the example: exhaustive stream %.3f s, pruned %.4f s (%.0fx)\n",
              static_cast<unsigned long long>(sample), Median(exh), Median(pru), Median(exh) / Median(pru));
  return 0;
}
