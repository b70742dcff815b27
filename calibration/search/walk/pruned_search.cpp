#include "calibration/search/walk/pruned_search.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "calibration/evaluation.hpp"
#include "calibration/platform/fp_environment.hpp"
#include "calibration/search/walk/pending_lines.hpp"
#include "calibration/search/bound/set_bound.hpp"
#include "calibration/search/walk/set_parts.hpp"
#include "calibration/search/shared_bound.hpp"
#include "calibration/search/stream/stream_search.hpp"
#include "calibration/search/work_ring.hpp"

// The walk and the driver of the pruned search; the model and the bounds it
// rests on are in set_bound.hpp, with the argument why no answer is lost.

namespace calibration {
namespace {

using namespace pruning;

// What the search found in one stage-one set's part of the range.
struct SetResult {
  bool exhaustive = false;                // the bound did not apply: evaluate the part in full
  SearchBest best;                        // least distance among the evaluated combinations
  std::vector<KeptEvaluation> kept;       // within mode: distances <= limit, in order
  std::size_t keepCap = ~std::size_t{0};  // most entries `kept` may take
  bool overflow = false;                  // `kept` would exceed keepCap: the walk stopped
};

// The walk's levels, one per stage-two axis, outermost first, and how each
// chooses its values (see SetWalk).
enum class Pick : std::uint8_t {
  Every,      // every value; the next level's slabs rule rows out
  RowsAhead,  // slabs along the set's fixed directions, with this axis free and
              // the next one fixed: an interval of this axis's values for
              // each value of the next axis
  Rows,       // the values the level above left for this axis's values
  Slabs,      // slabs along normals of inner axes' gradients at the node
  Lines,      // the innermost run: the model's value at each line
};

struct WalkLevel {
  int axis;         // stage-two axis, 0 (dx2) .. 5 (wz2)
  Pick pick;
  int normals[2];   // RowsAhead, Slabs: the axes whose gradients' normals are
                    // slab directions (-1: none)
  bool outerNormals;  // Slabs: the normals the level above took at its node
  bool bounded;     // each subtree the level chose is bounded as a whole
                    // (NodeBound) before it is entered
};

constexpr int NONE = -1;
constexpr WalkLevel LEVELS[] = {
    {DX2 - DX2, Pick::Every, {NONE, NONE}, false, false},
    {DY2 - DX2, Pick::RowsAhead, {WZ2 - DX2, WY2 - DX2}, false, false},
    {DZ2 - DX2, Pick::Rows, {NONE, NONE}, false, true},
    {WX2 - DX2, Pick::Slabs, {WZ2 - DX2, WY2 - DX2}, false, false},
    {WY2 - DX2, Pick::Slabs, {WZ2 - DX2, NONE}, true, false},
    {WZ2 - DX2, Pick::Lines, {NONE, NONE}, false, false},
};
constexpr int LEVEL_COUNT = static_cast<int>(std::size(LEVELS));

// The RowsAhead level (the first, if more), or NONE.
constexpr int RowsAheadLevel() {
  for (int L = 0; L < LEVEL_COUNT; ++L)
    if (LEVELS[L].pick == Pick::RowsAhead) return L;
  return NONE;
}

// The table is one level per stage-two axis in odometer order; a RowsAhead
// level is followed by its Rows level; a level's normals are of inner axes,
// and reused normals are the level above's.
constexpr bool LevelsWellFormed() {
  if (LEVEL_COUNT != AXIS_COUNT - DX2 || LEVELS[LEVEL_COUNT - 1].pick != Pick::Lines) return false;
  for (int L = 0; L < LEVEL_COUNT; ++L) {
    const WalkLevel& level = LEVELS[L];
    if (level.axis != L) return false;
    if ((level.pick == Pick::Lines) != (L == LEVEL_COUNT - 1)) return false;
    if (level.pick == Pick::Lines && level.bounded) return false;
    if (level.pick == Pick::RowsAhead && LEVELS[L + 1].pick != Pick::Rows) return false;
    if (level.pick == Pick::Rows && (L == 0 || LEVELS[L - 1].pick != Pick::RowsAhead)) return false;
    if (level.pick == Pick::RowsAhead && L != RowsAheadLevel()) return false;  // one at most
    if (level.pick == Pick::Slabs && level.normals[0] == NONE) return false;
    for (int b : level.normals) {
      if (b == NONE) continue;
      if (b <= level.axis + (level.pick == Pick::RowsAhead ? 1 : 0)) return false;
      if (level.outerNormals) {
        if (L == 0 || LEVELS[L - 1].pick != Pick::Slabs || LEVELS[L - 1].outerNormals) return false;
        if (b != LEVELS[L - 1].normals[0] && b != LEVELS[L - 1].normals[1]) return false;
      }
    }
  }
  return true;
}
static_assert(LevelsWellFormed());

constexpr int ROWS_AHEAD = RowsAheadLevel();

// The walk through one set's part of the range, one step per level of
// LEVELS: translations, then wx2, then wy2, then the run of wz2. Whole rows
// of subtrees are ruled out by slabs: along any unit vector n, every point P
// of a subtree with centre value V and free-axis gradients G_i satisfies
//   |P - C| >= |n.(V - C)| - sum_i |n.G_i| h_i - |n_X| K_X - |n_Y| K_Y - E,
// and n.(V - C) is affine in the value of the axis being chosen (up to a
// bounded quadratic term), so the values that pass form an interval
// (Candidates). Normals of the innermost directions make the spread small;
// the translations are tried along four fixed directions, the wx2 values
// along the normals of wz2 and wy2, the wy2 values along the normal of wz2.
// A translation left by the slabs is bounded as a subtree along the
// direction towards the control point, which rules out most when that lies
// far away. In a run of wz2 the polynomial is evaluated at each line (the
// expansion is exact there) and only lines within E of the bound are
// evaluated exactly.
class SetWalk {
 public:
  SetWalk(const CalibrationInput& in, const Grid& grid, const AxisOffsets& offsets, const PruneGoal& goal,
          SharedBound& shared, PruneStats& stats, SetResult& result)
      : in_(in), grid_(grid), goal_(goal), shared_(shared), stats_(stats), result_(result), o_(offsets) {
    for (int L = 0; L < LEVEL_COUNT; ++L) span_[L] = grid.CombinationsFrom(DX2 + L + 1);
    // The RowsAhead level's intervals, one per value of the next axis: in
    // the walk's own room unless the grid's axis has more values.
    if constexpr (ROWS_AHEAD != NONE) {
      const int rows = o_.count[ROWS_AHEAD + 1];
      if (rows > MAX_AXIS_VALUES) {
        moreRows_.resize(static_cast<std::size_t>(rows));
        rows_ = moreRows_.data();
      }
    }
  }

