#include "calibration/search/tables/table_search.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "calibration/evaluation.hpp"
#include "calibration/platform/cpu_count.hpp"
#include "calibration/platform/fp_environment.hpp"
#include "calibration/search/stream/evaluation_engine.hpp"
#include "calibration/search/parallel_for.hpp"
#include "calibration/search/bound/set_bound.hpp"
#include "calibration/search/bound/outside_form.hpp"
#include "calibration/search/bound/set_group.hpp"
#include "calibration/search/bound/sum_split.hpp"
#include "calibration/search/shared_bound.hpp"
#include "calibration/search/tables/slice_table.hpp"
#include "calibration/search/tables/split_candidates.hpp"

// Why no answer is lost.
//
// Fix a slice (one m1 value) and a point i. By the point's sum model of the
// slice (slice_reference.cpp, with the point's own reference set), every
// line t of a set a modelled at point i has a distance with
//   d~_i - m_i <= d_i(a, t) <= d~_i + m_i,   m_i = r_{a,i} + delta_i,
// d~_i the length of p_{a,i} + G_i(t) formed in doubles; a set seen
// through its group's anchor (set_group.hpp) has p_{a,i} and r_{a,i} from
// the group, which states the same. A set enters the tables only when it
// is modelled (alone or in its group) at every point; then none of its
// lines faults at any point (BuildSetModel's certification, or the
// group's). With l_i = d~_i - m_i
// and u_i = d~_i + m_i, a line's objective is at least
// ObjectiveLowerBound(l) and at most ObjectiveUpperBound(u), and a line
// whose objective is at most U has every d_i <= PointRadius(U)
// (objective.hpp).
//
// The bound in force U is the least ObjectiveUpperBound(u) of the pairs
// tested so far, by any thread (with `within`, never less than
// ObjectiveLimit(limit), which every kept combination's objective is at
// most; with `near`, SearchGoal::NearBound of that least, which every
// combination within the margin of the least objective is at most, until
// the search gives the near ones up); it is at least the least objective
// O* of the range's modelled sets whenever it is read. A pair is a candidate when no l_i exceeds
// PointRadius(U) and ObjectiveLowerBound(l) <= U; the candidates are
// thinned, and finally kept, against the last, least, bound. Every
// modelled combination with objective O* (with `within`, every one whose
// shown objective is within the limit) is therefore a candidate and is
// evaluated exactly, at every point in point order as Objective wants.
// The candidates and the plain loop over the sets that are not modelled at
// every point are folded in combination order by the strictly-less rule,
// which picks the earliest combination of the least objective, as the
// plain loop does.
//
// Which pairs are met. The table holds each set's centroid c_a of the
// table points' p_{a,i}; a lookup for t visits every entry within the
// centroids' radius of -Q(t), the mean of the points' G_i(t), and within
// every point's own reach (sum_split.hpp: the sum split's radius (2), and
// the discs |c + sbar_i + G_i(t)| <= PointRadius(U) + margin_i + rho_i,
// the table visiting only where they all meet), which holds every pair
// whose objective can be at most U. A point
// outside the tables is bounded at each pair through the table points'
// p_{a,j} of the set (OutsidePoint); under least squares the pair is
// first bounded by the outside points' sum as a whole, a quadratic form in
// those p_{a,j} (outside_form.hpp), whose lower bound with the table
// points' ObjectiveLowerBound above U rules it out as the points' own
// bounds would.
// A subtree of t (outer stage-two axes fixed, inner ones free) is skipped
// when, for some point, NodeBound with the box of that point's p_a as a
// spread shows the subtree farther than PointRadius(U) from the control
// point after the point's largest margin r_max,i + 2 delta_i, or when the
// objective's lower bound from those bounds exceeds U: then every pair of
// the subtree has an l_i above the radius or ObjectiveLowerBound(l) above
// U, as a pair tested alone would show. It is skipped too when the sum
// split rules it out (SplitLower): no pair of it then has its table
// points' distances within the sum's radius, or each within its own.
//
// A slice is left out whole, its sets' models not built, when at every
// point its reach is finite (the slice's lines then certainly raise no
// fault at that point) and the slice's lower bounds (SliceLowerBound's
// reference bound less the reach) put some point beyond the radius or the
// objective's lower bound above U.
// A slice is left out as well once its sets are modelled at the table
// points, before the other points' models are built, when at every point
// outside the tables its reach is finite and the table points' boxes of
// those sets (the whole slice's bound, every line free) put some point
// beyond the radius or the objective's lower bound above U: no line of a
// set modelled at the table points can then be the least (or be kept),
// and a set that some other point would not model would go to the plain
// loop only for its lines to be evaluated above U, raising no fault there.

