#include "calibration/search/pruned_search.hpp"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "calibration/console/fp_environment.hpp"
#include "calibration/evaluation.hpp"
#include "calibration/search/stream_search.hpp"
#include "geodesy/angle_units.hpp"
#include "geodesy/datum_shift.hpp"
#include "geodesy/gauss_kruger_model.hpp"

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
// Faults. A set is searched this way only when its stage-one point and its
// stage-two terms were computed without a fault flag, and every value a line
// of the set forms is certainly finite and far from the double range
// (BuildSetModel); otherwise the caller evaluates the set's part
// exhaustively.

namespace calibration {
namespace {

using geodesy::DEG_TO_RAD;
using geodesy::RAD_TO_DEG;
using geodesy::Real;

constexpr int FAULTS = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

// Combinations under one value of each stage-two axis.
constexpr std::uint64_t WY_NODE = CombinationsFrom(WZ2);
constexpr std::uint64_t WX_NODE = CombinationsFrom(WY2);
constexpr std::uint64_t TRANSLATION_NODE = CombinationsFrom(WX2);

// Largest margin E (metres) with which a set is searched by its model.
constexpr double MARGIN_MAX = 1e-3;

// |x| 2^-52: at least the spacing of doubles near x.
Real Ulp(Real x) { return std::fabs(x) * 0x1p-52L; }

// The affine map from the stage-two parameter values to B2, L2 (degrees)
// for one stage-one set, about the middle of every axis.
struct StageTwoMap {
  Real B0, L0;             // B2, L2 at the middle of every axis (degrees)
  Real cu[6], cw[6];       // degrees per unit of dx2 .. wz2
  Real mid[6], half[6];    // middle and half-width of each axis's values
};

// The affine map of one stage-one set, from the stage-two datum shift's
// point terms at the stage-one point (datum_shift.hpp): the translation,
// rotation and scale terms are those terms times the parameters.
StageTwoMap MapStageTwo(const StageOnePoint& p1) {
  const geodesy::ShiftPointTerms t = StageTwoPointTerms(p1);
  const Real sinB = t.sinB, cosB = t.cosB, sinL = t.sinL, cosL = t.cosL;
  const Real rhoM = t.rhoM, rhoN = t.rhoN, rotB = t.rotB, tanE = t.tanE, C12 = t.C12;
  const Real Cm = geodesy::ShiftScaleLatitudeTerm(t, -M2);
  const double B = p1.B1rad, L = p1.L1rad;

  StageTwoMap s{};
  // Parameters are held for SK-42 -> PZ-90 and negated: dX = -dx2, ...
  s.cu[0] = rhoM * cosL * sinB / 3600;
  s.cu[1] = rhoM * sinL * sinB / 3600;
  s.cu[2] = -rhoM * cosB / 3600;
  s.cu[3] = sinL * rotB / 3600;
  s.cu[4] = -cosL * rotB / 3600;
  s.cu[5] = 0;
  s.cw[0] = rhoN * sinL / 3600;
  s.cw[1] = -rhoN * cosL / 3600;
  s.cw[2] = 0;
  s.cw[3] = -tanE * cosL / 3600;
  s.cw[4] = -tanE * sinL / 3600;
  s.cw[5] = Real{1} / 3600;
  Real dB = (rhoM * C12 - Cm) / 3600, dL = 0;
  for (int a2 = 0; a2 < 6; ++a2) {
    const int axis = DX2 + a2;
    const Real lo = AxisValue(axis, 0), hi = AxisValue(axis, SEARCH_AXES[axis].count - 1);
    s.mid[a2] = (lo + hi) / 2;
    s.half[a2] = (hi - lo) / 2;
    dB += s.cu[a2] * s.mid[a2];
    dL += s.cw[a2] * s.mid[a2];
  }
  s.B0 = Real{B} * RAD_TO_DEG + dB;
  s.L0 = Real{L} * RAD_TO_DEG + dL;
  return s;
}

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
  StageTwoMap map;
  geodesy::ProjectionModel proj;
  Vec p;          // T - C at the set's centre (metres)
  Vec g[6];       // metres per unit of each axis
  Vec H[6][6];    // metres per unit squared
  Vec K[7];       // K[f]: bound of the quadratic part when axes f .. 5 are free
  double E;       // |e_X| + |e_Y|, the distance's rounding and the model's own (metres)
  Real u0, w0;    // the set's centre from the model's reference (degrees)
};

// Projection models of earlier sets, one per m1 value. The sets of one m1
// value lie within about a metre of each other, and a model about a nearby
// reference serves as well as one about the set's own centre: its remainder
// bound takes the whole displacement from its own reference.
struct ModelCache {
  // Stage one's point terms, the same for every set, formed with traps
  // masked; when they raise a flag every set forms them again itself, so the
  // flag is seen there and the set goes to the exhaustive evaluation.
  explicit ModelCache(const CalibrationInput& in) {
    const bool trapping = FloatingPointTrapsEnabled();
    DisableFloatingPointTraps();
    std::feclearexcept(FE_ALL_EXCEPT);
    stageOne = StageOneTerms(in);
    stageOneSound = std::fetestexcept(FAULTS) == 0;
    std::feclearexcept(FE_ALL_EXCEPT);
    if (trapping) EnableFloatingPointTraps();
  }
  geodesy::ShiftPointTerms stageOne;
  bool stageOneSound;
  static constexpr int SLOTS = 13;
  static_assert(SEARCH_AXES[M1].count == SLOTS);
  geodesy::ProjectionModel model[SLOTS];
  bool valid[SLOTS] = {};
};

// Largest distance (degrees) of a set's centre from a cached model's
// reference at which the model is used again (about 2 m).
constexpr Real REUSE_DEGREES = 2e-5L;

// Offsets t_a of every stage-two axis value from its axis's middle.
struct AxisOffsets {
  double t[6][MAX_AXIS_VALUES];
  double half[6];
  double step[6];
};

const AxisOffsets& Offsets() {
  static const AxisOffsets table = [] {
    AxisOffsets o{};
    for (int a = 0; a < 6; ++a) {
      const int axis = DX2 + a;
      const int n = SEARCH_AXES[axis].count;
      const Real lo = AxisValue(axis, 0), hi = AxisValue(axis, n - 1);
      const Real mid = (lo + hi) / 2;
      o.half[a] = static_cast<double>((hi - lo) / 2);
      o.step[a] = static_cast<double>(SEARCH_AXES[axis].step);
      for (int k = 0; k < n; ++k) o.t[a][k] = static_cast<double>(AxisValue(axis, k) - mid);
    }
    return o;
  }();
  return table;
}

// Composes the projection model with the stage-two map (see SetModel): the
// centre value, the gradients and the bound of the quadratic part over the
// whole set, all a set needs to be ruled out at once.
void ComposeCentre(SetModel& m, double Xc, double Yc) {
  const geodesy::QuadraticForm& X = m.proj.X;
  const geodesy::QuadraticForm& Y = m.proj.Y;
  const Real u0 = m.u0, w0 = m.w0;
  m.p = {static_cast<double>(X.At(u0, w0) - Xc), static_cast<double>(Y.At(u0, w0) - Yc)};
  const Real gXu = X.du + X.duu * u0 + X.duw * w0, gXw = X.dw + X.duw * u0 + X.dww * w0;
  const Real gYu = Y.du + Y.duu * u0 + Y.duw * w0, gYw = Y.dw + Y.duw * u0 + Y.dww * w0;
  for (int a = 0; a < 6; ++a) {
    const Real cu = m.map.cu[a], cw = m.map.cw[a];
    m.g[a] = {static_cast<double>(gXu * cu + gXw * cw), static_cast<double>(gYu * cu + gYw * cw)};
  }
  for (int f = 0; f <= 6; ++f) {
    Real U = 0, W = 0;
    for (int a = f; a < 6; ++a) {
      U += std::fabs(m.map.cu[a]) * m.map.half[a];
      W += std::fabs(m.map.cw[a]) * m.map.half[a];
    }
    // Rounded up by a part in 2^40, more than the rounding of these sums.
    const Real up = 1 + 0x1p-40L;
    m.K[f] = {static_cast<double>(up * (std::fabs(X.duu) * U * U + 2 * std::fabs(X.duw) * U * W + std::fabs(X.dww) * W * W) / 2),
              static_cast<double>(up * (std::fabs(Y.duu) * U * U + 2 * std::fabs(Y.duw) * U * W + std::fabs(Y.dww) * W * W) / 2)};
  }
}

// The second derivatives along the axes, once the set is entered.
void ComposeCurvature(SetModel& m) {
  const geodesy::QuadraticForm& X = m.proj.X;
  const geodesy::QuadraticForm& Y = m.proj.Y;
  for (int a = 0; a < 6; ++a) {
    const Real cu = m.map.cu[a], cw = m.map.cw[a];
    for (int b = 0; b < 6; ++b) {
      const Real du = m.map.cu[b], dw = m.map.cw[b];
      m.H[a][b] = {static_cast<double>(X.duu * cu * du + X.duw * (cu * dw + cw * du) + X.dww * cw * dw),
                   static_cast<double>(Y.duu * cu * du + Y.duw * (cu * dw + cw * du) + Y.dww * cw * dw)};
    }
  }
}

// Builds the set's model; false when the set must be evaluated exhaustively:
// a fault flag was raised, a value is too large for the argument above, or
// the projection model does not apply (the set spans too much).
//
// Certified values: |B1|, |L1|, |L0| <= 1e5 degrees, the corrections' terms
// <= 1e3 degrees, |H1| <= 1e200 m, |Xc|, |Yc| <= 1e300 m, and no flag in the
// set's own terms. Then every value a line forms stays finite: B2, L2 within
// 1.1e5 degrees, |l| < 4e3, the series below 1e30 m, |dx|, |dy| below 1.1e300
// and their squares are formed in the extended type; a line divides only by
// the constants 3600 and rho and takes no root of a negative value.
bool BuildSetModel(const CalibrationInput& in, const ParameterSet& set, int m1Index,
                   ModelCache* cache, SetModel& m) {
  std::feclearexcept(FE_ALL_EXCEPT);
  const StageOnePoint p1 =
      cache != nullptr && cache->stageOneSound ? StageOne(cache->stageOne, in, set) : StageOne(in, set);
  m.map = MapStageTwo(p1);
  const StageTwoMap& s = m.map;
  Real sumB = 0, sumL = 0, spreadB = 0, spreadL = 0;
  for (int a = 0; a < 6; ++a) {
    const Real vmax = std::fabs(s.mid[a]) + s.half[a];
    sumB += std::fabs(s.cu[a]) * vmax;
    sumL += std::fabs(s.cw[a]) * vmax;
    spreadB += std::fabs(s.cu[a]) * s.half[a];
    spreadL += std::fabs(s.cw[a]) * s.half[a];
  }
  sumB += std::fabs(s.B0 - Real{p1.B1rad} * RAD_TO_DEG);
  const Real B1 = Real{p1.B1rad} * RAD_TO_DEG, L1 = Real{p1.L1rad} * RAD_TO_DEG;
  const bool certified =
      std::fetestexcept(FAULTS) == 0 && std::fabs(B1) <= 1e5L && std::fabs(L1) <= 1e5L &&
      std::fabs(in.axialMeridian) <= 1e5 && sumB <= 1e3L && sumL <= 1e3L &&
      std::fabs(p1.H1) <= 1e200 && std::fabs(in.controlX) <= 1e300 && std::fabs(in.controlY) <= 1e300;
  if (!certified) return false;

  if (cache != nullptr && cache->valid[m1Index] &&
      std::fabs(s.B0 - cache->model[m1Index].B) <= REUSE_DEGREES &&
      std::fabs(s.L0 - cache->model[m1Index].L) <= REUSE_DEGREES) {
    m.proj = cache->model[m1Index];
  } else {
    m.proj = geodesy::ModelProjection(static_cast<double>(s.B0), static_cast<double>(s.L0), in.axialMeridian);
    if (cache != nullptr) {
      cache->model[m1Index] = m.proj;
      cache->valid[m1Index] = true;
    }
  }
  const double Bref = m.proj.B, Lref = m.proj.L;
  // Largest displacement from the reference, with room for the rounding of
  // the reference and of the held B2, L2.
  const Real du = spreadB + std::fabs(s.B0 - Bref) + 1e-9L;
  const Real dw = spreadL + std::fabs(s.L0 - Lref) + 1e-9L;
  const std::optional<Real> remainder = geodesy::RemainderBound(m.proj, du, dw);
  if (!remainder) return false;
  const geodesy::QuadraticForm& X = m.proj.X;
  const geodesy::QuadraticForm& Y = m.proj.Y;
  m.u0 = s.B0 - Bref;
  m.w0 = s.L0 - Lref;
  ComposeCentre(m, in.controlX, in.controlY);

  // Rounding of one line, each term at least the error it covers:
  // - X, Y0 and Y held as doubles (half a unit each); the held seconds of
  //   the split latitude (below 1e-12 m); the held radian latitude beta and
  //   l, each within 2^-53 of itself, which move F and G by at most
  //   (MX + MY) times that (Cauchy: |df| <= M on the unit polydisc); and the
  //   extended intermediates, fewer than 64 operations each rounding by
  //   2^-64 a term no larger than the majorants MX, MY: line;
  // - B2 and L2 held, after the held correction and its division by 3600,
  //   moved through the projection's slope; l's rounding is a longitude
  //   error of a unit of (L2 - L0): slope;
  // - dx, dy and d held: distance.
  const Real gradU = std::fabs(X.du) + std::fabs(Y.du) +
                     (std::fabs(X.duu) + std::fabs(X.duw) + std::fabs(Y.duu) + std::fabs(Y.duw)) * (du + dw);
  const Real gradW = std::fabs(X.dw) + std::fabs(Y.dw) +
                     (std::fabs(X.duw) + std::fabs(X.dww) + std::fabs(Y.duw) + std::fabs(Y.dww)) * (du + dw);
  const Real Xmag = std::fabs(X.value) + gradU * du + gradW * dw;
  const Real Ymag = std::fabs(Y.value) + 500000 + gradU * du + gradW * dw;
  const Real betaAbs = (std::fabs(Bref) + du) * DEG_TO_RAD;
  const Real lAbs = (std::fabs(Lref - in.axialMeridian) + dw) * 3600 / geodesy::RHO_PROJECTION;
  const Real line = 4 * (Ulp(Xmag) + 2 * Ulp(Ymag)) + 1e-12L +
                    (m.proj.MX + m.proj.MY) * (0x1p-58L + 0x1p-53L * (betaAbs + lAbs));
  const Real errB = 4 * Ulp(std::fabs(Bref) + du) + 8 * Ulp(sumB);
  const Real errL = 4 * Ulp(std::fabs(Lref) + dw) + 8 * Ulp(sumL) + 4 * Ulp(std::fabs(Lref - in.axialMeridian) + dw);
  const Real slope = gradU * errB + gradW * errL;
  const Real dmax = std::fabs(m.p.X) + std::fabs(m.p.Y) + gradU * du + gradW * dw + 1;
  const Real distance = 4 * Ulp(dmax);
  // The walk evaluates the polynomial in doubles, a few dozen operations on
  // terms no larger than dmax; its lower bounds take a root and a quotient.
  const Real walk = 128 * Ulp(dmax);
  m.E = static_cast<double>((*remainder + 2 * (line + slope + distance + walk)) * (1 + 0x1p-40L));
  // A model this coarse rules little out; the exhaustive evaluation of the
  // set is then the faster way.
  if (!(m.E <= MARGIN_MAX)) return false;
  return std::fetestexcept(FAULTS) == 0;
}

// Lower bound of the distance over a subtree with centre value V (relative
// to the control point), gradients G[i] of its free axes (half-widths h[i])
// and quadratic-part bound K: the larger of the coordinate bounds and the
// bound along the direction n = V/|V| (see the argument above).
double NodeBound(Vec V, const Vec* G, const double* h, int n, Vec K, double E) {
  double sX = 0, sY = 0;
  for (int i = 0; i < n; ++i) {
    sX += std::fabs(G[i].X) * h[i];
    sY += std::fabs(G[i].Y) * h[i];
  }
  const double lb = std::max(std::fabs(V.X) - sX - K.X, std::fabs(V.Y) - sY - K.Y);
  const double d = std::sqrt(V.X * V.X + V.Y * V.Y);
  if (!(d > 0)) return lb - E;
  const Vec u{V.X / d, V.Y / d};
  double spread = std::fabs(u.X) * K.X + std::fabs(u.Y) * K.Y;
  for (int i = 0; i < n; ++i) spread += std::fabs(Dot(u, G[i])) * h[i];
  return std::max(lb, d - spread) - E;
}

// Indices [first, last) of an axis's offsets t_k that include every k with
// |a + b t_k| <= r. The offsets lie within far less than half a step of
// t_0 + k step (the values accumulate rounding of a few units in the last
// place), so the interval of t maps to indices by the nominal step, widened
// by one on each side; the caller still tests each k.
struct IndexRange {
  int first, last;
};
IndexRange Candidates(const double* t, int n, double step, double a, double b, double r) {
  if (!(r >= 0)) return {0, 0};
  if (b == 0) return std::fabs(a) <= r ? IndexRange{0, n} : IndexRange{0, 0};
  double lo = (-r - a) / b, hi = (r - a) / b;
  if (lo > hi) std::swap(lo, hi);
  const double kLo = std::floor((lo - t[0]) / step), kHi = std::floor((hi - t[0]) / step);
  if (!(kHi >= -1) || !(kLo <= n)) return {0, 0};
  const int first = kLo <= 0 ? 0 : static_cast<int>(kLo);
  const int last = kHi + 2 >= n ? n : static_cast<int>(kHi) + 2;
  return {first, last};
}
IndexRange Intersect(IndexRange x, IndexRange y) {
  return {std::max(x.first, y.first), std::min(x.last, y.last)};
}

// Unit normal of a direction.
Vec Normal(Vec g) {
  const double n = std::sqrt(g.X * g.X + g.Y * g.Y);
  if (!(n > 0)) return {1, 0};
  return {-g.Y / n, g.X / n};
}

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
  SetWalk(const CalibrationInput& in, const PruneGoal& goal, SharedBound* shared, PruneStats& stats,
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
    for (const Pending& p : pending_) {
      if (p.lowerBound > Bound()) continue;
      for (int a = DX2; a <= WZ2; ++a) pos[a] = p.index[a - DX2];
      Evaluate(pos, p.combination);
    }
    pending_.clear();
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
    if (pending_.size() < PENDING_MAX / 2) return;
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
    double b = shared_ != nullptr ? shared_->Get() : upper_;
    b = std::min(b, upper_);
    if (result_.best.found) b = std::min(b, result_.best.distance);
    if (goal_.within) b = std::max(b, goal_.limit);
    return b;
  }

