#include "calibration/search/split_search.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "calibration/platform/fp_environment.hpp"
#include "calibration/search/set_bound.hpp"
#include "calibration/search/shared_bound.hpp"
#include "calibration/search/stream_search.hpp"

// Why no answer is lost.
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
// The upper bound d~ + r_a + delta of each line in the range is at least
// the least distance d* of the range's modelled sets; the least of them met
// so far is the bound U in force (for --within D, max(U, D)). A pair is a
// candidate when its lower bound d~ - r_a - delta is at most the bound in
// force when it is met, and the candidates are thinned and finally kept
// against the last, least, bound. d* is at most every bound in force, so
// every modelled combination with distance d* (and for --within every one
// within D) is a candidate and is evaluated exactly. The candidates and the
// exhaustive parts of the sets without a model are folded in combination
// order by the strictly-less rule, which picks the earliest combination of
// the least distance, as the exhaustive run does. A slice may also be left
// out whole, by its reach (SliceReach).
//
// Which pairs are met. The table holds p_a in a grid of square cells over
// their bounding box; a lookup for t visits every cell that meets the disc
// of radius U + r_max + delta (r_max the slice's largest r_a) about -G(t),
// with a relative allowance of 2^-40 for the rounding of the disc's edges
// (Query), and tests every entry there. Subtrees of t (outer stage-two axes
// fixed, inner ones free) are skipped when NodeBound (set_bound.hpp), with
// the box of the p_a as a quadratic-like spread of half-widths added to the
// free axes' own, shows every point of the subtree and the box farther than
// U + r_max + 2 delta from the control point: the same bound along the
// direction to the subtree's centre and along the two coordinates as the
// per-set walk's.
//
// Sets without a model (BuildSetModel false) are left out of the tables and
// handed to the receiver's exhaustive evaluation, in combination order among
// the kept lines, as the per-set walk hands them.

