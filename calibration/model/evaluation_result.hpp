#pragma once
// The result of evaluating one combination, as the searches hand it on.
#include "geodesy/gauss_kruger.hpp"

namespace calibration {

// The projected point of one combination and its distance from the control point.
struct Evaluation {
  geodesy::PlanePoint point;  // SK-42 Gauss-Krueger x, y (metres)
  double distance;            // metres
};

}  // namespace calibration
