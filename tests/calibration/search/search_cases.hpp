#pragma once
// The exact searches side by side, for the suites that hold them to the
// definition: every technique (the entry, the tables, the walk on the
// built-in grid and on a user's grid numbered as the built-in one), on one
// thread and on several, is a column that searches one range for one goal;
// what it hands the receiver is collected and compared, combination by
// combination, with the definition of the same range: the plain loop over
// the line-by-line evaluation (PlainSearch), or for one point scored by its
// distance the exhaustive multi-core stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "calibration/platform/cpu_count.hpp"
#include "calibration/search/bound/slice_reference.hpp"
#include "calibration/search/exact_search.hpp"
#include "calibration/search/stream/plain_fit.hpp"
#include "calibration/search/stream/stream_search.hpp"
#include "calibration/search/tables/table_search.hpp"
#include "calibration/search/walk/walk_search.hpp"

namespace calibration::search_cases {

// A combination a search kept: its objective and every point's evaluation,
// copied (the search's are valid only during the call).
struct Kept {
  std::uint64_t combination;
  double objective;
  std::vector<Evaluation> evaluations;
};

// What a search, or the definition, gives for a range.
struct Outcome {
  FitBest best;
  std::vector<Kept> kept;
};

// A case's name as a test's: letters and digits, every other run of
// characters one underscore.
inline std::string TestName(const std::string& text) {
  std::string name;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// Whether the goal is the dialogue's: one point scored by its distance.
inline bool ByDistance(const std::vector<CalibrationInput>& points, const SearchGoal& goal) {
  return points.size() == 1 && goal.objective.fit() == Fit::LeastMaximum;
}

// A sink that hands each line (without its line feed) to `line`, a line
// split across two drains put together first.
template <class OnLine>
class LineReader final : public LineSink {
 public:
  explicit LineReader(OnLine line) : LineSink(1 << 20, '.', false), line_(line) {}

 private:
  void Drain() override {
    const char* p = data();
    const char* const end = p + used();
    while (p < end) {
      const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (eol == nullptr) {
        partial_.append(p, end);
        break;
      }
      if (partial_.empty()) {
        line_(std::string_view(p, static_cast<std::size_t>(eol - p)));
      } else {
        partial_.append(p, eol);
        line_(std::string_view(partial_));
        partial_.clear();
      }
      p = eol + 1;
    }
    Clear();
  }
  OnLine line_;
  std::string partial_;
};

// The combination (0-based) of a kept line of --within: its leading number,
// numbered from 1.
inline std::uint64_t KeptLineCombination(std::string_view line) {
  std::uint64_t n = 0;
  std::from_chars(line.data(), line.data() + line.size(), n);
  return n - 1;
}

// The distance of a result line: its last field, as printed (15 digits).
inline double PrintedDistance(std::string_view line) {
  const std::size_t space = line.rfind(' ');
  return std::strtod(std::string(line.substr(space + 1)).c_str(), nullptr);
}

// The definition of a range: its least objective and kept combinations,
// and for several points (or one by least squares) the objective of every
// combination of the range, what a collector answers a plain part with.
struct Reference {
  std::uint64_t first = 0;
  Outcome outcome;
  std::vector<double> objectives;  // of combination first + i; empty for one point scored by its distance
};

// A user's grid: the built-in one with a dx1 value fewer. It numbers its
// combinations as the built-in grid does, up to the last dx1 value, and
// holds the same sets there; its search is the walk (the tables are laid
// out for the built-in grid).
inline const Grid& PrefixGrid() {
  static const Grid grid = [] {
    GridAxes axes = SEARCH_AXES;
    axes[DX1].count -= 1;
    GridProblem problem;
    const std::optional<Grid> g = MakeGrid(axes, M2, problem);
    EXPECT_TRUE(g.has_value());
    return *g;
  }();
  return grid;
}

// Collects what a search hands on, and checks the order it comes in: kept
// combinations and plain parts in combination order, none of them before a
// combination already decided, Decided never going back; each kept
// objective the objective of the evaluations it comes with. The parts it
// is handed for the plain loop it answers: for one point scored by its
// distance by the multi-core stream through the emit step, as the dialogue
// does (a part of the user's grid numbered as the built-in one by the
// built-in grid's engine, which holds the same sets: a user's grid's
// stream is evaluated line by line, forty times slower); else from the
// reference, the definition's own objectives of the range (the plain loop
// is plain_fit_test's); without one by the plain loop on the calling
// thread, which names each point before it evaluates it.
class Collector final : public SearchReceiver {
 public:
  Collector(const std::vector<CalibrationInput>& points, const Grid& grid, const SearchGoal& goal,
            const Reference* reference = nullptr)
      : points_(points), grid_(grid), goal_(goal), reference_(reference) {}

  std::vector<Kept> kept;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> plain;  // the parts [lo, hi) of the plain loop
  std::uint64_t plainCombinations = 0;
  std::uint64_t loopCombinations = 0;  // of those, evaluated by the plain loop here
  std::uint64_t decided = 0;           // the last Decided
  std::uint64_t advanced = 0;          // the last Advanced
  std::uint64_t evaluating = 0;        // Evaluating calls
  std::uint64_t calls = 0;             // calls of any kind
  bool ordered = true;
  bool consistent = true;
  bool nearLost = false;  // with SearchGoal::near: not every combination near the least was handed on

  std::size_t points() const { return points_.size(); }

  void Keep(const KeptFit& k) override {
    ++calls;
    if (k.combination < next_ || k.combination < decided) ordered = false;
    next_ = k.combination + 1;
    Kept copy{k.combination, k.objective, std::vector<Evaluation>(k.evaluations, k.evaluations + points_.size())};
    std::vector<double> d;
    for (const Evaluation& e : copy.evaluations) d.push_back(e.distance);
    if (!SameValue(goal_.objective.Value(d.data()), k.objective) || !(goal_.Keeps(k.objective) || goal_.Near()))
      consistent = false;
    kept.push_back(std::move(copy));
  }
  void Plain(std::uint64_t lo, std::uint64_t hi, FitBest& best) override {
    ++calls;
    if (lo < next_ || lo < decided || hi <= lo) ordered = false;
    next_ = lo;
    plain.emplace_back(lo, hi);
    plainCombinations += hi - lo;
    if (ByDistance(points_, goal_)) {
      ByStream(lo, hi, best);
    } else if (reference_ != nullptr) {
      ByReference(lo, hi, best);
    } else {
      loopCombinations += hi - lo;
      PlainFold(points_, grid_, lo, hi, goal_, *this, best);
    }
    if (next_ > hi) ordered = false;
    next_ = hi;
  }
  void Decided(std::uint64_t done, const FitBest&) override {
    ++calls;
    if (done < decided) ordered = false;
    decided = done;
  }
  void Advanced(std::uint64_t n) override {
    ++calls;
    if (n < advanced) ordered = false;
    advanced = n;
  }
  void NearLost() override {
    ++calls;
    nearLost = true;
  }
  void Evaluating(std::size_t point) override {
    ++calls;
    if (point >= points_.size()) ordered = false;
    ++evaluating;
  }

 private:
  static bool SameValue(double a, double b) { return a == b || (a != a && b != b); }

  void ByStream(std::uint64_t lo, std::uint64_t hi, FitBest& best) {
    // Near the least the stream keeps by a fixed limit: NearBound of the
    // least so far and the part's own least (a first pass), at least the
    // range's least, so that every line the plain loop would hand on is
    // handed on.
    const Grid& grid = &grid_ == &PrefixGrid() ? BuiltInGrid() : grid_;
    double nearLimit = 0;
    if (goal_.Near()) {
      SearchBest own;
      DiscardSink discard;
      ResultEmit first(discard, own, EmitFilter{EmitMode::None, 0, nullptr});
      StreamSearch(points_[0], grid, lo, hi - lo, first, UsableCpuCount(), nullptr);
      double U = std::numeric_limits<double>::infinity();
      if (best.found) U = best.objective;
      if (own.found) U = std::min(U, own.distance);
      nearLimit = goal_.NearBound(U);
    }
    SearchBest part;
    std::vector<std::uint64_t> within;
    LineReader lines([&](std::string_view line) { within.push_back(KeptLineCombination(line)); });
    // The kept lines as the dialogue writes them, read back for their numbers.
    const EmitFilter filter =
        goal_.within || goal_.Near()
            ? EmitFilter{EmitMode::WithinDistance, goal_.within ? goal_.limit : nearLimit,
                         &MakeReportWriter(ReportFormat::Text)}
            : EmitFilter{EmitMode::None, 0, nullptr};
    ResultEmit emit(lines, part, filter);
    StreamSearch(points_[0], grid, lo, hi - lo, emit, UsableCpuCount(), nullptr);
    lines.Flush();
    for (const std::uint64_t c : within) {
      const Evaluation e = EvaluatePoint(points_[0], grid.SetAt(grid.PositionOf(c)));
      Keep({c, e.distance, &e});
    }
    if (part.found) best.Record(part.distance, part.combination);
  }

  void ByReference(std::uint64_t lo, std::uint64_t hi, FitBest& best) {
    const Reference& r = *reference_;
    if (lo < r.first || hi - r.first > r.objectives.size()) {
      ADD_FAILURE() << "a plain part [" << lo << ", " << hi << ") outside the reference's range";
      return;
    }
    const std::vector<Kept>& kept = r.outcome.kept;
    auto k = std::lower_bound(kept.begin(), kept.end(), lo,
                              [](const Kept& x, std::uint64_t c) { return x.combination < c; });
    for (std::uint64_t c = lo; c < hi; ++c) {
      const double v = r.objectives[c - r.first];
      const bool listed = k != kept.end() && k->combination == c;
      if (goal_.Keeps(v)) {
        if (listed) {
          Keep({c, v, k->evaluations.data()});
        } else {
          ADD_FAILURE() << "combination " << c << " is not among the reference's kept";
        }
      } else if (goal_.Near() && (!best.found || goal_.KeepsNear(v, goal_.NearBound(best.objective)))) {
        // Near the least so far, as the plain loop hands it on.
        std::vector<Evaluation> e;
        for (const CalibrationInput& in : points_) e.push_back(EvaluatePoint(in, SetAt(PositionOf(c))));
        Keep({c, v, e.data()});
      }
      if (listed) ++k;
      best.Record(v, c);
    }
  }

  const std::vector<CalibrationInput>& points_;
  const Grid& grid_;
  const SearchGoal goal_;
  const Reference* reference_;
  std::uint64_t next_ = 0;  // the least combination the next kept one or part may start at
};

// Receives the definition's results over one chunk of its range: every
// combination's objective (the plain loop asked to keep all), and the
// combinations the goal keeps with their evaluations.
class DefinitionReceiver final : public SearchReceiver {
 public:
  DefinitionReceiver(std::size_t points, const SearchGoal& goal, std::uint64_t first, double* objectives)
      : points_(points), goal_(goal), first_(first), objectives_(objectives) {}
  std::vector<Kept> kept;
  void Keep(const KeptFit& k) override {
    objectives_[k.combination - first_] = k.objective;
    if (goal_.Keeps(k.objective)) {
      kept.push_back({k.combination, k.objective, std::vector<Evaluation>(k.evaluations, k.evaluations + points_)});
    }
  }
  void Plain(std::uint64_t, std::uint64_t, FitBest&) override { ADD_FAILURE() << "the plain loop has no parts"; }
  void Decided(std::uint64_t, const FitBest&) override {}

 private:
  std::size_t points_;
  SearchGoal goal_;
  std::uint64_t first_;
  double* objectives_;
};

// Reads the distance back from each line of the whole stream; a line is
// within the limit when its printed distance is. The printed distance has
// 15 digits, so a case's limit is chosen away from every distance
// (`ambiguous` counts those too near it to decide).
struct FilteredStream {
  std::vector<std::uint64_t> within;
  std::uint64_t ambiguous = 0;
  SearchBest best;
};

inline FilteredStream FilterStream(const CalibrationInput& in, std::uint64_t first, std::uint64_t count,
                                   double limit) {
  FilteredStream f;
  std::uint64_t next = first;
  LineReader lines([&](std::string_view line) {
    const double v = PrintedDistance(line);
    if (v <= limit) f.within.push_back(next);
    if (std::fabs(v - limit) <= 1e-12 * limit) ++f.ambiguous;
    ++next;
  });
  StreamSearch(in, first, count, lines, f.best, UsableCpuCount(), nullptr);
  lines.Flush();
  EXPECT_EQ(next, first + count);
  return f;
}

// The definition over [first, first + count) of the built-in grid. For one
// point scored by its distance: the exhaustive multi-core stream (its lines
// discarded for the least alone, else read back and filtered by their
// printed distances), each kept combination's evaluation line by line.
// Otherwise PlainSearch over consecutive chunks on every CPU, merged in
// combination order by the strictly-less rule.
inline Reference Definition(const std::vector<CalibrationInput>& points, std::uint64_t first, std::uint64_t count,
                            const SearchGoal& goal) {
  Reference ref;
  ref.first = first;
  Outcome& out = ref.outcome;
  if (ByDistance(points, goal)) {
    SearchBest best;
    if (goal.within) {
      const FilteredStream f = FilterStream(points[0], first, count, goal.limit);
      EXPECT_EQ(f.ambiguous, 0u) << "a printed distance too near the limit " << goal.limit;
      best = f.best;
      for (const std::uint64_t c : f.within) {
        const Evaluation e = EvaluatePoint(points[0], SetAt(PositionOf(c)));
        out.kept.push_back({c, e.distance, {e}});
      }
    } else {
      DiscardSink sink;
      StreamSearch(points[0], first, count, sink, best, UsableCpuCount(), nullptr);
    }
    out.best = {best.found, best.distance, best.combination};
    return ref;
  }
  ref.objectives.assign(count, std::numeric_limits<double>::quiet_NaN());
  const SearchGoal every{goal.objective, true, std::numeric_limits<double>::infinity()};
  constexpr std::uint64_t CHUNK = 1 << 15;
  const std::uint64_t chunks = (count + CHUNK - 1) / CHUNK;
  std::vector<FitBest> bests(chunks);
  std::vector<std::vector<Kept>> kept(chunks);
  std::atomic<std::uint64_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < UsableCpuCount(); ++t) {
    pool.emplace_back([&] {
      for (std::uint64_t i; (i = next.fetch_add(1)) < chunks;) {
        DefinitionReceiver receiver(points.size(), goal, first, ref.objectives.data());
        const std::uint64_t lo = first + i * CHUNK, n = std::min(CHUNK, first + count - lo);
        bests[i] = PlainSearch(points, BuiltInGrid(), lo, n, every, receiver);
        kept[i] = std::move(receiver.kept);
      }
    });
  }
  for (std::thread& t : pool) t.join();
  for (std::uint64_t i = 0; i < chunks; ++i) {
    out.best.Combine(bests[i]);
    out.kept.insert(out.kept.end(), kept[i].begin(), kept[i].end());
  }
  return ref;
}

// The same outcome without the kept combinations: what the search for the
// least alone gives.
inline Outcome LeastOf(const Outcome& o) { return {o.best, {}}; }

// ---------------------------------------------------------------------------
// The columns: every search, on one thread and on several.

enum class Technique {
  Exact,         // ExactSearch, the entry
  Tables,        // TableSearch, forced whatever the range's size
  Walk,          // WalkSearch on the built-in grid
  UserGridWalk,  // WalkSearch on PrefixGrid()
};

struct Column {
  const char* name;
  Technique technique;
  unsigned threads;
};

// Several threads, even on a machine that has fewer CPUs.
inline unsigned Several() { return std::max(3u, UsableCpuCount()); }

inline std::vector<Column> Columns() {
  return {
      {"exact search", Technique::Exact, Several()},
      {"exact search, one thread", Technique::Exact, 1},
      {"tables", Technique::Tables, Several()},
      {"tables, one thread", Technique::Tables, 1},
      {"walk", Technique::Walk, Several()},
      {"walk, one thread", Technique::Walk, 1},
      {"walk on a user's grid", Technique::UserGridWalk, Several()},
      {"walk on a user's grid, one thread", Technique::UserGridWalk, 1},
  };
}

// Whether a column searches the range: the user's grid holds ranges below
// its last combination.
inline bool Applies(const Column& column, std::uint64_t first, std::uint64_t count) {
  return column.technique != Technique::UserGridWalk || first + count <= PrefixGrid().Combinations();
}

struct Searched {
  Searched(const std::vector<CalibrationInput>& points, const Grid& grid, const SearchGoal& goal,
           const Reference* reference = nullptr)
      : grid(grid), receiver(points, grid, goal, reference) {}
  const Grid& grid;
  std::optional<FitBest> best;  // none: the search declined
  SearchStats stats;
  Collector receiver;