  void Lower(double upper) {
    if (upper < upper_) {
      upper_ = upper;
      if (shared_ != nullptr) shared_->Lower(upper);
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
    if (!result_.best.found || e.distance < result_.best.distance) {
      RecordDistance(result_.best, e.distance, combination, set);
      if (shared_ != nullptr) shared_->Lower(e.distance);
    }
  }

  const CalibrationInput& in_;
  const PruneGoal& goal_;
  SharedBound* shared_;
  PruneStats& stats_;
  SetResult& result_;
  double upper_ = std::numeric_limits<double>::max();
  std::vector<Pending> pending_;
};

}  // namespace

static_assert(STAGE_TWO_COMBINATIONS == TRANSLATION_NODE * CombinationsFrom(DX2) / CombinationsFrom(WX2));

namespace {

void SearchSetPartWith(const CalibrationInput& input, std::uint64_t lo, std::uint64_t hi,
                       const PruneGoal& goal, SharedBound* shared, ModelCache* cache,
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

}  // namespace

void SearchSetPart(const CalibrationInput& input, std::uint64_t lo, std::uint64_t hi,
                   const PruneGoal& goal, SharedBound* shared, PruneStats& stats, SetResult& result) {
  SearchSetPartWith(input, lo, hi, goal, shared, nullptr, stats, result);
}

namespace {

constexpr std::uint64_t NONE = ~std::uint64_t{0};
// Kept combinations a unit may hold (half a megabyte); with at most
// 2 MAX_WORKERS + 2 units in flight the search's memory stays bounded
// whatever the filter keeps.
constexpr std::size_t KEEP_CAP = 1 << 14;
// Stage-one sets per unit of work: enough that handing a unit over costs
// little beside its work (a set far from the answer takes a few microseconds).
constexpr std::uint64_t SETS_PER_UNIT = 64;

// One unit of work: consecutive stage-one sets' parts of the range. Each on
// cache lines of its own, so a worker filling one does not slow the others.
struct alignas(64) Unit {
  std::vector<SetResult> sets;
  PruneStats stats;
  std::atomic<std::uint64_t> freeFor{NONE};
  std::atomic<std::uint64_t> doneFor{NONE};
};

class PrunedDriver {
 public:
  PrunedDriver(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
               const PruneGoal& goal)
      : in_(input), goal_(goal), first_(first), end_(first + count),
        firstSet_(first / STAGE_TWO_COMBINATIONS),
        sets_((end_ - 1) / STAGE_TWO_COMBINATIONS - firstSet_ + 1),
        units_((sets_ + SETS_PER_UNIT - 1) / SETS_PER_UNIT) {}

