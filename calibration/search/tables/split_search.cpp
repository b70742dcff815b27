#include "calibration/search/tables/split_search.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "calibration/platform/fp_environment.hpp"
#include "calibration/search/stream/evaluation_engine.hpp"
#include "calibration/search/parallel_for.hpp"
#include "calibration/search/bound/set_bound.hpp"
#include "calibration/search/shared_bound.hpp"
#include "calibration/search/tables/split_candidates.hpp"
#include "calibration/search/tables/slice_table.hpp"
#include "calibration/search/stream/stream_search.hpp"

// Why no answer is lost.
//
// Fix a slice (one m1 value). By the slice's sum model (slice_reference.cpp)
// every line t of a modelled set a has a distance d(a, t) with
//   d~ - r_a - delta <= d(a, t) <= d~ + r_a + delta,
// d~ the length of p_a + G(t) formed in doubles, r_a = c_a + E_a the
// coupling bound and delta the sums' rounding (SumRounding).
// The upper bound d~ + r_a + delta of each line in the range is at least
// the least distance d* of the range's modelled sets; the least of them met
// so far is the bound U in force (for --within D, max(U, D)). A pair is a
// candidate when its lower bound d~ - r_a - delta is at most the bound in
// force when it is met, and the candidates are thinned and finally kept
// against the last, least, bound. d* is at most every bound in force, so
// every modelled combination with distance d* (and for --within every one
// within D) is a candidate and is evaluated exactly. The candidates and the
// exhaustive parts of the sets without a model are folded in combination
// order by the strictly-less rule, which picks the earliest combination of
// the least distance, as the exhaustive run does. A slice may also be left
// out whole, by its reach (SliceReach).
//
// Which pairs are met. The table holds p_a in a grid of square cells over
// their bounding box; a lookup for t visits every cell that meets the disc
// of radius U + r_max + delta (r_max the slice's largest r_a) about -G(t),
// with a relative allowance of 2^-40 for the rounding of the disc's edges
// (Query), and tests every entry there. Subtrees of t (outer stage-two axes
// fixed, inner ones free) are skipped when NodeBound (set_bound.hpp), with
// the box of the p_a as a quadratic-like spread of half-widths added to the
// free axes' own, shows every point of the subtree and the box farther than
// U + r_max + 2 delta from the control point: the same bound along the
// direction to the subtree's centre and along the two coordinates as the
// per-set walk's.
//
// Sets without a model (BuildSetModel false) are left out of the tables and
// handed to the receiver's exhaustive evaluation, in combination order among
// the kept lines, as the per-set walk hands them.


namespace calibration {
namespace {

using namespace pruning;

// Combinations under one value of each stage-two axis.
constexpr std::uint64_t WY_NODE = CombinationsFrom(WZ2);
constexpr std::uint64_t WX_NODE = CombinationsFrom(WY2);
constexpr std::uint64_t TRANSLATION_NODE = CombinationsFrom(WX2);
constexpr int NX = SEARCH_AXES[DX2].count, NY = SEARCH_AXES[DY2].count, NZ = SEARCH_AXES[DZ2].count;
constexpr int NWX = SEARCH_AXES[WX2].count, NWY = SEARCH_AXES[WY2].count, NWZ = SEARCH_AXES[WZ2].count;

// What one worker gathers.
struct alignas(64) WorkerState {
  CandidateList candidates;  // lower bounds in metres
  std::unique_ptr<ModelCache> cache;
  std::unique_ptr<LineEvaluator> lines;  // the candidates' exact evaluations
  PruneStats stats;
  SplitStats split;
};

class SplitDriver {
 public:
  SplitDriver(const CalibrationInput& in, std::uint64_t first, std::uint64_t count, const PruneGoal& goal,
              unsigned threads)
      : in_(in), goal_(goal), first_(first), end_(first + count), threads_(threads), workers_(threads) {
    for (WorkerState& w : workers_) {
      w.cache = std::make_unique<ModelCache>(in);
      w.lines = std::make_unique<LineEvaluator>(in);
    }
  }

