#pragma once
// The bounds of the exact searches: for one stage-one set, a model of every
// line's projected point with a proven margin, and lower bounds of the
// distance over subtrees of the set's odometer.
//
// How a subtree is ruled out.
//
// Fix a stage-one set. Its point (B1, L1, H1) is computed exactly, as every
// line computes it. For that point the stage-two datum shift is affine in its
// six parameters: with the point's sines, cosines and radii fixed,
//   dB = rho/(M+H) [C12 - (dX cosL + dY sinL) sinB + dZ cosB]
//        - wx sinL (1 + e2 cos2B) + wy cosL (1 + e2 cos2B) - rho e2 m sinB cosB
//   dL = rho/((N+H) cosB) (-dX sinL + dY cosL) + tanB (1 - e2)(wx cosL + wy sinL) - wz,
// so B2 = B1 + dB/3600 and L2 = L1 + dL/3600 (degrees) are affine functions
// of the parameter values, B2 = b0 + sum cu_a v_a, L2 = l0 + sum cw_a v_a.
// The lines compute these sums in the extended type and hold dB, dB/3600 and
// B2 as doubles; the held B2 differs from the affine value by at most a few
// units in the last place of B2 and of the correction (BuildSetModel).
//
// The projection is modelled by its second-order Taylor polynomial about the
// set's centre (B*, L*) (gauss_kruger_model.hpp), whose remainder is at most
// (MX + MY) s^3/(1-s) for every point of the set, s being the set's largest
// displacement from the centre in radians. The projected point of a line is
// thus P = T(u, w) + e, |e_X| + |e_Y| <= E, where u = B2 - B*, w = L2 - L*
// and E adds the remainder and every rounding of the line's evaluation.
//
// A subtree fixes the outer axes and leaves some inner axes free. At its
// centre (free axes at the middle of their value range) the polynomial is
// re-expanded: T(c + D) = T(c) + J(c) D + D^T H D / 2 exactly, with D the
// displacement that the free axes add, |D_u| <= U, |D_w| <= W. Every point of
// the subtree therefore lies within
//   T(c) + sum_a g_a t_a  (t_a in [-h_a, h_a], g_a = J(c) (cu_a, cw_a))
// plus a quadratic part of at most K = (|Huu| U^2 + 2 |Huw| U W + |Hww| W^2)/2
// in each coordinate, plus e. For the unit vector n from the control point
// C towards T(c), |P - C| >= n.(P - C), so every distance in the subtree is
// at least
//   |T(c) - C| - sum_a |n.g_a| h_a - |n_X| K_X - |n_Y| K_Y - E,
// and, coordinate by coordinate, |T_X(c) - C_X| - sum_a |g_aX| h_a - K_X - E
// (likewise for Y). The larger of the three is the subtree's lower bound.
// Slabs along other directions bound whole rows of subtrees at once
// (SetWalk). A subtree is skipped only when its bound exceeds the bound in
// force, so no combination whose distance is at most that bound is ever
// skipped. The bound in force is the least distance found so far, or the
// least T + E over the lines the walk has passed (each at least that line's
// exact distance), and never less than the filter's limit: it is at least
// the range's least distance, so the earliest combination with that distance
// is evaluated, and the strictly-less rule finds it as the exhaustive run
// does.
//
// Grids. Nothing above assumes the built-in grid's extents: the offsets,
// half-widths, steps and counts are the grid's (OffsetsOf), and the margin E
// is formed from the set's own extent (the largest value |mid| + half and
// the spread of every axis). Where the extent defeats the model -- the
// remainder bound needs s < 1/2, the certified sizes below, E at most
// 5 cm -- BuildSetModel declines the set and it is evaluated
// exhaustively, so any grid stays exact; only the slab step (Candidates)
// assumes regular spacing, and an axis that is not regular is walked value
// by value.
//
// Faults. A set is searched this way only when its stage-one point and its
// stage-two terms were computed without a fault flag, and every value a line
// of the set forms is certainly finite and far from the double range
// (BuildSetModel); otherwise the caller evaluates the set's part
// exhaustively.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "calibration/evaluation.hpp"
#include "calibration/model/calibration_input.hpp"
#include "calibration/model/grid_model.hpp"
#include "geodesy/datum_shift.hpp"
#include "geodesy/gauss_kruger_model.hpp"

