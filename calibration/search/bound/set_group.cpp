#include "calibration/search/bound/set_group.hpp"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <optional>

#include "calibration/platform/fp_environment.hpp"
#include "geodesy/angle_units.hpp"
#include "geodesy/datum_shift_slopes.hpp"

// Why a member's bound holds.
//
// Let b be the group's anchor, with its model (set_bound.hpp): the affine
// map A_b(t) = (B2Mid + sum cu_i t_i, L2Mid + sum cw_i t_i), the projection
// model T about (B*, L*), the centre c = A_b(0) - (B*, L*), p_b = T(c) - C
// held, the margin E_b and the coupling c_b of its model against the
// slice's reference (slice_reference.hpp). Let a be a set of the group: its
// dz1 value v_a is the only one that differs from b's.
//
// 0. Stage one's corrections, as real functions of its point terms (the
// input point's, the same for every set), are affine in the stage-one
// values (datum_shift_slopes.hpp), and so is the point they give before
// its roundings: B1 = (Bw RAD_TO_DEG + dB / 3600) DEG_TO_RAD, likewise L1,
// and H1 = height + dH. So the real points of a and b differ by exactly
// s (v_a - v_b), s the slopes in dz1 (dZ's, negated as stage one takes
// it, over 3600 and through DEG_TO_RAD), which the extended type forms
// within 2^-62 of themselves. Each line holds its correction within
// 2^-53 of it and 2^-60 T of the real one (fewer than 16 extended
// operations, T the sum of the moduli of its terms over the slice), the
// correction in degrees, the point in degrees and in radians within 2^-53
// each: below 2^-51 (|B1| + T) for the two lines of a and b together. So
// a's held point lies within eta = 2^-50 (|B1| + T) + 2^-60 |s| |v| of
// B1_b + s (v_a - v_b), likewise L1 (whose slope is 0) and H1; a set whose
// point so bounded may leave the group's box is modelled alone. Take
// D = (s_B (v_a - v_b) RAD_TO_DEG, s_L (v_a - v_b) RAD_TO_DEG), formed in
// the extended type: it lies within eta RAD_TO_DEG (and 2^-62 of itself)
// of the difference of the two held points in degrees.
//
// 1. The lines of a are those of b moved by D. For every stage-two value t
// a line of a holds B2 = held(B1_a RAD_TO_DEG + held(held(dB_a) / 3600))
// and likewise the line of b. The real corrections at the two points
// differ by at most perB eB + perL eL + perH eH arc-seconds (the mean
// value theorem on the box, StageTwoBoundsOver over the slice's box,
// which holds the group's, for every stage-two value of the grid), eB,
// eL, eH the box's largest distances from the anchor's point; each line's held dB lies within (kappa + 4.1) 2^-53 T_B of the real
// correction at its point (SliceReach's argument, T_B the bounds' terms,
// kappa their radii's ratio); each line's held B2 within 2^-53 of |B2| and
// of the correction and 2^-64 of B1 in degrees (2^-51 (|B1| + T_B / 3600)
// for both lines); and the two products B1 RAD_TO_DEG within 2^-62 |B1|
// of their difference together, which lies within eta_B RAD_TO_DEG of
// D_B (step 0). So every line of a has
//   |h_B(a, t) - h_B(b, t) - D_B| <= eps_B = [perB eB + perL eL + perH eH +
//       (kappa + 5) 2^-52 T_B] / 3600 + 2^-51 (|B1| + T_B / 3600) + 2^-62 |B1|
//       + eta_B RAD_TO_DEG
// (degrees, |B1| the box's largest), and likewise eps_L with dL's bounds.
//
// 2. So a's held values lie within errB + eps_B of A_b(t) + D, errB being
// the bound of b's own lines (BuildSetModel), and every point a's lines
// use lies within b's box moved by |D| and widened by eps. set_bound.cpp's
// argument for the polynomial T at A_b(t) + D then gives the margin
// E = SetMargin(b's model, |D| at its largest, eps, the members' largest
// |p|): |P(a, t) - C - (T(c + D + S(t)) - C)| summed over the coordinates,
// with the distance's rounding, is at most E, S(t) = A_b(t) - A_b(0).
//
// 3. T is a quadratic polynomial, so exactly
//   T(c + D + S) = T(c + S) + grad T(c) D + D^T Hess D / 2 + D^T Hess S,
// and T(c + S) - C = p_b + G(t) + R_b(t) with |R_b| <= c_b summed over the
// coordinates (slice_reference.cpp; the held coefficients' rounding is
// E's). With p_a = p_b + grad T(c) D + D^T Hess D / 2, formed in the
// extended type and held, and |S_u| <= spreadB, |S_w| <= spreadL,
//   |D^T Hess S| <= Form(|Hess|, |D|, spread) per coordinate,
// and p_a's own rounding is below 2^-51 of the bound of |p_a| (its held
// double, 2^-53, b's held p_b once more, and fewer than 16 extended
// operations on terms no larger than that bound). So
//   | d(a, t) - |p_a + G(t)| | <= r = c_b + E + sum of the Forms + 2^-51 |p|,
// rounded up as the coupling is.
//
// Faults. A member's lines raise no flag and every value they form stays
// finite: stage one's terms are sound and its corrections' terms sum to
// at most the certified size (so its lines' stage one, products and sums
// of those, stays far from the double range), the box lies where the
// stage-two shift's bounds hold (SliceReach's argument: divisions by at
// least 100 m, powers of W in [1 - e2, 1], each correction's terms
// within a tenth of the certified size), kappa is at most the certified
// ratio, and |B1|, |L1|, |H1| over the box, and the control point (the
// anchor's), within the certified values (set_bound.hpp).