  ~PrunedDriver() { StopWorkers(); }

  SearchBest Run(unsigned threads, PrunedReceiver& receiver, PruneStats& stats) {
    StartWorkers(threads);
    SearchBest best;
    Unit local;
    ModelCache cache(in_);
    for (std::uint64_t u = 0; u < units_; ++u) {
      Unit* unit = &local;
      if (workers_.empty()) {
        Compute(u, local, cache);
      } else {
        unit = &SlotOf(u);
        for (std::uint64_t d; (d = unit->doneFor.load(std::memory_order_acquire)) != u;) unit->doneFor.wait(d);
      }
      Add(stats, unit->stats);
      const std::uint64_t s0 = u * SETS_PER_UNIT;
      for (std::size_t i = 0; i < unit->sets.size(); ++i) {
        const SetResult& r = unit->sets[i];
        const auto [lo, hi] = PartOf(s0 + i);
        if (r.exhaustive) {
          receiver.Exhaustive(lo, hi, best);
        } else if (r.overflow) {
          // More lines within the limit than a unit holds: the filter keeps
          // so much that the stream, through the same emit step, is the
          // faster way to write them.
          receiver.Exhaustive(lo, hi, best);
        } else {
          for (const KeptEvaluation& k : r.kept) receiver.Keep(k);
          CombineBest(best, r.best);
        }
        receiver.Decided(hi, best);
      }
      if (unit != &local) Release(u);
    }
    return best;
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

  // Runs f with floating-point traps masked: the walk raises no fault on a
  // certified set, and any flag it leaves is cleared before traps return.
  template <class F>
  static void Masked(F&& f) {
    const bool trapping = FloatingPointTrapsEnabled();
    DisableFloatingPointTraps();
    f();
    std::feclearexcept(FE_ALL_EXCEPT);
    if (trapping) EnableFloatingPointTraps();
  }

  void Compute(std::uint64_t u, Unit& unit, ModelCache& cache) {
    const std::uint64_t s0 = u * SETS_PER_UNIT;
    const std::uint64_t n = std::min(SETS_PER_UNIT, sets_ - s0);
    unit.sets.resize(n);
    PruneStats stats;
    std::size_t room = KEEP_CAP;
    Masked([&] {
      for (std::uint64_t i = 0; i < n; ++i) {
        SetResult& r = unit.sets[i];
        r = SetResult{};
        if (room == 0) {
          r.overflow = true;  // left for the calling thread
          continue;
        }
        r.keepCap = room;
        const auto [lo, hi] = PartOf(s0 + i);
        SearchSetPartWith(in_, lo, hi, goal_, &shared_, &cache, stats, r);
        if (r.overflow) {
          r.kept.clear();
          room = 0;
        } else {
          room -= r.kept.size();
        }
      }
    });
    unit.stats = stats;
  }

  Unit& SlotOf(std::uint64_t u) { return *slots_[u % slots_.size()]; }

  void StartWorkers(unsigned threads) {
    if (threads <= 1) return;
    const std::size_t n = 2 * static_cast<std::size_t>(threads) + 2;
    for (std::size_t i = 0; i < n; ++i) {
      slots_.push_back(std::make_unique<Unit>());
      slots_.back()->freeFor.store(i, std::memory_order_relaxed);
    }
    for (unsigned w = 0; w < threads; ++w) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // go on with the workers that did start
      }
    }
    if (workers_.empty()) slots_.clear();
  }

