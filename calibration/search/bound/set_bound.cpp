#include "calibration/search/bound/set_bound.hpp"

#include <algorithm>
#include <cfenv>
#include <limits>
#include <optional>

#include "calibration/platform/fp_environment.hpp"
#include "geodesy/angle_units.hpp"
#include "geodesy/datum_shift_slopes.hpp"

namespace calibration::pruning {
namespace {

using geodesy::DEG_TO_RAD;
using geodesy::RAD_TO_DEG;
using geodesy::Real;

constexpr int FAULTS = TRAPPED_FAULTS;

// Largest margin E (metres) with which a set is searched by its model.
// Mid-latitude sets have margins far below a millimetre; near the poles
// (89.5 degrees and beyond) and far off the axial meridian the projection's
// third derivatives grow and a set's margin reaches millimetres to
// centimetres. Such a set is still searched by its model, which rules out
// nearly all of its lines, where declining it would send its 11.8 million
// lines to the plain loop. The rounding arguments below count E up to 1 m.
constexpr double MARGIN_MAX = 5e-2;

// Largest distance (degrees) of a set's centre from a cached model's
// reference at which the model is used again (about 2 m). A matter of
// speed alone: the margin takes the whole displacement from the model's
// reference, whichever it is.
constexpr Real REUSE_DEGREES = 2e-5L;

// Degrees per arc-second, within 2^-64 of 1/3600: the map below is formed
// with it, one rounding more per coefficient than a division (errB counts it).
constexpr Real DEGREES_PER_SECOND = 1 / geodesy::SECONDS_PER_DEGREE;

// The affine map of one stage-one set: the stage-two shift's slopes in its
// parameters (datum_shift_slopes.hpp) at the stage-one point, from the
// point terms formed with the double functions. The grid's stage-two values
// are those of SK-42 -> PZ-90, which the shift takes negated (dX = -dx2,
// ..., m = -m2). How far a line's own B2, L2 lie from these affine values
// is bounded in BuildSetModel (errB, errL).
StageTwoMap MapStageTwo(const geodesy::ShiftSlopes& slopes, const StageOnePoint& p1, const AxisOffsets& o,
                        double m2) {
  StageTwoMap s{};
  for (int a = 0; a < 6; ++a) {
    s.cu[a] = -slopes.B.d[geodesy::SHIFT_DX + a] * DEGREES_PER_SECOND;
    s.cw[a] = -slopes.L.d[geodesy::SHIFT_DX + a] * DEGREES_PER_SECOND;
  }
  Real dB = (slopes.B.atZero + slopes.B.d[geodesy::SHIFT_M] * -m2) * DEGREES_PER_SECOND;
  Real dL = (slopes.L.atZero + slopes.L.d[geodesy::SHIFT_M] * -m2) * DEGREES_PER_SECOND;
  for (int a = 0; a < 6; ++a) {
    dB += s.cu[a] * o.mid[a];
    dL += s.cw[a] * o.mid[a];
  }
  s.B2Mid = Real{p1.B1rad} * RAD_TO_DEG + dB;
  s.L2Mid = Real{p1.L1rad} * RAD_TO_DEG + dL;
  return s;
}

// Composes the projection model with the stage-two map (see SetModel): the
// centre value, the gradients and the bound of the quadratic part over the
// whole set, all a set needs to be ruled out at once.
// spanB[f], spanL[f]: the spreads of B2, L2 when axes f .. 5 are free,
// sum_{a >= f} |cu_a| h_a and likewise (BuildSetModel).
void ComposeCentre(SetModel& m, double Xc, double Yc, const Real* spanB, const Real* spanL, ModelParts parts) {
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
  if (parts == ModelParts::Tables) {
    for (Vec& k : m.K) k = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    return;
  }
  // Rounded up by a part in 2^40: each span is a sum of at most twelve
  // roundings of 2^-64, K takes eight more and is held as a double
  // (2^-53), in all below 2^-52 of the exact expression.
  const Real up = 1 + 0x1p-40L;
  const Real Xuu = std::fabs(X.duu), Xuw = 2 * std::fabs(X.duw), Xww = std::fabs(X.dww);
  const Real Yuu = std::fabs(Y.duu), Yuw = 2 * std::fabs(Y.duw), Yww = std::fabs(Y.dww);
  for (int f = 0; f <= 6; ++f) {
    const Real U = spanB[f], W = spanL[f];
    m.K[f] = {static_cast<double>(up * (Xuu * U * U + Xuw * U * W + Xww * W * W) / 2),
              static_cast<double>(up * (Yuu * U * U + Yuw * U * W + Yww * W * W) / 2)};
  }
}

}  // namespace

ModelCache::ModelCache(const CalibrationInput& in) {
  const MaskedTraps masked;
  stageOne = StageOneTerms(in);
  stageOneSound = std::fetestexcept(FAULTS) == 0;
}

namespace {

// The offsets of `grid`'s stage-two axes into `storage` (room for all their
// values), and whether each axis is regular (AxisLine): a finite non-zero
// step, at least two values, and every offset within |step|/8 of t_0 + k
// step, tested in the extended type (whose own rounding, a part in 2^63 of
// |t_0| + k |step|, is far below that eighth wherever it matters).
void FillOffsets(const Grid& grid, double* storage, AxisOffsets& o) {
  for (int a = 0; a < 6; ++a) {
    const int axis = DX2 + a;
    const int n = grid.count(axis);
    const Real lo = grid.AxisValue(axis, 0), hi = grid.AxisValue(axis, n - 1);
    // Each sum v + step rounds monotonically, so the values are monotone
    // (decreasing for a negative step) and the ends are their extremes.
    const Real mid = (lo + hi) / 2;
    o.mid[a] = mid;
    o.half[a] = static_cast<double>(std::fabs(hi - lo) / 2);
    o.step[a] = static_cast<double>(grid.axis(axis).step);
    o.count[a] = n;
    double* t = storage;
    storage += n;
    for (int k = 0; k < n; ++k) t[k] = static_cast<double>(grid.AxisValue(axis, k) - mid);
    o.t[a] = t;
    // Every held offset within the half-width: mid is rounded, so an end's
    // offset may exceed (hi - lo)/2 by a unit of mid's last place (not in
    // the built-in grid, where they are equal).
    for (int k = 0; k < n; ++k) o.half[a] = std::max(o.half[a], std::fabs(t[k]));
    const Real step = o.step[a];
    bool regular = n >= 2 && step != 0 && std::isfinite(o.step[a]);
    for (int k = 0; regular && k < n; ++k) {
      regular = std::fabs(Real{t[k]} - (Real{t[0]} + k * step)) <= std::fabs(step) / 8;
    }
    o.regular[a] = regular;
  }
}

}  // namespace

const AxisOffsets& Offsets() {
  static double table[6 * MAX_AXIS_VALUES];
  static const AxisOffsets offsets = [] {
    AxisOffsets o{};
    FillOffsets(BuiltInGrid(), table, o);
    return o;
  }();
  return offsets;
}

AxisOffsets OffsetsOf(const Grid& grid) {
  AxisOffsets o{};
  std::size_t n = 0;
  for (int a = DX2; a < AXIS_COUNT; ++a) n += static_cast<std::size_t>(grid.count(a));
  o.storage.resize(n);
  FillOffsets(grid, o.storage.data(), o);
  return o;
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

namespace {

// The walk's and the distance's rounding per metre of dmax (below).
constexpr Real WALK_AND_DISTANCE = 128 * 0x1p-52L + 0x1p-52L * (1 + 0x1p-10L);

// The margin E bounds, for every line of the set, |P - T(A)| summed over
// the coordinates, P the line's held projected point and T the model's
// polynomial (as formed) at the line's affine values A, plus the rounding
// of the line's distance and of the walk's evaluation of T. With h the
// line's held (B2, L2), X the projection as a real function and T2 its
// exact Taylor polynomial,
//   P - T(A) = [P - X(h)] + [X(h) - X(A)] + [X(A) - T2(A)] + [T2(A) - T(A)],
// bounded in turn by the line's rounding (LineRoundingOf), by the slope over
// the box times errB, errL (the segment from A to h lies in the box), by the
// remainder bound, and by the coefficients' rounding.
//
// errB: |h_B - A_B| (degrees). The line holds B2 = held(B1 RAD_TO_DEG +
// held(held(dB) / 3600)), B1 RAD_TO_DEG being the model's own extended
// value, and dB from its point terms formed with the extended functions;
// the map's slopes come from the double functions' terms:
// - the held B2 (2^-53 of |B2| <= |Bref| + du, with the extended sum's
//   2^-64 and the model's centre B2Mid's 2^-64: the factor 1 + 2^-10),
//   the held correction and the held dB (2^-53 of at most sumB each);
// - the offsets t_a held as doubles: 2^-53 spreadB <= 2^-53 sumB;
// - the extended operations of the line's dB and of the model's map
//   (with DEGREES_PER_SECOND's own rounding), fewer than 32 each on terms
//   whose moduli sum to at most sumB: 2^-58 sumB;
// - the point terms, in units of 2^-52 of each: the double functions'
//   sine and cosine within 1, their tangent within 2.5, and W^-1/2,
//   W^-3/2 within 1.26 and 2.27 (datum_shift.hpp, with W's difference
//   through the double sine, 0.02), the extended ones within a part in
//   2^63; M and N are held as doubles, which adds a unit at most: M within
//   3.3, N within 2.3, and rho/(M+H), rho/((N+H) cosB) within 3.3 kappa
//   and 2.3 kappa + 1, kappa = max(M, N) / min(|M+H|, |N+H|) (at least
//   M/|M+H|, N/|N+H| and 1; the line's terms' kappa lies within a part
//   in 2^50 of it, which the final part in 2^40 covers). Every term of dB
//   and dL is a product of these factors: rho/(M+H) C12 within
//   3.3 kappa + 6.7 (C12's second term holds N three times, with sinB
//   and cosB), the others within less (tanB (1 - e2) cosL within 3.5),
//   and the extended products that form them add 0.1.
// So errB <= 2^-53 (1 + 2^-10)(|Bref| + du) + (3.5 kappa + 9) 2^-52 sumB
// (1.5 + 0.02 + 3.3 kappa + 6.8 units of sumB at most), and errL likewise
// with sumL (the held l's rounding is LineRoundingOf's).
//
// The centre p = T(u0, w0) - C is formed in the extended type before it is
// held: fewer than 16 operations on terms at most Xmag, |Xc| <= Xmag +
// dmax, and u0, w0 within 2^-64 of themselves (moving T by its slope):
// below 2^-60 of Xmag + Ymag, with dmax's part in the walk's count.
//
// dmax bounds |dx| + |dy| of every line: |T - C| at the centre, |p|, its
// spread over the set (at most the slope times du, dw), and 1 m for E
// itself (at most MARGIN_MAX, checked). The walk (pruned_search.cpp,
// points_search.cpp) forms the polynomial p + sum g t + sum H t t / 2 in
// doubles; every value it forms is at most dmax in modulus, and it rounds
// fewer than 256 times by 2^-53 of such a value on the way to a line's
// value or to a bound: the held coefficients p, g, H (each within 2^-52 of
// T's: one rounding to double after fewer than 16 extended operations; 8
// in all), each of the six levels' centre V + t G + t^2 H / 2 (five per
// coordinate: 60), each inner gradient's updates G + t H (two per update,
// at most five updates of each, entering through t: 40), the line's value
// and length (4), and a bound's own sums, length, direction and
// differences (NodeBound, or a slab with its direction and test: fewer
// than 120): 128 units of 2^-52 dmax; the distance's, DistanceRounding.
//
// Each term is formed in the extended type from non-negative parts by
// fewer than 200 operations (within 2^-56 of its exact expression), and
// takes magnitudes (Xmag, the majorants) from the model's own values,
// which differ from the real function's by at most the coefficients'
// rounding: what either leaves short is below 2^-50 of E, and the final
// part in 2^40 covers it and the double that holds E.
//
// Every term but the remainder grows with du and dw, and a set keeps a
// cached model only if its box lies inside the model's margin box: those
// that the model fixes are formed once, over that box (MarginOf): the
// coefficients' rounding, the line's rounding, the slopes times errB's and
// errL's first terms, the centre's rounding, and the walk's and distance's
// rounding of dmax less |p|.
ModelMargin MarginOf(const geodesy::ProjectionModel& proj, double L0) {
  // The margin box: each displacement at most its own sMax (radians), at
  // most 1/5, so that the box's s stays below 1/2. It starts where
  // (MX + MY) s^3 = MARGIN_MAX (raised by a part in 2^40 past the roots'
  // rounding) and each side doubles while the remainder bound along that
  // side alone stays within MARGIN_MAX. Near the poles a set spreads far in
  // longitude and little in latitude, and the remainder's coefficients
  // along the longitude are small there: the box grows along it. Which box
  // is taken is a matter of speed alone: a set outside it is declined, and
  // every part of E below holds over it.
  constexpr Real S_MAX = 0.2L;
  constexpr Real W_PER_RADIAN = geodesy::RHO_PROJECTION / geodesy::SECONDS_PER_DEGREE;
  const Real s0 = std::min<Real>(S_MAX, std::cbrt(MARGIN_MAX / (proj.MX + proj.MY)) * (1 + 0x1p-40L));
  // A side (radians) doubled while the remainder along the doubled side
  // alone stays within MARGIN_MAX.
  const auto grow = [&](bool alongB) {
    Real s = s0;
    while (2 * s <= S_MAX) {
      const std::optional<Real> rest =
          alongB ? geodesy::RemainderBound(proj, 2 * s / DEG_TO_RAD, 0) : geodesy::RemainderBound(proj, 0, 2 * s * W_PER_RADIAN);
      if (!rest || !(*rest <= MARGIN_MAX)) break;
      s *= 2;
    }
    return s;
  };
  const Real sB = grow(true), sL = grow(false);
  ModelMargin r;
  r.du = sB / DEG_TO_RAD;
  r.dw = sL * W_PER_RADIAN;
  const std::optional<geodesy::ModelBounds> b = geodesy::BoundsOver(proj, r.du, r.dw);
  if (!b) return {0, 0, 0, 0, 0};  // no set keeps the model: none is within the box
  r.perB = b->slopes.perB;
  r.perL = b->slopes.perL;
  const LineRounding line = LineRoundingOf(proj, r.du, r.dw, b->slopes, L0);
  const Real heldB = 0x1p-53L * (1 + 0x1p-10L) * (std::fabs(proj.B) + r.du);
  const Real heldL = 0x1p-53L * (1 + 0x1p-10L) * (std::fabs(proj.L) + r.dw);
  const Real centre = 0x1p-60L * (line.Xmag + line.Ymag);
  const Real spread = r.perB * r.du + r.perL * r.dw;
  r.fixed = b->coefficients + line.projection + r.perB * heldB + r.perL * heldL + centre +
            WALK_AND_DISTANCE * (spread + 1);
  return r;
}

}  // namespace

// Builds the set's model; false when the set must be evaluated exhaustively:
// a fault flag was raised, a value is too large for the argument above, or
// the projection model does not apply (the set spans too much). The
// certified values are set_bound.hpp's.
bool BuildSetModel(const CalibrationInput& in, const ParameterSet& set, int m1Index,
                   ModelCache* cache, SetModel& m, ModelParts parts, ModelTerms* terms) {
  return BuildSetModel(in, Offsets(), set, m1Index, cache, m, parts, terms);
}

bool BuildSetModel(const CalibrationInput& in, const AxisOffsets& o, const ParameterSet& set,
                   int m1Index, ModelCache* cache, SetModel& m, ModelParts parts, ModelTerms* terms) {
  // Only the fault flags are read below; clearing them only when one is
  // raised spares a set the x87 environment's store and load.
  if (std::fetestexcept(FAULTS) != 0) std::feclearexcept(FAULTS);
  const StageOnePoint p1 =
      cache != nullptr && cache->stageOneSound ? StageOne(cache->stageOne, in, set) : StageOne(in, set);
  m.offsets = &o;
  static const geodesy::EllipsoidPairTerms stageTwo = geodesy::ShiftEllipsoidTerms(PZ90, KRASSOVSKY);
  const geodesy::ShiftPointTerms t =
      geodesy::ShiftPointTermsWith<geodesy::DoubleFunctions>(stageTwo, {p1.B1rad, p1.L1rad, p1.H1});
  const geodesy::ShiftSlopes slopes = geodesy::ShiftSlopesAt(t);
  m.map = MapStageTwo(slopes, p1, o, set.m2);
  const StageTwoMap& s = m.map;
  // The spreads of B2, L2 over the set, and the sums of the moduli of the
  // corrections' terms (degrees): the terms with every parameter zero, the
  // scale term, and each slope times the largest modulus of its axis's
  // values.
  Real spanB[7], spanL[7];  // spanB[f]: the spread of B2 when axes f .. 5 are free
  spanB[6] = spanL[6] = 0;
  Real sumB = (slopes.B.atZeroTerms + std::fabs(slopes.B.d[geodesy::SHIFT_M] * set.m2)) * DEGREES_PER_SECOND;
  Real sumL = (slopes.L.atZeroTerms + std::fabs(slopes.L.d[geodesy::SHIFT_M] * set.m2)) * DEGREES_PER_SECOND;
  for (int a = 5; a >= 0; --a) {
    const Real cu = std::fabs(s.cu[a]), cw = std::fabs(s.cw[a]), vmax = std::fabs(o.mid[a]) + o.half[a];
    spanB[a] = spanB[a + 1] + cu * o.half[a];
    spanL[a] = spanL[a + 1] + cw * o.half[a];
    sumB += cu * vmax;
    sumL += cw * vmax;
  }
  const Real spreadB = spanB[0], spreadL = spanL[0];
  // A bound of how much the radii's rounding is amplified in rho/(M+H),
  // rho/((N+H) cosB).
  const Real kappa = p1.H1 >= 0 ? 1  // M + H >= M, N + H >= N
                                 : std::max(t.M, t.N) / std::min(std::fabs(Real{t.M} + p1.H1), std::fabs(Real{t.N} + p1.H1));
  const Real B1 = Real{p1.B1rad} * RAD_TO_DEG, L1 = Real{p1.L1rad} * RAD_TO_DEG;
  const bool certified =
      std::fetestexcept(FAULTS) == 0 && std::fabs(B1) <= CERTIFIED_DEGREES && std::fabs(L1) <= CERTIFIED_DEGREES &&
      std::fabs(in.axialMeridian) <= CERTIFIED_DEGREES && sumB <= CERTIFIED_CORRECTION_DEGREES &&
      sumL <= CERTIFIED_CORRECTION_DEGREES && kappa <= CERTIFIED_RADIUS_RATIO &&
      std::fabs(p1.H1) <= CERTIFIED_HEIGHT && std::fabs(in.controlX) <= CERTIFIED_CONTROL &&
      std::fabs(in.controlY) <= CERTIFIED_CONTROL;
  if (!certified) return false;

  const int slot = m1Index % ModelCache::SLOTS;
  ModelTerms own;
  ModelTerms& mt = terms != nullptr ? *terms : own;
  mt.p1 = p1;
  mt.sumB = sumB, mt.sumL = sumL;
  mt.spreadB = spreadB, mt.spreadL = spreadL;
  mt.kappa = kappa;
  if (cache != nullptr && cache->valid[slot] &&
      std::fabs(s.B2Mid - cache->model[slot].B) <= REUSE_DEGREES &&
      std::fabs(s.L2Mid - cache->model[slot].L) <= REUSE_DEGREES) {
    m.proj = cache->model[slot];
    mt.margin = cache->margin[slot];
  } else {
    m.proj = geodesy::ModelProjection(static_cast<double>(s.B2Mid), static_cast<double>(s.L2Mid), in.axialMeridian);
    mt.margin = MarginOf(m.proj, in.axialMeridian);
    if (cache != nullptr) {
      cache->model[slot] = m.proj;
      cache->margin[slot] = mt.margin;
      cache->valid[slot] = true;
    }
  }
  m.u0 = s.B2Mid - m.proj.B;
  m.w0 = s.L2Mid - m.proj.L;
  ComposeCentre(m, in.controlX, in.controlY, spanB, spanL, parts);
  const std::optional<double> E = SetMargin(m, mt, 0, 0, 0, 0, std::fabs(m.p.X) + std::fabs(m.p.Y));
  if (!E) return false;
  m.E = *E;
  return std::fetestexcept(FAULTS) == 0;
}

std::optional<double> SetMargin(const SetModel& m, const ModelTerms& t, Real moveB, Real moveL, Real errB,
                                Real errL, Real pAbs) {
  const StageTwoMap& s = m.map;
  const ModelMargin& margin = t.margin;
  // The box about the model's reference (degrees): every line's affine
  // values A = (B2Mid + sum cu_a t_a, L2Mid + sum cw_a t_a) lie within the
  // spread (|t_a| <= h_a) and the centre's offset (and its move), the
  // lines' held values within errB, errL more of those than the model's own
  // lines, and the points a line's evaluation uses within
  // HELD_SLACK_DEGREES of A (set_bound.hpp). Beyond the model's margin box
  // the remainder bound alone exceeds MARGIN_MAX (or s passes a fifth of a
  // radian): such a set is declined.
  const Real du = t.spreadB + std::fabs(s.B2Mid - m.proj.B) + moveB + errB + HELD_SLACK_DEGREES;
  const Real dw = t.spreadL + std::fabs(s.L2Mid - m.proj.L) + moveL + errL + HELD_SLACK_DEGREES;
  if (!(du <= margin.du && dw <= margin.dw)) return std::nullopt;
  const std::optional<Real> remainder = geodesy::RemainderBound(m.proj, du, dw);
  if (!remainder) return std::nullopt;
  // The margin: the remainder over the set's own box, the parts its model
  // fixes over the model's margin box (MarginOf: every term grows with the
  // box, so they hold for the set's), and the parts of the set's own:
  // errB, errL's terms in sumB, sumL through the slopes, the further errB,
  // errL through them, and the walk's and the distance's rounding of |p|
  // (the centre's part of dmax).
  const Real units = (3.5L * t.kappa + 9) * 0x1p-52L;
  const double E =
      static_cast<double>((*remainder + margin.fixed + units * (margin.perB * t.sumB + margin.perL * t.sumL) +
                           (margin.perB * errB + margin.perL * errL) + WALK_AND_DISTANCE * pAbs) *
                          (1 + 0x1p-40L));
  // A model this coarse rules little out; the exhaustive evaluation of the
  // set is then the faster way.
  if (!(E <= MARGIN_MAX)) return std::nullopt;
  return E;
}

// The rounding of one line's projection against the real function, at its
// held B2, L2 within the box (see BuildSetModel):
// - X, Y0 = G and Y held as doubles: 2^-53 (|X| + |Y| + |G|), |G| <= MY;
// - the series in the extended type: fewer than 64 operations along any
//   path (the extended sine and cosine within a unit each), each rounding
//   by 2^-64 a value no larger than the series formed from its operands'
//   moduli, which the majorants bound (the held point lies in the unit
//   polydisc about the reference): 2^-58 (MX + MY);
// - the arc: the latitude's seconds added to its degrees and minutes, times
//   the arc's radius, over rho (2^-64 of |arc| <= Xmag + MX each), and
//   arc - F (2^-64 of |X|): below 2^-61 (Xmag + MX);
// - the split latitude's seconds held (the degrees, the minutes and the
//   remainder times 60 are exact, the seconds times 60 rounds once): 2^-53
//   (1 + 2^-10) of 60 arc-seconds, times the arc's metres per arc-second;
// - beta held, within 2^-53 (1 + 2^-10) of B2 DEG_TO_RAD: a latitude error
//   of the series alone (not of the arc), whose slope there, |dF/dB| +
//   |dG/dB| <= ARC + |dX/dB| + |dY/dB|, is at most ARC + perB;
// - l held from the split longitude (the degrees less L0, times 3600, plus
//   the minutes' and the held seconds' arc-seconds, over rho, held): a
//   longitude error of 2^-53 (1 + 2^-8)(|L2 - L0| + 1) degrees, through
//   perL.
// The perturbed latitude and longitude lie within HELD_SLACK_DEGREES of A.
LineRounding LineRoundingOf(const geodesy::ProjectionModel& proj, Real du, Real dw,
                            const geodesy::ProjectionSlopes& slopes, double L0) {
  const geodesy::QuadraticForm& X = proj.X;
  const geodesy::QuadraticForm& Y = proj.Y;
  constexpr Real ARC = geodesy::MERIDIAN_ARC_RADIUS * geodesy::SECONDS_PER_DEGREE / geodesy::RHO_PROJECTION;
  constexpr Real SPLIT_SECONDS =
      0x1p-53L * (1 + 0x1p-10L) * 60 * geodesy::MERIDIAN_ARC_RADIUS / geodesy::RHO_PROJECTION;  // metres
  const Real spread = slopes.perB * du + slopes.perL * dw;
  LineRounding r;
  r.Xmag = std::fabs(X.value) + spread;
  r.Ymag = std::fabs(Y.value) + spread;
  const Real beta = 0x1p-53L * (1 + 0x1p-10L) * (std::fabs(proj.B) + du);
  const Real l = 0x1p-53L * (1 + 0x1p-8L) * (std::fabs(proj.L - L0) + dw + 1);
  r.projection = 0x1p-53L * (r.Xmag + r.Ymag + proj.MY) + 0x1p-58L * (proj.MX + proj.MY) +
                 0x1p-61L * (r.Xmag + proj.MX) + SPLIT_SECONDS + (ARC + slopes.perB) * beta + slopes.perL * l;
  return r;
}

// The larger of the coordinate bounds and the bound along V/|V|, less E.
double NodeBound(const Subtree& s, double E) {
  const Vec V = s.V, K = s.K;
  const Vec* G = s.G;
  const double* h = s.h;
  const int n = s.free;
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

IndexRange Candidates(const AxisLine& axis, const Slab& slab) {
  const double* t = axis.t;
  const int n = axis.count;
  const double step = axis.step, a = slab.a, b = slab.b, r = slab.r;
  if (!(r >= 0)) return {0, 0};
  if (b == 0) return std::fabs(a) <= r ? IndexRange{0, n} : IndexRange{0, 0};
  if (!axis.regular) return {0, n};
  double lo = (-r - a) / b, hi = (r - a) / b;
  if (lo > hi) std::swap(lo, hi);
  double x = (lo - t[0]) / step, y = (hi - t[0]) / step;
  if (x > y) std::swap(x, y);
  const double kLo = std::floor(x), kHi = std::floor(y);
  if (!(kHi >= -1) || !(kLo <= n)) return {0, 0};
  const int first = kLo <= 0 ? 0 : static_cast<int>(kLo);
  const int last = kHi + 2 >= n ? n : static_cast<int>(kHi) + 2;
  return {first, last};
}
}  // namespace calibration::pruning
