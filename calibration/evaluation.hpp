#pragma once
// Evaluation of one parameter combination: WGS-84 -> PZ-90 -> SK-42 by two
// Molodensky shifts, Gauss-Krueger projection and distance to the control
// point.
#include <cmath>

#include "calibration/model/calibration_input.hpp"
#include "calibration/model/evaluation_result.hpp"
#include "calibration/model/parameter_set.hpp"
#include "geodesy/datum_shift.hpp"
#include "geodesy/gauss_kruger.hpp"

namespace calibration {

inline constexpr geodesy::Ellipsoid WGS84{6378137.0, 0.003352810664747481};        // 1/298.257223563
inline constexpr geodesy::Ellipsoid PZ90{6378136.0, 0.0033528037351842955};        // 1/298.25784
inline constexpr geodesy::Ellipsoid KRASSOVSKY{6378245.0, 0.003352329869259135};   // 1/298.3

// trunc for the extended type: exact, the sign of a zero result kept. Small
// magnitudes convert through a 64-bit integer, which avoids switching the x87
// rounding mode.
inline geodesy::Real TruncTowardZero(geodesy::Real x) {
  if (!(std::fabs(x) < 0x1p62L)) return std::trunc(x);
  const long long i = static_cast<long long>(x);
  if (i == 0) return std::signbit(x) ? -0.0L : 0.0L;
  return static_cast<geodesy::Real>(i);
}

// Splits decimal degrees into degrees, minutes and seconds (all with the sign
// of the angle): trunc(v), trunc(frac*60), (frac*60 - trunc(frac*60))*60.
inline geodesy::DmsAngle SplitDms(double v) {
  using geodesy::Real;
  const double degrees = std::trunc(v);
  const Real frac = Real{v} - degrees;  // exact
  const Real frac60 = frac * geodesy::MINUTES_PER_DEGREE;
  const Real whole60 = TruncTowardZero(frac60);
  const double minutes = static_cast<double>(whole60);
  const double seconds = static_cast<double>((frac60 - whole60) * geodesy::SECONDS_PER_MINUTE);
  return {degrees, minutes, seconds};
}

// The point after stage one (WGS-84 -> PZ-90).
struct StageOnePoint {
  double B1rad;  // latitude (radians)
  double L1rad;  // longitude (radians)
  double H1;     // height (metres)
};

// Stage one with the set's stage-one values negated; the corrections are
// held as degrees before they are added, and the point is held in degrees
// before it is converted to radians.
StageOnePoint StageOne(const CalibrationInput& input, const ParameterSet& set);

// The stage-one datum shift's point terms at the input point (WGS-84 ->
// PZ-90): the same for every combination.
geodesy::ShiftPointTerms StageOneTerms(const CalibrationInput& input);

// Stage one from those terms, for a caller that evaluates many sets.
StageOnePoint StageOne(const geodesy::ShiftPointTerms& stageOneTerms, const CalibrationInput& input,
                       const ParameterSet& set);

// The stage-two datum shift's point terms at the stage-one point (PZ-90 ->
// Krassovsky); they depend on the stage-one values only.
inline geodesy::ShiftPointTerms StageTwoPointTerms(const StageOnePoint& p1) {
  return geodesy::ShiftPointTermsAt(geodesy::ShiftEllipsoidTerms(PZ90, KRASSOVSKY),
                                    {p1.B1rad, p1.L1rad, p1.H1});
}

// An angle (degrees, kept extended) plus a datum-shift correction
// (arc-seconds): the correction is held in degrees as a double, then added,
// and the sum is held.
inline double ApplyCorrection(geodesy::Real degrees, double arcSeconds) {
  const double correction = static_cast<double>(arcSeconds / geodesy::SECONDS_PER_DEGREE);
  return static_cast<double>(degrees + correction);
}

// Distance (metres) of a projected point from the control point:
// dx = Xc - X and dy = Yc - Y held, then sqrt(dx^2 + dy^2).
inline double DistanceToControl(const CalibrationInput& in, geodesy::PlanePoint p) {
  using geodesy::Real;
  const double dx = static_cast<double>(Real{in.controlX} - p.X);
  const double dy = static_cast<double>(Real{in.controlY} - p.Y);
  return static_cast<double>(std::sqrt(Real{dx} * dx + Real{dy} * dy));
}

// Carries the point through both stages and the projection.
Evaluation EvaluatePoint(const CalibrationInput& input, const ParameterSet& set);

}  // namespace calibration