namespace calibration {
namespace {

using namespace pruning;

// A point's record of a set: p_a and r_a, in the order of the sets in the
// table's entries (Entry::index).
struct SumPoint {
  double pX, pY;  // p_a (metres)
  double r;       // r_a (metres)
};

// The candidates the lists may hold, as they last counted them, while the
// search hands on the combinations near the least (SearchGoal::near):
// about what a receiver of them is asked to hold (the margin's cap of
// 10,000 kept combinations). Past it they are given up (a fit with a
// blunder has millions near its least), and the bound in force is the
// least's alone again, so that from there on the search costs what the
// search of the least alone costs.
constexpr std::int64_t NEAR_CANDIDATES = std::int64_t{1} << 14;

// Evaluations held for a block of candidates (24 bytes each): a block of
// 65,536 candidates of one point, fewer of more points.
constexpr std::size_t HELD_EVALUATIONS = std::size_t{1} << 16;

static_assert(TABLE_POINTS <= OutsideForm::MAX_TABLE, "the outside points' form is built on the table points");
static_assert(TABLE_POINTS + 2 <= Table::MAX_DISCS,
              "a lookup meets the centroids' discs (the table points' and every point's) and each table point's");

constexpr std::uint64_t WY_NODE = CombinationsFrom(WZ2);
constexpr std::uint64_t WX_NODE = CombinationsFrom(WY2);
constexpr std::uint64_t TRANSLATION_NODE = CombinationsFrom(WX2);
constexpr int NX = SEARCH_AXES[DX2].count, NY = SEARCH_AXES[DY2].count, NZ = SEARCH_AXES[DZ2].count;
constexpr int NWX = SEARCH_AXES[WX2].count, NWY = SEARCH_AXES[WY2].count;
constexpr std::size_t NWZ1 = SEARCH_AXES[WZ1].count;

// What a worker measures of a point outside the tables over the sets it
// models: the largest deviation |p_a - c_a - s0|, r_a and |pX| + |pY|.
struct OutsideSpread {
  double rho = 0, r = 0, p = 0;
};

// What one worker gathers: its candidates, its caches (one per point) and
// its scratch of per-point values.
struct alignas(64) WorkerState {
  CandidateList candidates;  // lower bounds of objectives
  std::vector<ModelCache> caches;
  SearchStats stats;
  double radiusOf = -1;              // the bound last read
  std::vector<double> radii;         // and each point's PointRadius of it, in the tables' order
  double sumOf = -1, sum = 0;        // and the slice's sum bound B of sum_split.hpp
  double wholeOf = -1, wholeSum = 0;  // and its whole split's
  std::vector<double> distances;     // a probe's exact distances
  std::vector<LineEvaluator> lines;  // per point: the candidates' exact evaluations
  std::vector<double> lower, upper;  // a pair's bounds at every point
  std::vector<OutsideSpread> outside;  // per point outside the tables: this worker's spreads
  std::vector<Vec> outsideQ;           // and their offsets at the line of the lookup
  std::vector<Vec> all;                // a set's p (while tabulating) or a line's q at every point
  WholeDeviation whole;                // the largest of the sets this worker tabulated
  std::vector<double> wholePoint;      // and each point's
  std::vector<SetGroup> groups;        // per point (tables' order) and wz1 value: the group last built
  OutsideForm::Line formLine;          // the outside points' form at the line of the lookup
  std::vector<double> outsideMargin;   // and their margins there (OutsideMargin)
};

// One point's view of a slice: its reference, the box of its p_a and the
// largest margin, and its records of the table's sets.
struct PointSlice {
  SliceReference ref;
  Table box;                // measured (and for the first point indexed)
  Vec centre{}, half{};     // the box's Centre() and Half(), held for the walk
  double delta = 0;         // SumRounding of the box
  double margin = 0;        // r_max + 2 delta: a subtree's allowance
  std::vector<SumPoint> sums;
};

// A point outside the tables in a slice. Its p_a is not held; it is
// predicted from the table points' p_a,j of the same set by fixed weights,
// P_a = sum_j w_j p_a,j (PredictionWeights: the stage-one sets move the
// points by a field that is nearly affine over the area, so the prediction
// follows the set closely), and p_a = P_a + s0 + e with |e| <= rho, s0 the
// offset in a reference set and rho the largest over the slice's sets.
// So the pair of set a and line t has
//   |w| >= |P_a + s0 + q(t)| - rho,   |w| <= |P_a + s0 + q(t)| + rho,
// and its distance lies within the margin r_max + 2 delta of |w|: the
// pair's bounds at this point are that length less and more
// rho + margin + slack, the slack covering the rounding of P_a, the sum
// and its length (sum_split.hpp's argument, for values no larger than the
// weighted table points' and the point's own).
struct OutsidePoint {
  SliceReference ref;
  Vec shape{};       // s0
  double spread = 0; // rho + r_max + 2 delta, rounded up
  double scale = 0;  // largest |pX| + |pY|, |s0| and the weighted table points', for the slack
  double margin = 0; // r_max + 2 delta, rounded up: the whole split's margin of the point
  double pMax = 0;   // the largest |pX| + |pY| over the slice's sets
};

// The margin of an outside point's bounds at a line whose offset there is
// q: its spread, and the slack of the prediction, the sum and its length.
inline double OutsideMargin(const OutsidePoint& op, const Vec& q) {
  return op.spread + SplitSlack(op.scale + std::fabs(q.X) + std::fabs(q.Y));
}

// The prediction weights of the points outside the tables from the table
// points (`order` the table points first, then the rest): the affine field
// a + B (x - xbar) fitted by least squares to m table points' values,
// evaluated at the point's control position x, has weights
//   w_j = 1/m + (x - xbar)^T S^-1 (x_j - xbar),  S = sum_j (x_j - xbar)(x_j - xbar)^T;
// where S is singular (the table points on a line) the centroid's 1/m.
// Any weights are sound (rho measures what they leave); these are tight.
std::vector<std::array<double, TABLE_POINTS>> PredictionWeights(const std::vector<CalibrationInput>& points,
                                                                const std::vector<std::size_t>& order,
                                                                std::size_t m) {
  std::vector<std::array<double, TABLE_POINTS>> weights(points.size() - m);
  if (weights.empty()) return weights;
  // Control values far beyond any survey's may overflow the sums here: the
  // weights then fall back to the centroid's, and no flag is left.
  const MaskedTraps masked;
  double mx = 0, my = 0;
  for (std::size_t j = 0; j < m; ++j) {
    mx += points[order[j]].controlX / static_cast<double>(m);
    my += points[order[j]].controlY / static_cast<double>(m);
  }
  double sxx = 0, sxy = 0, syy = 0;
  for (std::size_t j = 0; j < m; ++j) {
    const double dx = points[order[j]].controlX - mx, dy = points[order[j]].controlY - my;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  const double det = sxx * syy - sxy * sxy;
  const bool affine = m >= 3 && std::isfinite(det) && det > 1e-9 * (sxx * syy + 1e-300);
  for (std::size_t o = 0; o < weights.size(); ++o) {
    const CalibrationInput& p = points[order[m + o]];
    const double ux = p.controlX - mx, uy = p.controlY - my;
    // S^-1 u
    const double ax = affine ? (syy * ux - sxy * uy) / det : 0, ay = affine ? (sxx * uy - sxy * ux) / det : 0;
    weights[o].fill(0);
    for (std::size_t j = 0; j < m; ++j) {
      const double dx = points[order[j]].controlX - mx, dy = points[order[j]].controlY - my;
      const double w = 1.0 / static_cast<double>(m) + ax * dx + ay * dy;
      weights[o][j] = std::isfinite(w) ? w : 1.0 / static_cast<double>(m);
    }
  }
  return weights;
}

// sum_j w_j p_j over m table points, formed in the extended type.
inline Vec Predict(const std::array<double, TABLE_POINTS>& w, const Vec* p, std::size_t m) {
  geodesy::Real x = 0, y = 0;
  for (std::size_t j = 0; j < m; ++j) {
    x += geodesy::Real{w[j]} * p[j].X;
    y += geodesy::Real{w[j]} * p[j].Y;
  }
  return {static_cast<double>(x), static_cast<double>(y)};
}

// The slice's sum split over the table points (sum_split.hpp): the
// centroids' table, the reference shape and its spread, the margins' norm.
struct SplitSlice {
  Table box;                       // the sets' centroids, indexed
  Vec centre{}, half{};            // its Centre() and Half()
  Vec shape[TABLE_POINTS]{};       // sbar: the box centres less their mean
  double rho = 0;                  // at least every set's ||s_a - sbar||
  double rhoPoint[TABLE_POINTS]{}; // and each point's |s_a,i - sbar_i|
  double margins = 0;              // M: the norm of the points' margins
  double scale = 0;                // the points' largest |pX| + |pY|, summed
};

// The sum split over every point (sum_split.hpp, (3) and (4)) of a slice
// with points outside the tables: the reference shape and offset of one
// of its sets, rho and rhoOffset over its sets, and M, the norm of every
// point's margin r_max,i + 2 delta_i, so that a pair whose objective is at
// most U has ||w|| <= B = SumRadius(U, n) + M. The slack's scale S is the
// points' largest |pX| + |pY| summed, and the line's |q| at a lookup.
struct WholeSplit {
  bool on = false;         // there are points outside the tables and a reference set
  std::vector<Vec> shape;  // sbar, every point in the tables' order
  Vec offset{};            // dbar
  double rho = 0, rhoOffset = 0;  // rounded up, with the slack
  double margins = 0;             // M, rounded up
  double scale = 0;               // every point's largest |pX| + |pY|, summed, rounded up
  std::vector<double> rhoPoint;   // each point's largest |sigma_a,i - sbar_i|, rounded up, with the slack
};

// The points in the order the tables take them: all of them when they
// fit, else m spread out over the plane (each next one the farthest from
// those taken, from the first point on), then the rest in file order. Any
// choice is sound: fewer points in the tables only bound less.
std::vector<std::size_t> TablePointsFirst(const std::vector<CalibrationInput>& points, std::size_t m) {
  std::vector<std::size_t> order;
  std::vector<bool> taken(points.size(), false);
  std::vector<double> nearest(points.size(), std::numeric_limits<double>::infinity());
  for (std::size_t next = 0; order.size() < m;) {
    order.push_back(next);
    taken[next] = true;
    double farthest = -1;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (taken[i]) continue;
      const double dx = points[i].controlX - points[next].controlX, dy = points[i].controlY - points[next].controlY;
      nearest[i] = std::min(nearest[i], std::hypot(dx, dy));
      if (nearest[i] > farthest) {
        farthest = nearest[i];
        next = i;
      }
    }
  }
  for (std::size_t i = 0; i < points.size(); ++i)
    if (!taken[i]) order.push_back(i);
  return order;
}

class TableDriver {
 public:
  TableDriver(const std::vector<CalibrationInput>& points, std::uint64_t first, std::uint64_t count,
              const SearchGoal& goal, unsigned threads)
      : points_(points), n_(points.size()), goal_(goal), first_(first), end_(first + count), threads_(threads),
        floor_(goal.Floor()), tablePoints_(std::min(points.size(), TABLE_POINTS)),
        block_(std::max<std::size_t>(256, HELD_EVALUATIONS / points.size())), order_(TablePointsFirst(points, tablePoints_)),
        weights_(PredictionWeights(points, order_, tablePoints_)), bounds_(goal.objective.Permuted(order_)),
        workers_(threads),
        slice_(tablePoints_), held_(block_ * points.size()), shared_(std::numeric_limits<double>::infinity()),
        least_(std::numeric_limits<double>::infinity()), near_(goal.Near()) {
    if (bounds_.SplitWeighted()) {
      for (std::size_t i = 0; i < tablePoints_; ++i) splitWeights_[i] = bounds_.SplitWeight(i);
      splitW_ = splitWeights_.data();
    }
    splitTotal_ = TotalWeight(tablePoints_, splitW_);
    if (bounds_.SplitWeighted()) {
      allWeights_.resize(n_);
      for (std::size_t i = 0; i < n_; ++i) allWeights_[i] = bounds_.SplitWeight(i);
      allW_ = allWeights_.data();
    }
    allTotal_ = TotalWeight(n_, allW_);
    // Least squares bounds the outside points' sum by their form (outside_form.hpp).
    formOn_ = goal.objective.fit() == Fit::LeastSquares && n_ > tablePoints_;
    if (formOn_)
      form_.Build(tablePoints_, n_ - tablePoints_, weights_[0].data(), TABLE_POINTS,
                  allW_ != nullptr ? allW_ + tablePoints_ : nullptr);
    // Each worker's state on its own thread (a cache and a staged
    // evaluator for every point); memory refused for any of it is refused
    // for the driver.
    std::atomic<bool> refused{false};
    ParallelFor(threads, workers_.size(), [&](std::size_t k, unsigned) {
      WorkerState& w = workers_[k];
      try {
        w.all.resize(n_);
        w.radii.resize(n_);
        w.caches.reserve(n_);
        for (const CalibrationInput& in : points) w.caches.emplace_back(in);
        w.distances.resize(n_);
        w.lower.resize(n_);
        w.upper.resize(n_);
        w.outsideQ.resize(n_);
        w.outsideMargin.resize(n_);
        w.lines.reserve(n_);
        for (const CalibrationInput& in : points) w.lines.emplace_back(in);
      } catch (const std::bad_alloc&) {
        refused.store(true);
      }
    });
    if (refused.load()) throw std::bad_alloc();
  }

