#include "calibration/search/bound/set_bound.hpp"

#include <algorithm>
#include <cfenv>
#include <optional>

#include "calibration/platform/fp_environment.hpp"
#include "geodesy/angle_units.hpp"

namespace calibration::pruning {
namespace {

using geodesy::DEG_TO_RAD;
using geodesy::RAD_TO_DEG;
using geodesy::Real;

constexpr int FAULTS = TRAPPED_FAULTS;

// Largest margin E (metres) with which a set is searched by its model.
constexpr double MARGIN_MAX = 1e-3;

// |x| 2^-52: at least the spacing of doubles near x.
Real Ulp(Real x) { return std::fabs(x) * 0x1p-52L; }

// Largest distance (degrees) of a set's centre from a cached model's
// reference at which the model is used again (about 2 m).
constexpr Real REUSE_DEGREES = 2e-5L;

// The affine map of one stage-one set, from the stage-two datum shift's
// point terms at the stage-one point (datum_shift.hpp): the translation,
// rotation and scale terms are those terms times the parameters. The terms
// are formed with the double functions: each sine, cosine, tangent and
// power is then within a unit in the last place of a double of the line's
// own, every coefficient and the centre within a few parts in 10^16 of the
// line's (BuildSetModel takes 64 units of the largest sum). Where the line's
// terms would divide by zero or overflow, these are of a size the
// certification rejects, or they make the margin exceed MARGIN_MAX.
StageTwoMap MapStageTwo(const StageOnePoint& p1, const AxisOffsets& o, double m2) {
  const geodesy::ShiftPointTerms t = geodesy::ShiftPointTermsWith<geodesy::DoubleFunctions>(
      geodesy::ShiftEllipsoidTerms(PZ90, KRASSOVSKY), {p1.B1rad, p1.L1rad, p1.H1});
  const Real sinB = t.sinB, cosB = t.cosB, sinL = t.sinL, cosL = t.cosL;
  const Real rhoM = t.rhoM, rhoN = t.rhoN, rotB = t.rotB, tanE = t.tanE, C12 = t.C12;
  const Real Cm = geodesy::ShiftScaleLatitudeTerm(t, -m2);
  const double B = p1.B1rad, L = p1.L1rad;

  StageTwoMap s{};
  // Parameters are held for SK-42 -> PZ-90 and negated: dX = -dx2, ...
  s.cu[0] = rhoM * cosL * sinB / geodesy::SECONDS_PER_DEGREE;
  s.cu[1] = rhoM * sinL * sinB / geodesy::SECONDS_PER_DEGREE;
  s.cu[2] = -rhoM * cosB / geodesy::SECONDS_PER_DEGREE;
  s.cu[3] = sinL * rotB / geodesy::SECONDS_PER_DEGREE;
  s.cu[4] = -cosL * rotB / geodesy::SECONDS_PER_DEGREE;
  s.cu[5] = 0;
  s.cw[0] = rhoN * sinL / geodesy::SECONDS_PER_DEGREE;
  s.cw[1] = -rhoN * cosL / geodesy::SECONDS_PER_DEGREE;
  s.cw[2] = 0;
  s.cw[3] = -tanE * cosL / geodesy::SECONDS_PER_DEGREE;
  s.cw[4] = -tanE * sinL / geodesy::SECONDS_PER_DEGREE;
  s.cw[5] = Real{1} / geodesy::SECONDS_PER_DEGREE;
  Real dB = (rhoM * C12 - Cm) / geodesy::SECONDS_PER_DEGREE, dL = 0;
  for (int a = 0; a < 6; ++a) {
    dB += s.cu[a] * o.mid[a];
    dL += s.cw[a] * o.mid[a];
  }
  s.B2Mid = Real{B} * RAD_TO_DEG + dB;
  s.L2Mid = Real{L} * RAD_TO_DEG + dL;
  return s;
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
      U += std::fabs(m.map.cu[a]) * m.offsets->half[a];
      W += std::fabs(m.map.cw[a]) * m.offsets->half[a];
    }
    // Rounded up by a part in 2^40, more than the rounding of these sums.
    const Real up = 1 + 0x1p-40L;
    m.K[f] = {static_cast<double>(up * (std::fabs(X.duu) * U * U + 2 * std::fabs(X.duw) * U * W + std::fabs(X.dww) * W * W) / 2),
              static_cast<double>(up * (std::fabs(Y.duu) * U * U + 2 * std::fabs(Y.duw) * U * W + std::fabs(Y.dww) * W * W) / 2)};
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

// Builds the set's model; false when the set must be evaluated exhaustively:
// a fault flag was raised, a value is too large for the argument above, or
// the projection model does not apply (the set spans too much).
//
// Certified values: |B1|, |L1| and the axial meridian <= 1e5 degrees, the corrections' terms
// <= 1e3 degrees, |H1| <= 1e200 m, |Xc|, |Yc| <= 1e300 m, and no flag in the
// set's own terms. Then every value a line forms stays finite: B2, L2 within
// 1.1e5 degrees, |l| < 4e3, the series below 1e30 m, |dx|, |dy| below 1.1e300
// and their squares are formed in the extended type; a line divides only by
// the constants 3600 and rho and takes no root of a negative value.
bool BuildSetModel(const CalibrationInput& in, const ParameterSet& set, int m1Index,
                   ModelCache* cache, SetModel& m) {
  return BuildSetModel(in, Offsets(), set, m1Index, cache, m);
}

bool BuildSetModel(const CalibrationInput& in, const AxisOffsets& o, const ParameterSet& set,
                   int m1Index, ModelCache* cache, SetModel& m) {
  std::feclearexcept(FE_ALL_EXCEPT);
  const StageOnePoint p1 =
      cache != nullptr && cache->stageOneSound ? StageOne(cache->stageOne, in, set) : StageOne(in, set);
  m.offsets = &o;
  m.map = MapStageTwo(p1, o, set.m2);
  const StageTwoMap& s = m.map;
  Real sumB = 0, sumL = 0, spreadB = 0, spreadL = 0;
  for (int a = 0; a < 6; ++a) {
    const Real vmax = std::fabs(o.mid[a]) + o.half[a];
    sumB += std::fabs(s.cu[a]) * vmax;
    sumL += std::fabs(s.cw[a]) * vmax;
    spreadB += std::fabs(s.cu[a]) * o.half[a];
    spreadL += std::fabs(s.cw[a]) * o.half[a];
  }
  sumB += std::fabs(s.B2Mid - Real{p1.B1rad} * RAD_TO_DEG);
  const Real B1 = Real{p1.B1rad} * RAD_TO_DEG, L1 = Real{p1.L1rad} * RAD_TO_DEG;
  const bool certified =
      std::fetestexcept(FAULTS) == 0 && std::fabs(B1) <= 1e5L && std::fabs(L1) <= 1e5L &&
      std::fabs(in.axialMeridian) <= 1e5 && sumB <= 1e3L && sumL <= 1e3L &&
      std::fabs(p1.H1) <= 1e200 && std::fabs(in.controlX) <= 1e300 && std::fabs(in.controlY) <= 1e300;
  if (!certified) return false;

  const int slot = m1Index % ModelCache::SLOTS;
  if (cache != nullptr && cache->valid[slot] &&
      std::fabs(s.B2Mid - cache->model[slot].B) <= REUSE_DEGREES &&
      std::fabs(s.L2Mid - cache->model[slot].L) <= REUSE_DEGREES) {
    m.proj = cache->model[slot];
  } else {
    m.proj = geodesy::ModelProjection(static_cast<double>(s.B2Mid), static_cast<double>(s.L2Mid), in.axialMeridian);
    if (cache != nullptr) {
      cache->model[slot] = m.proj;
      cache->valid[slot] = true;
    }
  }
  const double Bref = m.proj.B, Lref = m.proj.L;
  // Largest displacement from the reference, with room for the rounding of
  // the reference and of the held B2, L2.
  const Real du = spreadB + std::fabs(s.B2Mid - Bref) + 1e-9L;
  const Real dw = spreadL + std::fabs(s.L2Mid - Lref) + 1e-9L;
  const std::optional<Real> remainder = geodesy::RemainderBound(m.proj, du, dw);
  if (!remainder) return false;
  const geodesy::QuadraticForm& X = m.proj.X;
  const geodesy::QuadraticForm& Y = m.proj.Y;
  m.u0 = s.B2Mid - Bref;
  m.w0 = s.L2Mid - Lref;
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
  const Real Ymag = std::fabs(Y.value) + geodesy::FALSE_EASTING + gradU * du + gradW * dw;
  const Real betaAbs = (std::fabs(Bref) + du) * DEG_TO_RAD;
  const Real lAbs = (std::fabs(Lref - in.axialMeridian) + dw) * geodesy::SECONDS_PER_DEGREE / geodesy::RHO_PROJECTION;
  const Real line = 4 * (Ulp(Xmag) + 2 * Ulp(Ymag)) + 1e-12L +
                    (m.proj.MX + m.proj.MY) * (0x1p-58L + 0x1p-53L * (betaAbs + lAbs));
  const Real errB = 4 * Ulp(std::fabs(Bref) + du) + 64 * Ulp(sumB);
  const Real errL = 4 * Ulp(std::fabs(Lref) + dw) + 64 * Ulp(sumL) + 4 * Ulp(std::fabs(Lref - in.axialMeridian) + dw);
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