  std::optional<SearchBest> Run(PrunedReceiver& receiver, PruneStats& stats, SplitStats& split) {
    const std::uint64_t firstSet = first_ / STAGE_TWO_COMBINATIONS;
    const std::uint64_t lastSet = (end_ - 1) / STAGE_TWO_COMBINATIONS;
    // The slices' references, the slice nearest the control point first, so
    // that its bound narrows the others' lookups.
    struct Slice {
      int k;
      bool modelled;
      SliceReference ref;
      geodesy::Real reach;  // SliceReach
    };
    std::vector<Slice> slices;
    {
      const MaskedTraps masked;
      for (int k = 0; k < ModelCache::SLOTS; ++k) {
        if (!RangeMeetsSlice(first_, end_, k)) continue;
        Slice s{k, true, {}, 0};
        s.modelled = BuildReference(in_, k, *workers_[0].cache, s.ref, firstSet, lastSet);
        if (!s.modelled) s.ref.lower = std::numeric_limits<double>::infinity();
        s.reach = s.modelled ? SliceReach(in_, k, s.ref, *workers_[0].cache) : 0;
        slices.push_back(s);
      }
    }
    std::stable_sort(slices.begin(), slices.end(),
                     [](const Slice& a, const Slice& b) { return a.ref.lower < b.ref.lower; });
    std::vector<std::uint32_t> exhaustive;
    std::uint64_t decided = 0;
    for (Slice& s : slices) {
      // A slice whose every distance exceeds the bound in force is left out
      // whole, its sets' models not built.
      if (s.modelled && s.ref.lower - s.reach > Bound()) {
        ++split.slicesBounded;
      } else {
        if (!SearchSlice(s.k, s.modelled ? &s.ref : nullptr, firstSet, lastSet, exhaustive)) return std::nullopt;
        if (abort_.load()) return std::nullopt;
      }
      decided += SliceCombinations(first_, end_, s.k);
      receiver.Advanced(decided);
    }
    // Each worker's candidates against the last bound, in combination order,
    // in place; they are merged as they are evaluated.
    std::size_t total = 0;
    const std::vector<const CandidateList*> lists = SettleAll(workers_, Bound(), total);
    std::sort(exhaustive.begin(), exhaustive.end());
    for (WorkerState& w : workers_) {
      stats += w.stats;
      split.queries += w.split.queries;
      split.tested += w.split.tested;
    }
    split.slices += slices.size();
    split.candidates += total;
    stats.evaluated += total;

    // The candidates' exact evaluations, folded on the calling thread in
    // combination order among the exhaustive parts.
    SearchBest best;
    stats.setsVisited += FoldInOrder<Evaluation>(
        lists, exhaustive, first_, end_, threads_,
        [&](std::uint64_t c, unsigned worker) {
          Evaluation e;
          if (!workers_[worker].lines->At(c, e)) e = EvaluatePoint(in_, SetAt(PositionOf(c)));
          return e;
        },
        [&](std::uint64_t c, const Evaluation& e) {
          if (goal_.within && e.distance <= goal_.limit) receiver.Keep({c, e});
          RecordDistance(best, e.distance, c, SetAt(PositionOf(c)));
        },
        [&](std::uint64_t lo, std::uint64_t hi) {
          receiver.Exhaustive(lo, hi, best);
          receiver.Decided(hi, best);
        });
    for (WorkerState& w : workers_) w.candidates.Release();
    receiver.Decided(end_, best);
    return best;
  }

 private:
  double Bound() const {
    const double b = shared_.Get();
    return goal_.within ? std::max(b, goal_.limit) : b;
  }

