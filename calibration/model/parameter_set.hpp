#pragma once
// The twelve transformation parameters of one combination of the grid.

namespace calibration {

// Each stage's values are held for the direction opposite to the one the
// stage runs in (stage one PZ-90 -> WGS-84, stage two SK-42 -> PZ-90) and are
// negated when passed to the datum shift.
struct ParameterSet {
  double dx1, dy1, dz1;  // stage one translations (metres)
  double wz1;            // stage one rotation about Z (arc-seconds)
  double m1;             // stage one scale difference
  double dx2, dy2, dz2;  // stage two translations (metres)
  double wx2, wy2, wz2;  // stage two rotations (arc-seconds)
  double m2;             // stage two scale difference
};

}  // namespace calibration
