// Time of the exact best-set search over the whole grid for a fixed table of
// points (every quarter of the globe, the equator, a small longitude, the
// date line, high latitude, off the meridian, far control points): the
// entry (the program's --best, which takes the whole grid to the tables) on
// all CPUs and on one core, beside the per-set walk, in the same run, with
// the sets computed and entered, the subtrees bounded and the combinations
// evaluated, and a check that both give the same answer. Then --within 0.01
// for the example, and the exhaustive multi-core stream against the walk
// over the first stage-one sets, so the ratio between them is measured,
// not assumed.
//
// Usage: datumfit_best_bench [repetitions] [one-core: 0|1] [walk: 0|1] [sample-sets] [name-part]
// (with a name part, only the points whose name holds it, and nothing else)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calibration/model/calibration_input.hpp"
#include "calibration/output/line_sink.hpp"
#include "calibration/output/report_lines.hpp"
#include "calibration/search/exact_search.hpp"
#include "calibration/search/stream/stream_search.hpp"
#include "calibration/search/walk/walk_search.hpp"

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

// Hands every plain part to the stream and counts it.
class Receiver final : public SearchReceiver {
 public:
  Receiver(const CalibrationInput& in, unsigned threads) : in_(in), threads_(threads) {}
  std::uint64_t exhaustive = 0, kept = 0;
  void Keep(const KeptFit&) override { ++kept; }
  void Plain(std::uint64_t lo, std::uint64_t hi, FitBest& best) override {
    exhaustive += hi - lo;
    DiscardSink sink;
    SearchBest part;
    StreamSearch(in_, lo, hi - lo, sink, part, threads_, nullptr);
    if (part.found) best.Record(part.distance, part.combination);
  }
  void Decided(std::uint64_t, const FitBest&) override {}

 private:
  const CalibrationInput& in_;
  unsigned threads_;
};

struct Timed {
  double seconds;
  FitBest best;
  SearchStats stats;
  std::uint64_t exhaustive;
  std::uint64_t kept;
};

// The per-set walk, or the entry (the tables on the whole grid).
enum class Search { Walk, Entry };

Timed Run(Search search, const CalibrationInput& in, std::uint64_t first, std::uint64_t count,
          const SearchGoal& goal, unsigned threads) {
  Receiver receiver(in, threads);
  SearchStats stats;
  const std::vector<CalibrationInput> points{in};
  const auto t0 = Clock::now();
  const FitBest best = search == Search::Walk
                           ? WalkSearch(points, BuiltInGrid(), first, count, goal, threads, receiver, stats)
                           : ExactSearch(points, BuiltInGrid(), first, count, goal, threads, receiver, stats);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  return {s, best, stats, receiver.exhaustive, receiver.kept};
}

Timed Repeated(int reps, Search search, const CalibrationInput& in, const SearchGoal& goal, unsigned threads) {
  std::vector<double> t;
  Timed last{};
  for (int r = 0; r < reps; ++r) {
    last = Run(search, in, 0, COMBINATION_COUNT, goal, threads);
    t.push_back(last.seconds);
  }
  last.seconds = Median(t);
  return last;
}

bool Same(const FitBest& a, const FitBest& b) {
  return a.found == b.found && a.objective == b.objective && a.combination == b.combination;
}