namespace calibration {
namespace {

using namespace pruning;

// Sets of one slice: the four outer stage-one axes.
constexpr std::uint64_t SLICE_SETS = CombinationsFrom(DX1) / CombinationsFrom(DX2) / ModelCache::SLOTS;
static_assert(SLICE_SETS == 41 * 41 * 61 * 4);
constexpr std::uint64_t SETS = COMBINATION_COUNT / STAGE_TWO_COMBINATIONS;

// Candidates the search holds at most (16 bytes each, 128 MB, about what
// the stream's buffers take; their exact evaluations are formed a block at
// a time); with more it declines, and the per-set walk, which hands long
// runs to the stream, takes the range.
constexpr std::size_t CANDIDATE_CAP = std::size_t{1} << 23;

constexpr double UP = 1 + 0x1p-40;

// Runs body(i, worker) for every i in [0, n) on up to `threads` threads, the
// calling one among them, each with traps masked; when a thread cannot be
// started, those that did (at least the calling one) share the work.
template <class Body>
void ParallelFor(unsigned threads, std::size_t n, const Body& body) {
  std::atomic<std::size_t> next{0};
  const auto run = [&](unsigned worker) {
    const MaskedTraps masked;
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) body(i, worker);
  };
  std::vector<std::thread> pool;
  const std::size_t want = std::min<std::size_t>(threads, n);
  for (unsigned w = 1; w < want; ++w) {
    try {
      pool.emplace_back(run, w);
    } catch (const std::system_error&) {
      break;
    }
  }
  run(0);
  for (std::thread& t : pool) t.join();
}

// The second derivatives of one coordinate of a projection model.
struct Hessian {
  geodesy::Real uu, uw, ww;  // metres per square degree
};
inline Hessian HessianOf(const geodesy::QuadraticForm& f) { return {f.duu, f.duw, f.dww}; }

// The reference of a slice: the stage-two part G(t) and its spreads.
struct SliceReference {
  Vec g[6];
  Vec H[6][6];
  Vec K[7];   // K[f]: bound of 1/2 |sum_ij H_ij t_i t_j| over axes f .. 5 free, per coordinate
  double M;   // bound of |G_X| + |G_Y| over the grid
  double lower;  // lower bound of the reference set's distances (its model's NodeBound)
  // For the coupling bound: the reference's stage-two map, the Hessians of
  // its projection model and B = sum_i |(cu_i, cw_i)| h_i.
  geodesy::Real cu[6], cw[6];
  Hessian hessX, hessY;
  geodesy::Real Bu, Bw;
  // For the slice's reach: the reference's projection model and the largest
  // displacement of its lines' B2, L2 from that model's centre (degrees).
  geodesy::ProjectionModel proj;
  geodesy::Real spreadU, spreadW;
  GridPosition pos;  // the reference set (stage-two axes at 0)
};

// The stage-one set at index s (0-based) with its stage-two axes at their
// first values.
ParameterSet SetOf(std::uint64_t s) {
  GridPosition pos{};
  for (int a = M1; a >= DX1; --a) {
    const auto count = static_cast<std::uint64_t>(SEARCH_AXES[a].count);
    pos[a] = static_cast<int>(s % count);
    s /= count;
  }
  return SetAt(pos);
}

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

// The reference of slice k: the model of the slice's middle set, else of one
// of its corners, else of its first set in [firstSet, lastSet] with a
// model; false when none has one (then no set of the slice in that range
// has a model).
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

// x^T |A| y for the 2x2 symmetric matrix A and non-negative x, y.
inline geodesy::Real Form(const Hessian& A, geodesy::Real x1, geodesy::Real x2, geodesy::Real y1, geodesy::Real y2) {
  return std::fabs(A.uu) * x1 * y1 + std::fabs(A.uw) * (x1 * y2 + x2 * y1) + std::fabs(A.ww) * x2 * y2;
}

// c_a of the argument: the bound of |R_a| summed over the two coordinates.
//
// Linear part: sum_i |g_{a,i} - g_{0,i}| h_i, the differences of the stored
// doubles formed in doubles (each within a part in 2^52 of its value).
//
// Quadratic part, without forming H_a: each H_{ij} is c_i^T A c_j, with
// c_i = (cu_i, cw_i) the stage-two map's column (degrees per unit) and A the
// projection model's Hessian of the coordinate. With c = c^a, b = c^0:
//   H_a,ij - H_0,ij = (c_i - b_i)^T A_a c_j + b_i^T A_a (c_j - b_j) + b_i^T (A_a - A_0) b_j,
// so, summed with h_i h_j and written with the vectors
//   D = sum_i |c_i - b_i| h_i,  Ca = sum_i |c_i| h_i,  B = sum_i |b_i| h_i,
//   sum_ij |H_a,ij - H_0,ij| h_i h_j <= D^T |A_a| Ca + B^T |A_a| D + B^T |A_a - A_0| B.
// These are formed in the extended type from the models' own values; the
// doubles that hold H_0 (ComposeCurvature) differ from b_i^T A_0 b_j by a
// few parts in 2^53, which 2^-40 of the bound K_0 of the reference's
// quadratic part covers, and those that would hold H_a likewise, covered by
// 2^-48 of Ca^T |A_a| Ca (at least sum_ij |H_a,ij| h_i h_j), so the bound
// holds whichever of the extended or the held coefficients the set's model
// is read with. Everything is rounded up by 2^-40.
double Coupling(const SetModel& m, const SliceReference& ref) {
  using geodesy::Real;
  const double* h = Offsets().half;
  double lin = 0;
  for (int i = 0; i < 6; ++i)
    lin += (std::fabs(m.g[i].X - ref.g[i].X) + std::fabs(m.g[i].Y - ref.g[i].Y)) * h[i];
  Real Du = 0, Dw = 0, Cu = 0, Cw = 0;
  for (int i = 0; i < 6; ++i) {
    Du += std::fabs(m.map.cu[i] - ref.cu[i]) * h[i];
    Dw += std::fabs(m.map.cw[i] - ref.cw[i]) * h[i];
    Cu += std::fabs(m.map.cu[i]) * h[i];
    Cw += std::fabs(m.map.cw[i]) * h[i];
  }
  Real quad = 0;
  for (int coordinate = 0; coordinate < 2; ++coordinate) {
    const Hessian A = HessianOf(coordinate == 0 ? m.proj.X : m.proj.Y);
    const Hessian A0 = coordinate == 0 ? ref.hessX : ref.hessY;
    const Hessian dA{A.uu - A0.uu, A.uw - A0.uw, A.ww - A0.ww};
    quad += Form(A, Du, Dw, Cu, Cw) + Form(A, ref.Bu, ref.Bw, Du, Dw) + Form(dA, ref.Bu, ref.Bw, ref.Bu, ref.Bw);
  }
  const Real held = 0x1p-40L * (ref.K[0].X + ref.K[0].Y) +
                    0x1p-48L * (Form(HessianOf(m.proj.X), Cu, Cw, Cu, Cw) + Form(HessianOf(m.proj.Y), Cu, Cw, Cu, Cw));
  return static_cast<double>(UP * (lin + quad / 2 + held)) * UP;
}

// A stage-one set in a slice's table.
struct Entry {
  double pX, pY;    // p_a (metres)
  double r;         // r_a (metres)
  std::uint32_t set;  // stage-one set index
};
static_assert(SETS < (std::uint64_t{1} << 32));

// A pair the table could not rule out.
struct Candidate {
  std::uint64_t combination;
  double lowerBound;  // metres
};

// The p_a of a slice in a grid of square cells over their bounding box,
// entries sorted by cell.
class Table {
 public:
  // The entries' bounding box, largest r and largest |pX| + |pY|.
  void Measure(const std::vector<Entry>& entries) {
    lo_ = {entries[0].pX, entries[0].pY};
    hi_ = lo_;
    rMax_ = 0;
    double pMax = 0;
    for (const Entry& e : entries) {
      lo_ = {std::min(lo_.X, e.pX), std::min(lo_.Y, e.pY)};
      hi_ = {std::max(hi_.X, e.pX), std::max(hi_.Y, e.pY)};
      rMax_ = std::max(rMax_, e.r);
      pMax = std::max(pMax, std::fabs(e.pX) + std::fabs(e.pY));
    }
    pMax_ = pMax;
    const double n = static_cast<double>(entries.size());
    const double w = hi_.X - lo_.X, h = hi_.Y - lo_.Y;
    // About one entry a cell, at most 2048 cells a side; any positive size
    // serves a table whose entries all coincide.
    cell_ = std::max({std::sqrt(w * h / n), std::max(w, h) / 2048, 1e-12 * (1 + pMax)});
    nx_ = static_cast<int>(std::min(w / cell_, 2048.0)) + 1;
    ny_ = static_cast<int>(std::min(h / cell_, 2048.0)) + 1;
    // Slack for the cells' edges: a p whose cell index is j lies within
    // [lo + j cell - slack, lo + (j + 1) cell + slack], the quotient and the
    // edges being within a few units in the last place of values no larger
    // than |lo| + (n + 1) cell.
    slack_ = 0x1p-40 * (std::fabs(lo_.X) + std::fabs(lo_.Y) + (nx_ + ny_ + 2) * cell_);
  }

