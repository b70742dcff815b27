#pragma once
// Molodensky datum shift with three translations, three rotations and a scale
// difference, GOST R 51794-2001 form. Pure function: no state, no I/O.
#include "geodesy/precision.hpp"

namespace geodesy {

// An ellipsoid of revolution.
struct Ellipsoid {
  double a;  // semi-major axis (metres)
  double f;  // flattening (dimensionless)
};

// Corrections that carry a point from the source datum to the target datum.
struct ShiftResult {
  double dB;  // latitude correction (arc-seconds)
  double dL;  // longitude correction (arc-seconds)
  double dH;  // height correction (metres)
};

// Arc-seconds per radian used by the datum shift.
inline constexpr Real RHO_SHIFT = 206264.8062L;

// aA, aB: source and target semi-major axes (metres); fA, fB: their
// flattenings; B, L: latitude and longitude on the source datum (radians);
// H: ellipsoidal height (metres); dX, dY, dZ: translations (metres);
// wx, wy, wz: rotations (arc-seconds); m: scale difference (dimensionless).
// Every parameter is meant in the direction source -> target.
ShiftResult DatumShift(double aA, double aB, double fA, double fB, double B, double L,
                       double H, double dX, double dY, double dZ, double wx, double wy,
                       double wz, double m);

}  // namespace geodesy