  Outcome outcome() const { return {best.value_or(FitBest{}), receiver.kept}; }
};

// The column's search of the range; the plain parts answered from the
// reference when one is given.
inline Searched Search(const Column& column, const std::vector<CalibrationInput>& points, std::uint64_t first,
                       std::uint64_t count, const SearchGoal& goal, const Reference* reference = nullptr) {
  const Grid& grid = column.technique == Technique::UserGridWalk ? PrefixGrid() : BuiltInGrid();
  Searched s(points, grid, goal, reference);
  switch (column.technique) {
    case Technique::Exact:
      s.best = ExactSearch(points, grid, first, count, goal, column.threads, s.receiver, s.stats);
      break;
    case Technique::Tables:
      s.best = TableSearch(points, first, count, goal, column.threads, s.receiver, s.stats, 0);
      break;
    case Technique::Walk:
    case Technique::UserGridWalk:
      s.best = WalkSearch(points, grid, first, count, goal, column.threads, s.receiver, s.stats);
      break;
  }
  return s;
}

// Whether two doubles are the same bits (a fault's NaN, the sign of 0).
inline bool SameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// The same kept combinations with the same objectives and evaluations, to
// the bit, in the same order.
inline void ExpectSameKept(const std::vector<Kept>& got, const std::vector<Kept>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Kept& g = got[i];
    const Kept& w = want[i];
    ASSERT_EQ(g.combination, w.combination) << "kept " << i;
    ASSERT_TRUE(SameBits(g.objective, w.objective)) << "kept " << i << ": " << g.objective << " " << w.objective;
    ASSERT_EQ(g.evaluations.size(), w.evaluations.size());
    for (std::size_t p = 0; p < w.evaluations.size(); ++p) {
      const Evaluation& a = g.evaluations[p];
      const Evaluation& b = w.evaluations[p];
      ASSERT_TRUE(SameBits(a.distance, b.distance) && SameBits(a.point.X, b.point.X) && SameBits(a.point.Y, b.point.Y))
          << "kept " << i << " point " << p << ": " << a.point.X << " " << a.point.Y << " " << a.distance << " against "
          << b.point.X << " " << b.point.Y << " " << b.distance;
    }
  }
}