  void Run(SetModel& m, const GridPosition& pos, std::uint64_t setBase, std::uint64_t lo,
           std::uint64_t hi) {
    const AxisOffsets& o = o_;
    ++stats_.nodes;
    if (NodeBound(Subtree{m.p, m.g, o.half, LEVEL_COUNT, m.K[0]}, m.E) > Bound()) return;
    ++stats_.setsVisited;
    ComposeCurvature(m);
    m_ = &m;
    pos_ = pos;
    lo_ = lo;
    hi_ = hi;
    PrepareRows();
    Node root;
    root.V = m.p;
    for (int a = 0; a < LEVEL_COUNT; ++a) root.G[a] = m.g[a];
    root.base = setBase;
    Step<0>(root);
    // The candidates, in combination order, against the final bound.
    EvaluatePending();
  }

 private:
  // A subtree the walk entered: its centre value and the gradients of its
  // free axes (those of its level and inward).
  struct Node {
    Vec V;
    Vec G[LEVEL_COUNT];
    std::uint64_t base;  // its first combination
  };

  // The subtree of one value (offset t) of the node's level: the expansion
  // about the node's centre is exact, V + t G + t^2 H / 2, and the inner
  // gradients move by t H.
  void Child(const SetModel& m, int L, const Node& node, double t, std::uint64_t k, Node& child) const {
    child.V = node.V + t * node.G[L] + (0.5 * t * t) * m.H[L][L];
    for (int b = L + 1; b < LEVEL_COUNT; ++b) child.G[b] = node.G[b] + t * m.H[b][L];
    child.base = node.base + k * Span(L);
  }

  // Combinations under one value of the level's axis.
  std::uint64_t Span(int L) const { return span_[L]; }

  bool OutOfRange(std::uint64_t base, int L) const { return base + Span(L) <= lo_ || base >= hi_; }