  std::optional<FitBest> Search(SearchReceiver& receiver, SearchStats& stats, bool& handed) {
    const std::uint64_t firstSet = first_ / STAGE_TWO_COMBINATIONS;
    const std::uint64_t lastSet = (end_ - 1) / STAGE_TWO_COMBINATIONS;
    // Every slice's references at every point, and the lower bounds that
    // may leave it out whole; the slice with the least objective bound
    // first, so that its bound narrows the others'.
    struct Slice {
      int k;
      bool modelled;  // a reference at every point
      std::vector<SliceReference> refs;
      std::vector<geodesy::Real> reach;
      bool bounded;   // every reach finite
      bool outsideCertain;  // every reach of a point outside the tables finite
      std::vector<double> lower;
      double objectiveLower;
    };
    std::vector<Slice> slices;
    {
      for (int k = 0; k < ModelCache::SLOTS; ++k) {
        if (!RangeMeetsSlice(first_, end_, k)) continue;
        slices.push_back({k, true, std::vector<SliceReference>(n_), std::vector<geodesy::Real>(n_), true, true,
                          std::vector<double>(n_, 0.0), 0});
      }
      // Each slice's reference and reach at each point, on every worker
      // (with its own caches).
      constexpr geodesy::Real NONE = std::numeric_limits<geodesy::Real>::infinity();
      std::vector<std::uint8_t> modelled(slices.size() * n_, 0);
      ParallelFor(threads_, slices.size() * n_, [&](std::size_t u, unsigned w) {
        Slice& s = slices[u / n_];
        const std::size_t i = u % n_;
        ModelCache& cache = workers_[w].caches[i];
        if (!BuildReference(points_[i], s.k, cache, s.refs[i], firstSet, lastSet)) return;
        modelled[u] = 1;
        s.reach[i] = SliceReach(points_[i], s.k, s.refs[i], cache);
        if (s.reach[i] < NONE) s.lower[i] = SliceLower(s.refs[i], s.reach[i]);
      });
      for (std::size_t j = 0; j < slices.size(); ++j) {
        Slice& s = slices[j];
        for (std::size_t i = 0; i < n_; ++i) {
          s.modelled = s.modelled && modelled[j * n_ + i] != 0;
          s.bounded = s.bounded && s.reach[i] < NONE;
        }
        // No line of the slice faults at a point outside the tables
        // (SliceReach), so the table points' bounds may rule the slice out
        // before those points' models are built.
        for (std::size_t i = tablePoints_; i < n_; ++i) s.outsideCertain = s.outsideCertain && s.reach[order_[i]] < NONE;
        s.bounded = s.bounded && s.modelled;
        s.objectiveLower = s.bounded ? goal_.objective.LowerBound(s.lower.data()) : 0;
      }
    }
    std::stable_sort(slices.begin(), slices.end(),
                     [](const Slice& a, const Slice& b) { return a.objectiveLower < b.objectiveLower; });
    std::vector<std::uint32_t> exhaustive;
    std::uint64_t decided = 0;
    for (Slice& s : slices) {
      const double U = Bound();
      bool beyond = false;  // some point's lower bound beyond its radius
      for (std::size_t i = 0; i < n_ && s.bounded && !beyond; ++i) {
        beyond = s.lower[i] > goal_.objective.PointRadius(U, i);
      }
      if (s.bounded && (s.objectiveLower > U || beyond)) {
        ++stats.slicesBounded;
      } else {
        if (!SearchSlice(s.k, s.modelled ? &s.refs : nullptr, firstSet, lastSet, s.outsideCertain, exhaustive))
          return std::nullopt;
      }
      decided += SliceCombinations(first_, end_, s.k);
      receiver.Advanced(decided);
    }
    for (PointSlice& p : slice_) std::vector<SumPoint>().swap(p.sums);

    // Each worker's candidates against the last bound, in combination
    // order; they are merged as they are evaluated.
    std::size_t total = 0;
    const std::vector<const CandidateList*> lists = SettleAll(workers_, Bound(), total);
    std::sort(exhaustive.begin(), exhaustive.end());
    for (WorkerState& w : workers_) stats += w.stats;  // the probes among the evaluated
    stats.slices += slices.size();
    stats.candidates += total;
    stats.evaluated += total;

    // The candidates' exact objectives (their sets are certified at every
    // point), folded on the calling thread in combination order among the
    // plain loop's parts; each candidate's evaluations are held in its slot
    // of the block for the receiver.
    // With `near`, the combinations handed on as near the least: those
    // within the last bound, NearBound of a bound of the least.
    const bool near = near_.load();
    if (goal_.Near() && !near) receiver.NearLost();
    const double nearBound = Bound();
    FitBest best;
    stats.setsVisited += FoldInOrder<double>(
        lists, exhaustive, first_, end_, threads_, block_,
        [&](std::uint64_t c, unsigned worker, std::size_t slot) {
          WorkerState& ws = workers_[worker];
          Evaluation* held = &held_[slot * n_];
          for (std::size_t p = 0; p < n_; ++p) {
            if (!ws.lines[p].At(c, held[p])) held[p] = EvaluatePoint(points_[p], SetAt(PositionOf(c)));
            ws.distances[p] = held[p].distance;
          }
          return goal_.objective.Value(ws.distances.data());
        },
        [&](std::uint64_t c, double objective, std::size_t slot) {
          handed = true;
          if (goal_.Keeps(objective) || (near && goal_.KeepsNear(objective, nearBound)))
            receiver.Keep({c, objective, &held_[slot * n_]});
          best.Record(objective, c);
        },
        [&](std::uint64_t lo, std::uint64_t hi) {
          handed = true;
          receiver.Plain(lo, hi, best);
          receiver.Decided(hi, best);
        });
    for (WorkerState& w : workers_) w.candidates.Release();
    receiver.Decided(end_, best);
    return best;
  }

 private:
  double Bound() const {
    const double b = shared_.Get();
    return std::max(b, floor_);
  }
  // Lowers the bound in force by an objective bound x (an exact objective,
  // or ObjectiveUpperBound of a pair): at least the range's least. With
  // `near` the least of them is kept apart and the bound in force is its
  // NearBound, formed for each x that lowers the least: NearBound never
  // decreases, so the least of the NearBound(x) is NearBound of the least x
  // (lowerings that race leave the bound above it, never below).
  void Lower(double x) {
    if (!near_.load(std::memory_order_relaxed)) {
      shared_.Lower(x);
      return;
    }
    if (!(x < least_.Get())) return;
    least_.Lower(x);
    shared_.Lower(goal_.NearBound(x));
  }
  // Gives the combinations near the least up: the bound in force is the
  // least's alone (at least the range's least, as before).
  void GiveUpNear() {
    near_.store(false);
    shared_.Lower(least_.Get());
  }
  // Each point's PointRadius of the bound in force (in the tables' order:
  // all alike but for a weighted objective), formed again only when the
  // bound has moved.
  const double* Radii(WorkerState& ws, double U) const {
    if (U != ws.radiusOf) {
      ws.radiusOf = U;
      bounds_.PointRadii(U, n_, ws.radii.data());
    }
    return ws.radii.data();
  }

  // The sum bound B = SumRadius(U) + M of the bound in force (sum_split.hpp),
  // formed again only when the bound has moved.
  double SumBound(WorkerState& ws, double U) const {
    if (U != ws.sumOf) {
      ws.sumOf = U;
      ws.sum = (bounds_.SumRadius(U, tablePoints_) + split_.margins) * UP;
    }
    return ws.sum;
  }

  // The whole split's sum bound B = SumRadius(U, n) + M (WholeSplit),
  // formed again only when the bound has moved.
  double WholeBound(WorkerState& ws, double U) const {
    if (U != ws.wholeOf) {
      ws.wholeOf = U;
      ws.wholeSum = (bounds_.SumRadius(U, n_) + whole_.margins) * UP;
    }
    return ws.wholeSum;
  }