  // Sorts the measured entries into their cells.
  void Index(const std::vector<Entry>& entries) {
    start_.assign(static_cast<std::size_t>(nx_) * ny_ + 1, 0);
    std::vector<std::uint32_t> cellOf(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      cellOf[i] = static_cast<std::uint32_t>(Row(entries[i].pY) * nx_ + Col(entries[i].pX));
      ++start_[cellOf[i] + 1];
    }
    for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
    entries_.resize(entries.size());
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < entries.size(); ++i) entries_[fill[cellOf[i]]++] = entries[i];
  }

  Vec Centre() const { return {(lo_.X + hi_.X) / 2, (lo_.Y + hi_.Y) / 2}; }
  // Half-widths of the box about Centre(), rounded up.
  Vec Half() const {
    return {(hi_.X - lo_.X) / 2 + slack_, (hi_.Y - lo_.Y) / 2 + slack_};
  }
  double RMax() const { return rMax_; }
  double PMax() const { return pMax_; }

  // Calls visit(entry) for every entry within radius() of x (and perhaps
  // more); radius() is read again for each row of cells, so a bound that
  // falls during the lookup narrows the rest of it.
  template <class Radius, class Visit>
  void Query(Vec x, const Radius& radius, const Visit& visit) const {
    double R = Clamp(x, radius());
    if (x.Y + R < lo_.Y - slack_ || x.Y - R > hi_.Y + slack_) return;
    if (x.X + R < lo_.X - slack_ || x.X - R > hi_.X + slack_) return;
    const int r0 = Row(x.Y - R), r1 = Row(x.Y + R);
    for (int j = r0; j <= r1; ++j) {
      if (j > r0) R = Clamp(x, radius());
      const double yLo = lo_.Y + j * cell_ - slack_, yHi = lo_.Y + (j + 1) * cell_ + slack_;
      const double dy = std::max({0.0, yLo - x.Y, x.Y - yHi});
      if (dy > R) continue;
      const double w = std::sqrt(R * R - dy * dy) * UP + slack_;
      if (x.X + w < lo_.X - slack_ || x.X - w > hi_.X + slack_) continue;
      const std::size_t row = static_cast<std::size_t>(j) * nx_;
      const std::uint32_t e0 = start_[row + Col(x.X - w)], e1 = start_[row + Col(x.X + w) + 1];
      for (std::uint32_t e = e0; e < e1; ++e) visit(entries_[e]);
    }
  }

