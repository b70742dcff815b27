#include "calibration/evaluation.hpp"

#include "calibration/platform/fp_environment.hpp"

namespace calibration {

using geodesy::DEG_TO_RAD;
using geodesy::RAD_TO_DEG;
using geodesy::Real;

geodesy::ShiftPointTerms StageOneTerms(const CalibrationInput& in) {
  return geodesy::ShiftPointTermsAt(geodesy::ShiftEllipsoidTerms(WGS84, PZ90), {in.Bw, in.Lw, in.height});
}

StageOnePoint StageOne(const CalibrationInput& in, const ParameterSet& s) {
  return StageOne(StageOneTerms(in), in, s);
}

StageOnePoint StageOne(const geodesy::ShiftPointTerms& t1, const CalibrationInput& in,
                       const ParameterSet& s) {
  // WGS-84 -> PZ-90, with the stage's values negated.
  const geodesy::ShiftResult r1 =
      geodesy::DatumShiftAt(t1, {-s.dx1, -s.dy1, -s.dz1, 0.0, 0.0, -s.wz1, -s.m1});
  const double B1 = ApplyCorrection(in.Bw * RAD_TO_DEG, r1.dB);    // degrees
  const double L1 = ApplyCorrection(in.Lw * RAD_TO_DEG, r1.dL);    // degrees
  const double H1 = static_cast<double>(Real{in.height} + r1.dH);  // metres
  const double B1rad = static_cast<double>(B1 * DEG_TO_RAD);
  const double L1rad = static_cast<double>(L1 * DEG_TO_RAD);
  return {B1rad, L1rad, H1};
}

Evaluation EvaluatePoint(const CalibrationInput& in, const ParameterSet& s) {
  const StageOnePoint p1 = StageOne(in, s);

  // Stage two, PZ-90 -> SK-42 (Krassovsky), negated likewise.
  const geodesy::ShiftResult r2 =
      geodesy::DatumShift(PZ90, KRASSOVSKY, {p1.B1rad, p1.L1rad, p1.H1},
                          {-s.dx2, -s.dy2, -s.dz2, -s.wx2, -s.wy2, -s.wz2, -s.m2});
  // The point goes degrees -> radians -> degrees before the correction.
  const double B2 = ApplyCorrection(p1.B1rad * RAD_TO_DEG, r2.dB);
  const double L2 = ApplyCorrection(p1.L1rad * RAD_TO_DEG, r2.dL);

  const geodesy::PlanePoint p = geodesy::GaussKruger(B2, SplitDms(B2), SplitDms(L2), in.axialMeridian);
  const double d = DistanceToControl(in, p);
  TakePendingFault(p.X, p.Y, d);  // before any text is made from the values
  return {p, d};
}

}  // namespace calibration
