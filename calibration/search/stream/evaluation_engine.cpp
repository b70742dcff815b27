#include "calibration/search/stream/evaluation_engine.hpp"

#include <cfenv>
#include <cmath>

#include "calibration/evaluation.hpp"
#include "calibration/platform/fp_environment.hpp"
#include "calibration/search/stream/line_search.hpp"
#include "geodesy/angle_units.hpp"

namespace calibration {
namespace {

using geodesy::RAD_TO_DEG;
using geodesy::Real;

constexpr int WX_COUNT = SEARCH_AXES[WX2].count;
constexpr int WY_COUNT = SEARCH_AXES[WY2].count;
constexpr int WZ_COUNT = SEARCH_AXES[WZ2].count;

// Keeps a value that is computed only for the faults it may raise.
inline void Keep(double v) { asm volatile("" : : "m"(v)); }

// The stage-two datum shift's terms that depend only on the stage-one point,
// with the rotation terms for every value of the wx2 and wy2 axes and the
// scale terms of the fixed m2.
struct StageTwoTerms {
  geodesy::ShiftPointTerms point;
  Real scaleB;  // latitude scale term of m = -m2
  Real scaleH;  // height scale term of m = -m2
  Real B1deg;   // B1 (radians) -> degrees, kept unrounded
  Real L1deg;   // L1 (radians) -> degrees, kept unrounded
  geodesy::ShiftRotationX wx[WX_COUNT];
  geodesy::ShiftRotationY wy[WY_COUNT];
};

void ComputeStageTwoTerms(StageTwoTerms& t, const StageOnePoint& p1) {
  t.point = StageTwoPointTerms(p1);
  t.scaleB = geodesy::ShiftScaleLatitudeTerm(t.point, -M2);
  t.scaleH = geodesy::ShiftScaleHeightTerm(t.point, -M2);
  t.B1deg = p1.B1rad * RAD_TO_DEG;
  t.L1deg = p1.L1rad * RAD_TO_DEG;
  for (int k = 0; k < WX_COUNT; ++k) t.wx[k] = geodesy::ShiftRotationXOf(t.point, -AxisValue(WX2, k));
  for (int j = 0; j < WY_COUNT; ++j) t.wy[j] = geodesy::ShiftRotationYOf(t.point, -AxisValue(WY2, j));
}

class Engine {
 public:
  // `emit` may be null for an engine that only evaluates single lines (Line).
  Engine(const CalibrationInput& input, ResultEmit* emit, FaultAction onFault)
      : in_(input), emit_(emit), onFault_(onFault), stageOne_(StageOneTerms(input)) {
    for (int z = 0; z < WZ_COUNT; ++z) wz_[z] = -AxisValue(WZ2, z);
  }

  // Returns the number of combinations handed over.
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

  // The line at `index` alone, by the same steps as a run of one line;
  // false when it raised a fault flag (the terms are then formed again for
  // the next line). Traps masked.
  bool Line(std::uint64_t index, Evaluation& e) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const GridPosition pos = PositionOf(index);
    Prepare(pos);
    const double L2 = ApplyCorrection(t2_.L1deg, geodesy::ShiftLongitudeCorrection(S_, wz_[pos[WZ2]]));
    const double l = geodesy::GaussKrugerLongitudeDifference(SplitDms(L2), in_.axialMeridian);
    e.point = geodesy::GaussKrugerSeries(lat_, l);
    e.distance = DistanceToControl(in_, e.point);
    if (std::fetestexcept(TRAPPED_FAULTS) == 0) return true;
    valid_ = false;
    return false;
  }

 private:
  // Lines z0 .. z0+n-1 of the innermost axis at `pos`. Each line is a long
  // chain of dependent operations, but consecutive lines are independent, so
  // the chain is cut into steps and each step runs over all lines of the run
  // before the next: the processor then overlaps the lines within a step.
  // The results go to the emit step once all values are known.
  // Returns false when the run raised a fault flag and the engine stops.
  bool RunInner(const GridPosition& pos, std::uint64_t index, int z0, int n) {
    Prepare(pos);
    double L2[WZ_COUNT], l[WZ_COUNT];
    geodesy::DmsAngle lon[WZ_COUNT];
    Evaluation e[WZ_COUNT];
    // Longitude correction with its rotation-about-Z term, applied in degrees.
    for (int i = 0; i < n; ++i) {
      L2[i] = ApplyCorrection(t2_.L1deg, geodesy::ShiftLongitudeCorrection(S_, wz_[z0 + i]));
    }
    for (int i = 0; i < n; ++i) lon[i] = SplitDms(L2[i]);
    for (int i = 0; i < n; ++i) l[i] = geodesy::GaussKrugerLongitudeDifference(lon[i], in_.axialMeridian);
    for (int i = 0; i < n; ++i) e[i].point = geodesy::GaussKrugerSeries(lat_, l[i]);
    for (int i = 0; i < n; ++i) e[i].distance = DistanceToControl(in_, e[i].point);
    if (std::fetestexcept(TRAPPED_FAULTS) != 0) {
      if (onFault_ == FaultAction::Stop) return false;
      Redo(index, n);
      return true;
    }
    emit_->EmitRun(index, e, n);
    return true;
  }

