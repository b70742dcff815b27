#include "calibration/search/walk/walk_search.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "calibration/evaluation.hpp"
#include "calibration/platform/cpu_count.hpp"
#include "calibration/platform/fp_environment.hpp"
#include "calibration/search/bound/set_bound.hpp"
#include "calibration/search/bound/slice_reference.hpp"
#include "calibration/search/shared_bound.hpp"
#include "calibration/search/stream/evaluation_engine.hpp"
#include "calibration/search/walk/pending_lines.hpp"
#include "calibration/search/walk/set_parts.hpp"
#include "calibration/search/work_ring.hpp"

// Why no answer is lost.
//
// Fix a stage-one set. Each point i has its own stage-one point and so its
// own model of the set (set_bound.hpp): every line's distance d_i at point
// i lies within E_i of the model's value, and over a subtree of the set's
// odometer NodeBound, or a slab along any direction (SlabAlong), gives a
// lower bound l_i <= d_i for every line of it. The objective of any line of
// the subtree is then at least Objective::LowerBound(l), and a line whose
// objective is at most U has every d_i <= Objective::PointRadius(U, i) (its
// own radius, which weights make differ), so a subtree, or a row of
// subtrees, with some l_i above its radius, or with
// LowerBound(l) > U, holds no line of objective <= U.
//
// The bound in force U is the least of the exact objectives evaluated so
// far and of Objective::UpperBound(d~ + E) over the lines the walk has
// modelled at every point (d~_i the model's distance at point i, so
// d~_i + E_i >= d_i and the bound is at least that line's exact objective),
// by any thread; with `within` it is never less than the limit's objective
// (SearchGoal::Floor), which every kept combination's objective is at most;
// with `near` it is SearchGoal::NearBound of that least, which every
// combination within the margin of the least objective is at most, until
// the walk gives the near ones up.
// U is therefore at least the range's least objective whenever it is read:
// a combination with that objective (and with `within` every one whose
// shown objective is within the limit) is never ruled out, it becomes a
// candidate and is evaluated exactly, at every point in point order as the
// objective wants. The candidates and the plain parts are folded in
// combination order by the strictly-less rule, so the earliest combination
// of the least objective wins, as in the plain loop.
//
// A set is walked by its models only when every point's model of it is
// built (BuildSetModel certifies that no line of the set faults at that
// point); otherwise its part of the range goes to the receiver's plain loop
// on the calling thread with traps on, so a fault is reported where that
// loop would report it. A set of a slice of the built-in grid bounded whole
// at every point (SliceLowerBound) is left out, its models not built, when
// that slice's lower bounds rule it out as a subtree's would.

namespace calibration {
namespace {

using namespace pruning;

// What the walk found in one stage-one set's part of the range.
struct SetResult {
  bool plain = false;                 // a model was not built: the plain loop takes the part
  FitBest best;                       // least objective among the evaluated combinations
  std::vector<std::uint64_t> kept;    // within: the kept combinations, in order
  std::vector<double> keptObjective;  // and their objectives
  std::vector<Evaluation> evaluations;  // and every point's evaluation of each, in point order
  std::size_t keepCap = ~std::size_t{0};  // most evaluations `evaluations` may take
  bool overflow = false;              // the kept evaluations would exceed keepCap: the walk stopped