  // Whether the walk enters a subtree the level chose: on a bounded level
  // only if its lower bound does not exceed the bound in force (and the set
  // has not outgrown its room for kept lines).
  template <int L>
  bool Enters(const Node& child) {
    if constexpr (LEVELS[L].bounded) {
      if (result_.overflow) return false;
      ++stats_.nodes;
      const AxisOffsets& o = o_;
      const Subtree s{child.V, child.G + L + 1, o.half + L + 1, LEVEL_COUNT - L - 1, m_->K[L + 1]};
      return !(NodeBound(s, m_->E) > Bound());
    } else {
      return true;
    }
  }

  template <int L>
  void Step(const Node& node) {
    constexpr WalkLevel level = LEVELS[L];
    const SetModel& m = *m_;
    const AxisOffsets& o = o_;
    const AxisLine axis = o.Line(L);
    if constexpr (level.pick == Pick::Every) {
      Node child;
      for (int k = 0; k < axis.count; ++k) {
        if (OutOfRange(node.base + static_cast<std::uint64_t>(k) * Span(L), L)) continue;
        Child(m, L, node, axis.t[k], static_cast<std::uint64_t>(k), child);
        if (!Enters<L>(child)) continue;
        pos_[DX2 + L] = k;
        Step<L + 1>(child);
      }
    } else if constexpr (level.pick == Pick::RowsAhead) {
      // Slabs along fixed directions: the normals of inner axes' directions
      // at the set's centre and the two coordinates. Along a direction n the
      // axes after the next one spread a subtree of the two by at most
      //   w(n) = sum_r (|n.g_r| + sum_a |n.H_ra| h_a) h_r + |n_X| K_X + |n_Y| K_Y + E
      // about n.V (r over those axes, a over this level, the next and those
      // above: the gradients move with them by the H_ra t_a terms), and
      // with the next axis at offset t', n.V = A + B t + C t^2 / 2 in this
      // axis's offset t, so the values with |A + B t| > w(n) + |C| h^2 / 2
      // + bound hold no candidate.
      const AxisLine next = o.Line(L + 1);
      const double bound = Bound();
      IndexRange any{axis.count, 0};
      for (int j = 0; j < next.count; ++j) {
        const double t1 = next.t[j];
        IndexRange r{0, axis.count};
        for (int d = 0; d < rowDirections_; ++d) {
          const Vec n = rowDir_[d];
          const double A = Dot(n, node.V) + Dot(n, node.G[L + 1]) * t1 + 0.5 * Dot(n, m.H[L + 1][L + 1]) * t1 * t1;
          const double B = Dot(n, node.G[L]) + Dot(n, m.H[L][L + 1]) * t1;
          r = Intersect(r, Candidates(axis, Slab{A, B, rowSpread_[d] + bound}));
        }
        rows_[j] = r;
        if (r.first < r.last) any = {std::min(any.first, r.first), std::max(any.last, r.last)};
      }
      Node child;
      for (int k = any.first; k < any.last; ++k) {
        if (OutOfRange(node.base + static_cast<std::uint64_t>(k) * Span(L), L)) continue;
        Child(m, L, node, axis.t[k], static_cast<std::uint64_t>(k), child);
        if (!Enters<L>(child)) continue;
        pos_[DX2 + L] = k;
        Step<L + 1>(child);
      }
    } else if constexpr (level.pick == Pick::Rows) {
      const int above = pos_[DX2 + L - 1];
      Node child;
      for (int k = 0; k < axis.count; ++k) {
        if (above < rows_[k].first || above >= rows_[k].last) continue;
        if (OutOfRange(node.base + static_cast<std::uint64_t>(k) * Span(L), L)) continue;
        Child(m, L, node, axis.t[k], static_cast<std::uint64_t>(k), child);
        if (!Enters<L>(child)) continue;
        pos_[DX2 + L] = k;
        Step<L + 1>(child);
      }
    } else if constexpr (level.pick == Pick::Slabs) {
      // Slabs along the normals of inner axes' directions at this node (or
      // at the node above, one normal fewer per value of that level): along
      // the normal of an axis's direction, that axis spreads a subtree only
      // by what the outer values turned its direction by.
      constexpr int SLABS = (level.normals[0] != NONE) + (level.normals[1] != NONE);
      Slab slabs[SLABS];
      for (int i = 0; i < SLABS; ++i) {
        const int b = level.normals[i];
        if constexpr (!level.outerNormals) normal_[b] = Normal(node.G[b]);
        slabs[i] = SlabAlong(m, normal_[b], node.V, node.G, o.half, L, LEVEL_COUNT);
      }
      const double bound = Bound();
      IndexRange ks{0, axis.count};
      for (const Slab& slab : slabs) ks = Narrow(ks, axis, slab, bound);
      Node child;
      for (int k = ks.first; k < ks.last; ++k) {
        const std::uint64_t base = node.base + static_cast<std::uint64_t>(k) * Span(L);
        if (OutOfRange(base, L)) continue;
        const double t = axis.t[k];
        const double now = Bound();
        bool out = false;
        for (const Slab& slab : slabs) out = out || std::fabs(slab.a + slab.b * t) - slab.r > now;
        if (out) continue;
        ++stats_.nodes;
        Child(m, L, node, t, static_cast<std::uint64_t>(k), child);
        if (!Enters<L>(child)) continue;
        pos_[DX2 + L] = k;
        Step<L + 1>(child);
      }
    } else {
      static_assert(level.pick == Pick::Lines);
      const Vec G = node.G[L];
      const Vec H = m.H[L][L];
      for (int k = 0; k < axis.count; ++k) {
        const std::uint64_t c = node.base + static_cast<std::uint64_t>(k);
        if (c < lo_ || c >= hi_) continue;
        const double t = axis.t[k];
        const Vec P = node.V + t * G + (0.5 * t * t) * H;
        const double d = std::sqrt(P.X * P.X + P.Y * P.Y);
        // d + E is at least this line's exact distance: a bound on the
        // least distance of the range.
        Lower(d + m.E);
        if (d - m.E > Bound()) continue;
        pos_[DX2 + L] = k;
        Candidate(c, d - m.E);
      }
    }
  }