namespace calibration::pruning {
namespace {

using geodesy::Real;
using geodesy::RAD_TO_DEG;

constexpr int FAULTS = TRAPPED_FAULTS;

// The least cos B of a box whose groups are bounded: within about 0.006
// degrees of a pole the bounds' slopes, which grow as 1/cos^2 B, make the
// margin too wide to be of use, and closer still the divisions by
// (N + H) cos B (at least 10^6 COS_MIN m) would be far smaller.
constexpr Real COS_MIN = 1e-4L;

constexpr Real RADIANS_PER_SECOND = geodesy::DEG_TO_RAD / geodesy::SECONDS_PER_DEGREE;

constexpr std::uint64_t SETS_PER_DZ1 = static_cast<std::uint64_t>(SEARCH_AXES[WZ1].count) * SEARCH_AXES[M1].count;

}  // namespace

std::uint64_t GroupKey(std::uint64_t s) {
  const std::uint64_t dz1 = s / SETS_PER_DZ1 % SEARCH_AXES[DZ1].count;
  return s - dz1 % GROUP_DZ1 * SETS_PER_DZ1;
}

namespace {

// Widens [lo, hi] by a thousandth of its width and a part in 2^44 of its
// ends, past the roundings of the points it was formed from.
void Widen(Real& lo, Real& hi) {
  const Real w = (hi - lo) / 1024 + 0x1p-44L * std::max(std::fabs(lo), std::fabs(hi));
  lo -= w, hi += w;
}

}  // namespace

std::optional<SliceBounds> SliceBoundsOf(const CalibrationInput& in, int k, const ModelCache& cache) {
  if (!cache.stageOneSound) return std::nullopt;
  const MaskedTraps masked;
  CornerBox c = SliceCorners(in, k, cache);
  if (std::fetestexcept(FAULTS) != 0) return std::nullopt;
  Real &Blo = c.Blo, &Bhi = c.Bhi, &Llo = c.Llo, &Lhi = c.Lhi, &Hlo = c.Hlo, &Hhi = c.Hhi;
  Widen(Blo, Bhi), Widen(Llo, Lhi), Widen(Hlo, Hhi);
  SliceBounds sb{static_cast<double>(Blo), static_cast<double>(Bhi), static_cast<double>(Llo),
                 static_cast<double>(Lhi), static_cast<double>(Hlo), static_cast<double>(Hhi), {}, 0, 0, 0, 0, 0, 0};
  // Over the box as held (a group's is cut to it).
  const std::optional<geodesy::ShiftBounds> bounds = StageTwoBoundsOver({sb.Blo, sb.Bhi, sb.Hlo, sb.Hhi}, COS_MIN);
  if (!bounds || std::fetestexcept(FAULTS) != 0) return std::nullopt;
  sb.bounds = *bounds;
  // Step 0's slopes (stage one takes dz1 negated) and terms.
  const geodesy::ShiftSlopes one = geodesy::ShiftSlopesAt(cache.stageOne);
  sb.TB = SliceTerms(one.B, k), sb.TL = SliceTerms(one.L, k), sb.TH = SliceTerms(one.H, k);
  if (!(sb.TB <= CERTIFIED_CORRECTION_DEGREES * geodesy::SECONDS_PER_DEGREE) ||
      !(sb.TL <= CERTIFIED_CORRECTION_DEGREES * geodesy::SECONDS_PER_DEGREE) || !(sb.TH <= CERTIFIED_HEIGHT / 4))
    return std::nullopt;
  sb.sB = -one.B.d[geodesy::SHIFT_DZ] * RADIANS_PER_SECOND;
  sb.sL = -one.L.d[geodesy::SHIFT_DZ] * RADIANS_PER_SECOND;
  sb.sH = -one.H.d[geodesy::SHIFT_DZ];
  return sb;
}

void BuildGroup(const CalibrationInput& in, std::uint64_t s, int k, const SliceReference& ref,
                const SliceBounds& slice, ModelCache& cache, SetGroup& g) {
  g.key = GroupKey(s);
  g.valid = false;
  if (!cache.stageOneSound) return;
  GridPosition at = PositionOf(s * STAGE_TWO_COMBINATIONS);
  const int first = at[DZ1] / GROUP_DZ1 * GROUP_DZ1;
  const int last = std::min(first + GROUP_DZ1, SEARCH_AXES[DZ1].count) - 1;
  at[DZ1] = (first + last) / 2;
  const ParameterSet anchor = SetAt(at);
  const double anchorDz1 = anchor.dz1;
  SetModel m;
  ModelTerms terms;
  if (!BuildSetModel(in, anchor, k, &cache, m, ModelParts::Tables, &terms)) return;
  // Step 0: the members' points by the slopes, and their miss eta; the
  // box holds every member's held point (widened past the roundings of
  // the comparisons that test it), cut to the slice's box, where the
  // bounds hold. A member outside it is modelled alone.
  const StageOnePoint& b = terms.p1;
  g.sB = slice.sB, g.sL = slice.sL, g.sH = slice.sH;
  // eta of one coordinate: its anchor's value, its slope and its
  // correction's terms in its own unit.
  const Real dzMax = 2 * LargestValue(DZ1);
  const auto eta = [dzMax](Real value, Real slope, Real terms) {
    return 0x1p-50L * (std::fabs(value) + std::fabs(slope) * dzMax + terms) + 0x1p-60L * std::fabs(slope) * dzMax;
  };
  g.eta[0] = eta(b.B1rad, g.sB, slice.TB * RADIANS_PER_SECOND);
  g.eta[1] = eta(b.L1rad, g.sL, slice.TL * RADIANS_PER_SECOND);
  g.eta[2] = eta(b.H1, g.sH, slice.TH);
  const Real vFirst = Real{AxisValue(DZ1, first)} - anchorDz1, vLast = Real{AxisValue(DZ1, last)} - anchorDz1;
  const auto side = [&](double centre, Real slope, Real eta, double sliceLo, double sliceHi, double& lo, double& hi) {
    Real l = centre + std::min(slope * vFirst, slope * vLast) - eta, h = centre + std::max(slope * vFirst, slope * vLast) + eta;
    Widen(l, h);
    lo = std::max(static_cast<double>(l), sliceLo), hi = std::min(static_cast<double>(h), sliceHi);
  };
  side(b.B1rad, g.sB, g.eta[0], slice.Blo, slice.Bhi, g.Blo, g.Bhi);
  side(b.L1rad, g.sL, g.eta[1], slice.Llo, slice.Lhi, g.Llo, g.Lhi);
  side(b.H1, g.sH, g.eta[2], slice.Hlo, slice.Hhi, g.Hlo, g.Hhi);
  if (!(g.Blo <= b.B1rad && b.B1rad <= g.Bhi && g.Llo <= b.L1rad && b.L1rad <= g.Lhi && g.Hlo <= b.H1 &&
        b.H1 <= g.Hhi))
    return;  // the anchor outside the slice's box
  const Real Blo = g.Blo, Bhi = g.Bhi, Llo = g.Llo, Lhi = g.Lhi, Hlo = g.Hlo, Hhi = g.Hhi;
  const Real Bdeg = std::max(std::fabs(Blo), std::fabs(Bhi)) * RAD_TO_DEG;
  const Real Ldeg = std::max(std::fabs(Llo), std::fabs(Lhi)) * RAD_TO_DEG;
  if (!(Bdeg <= CERTIFIED_DEGREES / 2) || !(Ldeg <= CERTIFIED_DEGREES / 2) ||
      !(std::max(std::fabs(Hlo), std::fabs(Hhi)) <= CERTIFIED_HEIGHT / 2))
    return;
  const geodesy::ShiftBounds* bounds = &slice.bounds;
  const Real kappa = std::max(bounds->latitude.Mmax / bounds->MH, bounds->latitude.Nmax / bounds->NH);
  if (!(kappa <= CERTIFIED_RADIUS_RATIO)) return;

  // Step 1: eps_B, eps_L (degrees), rounded up by a part in 2^40 for their
  // own fewer than 32 operations on non-negative terms.
  const Real eB = std::max(Bhi - b.B1rad, b.B1rad - Blo), eL = std::max(Lhi - b.L1rad, b.L1rad - Llo);
  const Real eH = std::max(Hhi - b.H1, b.H1 - Hlo);
  const auto eps = [&](const geodesy::CorrectionBound& c, Real degrees) {
    return ((c.perB * eB + c.perL * eL + c.perH * eH + (kappa + 5) * 0x1p-52L * c.terms) /
                geodesy::SECONDS_PER_DEGREE +
            0x1p-51L * (degrees + c.terms / geodesy::SECONDS_PER_DEGREE) + 0x1p-62L * degrees) *
           (1 + 0x1p-40L);
  };
  // The slopes' miss (step 0), through RAD_TO_DEG (with its rounding).
  const Real epsB = eps(bounds->B, Bdeg) + g.eta[0] * RAD_TO_DEG * (1 + 0x1p-60L);
  const Real epsL = eps(bounds->L, Ldeg) + g.eta[1] * RAD_TO_DEG * (1 + 0x1p-60L);
  // The largest |D| (the product's rounding within 2^-62 of it).
  const Real moveB = eB * RAD_TO_DEG * (1 + 0x1p-60L), moveL = eL * RAD_TO_DEG * (1 + 0x1p-60L);

  // The model re-expanded at the anchor's centre: its value the anchor's
  // p, its gradient grad T(c), its second derivatives T's.
  const geodesy::QuadraticForm* forms[2] = {&m.proj.X, &m.proj.Y};
  geodesy::QuadraticForm* atAnchor[2] = {&g.X, &g.Y};
  const double p[2] = {m.p.X, m.p.Y};
  Real pAbs = std::fabs(m.p.X) + std::fabs(m.p.Y), cross = 0;
  for (int c = 0; c < 2; ++c) {
    const geodesy::QuadraticForm& f = *forms[c];
    *atAnchor[c] = {p[c], f.du + f.duu * m.u0 + f.duw * m.w0, f.dw + f.duw * m.u0 + f.dww * m.w0, f.duu, f.duw, f.dww};
    const Hessian hess = HessianOf(f);
    pAbs += std::fabs(atAnchor[c]->du) * moveB + std::fabs(atAnchor[c]->dw) * moveL +
            Form(hess, moveB, moveL, moveB, moveL) / 2;
    cross += Form(hess, moveB, moveL, terms.spreadB, terms.spreadL);
  }
  pAbs *= 1 + 0x1p-40L;
  // Steps 2 and 3.
  const std::optional<double> E = SetMargin(m, terms, moveB, moveL, epsB, epsL, pAbs);
  if (!E) return;
  g.r = static_cast<double>(UP * (Real{Coupling(m, ref)} + *E + cross + 0x1p-51L * pAbs)) * UP;
  g.B1 = b.B1rad;
  g.L1 = b.L1rad;
  g.H1 = b.H1;
  g.dz1 = anchorDz1;
  g.valid = std::fetestexcept(FAULTS) == 0;
}

bool GroupMember(const SetGroup& g, const ParameterSet& set, Vec& p) {
  // The member's point by the slopes; its held point lies within eta of it.
  const Real v = Real{set.dz1} - g.dz1;
  const Real dB = g.sB * v, dL = g.sL * v, dH = g.sH * v;
  const Real B = g.B1 + dB, L = g.L1 + dL, H = g.H1 + dH;
  if (!(B - g.eta[0] >= g.Blo && B + g.eta[0] <= g.Bhi && L - g.eta[1] >= g.Llo && L + g.eta[1] <= g.Lhi &&
        H - g.eta[2] >= g.Hlo && H + g.eta[2] <= g.Hhi))
    return false;
  const Real du = dB * RAD_TO_DEG, dw = dL * RAD_TO_DEG;
  p = {static_cast<double>(g.X.At(du, dw)), static_cast<double>(g.Y.At(du, dw))};
  return true;
}

}  // namespace calibration::pruning