  // The offsets s0 of the points outside the tables from the table points'
  // centroid in one set of the slice modelled at every point (the first of
  // the range's sets that is, among the first few); false when there are
  // no such points or no such set (the pairs are then bounded at the table
  // points alone).
  bool OutsideReference(const std::vector<SliceReference>& refs, std::uint64_t jLo, std::uint64_t jHi, int k) {
    outside_.clear();
    whole_.on = false;
    if (n_ == tablePoints_) return false;
    outside_.resize(n_ - tablePoints_);
    for (std::size_t o = 0; o < outside_.size(); ++o) outside_[o].ref = refs[order_[tablePoints_ + o]];
    const MaskedTraps masked;
    SetModel m;
    Vec p[TABLE_POINTS];
    for (std::uint64_t j = jLo; j <= std::min(jHi, jLo + 15); ++j) {
      const ParameterSet set = SetOf(j * ModelCache::SLOTS + k);
      bool modelled = true;
      for (std::size_t i = 0; i < n_ && modelled; ++i) {
        modelled = BuildSetModel(points_[order_[i]], set, k, &workers_[0].caches[order_[i]], m, ModelParts::Tables);
        if (!modelled) break;
        if (i < tablePoints_) {
          p[i] = m.p;
        } else {
          outside_[i - tablePoints_].shape = m.p;
        }
      }
      if (!modelled) continue;
      // The whole split's reference: this set's shape and offset.
      std::vector<Vec>& all = workers_[0].all;
      for (std::size_t i = 0; i < n_; ++i) all[i] = i < tablePoints_ ? p[i] : outside_[i - tablePoints_].shape;
      whole_.shape.resize(n_);
      WholeReference(all.data(), n_, Centroid(p, tablePoints_, splitW_), allW_, whole_.shape.data(), whole_.offset);
      for (std::size_t o = 0; o < outside_.size(); ++o) {
        const Vec P = Predict(weights_[o], p, tablePoints_);
        outside_[o].shape = {outside_[o].shape.X - P.X, outside_[o].shape.Y - P.Y};
      }
      return true;
    }
    outside_.clear();
    return false;
  }

  // The outside points' spreads over the slice's sets: rho, rounded up
  // with the slack of the values it was formed from (each deviation is
  // three subtractions and a root of doubles no larger than the scale,
  // within 2^-50 of it), the largest r_a and the delta of the largest p_a.
  void MeasureOutside() {
    for (std::size_t o = 0; o < outside_.size(); ++o) {
      OutsideSpread sp;
      for (const WorkerState& ws : workers_) {
        sp.rho = std::max(sp.rho, ws.outside[o].rho);
        sp.r = std::max(sp.r, ws.outside[o].r);
        sp.p = std::max(sp.p, ws.outside[o].p);
      }
      OutsidePoint& op = outside_[o];
      op.pMax = sp.p;
      double weight = 0;
      for (std::size_t j = 0; j < tablePoints_; ++j) weight += std::fabs(weights_[o][j]);
      op.scale = (sp.p + std::fabs(op.shape.X) + std::fabs(op.shape.Y) + (1 + weight) * split_.scale) * UP;
      const double delta = SumRounding(sp.p, op.ref);
      op.spread = (sp.rho + sp.r + 2 * delta) * UP + 2 * SplitSlack(op.scale);
      op.margin = (sp.r + 2 * delta) * UP;
    }
    MeasureWhole();
  }

  // The whole split's bounds over the slice's sets (WholeSplit), once the
  // table points' and the outside points' margins are measured.
  void MeasureWhole() {
    WholeSplit& w = whole_;
    w.on = true;
    WholeDeviation largest;
    for (const WorkerState& ws : workers_) {
      largest.shape = std::max(largest.shape, ws.whole.shape);
      largest.offset = std::max(largest.offset, ws.whole.offset);
    }
    geodesy::Real margins = 0;
    double scale = 0;
    for (std::size_t i = 0; i < n_; ++i) {
      const double margin = i < tablePoints_ ? slice_[i].margin : outside_[i - tablePoints_].margin;
      const geodesy::Real mm = geodesy::Real{margin} * margin;
      margins += allW_ != nullptr ? allW_[i] * mm : mm;
      scale += i < tablePoints_ ? slice_[i].box.PMax() : outside_[i - tablePoints_].pMax;
    }
    w.margins = static_cast<double>(std::sqrt(margins)) * UP;
    w.scale = (scale + std::fabs(w.offset.X) + std::fabs(w.offset.Y)) * UP;
    w.rho = largest.shape * UP + SplitSlack(w.scale);
    w.rhoOffset = largest.offset * UP + SplitSlack(w.scale);
    w.rhoPoint.assign(n_, 0);
    if (!pointDiscs_) return;
    for (const WorkerState& ws : workers_)
      for (std::size_t i = 0; i < n_; ++i) w.rhoPoint[i] = std::max(w.rhoPoint[i], ws.wholePoint[i]);
    for (double& r : w.rhoPoint) r = r * UP + SplitSlack(w.scale);
  }

  // The slice's split (sum_split.hpp), once its points' boxes are measured:
  // the centroids' box, the reference shape sbar (the box centres less
  // their mean), rho, the largest ||s_a - sbar|| over the sets, rounded up
  // with the slack, and M, the norm of the points' margins, rounded up.
  void MeasureSplit(const std::vector<Entry>& entries) {
    const std::size_t m = tablePoints_;
    SplitSlice& sp = split_;
    sp.box.Measure(entries);
    sp.centre = sp.box.Centre();
    sp.half = sp.box.Half();
    Vec centres[TABLE_POINTS];
    geodesy::Real margins = 0;
    sp.scale = 0;
    for (std::size_t i = 0; i < m; ++i) {
      centres[i] = slice_[i].centre;
      const geodesy::Real mm = geodesy::Real{slice_[i].margin} * slice_[i].margin;
      margins += splitW_ != nullptr ? splitW_[i] * mm : mm;
      sp.scale += slice_[i].box.PMax();
    }
    sp.scale *= UP;
    sp.margins = static_cast<double>(std::sqrt(margins)) * UP;
    const Vec mean = Centroid(centres, m, splitW_);
    Vec minus[TABLE_POINTS];
    for (std::size_t i = 0; i < m; ++i) {
      sp.shape[i] = {centres[i].X - mean.X, centres[i].Y - mean.Y};
      minus[i] = {-sp.shape[i].X, -sp.shape[i].Y};
    }
    if (m == 1) {
      sp.rho = 0;
      sp.rhoPoint[0] = 0;
      return;
    }
    constexpr std::size_t CHUNK = 4096;
    const std::size_t n = entries.size(), chunks = (n + CHUNK - 1) / CHUNK;
    std::vector<std::array<double, TABLE_POINTS + 1>> rho(chunks);
    ParallelFor(threads_, chunks, [&](std::size_t c, unsigned) {
      std::array<double, TABLE_POINTS + 1> r{};
      Vec p[TABLE_POINTS];
      for (std::size_t j = c * CHUNK; j < std::min(n, (c + 1) * CHUNK); ++j) {
        for (std::size_t i = 0; i < m; ++i) p[i] = {slice_[i].sums[j].pX, slice_[i].sums[j].pY};
        r[TABLE_POINTS] = std::max(r[TABLE_POINTS], ShapeNorm(p, minus, m, splitW_));
        for (std::size_t i = 0; i < m; ++i) {
          const double ex = p[i].X - entries[j].pX - sp.shape[i].X, ey = p[i].Y - entries[j].pY - sp.shape[i].Y;
          r[i] = std::max(r[i], std::sqrt(ex * ex + ey * ey));
        }
      }
      rho[c] = r;
    });
    std::array<double, TABLE_POINTS + 1> largest{};
    for (const auto& r : rho)
      for (std::size_t i = 0; i <= TABLE_POINTS; ++i) largest[i] = std::max(largest[i], r[i]);
    sp.rho = largest[TABLE_POINTS] * UP + SplitSlack(sp.scale);
    for (std::size_t i = 0; i < m; ++i) sp.rhoPoint[i] = largest[i] * UP + SplitSlack(sp.scale);
  }