  void StopWorkers() {
    stop_.store(true);
    for (auto& slot : slots_) {
      slot->freeFor.store(NONE - 1);
      slot->freeFor.notify_all();
    }
    for (auto& t : workers_) t.join();
    workers_.clear();
  }

  void Release(std::uint64_t u) {
    Unit& slot = SlotOf(u);
    slot.freeFor.store(u + slots_.size(), std::memory_order_release);
    slot.freeFor.notify_one();
  }

  void Work() {
    ModelCache cache(in_);
    for (;;) {
      const std::uint64_t u = next_.fetch_add(1);
      if (u >= units_) return;
      Unit& slot = SlotOf(u);
      for (std::uint64_t f; (f = slot.freeFor.load(std::memory_order_acquire)) != u;) {
        if (stop_.load()) return;
        slot.freeFor.wait(f);
      }
      if (stop_.load()) return;
      Compute(u, slot, cache);
      slot.doneFor.store(u, std::memory_order_release);
      slot.doneFor.notify_one();
    }
  }

  const CalibrationInput& in_;
  const PruneGoal goal_;
  const std::uint64_t first_, end_, firstSet_, sets_, units_;
  alignas(64) SharedBound shared_;
  alignas(64) std::vector<std::unique_ptr<Unit>> slots_;
  std::vector<std::thread> workers_;
  alignas(64) std::atomic<std::uint64_t> next_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace

SearchBest PrunedSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                        const PruneGoal& goal, unsigned threads, PrunedReceiver& receiver,
                        PruneStats& stats) {
  if (count == 0) return {};
  PrunedDriver driver(input, first, count, goal);
  return driver.Run(std::min(threads, MAX_WORKERS), receiver, stats);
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
