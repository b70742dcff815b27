#include "calibration/search/pruned_search.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "calibration/console/fp_environment.hpp"
#include "calibration/evaluation.hpp"
#include "calibration/search/set_bound.hpp"
#include "calibration/search/stream_search.hpp"
#include "calibration/search/work_ring.hpp"

// The walk and the driver of the pruned search; the model and the bounds it
// rests on are in set_bound.hpp, with the argument why no answer is lost.

namespace calibration {
namespace {

using namespace pruning;

// The bound shared by the threads: the least of the distances found and of
// the upper bounds of distances met so far, each at least the range's least
// distance. Distances are non-negative doubles, whose bit patterns order as
// the values do.
class SharedBound {
 public:
  double Get() const { return std::bit_cast<double>(bits_.load(std::memory_order_relaxed)); }
  void Lower(double d) {
    const std::uint64_t b = std::bit_cast<std::uint64_t>(d);
    std::uint64_t cur = bits_.load(std::memory_order_relaxed);
    while (b < cur && !bits_.compare_exchange_weak(cur, b, std::memory_order_relaxed)) {
    }
  }

 private:
  std::atomic<std::uint64_t> bits_{std::bit_cast<std::uint64_t>(std::numeric_limits<double>::max())};
};

// What the search found in one stage-one set's part of the range.
struct SetResult {
  bool exhaustive = false;                // the bound did not apply: evaluate the part in full
  SearchBest best;                        // least distance among the evaluated combinations
  std::vector<KeptEvaluation> kept;       // within mode: distances <= limit, in order
  std::size_t keepCap = ~std::size_t{0};  // most entries `kept` may take
  bool overflow = false;                  // `kept` would exceed keepCap: the walk stopped
};

// Combinations under one value of each stage-two axis.
constexpr std::uint64_t WY_NODE = CombinationsFrom(WZ2);
constexpr std::uint64_t WX_NODE = CombinationsFrom(WY2);
constexpr std::uint64_t TRANSLATION_NODE = CombinationsFrom(WX2);

// The walk through one set's part of the range: translations, then wx2,
// then wy2, then the run of wz2. Whole rows of subtrees are ruled out by
// slabs: along any unit vector n, every point P of a subtree with centre
// value V and free-axis gradients G_i satisfies
//   |P - C| >= |n.(V - C)| - sum_i |n.G_i| h_i - |n_X| K_X - |n_Y| K_Y - E,
// and n.(V - C) is affine in the value of the axis being chosen (up to a
// bounded quadratic term), so the values that pass form an interval
// (Candidates). Normals of the innermost directions make the spread small;
// the translations are tried along four fixed directions, the wx2 values
// along the normals of wz2 and wy2, the wy2 values along the normal of wz2.
// A translation left by the slabs is bounded as a subtree along the
// direction towards the control point, which rules out most when that lies
// far away. In a run of wz2 the polynomial
// is evaluated at each line (the expansion is exact there) and only lines
// within E of the bound are evaluated exactly.
class SetWalk {
 public:
  SetWalk(const CalibrationInput& in, const PruneGoal& goal, SharedBound& shared, PruneStats& stats,
          SetResult& result)
      : in_(in), goal_(goal), shared_(shared), stats_(stats), result_(result) {}