  void Candidate(std::uint64_t combination, double lowerBound) {
    pending_.Add(combination, lowerBound, pos_, [this] { return Bound(); },
                 [this](const GridPosition& pos, std::uint64_t c) { Evaluate(pos, c); });
  }

  // The candidates, in combination order, against the bound in force.
  void EvaluatePending() {
    pending_.EvaluateAll(pos_, [this] { return Bound(); },
                         [this](const GridPosition& pos, std::uint64_t c) { Evaluate(pos, c); });
  }

  // The slab directions of the RowsAhead level and their spreads (see
  // Step), fixed for the set.
  void PrepareRows() {
    constexpr int L = ROWS_AHEAD;
    if constexpr (L != NONE) {
      const SetModel& m = *m_;
      const double* h = o_.half;
      rowDirections_ = 0;
      for (int b : LEVELS[L].normals)
        if (b != NONE) rowDir_[rowDirections_++] = Normal(m.g[b]);
      rowDir_[rowDirections_++] = {1, 0};
      rowDir_[rowDirections_++] = {0, 1};
      constexpr int F = L + 2;  // the first axis after this level's and the next
      for (int d = 0; d < rowDirections_; ++d) {
        const Vec n = rowDir_[d];
        double w = std::fabs(n.X) * m.K[F].X + std::fabs(n.Y) * m.K[F].Y + m.E;
        for (int r = F; r < LEVEL_COUNT; ++r) {
          double slope = std::fabs(Dot(n, m.g[r]));
          for (int a = 0; a < F; ++a) slope += std::fabs(Dot(n, m.H[r][a])) * h[a];
          w += slope * h[r];
        }
        rowSpread_[d] = w + 0.5 * std::fabs(Dot(n, m.H[L][L])) * h[L] * h[L];
      }
    }
  }

  // The bound in force: the least of the distances found so far and of the
  // upper bounds of distances (by any thread), and at least the limit of
  // the filter mode.
  double Bound() const {
    double b = std::min(shared_.Get(), upper_);
    if (result_.best.found) b = std::min(b, result_.best.distance);
    if (goal_.within) b = std::max(b, goal_.limit);
    return b;
  }

  void Lower(double upper) {
    if (upper < upper_) {
      upper_ = upper;
      shared_.Lower(upper);
    }
  }

  void Evaluate(const GridPosition& pos, std::uint64_t combination) {
    ++stats_.evaluated;
    const ParameterSet set = grid_.SetAt(pos);
    const Evaluation e = EvaluatePoint(in_, set);
    if (goal_.within && e.distance <= goal_.limit) {
      if (result_.kept.size() < result_.keepCap) {
        result_.kept.push_back({combination, e});
      } else {
        result_.overflow = true;
      }
    }
    RecordDistance(result_.best, e.distance, combination, set);
    shared_.Lower(e.distance);
  }

