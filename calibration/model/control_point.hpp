#pragma once
// One point of a point file, as the searches take it: its name, where it
// stands in the file, whether it is a check point, and the point itself,
// formed from the line's values exactly as the dialogue forms it from the
// ten typed values.
#include <cstddef>
#include <string>

#include "calibration/model/calibration_input.hpp"
#include "calibration/text/point_file.hpp"

namespace calibration {

struct ControlPoint {
  std::string name;        // as written, or the line number
  std::size_t line;        // 1-based line number in the file
  bool check;              // a check point: no part in the objective
  CalibrationInput input;  // control X and Y zero in a file without them
  double sigma = 0;        // standard deviation of control X and Y (m); 0: none given
};

// Forms the point of one line.
//
// Ten values (degrees, minutes, seconds): the parts are held as typed and
// DerivePoint forms the decimal degrees as (s / 60 + m) / 60 + d, in that
// order, then the radians Bw, Lw, as for the dialogue.
//
// Six values (decimal degrees): the degrees part holds the value and the
// minutes and seconds are zeros of the value's sign, so the same
// DerivePoint gives (0 / 60 + 0) / 60 + v = v exactly, the sign of a zero
// included, and Bw, Lw are v x 0.017453292519943295769 rounded once, as a
// dialogue typing those decimal degrees (with minutes and seconds 0) gives.
// The input's parts enter nothing else: the projection splits each line's
// own SK-42 latitude and longitude (B2, L2, after both datum shifts) into
// degrees, minutes and seconds, so the two forms of the same decimal degrees
// give the same lines.
//
// Under the program's floating-point traps an extreme value faults here as
// it does after the dialogue (degrees and minutes near the double maximum
// overflow when their sum is held), so a caller forms the points where such
// a fault is reported, after naming the point.
ControlPoint MakeControlPoint(const PointRecord& record);

}  // namespace calibration