namespace calibration::pruning {

struct AxisOffsets;

// The affine map from the stage-two parameter values to B2, L2 (degrees)
// for one stage-one set, about the middle of every axis (AxisOffsets).
struct StageTwoMap {
  geodesy::Real B2Mid, L2Mid;  // B2, L2 at the middle of every axis (degrees)
  geodesy::Real cu[6], cw[6];  // degrees per unit of dx2 .. wz2
};

// A point of the plane relative to the control point (metres).
struct Vec {
  double X, Y;
};
inline Vec operator+(Vec a, Vec b) { return {a.X + b.X, a.Y + b.Y}; }
inline Vec operator*(double k, Vec a) { return {k * a.X, k * a.Y}; }
inline double Dot(Vec a, Vec b) { return a.X * b.X + a.Y * b.Y; }

// Everything a set's walk needs. The projection model composed with the
// affine stage-two map is a quadratic polynomial in the offsets
// t_a = v_a - mid_a of the six stage-two values:
//   T(t) - C = p + sum_a g_a t_a + sum_ab H_ab t_a t_b / 2,
// with g_a = J (cu_a, cw_a) and H_ab = (cu_a, cw_a)^T Hess (cu_b, cw_b) for
// each coordinate. Its expansion about any point is exact, so a subtree's
// centre value and gradients follow from the outer axes' offsets, and the
// quadratic part over the subtree's free axes is bounded by K of its level.
struct SetModel {
  const AxisOffsets* offsets;  // the grid's stage-two axes, about whose middles the map is
  StageTwoMap map;
  geodesy::ProjectionModel proj;
  Vec p;          // T - C at the set's centre (metres)
  Vec g[6];       // metres per unit of each axis
  Vec H[6][6];    // metres per unit squared
  Vec K[7];       // K[f]: bound of the quadratic part when axes f .. 5 are free
  double E;       // |e_X| + |e_Y|, the distance's rounding and the model's own (metres)
  geodesy::Real u0, w0;  // the set's centre from the model's reference (degrees)
};

// The parts of a set's margin E that its projection model and the axial
// meridian fix (BuildSetModel), formed over the largest box of
// displacements a set can have and keep its model: du <= du, dw <= dw
// (degrees), outside which the remainder bound alone exceeds the largest
// margin. E = remainder + fixed + units (perB sumB + perL sumL) + k |p|.
struct ModelMargin {
  geodesy::Real du, dw;      // the box (degrees)
  geodesy::Real fixed;       // metres
  geodesy::Real perB, perL;  // the projection's slopes over the box (metres per degree)
};

// Projection models of earlier sets, one per m1 value. The sets of one m1
// value lie within about a metre of each other, and a model about a nearby
// reference serves as well as one about the set's own centre: its remainder
// bound takes the whole displacement from its own reference. A grid with
// more m1 values than slots shares them (slot m1 mod SLOTS): a model is used
// again only when its reference lies near the set, so which set left it
// there is a matter of speed alone. The slots are fixed: a worker makes its
// cache without allocating.
struct ModelCache {
  // Stage one's point terms, the same for every set, formed with traps
  // masked; when they raise a flag every set forms them again itself, so the
  // flag is seen there and the set goes to the exhaustive evaluation.
  explicit ModelCache(const CalibrationInput& in);
  geodesy::ShiftPointTerms stageOne;
  bool stageOneSound;
  static constexpr int SLOTS = SEARCH_AXES[M1].count;
  geodesy::ProjectionModel model[SLOTS];
  ModelMargin margin[SLOTS];  // of model[slot]
  bool valid[SLOTS] = {};
};

// One axis's offsets from its middle, as Candidates reads them.
struct AxisLine {
  const double* t;  // t_0 .. t_{count-1}, changing by about `step`
  int count;
  double step;      // the axis's nominal step (negative: decreasing values)
  bool regular;     // every t_k lies within |step|/8 of t_0 + k step (step != 0)
};

// Offsets t_a of every stage-two axis value from its axis's middle.
struct AxisOffsets {
  const double* t[6];     // t[a][k], in `storage` (or the built-in grid's static table)
  double half[6];         // half-width of the axis's values
  double step[6];         // the axis's nominal step
  geodesy::Real mid[6];   // middle of the axis's values, from which t counts
  int count[6];           // number of the axis's values
  bool regular[6];        // AxisLine::regular
  std::vector<double> storage;
  AxisLine Line(int a) const { return {t[a], count[a], step[a], regular[a]}; }

