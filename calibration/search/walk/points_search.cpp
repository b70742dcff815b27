#include "calibration/search/walk/points_search.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "calibration/evaluation.hpp"
#include "calibration/platform/cpu_count.hpp"
#include "calibration/platform/fp_environment.hpp"
#include "calibration/search/walk/pending_lines.hpp"
#include "calibration/search/bound/set_bound.hpp"
#include "calibration/search/walk/set_parts.hpp"
#include "calibration/search/tables/points_split_search.hpp"
#include "calibration/search/shared_bound.hpp"
#include "calibration/search/tables/split_search.hpp"
#include "calibration/search/work_ring.hpp"

// Why no answer is lost.
//
// Fix a stage-one set. Each point i has its own stage-one point and so its
// own model of the set (set_bound.hpp): every line's distance d_i at point
// i lies within E_i of the model's value, and over a subtree of the set's
// odometer NodeBound gives l_i <= d_i for every line of it. The objective
// of any line of the subtree is then at least ObjectiveLowerBound(l), and a
// line whose objective is at most U has every d_i <= PointRadius(U)
// (objective.hpp), so a subtree with some l_i > PointRadius(U), or with
// ObjectiveLowerBound(l) > U, holds no line of objective <= U.
//
// The bound in force U is the least of the exact objectives evaluated so far
// and of ObjectiveUpperBound(d~ + E) over the lines the walk has modelled
// (d~ the model's distance at each point, so d~_i + E_i >= d_i and the bound
// is at least that line's exact objective), by any thread; with `within` it
// is never less than ObjectiveLimit(limit), which every kept combination's
// objective is at most. U is therefore at least the range's least objective
// whenever it is read: a combination with that objective (and with `within`
// every one whose shown objective is within the limit) is never ruled out,
// it becomes a candidate and is evaluated exactly, at every point in point
// order as Objective wants. The candidates and the exhaustive parts are
// folded in combination order by the strictly-less rule, so the earliest
// combination of the least objective wins, as in the plain loop.
//
// A set is walked by its models only when every point's model of it is
// built (BuildSetModel certifies that no line of the set faults at that
// point); otherwise its part of the range is evaluated on the calling thread
// with traps on, point by point, as the plain loop evaluates it, so a fault
// is reported where that loop would report it.
//
// One point: Objective is then a function of the distance that never
// decreases as the distance grows (a rounded square, or the distance
// itself), so the single-point search's earliest least distance has the
// least objective; it is the earliest such combination unless a larger
// distance rounds to the same square, which is checked (SinglePoint).

namespace calibration {
namespace {

using namespace pruning;

inline void Combine(PointsBest& best, const PointsBest& later) {
  if (later.found) RecordObjective(best, later.objective, later.combination);
}

// What the search found in one stage-one set's part of the range.
struct SetResult {
  bool exhaustive = false;                // a model was not built: evaluate the part in full
  PointsBest best;                        // least objective among the evaluated combinations
  std::vector<PointsKept> kept;           // within mode: shown objective <= limit, in order
  std::size_t keepCap = ~std::size_t{0};  // most entries `kept` may take
  bool overflow = false;                  // `kept` would exceed keepCap: the walk stopped
};

constexpr int LEVELS = AXIS_COUNT - DX2;  // the six stage-two axes

// A slice of the built-in grid (one m1 value) bounded whole at every point
// (SliceLowerBound): lower[i] is at most every distance at point i of
// every line of the slice, and no set of it raises a fault at any point,
// so a set of the slice is left out, its models not built, when
// ObjectiveLowerBound(lower) > U or some lower[i] exceeds the radius. The
// bounds are of the built-in grid's slices: another grid has none.
struct SliceBound {
  bool bounded = false;
  std::vector<double> lower;  // per point (metres)
  double largest = 0;         // the largest of them
};

std::vector<SliceBound> BoundSlices(const std::vector<CalibrationInput>& points) {
  std::vector<SliceBound> slices(ModelCache::SLOTS);
  for (int k = 0; k < ModelCache::SLOTS; ++k) {
    SliceBound& s = slices[k];
    s.bounded = true;
    for (const CalibrationInput& in : points) {
      const std::optional<double> lower = SliceLowerBound(in, k);
      if (!lower) {
        s.bounded = false;
        break;
      }
      s.lower.push_back(*lower);
      s.largest = std::max(s.largest, *lower);
    }
  }
  return slices;
}

// The walk of one set's part of the range by the models of every point: one
// level per stage-two axis, each value's subtree bounded at every point
// before it is entered, and in the innermost run each line's modelled
// distances. The nodes of every point are expanded exactly as the
// single-point walk expands them (set_bound.hpp): the child of offset t is
// V + t G + t^2 H / 2, the inner gradients move by t H. Any grid: its
// stage-two offsets `offsets` (OffsetsOf), its counts, positions and sets;
// `slices` empty where the grid's slices are not bounded.
class PointsWalk {
 public:
  PointsWalk(const std::vector<CalibrationInput>& points, const Grid& grid, const AxisOffsets& offsets,
             const PointsGoal& goal, SharedBound& shared, const std::vector<SliceBound>& slices)
      : slices_(slices), points_(points), n_(points.size()), grid_(grid), goal_(goal), shared_(shared),
        o_(offsets), limit_(goal.within ? ObjectiveLimit(goal.fit, goal.limit, points.size()) : 0),
        models_(n_), caches_(), V_((LEVELS + 1) * n_), G_((LEVELS + 1) * n_ * LEVELS), lower_(n_),
        upper_(n_), exact_(n_) {
    for (int L = 0; L < LEVELS; ++L) span_[L] = grid.CombinationsFrom(DX2 + L + 1);
    caches_.reserve(n_);
    for (const CalibrationInput& in : points) caches_.emplace_back(in);
  }

