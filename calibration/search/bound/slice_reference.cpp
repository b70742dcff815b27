#include "calibration/search/bound/slice_reference.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "calibration/evaluation.hpp"
#include "calibration/platform/fp_environment.hpp"
#include "geodesy/datum_shift_bounds.hpp"
#include "geodesy/datum_shift_slopes.hpp"

// The sum model of a slice.
//
// Fix a slice (one m1 value). Every stage-one set a of it with a model
// (set_bound.hpp) gives, for every line t of the set (t the stage-two
// offsets from the axes' middles, Offsets()),
//   P(a, t) - C = p_a + sum_i g_{a,i} t_i + 1/2 sum_ij H_{a,ij} t_i t_j + e,
//   |e_X| + |e_Y| <= E_a,
// with P the line's held projected point and the coefficients the model's
// stored doubles. Take one set of the slice as its reference, with
// coefficients g_0, H_0, and write
//   G(t)   = sum_i g_{0,i} t_i + 1/2 sum_ij H_{0,ij} t_i t_j,
//   R_a(t) = sum_i (g_{a,i} - g_{0,i}) t_i + 1/2 sum_ij (H_{a,ij} - H_{0,ij}) t_i t_j,
// so that P(a, t) - C = p_a + G(t) + R_a(t) + e exactly. Over the grid,
// |t_i| <= h_i (the half-widths), so in each coordinate
//   |R_a(t)| <= sum_i |g_{a,i} - g_{0,i}| h_i + 1/2 sum_ij |H_{a,ij} - H_{0,ij}| h_i h_j,
// and with c_a the sum of the two coordinates' bounds (Coupling), and the
// line's distance d(a, t) within E_a of |P(a, t) - C| as the set's model
// states,
//   | d(a, t) - |p_a + G(t)| | <= r_a = c_a + E_a.
// The search forms p_a + G(t) and its length in doubles; every value it
// forms is at most S = max_a (|p_aX| + |p_aY|) + M in size, M the largest
// |G| can reach (the sums of |g_0| h and |H_0| h h), and fewer than a
// hundred roundings of 2^-53 enter any one of them, so with
// delta = 2^-40 S the computed length d~ obeys
//   d~ - r_a - delta <= d(a, t) <= d~ + r_a + delta.
// How the search uses it is in tables/table_search.cpp.