 private:
  // The radius, widened by 2^-40 for the rounding of the disc's edges, and
  // no larger than what reaches every corner of the box (so that its square
  // stays finite).
  double Clamp(Vec x, double R) const {
    const double reach = std::fabs(x.X - Centre().X) + std::fabs(x.Y - Centre().Y) + (hi_.X - lo_.X) +
                         (hi_.Y - lo_.Y) + cell_;
    return std::min(R, reach) * UP + slack_;
  }
  // Cell indices: rounded operations are monotonic, so a value between two
  // others has an index between theirs.
  static int Index(double v, int n) {
    if (!(v > 0)) return 0;
    return v >= n - 1 ? n - 1 : static_cast<int>(v);
  }
  int Col(double x) const { return Index(std::floor((x - lo_.X) / cell_), nx_); }
  int Row(double y) const { return Index(std::floor((y - lo_.Y) / cell_), ny_); }

  Vec lo_{}, hi_{};
  double cell_ = 1, slack_ = 0, rMax_ = 0, pMax_ = 0;
  int nx_ = 1, ny_ = 1;
  std::vector<std::uint32_t> start_;
  std::vector<Entry> entries_;
};

// Combinations under one value of each stage-two axis.
constexpr std::uint64_t WY_NODE = CombinationsFrom(WZ2);
constexpr std::uint64_t WX_NODE = CombinationsFrom(WY2);
constexpr std::uint64_t TRANSLATION_NODE = CombinationsFrom(WX2);
constexpr int NX = SEARCH_AXES[DX2].count, NY = SEARCH_AXES[DY2].count, NZ = SEARCH_AXES[DZ2].count;
constexpr int NWX = SEARCH_AXES[WX2].count, NWY = SEARCH_AXES[WY2].count, NWZ = SEARCH_AXES[WZ2].count;

// What one worker gathers.
struct alignas(64) WorkerState {
  std::vector<Candidate> candidates;
  std::size_t thinAt = std::size_t{1} << 14;
  bool full = false;  // more candidates than the worker's share of the cap
  std::unique_ptr<ModelCache> cache;
  PruneStats stats;
  SplitStats split;
};

class SplitDriver {
 public:
  SplitDriver(const CalibrationInput& in, std::uint64_t first, std::uint64_t count, const PruneGoal& goal,
              unsigned threads)
      : in_(in), goal_(goal), first_(first), end_(first + count), threads_(threads), workers_(threads) {
    for (WorkerState& w : workers_) w.cache = std::make_unique<ModelCache>(in);
  }