  AxisOffsets() = default;
  AxisOffsets(AxisOffsets&&) = default;  // `t` stays valid: the storage's buffer moves with it
  AxisOffsets(const AxisOffsets&) = delete;
  AxisOffsets& operator=(const AxisOffsets&) = delete;
};

// The offsets of the built-in grid's stage-two axes (a static table).
const AxisOffsets& Offsets();

// The offsets of any grid's stage-two axes (the built-in grid's included,
// with the same values as Offsets()). May throw bad_alloc.
AxisOffsets OffsetsOf(const Grid& grid);

// The second derivatives along the axes, once the set is entered.
void ComposeCurvature(SetModel& m);

// Builds the set's model over the stage-two axes `offsets` (those of the
// set's grid; the set carries the grid's m2); false when the set must be
// evaluated exhaustively: a fault flag was raised, a value is too large for
// the argument above, or the projection model does not apply (the set spans
// too much). The form without offsets is the built-in grid's.
//
// Certified values: |B1|, |L1| and the axial meridian <= 1e5 degrees, the
// sum of the moduli of each stage-two correction's terms <= 1e3 degrees,
// |H1| <= 1e200 m, M/|M + H1| and N/|N + H1| at most 1000 (the point lies
// at least a thousandth of each radius away from its centre of
// curvature), |Xc|, |Yc| <= 1e300 m, and no flag in the
// set's own terms. Then every value a line forms stays finite: B2, L2 within
// 1.1e5 degrees, |l| < 4e3, the series below 1e30 m, |dx|, |dy| below 1.1e300
// and their squares are formed in the extended type; a line divides only by
// the constants 3600 and rho and takes no root of a negative value.
inline constexpr geodesy::Real CERTIFIED_DEGREES = 1e5L;             // |B1|, |L1|, |L0| (degrees)
inline constexpr geodesy::Real CERTIFIED_CORRECTION_DEGREES = 1e3L;  // each correction's terms (degrees)
inline constexpr double CERTIFIED_HEIGHT = 1e200;                    // |H1| (metres)
inline constexpr geodesy::Real CERTIFIED_RADIUS_RATIO = 1e3L;        // M/|M + H1|, N/|N + H1|
inline constexpr double CERTIFIED_CONTROL = 1e300;                   // |Xc|, |Yc| (metres)

// How far a line's held B2, L2 -- and the latitude and longitude its
// series sees through the held beta and l -- may lie from the set model's
// affine values (degrees), for every certified set: the sum of the bounds
// of BuildSetModel (errB + the held beta, errL + the held l), at their
// largest over the certified values, |B2|, |L2| <= 1e5 + 1e3 degrees and
// |L2 - L0| <= 2e5 + 1e3 degrees, and the rounding of the displacement's own
// sum (2^-60 of it). A model's displacements du, dw carry it, so that the
// remainder and slope bounds hold at every point a line uses.
inline constexpr geodesy::Real HELD_SLACK_DEGREES =
    0x1p-53L * (1 + 0x1p-8L) * (3 * CERTIFIED_DEGREES + 2 * CERTIFIED_CORRECTION_DEGREES + 1) +
    (3.5L * CERTIFIED_RADIUS_RATIO + 9) * 0x1p-52L * CERTIFIED_CORRECTION_DEGREES +
    0x1p-60L * (CERTIFIED_CORRECTION_DEGREES + 1);
static_assert(HELD_SLACK_DEGREES > 8.1e-10L && HELD_SLACK_DEGREES < 8.2e-10L);

// What a caller reads of a set's model. The walk bounds its subtrees with
// K; the tables read p, g, the map, the projection model and E alone, and
// their models leave K infinite (a bound formed with it rules nothing out).
enum class ModelParts { Walk, Tables };

// What a set's margin E is formed from besides its model: its stage-one
// point, the sums of the moduli of its corrections' terms and the spreads
// of B2, L2 over the set (degrees), the radii's amplification kappa, and
// the parts its projection model fixes.
struct ModelTerms {
  StageOnePoint p1;
  geodesy::Real sumB, sumL;
  geodesy::Real spreadB, spreadL;
  geodesy::Real kappa;
  ModelMargin margin;
};

// With `terms`, BuildSetModel also gives what the set's margin was formed
// from (when it returns true).
bool BuildSetModel(const CalibrationInput& in, const AxisOffsets& offsets, const ParameterSet& set,
                   int m1Index, ModelCache* cache, SetModel& m, ModelParts parts = ModelParts::Walk,
                   ModelTerms* terms = nullptr);
bool BuildSetModel(const CalibrationInput& in, const ParameterSet& set, int m1Index,
                   ModelCache* cache, SetModel& m, ModelParts parts = ModelParts::Walk,
                   ModelTerms* terms = nullptr);

// The margin E of the model m, with the terms it was built from, for lines
// whose affine values are the model's moved by at most moveB, moveL
// (degrees) and whose held B2, L2 lie within errB, errL (degrees) more of
// those than the model's own lines do, and a centre |p_X| + |p_Y| of at
// most pAbs (metres); none when the box leaves the model's margin box or E
// exceeds the largest margin. With every move 0 and pAbs the model's own
// |p|, it is the model's E (BuildSetModel forms it so).
std::optional<double> SetMargin(const SetModel& m, const ModelTerms& terms, geodesy::Real moveB,
                                geodesy::Real moveL, geodesy::Real errB, geodesy::Real errL, geodesy::Real pAbs);

// The rounding of one line's projection, for lines whose held B2, L2 lie
// within du, dw degrees of the projection model's reference (a box that
// carries HELD_SLACK_DEGREES), with `slopes` the model's SlopeBound over
// the box and L0 the axial meridian (degrees): a bound of |P - X(B2, L2)|
// summed over the coordinates, P the line's held projected point and X
// the projection as a real function (gauss_kruger_model.hpp). The
// argument is beside it (set_bound.cpp); also bounds of |X|, |Y| there.
struct LineRounding {
  geodesy::Real projection;  // metres
  geodesy::Real Xmag, Ymag;  // bounds of |X|, |Y| over the box (metres)
};
LineRounding LineRoundingOf(const geodesy::ProjectionModel& proj, geodesy::Real du, geodesy::Real dw,
                            const geodesy::ProjectionSlopes& slopes, double L0);

// The rounding of a line's distance from its held point, when |dx| + |dy|
// <= dmax: dx = Xc - X and dy = Yc - Y are held (2^-53 of each, with one
// rounding of 2^-64 before), which moves the length by at most 2^-53
// (|dx| + |dy|); the squares, their sum and the root in the extended type
// (2^-62 of d) and d held (2^-53 of d), d <= |dx| + |dy|:
// 2^-52 (1 + 2^-10) dmax in all.
inline geodesy::Real DistanceRounding(geodesy::Real dmax) { return 0x1p-52L * (1 + 0x1p-10L) * dmax; }

// A subtree of a set's odometer: its centre value V (relative to the control
// point), the gradients G[i] of its `free` free axes with their half-widths
// h[i], and the bound K of its quadratic part (SetModel::K of its level).
struct Subtree {
  Vec V;
  const Vec* G;
  const double* h;
  int free;
  Vec K;
};

// Lower bound of the distance over a subtree, with the margin E: the larger
// of the coordinate bounds and the bound along the direction n = V/|V| (see
// the argument above).
double NodeBound(const Subtree& s, double E);


// A slab along a direction n through a row of subtrees: the subtree of the
// axis's k-th value can hold a distance within the bound in force only if
// |a + b t_k| <= r, where a + b t is n.(V - C) affine in the axis's offset
// and r adds the bound in force to the spread of the rest along n.
struct Slab {
  double a, b, r;  // metres, metres per unit of the axis, metres
};

// Indices [first, last) of an axis's offsets t_k that include every k with
// |a + b t_k| <= r. On a regular axis the offsets lie within |step|/8 of
// t_0 + k step (the built-in values accumulate rounding of a few units in
// the last place), so the interval [lo, hi] of t maps to indices by the
// nominal step: with x = (lo - t_0)/step and y = (hi - t_0)/step (swapped
// for a negative step), t_k in [lo, hi] needs x - 1/8 <= k <= y + 1/8, so
// floor(x) <= k <= floor(y) + 1 (the quotients' rounding, below 10^-9 of
// an index for counts up to 10^6, stays far inside the eighth). An axis that
// is not regular (a zero step, values that stall or jump as they
// accumulate, a single value) gives every index. The caller still tests
// each k.
struct IndexRange {
  int first, last;
};
IndexRange Candidates(const AxisLine& axis, const Slab& slab);


inline IndexRange Intersect(IndexRange x, IndexRange y) {
  return {std::max(x.first, y.first), std::min(x.last, y.last)};
}

// The slab along a unit vector n through the row of subtrees of a walk's
// level L (a node of centre value V and gradients G[L .. levels-1] of its
// free axes, half-widths half[]): the child of offset t has its centre at
// V + t G_L + t^2 H_LL / 2 and every line of it lies at least
//   |n.V + t n.G_L| - sum_{b>L} |n.G_b| h_b - |n_X| K_X - |n_Y| K_Y - E
// from the control point along n, K = m.K[L] bounding the quadratic part
// of the level's free axes (the t^2 term included). Both walks take their
// slabs here, so their rows are ruled out alike.
inline Slab SlabAlong(const SetModel& m, Vec n, Vec V, const Vec* G, const double* half, int L, int levels) {
  double c = std::fabs(n.X) * m.K[L].X + std::fabs(n.Y) * m.K[L].Y + m.E;
  for (int b = L + 1; b < levels; ++b) c += std::fabs(Dot(n, G[b])) * half[b];
  return {Dot(n, V), Dot(n, G[L]), c};
}

// The indices of `ks` whose subtrees the slab leaves at a distance within
// `bound` (Candidates with the bound added to the slab's spread).
inline IndexRange Narrow(IndexRange ks, const AxisLine& axis, const Slab& slab, double bound) {
  return Intersect(ks, Candidates(axis, Slab{slab.a, slab.b, slab.r + bound}));
}

// Unit normal of a direction.
inline Vec Normal(Vec g) {
  const double n = std::sqrt(g.X * g.X + g.Y * g.Y);
  if (!(n > 0)) return {1, 0};
  return {-g.Y / n, g.X / n};
}

}  // namespace calibration::pruning