  void Run(SetModel& m, GridPosition pos, std::uint64_t setBase, std::uint64_t lo,
           std::uint64_t hi) {
    const AxisOffsets& o = Offsets();
    const double* h = o.half;
    const double E = m.E;
    ++stats_.nodes;
    if (NodeBound(m.p, m.g, h, 6, m.K[0], E) > Bound()) return;
    ++stats_.setsVisited;
    ComposeCurvature(m);
    const int nx = SEARCH_AXES[DX2].count, ny = SEARCH_AXES[DY2].count, nz = SEARCH_AXES[DZ2].count;
    const int nwx = SEARCH_AXES[WX2].count, nwy = SEARCH_AXES[WY2].count, nwz = SEARCH_AXES[WZ2].count;
    // Slabs for the translations, along fixed directions: the normals of the
    // wz2 and wy2 directions at the set's centre and the two coordinates.
    // Along a direction n the rotations of a translation T spread its points
    // by at most
    //   w(n) = sum_r (|n.g_r| + sum_a |n.H_ra| h_a) h_r + |n_X| K_X + |n_Y| K_Y + E
    // about n.V_T (the gradients move with T by the H_ra t_a terms), and for
    // fixed dx2 and dz2, n.V_T = A + B t_dy + C t_dy^2 / 2, so the dy2 values
    // with |A + B t_dy| > w(n) + |C| h_dy^2 / 2 + bound hold no candidate.
    constexpr int DIRECTIONS = 4;
    const Vec dirs[DIRECTIONS] = {Normal(m.g[5]), Normal(m.g[4]), {1, 0}, {0, 1}};
    double spreadOf[DIRECTIONS];
    for (int d = 0; d < DIRECTIONS; ++d) {
      const Vec n = dirs[d];
      double w = std::fabs(n.X) * m.K[3].X + std::fabs(n.Y) * m.K[3].Y + E;
      for (int r = 3; r < 6; ++r) {
        double slope = std::fabs(Dot(n, m.g[r]));
        for (int a = 0; a < 3; ++a) slope += std::fabs(Dot(n, m.H[r][a])) * h[a];
        w += slope * h[r];
      }
      spreadOf[d] = w + 0.5 * std::fabs(Dot(n, m.H[1][1])) * h[1] * h[1];
    }
    std::uint64_t t = 0;
    for (int ix = 0; ix < nx; ++ix) {
      // The dy2 values left for each dz2 value at this dx2 value.
      IndexRange dys[3];
      static_assert(SEARCH_AXES[DZ2].count == 3);
      IndexRange any{ny, 0};
      {
        const double tx = o.t[0][ix];
        const double bound = Bound();
        for (int iz = 0; iz < nz; ++iz) {
          const double tz = o.t[2][iz];
          IndexRange r{0, ny};
          for (int d = 0; d < DIRECTIONS; ++d) {
            const Vec n = dirs[d];
            const double A = Dot(n, m.p) + Dot(n, m.g[0]) * tx + Dot(n, m.g[2]) * tz +
                             0.5 * Dot(n, m.H[0][0]) * tx * tx + 0.5 * Dot(n, m.H[2][2]) * tz * tz +
                             Dot(n, m.H[0][2]) * tx * tz;
            const double B = Dot(n, m.g[1]) + Dot(n, m.H[0][1]) * tx + Dot(n, m.H[1][2]) * tz;
            r = Intersect(r, Candidates(o.t[1], ny, o.step[1], A, B, spreadOf[d] + bound));
          }
          dys[iz] = r;
          if (r.first < r.last) any = {std::min(any.first, r.first), std::max(any.last, r.last)};
        }
      }
      t = static_cast<std::uint64_t>(ix) * ny * nz;
      for (int iy = any.first; iy < any.last; ++iy) {
        for (int iz = 0; iz < nz; ++iz) {
          const std::uint64_t baseT = setBase + (t + static_cast<std::uint64_t>(iy) * nz + iz) * TRANSLATION_NODE;
          if (iy < dys[iz].first || iy >= dys[iz].last) continue;
          if (baseT + TRANSLATION_NODE <= lo || baseT >= hi || result_.overflow) continue;
          const double tx = o.t[0][ix], ty = o.t[1][iy], tz = o.t[2][iz];
          const Vec VT = m.p + tx * m.g[0] + ty * m.g[1] + tz * m.g[2] +
                         (0.5 * tx * tx) * m.H[0][0] + (0.5 * ty * ty) * m.H[1][1] +
                         (0.5 * tz * tz) * m.H[2][2] + (tx * ty) * m.H[0][1] + (tx * tz) * m.H[0][2] +
                         (ty * tz) * m.H[1][2];
          Vec G[3];
          for (int r = 0; r < 3; ++r)
            G[r] = m.g[3 + r] + tx * m.H[3 + r][0] + ty * m.H[3 + r][1] + tz * m.H[3 + r][2];
          ++stats_.nodes;
          if (NodeBound(VT, G, h + 3, 3, m.K[3], E) > Bound()) continue;
          pos[DX2] = ix, pos[DY2] = iy, pos[DZ2] = iz;
          // Slabs for wx2: normals of the wz2 and of the wy2 direction.
          const Vec n1 = Normal(G[2]), n2 = Normal(G[1]);
          const double a1 = Dot(n1, VT), b1 = Dot(n1, G[0]);
          const double c1 = std::fabs(Dot(n1, G[1])) * h[4] + std::fabs(Dot(n1, G[2])) * h[5] +
                            std::fabs(n1.X) * m.K[3].X + std::fabs(n1.Y) * m.K[3].Y + E;
          const double a2 = Dot(n2, VT), b2 = Dot(n2, G[0]);
          const double c2 = std::fabs(Dot(n2, G[1])) * h[4] + std::fabs(Dot(n2, G[2])) * h[5] +
                            std::fabs(n2.X) * m.K[3].X + std::fabs(n2.Y) * m.K[3].Y + E;
          const double boundT = Bound();
          const IndexRange ks = Intersect(Candidates(o.t[3], nwx, o.step[3], a1, b1, c1 + boundT),
                                          Candidates(o.t[3], nwx, o.step[3], a2, b2, c2 + boundT));
          for (int k = ks.first; k < ks.last; ++k) {
            const std::uint64_t baseX = baseT + static_cast<std::uint64_t>(k) * WX_NODE;
            if (baseX + WX_NODE <= lo || baseX >= hi) continue;
            const double tk = o.t[3][k];
            const double bound = Bound();
            if (std::fabs(a1 + b1 * tk) - c1 > bound || std::fabs(a2 + b2 * tk) - c2 > bound) continue;
            ++stats_.nodes;
            pos[WX2] = k;
            const Vec VX = VT + tk * G[0] + (0.5 * tk * tk) * m.H[3][3];
            const Vec Gy = G[1] + tk * m.H[4][3], Gz = G[2] + tk * m.H[5][3];
            // Slab for wy2 along the translation's normal n1 of the wz2
            // direction; wz2's own spread along it is what the wx2 value
            // turned it by, |n1.Gz| h_wz.
            const Vec n = n1;
            const double a = Dot(n, VX), b = Dot(n, Gy);
            const double c = std::fabs(Dot(n, Gz)) * h[5] + std::fabs(n.X) * m.K[4].X +
                             std::fabs(n.Y) * m.K[4].Y + E;
            const IndexRange js = Candidates(o.t[4], nwy, o.step[4], a, b, c + Bound());
            for (int j = js.first; j < js.last; ++j) {
              const std::uint64_t baseY = baseX + static_cast<std::uint64_t>(j) * WY_NODE;
              if (baseY + WY_NODE <= lo || baseY >= hi) continue;
              const double tj = o.t[4][j];
              if (std::fabs(a + b * tj) - c > Bound()) continue;
              ++stats_.nodes;
              pos[WY2] = j;
              const Vec VY = VX + tj * Gy + (0.5 * tj * tj) * m.H[4][4];
              const Vec Gr = Gz + tj * m.H[5][4];
              for (int z = 0; z < nwz; ++z) {
                const std::uint64_t c0 = baseY + static_cast<std::uint64_t>(z);
                if (c0 < lo || c0 >= hi) continue;
                const double tr = o.t[5][z];
                const Vec P = VY + tr * Gr + (0.5 * tr * tr) * m.H[5][5];
                const double d = std::sqrt(P.X * P.X + P.Y * P.Y);
                // d + E is at least this line's exact distance: a bound on
                // the least distance of the range.
                Lower(d + E);
                if (d - E > Bound()) continue;
                pos[WZ2] = z;
                Candidate(pos, c0, d - E);
              }
            }
          }
        }
      }
    }
    // The candidates, in combination order, against the final bound.
    EvaluatePending(pos);
  }

