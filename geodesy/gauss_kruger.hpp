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

// The meridian arc's leading factor (metres per radian of latitude): the
// rectifying radius of the Krassovsky ellipsoid (a = 6378245 m,
// f = 1/298.3), with which the classical series writes the arc as
// 6367558.4969 B''/rho and folds the arc's periodic terms into a0.
inline constexpr Real MERIDIAN_ARC_RADIUS = 6367558.4969L;

// The false easting of every Gauss-Krueger zone (metres), added to the
// easting so that it stays positive across the zone.
inline constexpr Real FALSE_EASTING = 500000;

// The series' coefficients, polynomials in c = cos^2 B in nested form:
//   N  = 6399698.902 - c (21562.267 - c (108.973 - 0.612 c))  (metres),
//   a0 = 32140.404 - c (135.3302 - c (0.7092 - 0.004 c)),
//   a4 = (0.25 + 0.00252 c) c - 0.04166,   a6 = (0.166 c - 0.084) c,
//   a3 = (0.3333333 + 0.001123 c) c - 0.1666667,
//   a5 = 0.0083 - c (0.1667 - c (0.1968 + 0.004 c)).
// T is the extended type, or a type with the same arithmetic (the local
// model of the projection evaluates them on truncated Taylor series).
template <class T>
struct GaussKrugerCoefficients {
  T N, a0, a4, a6, a3, a5;
};

template <class T>
GaussKrugerCoefficients<T> GaussKrugerCoefficientsOf(const T& c) {
  return {6399698.902L - c * (21562.267L - c * (108.973L - 0.612L * c)),
          32140.404L - c * (135.3302L - c * (0.7092L - 0.004L * c)),
          (0.25L + 0.00252L * c) * c - 0.04166L,
          (0.166L * c - 0.084L) * c,
          (0.3333333L + 0.001123L * c) * c - 0.1666667L,
          0.0083L - c * (0.1667L - c * (0.1968L + 0.004L * c))};
}

// The northing's series term (a0 - (0.5 + (a4 + a6 l^2) l^2) l^2 N) sinB cosB
// (metres), subtracted from the meridian arc; l2 = l^2.
template <class T>
T NorthingSeriesTerm(const GaussKrugerCoefficients<T>& k, const T& sinB, const T& cosB, const T& l2) {
  return (k.a0 - (0.5L + (k.a4 + k.a6 * l2) * l2) * l2 * k.N) * sinB * cosB;
}

// The easting before the false easting, (1 + (a3 + a5 l^2) l^2) l N cosB
// (metres); l in radians, l2 = l^2.
template <class T>
T EastingSeriesTerm(const GaussKrugerCoefficients<T>& k, const T& cosB, const T& l, const T& l2) {
  return (1 + (k.a3 + k.a5 * l2) * l2) * l * k.N * cosB;
}

// The terms of the series that depend on the latitude only; they stay in the
// extended type.
struct GaussKrugerLatitudeTerms {
  Real sinB, cosB;                  // of the latitude in radians (held as a double)
  GaussKrugerCoefficients<Real> k;  // at c = cos^2 B
  Real arc;                         // 6367558.4969 B'' / rho (metres), B'' from the latitude's parts
};

// lat: latitude (degrees), used for the trigonometric terms; latDms: the same
// latitude split, used for the meridian arc.
GaussKrugerLatitudeTerms GaussKrugerLatitudeTermsAt(double lat, DmsAngle latDms);

// The longitude difference from the axial meridian L0 (degrees), in radians,
// from the longitude's parts: ((deg - L0) 3600 + min 60 + sec) / rho, held.
inline double GaussKrugerLongitudeDifference(DmsAngle lonDms, double L0) {
  return static_cast<double>(
      ((Real{lonDms.degrees} - L0) * SECONDS_PER_DEGREE + Real{lonDms.minutes} * SECONDS_PER_MINUTE +
       lonDms.seconds) /
      RHO_PROJECTION);
}

// The series in l (radians):
//   X = arc - (a0 - (0.5 + (a4 + a6 l^2) l^2) l^2 N) sinB cosB,
//   Y = (1 + (a3 + a5 l^2) l^2) l N cosB + 500000,
// with Y held before and after the false easting is added.
inline PlanePoint GaussKrugerSeries(const GaussKrugerLatitudeTerms& g, double l) {
  const Real l2 = Real{l} * l;
  const double X = static_cast<double>(g.arc - NorthingSeriesTerm(g.k, g.sinB, g.cosB, l2));
  const double Y0 = static_cast<double>(EastingSeriesTerm(g.k, g.cosB, Real{l}, l2));
  return {X, static_cast<double>(Real{Y0} + FALSE_EASTING)};
}

// lat: latitude (degrees), used for the trigonometric terms; latDms: the same
// latitude split, used for the meridian arc; lonDms: longitude split;
// L0: axial meridian of the zone (degrees).
PlanePoint GaussKruger(double lat, DmsAngle latDms, DmsAngle lonDms, double L0);

}  // namespace geodesy