  // Tabulates slice k's sets of the range and streams the stage-two offsets
  // past the table; false when the candidates outgrow the cap. Without a
  // reference no set of the slice has a model: all go to the exhaustive
  // evaluation.
  bool SearchSlice(int k, const SliceReference* reference, std::uint64_t firstSet, std::uint64_t lastSet,
                   std::vector<std::uint32_t>& exhaustive) {
    // Slice k holds the sets s = 13 j + k.
    const std::uint64_t S = ModelCache::SLOTS;
    const std::uint64_t jLo = firstSet <= static_cast<std::uint64_t>(k) ? 0 : (firstSet - k + S - 1) / S;
    const std::uint64_t jHi = (lastSet - k) / S;  // inclusive
    if (lastSet < static_cast<std::uint64_t>(k) || jLo > jHi) return true;
    const std::uint64_t n = jHi - jLo + 1;
    if (reference == nullptr) {
      for (std::uint64_t j = jLo; j <= jHi; ++j) exhaustive.push_back(static_cast<std::uint32_t>(j * S + k));
      return true;
    }
    const SliceReference& ref = *reference;
    std::vector<Entry>& entries = entries_;
    std::vector<std::uint8_t>& state = state_;  // 1: entry, 2: no model
    entries.resize(n);
    state.assign(n, 0);
    constexpr std::size_t CHUNK = 1024;
    ParallelFor(threads_, (n + CHUNK - 1) / CHUNK, [&](std::size_t c, unsigned w) {
      WorkerState& ws = workers_[w];
      const std::uint64_t end = std::min<std::uint64_t>(n, (c + 1) * CHUNK);
      SetModel m;
      for (std::uint64_t i = c * CHUNK; i < end; ++i) {
        const std::uint64_t s = (jLo + i) * S + k;
        ++ws.stats.sets;
        if (!BuildSetModel(in_, SetOf(s), k, ws.cache.get(), m)) {
          ++ws.stats.setsExhaustive;
          state[i] = 2;
          continue;
        }
        entries[i] = {m.p.X, m.p.Y, UP * (Coupling(m, ref) + m.E), static_cast<std::uint32_t>(s)};
        state[i] = 1;
      }
    });
    std::size_t kept = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (state[i] == 1) entries[kept++] = entries[i];
      if (state[i] == 2) exhaustive.push_back(static_cast<std::uint32_t>((jLo + i) * S + k));
    }
    entries.resize(kept);
    if (entries.empty()) return true;
    Table table;
    table.Measure(entries);
    const double delta = SumRounding(table.PMax(), ref);
    // The whole slice at once: every t free, every p in the box.
    ++workers_[0].stats.nodes;
    if (NodeBound(Subtree{table.Centre(), ref.g, Offsets().half, 6, ref.K[0] + table.Half()}, table.RMax() + 2 * delta) >
        Bound())
      return true;
    table.Index(entries);
    ParallelFor(threads_, static_cast<std::size_t>(NX) * NY + 1, [&](std::size_t u, unsigned w) {
      if (abort_.load(std::memory_order_relaxed)) return;
      if (u == 0) return;  // the root, bounded below by every unit
      StreamUnit(static_cast<int>((u - 1) / NY), static_cast<int>((u - 1) % NY), ref, table, delta,
                 workers_[w]);
    });
    return !abort_.load();
  }

  // Streams the offsets with dx2 = ix, dy2 = iy past the table.
  void StreamUnit(int ix, int iy, const SliceReference& ref, const Table& table, double delta,
                  WorkerState& ws) {
    const AxisOffsets& o = Offsets();
    const double* h = o.half;
    const Vec bc = table.Centre(), bh = table.Half();
    const double reach = table.RMax() + 2 * delta;
    const Vec* H3 = ref.H[3];
    const Vec* H4 = ref.H[4];
    const Vec* H5 = ref.H[5];
    const double tx = o.t[0][ix], ty = o.t[1][iy];
    for (int iz = 0; iz < NZ; ++iz) {
      const double tz = o.t[2][iz];
      const Vec VT = tx * ref.g[0] + ty * ref.g[1] + tz * ref.g[2] + (0.5 * tx * tx) * ref.H[0][0] +
                     (0.5 * ty * ty) * ref.H[1][1] + (0.5 * tz * tz) * ref.H[2][2] + (tx * ty) * ref.H[0][1] +
                     (tx * tz) * ref.H[0][2] + (ty * tz) * ref.H[1][2];
      Vec G[3];
      for (int r = 0; r < 3; ++r)
        G[r] = ref.g[3 + r] + tx * ref.H[3 + r][0] + ty * ref.H[3 + r][1] + tz * ref.H[3 + r][2];
      ++ws.stats.nodes;
      if (NodeBound(Subtree{VT + bc, G, h + 3, 3, ref.K[3] + bh}, reach) > Bound()) continue;
      const std::uint64_t baseT =
          ((static_cast<std::uint64_t>(ix) * NY + iy) * NZ + iz) * TRANSLATION_NODE;
      for (int kx = 0; kx < NWX; ++kx) {
        const double tk = o.t[3][kx];
        const Vec VX = VT + tk * G[0] + (0.5 * tk * tk) * H3[3];
        const Vec GY[2] = {G[1] + tk * H4[3], G[2] + tk * H5[3]};
        ++ws.stats.nodes;
        if (NodeBound(Subtree{VX + bc, GY, h + 4, 2, ref.K[4] + bh}, reach) > Bound()) continue;
        const std::uint64_t baseX = baseT + static_cast<std::uint64_t>(kx) * WX_NODE;
        for (int j = 0; j < NWY; ++j) {
          const double tj = o.t[4][j];
          const Vec VY = VX + tj * GY[0] + (0.5 * tj * tj) * H4[4];
          const Vec Gr = GY[1] + tj * H5[4];
          ++ws.stats.nodes;
          if (NodeBound(Subtree{VY + bc, &Gr, h + 5, 1, ref.K[5] + bh}, reach) > Bound()) continue;
          const std::uint64_t baseY = baseX + static_cast<std::uint64_t>(j) * WY_NODE;
          // The wz2 values whose G can bring a p of the box within reach, one
          // coordinate at a time.
          const double R = Bound() + reach;
          const IndexRange zs = Intersect(
              Candidates(o.Line(5), Slab{VY.X + bc.X, Gr.X, bh.X + ref.K[5].X + R}),
              Candidates(o.Line(5), Slab{VY.Y + bc.Y, Gr.Y, bh.Y + ref.K[5].Y + R}));
          if (abort_.load(std::memory_order_relaxed)) return;
          for (int z = zs.first; z < zs.last; ++z) {
            const double tr = o.t[5][z];
            const Vec q = VY + tr * Gr + (0.5 * tr * tr) * H5[5];
            Lookup(q, baseY + static_cast<std::uint64_t>(z), table, delta, ws);
          }
        }
      }
    }
  }

