// Time of the exact search of several control points over the whole grid,
// for the fit points of examples/moscow-points.txt (ten points over about
// 100 km): --best for both fits and --within, on all CPUs and on one core,
// with the sets computed, entered and evaluated in full, the subtrees
// bounded, the tables' lookups, entries tested and candidates, and the
// combinations evaluated; in the same run the per-set walk
// the tables replace, and the plain loop's rate over a sample of
// combinations (the whole grid by the plain loop would take years); and one
// point by least squares beside the same point scored by its distance (the
// dialogue's search).
//
// Usage: datumfit_points_bench [points-file] [one-core: 0|1] [within-limit] [least squares alone: 0|1]
//                              [walk too: 0|1]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "calibration/model/control_point.hpp"
#include "calibration/platform/cpu_count.hpp"
#include "calibration/search/exact_search.hpp"
#include "calibration/search/stream/plain_fit.hpp"
#include "calibration/search/walk/walk_search.hpp"

namespace {

using namespace calibration;
using Clock = std::chrono::steady_clock;

// Counts the kept combinations; the plain parts go to the plain loop on
// every CPU, as the program's run does.
class Counting final : public SearchReceiver {
 public:
  Counting(const std::vector<CalibrationInput>& points, const SearchGoal& goal, unsigned threads)
      : points_(points), goal_(goal), threads_(threads) {}
  std::uint64_t kept = 0;
  void Keep(const KeptFit&) override { ++kept; }
  void Plain(std::uint64_t lo, std::uint64_t hi, FitBest& best) override {
    PlainFoldParallel(points_, BuiltInGrid(), lo, hi, goal_, threads_, *this, best);
  }
  void Decided(std::uint64_t, const FitBest&) override {}

 private:
  const std::vector<CalibrationInput>& points_;
  const SearchGoal goal_;
  unsigned threads_;
};

// The entry (the tables on the whole grid) or the per-set walk.
using Search = FitBest (*)(const std::vector<CalibrationInput>&, const Grid&, std::uint64_t, std::uint64_t,
                           const SearchGoal&, unsigned, SearchReceiver&, SearchStats&);

void Report(const char* what, unsigned threads, const std::vector<CalibrationInput>& points, const SearchGoal& goal,
            Search search = ExactSearch) {
  Counting receiver(points, goal, threads);
  SearchStats stats;
  const auto t0 = Clock::now();
  const FitBest best = search(points, BuiltInGrid(), 0, COMBINATION_COUNT, goal, threads, receiver, stats);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("| %s | %zu | %u | %.2f | %llu | %llu | %llu | %llu | %llu | %llu | %llu | %llu | %llu | %.17g | %llu |\n",
              what, points.size(), threads, s, static_cast<unsigned long long>(stats.sets),
              static_cast<unsigned long long>(stats.setsVisited),
              static_cast<unsigned long long>(stats.setsExhaustive), static_cast<unsigned long long>(stats.nodes),
              static_cast<unsigned long long>(stats.queries), static_cast<unsigned long long>(stats.tested),
              static_cast<unsigned long long>(stats.candidates), static_cast<unsigned long long>(stats.evaluated),
              static_cast<unsigned long long>(receiver.kept),
              goal.objective.Shown(best.objective), static_cast<unsigned long long>(best.combination));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string file = argc > 1 ? argv[1] : "examples/moscow-points.txt";
  const bool oneCore = argc > 2 ? std::atoi(argv[2]) != 0 : true;
  const double limit = argc > 3 ? std::atof(argv[3]) : 0.5;
  const bool alone = argc > 4 && std::atoi(argv[4]) != 0;
  const bool walk = argc > 5 && std::atoi(argv[5]) != 0;
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const PointFile parsed = ParsePointFile(text, PointFileKind::Control);
  if (parsed.error) {
    std::fprintf(stderr, "%s: not a point file\n", file.c_str());
    return 1;
  }
  std::vector<CalibrationInput> points;
  for (const PointRecord& r : parsed.points) {
    const ControlPoint p = MakeControlPoint(r);
    if (!p.check) points.push_back(p.input);
  }
  const unsigned cpus = UsableCpuCount();
  std::printf("| search | points | threads | seconds | sets computed | sets entered | sets in full | "
              "subtrees bounded | lookups | entries tested | candidates | evaluated | kept | shown objective | "
              "combination |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  const std::size_t n = points.size();
  const SearchGoal squares{Objective(Fit::LeastSquares, n), false, 0};
  Report("--best, least squares", cpus, points, squares);
  if (walk) Report("--best, least squares, per-set walk", cpus, points, squares, WalkSearch);
  {
    // The plain loop on one core over a million combinations of the
    // answer's slice.
    Counting receiver(points, squares, 1);
    constexpr std::uint64_t SAMPLE = 1000000;
    const auto t0 = Clock::now();
    PlainSearch(points, BuiltInGrid(), 32270231440451 - SAMPLE / 2, SAMPLE, squares, receiver);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("| plain loop, one core: %.2f s per million combinations, the whole grid in %.0f CPU-days |\n", s,
                s * static_cast<double>(COMBINATION_COUNT) / SAMPLE / 86400);
    std::fflush(stdout);
  }
  if (alone) return 0;
  Report("--best, least maximum", cpus, points, {Objective(Fit::LeastMaximum, n), false, 0});
  Report("--best, least maximum, near", cpus, points, {Objective(Fit::LeastMaximum, n), false, 0, 1.1});
  Report("--best, least squares, near", cpus, points, {Objective(Fit::LeastSquares, n), false, 0, 1.1});
  char within[64];
  std::snprintf(within, sizeof within, "--within %g, least squares", limit);
  Report(within, cpus, points, {squares.objective, true, limit});
  if (oneCore) Report("--best, least squares", 1, points, squares);
  // One point by least squares beside the same point scored by its
  // distance (the dialogue's search): the same combination.
  const std::vector<CalibrationInput> one(points.begin(), points.begin() + 1);
  Report("--best, one point", cpus, one, {Objective(Fit::LeastSquares, 1), false, 0});
  Counting quiet(one, SearchGoal{}, cpus);
  SearchStats stats;
  const auto t0 = Clock::now();
  const FitBest single = ExactSearch(one, BuiltInGrid(), 0, COMBINATION_COUNT, SearchGoal{}, cpus, quiet, stats);
  std::printf("\nthe first point scored by its distance: %.2f s, combination %llu\n",
              std::chrono::duration<double>(Clock::now() - t0).count(),
              static_cast<unsigned long long>(single.combination));
  return 0;
}
