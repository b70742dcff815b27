#pragma once
// The radii of curvature of an ellipsoid over an interval of latitudes, as
// the Molodensky shift forms them (datum_shift.hpp, GOST R 51794-2001):
//   M(B) = a (1 - e2) W^-3/2   (meridian),
//   N(B) = a W^-1/2            (prime vertical),   W = 1 - e2 sin^2 B,
// with their derivatives
//   dM/dB = 3/2 e2 sin 2B M / W,   dN/dB = 1/2 e2 sin 2B N / W,
// and the ranges of the sine and cosine they are formed from. Pure
// numerics: no state, no I/O.
//
// Every value is a bound over the whole interval of the real functions
// (not of a rounded evaluation of them), and is rounded outwards: an upper
// bound is never below the real supremum, a lower bound never above the
// real infimum.
#include "geodesy/precision.hpp"

namespace geodesy {

struct LatitudeRange {
  Real sinMax;          // largest |sin B|
  Real sinMin;          // least |sin B|
  Real cosMax;          // largest |cos B|
  Real cosMin;          // least |cos B| (0 when the interval may reach a pole)
  Real sin2Max;         // largest |sin 2B| = 2 |sin B cos B|
  Real Wmin, Wmax;      // least and largest W
  Real Mmin, Mmax;      // meridian radius (metres)
  Real Nmin, Nmax;      // prime-vertical radius (metres)
  Real dMmax, dNmax;    // largest |dM/dB|, |dN/dB| (metres per radian)
};

// The ranges for latitudes B in [Blo, Bhi] (radians, Blo <= Bhi) on the
// ellipsoid of semi-major axis a (metres) and squared first eccentricity
// e2 (0 <= e2 <= 1/2; the shift's mean values a, e2 of EllipsoidPairTerms
// for its M and N).
LatitudeRange CurvatureRadiiOver(Real a, Real e2, Real Blo, Real Bhi);

}  // namespace geodesy
