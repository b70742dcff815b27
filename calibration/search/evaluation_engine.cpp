#include "calibration/search/evaluation_engine.hpp"

#include <cfenv>
#include <cmath>

#include "calibration/console/fp_environment.hpp"
#include "geodesy/angle_units.hpp"

namespace calibration {
namespace {

using geodesy::DEG_TO_RAD;
using geodesy::RAD_TO_DEG;
using geodesy::Real;

constexpr int DX1 = 0, M1 = 4, DX2 = 5, DZ2 = 7, WX2 = 8, WY2 = 9, WZ2 = 10;
constexpr int WX_COUNT = SEARCH_AXES[WX2].count;
constexpr int WY_COUNT = SEARCH_AXES[WY2].count;
constexpr int WZ_COUNT = SEARCH_AXES[WZ2].count;
constexpr int FAULTS = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;

// Keeps a value that is computed only for the faults it may raise.
inline void Keep(double v) { asm volatile("" : : "m"(v)); }

// Terms of the stage-two datum shift (PZ-90 -> Krassovsky) that depend only on
// the stage-one point; names follow DatumShift. Rotation tables hold the
// rotation products for every value of the wx2 and wy2 axes.
struct StageTwoTerms {
  double a, e2, da, de2, M, N;
  Real sinB, cosB, sinL, cosL, rotB;
  Real C12;     // (N/a) e2 sinB cosB da + (N^2/a^2 + 1) N sinB cosB de2 / 2
  Real rhoM;    // rho / (M + H)
  Real Cm;      // rho e2 m sinB cosB
  Real rhoN;    // rho / ((N + H) cosB)
  Real tanE;    // tanB (1 - e2)
  Real H12;     // -(a/N) da + N sin^2 B de2 / 2
  Real NesC;    // N e2 sinB cosB
  Real h6;      // (a^2/N + H) m
  Real B1deg;   // B1 (radians) -> degrees, kept unrounded
  Real L1deg;   // L1 (radians) -> degrees, kept unrounded
  Real wxSinRot[WX_COUNT], wxCos[WX_COUNT], wxRhoSin[WX_COUNT];
  Real wyCosRot[WY_COUNT], wySin[WY_COUNT], wyRhoCos[WY_COUNT];
};

void ComputeStageTwoTerms(StageTwoTerms& t, const StageOnePoint& p1) {
  const double aA = PZ90.a, aB = KRASSOVSKY.a, fA = PZ90.f, fB = KRASSOVSKY.f;
  const double B = p1.B1rad, L = p1.L1rad, H = p1.H1;
  const double m = -M2;
  const Real rho = geodesy::RHO_SHIFT;

  const Real e2A = 2 * Real{fA} - Real{fA} * fA;
  const Real e2B = 2 * Real{fB} - Real{fB} * fB;
  t.a = static_cast<double>((Real{aA} + aB) / 2);
  t.e2 = static_cast<double>((e2A + e2B) / 2);
  t.da = static_cast<double>(Real{aB} - aA);
  t.de2 = static_cast<double>(e2B - e2A);
  const double a = t.a, e2 = t.e2, da = t.da, de2 = t.de2;

  const Real sinB = t.sinB = std::sin(Real{B});
  const Real cosB = t.cosB = std::cos(Real{B});
  const Real sinL = t.sinL = std::sin(Real{L});
  const Real cosL = t.cosL = std::cos(Real{L});
  const Real cos2B = std::cos(2 * Real{B});
  const Real tanB = std::tan(Real{B});
  const Real sin2B = sinB * sinB;

  const Real W = 1 - e2 * sin2B;
  const double M = t.M = static_cast<double>(a * (1 - Real{e2}) * std::pow(W, Real{-1.5L}));
  const double N = t.N = static_cast<double>(a * std::pow(W, Real{-0.5L}));

  const Real rotB = t.rotB = 1 + e2 * cos2B;
  t.C12 = (N / Real{a}) * e2 * sinB * cosB * da + (Real{N} * N / (Real{a} * a) + 1) * N * sinB * cosB * de2 / 2;
  t.rhoM = rho / (Real{M} + H);
  t.Cm = rho * e2 * m * sinB * cosB;
  t.rhoN = rho / ((Real{N} + H) * cosB);
  t.tanE = tanB * (1 - Real{e2});
  t.H12 = -(Real{a} / N) * da + N * sin2B * de2 / 2;
  t.NesC = N * e2 * sinB * cosB;
  t.h6 = (Real{a} * a / N + H) * m;
  t.B1deg = B * RAD_TO_DEG;
  t.L1deg = L * RAD_TO_DEG;

  for (int k = 0; k < WX_COUNT; ++k) {
    const double wx = -AxisValue(WX2, k);
    t.wxSinRot[k] = wx * sinL * rotB;
    t.wxCos[k] = wx * cosL;
    t.wxRhoSin[k] = wx / rho * sinL;
  }
  for (int j = 0; j < WY_COUNT; ++j) {
    const double wy = -AxisValue(WY2, j);
    t.wyCosRot[j] = wy * cosL * rotB;
    t.wySin[j] = wy * sinL;
    t.wyRhoCos[j] = wy / rho * cosL;
  }
}

// Terms that depend on the stage-two translations as well.
struct TranslationTerms {
  Real Q;    // rho/(M+H) * [C12 - (dX cosL + dY sinL) sinB + dZ cosB]
  Real S0;   // rho/((N+H) cosB) * (-dX sinL + dY cosL)
  Real h4;   // H12 + (dX cosL + dY sinL) cosB + dZ sinB
};

void ComputeTranslationTerms(TranslationTerms& r, const StageTwoTerms& t, double dx2, double dy2,
                             double dz2) {
  const double dX = -dx2, dY = -dy2, dZ = -dz2;
  const Real p = dX * t.cosL + dY * t.sinL;
  r.Q = t.rhoM * (t.C12 - p * t.sinB + dZ * t.cosB);
  r.S0 = t.rhoN * (-dX * t.sinL + dY * t.cosL);
  r.h4 = t.H12 + p * t.cosB + dZ * t.sinB;
}

// The projection's terms for one projected latitude (names follow GaussKruger).
struct LatitudeTerms {
  Real sinB, cosB, N, a0, a4, a6, a3, a5;
  Real arc;  // 6367558.4969 B'' / rho
};

void ComputeLatitudeTerms(LatitudeTerms& g, double lat) {
  const Real rho = geodesy::RHO_PROJECTION;
  const double B = static_cast<double>(lat * DEG_TO_RAD);
  g.sinB = std::sin(Real{B});
  g.cosB = std::cos(Real{B});
  const Real c = g.cosB * g.cosB;
  g.N = 6399698.902L - c * (21562.267L - c * (108.973L - 0.612L * c));
  g.a0 = 32140.404L - c * (135.3302L - c * (0.7092L - 0.004L * c));
  g.a4 = (0.25L + 0.00252L * c) * c - 0.04166L;
  g.a6 = (0.166L * c - 0.084L) * c;
  g.a3 = (0.3333333L + 0.001123L * c) * c - 0.1666667L;
  g.a5 = 0.0083L - c * (0.1667L - c * (0.1968L + 0.004L * c));
  const geodesy::DmsAngle dms = SplitDms(lat);
  const Real Bsec = Real{dms.degrees} * 3600 + Real{dms.minutes} * 60 + dms.seconds;
  g.arc = 6367558.4969L * Bsec / rho;
}

class Engine {
 public:
  Engine(const CalibrationInput& input, LineSink& out, SearchBest& best, FaultAction onFault)
      : in_(input), out_(out), best_(best), onFault_(onFault) {
    for (int z = 0; z < WZ_COUNT; ++z) wz2_[z] = AxisValue(WZ2, z);
  }