  // Searches combinations [lo, hi), which lie in one stage-one set, with
  // traps masked.
  void Search(std::uint64_t lo, std::uint64_t hi, PruneStats& stats, SetResult& result) {
    stats_ = &stats;
    result_ = &result;
    upper_bound_ = std::numeric_limits<double>::infinity();
    const std::uint64_t perSet = grid_.StageTwoCombinations();
    const std::uint64_t setBase = lo / perSet * perSet;
    const GridPosition pos = grid_.PositionOf(setBase);
    if (!slices_.empty()) {
      const SliceBound& slice = slices_[pos[M1]];
      if (slice.bounded) {
        const double U = Bound();
        if (slice.largest > Radius(U) || ObjectiveLowerBound(goal_.fit, slice.lower.data(), n_) > U) return;
      }
    }
    const ParameterSet set = grid_.SetAt(pos);
    ++stats.sets;
    for (std::size_t i = 0; i < n_; ++i) {
      if (!BuildSetModel(points_[i], o_, set, pos[M1], &caches_[i], models_[i])) {
        ++stats.setsExhaustive;
        result.exhaustive = true;
        return;
      }
    }
    // The whole set at once.
    ++stats.nodes;
    const double U = Bound();
    const double radius = Radius(U);
    for (std::size_t i = 0; i < n_; ++i) {
      const SetModel& m = models_[i];
      lower_[i] = NodeBound(Subtree{m.p, m.g, o_.half, LEVELS, m.K[0]}, m.E);
      if (lower_[i] > radius) return;
    }
    if (ObjectiveLowerBound(goal_.fit, lower_.data(), n_) > U) return;
    ++stats.setsVisited;
    for (std::size_t i = 0; i < n_; ++i) {
      ComposeCurvature(models_[i]);
      V(0, i) = models_[i].p;
      for (int a = 0; a < LEVELS; ++a) G(0, i)[a] = models_[i].g[a];
    }
    pos_ = pos;
    lo_ = lo;
    hi_ = hi;
    Step(0, setBase);
    EvaluatePending();
  }

 private:
  Vec& V(int level, std::size_t i) { return V_[level * n_ + i]; }
  // The points are tried from the one that last ruled a subtree of the
  // level out: the order decides nothing but how soon the test stops.
  std::size_t Lead(int L, std::size_t j) const {
    const std::size_t i = lead_[L] + j;
    return i < n_ ? i : i - n_;
  }
  Vec* G(int level, std::size_t i) { return &G_[(level * n_ + i) * LEVELS]; }
  // Combinations under one value of the level's axis.
  std::uint64_t Span(int level) const { return span_[level]; }

  // The bound in force and its radius, the latter formed again only when
  // the bound has moved.
  double Bound() const {
    double b = std::min(shared_.Get(), upper_bound_);
    if (result_->best.found) b = std::min(b, result_->best.objective);
    if (goal_.within) b = std::max(b, limit_);
    return b;
  }
  double Radius(double U) {
    if (U != radiusOf_) {
      radiusOf_ = U;
      radius_ = PointRadius(goal_.fit, U);
    }
    return radius_;
  }