  const CalibrationInput& in_;
  const Grid& grid_;
  const PruneGoal& goal_;
  SharedBound& shared_;
  PruneStats& stats_;
  SetResult& result_;
  const AxisOffsets& o_;
  double upper_ = std::numeric_limits<double>::max();
  PendingLines pending_;
  // The set's walk: its model, its part of the range and the position of
  // the subtree in hand.
  const SetModel* m_ = nullptr;
  GridPosition pos_{};
  std::uint64_t lo_ = 0, hi_ = 0;
  // Per level, set while the walk is below it: the RowsAhead level's
  // intervals for each value of the next axis, and the normals the Slabs
  // levels took.
  std::uint64_t span_[LEVEL_COUNT];
  IndexRange fewRows_[MAX_AXIS_VALUES];
  std::vector<IndexRange> moreRows_;
  IndexRange* rows_ = fewRows_;
  Vec normal_[LEVEL_COUNT];
  Vec rowDir_[4];
  double rowSpread_[4];
  int rowDirections_ = 0;
};

// Searches combinations [lo, hi), which lie in one stage-one set, with traps
// masked; `shared` is lowered by every distance and upper bound found and
// read as the bound in force. `cache` (may be null) hands projection models
// and stage one's terms on between sets.
void SearchSetPart(const CalibrationInput& input, const Grid& grid, const AxisOffsets& offsets,
                   std::uint64_t lo, std::uint64_t hi, const PruneGoal& goal, SharedBound& shared,
                   ModelCache* cache, PruneStats& stats, SetResult& result) {
  const std::uint64_t perSet = grid.StageTwoCombinations();
  const std::uint64_t setBase = lo / perSet * perSet;
  GridPosition pos = grid.PositionOf(setBase);
  ++stats.sets;
  SetModel model;
  if (!BuildSetModel(input, offsets, grid.SetAt(pos), pos[M1], cache, model)) {
    ++stats.setsExhaustive;
    result.exhaustive = true;
    return;
  }
  SetWalk(input, grid, offsets, goal, shared, stats, result).Run(model, pos, setBase, lo, hi);
}

// Kept combinations a unit may hold (half a megabyte); with at most
// 2 MAX_WORKERS + 2 units in flight the search's memory stays bounded
// whatever the filter keeps.
constexpr std::size_t KEEP_CAP = 1 << 14;
// Stage-one sets per unit of work: enough that handing a unit over costs
// little beside its work (a set far from the answer takes a few microseconds).
constexpr std::uint64_t SETS_PER_UNIT = 64;

// The pruned search's units of work for the work ring: consecutive
// stage-one sets' parts of the range, searched by a worker with its own
// model cache, and handed to the receiver in order on the calling thread.
class PrunedJob {
 public:
  struct Unit {
    std::vector<SetResult> sets;
    PruneStats stats;
  };

  struct Worker {
    explicit Worker(PrunedJob& job) : job(job), cache(job.in_) {}
    void Compute(std::uint64_t u, Unit& unit) { job.Compute(u, unit, cache); }
    PrunedJob& job;
    ModelCache cache;
  };

  PrunedJob(const CalibrationInput& input, const Grid& grid, std::uint64_t first, std::uint64_t count,
            const PruneGoal& goal, PrunedReceiver& receiver, PruneStats& stats)
      : in_(input), grid_(grid), offsets_(grid), goal_(goal), parts_(grid, first, count, SETS_PER_UNIT),
        receiver_(receiver), stats_(stats), aloneCache_(input) {}

  std::uint64_t units() const { return parts_.units; }
  const SearchBest& best() const { return best_; }

  // A unit with room for its sets' results, so that a worker fills it
  // without allocating more than the kept combinations and the walk's own.
  static std::unique_ptr<Unit> NewUnit() {
    auto unit = std::make_unique<Unit>();
    unit->sets.reserve(SETS_PER_UNIT);
    return unit;
  }

  // On the calling thread, in order: the unit's results to the receiver.
  void Consume(std::uint64_t u, const Unit& unit) {
    stats_ += unit.stats;
    const std::uint64_t s0 = u * SETS_PER_UNIT;
    for (std::size_t i = 0; i < unit.sets.size(); ++i) {
      const SetResult& r = unit.sets[i];
      const auto [lo, hi] = parts_.PartOf(s0 + i);
      if (r.exhaustive) {
        receiver_.Exhaustive(lo, hi, best_);
      } else if (r.overflow) {
        // More lines within the limit than a unit holds: the filter keeps
        // so much that the stream, through the same emit step, is the
        // faster way to write them.
        receiver_.Exhaustive(lo, hi, best_);
      } else {
        for (const KeptEvaluation& k : r.kept) receiver_.Keep(k);
        CombineBest(best_, r.best);
      }
      receiver_.Decided(hi, best_);
    }
  }