  // Returns the number of combinations written.
  std::uint64_t Run(std::uint64_t first, std::uint64_t count) {
    GridPosition pos = PositionOf(first);
    std::uint64_t index = first;
    while (count > 0) {
      const int z0 = pos[WZ2];
      const int n = static_cast<int>(std::min<std::uint64_t>(count, WZ_COUNT - z0));
      if (!RunInner(pos, index, z0, n)) break;
      index += static_cast<std::uint64_t>(n);
      count -= static_cast<std::uint64_t>(n);
      pos = PositionOf(index);
    }
    return index - first;
  }

 private:
  // Lines z0 .. z0+n-1 of the innermost axis at `pos`. Each line is a long
  // chain of dependent operations, but consecutive lines are independent, so
  // the chain is cut into steps and each step runs over all lines of the run
  // before the next: the processor then overlaps the lines within a step.
  // The text follows once all values are known.
  // Returns false when the run raised a fault flag and the engine stops.
  bool RunInner(const GridPosition& pos, std::uint64_t index, int z0, int n) {
    Prepare(pos);
    const Real rhoP = geodesy::RHO_PROJECTION;
    const LatitudeTerms& g = lat_;
    double L2[WZ_COUNT], lonDeg[WZ_COUNT], lonMin[WZ_COUNT], lonSec[WZ_COUNT], l[WZ_COUNT];
    Evaluation e[WZ_COUNT];
    // Longitude correction with its rotation-about-Z term, in degrees, applied.
    for (int i = 0; i < n; ++i) {
      const double dL = static_cast<double>(S_ - Real{-wz2_[z0 + i]});
      const double dL2 = static_cast<double>(dL / Real{3600});
      L2[i] = static_cast<double>(t2_.L1deg + dL2);
    }
    for (int i = 0; i < n; ++i) {
      const geodesy::DmsAngle lon = SplitDms(L2[i]);
      lonDeg[i] = lon.degrees;
      lonMin[i] = lon.minutes;
      lonSec[i] = lon.seconds;
    }
    for (int i = 0; i < n; ++i) {
      l[i] = static_cast<double>(
          ((Real{lonDeg[i]} - in_.axialMeridian) * 3600 + Real{lonMin[i]} * 60 + lonSec[i]) / rhoP);
    }
    for (int i = 0; i < n; ++i) {
      const Real l2 = Real{l[i]} * l[i];
      e[i].point.X = static_cast<double>(
          g.arc - (g.a0 - (0.5L + (g.a4 + g.a6 * l2) * l2) * l2 * g.N) * g.sinB * g.cosB);
      const double Y0 = static_cast<double>((1 + (g.a3 + g.a5 * l2) * l2) * l[i] * g.N * g.cosB);
      e[i].point.Y = static_cast<double>(Real{Y0} + 500000);
    }
    for (int i = 0; i < n; ++i) {
      const double dx = static_cast<double>(Real{in_.controlX} - e[i].point.X);
      const double dy = static_cast<double>(Real{in_.controlY} - e[i].point.Y);
      e[i].distance = static_cast<double>(std::sqrt(Real{dx} * dx + Real{dy} * dy));
    }
    if (std::fetestexcept(FAULTS) != 0) {
      if (onFault_ == FaultAction::Stop) return false;
      Redo(index, n);
      return true;
    }
    char* const begin = out_.Reserve(static_cast<std::size_t>(n) * RESULT_LINE_MAX);
    char* p = begin;
    const char sep = out_.separator();
    double bestD = best_.found ? best_.distance : 0;
    bool found = best_.found;
    int bestI = -1;
    for (int i = 0; i < n; ++i) {
      p += FormatResultLine(p, e[i], sep);
      if (!found || e[i].distance < bestD) {
        found = true;
        bestD = e[i].distance;
        bestI = i;
      }
    }
    out_.Commit(static_cast<std::size_t>(p - begin));
    if (bestI >= 0) {
      GridPosition at = pos;
      at[WZ2] = z0 + bestI;
      RecordDistance(best_, bestD, index + static_cast<std::uint64_t>(bestI), SetAt(at));
    }
    return true;
  }