  // The values of axis L whose subtrees can hold a line within the radius
  // at every point, by the single-point walk's slabs (SlabAlong,
  // set_bound.hpp): the values with |a + b t| > r + radius hold no line
  // within the radius. The directions: the normals of the innermost axes'
  // gradients at the node (along them those axes spread the subtree
  // little) and the two coordinates.
  IndexRange Slabs(int L, const AxisLine& axis, double radius) {
    IndexRange ks{0, axis.count};
    for (std::size_t j = 0; j < n_ && ks.first < ks.last; ++j) {
      const std::size_t i = Lead(L, j);
      const SetModel& m = models_[i];
      const Vec& v = V(L, i);
      const Vec* g = G(L, i);
      Vec dirs[4];
      int count = 0;
      if (L < LEVELS - 1) {
        dirs[count++] = Normal(g[LEVELS - 1]);
        if (L < LEVELS - 2) dirs[count++] = Normal(g[LEVELS - 2]);
      } else {
        const Vec w = Normal(g[L]);
        dirs[count++] = {w.Y, -w.X};  // along the run's own direction
        dirs[count++] = w;
      }
      if (L < 1) {
        dirs[count++] = {1, 0};
        dirs[count++] = {0, 1};
      }
      for (int d = 0; d < count; ++d) ks = Narrow(ks, axis, SlabAlong(m, dirs[d], v, g, o_.half, L, LEVELS), radius);
      if (ks.first >= ks.last) lead_[L] = i;
    }
    return ks;
  }

  void Step(int L, std::uint64_t base) {
    const AxisLine axis = o_.Line(L);
    if (L == LEVELS - 1) {
      Lines(axis, base);
      return;
    }
    const IndexRange ks = Slabs(L, axis, Radius(Bound()));
    for (int k = ks.first; k < ks.last; ++k) {
      const std::uint64_t childBase = base + static_cast<std::uint64_t>(k) * Span(L);
      if (childBase + Span(L) <= lo_ || childBase >= hi_) continue;
      if (result_->overflow) return;
      const double t = axis.t[k];
      const double U = Bound();
      const double radius = Radius(U);
      ++stats_->nodes;
      bool out = false;
      for (std::size_t j = 0; j < n_ && !out; ++j) {
        const std::size_t i = Lead(L, j);
        const SetModel& m = models_[i];
        const Vec* g = G(L, i);
        Vec& cv = V(L + 1, i);
        Vec* cg = G(L + 1, i);
        cv = V(L, i) + t * g[L] + (0.5 * t * t) * m.H[L][L];
        for (int b = L + 1; b < LEVELS; ++b) cg[b] = g[b] + t * m.H[b][L];
        lower_[i] = NodeBound(Subtree{cv, cg + L + 1, o_.half + L + 1, LEVELS - L - 1, m.K[L + 1]}, m.E);
        out = lower_[i] > radius;
        if (out) lead_[L] = i;
      }
      if (out || ObjectiveLowerBound(goal_.fit, lower_.data(), n_) > U) continue;
      pos_[DX2 + L] = k;
      Step(L + 1, childBase);
    }
  }

