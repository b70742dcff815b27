#include "calibration/evaluation.hpp"

#include <cmath>
#include <cstring>

#include "calibration/console/fp_environment.hpp"

namespace calibration {

using geodesy::DEG_TO_RAD;
using geodesy::RAD_TO_DEG;
using geodesy::Real;

StageOnePoint StageOne(const CalibrationInput& in, const ParameterSet& s) {
  // WGS-84 -> PZ-90, with the stage's values negated.
  const geodesy::ShiftResult r1 =
      geodesy::DatumShift(WGS84.a, PZ90.a, WGS84.f, PZ90.f, in.Bw, in.Lw, in.height, -s.dx1,
                          -s.dy1, -s.dz1, 0.0, 0.0, -s.wz1, -s.m1);
  // Corrections in degrees are held as doubles before they are added.
  const double dB1 = static_cast<double>(r1.dB / Real{3600});
  const double dL1 = static_cast<double>(r1.dL / Real{3600});
  const double B1 = static_cast<double>(in.Bw * RAD_TO_DEG + dB1);  // degrees
  const double L1 = static_cast<double>(in.Lw * RAD_TO_DEG + dL1);  // degrees
  const double H1 = static_cast<double>(Real{in.height} + r1.dH);   // metres
  const double B1rad = static_cast<double>(B1 * DEG_TO_RAD);
  const double L1rad = static_cast<double>(L1 * DEG_TO_RAD);
  return {B1rad, L1rad, H1};
}

Evaluation EvaluatePoint(const CalibrationInput& in, const ParameterSet& s) {
  const auto [B1rad, L1rad, H1] = StageOne(in, s);

  // Stage two, PZ-90 -> SK-42 (Krassovsky), negated likewise.
  const geodesy::ShiftResult r2 =
      geodesy::DatumShift(PZ90.a, KRASSOVSKY.a, PZ90.f, KRASSOVSKY.f, B1rad, L1rad, H1, -s.dx2,
                          -s.dy2, -s.dz2, -s.wx2, -s.wy2, -s.wz2, -s.m2);
  const double dB2 = static_cast<double>(r2.dB / Real{3600});
  const double dL2 = static_cast<double>(r2.dL / Real{3600});
  // The point goes degrees -> radians -> degrees before the correction.
  const double B2 = static_cast<double>(B1rad * RAD_TO_DEG + dB2);
  const double L2 = static_cast<double>(L1rad * RAD_TO_DEG + dL2);

  const geodesy::PlanePoint p = geodesy::GaussKruger(B2, SplitDms(B2), SplitDms(L2), in.axialMeridian);
  const double dx = static_cast<double>(Real{in.controlX} - p.X);
  const double dy = static_cast<double>(Real{in.controlY} - p.Y);
  const double d = static_cast<double>(std::sqrt(Real{dx} * dx + Real{dy} * dy));
  TakePendingFault();  // before any text is made from the values
  return {p, d};
}

double EvaluateSet(const CalibrationInput& input, const ParameterSet& set, LineSink& out) {
  const Evaluation e = EvaluatePoint(input, set);
  char* line = out.Reserve(RESULT_LINE_MAX);
  out.CommitLine(FormatResultLine(line, e, out.separator()));
  return e.distance;
}

}  // namespace calibration
