#pragma once
// Gauss-Krueger projection: the classical series for the Krassovsky ellipsoid
// written in powers of cos^2 B. Pure functions: no state, no I/O.
//
// The series is written once, in two stages: GaussKrugerLatitudeTermsAt
// holds everything that depends on the latitude (the trigonometric terms, the
// coefficient polynomials in c = cos^2 B, the meridian arc), and
// GaussKrugerSeries evaluates the series in the longitude difference l.
// GaussKruger is their composition.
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

// The terms of the series that depend on the latitude only; they stay in the
// extended type.
struct GaussKrugerLatitudeTerms {
  Real sinB, cosB;         // of the latitude in radians (held as a double)
  Real N;                  // 6399698.902 - c (21562.267 - c (108.973 - 0.612 c)) (metres)
  Real a0, a4, a6, a3, a5; // coefficient polynomials in c = cos^2 B
  Real arc;                // 6367558.4969 B'' / rho (metres), B'' from the latitude's parts
};

// lat: latitude (degrees), used for the trigonometric terms; latDms: the same
// latitude split, used for the meridian arc.
GaussKrugerLatitudeTerms GaussKrugerLatitudeTermsAt(double lat, DmsAngle latDms);

// The longitude difference from the axial meridian L0 (degrees), in radians,
// from the longitude's parts: ((deg - L0) 3600 + min 60 + sec) / rho, held.
inline double GaussKrugerLongitudeDifference(DmsAngle lonDms, double L0) {
  return static_cast<double>(
      ((Real{lonDms.degrees} - L0) * 3600 + Real{lonDms.minutes} * 60 + lonDms.seconds) /
      RHO_PROJECTION);
}

// The series in l (radians):
//   X = arc - (a0 - (0.5 + (a4 + a6 l^2) l^2) l^2 N) sinB cosB,
//   Y = (1 + (a3 + a5 l^2) l^2) l N cosB + 500000,
// with Y held before and after the false easting is added.
inline PlanePoint GaussKrugerSeries(const GaussKrugerLatitudeTerms& g, double l) {
  const Real l2 = Real{l} * l;
  const double X = static_cast<double>(
      g.arc - (g.a0 - (0.5L + (g.a4 + g.a6 * l2) * l2) * l2 * g.N) * g.sinB * g.cosB);
  const double Y0 = static_cast<double>((1 + (g.a3 + g.a5 * l2) * l2) * l * g.N * g.cosB);
  return {X, static_cast<double>(Real{Y0} + 500000)};
}

// lat: latitude (degrees), used for the trigonometric terms; latDms: the same
// latitude split, used for the meridian arc; lonDms: longitude split;
// L0: axial meridian of the zone (degrees).
PlanePoint GaussKruger(double lat, DmsAngle latDms, DmsAngle lonDms, double L0);

}  // namespace geodesy
