#pragma once
// Gauss-Krueger projection: the classical series for the Krassovsky ellipsoid
// written in powers of cos^2 B. Pure function: no state, no I/O.
#include "geodesy/angle_units.hpp"

namespace geodesy {

// An angle split into parts; all three carry the sign of the angle.
struct DmsAngle {
  double degrees;  // whole degrees
  double minutes;  // whole arc-minutes
  double seconds;  // arc-seconds with the fraction
};

// Plane coordinates of a Gauss-Krueger zone.
struct PlanePoint {
  double X;  // northing (metres)
  double Y;  // easting with the 500000 m false easting, no zone prefix (metres)
};

// Arc-seconds per radian used by the projection series. It is not 180*3600/pi;
// the projection's results are defined with this value.
inline constexpr Real RHO_PROJECTION = 206264.8000236063511L;

// lat: latitude (degrees), used for the trigonometric terms; latDms: the same
// latitude split, used for the meridian arc; lonDms: longitude split;
// L0: axial meridian of the zone (degrees).
PlanePoint GaussKruger(double lat, DmsAngle latDms, DmsAngle lonDms, double L0);

}  // namespace geodesy