  // Tabulates slice k's sets of the range at every point and streams the
  // stage-two offsets past the first point's table; false when the
  // candidates outgrow the cap. Without references (some point has no
  // model of any of the slice's sets) all its sets go to the plain loop.
  bool SearchSlice(int k, const std::vector<SliceReference>* refs, std::uint64_t firstSet, std::uint64_t lastSet,
                   bool outsideCertain, std::vector<std::uint32_t>& exhaustive) {
    const std::uint64_t S = ModelCache::SLOTS;
    const std::uint64_t jLo = firstSet <= static_cast<std::uint64_t>(k) ? 0 : (firstSet - k + S - 1) / S;
    const std::uint64_t jHi = (lastSet - k) / S;  // inclusive
    if (lastSet < static_cast<std::uint64_t>(k) || jLo > jHi) return true;
    const std::uint64_t n = jHi - jLo + 1;
    if (refs == nullptr) {
      for (std::uint64_t j = jLo; j <= jHi; ++j) exhaustive.push_back(static_cast<std::uint32_t>(j * S + k));
      workers_[0].stats.setsExhaustive += n;
      return true;
    }
    for (std::size_t f = 0; f < tablePoints_; ++f) slice_[f].ref = (*refs)[order_[f]];
    const bool outside = OutsideReference(*refs, jLo, jHi, k);
    // The sum bounds hold the slice's margins: formed again for each slice.
    sliceBounds_.resize(n_);
    ParallelFor(threads_, n_, [&](std::size_t i, unsigned w) {
      sliceBounds_[i] = SliceBoundsOf(points_[i], k, workers_[w].caches[i]);
    });
    for (WorkerState& ws : workers_) {
      ws.groups.assign(n_ * NWZ1, SetGroup{});  // a group's bound holds its slice's reference
      ws.outside.assign(n_ - tablePoints_, OutsideSpread{});
      ws.whole = WholeDeviation{};
      ws.wholePoint.assign(n_, 0);
      ws.sumOf = -1;
      ws.wholeOf = -1;
    }
    // Every set's models at every point: the table points' p_a and r_a
    // into their sums and their centroid into the entries, the rest only
    // certified; a set with a point that has no model goes to the plain
    // loop. The table points first, for every set: where the slice's lines
    // cannot fault at the other points, the table points' boxes may rule
    // the slice out before the other points' models are built.
    std::vector<Entry>& entries = entries_;
    entries.resize(n);
    state_.assign(n, 0);
    for (std::size_t f = 0; f < tablePoints_; ++f) slice_[f].sums.resize(n);
    ModelSets(k, *refs, jLo, n, 0, tablePoints_, outside);
    if (outsideCertain && n_ > tablePoints_ && ProvisionalSliceOut(n)) {
      ++workers_[0].stats.slicesEarly;
      for (std::uint64_t j = 0; j < n; ++j)
        if (state_[j] == 2) exhaustive.push_back(static_cast<std::uint32_t>((jLo + j) * S + k));
      return true;
    }
    if (n_ > tablePoints_) ModelSets(k, *refs, jLo, n, tablePoints_, n_, outside);
    std::size_t kept = 0;
    for (std::uint64_t j = 0; j < n; ++j) {
      if (state_[j] == 1) {
        for (std::size_t f = 0; f < tablePoints_; ++f) slice_[f].sums[kept] = slice_[f].sums[j];
        entries[kept] = entries[j];
        entries[kept].index = static_cast<std::uint32_t>(kept);
        ++kept;
      }
      if (state_[j] == 2) exhaustive.push_back(static_cast<std::uint32_t>((jLo + j) * S + k));
    }
    entries.resize(kept);
    for (std::size_t f = 0; f < tablePoints_; ++f) slice_[f].sums.resize(kept);
    if (entries.empty()) return true;
    // The tables' own arithmetic raises no flag on certified models; any it
    // leaves is cleared before traps return.
    const MaskedTraps masked;
    ParallelFor(threads_, tablePoints_, [&](std::size_t i, unsigned) {
      PointSlice& p = slice_[i];
      p.box.Measure(p.sums);
      p.centre = p.box.Centre();
      p.half = p.box.Half();
      p.delta = SumRounding(p.box.PMax(), p.ref);
      p.margin = p.box.RMax() + 2 * p.delta;
    });
    MeasureSplit(entries);
    if (outside) MeasureOutside();
    if (outside && formOn_) {
      Vec centre[TABLE_POINTS], half[TABLE_POINTS];
      for (std::size_t i = 0; i < tablePoints_; ++i) centre[i] = slice_[i].centre, half[i] = slice_[i].half;
      std::vector<Vec> s0(outside_.size());
      std::vector<double> scale(outside_.size());
      for (std::size_t o = 0; o < outside_.size(); ++o) s0[o] = outside_[o].shape, scale[o] = outside_[o].scale;
      form_.Slice(centre, half, s0.data(), scale.data());
    }
    if (WholeSliceOut()) return true;
    split_.box.Index(entries);
    // Each point's records in the table's order: a lookup reads those of
    // the entries it visits, cell by cell, from memory that lies together
    // (in the sets' order they lie apart, a cache miss each).
    {
      const std::vector<std::uint32_t> former = split_.box.Renumber();
      std::vector<SumPoint> moved(former.size());
      constexpr std::size_t CHUNK = 1 << 14;
      for (std::size_t i = 0; i < tablePoints_; ++i) {
        std::vector<SumPoint>& sums = slice_[i].sums;
        // Gathered on every worker, a run of places each.
        ParallelFor(threads_, (former.size() + CHUNK - 1) / CHUNK, [&](std::size_t c, unsigned) {
          const std::size_t end = std::min(former.size(), (c + 1) * CHUNK);
          for (std::size_t e = c * CHUNK; e < end; ++e) moved[e] = sums[former[e]];
        });
        sums.swap(moved);
      }
    }
    // The translation nodes with their bounds, the most promising first:
    // the order decides nothing but how soon the bound falls, which is what
    // the lookups cost (a lookup under a loose bound visits much of the
    // table).
    std::vector<Node> nodes;
    {
      WorkerState& ws = workers_[0];
      Level T;
      for (int ix = 0; ix < NX; ++ix)
        for (int iy = 0; iy < NY; ++iy)
          for (int iz = 0; iz < NZ; ++iz) {
            Translation(ix, iy, iz, T);
            const double lower = NodeLower(T, 3, 3, ws);
            if (lower <= Bound()) nodes.push_back({lower, (ix * NY + iy) * NZ + iz});
          }
    }
    std::stable_sort(nodes.begin(), nodes.end(), [](const Node& x, const Node& y) { return x.lower < y.lower; });
    ParallelFor(threads_, nodes.size(), [&](std::size_t u, unsigned w) {
      if (abort_.load(std::memory_order_relaxed) || nodes[u].lower > Bound()) return;
      const int i = nodes[u].index;
      try {
        StreamTranslation(i / (NY * NZ), i / NZ % NY, i % NZ, workers_[w]);
      } catch (const std::bad_alloc&) {
        shortOfMemory_.store(true);  // no room for more candidates: the search stops
        abort_.store(true);
      }
    });
    return !abort_.load();
  }

  // Models sets jLo .. jLo + n - 1 of slice k (in slot k) at the points
  // from .. to - 1 of the tables' order, on every worker; state_[j] 0 while
  // every point so far has a model, 2 once one has none (the set goes to the
  // plain loop), 1 when the last point is modelled. The table points' p_a
  // and r_a go into their sums, their centroid into the entry; at the other
  // points each worker's spreads of the predictions are measured.
  void ModelSets(int k, const std::vector<SliceReference>& refs, std::uint64_t jLo, std::uint64_t n,
                 std::size_t from, std::size_t to, bool outside) {
    const std::uint64_t S = ModelCache::SLOTS;
    constexpr std::size_t CHUNK = 512;
    ParallelFor(threads_, (n + CHUNK - 1) / CHUNK, [&](std::size_t c, unsigned w) {
      WorkerState& ws = workers_[w];
      const std::uint64_t end = std::min<std::uint64_t>(n, (c + 1) * CHUNK);
      SetModel m;
      Vec p[TABLE_POINTS];
      for (std::uint64_t j = c * CHUNK; j < end; ++j) {
        if (state_[j] == 2) continue;
        const std::uint64_t s = (jLo + j) * S + k;
        const ParameterSet set = SetOf(s);
        if (from == 0) ++ws.stats.sets;
        bool modelled = true;
        Vec centroid{};
        if (from >= tablePoints_) {
          // The table points' values, as their pass held them.
          for (std::size_t i = 0; i < tablePoints_; ++i) {
            const SumPoint& q = slice_[i].sums[j];
            p[i] = {q.pX, q.pY};
            ws.all[i] = p[i];
          }
          centroid = {entries_[j].pX, entries_[j].pY};
        }
        const std::uint64_t key = GroupKey(s);
        const std::size_t wz1 = s / S % NWZ1;
        for (std::size_t i = from; i < to && modelled; ++i) {
          // The set through its group's anchor (set_group.hpp), else its own model.
          const std::size_t point = order_[i];
          const SliceReference& ref = refs[point];
          SetGroup& group = ws.groups[i * NWZ1 + wz1];
          if (group.key != key) {
            if (sliceBounds_[point]) {
              BuildGroup(points_[point], s, k, ref, *sliceBounds_[point], ws.caches[point], group);
            } else {
              group.key = key, group.valid = false;
            }
          }
          Vec q;
          double r;
          if (group.valid && GroupMember(group, set, q)) {
            r = group.r;
          } else {
            modelled = BuildSetModel(points_[point], set, k, &ws.caches[point], m, ModelParts::Tables);
            if (!modelled) continue;
            q = m.p;
            r = UP * (Coupling(m, ref) + m.E);
          }
          ws.all[i] = q;
          if (i < tablePoints_) {
            slice_[i].sums[j] = {q.X, q.Y, r};
            p[i] = q;
            if (i + 1 == tablePoints_) centroid = Centroid(p, tablePoints_, splitW_);
          } else if (outside) {
            OutsideSpread& o = ws.outside[i - tablePoints_];
            const Vec& s0 = outside_[i - tablePoints_].shape;
            const Vec P = Predict(weights_[i - tablePoints_], p, tablePoints_);
            const double ex = q.X - P.X - s0.X, ey = q.Y - P.Y - s0.Y;
            o.rho = std::max(o.rho, std::sqrt(ex * ex + ey * ey));
            o.r = std::max(o.r, r);
            o.p = std::max(o.p, std::fabs(q.X) + std::fabs(q.Y));
          }
        }
        if (!modelled) {
          ++ws.stats.setsExhaustive;
          state_[j] = 2;
          continue;
        }
        if (from == 0) entries_[j] = {centroid.X, centroid.Y, 0.0, static_cast<std::uint32_t>(s)};
        if (to < n_) continue;
        if (outside) {
          const WholeDeviation d =
              WholeDeviationOf(ws.all.data(), n_, centroid, allW_, whole_.shape.data(), whole_.offset,
                               pointDiscs_ ? ws.wholePoint.data() : nullptr);
          ws.whole.shape = std::max(ws.whole.shape, d.shape);
          ws.whole.offset = std::max(ws.whole.offset, d.offset);
        }
        state_[j] = 1;
      }
    });
  }