  void Clear() {
    plain = false;
    best = FitBest{};
    kept.clear();
    keptObjective.clear();
    evaluations.clear();
    overflow = false;
  }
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

constexpr int NO_AXIS = -1;

struct WalkLevel {
  int axis;         // stage-two axis, 0 (dx2) .. 5 (wz2)
  Pick pick;
  int normals[2];   // RowsAhead, Slabs: the axes whose gradients' normals are
                    // slab directions (NO_AXIS: none)
  bool outerNormals;  // Slabs: the normals the level above took at its node
  bool bounded;     // each subtree the level chose is bounded as a whole
                    // (NodeBound) before it is entered; with several points
                    // every level's subtrees are, at every point
};

constexpr WalkLevel LEVELS[] = {
    {DX2 - DX2, Pick::Every, {NO_AXIS, NO_AXIS}, false, false},
    {DY2 - DX2, Pick::RowsAhead, {WZ2 - DX2, WY2 - DX2}, false, false},
    {DZ2 - DX2, Pick::Rows, {NO_AXIS, NO_AXIS}, false, true},
    {WX2 - DX2, Pick::Slabs, {WZ2 - DX2, WY2 - DX2}, false, false},
    {WY2 - DX2, Pick::Slabs, {WZ2 - DX2, NO_AXIS}, true, false},
    {WZ2 - DX2, Pick::Lines, {NO_AXIS, NO_AXIS}, false, false},
};
constexpr int LEVEL_COUNT = static_cast<int>(std::size(LEVELS));

// The RowsAhead level (the first, if more), or NO_AXIS.
constexpr int RowsAheadLevel() {
  for (int L = 0; L < LEVEL_COUNT; ++L)
    if (LEVELS[L].pick == Pick::RowsAhead) return L;
  return NO_AXIS;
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
    if (level.pick == Pick::Slabs && level.normals[0] == NO_AXIS) return false;
    for (int b : level.normals) {
      if (b == NO_AXIS) continue;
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
// Directions of the RowsAhead level: its normals and the two coordinates.
constexpr int ROW_DIRECTIONS = 4;

// A slice of the built-in grid (one m1 value) bounded whole at every point
// (SliceLowerBound): lower[i] is at most every distance at point i of every
// line of the slice, and no set of it raises a fault at any point. The
// bounds are of the built-in grid's slices: another grid has none.
struct SliceBound {
  bool bounded = false;
  std::vector<double> lower;  // per point (metres)
  double largest = 0;         // the largest of them
};

// Bounding a slice costs up to a pass over its 410,164 sets (where few have
// a model, its reference is looked for among all of them), and saves at
// most the models of the range's sets in it: a slice is bounded only when
// the range holds at least a quarter of its sets.
std::vector<SliceBound> BoundSlices(const std::vector<CalibrationInput>& points, std::uint64_t first,
                                    std::uint64_t count) {
  std::vector<SliceBound> slices(ModelCache::SLOTS);
  for (int k = 0; k < ModelCache::SLOTS; ++k) {
    SliceBound& s = slices[k];
    if (SliceCombinations(first, first + count, k) / STAGE_TWO_COMBINATIONS < SLICE_SETS / 4) continue;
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

// The walk through one set's part of the range, one step per level of
// LEVELS: translations, then wx2, then wy2, then the run of wz2, with every
// point's model of the set. Whole rows of subtrees are ruled out by slabs:
// along any unit vector n, every point P of a subtree with centre value V
// and free-axis gradients G_i satisfies
//   |P - C| >= |n.(V - C)| - sum_i |n.G_i| h_i - |n_X| K_X - |n_Y| K_Y - E,
// and n.(V - C) is affine in the value of the axis being chosen (up to a
// bounded quadratic term), so the values that pass at a point form an
// interval (Candidates), and those that pass at every point the intersection
// of the points' intervals. Normals of the innermost directions make the
// spread small; the translations are tried along four fixed directions, the
// wx2 values along the normals of wz2 and wy2, the wy2 values along the
// normal of wz2. A bounded level's subtree is bounded as a whole at every
// point (NodeBound), the point that last ruled one out tried first. In a run
// of wz2 the polynomial is evaluated at each line (the expansion is exact
// there) and only lines whose objective may lie within the bound are
// evaluated exactly.
template <bool SINGLE>
class SetWalk {
 public:
  SetWalk(const std::vector<CalibrationInput>& points, const Grid& grid, const AxisOffsets& offsets,
          const SearchGoal& goal, SharedBound& shared, const std::atomic<bool>& near,
          const std::vector<SliceBound>& slices)
      : points_(points), n_(SINGLE ? 1 : points.size()), grid_(grid), goal_(goal), floor_(goal.Floor()), near_(near),
        shared_(shared),
        o_(offsets), slices_(slices), boundEvery_(points.size() > 1), models_(n_), V_((LEVEL_COUNT + 1) * n_),
        G_((LEVEL_COUNT + 1) * n_ * LEVEL_COUNT), normal_(LEVEL_COUNT * n_), rowDir_(n_ * ROW_DIRECTIONS),
        rowSpread_(n_ * ROW_DIRECTIONS), lower_(n_), upper_(n_), exact_(n_), radii_(n_) {
    for (int L = 0; L < LEVEL_COUNT; ++L) span_[L] = grid.CombinationsFrom(DX2 + L + 1);
    caches_.reserve(n_);
    for (const CalibrationInput& in : points) caches_.emplace_back(in);
    // On the built-in grid the exact lines by each point's staged evaluator
    // (EvaluatePoint's bits, the terms a set's lines share formed once).
    if (grid.IsBuiltIn()) {
      lines_.reserve(n_);
      for (std::size_t i = 0; i < n_; ++i) lines_.emplace_back(points[i]);
    }
    // The RowsAhead level's intervals, one per value of the next axis: in
    // the walk's own room unless the grid's axis has more values.
    if constexpr (ROWS_AHEAD != NO_AXIS) {
      const int rows = o_.count[ROWS_AHEAD + 1];
      if (rows > MAX_AXIS_VALUES) {
        moreRows_.resize(static_cast<std::size_t>(rows));
        rows_ = moreRows_.data();
      }
    }
  }

  // Searches combinations [lo, hi), which lie in one stage-one set, with
  // traps masked; the set is counted in `stats` (its models built, or
  // handed on) when `counted`, as it is for the first of its parts.
  void Search(std::uint64_t lo, std::uint64_t hi, SearchStats& stats, SetResult& result, bool counted = true) {
    stats_ = &stats;
    result_ = &result;
    upper_bound_ = std::numeric_limits<double>::infinity();
    pending_.Clear();
    const std::uint64_t perSet = grid_.StageTwoCombinations();
    const std::uint64_t setBase = lo / perSet * perSet;
    const GridPosition pos = grid_.PositionOf(setBase);
    if (!slices_.empty()) {
      const SliceBound& slice = slices_[pos[M1]];
      const double U = Bound();
      if (slice.bounded && (AnyBeyond(slice.lower.data(), U) || goal_.objective.LowerBound(slice.lower.data()) > U))
        return;
    }
    const ParameterSet set = grid_.SetAt(pos);
    if (counted) ++stats.sets;
    for (std::size_t i = 0; i < N(); ++i) {
      if (!BuildSetModel(points_[i], o_, set, pos[M1], &caches_[i], models_[i])) {
        if (counted) ++stats.setsExhaustive;
        result.plain = true;
        return;
      }
    }
    // The whole set at once.
    ++stats.nodes;
    {
      const double U = Bound();
      const double* radii = Radii(U);
      for (std::size_t i = 0; i < N(); ++i) {
        const SetModel& m = models_[i];
        lower_[i] = NodeBound(Subtree{m.p, m.g, o_.half, LEVEL_COUNT, m.K[0]}, m.E);
        if (lower_[i] > radii[i]) return;
      }
      if (goal_.objective.LowerBound(lower_.data()) > U) return;
    }
    ++stats.setsVisited;
    for (std::size_t i = 0; i < N(); ++i) {
      SetModel& m = models_[i];
      ComposeCurvature(m);
      V(0, i) = m.p;
      for (int a = 0; a < LEVEL_COUNT; ++a) G(0, i)[a] = m.g[a];
    }
    pos_ = pos;
    lo_ = lo;
    hi_ = hi;
    PrepareRows();
    Step<0>(setBase);
    // The candidates, in combination order, against the final bound.
    pending_.EvaluateAll(pos_, [this] { return Bound(); },
                         [this](const GridPosition& p, std::uint64_t c) { Evaluate(p, c); });
  }

 private:
  // A node of level L at point i: its centre value and the gradients of its
  // free axes (those of its level and inward); the node of level L + 1 is
  // its child in hand.
  Vec& V(int L, std::size_t i) { return V_[L * N() + i]; }
  Vec* G(int L, std::size_t i) { return &G_[(L * N() + i) * LEVEL_COUNT]; }
  // The points are tried from the one that last ruled a subtree of the
  // level out: the order decides nothing but how soon the test stops.
  std::size_t Lead(int L, std::size_t j) const {
    if constexpr (SINGLE) return j;
    const std::size_t i = lead_[L] + j;
    return i < N() ? i : i - N();
  }
  void Led(int L, std::size_t i) {
    if constexpr (!SINGLE) lead_[L] = i;
  }

  // Combinations under one value of the level's axis.
  std::uint64_t Span(int L) const { return span_[L]; }
  bool OutOfRange(std::uint64_t base, int L) const { return base + Span(L) <= lo_ || base >= hi_; }

  // The child of offset t of point i's node at level L: the expansion about
  // the node's centre is exact, V + t G + t^2 H / 2, and the inner gradients
  // move by t H.
  void Child(int L, std::size_t i, double t) {
    const SetModel& m = models_[i];
    const Vec* g = G(L, i);
    Vec* cg = G(L + 1, i);
    V(L + 1, i) = V(L, i) + t * g[L] + (0.5 * t * t) * m.H[L][L];
    for (int b = L + 1; b < LEVEL_COUNT; ++b) cg[b] = g[b] + t * m.H[b][L];
  }

  // Forms the child of offset t at every point and decides whether the walk
  // enters it: on a bounded level only if no point's lower bound of the
  // subtree lies beyond the radius of the bound in force and the
  // objective's lower bound from them does not exceed it (and the set has
  // not outgrown its room for kept lines).
  template <int L>
  bool Enters(double t) {
    if (!(LEVELS[L].bounded || (!SINGLE && boundEvery_))) {
      for (std::size_t i = 0; i < N(); ++i) Child(L, i, t);
      return true;
    }
    if (result_->overflow) return false;
    ++stats_->nodes;
    const double U = Bound();
    const double* radii = Radii(U);
    for (std::size_t j = 0; j < N(); ++j) {
      const std::size_t i = Lead(L, j);
      Child(L, i, t);
      const SetModel& m = models_[i];
      lower_[i] = NodeBound(Subtree{V(L + 1, i), G(L + 1, i) + L + 1, o_.half + L + 1, LEVEL_COUNT - L - 1,
                                    m.K[L + 1]},
                            m.E);
      if (lower_[i] > radii[i]) {
        Led(L, i);
        return false;
      }
    }
    return !(goal_.objective.LowerBound(lower_.data()) > U);
  }

  template <int L>
  void Enter(int k) {
    pos_[DX2 + L] = k;
    Step<L + 1>(base_[L] + static_cast<std::uint64_t>(k) * Span(L));
  }

  template <int L>
  void Step(std::uint64_t base) {
    constexpr WalkLevel level = LEVELS[L];
    const AxisLine axis = o_.Line(L);
    base_[L] = base;
    if constexpr (level.pick == Pick::Every) {
      for (int k = 0; k < axis.count; ++k) {
        if (OutOfRange(base + static_cast<std::uint64_t>(k) * Span(L), L)) continue;
        if (Enters<L>(axis.t[k])) Enter<L>(k);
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
      // + radius hold no line within the radius at that point.
      const AxisLine next = o_.Line(L + 1);
      const double* radii = Radii(Bound());
      IndexRange any{axis.count, 0};
      for (int j = 0; j < next.count; ++j) {
        const double t1 = next.t[j];
        IndexRange r{0, axis.count};
        for (std::size_t i = 0; i < N() && r.first < r.last; ++i) {
          const SetModel& m = models_[i];
          const Vec v = V(L, i);
          const Vec* g = G(L, i);
          for (int d = 0; d < ROW_DIRECTIONS; ++d) {
            const Vec n = rowDir_[i * ROW_DIRECTIONS + d];
            const double A = Dot(n, v) + Dot(n, g[L + 1]) * t1 + 0.5 * Dot(n, m.H[L + 1][L + 1]) * t1 * t1;
            const double B = Dot(n, g[L]) + Dot(n, m.H[L][L + 1]) * t1;
            r = Intersect(r, Candidates(axis, Slab{A, B, rowSpread_[i * ROW_DIRECTIONS + d] + radii[i]}));
          }
        }
        rows_[j] = r;
        if (r.first < r.last) any = {std::min(any.first, r.first), std::max(any.last, r.last)};
      }
      for (int k = any.first; k < any.last; ++k) {
        if (OutOfRange(base + static_cast<std::uint64_t>(k) * Span(L), L)) continue;
        if (Enters<L>(axis.t[k])) Enter<L>(k);
      }
    } else if constexpr (level.pick == Pick::Rows) {
      const int above = pos_[DX2 + L - 1];
      for (int k = 0; k < axis.count; ++k) {
        if (above < rows_[k].first || above >= rows_[k].last) continue;
        if (OutOfRange(base + static_cast<std::uint64_t>(k) * Span(L), L)) continue;
        if (Enters<L>(axis.t[k])) Enter<L>(k);
      }
    } else if constexpr (level.pick == Pick::Slabs) {
      // Slabs along the normals of inner axes' directions at this node (or
      // at the node above, one normal fewer per value of that level): along
      // the normal of an axis's direction, that axis spreads a subtree only
      // by what the outer values turned its direction by.
      constexpr int SLABS = (level.normals[0] != NO_AXIS) + (level.normals[1] != NO_AXIS);
      Slab* slabs = &slabs_[L * N() * 2];
      const double* radii = Radii(Bound());
      IndexRange ks{0, axis.count};
      for (std::size_t i = 0; i < N(); ++i) {
        for (int s = 0; s < SLABS; ++s) {
          const int b = level.normals[s];
          Vec& normal = normal_[b * N() + i];
          if constexpr (!level.outerNormals) normal = Normal(G(L, i)[b]);
          slabs[i * 2 + s] = SlabAlong(models_[i], normal, V(L, i), G(L, i), o_.half, L, LEVEL_COUNT);
          ks = Narrow(ks, axis, slabs[i * 2 + s], radii[i]);
        }
      }
      for (int k = ks.first; k < ks.last; ++k) {
        if (OutOfRange(base + static_cast<std::uint64_t>(k) * Span(L), L)) continue;
        const double t = axis.t[k];
        const double* now = Radii(Bound());
        bool out = false;
        for (std::size_t j = 0; j < N() && !out; ++j) {
          const std::size_t i = Lead(L, j);
          for (int s = 0; s < SLABS && !out; ++s) {
            const Slab& slab = slabs[i * 2 + s];
            out = std::fabs(slab.a + slab.b * t) - slab.r > now[i];
          }
          if (out) Led(L, i);
        }
        if (out) continue;
        ++stats_->nodes;
        if (Enters<L>(t)) Enter<L>(k);
      }
    } else {
      static_assert(level.pick == Pick::Lines);
      // The bound read once for the run and again when this walk lowers it:
      // one read earlier is at least the bound in force (it only comes
      // down), so it rules out no line that the bound in force keeps.
      double U = Bound();
      const double* radii = Radii(U);
      for (int k = 0; k < axis.count; ++k) {
        const std::uint64_t c = base + static_cast<std::uint64_t>(k);
        if (c < lo_ || c >= hi_) continue;
        const double t = axis.t[k];
        bool out = false;
        for (std::size_t j = 0; j < N() && !out; ++j) {
          const std::size_t i = Lead(L, j);
          const SetModel& m = models_[i];
          const Vec P = V(L, i) + t * G(L, i)[L] + (0.5 * t * t) * m.H[L][L];
          const double d = std::sqrt(P.X * P.X + P.Y * P.Y);
          lower_[i] = d - m.E;
          upper_[i] = d + m.E;
          out = lower_[i] > radii[i];
          if (out) Led(L, i);
        }
        if (out) continue;
        // Every point modelled: an upper bound of this line's objective,
        // and so of the range's least.
        const double above = goal_.objective.UpperBound(upper_.data());
        if (above < upper_bound_) {
          upper_bound_ = above;
          shared_.Lower(above);
          U = Bound();
          radii = Radii(U);
        }
        const double below = goal_.objective.LowerBound(lower_.data());
        if (below > U) continue;
        pos_[DX2 + L] = k;
        pending_.Add(c, below, pos_, [this] { return Bound(); },
                     [this](const GridPosition& p, std::uint64_t line) { Evaluate(p, line); });
        U = Bound();
        radii = Radii(U);
      }
    }
  }

  // The slab directions of the RowsAhead level and their spreads (see
  // Step), fixed for the set, at every point.
  void PrepareRows() {
    constexpr int L = ROWS_AHEAD;
    if constexpr (L != NO_AXIS) {
      static_assert(ROW_DIRECTIONS == 2 + (LEVELS[L].normals[0] != NO_AXIS) + (LEVELS[L].normals[1] != NO_AXIS));
      const double* h = o_.half;
      constexpr int F = L + 2;  // the first axis after this level's and the next
      for (std::size_t i = 0; i < N(); ++i) {
        const SetModel& m = models_[i];
        Vec* dirs = &rowDir_[i * ROW_DIRECTIONS];
        int count = 0;
        for (int b : LEVELS[L].normals)
          if (b != NO_AXIS) dirs[count++] = Normal(m.g[b]);
        dirs[count++] = {1, 0};
        dirs[count++] = {0, 1};
        for (int d = 0; d < ROW_DIRECTIONS; ++d) {
          const Vec n = dirs[d];
          double w = std::fabs(n.X) * m.K[F].X + std::fabs(n.Y) * m.K[F].Y + m.E;
          for (int r = F; r < LEVEL_COUNT; ++r) {
            double slope = std::fabs(Dot(n, m.g[r]));
            for (int a = 0; a < F; ++a) slope += std::fabs(Dot(n, m.H[r][a])) * h[a];
            w += slope * h[r];
          }
          rowSpread_[i * ROW_DIRECTIONS + d] = w + 0.5 * std::fabs(Dot(n, m.H[L][L])) * h[L] * h[L];
        }
      }
    }
  }

  // The bound in force: the least of the objectives found so far and of the
  // upper bounds of objectives (by any thread), and at least the floor of
  // the goal.
  double Bound() const {
    double b = std::min(shared_.Get(), upper_bound_);
    if (result_->best.found) b = std::min(b, result_->best.objective);
    if (near_.load(std::memory_order_relaxed)) b = nearBound_.Of(goal_, b);
    return std::max(b, floor_);
  }
  // Each point's radius of a bound (Objective::PointRadius(U, i): all
  // alike but for a weighted objective), formed again only when the bound
  // has moved. The array is the walk's own, made with it: nothing here
  // allocates, so no refused allocation can leave it behind its bound.
  const double* Radii(double U) {
    if (U != radiusOf_) {
      radiusOf_ = U;
      goal_.objective.PointRadii(U, N(), radii_.data());
    }
    return radii_.data();
  }
  // Whether some point's lower bound lies beyond its radius of U.
  bool AnyBeyond(const double* lower, double U) {
    const double* radii = Radii(U);
    for (std::size_t i = 0; i < N(); ++i) {
      if (lower[i] > radii[i]) return true;
    }
    return false;
  }

  void Evaluate(const GridPosition& pos, std::uint64_t combination) {
    ++stats_->evaluated;
    for (std::size_t i = 0; i < N(); ++i) {
      if (lines_.empty() || !lines_[i].At(combination, exact_[i]))
        exact_[i] = EvaluatePoint(points_[i], grid_.SetAt(pos));
      distances_[i] = exact_[i].distance;
    }
    const double objective = goal_.objective.Value(distances_.data());
    if (goal_.Keeps(objective) || (near_.load(std::memory_order_relaxed) && goal_.KeepsNear(objective, Bound()))) {
      SetResult& r = *result_;
      if (r.evaluations.size() + N() <= r.keepCap) {
        r.kept.push_back(combination);
        r.keptObjective.push_back(objective);
        r.evaluations.insert(r.evaluations.end(), exact_.begin(), exact_.end());
      } else {
        r.overflow = true;
      }
    }
    result_->best.Record(objective, combination);
    shared_.Lower(objective);
  }

  const std::vector<CalibrationInput>& points_;
  const std::size_t n_;
  // The number of points, a constant of one for the walk of one point, so
  // that its per-point loops are single passes.
  std::size_t N() const {
    if constexpr (SINGLE) {
      return 1;
    } else {
      return n_;
    }
  }
  const Grid& grid_;
  const SearchGoal goal_;
  const double floor_;
  const std::atomic<bool>& near_;  // the combinations near the least are handed on
  mutable NearBoundOf nearBound_;
  SharedBound& shared_;
  const AxisOffsets& o_;
  const std::vector<SliceBound>& slices_;
  const bool boundEvery_;
  std::vector<SetModel> models_;
  std::vector<ModelCache> caches_;
  // Per level and point: the node's centre value and its gradients; per
  // axis and point, the normals the Slabs levels took; per point, the
  // RowsAhead level's directions and spreads.
  std::vector<Vec> V_, G_, normal_, rowDir_;
  std::vector<double> rowSpread_;
  std::vector<Slab> slabs_ = std::vector<Slab>(LEVEL_COUNT * N() * 2);
  std::vector<double> lower_, upper_;
  std::vector<Evaluation> exact_;
  std::vector<LineEvaluator> lines_;  // per point, on the built-in grid
  std::vector<double> distances_ = std::vector<double>(N());
  PendingLines pending_;
  SearchStats* stats_ = nullptr;
  SetResult* result_ = nullptr;
  double upper_bound_ = std::numeric_limits<double>::infinity();
  double radiusOf_ = -1;
  std::vector<double> radii_;
  std::size_t lead_[LEVEL_COUNT] = {};
  std::uint64_t span_[LEVEL_COUNT];
  std::uint64_t base_[LEVEL_COUNT] = {};
  GridPosition pos_{};
  std::uint64_t lo_ = 0, hi_ = 0;
  // The RowsAhead level's intervals for each value of the next axis.
  IndexRange fewRows_[MAX_AXIS_VALUES];
  std::vector<IndexRange> moreRows_;
  IndexRange* rows_ = fewRows_;
};

// Kept evaluations a unit may hold (16,384 of one point: half a megabyte);
// with at most 2 MAX_WORKERS + 2 units in flight the search's memory stays
// bounded whatever the limit keeps.
constexpr std::size_t KEEP_CAP = std::size_t{1} << 14;

// A part of a set smaller than this that keeps more than a unit holds goes
// to the plain loop, not to the walk in halves: keeping more than
// KEEP_CAP / N combinations at N points, it keeps one in 2 N or more, and
// evaluating all of it costs little beside evaluating those.
constexpr std::uint64_t PLAIN_PART = 2 * KEEP_CAP;

// The combinations the walk hands on as near the least (SearchGoal::near)
// before it gives them up: about what a receiver of them is asked to hold
// (the margin's cap of 10,000 kept combinations).
constexpr std::uint64_t NEAR_LINES = std::uint64_t{1} << 14;

// Stage-one sets per unit of work: enough that handing a unit over costs
// little beside its work (a set far from the answer takes a few
// microseconds at one point, and about as much more at each further point).
std::uint64_t SetsPerUnit(std::size_t points) { return std::max<std::uint64_t>(16, 64 / points); }

// The units of work for the work ring: consecutive stage-one sets' parts of
// the range, walked by a worker with its own models and caches, and handed
// to the receiver in order on the calling thread.
class WalkJob {
 public:
  struct Unit {
    std::vector<SetResult> sets;
    SearchStats stats;
  };

  struct Worker {
    // Made on the worker thread, which must not throw: the walk's memory is
    // taken with its first unit.
    explicit Worker(WalkJob& job) : job(job) {}
    void Compute(std::uint64_t u, Unit& unit) {
      if (!single && !several && !job.MakeWalk(single, several)) {
        job.AllPlain(u, unit);
      } else if (single) {
        job.Compute(u, unit, *single);
      } else {
        job.Compute(u, unit, *several);
      }
    }
    WalkJob& job;
    // The walk of one point, its per-point loops of one pass, or of several.
    std::optional<SetWalk<true>> single;
    std::optional<SetWalk<false>> several;
  };

  WalkJob(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t first, std::uint64_t count,
          const SearchGoal& goal, SearchReceiver& receiver, SearchStats& stats)
      : points_(points), grid_(grid), offsets_(grid), goal_(goal),
        parts_(grid, first, count, SetsPerUnit(points.size())), receiver_(receiver), stats_(stats),
        slices_(grid.IsBuiltIn() ? BoundSlices(points, first, count) : std::vector<SliceBound>{}) {}

  std::uint64_t units() const { return parts_.units; }
  const FitBest& best() const { return best_; }

  // A unit with room for its sets' results, so that a worker fills it
  // without allocating more than the kept combinations and the walk's own.
  std::unique_ptr<Unit> NewUnit() const {
    auto unit = std::make_unique<Unit>();
    unit->sets.reserve(parts_.partsPerUnit);
    return unit;
  }

  // On the calling thread, in order: the unit's results to the receiver;
  // the parts the models did not cover to the receiver's plain loop, and
  // those that keep more than a unit holds walked again (WalkAgain).
  void Consume(std::uint64_t u, const Unit& unit) {
    stats_ += unit.stats;
    const std::uint64_t s0 = u * parts_.partsPerUnit;
    for (std::size_t i = 0; i < unit.sets.size(); ++i) {
      const SetResult& r = unit.sets[i];
      const auto [lo, hi] = parts_.PartOf(s0 + i);
      if (r.plain) {
        // A set's parts that go to the plain loop go as one part.
        if (plainHi_ == lo && (lo % parts_.perSet) != 0) {
          plainHi_ = hi;
          continue;
        }
        FlushPlain();
        plainLo_ = lo;
        plainHi_ = hi;
        continue;
      }
      FlushPlain();
      if (r.overflow) {
        WalkAgain(lo, hi);
      } else {
        HandOn(r);
      }
      receiver_.Decided(hi, best_);
    }
  }

  // The plain part held back, to the receiver's plain loop; called once the
  // ring has run as well.
  void FlushPlain() {
    if (plainLo_ == plainHi_) return;
    Plain(plainLo_, plainHi_);
    receiver_.Decided(plainHi_, best_);
    plainLo_ = plainHi_ = 0;
  }

  // A walked part's results to the receiver, in order.
  void HandOn(const SetResult& r) {
    const std::size_t n = points_.size();
    for (std::size_t k = 0; k < r.kept.size(); ++k)
      receiver_.Keep({r.kept[k], r.keptObjective[k], &r.evaluations[k * n]});
    best_.Combine(r.best);
    // Past NEAR_LINES handed on as near the least (a fit with a blunder
    // has millions) they are given up, and the bound in force is the
    // least's alone again.
    if (near_.load() && (nearHanded_ += r.kept.size()) > NEAR_LINES) {
      near_.store(false);
      receiver_.NearLost();
    }
  }

  // A part to the receiver's plain loop, whose objectives narrow the
  // workers' bound as well.
  void Plain(std::uint64_t lo, std::uint64_t hi) {
    receiver_.Plain(lo, hi, best_);
    if (best_.found) shared_.Lower(best_.objective);
  }

  // A part that keeps more than a unit holds (a limit that keeps a good
  // share of a set, as the margin of a fit with a blunder does), walked
  // again on the calling thread and, while it still keeps more, in halves,
  // each handed on in order; a part of fewer than PLAIN_PART combinations
  // that keeps more than the unit holds goes to the plain loop, as does one
  // that the walk cannot take (no memory, no model). Either way every
  // combination is decided as the walk or the plain loop decides it, and
  // the parts come in combination order.
  void WalkAgain(std::uint64_t lo, std::uint64_t hi) {
    if (hi - lo >= PLAIN_PART && CallerWalk()) {
      SetResult r;
      r.keepCap = KEEP_CAP;
      bool walked = true;
      {
        // The walk raises no fault on a certified set; any flag it leaves is
        // cleared before traps return.
        const MaskedTraps masked;
        try {
          if (aloneSingle_) {
            aloneSingle_->Search(lo, hi, stats_, r, false);
          } else {
            aloneSeveral_->Search(lo, hi, stats_, r, false);
          }
        } catch (const std::bad_alloc&) {
          walked = false;
        }
      }
      if (walked && !r.plain && !r.overflow) {
        HandOn(r);
        return;
      }
      if (walked && !r.plain) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        WalkAgain(lo, mid);
        WalkAgain(mid, hi);
        return;
      }
    }
    Plain(lo, hi);
  }

  // No worker: the calling thread walks the unit itself, then hands it on;
  // with no memory for the walk, the unit's sets go to the plain loop.
  void Alone(std::uint64_t u) {
    if (!alone_) alone_ = NewUnit();
    if (!CallerWalk()) {
      AllPlain(u, *alone_);
    } else if (aloneSingle_) {
      Compute(u, *alone_, *aloneSingle_);
    } else {
      Compute(u, *alone_, *aloneSeveral_);
    }
    Consume(u, *alone_);
  }

 private:
  // The calling thread's walk (Alone, WalkAgain), made when first wanted;
  // false when its memory cannot be had.
  bool CallerWalk() { return aloneSingle_ || aloneSeveral_ || MakeWalk(aloneSingle_, aloneSeveral_); }

  // The walk of one point or of several; false when its memory cannot be had.
  bool MakeWalk(std::optional<SetWalk<true>>& single, std::optional<SetWalk<false>>& several) {
    try {
      if (points_.size() == 1) {
        single.emplace(points_, grid_, offsets_.get(), goal_, shared_, near_, slices_);
      } else {
        several.emplace(points_, grid_, offsets_.get(), goal_, shared_, near_, slices_);
      }
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // Every set of unit u to the plain loop (its results' room was reserved
  // with the unit).
  void AllPlain(std::uint64_t u, Unit& unit) const {
    unit.sets.resize(parts_.PartsOfUnit(u));
    for (SetResult& r : unit.sets) {
      r.Clear();
      r.plain = true;
    }
    unit.stats = SearchStats{};
  }

  template <class Walk>
  void Compute(std::uint64_t u, Unit& unit, Walk& walk) {
    const std::uint64_t s0 = u * parts_.partsPerUnit;
    const std::uint64_t n = parts_.PartsOfUnit(u);
    unit.sets.resize(n);
    SearchStats stats;
    std::size_t room = KEEP_CAP;
    // The walk raises no fault on a certified set; any flag it leaves is
    // cleared before traps return.
    const MaskedTraps masked;
    for (std::uint64_t i = 0; i < n; ++i) {
      SetResult& r = unit.sets[i];
      r.Clear();
      if (room == 0) {
        r.overflow = true;  // left to the receiver's plain loop
        continue;
      }
      r.keepCap = room;
      const auto [lo, hi] = parts_.PartOf(s0 + i);
      try {
        walk.Search(lo, hi, stats, r, parts_.StartsItsSet(lo));
      } catch (const std::bad_alloc&) {
        // No memory for the candidates or the kept combinations: the part
        // goes to the plain loop.
        r.Clear();
        r.plain = true;
        continue;
      }
      if (r.overflow) {
        r.kept.clear();
        r.keptObjective.clear();
        r.evaluations.clear();
        room = 0;
      } else {
        room -= r.evaluations.size();
      }
    }
    unit.stats = stats;
  }

  const std::vector<CalibrationInput>& points_;
  const Grid& grid_;
  const GridOffsets offsets_;
  const SearchGoal goal_;
  const SetParts parts_;
  SearchReceiver& receiver_;
  SearchStats& stats_;
  const std::vector<SliceBound> slices_;
  FitBest best_;
  std::unique_ptr<Unit> alone_;
  std::optional<SetWalk<true>> aloneSingle_;
  std::optional<SetWalk<false>> aloneSeveral_;
  alignas(64) SharedBound shared_{std::numeric_limits<double>::infinity()};
  std::atomic<bool> near_{goal_.Near()};  // the combinations near the least are handed on
  std::uint64_t nearHanded_ = 0;          // and how many the walk has handed on
  std::uint64_t plainLo_ = 0, plainHi_ = 0;  // a plain part held back while the set's next part may join it
};

}  // namespace

FitBest WalkSearch(const std::vector<CalibrationInput>& points, const Grid& grid, std::uint64_t first,
                   std::uint64_t count, const SearchGoal& goal, unsigned threads, SearchReceiver& receiver,
                   SearchStats& stats) {
  if (count == 0 || points.empty()) return {};
  WalkJob job(points, grid, first, count, goal, receiver, stats);
  WorkRing<WalkJob> ring(job, job.units(), threads > 1 ? std::min(threads, MAX_WORKERS) : 0);
  ring.Run();
  job.FlushPlain();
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
