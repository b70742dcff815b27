/*
 * Copies a record's values by position into the input, the angle form deciding the layout, before
 * DerivePoint forms the radians from them.
 */
#include "calibration/model/control_point.hpp"

#include <cmath>

namespace calibration {

ControlPoint MakeControlPoint(const PointRecord& record) {
  const auto& v = record.values;
  CalibrationInput in{};
  if (record.form == AngleForm::Dms) {
    in.latDegrees = v[0];
    in.latMinutes = v[1];
    in.latSeconds = v[2];
    in.lonDegrees = v[3];
    in.lonMinutes = v[4];
    in.lonSeconds = v[5];
  } else {
    in.latDegrees = v[0];
    // With +0 here a value of -0.0 would come out as +0.0, as opposite zeros sum to +0.
    in.latMinutes = in.latSeconds = std::copysign(0.0, v[0]);
    in.lonDegrees = v[1];
    in.lonMinutes = in.lonSeconds = std::copysign(0.0, v[1]);
  }
  // In decimal form the height is then v[3] and the control v[4], v[5].
  const std::size_t rest = record.form == AngleForm::Dms ? 6 : 2;  // index of the meridian
  in.axialMeridian = v[rest];
  in.height = v[rest + 1];
  in.controlX = v[rest + 2];  // zero beyond count
  in.controlY = v[rest + 3];
  DerivePoint(in);
  return {record.name, record.line, record.check, in, record.sigma};
}

}  // namespace calibration