  // The whole slice at once, from the table points' boxes and margins
  // (PointSlice): every t free, every p in its point's box; true when some
  // point lies beyond its radius of the bound in force or the objective's
  // lower bound exceeds it, so that no line of the slice's modelled sets
  // can be the least (or be kept).
  bool WholeSliceOut() {
    WorkerState& ws = workers_[0];
    ++ws.stats.nodes;
    const double U = Bound();
    const double* radii = Radii(ws, U);
    std::vector<double> lower(tablePoints_);
    for (std::size_t i = 0; i < tablePoints_; ++i) {
      const PointSlice& p = slice_[i];
      lower[i] = NodeBound(Subtree{p.centre, p.ref.g, Offsets().half, 6, p.ref.K[0] + p.half}, p.margin);
      if (lower[i] > radii[i]) return true;
    }
    return bounds_.LowerBound(lower.data(), tablePoints_) > U;
  }

  // WholeSliceOut over the boxes of the sets modelled at the table points
  // (n of them in state_ order), before the other points are: those boxes
  // hold the final ones. The boxes measured here, a point on each worker,
  // are measured again once every point is modelled.
  bool ProvisionalSliceOut(std::uint64_t n) {
    std::uint64_t modelled = 0;
    for (std::uint64_t j = 0; j < n; ++j) modelled += state_[j] != 2 ? 1 : 0;
    if (modelled == 0) return false;
    ParallelFor(threads_, tablePoints_, [&](std::size_t i, unsigned) {
      PointSlice& p = slice_[i];
      p.box.Measure(p.sums, [&](std::size_t j) { return state_[j] != 2; });
      p.centre = p.box.Centre();
      p.half = p.box.Half();
      p.delta = SumRounding(p.box.PMax(), p.ref);
      p.margin = p.box.RMax() + 2 * p.delta;
    });
    const MaskedTraps masked;
    return WholeSliceOut();
  }

  // A node's values at every point, one level of the stream.
  struct Level {
    Vec V[TABLE_POINTS];     // centre value (less the box's centre)
    Vec G[TABLE_POINTS][3];  // gradients of the inner axes still free
  };
  // A child of a node: the lower bound of its objective, and its index.
  struct Node {
    double lower;
    int index;
  };

  // A lower bound of the objective of every pair of the subtree whose
  // centre values (without the boxes' centres) are V and whose free axes
  // from `from` have gradients G; infinite when some point lies beyond the
  // radius of the bound in force (the radius only shrinks, so the subtree
  // stays out).
  double NodeLower(const Level& level, int free, int from, WorkerState& ws) {
    ++ws.stats.nodes;
    const double* radii = Radii(ws, Bound());
    double lower[TABLE_POINTS];
    const double* h = Offsets().half;
    for (std::size_t i = 0; i < tablePoints_; ++i) {
      const PointSlice& p = slice_[i];
      lower[i] = NodeBound(Subtree{level.V[i] + p.centre, level.G[i], h + from, free,
                                   p.ref.K[from] + p.half},
                           p.margin);
      if (lower[i] > radii[i]) return std::numeric_limits<double>::infinity();
    }
    if (tablePoints_ > 1 && SplitLower(level, free, from, ws)) return std::numeric_limits<double>::infinity();
    return bounds_.LowerBound(lower, tablePoints_);
  }

  // A box of centroids: lo X, hi X, lo Y, hi Y (metres).
  struct ReachBox {
    double loX, hiX, loY, hiY;
  };

  // Each table point's own reach of the centroid (sum_split.hpp): a pair
  // within radii[i] at point i has |c + sbar_i + q_i| <= radii[i] +
  // margin_i + rho_i (rounded up, with the slack), and with q_i within
  // spreads[i] of v[i] in each coordinate c lies within spreads[i] (rounded
  // up) and that reach of -(sbar_i + v_i). Narrows `box` to where every
  // point's box meets it; false, as soon as they do not meet, when no pair
  // of them is within its point's radius at every point. A spread of 0 adds
  // nothing (0 UP + r is r).
  bool OwnReach(const Vec* v, const Vec* spreads, const double* radii, double slack, ReachBox& box) const {
    for (std::size_t i = 0; i < tablePoints_; ++i) {
      const double r = (radii[i] + slice_[i].margin + split_.rhoPoint[i]) * UP + slack;
      const double cX = -(split_.shape[i].X + v[i].X), cY = -(split_.shape[i].Y + v[i].Y);
      box.loX = std::max(box.loX, cX - (spreads[i].X * UP + r));
      box.hiX = std::min(box.hiX, cX + (spreads[i].X * UP + r));
      box.loY = std::max(box.loY, cY - (spreads[i].Y * UP + r));
      box.hiY = std::min(box.hiY, cY + (spreads[i].Y * UP + r));
      if (box.loX > box.hiX || box.loY > box.hiY) return false;
    }
    return true;
  }

  // Whether the sum split rules the subtree out (sum_split.hpp): its
  // centroids' part, NodeBound of the centroids' box against the mean of
  // the points' offsets, and its shape's part, ||sbar + V'|| less the free
  // axes' spread of the deviations and ||K|| and rho, exceed the sum bound
  // together.
  bool SplitLower(const Level& level, int free, int from, WorkerState& ws) const {
    const std::size_t m = tablePoints_;
    const SplitSlice& sp = split_;
    const double* h = Offsets().half + from;
    Vec G[3][TABLE_POINTS], Gmean[3], K[TABLE_POINTS];
    double scale = sp.scale, spread = 0;
    geodesy::Real KK = 0;
    for (std::size_t i = 0; i < m; ++i) {
      K[i] = slice_[i].ref.K[from];
      KK += geodesy::Real{K[i].X} * K[i].X + geodesy::Real{K[i].Y} * K[i].Y;
      scale += std::fabs(level.V[i].X) + std::fabs(level.V[i].Y) + K[i].X + K[i].Y;
      for (int b = 0; b < free; ++b) {
        G[b][i] = level.G[i][b];
        scale += (std::fabs(G[b][i].X) + std::fabs(G[b][i].Y)) * h[b];
      }
    }
    for (int b = 0; b < free; ++b) {
      Gmean[b] = Centroid(G[b], m, splitW_);
      spread += DeviationNorm(G[b], m, splitW_) * h[b];
    }
    const double slack = SplitSlack(scale);
    // Each point's own reach of the centroid, q_i within its spread of V_i
    // (the free axes' gradients over their half-widths, and K_i); the
    // boxes and the centroids' own must meet.
    {
      Vec spreads[TABLE_POINTS];
      for (std::size_t i = 0; i < m; ++i) {
        double sX = K[i].X, sY = K[i].Y;
        for (int b = 0; b < free; ++b) {
          sX += std::fabs(G[b][i].X) * h[b];
          sY += std::fabs(G[b][i].Y) * h[b];
        }
        spreads[i] = {sX, sY};
      }
      ReachBox box{sp.centre.X - sp.half.X, sp.centre.X + sp.half.X, sp.centre.Y - sp.half.Y,
                   sp.centre.Y + sp.half.Y};
      if (!OwnReach(level.V, spreads, Radii(ws, Bound()), slack, box)) return true;
    }
    const Vec Vmean = Centroid(level.V, m, splitW_), Kmean = Centroid(K, m, splitW_);
    const double cl = NodeBound(Subtree{Vmean + sp.centre, Gmean, h, free, Kmean + sp.half}, 0) - slack;
    const double z = ShapeNorm(level.V, sp.shape, m, splitW_) -
                     (spread * UP + static_cast<double>(std::sqrt(KK)) * UP) - sp.rho - slack;
    return SplitRulesOut(cl, z, SumBound(ws, Bound()), splitTotal_);
  }

  // The translation node (dx2, dy2, dz2) = (ix, iy, iz) at every point.
  void Translation(int ix, int iy, int iz, Level& T) const {
    const AxisOffsets& o = Offsets();
    const double tx = o.t[0][ix], ty = o.t[1][iy], tz = o.t[2][iz];
    for (std::size_t i = 0; i < tablePoints_; ++i) {
      const SliceReference& r = slice_[i].ref;
      T.V[i] = tx * r.g[0] + ty * r.g[1] + tz * r.g[2] + (0.5 * tx * tx) * r.H[0][0] +
               (0.5 * ty * ty) * r.H[1][1] + (0.5 * tz * tz) * r.H[2][2] + (tx * ty) * r.H[0][1] +
               (tx * tz) * r.H[0][2] + (ty * tz) * r.H[1][2];
      for (int a = 0; a < 3; ++a)
        T.G[i][a] = r.g[3 + a] + tx * r.H[3 + a][0] + ty * r.H[3 + a][1] + tz * r.H[3 + a][2];
    }
  }