namespace calibration {
namespace pruning {
namespace {

// Takes the set's model as its slice's reference.
void TakeReference(SetModel& m, SliceReference& ref) {
  const double* h = Offsets().half;
  ComposeCurvature(m);
  double spread = 0;
  for (int i = 0; i < 6; ++i) {
    ref.g[i] = m.g[i];
    for (int j = 0; j < 6; ++j) ref.H[i][j] = m.H[i][j];
    spread += (std::fabs(m.g[i].X) + std::fabs(m.g[i].Y)) * h[i];
  }
  for (int f = 0; f <= 6; ++f) {
    double kx = 0, ky = 0;
    for (int i = f; i < 6; ++i)
      for (int j = f; j < 6; ++j) {
        kx += std::fabs(m.H[i][j].X) * h[i] * h[j];
        ky += std::fabs(m.H[i][j].Y) * h[i] * h[j];
      }
    ref.K[f] = {UP * kx / 2, UP * ky / 2};
  }
  ref.M = UP * (spread + ref.K[0].X + ref.K[0].Y);
  ref.lower = NodeBound(Subtree{m.p, m.g, h, 6, m.K[0]}, m.E);
  ref.Bu = ref.Bw = 0;
  for (int i = 0; i < 6; ++i) {
    ref.cu[i] = m.map.cu[i];
    ref.cw[i] = m.map.cw[i];
    ref.Bu += std::fabs(m.map.cu[i]) * h[i];
    ref.Bw += std::fabs(m.map.cw[i]) * h[i];
  }
  ref.hessX = HessianOf(m.proj.X);
  ref.hessY = HessianOf(m.proj.Y);
  ref.proj = m.proj;
  // As BuildSetModel's displacements: the lines' affine values within the
  // spread and the centre's offset, their held values and the points their
  // series use within HELD_SLACK_DEGREES of those.
  ref.spreadU = std::fabs(m.map.B2Mid - m.proj.B) + HELD_SLACK_DEGREES;
  ref.spreadW = std::fabs(m.map.L2Mid - m.proj.L) + HELD_SLACK_DEGREES;
  for (int i = 0; i < 6; ++i) {
    ref.spreadU += std::fabs(m.map.cu[i]) * h[i];
    ref.spreadW += std::fabs(m.map.cw[i]) * h[i];
  }
}

}  // namespace

ParameterSet SetOf(std::uint64_t s) {
  GridPosition pos{};
  for (int a = M1; a >= DX1; --a) {
    const auto count = static_cast<std::uint64_t>(SEARCH_AXES[a].count);
    pos[a] = static_cast<int>(s % count);
    s /= count;
  }
  return SetAt(pos);
}

std::uint64_t SliceCombinations(std::uint64_t first, std::uint64_t end, int k) {
  const std::uint64_t firstSet = first / STAGE_TWO_COMBINATIONS, lastSet = (end - 1) / STAGE_TWO_COMBINATIONS;
  const std::uint64_t slices = static_cast<std::uint64_t>(ModelCache::SLOTS);
  const std::uint64_t kk = static_cast<std::uint64_t>(k);
  const auto upTo = [&](std::uint64_t s) {  // sets 0 .. s-1 of slice k
    return s > kk ? (s - kk - 1) / slices + 1 : 0;
  };
  std::uint64_t n = (upTo(lastSet + 1) - upTo(firstSet)) * STAGE_TWO_COMBINATIONS;
  if (firstSet % slices == kk) n -= first - firstSet * STAGE_TWO_COMBINATIONS;
  if (lastSet % slices == kk) n -= (lastSet + 1) * STAGE_TWO_COMBINATIONS - end;
  return n;
}

bool RangeMeetsSlice(std::uint64_t first, std::uint64_t end, int k) {
  const std::uint64_t firstSet = first / STAGE_TWO_COMBINATIONS, lastSet = (end - 1) / STAGE_TWO_COMBINATIONS;
  if (lastSet - firstSet + 1 >= static_cast<std::uint64_t>(ModelCache::SLOTS)) return true;
  for (std::uint64_t s = firstSet; s <= lastSet; ++s)
    if (static_cast<int>(s % ModelCache::SLOTS) == k) return true;
  return false;
}

bool BuildReference(const CalibrationInput& in, int k, ModelCache& cache, SliceReference& ref,
                    std::uint64_t firstSet, std::uint64_t lastSet) {
  const int mids[] = {SEARCH_AXES[DX1].count / 2, SEARCH_AXES[DY1].count / 2, SEARCH_AXES[DZ1].count / 2,
                      SEARCH_AXES[WZ1].count / 2};
  SetModel m;
  for (int attempt = 0; attempt < 5; ++attempt) {
    GridPosition pos{};
    for (int a = DX1; a <= WZ1; ++a) {
      const int last = SEARCH_AXES[a].count - 1;
      pos[a] = attempt == 0 ? mids[a] : (((attempt - 1) >> (a % 2)) & 1) * last;
    }
    pos[M1] = k;
    if (!BuildSetModel(in, SetAt(pos), k, &cache, m)) continue;
    TakeReference(m, ref);
    ref.pos = pos;
    return true;
  }
  const std::uint64_t S = ModelCache::SLOTS;
  for (std::uint64_t s = firstSet + (k + S - firstSet % S) % S; s <= lastSet; s += S) {
    if (!BuildSetModel(in, SetOf(s), k, &cache, m)) continue;
    TakeReference(m, ref);
    ref.pos = PositionOf(s * STAGE_TWO_COMBINATIONS);
    return true;
  }
  return false;
}

ParameterSet SliceCorner(int corner, int k) {
  GridPosition pos{};
  for (int a = DX1; a <= WZ1; ++a) pos[a] = ((corner >> a) & 1) * (SEARCH_AXES[a].count - 1);
  pos[M1] = k;
  return SetAt(pos);
}

CornerBox SliceCorners(const CalibrationInput& in, int k, const ModelCache& cache) {
  using geodesy::Real;
  constexpr Real NONE = std::numeric_limits<Real>::infinity();
  CornerBox box{NONE, -NONE, NONE, -NONE, NONE, -NONE};
  for (int corner = 0; corner < 16; ++corner) {
    const StageOnePoint p = StageOne(cache.stageOne, in, SliceCorner(corner, k));
    box.Blo = std::min<Real>(box.Blo, p.B1rad), box.Bhi = std::max<Real>(box.Bhi, p.B1rad);
    box.Llo = std::min<Real>(box.Llo, p.L1rad), box.Lhi = std::max<Real>(box.Lhi, p.L1rad);
    box.Hlo = std::min<Real>(box.Hlo, p.H1), box.Hhi = std::max<Real>(box.Hhi, p.H1);
  }
  return box;
}

geodesy::Real LargestValue(int axis) {
  using geodesy::Real;
  return std::max(std::fabs(Real{AxisValue(axis, 0)}), std::fabs(Real{AxisValue(axis, SEARCH_AXES[axis].count - 1)}));
}

geodesy::Real SliceTerms(const geodesy::CorrectionSlopes& c, int k) {
  using geodesy::Real;
  return c.atZeroTerms + std::fabs(c.d[geodesy::SHIFT_DX]) * LargestValue(DX1) +
         std::fabs(c.d[geodesy::SHIFT_DY]) * LargestValue(DY1) + std::fabs(c.d[geodesy::SHIFT_DZ]) * LargestValue(DZ1) +
         std::fabs(c.d[geodesy::SHIFT_WZ]) * LargestValue(WZ1) + std::fabs(c.d[geodesy::SHIFT_M]) * std::fabs(Real{AxisValue(M1, k)});
}

std::optional<geodesy::ShiftBounds> StageTwoBoundsOver(const geodesy::PointBox& box, geodesy::Real cosMin) {
  static const geodesy::EllipsoidPairTerms terms = geodesy::ShiftEllipsoidTerms(PZ90, KRASSOVSKY);
  const geodesy::ShiftParameters magnitude{
      static_cast<double>(LargestValue(DX2)), static_cast<double>(LargestValue(DY2)),
      static_cast<double>(LargestValue(DZ2)), static_cast<double>(LargestValue(WX2)),
      static_cast<double>(LargestValue(WY2)), static_cast<double>(LargestValue(WZ2)), std::fabs(M2)};
  std::optional<geodesy::ShiftBounds> bounds = geodesy::ShiftBoundsOver(terms, box, magnitude);
  constexpr geodesy::Real TERMS_LIMIT = CERTIFIED_CORRECTION_DEGREES / 10 * geodesy::SECONDS_PER_DEGREE;  // arc-seconds
  if (!bounds || !(bounds->latitude.cosMin >= cosMin) || !(bounds->MH >= 1e6L) || !(bounds->NH >= 1e6L) ||
      !(bounds->B.terms <= TERMS_LIMIT) || !(bounds->L.terms <= TERMS_LIMIT))
    return std::nullopt;
  return bounds;
}

// The reach of a slice: a bound R of |d(a, t) - d(r, t)| for every stage-one
// set a of slice k and every line t, r being the slice's reference set, so
// that every distance of the slice is at least the reference's lower bound
// minus R, and a slice beyond the bound in force by more than R holds no
// candidate. Infinite where the argument below does not apply.
//
// The stage-one point. Stage one's corrections, as real functions of its
// own point terms (the input point's, the same for every set), are affine
// in the stage-one values (datum_shift_slopes.hpp), so over the slice they
// lie between their values at the 16 corners of the four outer axes; each
// line holds its correction within eps = (2^-53 + 2^-60) T of that affine
// value (the held correction and fewer than 16 extended operations), T the
// sum of the moduli of the correction's terms over the slice. B1, L1, H1
// are non-decreasing functions of the held correction (each step a rounded
// monotone operation), so every set's lies between the corners' least and
// largest, widened by what 2 eps moves it plus the roundings between
// (2^-52 of the correction, of the point in degrees and in radians):
// below 2^-50 (T in the point's unit + the point's largest modulus). The
// box of eB, eL, eH so widened holds every set's point.
//
// The stage-two corrections (GOST R 51794-2001 Molodensky form) as functions
// of the point, for every stage-two value of the grid: by the mean value
// theorem on the box, |dB(a) - dB(r)| <= perB eB + perL eL + perH eH with
// the derivative bounds of datum_shift_bounds.hpp (likewise dL); and each
// line's own dB lies within (kappa + 4.1) 2^-53 T_B of the real formula's
// at its point: its held M and N (2^-53 (1 + 2^-9) each, amplified by
// kappa = max M/(M+H), N/(N+H) in rho/(M+H), rho/((N+H) cosB)), C12's
// three factors of N, fewer than 32 extended operations (2^-59 T_B) and
// the held dB (2^-53 T_B); two lines: (kappa + 5) 2^-52 T_B.
//
// The stage-two point: B2 = held(B1 RAD_TO_DEG + held(held(dB) / 3600)), so
// the two lines' B2 differ by at most eB RAD_TO_DEG + (dB difference) /
// 3600 plus, for each line, 2^-53 of |B2| and of the correction and 2^-64
// of B1 in degrees: 2^-51 (|B1| + T_B / 3600) for both (likewise L2).
//
// The projection: every line of the slice has its held B2, L2 -- and the
// points its series uses through the held beta and l -- within U, W of the
// reference's model centre: the reference's lines within its spread, which
// carries HELD_SLACK_DEGREES, and the slice's within dB2, dL2 of those
// (their own held beta and l move them by 2^-53 of their size, at most
// 2^-53 dB2, dL2 more than the reference's: HELD_SLACK_DEGREES, formed at
// the certified extremes, leaves more than that to spare for dB2, dL2 up
// to a degree, and a slice spread wider is not bounded). On that box the
// projection's slope is at most perB, perL (SlopeBound: the real function's,
// remainder included), so the real projections of two lines differ by at
// most perB dB2 + perL dL2 (summed over the coordinates), each line's held
// point lies within LineRoundingOf's bound of its real projection, and its
// distance within DistanceRounding of the length to the control point;
// |d(a, t) - d(r, t)| is at most the difference of the two points. The
// part in 2^40 covers the rounding of these bounds' own fewer than 200
// operations on non-negative values.
//
// Faults. A slice is bounded this way only when stage one's terms are sound,
// its reference and its 16 corner sets have models, cos B >= 0.01 and
// M + H, N + H >= 10^6 m over the box: then a set of the slice forms its
// stage-two terms with divisions by values at least 10^4 m and powers of W
// in [1 - e2, 1], no flag is raised, its magnitudes lie between the
// corners' (which are certified, with room far beyond the slack), and by
// BuildSetModel's certification none of its lines faults; leaving the
// slice out changes nothing that the exhaustive run would report. The sum
// of each correction's terms over the box is held to a tenth of the
// certified size (BuildSetModel's sumB, sumL, from the double functions'
// terms, lie within a few parts in 2^50 of these bounds), so that every
// set of the slice, not only the corners, is within it.
geodesy::Real SliceReach(const CalibrationInput& in, int k, const SliceReference& ref, ModelCache& cache) {
  using geodesy::Real;
  constexpr Real NONE = std::numeric_limits<Real>::infinity();
  if (!cache.stageOneSound || !(ref.lower < std::numeric_limits<double>::max())) return NONE;
  SetModel m;
  for (int corner = 0; corner < 16; ++corner)
    if (!BuildSetModel(in, SliceCorner(corner, k), k, &cache, m)) return NONE;
  const CornerBox corners = SliceCorners(in, k, cache);
  const Real Bmin = corners.Blo, Bmax = corners.Bhi, Lmin = corners.Llo, Lmax = corners.Lhi;
  const Real Hmin = corners.Hlo, Hmax = corners.Hhi;

  // Stage one's corrections' terms over the slice.
  const geodesy::ShiftSlopes one = geodesy::ShiftSlopesAt(cache.stageOne);
  const auto stageOneTerms = [k](const geodesy::CorrectionSlopes& c) { return SliceTerms(c, k); };
  const Real perArcSecond = geodesy::DEG_TO_RAD / geodesy::SECONDS_PER_DEGREE;  // radians
  const Real slackB = 0x1p-50L * (stageOneTerms(one.B) * perArcSecond + std::max(std::fabs(Bmin), std::fabs(Bmax)));
  const Real slackL = 0x1p-50L * (stageOneTerms(one.L) * perArcSecond + std::max(std::fabs(Lmin), std::fabs(Lmax)));
  const Real slackH = 0x1p-50L * (stageOneTerms(one.H) + std::max(std::fabs(Hmin), std::fabs(Hmax)));
  const geodesy::PointBox box{Bmin - slackB, Bmax + slackB, Hmin - slackH, Hmax + slackH};
  const Real eB = box.Bhi - box.Blo, eL = Lmax - Lmin + 2 * slackL, eH = box.Hhi - box.Hlo;

  const std::optional<geodesy::ShiftBounds> bounds = StageTwoBoundsOver(box, 0.01L);
  if (!bounds) return NONE;
  const geodesy::CorrectionBound& dB = bounds->B;
  const geodesy::CorrectionBound& dL = bounds->L;
  const Real kappa = std::max(bounds->latitude.Mmax / bounds->MH, bounds->latitude.Nmax / bounds->NH);

  // The two lines' corrections (arc-seconds) and points (degrees) apart.
  const Real ddB = dB.perB * eB + dB.perL * eL + dB.perH * eH + (kappa + 5) * 0x1p-52L * dB.terms;
  const Real ddL = dL.perB * eB + dL.perL * eL + dL.perH * eH + (kappa + 5) * 0x1p-52L * dL.terms;
  const Real Bdeg = std::max(std::fabs(box.Blo), std::fabs(box.Bhi)) * geodesy::RAD_TO_DEG;
  const Real Ldeg = (std::max(std::fabs(Lmin), std::fabs(Lmax)) + slackL) * geodesy::RAD_TO_DEG;
  const Real dB2 = eB * geodesy::RAD_TO_DEG + ddB / geodesy::SECONDS_PER_DEGREE +
                   0x1p-51L * (Bdeg + dB.terms / geodesy::SECONDS_PER_DEGREE);
  const Real dL2 = eL * geodesy::RAD_TO_DEG + ddL / geodesy::SECONDS_PER_DEGREE +
                   0x1p-51L * (Ldeg + dL.terms / geodesy::SECONDS_PER_DEGREE);
  if (!(dB2 <= 1) || !(dL2 <= 1)) return NONE;

  // The projection over the box of every line's point.
  const Real U = ref.spreadU + dB2, W = ref.spreadW + dL2;
  const std::optional<geodesy::ProjectionSlopes> slopes = geodesy::SlopeBound(ref.proj, U, W);
  if (!slopes) return NONE;
  const LineRounding line = LineRoundingOf(ref.proj, U, W, *slopes, in.axialMeridian);
  const Real dmax = std::fabs(Real{in.controlX}) + std::fabs(Real{in.controlY}) + line.Xmag + line.Ymag;
  const Real reach =
      (slopes->perB * dB2 + slopes->perL * dL2 + 2 * (line.projection + DistanceRounding(dmax))) * (1 + 0x1p-40L);
  return reach < NONE ? reach : NONE;
}

}  // namespace pruning

using namespace pruning;

double pruning::SliceLower(const SliceReference& ref, geodesy::Real reach) {
  // Rounded down past the rounding of the difference (2^-64 of it) and of
  // the double that holds it (2^-53 of it, or 2^-1074 below the normal
  // range): a part in 2^40 of its size and 2^-1000.
  const geodesy::Real difference = geodesy::Real{ref.lower} - reach;
  return static_cast<double>(difference - std::fabs(difference) * 0x1p-40L - 0x1p-1000L);
}

std::optional<double> SliceLowerBound(const CalibrationInput& input, int k) {
  const MaskedTraps masked;
  ModelCache cache(input);
  SliceReference ref;
  if (!BuildReference(input, k, cache, ref, 0, SETS - 1)) return std::nullopt;
  const geodesy::Real reach = SliceReach(input, k, ref, cache);
  if (!(reach < std::numeric_limits<geodesy::Real>::infinity())) return std::nullopt;
  return SliceLower(ref, reach);
}

CouplingSample SampleCoupling(const CalibrationInput& input, std::uint64_t combination) {
  const MaskedTraps masked;
  const GridPosition pos = PositionOf(combination);
  const int k = pos[M1];
  ModelCache cache(input);
  SliceReference ref;
  if (!BuildReference(input, k, cache, ref, 0, SETS - 1)) return {false, 0, 0, 0, 0, 0};
  // Odd combinations: the set's model about the reference's projection
  // model, as a worker's cache hands it on; even ones: about its own.
  ModelCache own(input);
  SetModel m;
  GridPosition setPos = pos;
  for (int a = DX2; a <= WZ2; ++a) setPos[a] = 0;
  if (!BuildSetModel(input, SetAt(setPos), k, combination % 2 == 1 ? &cache : &own, m))
    return {false, 0, 0, 0, 0, 0};
  const AxisOffsets& o = Offsets();
  double t[6];
  for (int a = 0; a < 6; ++a) t[a] = o.t[a][pos[DX2 + a]];
  geodesy::Real gx = 0, gy = 0;
  for (int a = 0; a < 6; ++a) {
    gx += geodesy::Real{ref.g[a].X} * t[a];
    gy += geodesy::Real{ref.g[a].Y} * t[a];
    for (int b = 0; b < 6; ++b) {
      gx += geodesy::Real{ref.H[a][b].X} * t[a] * t[b] / 2;
      gy += geodesy::Real{ref.H[a][b].Y} * t[a] * t[b] / 2;
    }
  }
  const Evaluation e = EvaluatePoint(input, SetAt(pos));
  return {true,
          e.point.X,
          e.point.Y,
          static_cast<double>(geodesy::Real{input.controlX} + m.p.X + gx),
          static_cast<double>(geodesy::Real{input.controlY} + m.p.Y + gy),
          UP * (Coupling(m, ref) + m.E)};
}

ReachSample SampleSliceReach(const CalibrationInput& input, std::uint64_t combination) {
  const MaskedTraps masked;
  const GridPosition pos = PositionOf(combination);
  ModelCache cache(input);
  SliceReference ref;
  if (!BuildReference(input, pos[M1], cache, ref, 0, SETS - 1)) return {false, 0, 0, 0, 0};
  const geodesy::Real reach = SliceReach(input, pos[M1], ref, cache);
  if (!(reach < std::numeric_limits<geodesy::Real>::infinity())) return {false, 0, 0, 0, 0};
  GridPosition other = ref.pos;
  for (int a = DX2; a <= WZ2; ++a) other[a] = pos[a];
  return {true, EvaluatePoint(input, SetAt(pos)).distance, EvaluatePoint(input, SetAt(other)).distance,
          static_cast<double>(reach), ref.lower};
}

}  // namespace calibration
