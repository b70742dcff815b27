#include "calibration/search/bound/slice_reference.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "calibration/evaluation.hpp"
#include "calibration/platform/fp_environment.hpp"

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
// How a search uses it is in split_search.cpp and points_split_search.cpp.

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
  ref.spreadU = std::fabs(m.map.B2Mid - m.proj.B) + 1e-9L;
  ref.spreadW = std::fabs(m.map.L2Mid - m.proj.L) + 1e-9L;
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

// The reach of a slice: a bound R of |d(a, t) - d(r, t)| for every stage-one
// set a of slice k and every line t, r being the slice's reference set, so
// that every distance of the slice is at least the reference's lower bound
// minus R, and a slice beyond the bound in force by more than R holds no
// candidate. Infinite where the argument below does not apply.
//
// The stage-one point. Stage one's corrections are affine in the stage-one
// values (the point terms are the input point's, the same for every set),
// and each is held after a few roundings; so over a slice B1, L1 and H1 lie
// between their least and largest values at the 16 corners of the four
// outer axes, within a slack of 2^-40 of their size for the roundings. Let
// eB, eL, eH be the widths of that box (with the slack): any two sets' points
// differ by at most these.
//
// The stage-two corrections (GOST R 51794-2001 Molodensky form, point terms
// in datum_shift.hpp) as functions of the point (B, L, H), for every
// stage-two value of the grid (|dX| <= Xm, ..., m2 fixed): by the mean value
// theorem |dB(a) - dB(r)| <= sup|d_B dB| eB + sup|d_L dB| eL + sup|d_H dB| eH,
// and likewise dL. The sups are bounded term by term, each product's
// derivative by the sum of one factor's derivative times the others'
// bounds, with, for every latitude, W = 1 - e2 sin^2 B in [1 - e2, 1], so
//   M in [a (1 - e2), a (1 - e2)^-1/2], N in [a, a (1 - e2)^-1/2],
//   |dM/dB| <= 1.5 e2 Mhi / (1 - e2), |dN/dB| <= 0.5 e2 Nhi / (1 - e2),
// |sin|, |cos| <= 1 and their derivatives likewise, |d/dB (1 + e2 cos 2B)|
// <= 2 e2, |d/dB sinB cosB| <= 1, |d/dB tanB| = 1/cos^2 B, and over the box
// |cos B| >= cmin = |cos Bc| - eB, M + H >= Mlo + Hmin, N + H >= Nlo + Hmin.
// The lines' own values of dB, dL differ from the formula's by roundings of
// a few parts in 2^53 of their size (2^-48 taken).
//
// The projection: every line's B2, L2 lies within the reference's spread
// plus the difference bound of its model's centre, where the remainder of
// the model is bounded (RemainderBound); for two such points x, y the
// quadratic part differs by its gradient at the midpoint times (x - y), the
// remainders by at most twice the bound, and each line's held point, its
// B2, L2 and its distance by roundings far below 2^-40 of the magnitudes.
// The sum is doubled for safety.
//
// Faults. A slice is bounded this way only when stage one's terms are sound,
// its reference and its 16 corner sets have models, cmin >= 0.01 and
// M + H, N + H >= 10^6 m over the box: then a set of the slice forms its
// stage-two terms with divisions by values at least 10^4 m and powers of W
// in [1 - e2, 1], no flag is raised, its magnitudes lie between the
// corners' (which are certified), and by BuildSetModel's certification none
// of its lines faults; leaving the slice out changes nothing that the
// exhaustive run would report.
geodesy::Real SliceReach(const CalibrationInput& in, int k, const SliceReference& ref, ModelCache& cache) {
  using geodesy::Real;
  constexpr Real NONE = std::numeric_limits<Real>::infinity();
  if (!cache.stageOneSound || !(ref.lower < std::numeric_limits<double>::max())) return NONE;
  Real Bmin = NONE, Bmax = -NONE, Lmin = NONE, Lmax = -NONE, Hmin = NONE, Hmax = -NONE;
  SetModel m;
  for (int corner = 0; corner < 16; ++corner) {
    GridPosition pos{};
    for (int a = DX1; a <= WZ1; ++a) pos[a] = ((corner >> a) & 1) * (SEARCH_AXES[a].count - 1);
    pos[M1] = k;
    const ParameterSet set = SetAt(pos);
    if (!BuildSetModel(in, set, k, &cache, m)) return NONE;
    const StageOnePoint p = StageOne(cache.stageOne, in, set);
    Bmin = std::min<Real>(Bmin, p.B1rad), Bmax = std::max<Real>(Bmax, p.B1rad);
    Lmin = std::min<Real>(Lmin, p.L1rad), Lmax = std::max<Real>(Lmax, p.L1rad);
    Hmin = std::min<Real>(Hmin, p.H1), Hmax = std::max<Real>(Hmax, p.H1);
  }
  const Real slackB = 0x1p-40L * (std::fabs(Bmax) + std::fabs(Bmin) + 1);
  const Real slackL = 0x1p-40L * (std::fabs(Lmax) + std::fabs(Lmin) + 1);
  const Real slackH = 0x1p-40L * (std::fabs(Hmax) + std::fabs(Hmin) + 1e7L);
  const Real eB = Bmax - Bmin + 2 * slackB, eL = Lmax - Lmin + 2 * slackL, eH = Hmax - Hmin + 2 * slackH;
  Hmin -= slackH;
  const Real Hmag = std::max(std::fabs(Hmin), std::fabs(Hmax) + slackH);
  const Real Bc = (Bmin + Bmax) / 2;
  const Real cmin = std::fabs(std::cos(Bc)) - eB - 1e-15L;
  const Real smax = std::min<Real>(1, std::fabs(std::sin(Bc)) + eB + 1e-15L);

  const geodesy::EllipsoidPairTerms el = geodesy::ShiftEllipsoidTerms(PZ90, KRASSOVSKY);
  const Real a = el.a, e2 = el.e2;
  const Real Mlo = a * (1 - e2), Nlo = a, Mhi = a / std::sqrt(1 - e2), Nhi = Mhi;
  const Real dM = 1.5L * e2 * Mhi / (1 - e2), dN = 0.5L * e2 * Nhi / (1 - e2);
  const Real MH = Mlo + Hmin, NH = Nlo + Hmin;
  if (!(cmin >= 0.01L) || !(MH >= 1e6L) || !(NH >= 1e6L)) return NONE;

  const auto largest = [](int axis) {
    return std::max(std::fabs(Real{AxisValue(axis, 0)}),
                    std::fabs(Real{AxisValue(axis, SEARCH_AXES[axis].count - 1)}));
  };
  const Real Pm = largest(DX2) + largest(DY2), Zm = largest(DZ2);
  const Real Wr = largest(WX2) + largest(WY2), Wz = largest(WZ2), m2 = std::fabs(Real{M2});
  const Real rho = geodesy::RHO_SHIFT;

  // C12 = (N/a) e2 sc da + (N^2/a^2 + 1) N sc de2 / 2, sc = sinB cosB (|sc| <= 1/2).
  const Real na = Nhi / a;
  const Real C12 = (na * e2 * std::fabs(el.da) + (na * na + 1) * Nhi * std::fabs(el.de2) / 2) / 2;
  const Real dC12 = e2 * std::fabs(el.da) / a * (dN / 2 + Nhi) +
                    std::fabs(el.de2) / 2 * ((3 * Nhi * Nhi * dN / (a * a) + dN) / 2 + Nhi * Nhi * Nhi / (a * a) + Nhi);
  const Real rhoM = rho / MH, rhoM_B = rho * dM / (MH * MH), rhoM_H = rho / (MH * MH);
  const Real bracket = C12 + Pm + Zm;
  const Real dB_B = rhoM * (dC12 + Pm + Zm) + rhoM_B * bracket + 2 * e2 * Wr + rho * e2 * m2;
  const Real dB_L = rhoM * Pm + (1 + e2) * Wr;
  const Real dB_H = rhoM_H * bracket;
  const Real dBmag = rhoM * bracket + (1 + e2) * Wr + rho * e2 * m2 / 2;
  // dL = rho/((N + H) cosB) (-dX sinL + dY cosL) + tanB (1 - e2)(wx cosL + wy sinL) - wz.
  const Real D = NH * cmin, dD = dN + Nhi + Hmag;
  const Real dL_B = rho * Pm * dD / (D * D) + (1 - e2) * Wr / (cmin * cmin);
  const Real dL_L = rho * Pm / D + (1 - e2) * smax / cmin * Wr;
  const Real dL_H = rho * Pm / (D * D);
  const Real dLmag = rho * Pm / D + (1 - e2) * smax / cmin * Wr + Wz;
  if (!(dBmag <= 3600e2L) || !(dLmag <= 3600e2L)) return NONE;

  const Real ddB = dB_B * eB + dB_L * eL + dB_H * eH + 0x1p-47L * dBmag;  // arc-seconds
  const Real ddL = dL_B * eB + dL_L * eL + dL_H * eH + 0x1p-47L * dLmag;
  const Real Bdeg = std::fabs(Bc) * geodesy::RAD_TO_DEG + 1, Ldeg = std::max(std::fabs(Lmin), std::fabs(Lmax)) * geodesy::RAD_TO_DEG + 1;
  const Real dB2 = eB * geodesy::RAD_TO_DEG * (1 + 0x1p-50L) + ddB / geodesy::SECONDS_PER_DEGREE + 0x1p-46L * (Bdeg + dBmag / geodesy::SECONDS_PER_DEGREE);
  const Real dL2 = eL * geodesy::RAD_TO_DEG * (1 + 0x1p-50L) + ddL / geodesy::SECONDS_PER_DEGREE + 0x1p-46L * (Ldeg + dLmag / geodesy::SECONDS_PER_DEGREE);

  const geodesy::ProjectionModel& pm = ref.proj;
  const Real U = ref.spreadU + dB2, W = ref.spreadW + dL2;
  const std::optional<Real> remainder = geodesy::RemainderBound(pm, U, W);
  if (!remainder) return NONE;
  const geodesy::QuadraticForm& X = pm.X;
  const geodesy::QuadraticForm& Y = pm.Y;
  const Real gradU = std::fabs(X.du) + std::fabs(Y.du) +
                     (std::fabs(X.duu) + std::fabs(X.duw) + std::fabs(Y.duu) + std::fabs(Y.duw)) * (U + W);
  const Real gradW = std::fabs(X.dw) + std::fabs(Y.dw) +
                     (std::fabs(X.duw) + std::fabs(X.dww) + std::fabs(Y.duw) + std::fabs(Y.dww)) * (U + W);
  const Real magnitude = std::fabs(X.value) + std::fabs(Y.value) + geodesy::FALSE_EASTING + pm.MX + pm.MY + gradU * U + gradW * W +
                         std::fabs(Real{in.controlX}) + std::fabs(Real{in.controlY});
  const Real reach = gradU * dB2 + gradW * dL2 + 2 * *remainder + 0x1p-40L * magnitude;
  return 2 * reach;
}

}  // namespace pruning

using namespace pruning;

double pruning::SliceLower(const SliceReference& ref, geodesy::Real reach) {
  // Rounded down by a part in 2^40 of its size, more than the rounding of
  // the difference and of the double that holds it.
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