// The same least objective and earliest combination, the same kept
// combinations with the same objectives and evaluations in the same order,
// handed on in order, everything decided; the plain loop named every point
// of every combination it was handed.
inline void ExpectSame(const Searched& got, const Outcome& want, std::uint64_t end) {
  ASSERT_TRUE(got.best.has_value()) << "the search declined";
  const FitBest& best = *got.best;
  EXPECT_EQ(best.found, want.best.found);
  EXPECT_EQ(best.objective, want.best.objective);
  EXPECT_EQ(best.combination, want.best.combination);
  if (&got.grid == &PrefixGrid() && best.found) {
    const ParameterSet a = got.grid.SetAt(got.grid.PositionOf(best.combination));
    const ParameterSet b = SetAt(PositionOf(best.combination));
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof(ParameterSet))) << "the user's grid's set";
  }
  const Collector& r = got.receiver;
  ExpectSameKept(r.kept, want.kept);
  EXPECT_TRUE(r.ordered);
  EXPECT_TRUE(r.consistent);
  EXPECT_EQ(r.decided, end);
  EXPECT_EQ(r.evaluating, r.loopCombinations * r.points());
}

// The table search at its own threshold: a range of fewer stage-one sets
// than TABLE_MIN_SETS it declines, having handed nothing on.
inline void ExpectTablesDeclineSmallRanges(const std::vector<CalibrationInput>& points, std::uint64_t first,
                                           std::uint64_t count, const SearchGoal& goal) {
  if (pruning::SetsOfRange(first, count) >= TABLE_MIN_SETS) return;
  Searched s(points, BuiltInGrid(), goal);
  s.best = TableSearch(points, first, count, goal, Several(), s.receiver, s.stats);
  EXPECT_FALSE(s.best.has_value());
  EXPECT_EQ(s.receiver.calls, 0u);
  EXPECT_FALSE(s.stats.tables);
  EXPECT_EQ(s.stats.sets, 0u);
}

}  // namespace calibration::search_cases