  // The children of a node whose free axes are `from` .. 5 (gradients
  // G[0 ..]), one per value of axis `from`: V + t G[0] + t^2 H / 2, the inner
  // gradients moved by t H; those whose bound does not exceed the bound in
  // force go into `order`, the most promising first. Returns how many.
  int Children(const Level& node, int from, Level* children, Node* order, WorkerState& ws) {
    const AxisOffsets& o = Offsets();
    int count = 0;
    for (int k = 0; k < o.count[from]; ++k) {
      const double t = o.t[from][k];
      Level& L = children[k];
      for (std::size_t i = 0; i < tablePoints_; ++i) {
        const SliceReference& r = slice_[i].ref;
        L.V[i] = node.V[i] + t * node.G[i][0] + (0.5 * t * t) * r.H[from][from];
        for (int b = from + 1; b < 6; ++b) L.G[i][b - from - 1] = node.G[i][b - from] + t * r.H[b][from];
      }
      const double lower = NodeLower(L, 5 - from, from + 1, ws);
      if (lower <= Bound()) order[count++] = {lower, k};
    }
    std::sort(order, order + count, [](const Node& x, const Node& y) { return x.lower < y.lower; });
    return count;
  }

  // Streams the offsets of one translation node past the tables, each
  // level's children the most promising first; a child whose bound exceeds
  // the bound in force is left out, and with it every later one.
  void StreamTranslation(int ix, int iy, int iz, WorkerState& ws) {
    Level T;
    Translation(ix, iy, iz, T);
    const std::uint64_t baseT = ((static_cast<std::uint64_t>(ix) * NY + iy) * NZ + iz) * TRANSLATION_NODE;
    Level X[NWX];
    Node xs[NWX];
    const int nx = Children(T, 3, X, xs, ws);
    for (int a = 0; a < nx && xs[a].lower <= Bound(); ++a) {
      const int kx = xs[a].index;
      const std::uint64_t baseX = baseT + static_cast<std::uint64_t>(kx) * WX_NODE;
      Level Y[NWY];
      Node ys[NWY];
      const int ny = Children(X[kx], 4, Y, ys, ws);
      for (int b = 0; b < ny && ys[b].lower <= Bound(); ++b) {
        const int j = ys[b].index;
        if (abort_.load(std::memory_order_relaxed)) return;
        Leaves(Y[j], baseX + static_cast<std::uint64_t>(j) * WY_NODE, ws);
      }
    }
  }

  // The innermost run: the wz2 values whose G can bring a p of its box
  // within the radius and margin, one coordinate and one point at a time,
  // looked up the nearest first.
  void Leaves(const Level& Y, std::uint64_t baseY, WorkerState& ws) {
    const AxisOffsets& o = Offsets();
    const double* radii = Radii(ws, Bound());
    IndexRange zs{0, o.count[5]};
    for (std::size_t i = 0; i < tablePoints_ && zs.first < zs.last; ++i) {
      const PointSlice& p = slice_[i];
      const Vec c = Y.V[i] + p.centre, half = p.half;
      const double reach = radii[i] + p.margin;
      zs = Intersect(zs, Candidates(o.Line(5), Slab{c.X, Y.G[i][0].X, half.X + p.ref.K[5].X + reach}));
      zs = Intersect(zs, Candidates(o.Line(5), Slab{c.Y, Y.G[i][0].Y, half.Y + p.ref.K[5].Y + reach}));
    }
    if (zs.first >= zs.last) return;
    // The order: how far -q lies from each point's box, summed in squares
    // (a guide only: the lookup itself decides which pairs are met).
    struct Leaf {
      double guide;
      int z;
    };
    Leaf leaves[MAX_AXIS_VALUES];
    Vec q[MAX_AXIS_VALUES][TABLE_POINTS];  // per wz2 value, per point: -q is where the lookup looks
    int count = 0;
    for (int z = zs.first; z < zs.last; ++z) {
      const double tr = o.t[5][z];
      double guide = 0;
      for (std::size_t i = 0; i < tablePoints_; ++i) {
        const PointSlice& p = slice_[i];
        q[z][i] = Y.V[i] + tr * Y.G[i][0] + (0.5 * tr * tr) * p.ref.H[5][5];
        const Vec fromBox = q[z][i] + p.centre;
        const double gx = std::max(0.0, std::fabs(fromBox.X) - p.half.X);
        const double gy = std::max(0.0, std::fabs(fromBox.Y) - p.half.Y);
        guide += gx * gx + gy * gy;
      }
      leaves[count++] = {guide, z};
    }
    std::sort(leaves, leaves + count, [](const Leaf& x, const Leaf& y) { return x.guide < y.guide; });
    for (int l = 0; l < count; ++l) Lookup(q[leaves[l].z], baseY + static_cast<std::uint64_t>(leaves[l].z), ws);
  }

  // Every set whose centroid lies within the centroids' radius of -Q, the
  // mean of the line's offsets q (sum_split.hpp), tested at every table
  // point: its pair with line t. With every point in the tables each pair
  // that passes bounds the objective from above; with more points, the
  // pair of the lookup with the least lower bound is evaluated exactly, its
  // objective the bound.
  void Lookup(const Vec* q, std::uint64_t t, WorkerState& ws) {
    ++ws.stats.queries;
    const std::size_t m = tablePoints_;
    const SplitSlice& sp = split_;
    double scale = sp.scale;
    for (std::size_t i = 0; i < m; ++i) scale += std::fabs(q[i].X) + std::fabs(q[i].Y);
    const double slack = SplitSlack(scale);
    const double z = m == 1 ? 0.0 : ShapeNorm(q, sp.shape, m, splitW_) - sp.rho - slack;
    const double Rc = CentroidRadius(SumBound(ws, Bound()), z, splitTotal_, slack);
    if (Rc < 0) return;
    const Vec Q = Centroid(q, m, splitW_);
    // Each point's own reach (OwnReach, the line's offsets exact: no
    // spread): the pairs' centroids lie in the disc of each point's reach
    // about -(sbar_i + q_i) as well as in the centroids' disc about -Q, and
    // the lookup visits where they all meet. The boxes of those discs not
    // meeting, it visits nothing.
    if (m > 1) {
      constexpr double INF = std::numeric_limits<double>::infinity();
      const Vec exact[TABLE_POINTS]{};
      ReachBox box{-INF, INF, -INF, INF};
      if (!OwnReach(q, exact, Radii(ws, Bound()), slack, box)) return;
    }
    // The outside points' offsets, formed at the first pair that passes at
    // the table points, or at once for the whole split: its disc about
    // -(dbar + Q) over every point (WholeSplit), whose shape part is the
    // line's offsets at every point against the reference shape.
    const bool outside = !outside_.empty();
    bool offsets = false, formed = false;
    const bool whole = whole_.on;
    WholeDisc wholeDisc{};
    const Vec* all = ws.all.data();
    double wholeSlack = 0;
    if (whole) {
      OutsideOffsets(t, ws);
      offsets = true;
      double wholeScale = whole_.scale;
      for (std::size_t i = 0; i < n_; ++i) {
        ws.all[i] = i < m ? q[i] : ws.outsideQ[i - m];
        wholeScale += std::fabs(all[i].X) + std::fabs(all[i].Y);
      }
      wholeSlack = SplitSlack(wholeScale);
      wholeDisc = WholeDiscOf(all, n_, allW_, whole_.shape.data(), whole_.offset, whole_.rho, wholeSlack);
      if (WholeRadius(wholeDisc, WholeBound(ws, Bound()), allTotal_, whole_.rhoOffset, wholeSlack) < 0) return;
    }
    double* lower = ws.lower.data();
    double* upper = ws.upper.data();
    Candidate least{0, std::numeric_limits<double>::infinity()};
    // One point: the centroid is the point's own p, and (2) is the sum
    // bound itself, PointRadius + margin rounded up, which the three UP
    // factors cover without the extended root at every row.
    const double margin = slice_[0].margin;
    sp.box.Query([&](Disc* d) {
      if (m == 1) {
        d[0] = {{-Q.X, -Q.Y}, (Radii(ws, Bound())[0] + margin) * UP * UP * UP + slack};
        return 1;
      }
      d[0] = {{-Q.X, -Q.Y}, std::max(0.0, CentroidRadius(SumBound(ws, Bound()), z, splitTotal_, slack))};
      const double* radii = Radii(ws, Bound());
      for (std::size_t i = 0; i < m; ++i)
        d[1 + i] = {{-(sp.shape[i].X + q[i].X), -(sp.shape[i].Y + q[i].Y)},
                    (radii[i] + slice_[i].margin + sp.rhoPoint[i]) * UP + slack};
      if (!whole) return static_cast<int>(m + 1);
      d[m + 1] = {wholeDisc.centre, std::max(0.0, WholeRadius(wholeDisc, WholeBound(ws, Bound()), allTotal_,
                                                              whole_.rhoOffset, wholeSlack))};
      int count = static_cast<int>(m + 2);
      // Each point outside the tables alone (sum_split.hpp): its distance
      // within its radius puts c within radius + margin + rhoOffset +
      // rhoPoint of -(dbar + sbar_i + q_i); as many as the table's lookup
      // takes (any of them is sound).
      if (pointDiscs_) {
        for (std::size_t i = m; i < n_ && count < Table::MAX_DISCS; ++i) {
          const Vec& v = all[i];
          const Vec& sb = whole_.shape[i];
          d[count++] = {{-(whole_.offset.X + sb.X + v.X), -(whole_.offset.Y + sb.Y + v.Y)},
                        (radii[i] + outside_[i - m].margin + whole_.rhoOffset + whole_.rhoPoint[i]) * UP +
                            wholeSlack};
        }
      }
      return count;
    },
                 [&](const Entry& e) {
      ++ws.stats.tested;
      const std::uint64_t c = e.set * STAGE_TWO_COMBINATIONS + t;
      if (c < first_ || c >= end_) return;
      const double* radii = Radii(ws, Bound());
      Vec held[TABLE_POINTS];
      for (std::size_t i = 0; i < tablePoints_; ++i) {
        const SumPoint p = slice_[i].sums[e.index];
        held[i] = {p.pX, p.pY};
        const double sX = p.pX + q[i].X, sY = p.pY + q[i].Y;
        const double d = std::sqrt(sX * sX + sY * sY);
        const double margin = p.r + slice_[i].delta;
        lower[i] = d - margin;
        if (lower[i] > radii[i]) return;
        upper[i] = d + margin;
      }
      std::size_t bounded = tablePoints_;
      if (outside) {
        if (bounds_.LowerBound(lower, tablePoints_) > Bound()) return;
        if (!offsets) {
          OutsideOffsets(t, ws);
          offsets = true;
        }
        // Least squares: the outside points' sum at once (outside_form.hpp),
        // the line's terms formed at the first pair that needs them.
        if (formOn_) {
          if (!formed) {
            form_.AtLine(ws.outsideQ.data(), ws.outsideMargin.data(), ws.formLine);
            formed = true;
          }
          if (bounds_.LowerBoundWith(lower, tablePoints_, form_.Lower(ws.formLine, held)) > Bound()) return;
        }
        for (std::size_t o = 0; o < outside_.size(); ++o) {
          const OutsidePoint& op = outside_[o];
          const Vec& qo = ws.outsideQ[o];
          const Vec P = Predict(weights_[o], held, tablePoints_);
          const double sX = P.X + op.shape.X + qo.X, sY = P.Y + op.shape.Y + qo.Y;
          const double d = std::sqrt(sX * sX + sY * sY);
          const double margin = ws.outsideMargin[o];
          lower[tablePoints_ + o] = d - margin;
          if (lower[tablePoints_ + o] > radii[tablePoints_ + o]) return;
          upper[tablePoints_ + o] = d + margin;
        }
        bounded = n_;
      }
      if (bounded == n_) Lower(bounds_.UpperBound(upper));
      const double below = bounds_.LowerBound(lower, bounded);
      if (below > Bound()) return;
      if (ws.candidates.full()) return;  // the search declines: the rest of the lookup is moot
      if (below < least.lowerBound) least = {c, below};
      if (!ws.candidates.Add({c, below}, tally_, threads_, [this] { return Bound(); })) abort_.store(true);
      if (near_.load(std::memory_order_relaxed) && tally_.held.load(std::memory_order_relaxed) > NEAR_CANDIDATES)
        GiveUpNear();
    });
    if (!outside && tablePoints_ < n_ && least.lowerBound <= Bound()) {
      ++ws.stats.evaluated;
      const ParameterSet set = SetAt(PositionOf(least.combination));
      for (std::size_t i = 0; i < n_; ++i) ws.distances[i] = EvaluatePoint(points_[i], set).distance;
      Lower(goal_.objective.Value(ws.distances.data()));
    }
  }

