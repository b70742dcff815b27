#pragma once
// Degree/radian factors, as extended constants, used wherever the point moves
// between decimal degrees and radians.
#include "geodesy/precision.hpp"

namespace geodesy {

inline constexpr Real DEG_TO_RAD = 0.017453292519943295769L;  // radians per degree
inline constexpr Real RAD_TO_DEG = 57.295779513082320877L;    // degrees per radian

}  // namespace geodesy