  std::optional<SearchBest> Run(PrunedReceiver& receiver, PruneStats& stats, SplitStats& split) {
    const std::uint64_t firstSet = first_ / STAGE_TWO_COMBINATIONS;
    const std::uint64_t lastSet = (end_ - 1) / STAGE_TWO_COMBINATIONS;
    // The slices' references, the slice nearest the control point first, so
    // that its bound narrows the others' lookups.
    struct Slice {
      int k;
      bool modelled;
      SliceReference ref;
      geodesy::Real reach;  // SliceReach
    };
    std::vector<Slice> slices;
    {
      const MaskedTraps masked;
      for (int k = 0; k < ModelCache::SLOTS; ++k) {
        if (lastSet - firstSet + 1 < static_cast<std::uint64_t>(ModelCache::SLOTS) &&
            !HasSetOfSlice(firstSet, lastSet, k))
          continue;
        Slice s{k, true, {}, 0};
        s.modelled = BuildReference(in_, k, *workers_[0].cache, s.ref, firstSet, lastSet);
        if (!s.modelled) s.ref.lower = std::numeric_limits<double>::infinity();
        s.reach = s.modelled ? SliceReach(in_, k, s.ref, *workers_[0].cache) : 0;
        slices.push_back(s);
      }
    }
    std::stable_sort(slices.begin(), slices.end(),
                     [](const Slice& a, const Slice& b) { return a.ref.lower < b.ref.lower; });
    std::vector<std::uint32_t> exhaustive;
    std::uint64_t decided = 0;
    for (Slice& s : slices) {
      // A slice whose every distance exceeds the bound in force is left out
      // whole, its sets' models not built.
      if (s.modelled && s.ref.lower - s.reach > Bound()) {
        ++split.slicesBounded;
      } else {
        if (!SearchSlice(s.k, s.modelled ? &s.ref : nullptr, firstSet, lastSet, exhaustive)) return std::nullopt;
        if (abort_.load()) return std::nullopt;
      }
      decided += CombinationsOfSlice(firstSet, lastSet, s.k);
      receiver.Advanced(decided);
    }
    // Each worker's candidates against the last bound, in combination order,
    // in place; they are merged as they are evaluated.
    const double bound = Bound();
    std::size_t total = 0;
    for (WorkerState& w : workers_) {
      std::vector<Candidate>& v = w.candidates;
      v.erase(std::remove_if(v.begin(), v.end(), [bound](const Candidate& c) { return c.lowerBound > bound; }),
              v.end());
      v.shrink_to_fit();
      std::sort(v.begin(), v.end(),
                [](const Candidate& a, const Candidate& b) { return a.combination < b.combination; });
      total += v.size();
    }
    std::sort(exhaustive.begin(), exhaustive.end());
    for (WorkerState& w : workers_) {
      stats.sets += w.stats.sets;
      stats.setsExhaustive += w.stats.setsExhaustive;
      stats.nodes += w.stats.nodes;
      split.queries += w.split.queries;
      split.tested += w.split.tested;
    }
    split.slices += slices.size();
    split.candidates += total;
    stats.evaluated += total;

    SearchBest best;
    std::size_t x = 0;
    const auto exhaustiveUpTo = [&](std::uint64_t before) {
      for (; x < exhaustive.size() && exhaustive[x] * STAGE_TWO_COMBINATIONS < before; ++x) {
        const std::uint64_t base = exhaustive[x] * STAGE_TWO_COMBINATIONS;
        const std::uint64_t lo = std::max(base, first_), hi = std::min(base + STAGE_TWO_COMBINATIONS, end_);
        receiver.Exhaustive(lo, hi, best);
        receiver.Decided(hi, best);
      }
    };
    // The candidates' exact evaluations, a block at a time in parallel; the
    // calling thread then folds each block in combination order. The
    // workers' sorted runs are merged through a heap of their heads.
    constexpr std::size_t BLOCK = std::size_t{1} << 16, CHUNK = 256;
    struct Head {
      std::uint64_t combination;
      std::size_t worker, next;
      bool operator>(const Head& o) const { return combination > o.combination; }
    };
    std::vector<Head> heads;
    for (std::size_t w = 0; w < workers_.size(); ++w)
      if (!workers_[w].candidates.empty()) heads.push_back({workers_[w].candidates[0].combination, w, 1});
    std::make_heap(heads.begin(), heads.end(), std::greater<>());
    std::vector<std::uint64_t> block;
    block.reserve(std::min(total, BLOCK));
    std::vector<Evaluation> evaluations(std::min(total, BLOCK));
    std::uint64_t lastSetSeen = ~std::uint64_t{0};
    while (!heads.empty()) {
      block.clear();
      while (!heads.empty() && block.size() < BLOCK) {
        std::pop_heap(heads.begin(), heads.end(), std::greater<>());
        Head& h = heads.back();
        block.push_back(h.combination);
        const std::vector<Candidate>& v = workers_[h.worker].candidates;
        if (h.next < v.size()) {
          h.combination = v[h.next++].combination;
          std::push_heap(heads.begin(), heads.end(), std::greater<>());
        } else {
          heads.pop_back();
        }
      }
      const std::size_t n = block.size();
      ParallelFor(threads_, (n + CHUNK - 1) / CHUNK, [&](std::size_t i, unsigned) {
        const std::size_t end = std::min(n, (i + 1) * CHUNK);
        for (std::size_t c = i * CHUNK; c < end; ++c) evaluations[c] = EvaluatePoint(in_, SetAt(PositionOf(block[c])));
      });
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t c = block[i];
        exhaustiveUpTo(c);
        const Evaluation& e = evaluations[i];
        if (goal_.within && e.distance <= goal_.limit) receiver.Keep({c, e});
        RecordDistance(best, e.distance, c, SetAt(PositionOf(c)));
        if (c / STAGE_TWO_COMBINATIONS != lastSetSeen) {
          lastSetSeen = c / STAGE_TWO_COMBINATIONS;
          ++stats.setsVisited;
        }
      }
    }
    for (WorkerState& w : workers_) std::vector<Candidate>().swap(w.candidates);
    exhaustiveUpTo(end_);
    receiver.Decided(end_, best);
    return best;
  }

 private:
  // The range's combinations in the sets of slice k (m1 index k): set s has
  // m1 index s mod the m1 count, and the first and last sets may hold only
  // part of their combinations.
  std::uint64_t CombinationsOfSlice(std::uint64_t firstSet, std::uint64_t lastSet, int k) const {
    const std::uint64_t slices = static_cast<std::uint64_t>(ModelCache::SLOTS);
    const auto upTo = [&](std::uint64_t s) {  // sets 0 .. s-1 of slice k
      const std::uint64_t kk = static_cast<std::uint64_t>(k);
      return s > kk ? (s - kk - 1) / slices + 1 : 0;
    };
    std::uint64_t n = (upTo(lastSet + 1) - upTo(firstSet)) * STAGE_TWO_COMBINATIONS;
    const auto inSlice = [&](std::uint64_t s) { return s % slices == static_cast<std::uint64_t>(k); };
    if (inSlice(firstSet)) n -= first_ - firstSet * STAGE_TWO_COMBINATIONS;
    if (inSlice(lastSet)) n -= (lastSet + 1) * STAGE_TWO_COMBINATIONS - end_;
    return n;
  }

  bool HasSetOfSlice(std::uint64_t firstSet, std::uint64_t lastSet, int k) const {
    for (std::uint64_t s = firstSet; s <= lastSet; ++s)
      if (static_cast<int>(s % ModelCache::SLOTS) == k) return true;
    return false;
  }

  double Bound() const {
    const double b = shared_.Get();
    return goal_.within ? std::max(b, goal_.limit) : b;
  }

  // Tabulates slice k's sets of the range and streams the stage-two offsets
  // past the table; false when the candidates outgrow the cap. Without a
  // reference no set of the slice has a model: all go to the exhaustive
  // evaluation.
  bool SearchSlice(int k, const SliceReference* reference, std::uint64_t firstSet, std::uint64_t lastSet,
                   std::vector<std::uint32_t>& exhaustive) {
    // Slice k holds the sets s = 13 j + k.
    const std::uint64_t S = ModelCache::SLOTS;
    const std::uint64_t jLo = firstSet <= static_cast<std::uint64_t>(k) ? 0 : (firstSet - k + S - 1) / S;
    const std::uint64_t jHi = (lastSet - k) / S;  // inclusive
    if (lastSet < static_cast<std::uint64_t>(k) || jLo > jHi) return true;
    const std::uint64_t n = jHi - jLo + 1;
    if (reference == nullptr) {
      for (std::uint64_t j = jLo; j <= jHi; ++j) exhaustive.push_back(static_cast<std::uint32_t>(j * S + k));
      return true;
    }
    const SliceReference& ref = *reference;
    std::vector<Entry>& entries = entries_;
    std::vector<std::uint8_t>& state = state_;  // 1: entry, 2: no model
    entries.resize(n);
    state.assign(n, 0);
    constexpr std::size_t CHUNK = 1024;
    ParallelFor(threads_, (n + CHUNK - 1) / CHUNK, [&](std::size_t c, unsigned w) {
      WorkerState& ws = workers_[w];
      const std::uint64_t end = std::min<std::uint64_t>(n, (c + 1) * CHUNK);
      SetModel m;
      for (std::uint64_t i = c * CHUNK; i < end; ++i) {
        const std::uint64_t s = (jLo + i) * S + k;
        ++ws.stats.sets;
        if (!BuildSetModel(in_, SetOf(s), k, ws.cache.get(), m)) {
          ++ws.stats.setsExhaustive;
          state[i] = 2;
          continue;
        }
        entries[i] = {m.p.X, m.p.Y, UP * (Coupling(m, ref) + m.E), static_cast<std::uint32_t>(s)};
        state[i] = 1;
      }
    });
    std::size_t kept = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
      if (state[i] == 1) entries[kept++] = entries[i];
      if (state[i] == 2) exhaustive.push_back(static_cast<std::uint32_t>((jLo + i) * S + k));
    }
    entries.resize(kept);
    if (entries.empty()) return true;
    Table table;
    table.Measure(entries);
    const double delta = 0x1p-40 * (table.PMax() + ref.M);
    // The whole slice at once: every t free, every p in the box.
    ++workers_[0].stats.nodes;
    if (NodeBound(Subtree{table.Centre(), ref.g, Offsets().half, 6, ref.K[0] + table.Half()}, table.RMax() + 2 * delta) >
        Bound())
      return true;
    table.Index(entries);
    ParallelFor(threads_, static_cast<std::size_t>(NX) * NY + 1, [&](std::size_t u, unsigned w) {
      if (abort_.load(std::memory_order_relaxed)) return;
      if (u == 0) return;  // the root, bounded below by every unit
      StreamUnit(static_cast<int>((u - 1) / NY), static_cast<int>((u - 1) % NY), ref, table, delta,
                 workers_[w]);
    });
    return !abort_.load();
  }

  // Streams the offsets with dx2 = ix, dy2 = iy past the table.
  void StreamUnit(int ix, int iy, const SliceReference& ref, const Table& table, double delta,
                  WorkerState& ws) {
    const AxisOffsets& o = Offsets();
    const double* h = o.half;
    const Vec bc = table.Centre(), bh = table.Half();
    const double reach = table.RMax() + 2 * delta;
    const Vec* H3 = ref.H[3];
    const Vec* H4 = ref.H[4];
    const Vec* H5 = ref.H[5];
    const double tx = o.t[0][ix], ty = o.t[1][iy];
    for (int iz = 0; iz < NZ; ++iz) {
      const double tz = o.t[2][iz];
      const Vec VT = tx * ref.g[0] + ty * ref.g[1] + tz * ref.g[2] + (0.5 * tx * tx) * ref.H[0][0] +
                     (0.5 * ty * ty) * ref.H[1][1] + (0.5 * tz * tz) * ref.H[2][2] + (tx * ty) * ref.H[0][1] +
                     (tx * tz) * ref.H[0][2] + (ty * tz) * ref.H[1][2];
      Vec G[3];
      for (int r = 0; r < 3; ++r)
        G[r] = ref.g[3 + r] + tx * ref.H[3 + r][0] + ty * ref.H[3 + r][1] + tz * ref.H[3 + r][2];
      ++ws.stats.nodes;
      if (NodeBound(Subtree{VT + bc, G, h + 3, 3, ref.K[3] + bh}, reach) > Bound()) continue;
      const std::uint64_t baseT =
          ((static_cast<std::uint64_t>(ix) * NY + iy) * NZ + iz) * TRANSLATION_NODE;
      for (int kx = 0; kx < NWX; ++kx) {
        const double tk = o.t[3][kx];
        const Vec VX = VT + tk * G[0] + (0.5 * tk * tk) * H3[3];
        const Vec GY[2] = {G[1] + tk * H4[3], G[2] + tk * H5[3]};
        ++ws.stats.nodes;
        if (NodeBound(Subtree{VX + bc, GY, h + 4, 2, ref.K[4] + bh}, reach) > Bound()) continue;
        const std::uint64_t baseX = baseT + static_cast<std::uint64_t>(kx) * WX_NODE;
        for (int j = 0; j < NWY; ++j) {
          const double tj = o.t[4][j];
          const Vec VY = VX + tj * GY[0] + (0.5 * tj * tj) * H4[4];
          const Vec Gr = GY[1] + tj * H5[4];
          ++ws.stats.nodes;
          if (NodeBound(Subtree{VY + bc, &Gr, h + 5, 1, ref.K[5] + bh}, reach) > Bound()) continue;
          const std::uint64_t baseY = baseX + static_cast<std::uint64_t>(j) * WY_NODE;
          // The wz2 values whose G can bring a p of the box within reach, one
          // coordinate at a time.
          const double R = Bound() + reach;
          const IndexRange zs = Intersect(
              Candidates(o.Line(5), Slab{VY.X + bc.X, Gr.X, bh.X + ref.K[5].X + R}),
              Candidates(o.Line(5), Slab{VY.Y + bc.Y, Gr.Y, bh.Y + ref.K[5].Y + R}));
          if (abort_.load(std::memory_order_relaxed)) return;
          for (int z = zs.first; z < zs.last; ++z) {
            const double tr = o.t[5][z];
            const Vec q = VY + tr * Gr + (0.5 * tr * tr) * H5[5];
            Lookup(q, baseY + static_cast<std::uint64_t>(z), table, delta, ws);
          }
        }
      }
    }
  }

  // Every entry a of the table near -q: its pair with line t of its set.
  void Lookup(Vec q, std::uint64_t t, const Table& table, double delta, WorkerState& ws) {
    ++ws.split.queries;
    const double rMax = table.RMax();
    table.Query({-q.X, -q.Y}, [&] { return Bound() + rMax + delta; }, [&](const Entry& e) {
      ++ws.split.tested;
      const double sX = e.pX + q.X, sY = e.pY + q.Y;
      const double d = std::sqrt(sX * sX + sY * sY);
      const std::uint64_t c = e.set * STAGE_TWO_COMBINATIONS + t;
      if (c < first_ || c >= end_) return;
      const double margin = e.r + delta;
      shared_.Lower(d + margin);
      const double lower = d - margin;
      if (lower > Bound()) return;
      if (ws.full) return;  // the search declines: the rest of the lookup is moot
      ws.candidates.push_back({c, lower});
      if (ws.candidates.size() >= ws.thinAt) Thin(ws);
    });
  }

  // Drops the candidates the bound now rules out; declines when the rest
  // exceed the cap.
  void Thin(WorkerState& ws) {
    if (ws.candidates.size() < ws.thinAt) return;
    const double bound = Bound();
    std::size_t kept = 0;
    for (const Candidate& c : ws.candidates)
      if (!(c.lowerBound > bound)) ws.candidates[kept++] = c;
    ws.candidates.resize(kept);
    // Each worker holds at most its share of the cap: the search's memory
    // stays bounded whatever the limit keeps.
    const std::size_t share = CANDIDATE_CAP / threads_;
    if (kept > share) {
      ws.full = true;
      abort_.store(true);
    }
    if (kept >= ws.thinAt / 2) ws.thinAt = std::min(2 * ws.thinAt, share + 1);
  }

  const CalibrationInput& in_;
  const PruneGoal goal_;
  const std::uint64_t first_, end_;
  const unsigned threads_;
  std::vector<WorkerState> workers_;
  std::vector<Entry> entries_;        // a slice's entries as they are built
  std::vector<std::uint8_t> state_;   // and which sets have none
  alignas(64) SharedBound shared_;
  std::atomic<bool> abort_{false};
};

}  // namespace

