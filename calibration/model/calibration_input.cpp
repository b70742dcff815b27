/*
 * Turns the typed angle parts into the radians Bw and Lw, leaving every other field as it was.
 */
#include "calibration/model/calibration_input.hpp"

#include "geodesy/angle_units.hpp"

namespace calibration {

void DerivePoint(CalibrationInput& in) {
  using geodesy::Real;
  // Evaluated in exactly this order; no range is validated.
  const double lat = static_cast<double>((Real{in.latSeconds} / geodesy::SECONDS_PER_MINUTE + in.latMinutes) / geodesy::MINUTES_PER_DEGREE + in.latDegrees);
  // Parts add with their own signs: -30, 15, 0 gives -29.75, so a negative longitude needs each
  // nonzero part negative.
  const double lon = static_cast<double>((Real{in.lonSeconds} / geodesy::SECONDS_PER_MINUTE + in.lonMinutes) / geodesy::MINUTES_PER_DEGREE + in.lonDegrees);
  in.Bw = static_cast<double>(lat * geodesy::DEG_TO_RAD);
  in.Lw = static_cast<double>(lon * geodesy::DEG_TO_RAD);
}

}  // namespace calibration