 private:
  // A line the walk could not rule out, evaluated once the walk is done and
  // the bound is as tight as it gets.
  struct Pending {
    std::uint64_t combination;
    double lowerBound;
    std::int8_t index[6];
  };

  // Candidates held before they are thinned out against the bound.
  static constexpr std::size_t PENDING_MAX = 4096;

  void Candidate(const GridPosition& pos, std::uint64_t combination, double lowerBound) {
    Pending p{combination, lowerBound, {}};
    for (int a = DX2; a <= WZ2; ++a) p.index[a - DX2] = static_cast<std::int8_t>(pos[a]);
    pending_.push_back(p);
    if (pending_.size() >= PENDING_MAX) Thin(pos);
  }

  // Drops the candidates the bound now rules out; when the bound cannot rule
  // them out (a filter limit that keeps many lines), evaluates them now.
  void Thin(GridPosition pos) {
    const double bound = Bound();
    std::size_t kept = 0;
    for (const Pending& p : pending_)
      if (!(p.lowerBound > bound)) pending_[kept++] = p;
    pending_.resize(kept);
    if (pending_.size() >= PENDING_MAX / 2) EvaluatePending(pos);
  }

  // Evaluates the held candidates, in combination order, that the bound in
  // force does not rule out, and lets them go.
  void EvaluatePending(GridPosition& pos) {
    for (const Pending& p : pending_) {
      if (p.lowerBound > Bound()) continue;
      for (int a = DX2; a <= WZ2; ++a) pos[a] = p.index[a - DX2];
      Evaluate(pos, p.combination);
    }
    pending_.clear();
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
    const ParameterSet set = SetAt(pos);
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
  const PruneGoal& goal_;
  SharedBound& shared_;
  PruneStats& stats_;
  SetResult& result_;
  double upper_ = std::numeric_limits<double>::max();
  std::vector<Pending> pending_;
};

// Searches combinations [lo, hi), which lie in one stage-one set, with traps
// masked; `shared` is lowered by every distance and upper bound found and
// read as the bound in force. `cache` (may be null) hands projection models
// and stage one's terms on between sets.
void SearchSetPart(const CalibrationInput& input, std::uint64_t lo, std::uint64_t hi,
                   const PruneGoal& goal, SharedBound& shared, ModelCache* cache,
                   PruneStats& stats, SetResult& result) {
  const std::uint64_t setBase = lo / STAGE_TWO_COMBINATIONS * STAGE_TWO_COMBINATIONS;
  GridPosition pos = PositionOf(setBase);
  ++stats.sets;
  SetModel model;
  if (!BuildSetModel(input, SetAt(pos), pos[M1], cache, model)) {
    ++stats.setsExhaustive;
    result.exhaustive = true;
    return;
  }
  SetWalk(input, goal, shared, stats, result).Run(model, pos, setBase, lo, hi);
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

  PrunedJob(const CalibrationInput& input, std::uint64_t first, std::uint64_t count, const PruneGoal& goal,
            PrunedReceiver& receiver, PruneStats& stats)
      : in_(input), goal_(goal), first_(first), end_(first + count),
        firstSet_(first / STAGE_TWO_COMBINATIONS),
        sets_((end_ - 1) / STAGE_TWO_COMBINATIONS - firstSet_ + 1),
        units_((sets_ + SETS_PER_UNIT - 1) / SETS_PER_UNIT), receiver_(receiver), stats_(stats),
        aloneCache_(input) {}

  std::uint64_t units() const { return units_; }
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
    Add(stats_, unit.stats);
    const std::uint64_t s0 = u * SETS_PER_UNIT;
    for (std::size_t i = 0; i < unit.sets.size(); ++i) {
      const SetResult& r = unit.sets[i];
      const auto [lo, hi] = PartOf(s0 + i);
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
  // The part of the range in the s-th set of the range.
  std::pair<std::uint64_t, std::uint64_t> PartOf(std::uint64_t s) const {
    const std::uint64_t base = (firstSet_ + s) * STAGE_TWO_COMBINATIONS;
    return {std::max(base, first_), std::min(base + STAGE_TWO_COMBINATIONS, end_)};
  }

  static void Add(PruneStats& to, const PruneStats& s) {
    to.sets += s.sets;
    to.setsVisited += s.setsVisited;
    to.setsExhaustive += s.setsExhaustive;
    to.nodes += s.nodes;
    to.evaluated += s.evaluated;
  }

  void Compute(std::uint64_t u, Unit& unit, ModelCache& cache) {
    const std::uint64_t s0 = u * SETS_PER_UNIT;
    const std::uint64_t n = std::min(SETS_PER_UNIT, sets_ - s0);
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
      const auto [lo, hi] = PartOf(s0 + i);
      try {
        SearchSetPart(in_, lo, hi, goal_, shared_, &cache, stats, r);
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
  const PruneGoal goal_;
  const std::uint64_t first_, end_, firstSet_, sets_, units_;
  PrunedReceiver& receiver_;
  PruneStats& stats_;
  SearchBest best_;
  Unit alone_;
  ModelCache aloneCache_;
  alignas(64) SharedBound shared_;
};

}  // namespace

SearchBest PrunedSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                        const PruneGoal& goal, unsigned threads, PrunedReceiver& receiver,
                        PruneStats& stats) {
  if (count == 0) return {};
  PrunedJob job(input, first, count, goal, receiver, stats);
  WorkRing<PrunedJob> ring(job, job.units(), threads > 1 ? std::min(threads, MAX_WORKERS) : 0);
  ring.Run();
  return job.best();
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