  // Brings the cached terms up to date for the position's outer axes.
  void Prepare(const GridPosition& pos) {
    bool stale = !valid_;
    for (int a = DX1; a <= M1; ++a) stale = stale || pos[a] != key_[a];
    if (stale) ComputeStageTwoTerms(t2_, StageOne(stageOne_, in_, SetAt(pos)));
    bool staleT = stale;
    for (int a = DX2; a <= DZ2; ++a) staleT = staleT || pos[a] != key_[a];
    if (staleT) {
      tr_ = geodesy::ShiftTranslationTermsOf(t2_.point, -AxisValue(DX2, pos[DX2]),
                                             -AxisValue(DY2, pos[DY2]), -AxisValue(DZ2, pos[DZ2]));
    }
    if (staleT || pos[WX2] != key_[WX2] || pos[WY2] != key_[WY2]) {
      const geodesy::ShiftRotationX& rx = t2_.wx[pos[WX2]];
      const geodesy::ShiftRotationY& ry = t2_.wy[pos[WY2]];
      // The latitude correction has no rotation-about-Z term: it, the
      // projected latitude and its series terms hold along the wz2 axis.
      const double dB = geodesy::ShiftLatitudeCorrection(tr_, rx, ry, t2_.scaleB);
      S_ = geodesy::ShiftLongitudeWithoutWz(t2_.point, tr_, rx, ry);
      // The height correction is not used, but it is held, so its faults count.
      Keep(geodesy::ShiftHeightCorrection(t2_.point, tr_, rx, ry, t2_.scaleH));
      const double B2 = ApplyCorrection(t2_.B1deg, dB);
      lat_ = geodesy::GaussKrugerLatitudeTermsAt(B2, SplitDms(B2));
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
    SearchRange(in_, index, static_cast<std::uint64_t>(n), *emit_);
    DisableFloatingPointTraps();
    valid_ = false;  // recompute the cached terms for the next run
  }

  const CalibrationInput& in_;
  ResultEmit* emit_;
  FaultAction onFault_;
  // Stage one's point terms: those of the input point, the same for every set.
  geodesy::ShiftPointTerms stageOne_;
  double wz_[WZ_COUNT];  // -wz2: the rotation about Z as the shift takes it
  GridPosition key_{};
  bool valid_ = false;
  StageTwoTerms t2_{};
  geodesy::ShiftTranslationTerms tr_{};
  geodesy::GaussKrugerLatitudeTerms lat_{};
  Real S_ = 0;
};

}  // namespace

std::uint64_t EngineRange(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                          ResultEmit& emit, FaultAction onFault) {
  const MaskedTraps masked;
  Engine engine(input, &emit, onFault);
  return engine.Run(first, count);
}

struct LineEvaluator::Staged {
  explicit Staged(const CalibrationInput& input) : engine(input, nullptr, FaultAction::Stop) {}
  Engine engine;
};

LineEvaluator::LineEvaluator(const CalibrationInput& input) : staged_(std::make_unique<Staged>(input)) {}
LineEvaluator::~LineEvaluator() = default;
LineEvaluator::LineEvaluator(LineEvaluator&&) noexcept = default;
LineEvaluator& LineEvaluator::operator=(LineEvaluator&&) noexcept = default;

bool LineEvaluator::At(std::uint64_t combination, Evaluation& e) { return staged_->engine.Line(combination, e); }

std::uint64_t EngineRange(const CalibrationInput& input, const Grid& grid, std::uint64_t first,
                          std::uint64_t count, ResultEmit& emit, FaultAction onFault) {
  if (grid.IsBuiltIn()) return EngineRange(input, first, count, emit, onFault);
  const MaskedTraps masked;
  return SearchRangeFlagged(input, grid, first, count, emit, onFault == FaultAction::Stop);
}

std::uint64_t EngineRange(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                          LineSink& out, SearchBest& best, FaultAction onFault) {
  ResultEmit emit(out, best);
  return EngineRange(input, first, count, emit, onFault);
}

}  // namespace calibration
