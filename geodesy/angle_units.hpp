#pragma once
// Angle-unit factors, as extended constants: degree/radian, used wherever the
// point moves between decimal degrees and radians, and the sexagesimal parts
// of a degree, used wherever an angle is built from or turned into
// arc-seconds.
#include "geodesy/precision.hpp"

namespace geodesy {

inline constexpr Real DEG_TO_RAD = 0.017453292519943295769L;  // radians per degree
inline constexpr Real RAD_TO_DEG = 57.295779513082320877L;    // degrees per radian

// Sexagesimal division of the degree (exact in every type).
inline constexpr Real SECONDS_PER_DEGREE = 3600;  // arc-seconds per degree
inline constexpr Real MINUTES_PER_DEGREE = 60;    // arc-minutes per degree
inline constexpr Real SECONDS_PER_MINUTE = 60;    // arc-seconds per arc-minute

}  // namespace geodesy