  // The outside points' offsets q(t) for line t of the slice (from each
  // one's slice reference: sum_a g_a t_a + sum_ab H_ab t_a t_b / 2, the
  // rounding within the delta of its margin, as the stream's own), and
  // their margins at the line, which every pair of the lookup shares.
  void OutsideOffsets(std::uint64_t t, WorkerState& ws) const {
    const AxisOffsets& o = Offsets();
    double tv[6];
    for (int a = 5; a >= 0; --a) {
      tv[a] = o.t[a][t % static_cast<std::uint64_t>(o.count[a])];
      t /= static_cast<std::uint64_t>(o.count[a]);
    }
    for (std::size_t k = 0; k < outside_.size(); ++k) {
      const SliceReference& r = outside_[k].ref;
      Vec v{0, 0};
      for (int a = 0; a < 6; ++a) {
        v = v + tv[a] * r.g[a] + (0.5 * tv[a] * tv[a]) * r.H[a][a];
        for (int b = a + 1; b < 6; ++b) v = v + (tv[a] * tv[b]) * r.H[b][a];
      }
      ws.outsideQ[k] = v;
      ws.outsideMargin[k] = OutsideMargin(outside_[k], v);
    }
  }

  const std::vector<CalibrationInput>& points_;
  const std::size_t n_;
  const SearchGoal goal_;
  const std::uint64_t first_, end_;
  const unsigned threads_;
  const double floor_;  // what the bound in force never falls below (SearchGoal::Floor)
  const std::size_t tablePoints_;  // points in the tables
  const std::size_t block_;        // candidates evaluated at a time
  const std::vector<std::size_t> order_;  // the points, those in the tables first
  const std::vector<std::array<double, TABLE_POINTS>> weights_;  // of the rest, from the table points
  // The objective's bounds over the points in the tables' order (the
  // lookups hold their per-point bounds so), and the table points' weights
  // in the sum split (sum_split.hpp; none when every weight is 1) with
  // their sum Omega.
  const Objective bounds_;
  std::array<double, TABLE_POINTS> splitWeights_{};
  const double* splitW_ = nullptr;
  geodesy::Real splitTotal_ = 0;
  std::vector<WorkerState> workers_;
  std::vector<PointSlice> slice_;     // the slice being searched, per table point
  SplitSlice split_;                  // and its sum split
  std::vector<OutsidePoint> outside_;  // and its points outside the tables (none: not bounded)
  WholeSplit whole_;                   // and the sum split over every point (when there are those)
  // Every point's weight in the whole split (none when every weight is 1)
  // and their sum.
  std::vector<double> allWeights_;
  const double* allW_ = nullptr;
  geodesy::Real allTotal_ = 0;
  OutsideForm form_;     // least squares: the outside points' sum as one form
  bool formOn_ = false;
  // Whether the lookups take each outside point's own disc as well: for
  // the least largest distance, whose radius at a point is the bound itself
  // (least squares gives every point the whole sum's radius, which the
  // whole split's disc already narrows).
  const bool pointDiscs_ = goal_.objective.fit() == Fit::LeastMaximum;
  std::vector<Entry> entries_;        // its sets' centroids
  std::vector<std::optional<SliceBounds>> sliceBounds_;  // per point (file order): its groups' shared bounds
  std::vector<std::uint8_t> state_;   // 1: modelled at every point, 2: not
  std::vector<Evaluation> held_;      // a block's candidates' evaluations, n_ a slot
  alignas(64) SharedBound shared_;
  alignas(64) SharedBound least_;  // with `near`: the least objective bound met (shared_ its NearBound)
  std::atomic<bool> near_;         // the combinations near the least are handed on
  CandidateTally tally_;
  std::atomic<bool> abort_{false};

 public:
  // A worker found no memory for its candidates (the search stopped).
  std::atomic<bool> shortOfMemory_{false};
};

}  // namespace

std::optional<FitBest> TableSearch(const std::vector<CalibrationInput>& points, std::uint64_t first,
                                   std::uint64_t count, const SearchGoal& goal, unsigned threads,
                                   SearchReceiver& receiver, SearchStats& stats, std::uint64_t minSets) {
  if (count == 0 || points.empty()) return std::nullopt;
  if (SetsOfRange(first, count) < minSets) return std::nullopt;
  SearchStats own;
  std::optional<FitBest> best;
  // Memory that cannot be had for the tables, the candidates or the block
  // of evaluations, as long as nothing has been handed to the receiver (the
  // fold in order does not allocate once it has begun), makes the search
  // start again on half as many threads (each thread's stack and scratch
  // take address space the tables need), and on one thread decline: the
  // walk, which needs far less, takes the range.
  for (unsigned t = std::clamp(threads, 1u, MAX_WORKERS);; t /= 2) {
    bool handed = false, shortOfMemory = false;
    own = SearchStats{};
    try {
      TableDriver driver(points, first, count, goal, t);
      best = driver.Search(receiver, own, handed);
      shortOfMemory = driver.shortOfMemory_.load();
    } catch (const std::bad_alloc&) {
      if (handed) throw;
      shortOfMemory = true;
    }
    if (!shortOfMemory) break;
    if (t == 1) return std::nullopt;
  }
  if (!best) return std::nullopt;
  own.tables = true;
  stats += own;
  return best;
}

}  // namespace calibration