  // No worker: the calling thread searches the unit itself, then hands it on.
  void Alone(std::uint64_t u) {
    Compute(u, alone_, aloneCache_);
    Consume(u, alone_);
  }

 private:
  void Compute(std::uint64_t u, Unit& unit, ModelCache& cache) {
    const std::uint64_t s0 = u * SETS_PER_UNIT;
    const std::uint64_t n = parts_.SetsOfUnit(u);
    unit.sets.resize(n);
    PruneStats stats;
    std::size_t room = KEEP_CAP;
    // The walk raises no fault on a certified set; any flag it leaves is
    // cleared before traps return.
    const MaskedTraps masked;
    for (std::uint64_t i = 0; i < n; ++i) {
      SetResult& r = unit.sets[i];
      r = SetResult{};
      if (room == 0) {
        r.overflow = true;  // left to the receiver's exhaustive evaluation
        continue;
      }
      r.keepCap = room;
      const auto [lo, hi] = parts_.PartOf(s0 + i);
      try {
        SearchSetPart(in_, grid_, offsets_.get(), lo, hi, goal_, shared_, &cache, stats, r);
      } catch (const std::bad_alloc&) {
        // The walk's candidates or the kept combinations found no memory:
        // the receiver evaluates the part in full, as the stream would.
        r = SetResult{};
        r.exhaustive = true;
        continue;
      }
      if (r.overflow) {
        r.kept.clear();
        room = 0;
      } else {
        room -= r.kept.size();
      }
    }
    unit.stats = stats;
  }

  const CalibrationInput& in_;
  const Grid& grid_;
  const GridOffsets offsets_;
  const PruneGoal goal_;
  const SetParts parts_;
  PrunedReceiver& receiver_;
  PruneStats& stats_;
  SearchBest best_;
  Unit alone_;
  ModelCache aloneCache_;
  alignas(64) SharedBound shared_;
};

}  // namespace

SearchBest PrunedSearch(const CalibrationInput& input, const Grid& grid, std::uint64_t first,
                        std::uint64_t count, const PruneGoal& goal, unsigned threads,
                        PrunedReceiver& receiver, PruneStats& stats) {
  if (count == 0) return {};
  PrunedJob job(input, grid, first, count, goal, receiver, stats);
  WorkRing<PrunedJob> ring(job, job.units(), threads > 1 ? std::min(threads, MAX_WORKERS) : 0);
  ring.Run();
  return job.best();
}

SearchBest PrunedSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                        const PruneGoal& goal, unsigned threads, PrunedReceiver& receiver,
                        PruneStats& stats) {
  return PrunedSearch(input, BuiltInGrid(), first, count, goal, threads, receiver, stats);
}

ModelSample SampleModel(const CalibrationInput& input, std::uint64_t combination, bool viaNeighbour) {
  const GridPosition pos = PositionOf(combination);
  GridPosition setPos = pos;
  for (int a = DX2; a <= WZ2; ++a) setPos[a] = 0;
  ModelCache cache(input);
  if (viaNeighbour) {
    // The model of the set one dz1 step earlier (the same m1 value), as the
    // search's cache would hand it on.
    GridPosition before = setPos;
    before[DZ1] = before[DZ1] > 0 ? before[DZ1] - 1 : 1;
    SetModel m;
    BuildSetModel(input, SetAt(before), before[M1], &cache, m);
  }
  SetModel m;
  if (!BuildSetModel(input, SetAt(setPos), pos[M1], &cache, m)) return {false, 0, 0, 0, 0, 0};
  ComposeCurvature(m);
  const AxisOffsets& o = Offsets();
  double t[6];
  for (int a = 0; a < 6; ++a) t[a] = o.t[a][pos[DX2 + a]];
  Vec v = m.p;
  for (int a = 0; a < 6; ++a) {
    v = v + t[a] * m.g[a];
    for (int b = 0; b < 6; ++b) v = v + (0.5 * t[a] * t[b]) * m.H[a][b];
  }
  const Evaluation e = EvaluatePoint(input, SetAt(pos));
  return {true, e.point.X, e.point.Y, input.controlX + v.X, input.controlY + v.Y, m.E};
}

}  // namespace calibration