  // The innermost run: each line's distance by every point's model, point
  // by point until one rules the line out.
  void Lines(const AxisLine& axis, std::uint64_t base) {
    constexpr int L = LEVELS - 1;
    const IndexRange ks = Slabs(L, axis, Radius(Bound()));
    for (int k = ks.first; k < ks.last; ++k) {
      const std::uint64_t c = base + static_cast<std::uint64_t>(k);
      if (c < lo_ || c >= hi_) continue;
      const double t = axis.t[k];
      const double U = Bound();
      const double radius = Radius(U);
      bool out = false;
      for (std::size_t j = 0; j < n_ && !out; ++j) {
        const std::size_t i = Lead(L, j);
        const SetModel& m = models_[i];
        const Vec P = V(L, i) + t * G(L, i)[L] + (0.5 * t * t) * m.H[L][L];
        const double d = std::sqrt(P.X * P.X + P.Y * P.Y);
        lower_[i] = d - m.E;
        upper_[i] = d + m.E;
        out = lower_[i] > radius;
        if (out) lead_[L] = i;
      }
      if (out) continue;
      // Every point modelled: an upper bound of this line's objective.
      const double above = ObjectiveUpperBound(goal_.fit, upper_.data(), n_);
      if (above < upper_bound_) {
        upper_bound_ = above;
        shared_.Lower(above);
      }
      const double below = ObjectiveLowerBound(goal_.fit, lower_.data(), n_);
      if (below > Bound()) continue;
      pos_[DX2 + L] = k;
      Candidate(c, below);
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

  void Evaluate(const GridPosition& pos, std::uint64_t combination) {
    ++stats_->evaluated;
    const ParameterSet set = grid_.SetAt(pos);
    for (std::size_t i = 0; i < n_; ++i) exact_[i] = EvaluatePoint(points_[i], set).distance;
    const double objective = Objective(goal_.fit, exact_.data(), n_);
    if (goal_.within && ShownObjective(goal_.fit, objective, n_) <= goal_.limit) {
      if (result_->kept.size() < result_->keepCap) {
        result_->kept.push_back({combination, objective});
      } else {
        result_->overflow = true;
      }
    }
    RecordObjective(result_->best, objective, combination);
    shared_.Lower(objective);
  }

  const std::vector<SliceBound>& slices_;
  const std::vector<CalibrationInput>& points_;
  const std::size_t n_;
  const Grid& grid_;
  const PointsGoal goal_;
  SharedBound& shared_;
  const AxisOffsets& o_;
  const double limit_;  // ObjectiveLimit of the within limit
  std::vector<SetModel> models_;
  std::vector<ModelCache> caches_;
  // Per level and point: the node's centre value and its gradients.
  std::vector<Vec> V_, G_;
  std::vector<double> lower_, upper_, exact_;
  PendingLines pending_;
  PruneStats* stats_ = nullptr;
  SetResult* result_ = nullptr;
  double upper_bound_ = std::numeric_limits<double>::infinity();
  double radiusOf_ = -1, radius_ = 0;
  std::size_t lead_[LEVELS] = {};
  std::uint64_t span_[LEVELS];
  GridPosition pos_{};
  std::uint64_t lo_ = 0, hi_ = 0;
};

// Kept combinations a unit may hold; with at most 2 MAX_WORKERS + 2 units
// in flight the search's memory stays bounded whatever the limit keeps.
constexpr std::size_t KEEP_CAP = 1 << 14;
// Stage-one sets per unit of work.
constexpr std::uint64_t SETS_PER_UNIT = 16;

// The units of work for the work ring: consecutive stage-one sets' parts of
// the range, walked by a worker with its own models and caches, and handed
// to the receiver in order on the calling thread.
class PointsJob {
 public:
  struct Unit {
    std::vector<SetResult> sets;
    PruneStats stats;
  };

  struct Worker {
    explicit Worker(PointsJob& job)
        : job(job), walk(job.points_, job.grid_, job.offsets_.get(), job.goal_, job.shared_, job.slices_) {}
    void Compute(std::uint64_t u, Unit& unit) { job.Compute(u, unit, walk); }
    PointsJob& job;
    PointsWalk walk;
  };

  PointsJob(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t first,
            std::uint64_t count, const PointsGoal& goal, PointsReceiver& receiver, PruneStats& stats)
      : points_(points), grid_(grid), offsets_(grid), goal_(goal), parts_(grid, first, count, SETS_PER_UNIT),
        receiver_(receiver), stats_(stats), slices_(grid.IsBuiltIn() ? BoundSlices(points) : std::vector<SliceBound>{}) {}

  std::uint64_t units() const { return parts_.units; }
  const PointsBest& best() const { return best_; }

  static std::unique_ptr<Unit> NewUnit() {
    auto unit = std::make_unique<Unit>();
    unit->sets.reserve(SETS_PER_UNIT);
    return unit;
  }

  // On the calling thread, in order: the unit's results to the receiver;
  // the parts the models did not cover, or that keep more than a unit
  // holds, evaluated here by the plain loop.
  void Consume(std::uint64_t u, const Unit& unit) {
    stats_ += unit.stats;
    const std::uint64_t s0 = u * SETS_PER_UNIT;
    for (std::size_t i = 0; i < unit.sets.size(); ++i) {
      const SetResult& r = unit.sets[i];
      const auto [lo, hi] = parts_.PartOf(s0 + i);
      if (r.exhaustive || r.overflow) {
        EvaluatePointsInOrder(points_, grid_, lo, hi, goal_, receiver_, best_);
        // Its objectives narrow the workers' bound as well.
        if (best_.found) shared_.Lower(best_.objective);
      } else {
        for (const PointsKept& k : r.kept) receiver_.Keep(k);
        Combine(best_, r.best);
      }
      receiver_.Decided(hi, best_);
    }
  }

  // No worker: the calling thread walks the unit itself, then hands it on.
  void Alone(std::uint64_t u) {
    if (!alone_) {
      alone_ = NewUnit();
      aloneWalk_ = std::make_unique<PointsWalk>(points_, grid_, offsets_.get(), goal_, shared_, slices_);
    }
    Compute(u, *alone_, *aloneWalk_);
    Consume(u, *alone_);
  }

 private:
  void Compute(std::uint64_t u, Unit& unit, PointsWalk& walk) {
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
      r.exhaustive = false;
      r.best = PointsBest{};
      r.kept.clear();
      r.overflow = false;
      if (room == 0) {
        r.overflow = true;  // left to the calling thread's plain loop
        continue;
      }
      r.keepCap = room;
      const auto [lo, hi] = parts_.PartOf(s0 + i);
      try {
        walk.Search(lo, hi, stats, r);
      } catch (const std::bad_alloc&) {
        // No memory for the candidates or the kept combinations: the part
        // goes to the plain loop.
        r.kept.clear();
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

  const std::vector<CalibrationInput>& points_;
  const Grid& grid_;
  const GridOffsets offsets_;
  const PointsGoal goal_;
  const SetParts parts_;
  PointsReceiver& receiver_;
  PruneStats& stats_;
  const std::vector<SliceBound> slices_;
  PointsBest best_;
  std::unique_ptr<Unit> alone_;
  std::unique_ptr<PointsWalk> aloneWalk_;
  alignas(64) SharedBound shared_{std::numeric_limits<double>::infinity()};
};

// One point by the single-point search (split or pruned), its distances
// turned into objectives. Objective(d) never decreases as d grows (a
// rounded product of d with itself, or d), and nor does the shown value.
// With `within` the single-point search keeps every distance within a limit
// a little above the one asked (the shown value is the root of the rounded
// square, within a few units in the last place of d), and each is kept here
// by its exact shown objective.
class SinglePointReceiver final : public PrunedReceiver {
 public:
  SinglePointReceiver(const std::vector<CalibrationInput>& points, const PointsGoal& goal,
                      PointsReceiver& receiver)
      : points_(points), goal_(goal), receiver_(receiver) {}

  void Keep(const KeptEvaluation& kept) override {
    const double objective = Objective(goal_.fit, &kept.evaluation.distance, 1);
    if (ShownObjective(goal_.fit, objective, 1) <= goal_.limit) receiver_.Keep({kept.combination, objective});
  }
  void Exhaustive(std::uint64_t lo, std::uint64_t hi, SearchBest& best) override {
    for (std::uint64_t c = lo; c < hi; ++c) {
      const ParameterSet set = SetAt(PositionOf(c));
      receiver_.Evaluating(0);
      const double d = EvaluatePoint(points_[0], set).distance;
      if (goal_.within) {
        const double objective = Objective(goal_.fit, &d, 1);
        if (ShownObjective(goal_.fit, objective, 1) <= goal_.limit) receiver_.Keep({c, objective});
      }
      RecordDistance(best, d, c, set);
    }
  }
  void Decided(std::uint64_t done, const SearchBest& best) override { receiver_.Decided(done, Of(best)); }

  PointsBest Of(const SearchBest& best) const {
    if (!best.found) return {};
    return {true, Objective(goal_.fit, &best.distance, 1), best.combination};
  }

 private:
  const std::vector<CalibrationInput>& points_;
  const PointsGoal goal_;
  PointsReceiver& receiver_;
};

// Finds the earliest combination whose distance is at most `top`, from the
// kept combinations and the exhaustive parts, both handed on in order.
class EarliestWithin final : public PrunedReceiver {
 public:
  EarliestWithin(const CalibrationInput& in, double top) : in_(in), top_(top) {}
  bool found = false;
  std::uint64_t combination = 0;
  void Keep(const KeptEvaluation& kept) override { Note(kept.combination, kept.evaluation.distance); }
  void Exhaustive(std::uint64_t lo, std::uint64_t hi, SearchBest& best) override {
    for (std::uint64_t c = lo; c < hi; ++c) {
      const ParameterSet set = SetAt(PositionOf(c));
      const double d = EvaluatePoint(in_, set).distance;
      Note(c, d);
      RecordDistance(best, d, c, set);
    }
  }
  void Decided(std::uint64_t, const SearchBest&) override {}

 private:
  void Note(std::uint64_t c, double d) {
    if (!found && d <= top_) {
      found = true;
      combination = c;
    }
  }
  const CalibrationInput& in_;
  const double top_;
};

// The largest double d >= least with Objective(fit, d, 1) equal to that of
// `least`: Objective never decreases in d, so the doubles with that
// objective are a run, found by bisection on the bit patterns (which order
// non-negative doubles as their values).
// Formed with traps masked: these are not combinations' objectives.
double LargestTied(Fit fit, double least) {
  const MaskedTraps masked;
  const double objective = Objective(fit, &least, 1);
  std::uint64_t lo = std::bit_cast<std::uint64_t>(least);
  // Above the run: twice the distance squares to four times the objective,
  // and 2^-500 squares to a normal double above any objective of zero.
  std::uint64_t hi = std::bit_cast<std::uint64_t>(std::max(2 * least, 0x1p-500));
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    const double d = std::bit_cast<double>(mid);
    if (Objective(fit, &d, 1) == objective) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return std::bit_cast<double>(lo);
}

// The walk of [first, first + count) of the grid, set by set, on the work
// ring.
PointsBest WalkSets(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t first,
                    std::uint64_t count, const PointsGoal& goal, unsigned threads, PointsReceiver& receiver,
                    PruneStats& stats) {
  PointsJob job(points, grid, first, count, goal, receiver, stats);
  WorkRing<PointsJob> ring(job, job.units(), threads > 1 ? std::min(threads, MAX_WORKERS) : 0);
  ring.Run();
  return job.best();
}

PointsBest SinglePoint(const std::vector<CalibrationInput>& points, std::uint64_t first, std::uint64_t count,
                       const PointsGoal& goal, unsigned threads, PointsReceiver& receiver, PruneStats& stats) {
  PruneGoal single;
  if (goal.within) {
    // Shown objective <= limit implies d <= limit (1 + 2^-40) + 2^-1000:
    // the shown value is d to within a few units in its last place (or d).
    single.within = true;
    single.limit = goal.limit * (1 + 0x1p-40) + 0x1p-1000;
  }
  SinglePointReceiver adapter(points, goal, receiver);
  const SearchBest least = ExactSearch(points[0], first, count, single, threads, adapter, stats);
  PointsBest best = adapter.Of(least);
  if (!best.found || goal.fit == Fit::LeastMaximum) return best;
  // A larger distance whose square rounds to the same objective could come
  // earlier; then the earliest combination with a distance up to the
  // largest such one is the answer, searched for again.
  const double top = LargestTied(goal.fit, least.distance);
  if (top == least.distance) return best;
  EarliestWithin earliest(points[0], top);
  PruneStats more;
  ExactSearch(points[0], first, count, PruneGoal{true, top}, threads, earliest, more);
  if (earliest.found) best.combination = earliest.combination;
  return best;
}

}  // namespace

PointsBest PointsSearch(const std::vector<CalibrationInput>& points, std::uint64_t first, std::uint64_t count,
                        const PointsGoal& goal, unsigned threads, PointsReceiver& receiver, PruneStats& stats) {
  if (count == 0 || points.empty()) return {};
  if (points.size() == 1) return SinglePoint(points, first, count, goal, threads, receiver, stats);
  SplitStats split;
  if (std::optional<PointsBest> best =
          PointsSplitSearch(points, first, count, goal, threads, receiver, stats, split, SPLIT_MIN_SETS))
    return *best;
  return PointsWalkSearch(points, first, count, goal, threads, receiver, stats);
}

PointsBest PointsWalkSearch(const std::vector<CalibrationInput>& points, std::uint64_t first, std::uint64_t count,
                            const PointsGoal& goal, unsigned threads, PointsReceiver& receiver, PruneStats& stats) {
  if (count == 0 || points.empty()) return {};
  return WalkSets(points, BuiltInGrid(), first, count, goal, threads, receiver, stats);
}

PointsBest PointsSearch(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t first,
                        std::uint64_t count, const PointsGoal& goal, unsigned threads, PointsReceiver& receiver,
                        PruneStats& stats) {
  if (grid.IsBuiltIn()) return PointsSearch(points, first, count, goal, threads, receiver, stats);
  if (count == 0 || points.empty()) return {};
  // One point too: the walk folds its objectives itself.
  return WalkSets(points, grid, first, count, goal, threads, receiver, stats);
}

}  // namespace calibration