// The least distance as the report shows it, with its set.
SearchBest Shown(const FitBest& best) {
  if (!best.found) return {};
  return {true, best.objective, best.combination, SetAt(PositionOf(best.combination))};
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = argc > 1 ? std::atoi(argv[1]) : 3;
  const bool oneCore = argc > 2 ? std::atoi(argv[2]) != 0 : true;
  const bool walk = argc > 3 ? std::atoi(argv[3]) != 0 : true;
  const std::uint64_t sample = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 26;
  const char* only = argc > 5 ? argv[5] : nullptr;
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
      {"89.5N on the meridian", NearControl(Point(89, 30, 0, 39, 0, 0, 39, 150, 0, 0), 0.011, -0.007)},
      {"89.5N 6 deg off", NearControl(Point(89, 30, 0, 45, 0, 0, 39, 150, 0, 0), -0.009, 0.014)},
      {"89.9S on the meridian", NearControl(Point(-89, -54, 0, 39, 0, 0, 39, 150, 0, 0), 0.006, 0.012)},
      {"89.9N 6 deg off", NearControl(Point(89, 54, 0, 33, 0, 0, 39, 150, 0, 0), 0.013, 0.004)},
      {"equator 6 deg off", NearControl(Point(0, 6, 0, 27, 0, 0, 21, 100, 0, 0), -0.012, 0.02)},
      {"far control point (3.6 km)", Point(55, 45, 20, 37, 37, 0, 39, 150, 6185315, 411267)},
      {"far control point (40 km)", NearControl(Point(55, 45, 20, 37, 37, 0, 39, 150, 0, 0), 30000, -26000)},
  };
  std::printf("%u CPUs, %d repetitions (medians)\n\n", cpus, reps);

  std::printf("| whole grid, `--best` | walk (s) | entry (s) | entry, one core (s) | sets computed | "
              "sets entered | subtrees bounded | combinations evaluated | same answer | report |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Named& p : points) {
    if (only && !std::strstr(p.name, only)) continue;
    const Timed entry = Repeated(reps, Search::Entry, p.in, SearchGoal{}, cpus);
    const Timed single = oneCore ? Repeated(1, Search::Entry, p.in, SearchGoal{}, 1) : Timed{};
    const Timed byWalk = walk ? Repeated(reps, Search::Walk, p.in, SearchGoal{}, cpus) : Timed{};
    char report[REPORT_LINE_MAX];
    const std::size_t n = FormatReport(report, Shown(entry.best), '.');
    char walkText[32] = "-", singleText[32] = "-";
    if (walk) std::snprintf(walkText, sizeof walkText, "%.2f", byWalk.seconds);
    if (oneCore) std::snprintf(singleText, sizeof singleText, "%.2f", single.seconds);
    const char* same = !walk ? "-" : Same(byWalk.best, entry.best) ? "yes" : "NO";
    if (oneCore && !Same(single.best, entry.best)) same = "NO (one core)";
    std::printf("| %s | %s | %.2f | %s | %llu | %llu | %llu | %llu | %s | `%.*s` |\n", p.name, walkText,
                entry.seconds, singleText, static_cast<unsigned long long>(entry.stats.sets),
                static_cast<unsigned long long>(entry.stats.setsVisited),
                static_cast<unsigned long long>(entry.stats.nodes),
                static_cast<unsigned long long>(entry.stats.evaluated), same,
                static_cast<int>(n > 2 ? n - 2 : n), report);
    if (walk)
      std::printf("|   walk: | | | | %llu | %llu | %llu | %llu | | |\n",
                  static_cast<unsigned long long>(byWalk.stats.sets),
                  static_cast<unsigned long long>(byWalk.stats.setsVisited),
                  static_cast<unsigned long long>(byWalk.stats.nodes),
                  static_cast<unsigned long long>(byWalk.stats.evaluated));
    std::fflush(stdout);
  }

  if (only) return 0;
  const SearchGoal within{Objective::Distance(), true, 0.01};
  const Timed entry = Repeated(reps, Search::Entry, points[0].in, within, cpus);
  std::printf("\nexample, whole grid, --within 0.01: %.2f s, %llu lines kept, %llu evaluated",
              entry.seconds, static_cast<unsigned long long>(entry.kept),
              static_cast<unsigned long long>(entry.stats.evaluated));
  if (walk) {
    const Timed byWalk = Repeated(reps, Search::Walk, points[0].in, within, cpus);
    std::printf("; walk %.2f s, %llu lines kept, %llu evaluated; same answer: %s", byWalk.seconds,
                static_cast<unsigned long long>(byWalk.kept), static_cast<unsigned long long>(byWalk.stats.evaluated),
                Same(byWalk.best, entry.best) && byWalk.kept == entry.kept ? "yes" : "NO");
  }
  std::printf("\n\n");

  // Same sample of stage-one sets, exhaustive stream against the walk.
  const std::uint64_t first = 0, count = sample * STAGE_TWO_COMBINATIONS;
  std::vector<double> exh, pru;
  for (int r = 0; r < reps; ++r) {
    DiscardSink sink;
    SearchBest best;
    const auto t0 = Clock::now();
    StreamSearch(points[0].in, first, count, sink, best, cpus, nullptr);
    exh.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    pru.push_back(Run(Search::Walk, points[0].in, first, count, SearchGoal{}, cpus).seconds);
  }
  std::printf("first %llu stage-one sets of the example: exhaustive stream %.3f s, walk %.4f s (%.0fx)\n",
              static_cast<unsigned long long>(sample), Median(exh), Median(pru), Median(exh) / Median(pru));
  return 0;
}