std::optional<SearchBest> SplitSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                                      const PruneGoal& goal, unsigned threads, PrunedReceiver& receiver,
                                      PruneStats& stats, SplitStats& split, std::uint64_t minSets) {
  split.declined = true;
  if (count == 0) return std::nullopt;
  const std::uint64_t sets = (first + count - 1) / STAGE_TWO_COMBINATIONS - first / STAGE_TWO_COMBINATIONS + 1;
  if (sets < minSets) return std::nullopt;
  PruneStats own;
  SplitStats ownSplit;
  SplitDriver driver(input, first, count, goal, std::clamp(threads, 1u, MAX_WORKERS));
  std::optional<SearchBest> best = driver.Run(receiver, own, ownSplit);
  if (!best) return std::nullopt;
  stats.sets += own.sets;
  stats.setsVisited += own.setsVisited;
  stats.setsExhaustive += own.setsExhaustive;
  stats.nodes += own.nodes;
  stats.evaluated += own.evaluated;
  split = ownSplit;
  split.declined = false;
  return best;
}

SearchBest ExactSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                       const PruneGoal& goal, unsigned threads, PrunedReceiver& receiver, PruneStats& stats) {
  SplitStats split;
  if (std::optional<SearchBest> best =
          SplitSearch(input, first, count, goal, threads, receiver, stats, split, SPLIT_MIN_SETS))
    return *best;
  return PrunedSearch(input, first, count, goal, threads, receiver, stats);
}