  // Brings the cached terms up to date for the position's outer axes.
  void Prepare(const GridPosition& pos) {
    bool stale = !valid_;
    for (int a = DX1; a <= M1; ++a) stale = stale || pos[a] != key_[a];
    if (stale) {
      const ParameterSet set = SetAt(pos);
      ComputeStageTwoTerms(t2_, StageOne(in_, set));
    }
    bool staleT = stale;
    for (int a = DX2; a <= DZ2; ++a) staleT = staleT || pos[a] != key_[a];
    if (staleT) {
      ComputeTranslationTerms(tr_, t2_, AxisValue(DX2, pos[DX2]), AxisValue(DX2 + 1, pos[DX2 + 1]),
                              AxisValue(DZ2, pos[DZ2]));
    }
    if (staleT || pos[WX2] != key_[WX2] || pos[WY2] != key_[WY2]) {
      const int k = pos[WX2], j = pos[WY2];
      // Latitude correction: rotation terms in the formula's order.
      const double dB = static_cast<double>(tr_.Q - t2_.wxSinRot[k] + t2_.wyCosRot[j] - t2_.Cm);
      // Longitude correction without its rotation-about-Z term, kept extended.
      S_ = tr_.S0 + t2_.tanE * (t2_.wxCos[k] + t2_.wySin[j]);
      // The height correction is not used, but it is held, so its faults count.
      Keep(static_cast<double>(tr_.h4 - t2_.NesC * (t2_.wxRhoSin[k] - t2_.wyRhoCos[j]) + t2_.h6));
      const double dB2 = static_cast<double>(dB / Real{3600});
      const double B2 = static_cast<double>(t2_.B1deg + dB2);
      ComputeLatitudeTerms(lat_, B2);
    }
    for (int a = 0; a < AXIS_COUNT; ++a) key_[a] = pos[a];
    key_[WZ2] = 0;
    valid_ = true;
  }

  // A run that raised a fault flag: redo it line by line with traps on, so
  // the fault is reported at its line; then go on masked.
  void Redo(std::uint64_t index, int n) {
    std::feclearexcept(FE_ALL_EXCEPT);
    EnableFloatingPointTraps();
    SearchRange(in_, index, static_cast<std::uint64_t>(n), out_, best_);
    DisableFloatingPointTraps();
    valid_ = false;  // recompute the cached terms for the next run
  }

  const CalibrationInput& in_;
  LineSink& out_;
  SearchBest& best_;
  FaultAction onFault_;
  double wz2_[WZ_COUNT];
  GridPosition key_{};
  bool valid_ = false;
  StageTwoTerms t2_{};
  TranslationTerms tr_{};
  LatitudeTerms lat_{};
  Real S_ = 0;
};

}  // namespace

std::uint64_t EngineRange(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                          LineSink& out, SearchBest& best, FaultAction onFault) {
  const bool trapping = FloatingPointTrapsEnabled();
  DisableFloatingPointTraps();
  std::feclearexcept(FE_ALL_EXCEPT);
  Engine engine(input, out, best, onFault);
  const std::uint64_t done = engine.Run(first, count);
  std::feclearexcept(FE_ALL_EXCEPT);
  if (trapping) EnableFloatingPointTraps();
  return done;
}

}  // namespace calibration