  // Every entry a of the table near -q: its pair with line t of its set.
  void Lookup(Vec q, std::uint64_t t, const Table& table, double delta, WorkerState& ws) {
    ++ws.split.queries;
    const double rMax = table.RMax();
    table.Query({-q.X, -q.Y}, [&] { return Bound() + rMax + delta; }, [&](const Entry& e) {
      ++ws.split.tested;
      const double sX = e.pX + q.X, sY = e.pY + q.Y;
      const double d = std::sqrt(sX * sX + sY * sY);
      const std::uint64_t c = e.set * STAGE_TWO_COMBINATIONS + t;
      if (c < first_ || c >= end_) return;
      const double margin = e.r + delta;
      shared_.Lower(d + margin);
      const double lower = d - margin;
      if (lower > Bound()) return;
      if (ws.candidates.full()) return;  // the search declines: the rest of the lookup is moot
      if (!ws.candidates.Add({c, lower}, tally_, threads_, [this] { return Bound(); })) abort_.store(true);
    });
  }

  const CalibrationInput& in_;
  const PruneGoal goal_;
  const std::uint64_t first_, end_;
  const unsigned threads_;
  std::vector<WorkerState> workers_;
  std::vector<Entry> entries_;        // a slice's entries as they are built
  std::vector<std::uint8_t> state_;   // and which sets have none
  alignas(64) SharedBound shared_;
  CandidateTally tally_;
  std::atomic<bool> abort_{false};
};

}  // namespace

std::optional<SearchBest> SplitSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                                      const PruneGoal& goal, unsigned threads, PrunedReceiver& receiver,
                                      PruneStats& stats, SplitStats& split, std::uint64_t minSets) {
  split.declined = true;
  if (count == 0) return std::nullopt;
  if (SetsOfRange(first, count) < minSets) return std::nullopt;
  PruneStats own;
  SplitStats ownSplit;
  SplitDriver driver(input, first, count, goal, std::clamp(threads, 1u, MAX_WORKERS));
  std::optional<SearchBest> best = driver.Run(receiver, own, ownSplit);
  if (!best) return std::nullopt;
  stats += own;
  split = ownSplit;
  split.declined = false;
  return best;
}

SearchBest ExactSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                       const PruneGoal& goal, unsigned threads, PrunedReceiver& receiver, PruneStats& stats) {
  SplitStats split;
  if (std::optional<SearchBest> best =
          SplitSearch(input, first, count, goal, threads, receiver, stats, split, SPLIT_MIN_SETS))
    return *best;
  return PrunedSearch(input, first, count, goal, threads, receiver, stats);
}

SearchBest ExactSearch(const CalibrationInput& input, const Grid& grid, std::uint64_t first,
                       std::uint64_t count, const PruneGoal& goal, unsigned threads, PrunedReceiver& receiver,
                       PruneStats& stats) {
  // The slices' tables are laid out for the built-in grid's axes; a grid the
  // user sets is searched by the per-set walk, which reads its axes.
  if (!grid.IsBuiltIn()) return PrunedSearch(input, grid, first, count, goal, threads, receiver, stats);
  return ExactSearch(input, first, count, goal, threads, receiver, stats);
}
}  // namespace calibration