SearchBest ExactSearch(const CalibrationInput& input, const Grid& grid, std::uint64_t first,
                       std::uint64_t count, const PruneGoal& goal, unsigned threads, PrunedReceiver& receiver,
                       PruneStats& stats) {
  // The slices' tables are laid out for the built-in grid's axes; a grid the
  // user sets is searched by the per-set walk, which reads its axes.
  if (!grid.IsBuiltIn()) return PrunedSearch(input, grid, first, count, goal, threads, receiver, stats);
  return ExactSearch(input, first, count, goal, threads, receiver, stats);
}

std::optional<double> SliceLowerBound(const CalibrationInput& input, int k) {
  const MaskedTraps masked;
  ModelCache cache(input);
  SliceReference ref;
  if (!BuildReference(input, k, cache, ref, 0, SETS - 1)) return std::nullopt;
  const geodesy::Real reach = SliceReach(input, k, ref, cache);
  if (!(reach < std::numeric_limits<geodesy::Real>::infinity())) return std::nullopt;
  // Rounded down by a part in 2^40 of its size, more than the rounding of
  // the difference and of the double that holds it.
  const geodesy::Real difference = geodesy::Real{ref.lower} - reach;
  const geodesy::Real lower = difference - std::fabs(difference) * 0x1p-40L - 0x1p-1000L;
  return static_cast<double>(lower);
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
