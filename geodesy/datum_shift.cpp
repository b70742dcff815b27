#include "geodesy/datum_shift.hpp"

#include <cmath>

namespace geodesy {

ShiftResult DatumShift(double aA, double aB, double fA, double fB, double B, double L,
                       double H, double dX, double dY, double dZ, double wx, double wy,
                       double wz, double m) {
  const Real rho = RHO_SHIFT;

  // Mean and difference values of the two ellipsoids. The squared
  // eccentricities stay extended; a, e2, da, de2 are held as doubles.
  const Real e2A = 2 * Real{fA} - Real{fA} * fA;
  const Real e2B = 2 * Real{fB} - Real{fB} * fB;
  const double a = static_cast<double>((Real{aA} + aB) / 2);
  const double e2 = static_cast<double>((e2A + e2B) / 2);
  const double da = static_cast<double>(Real{aB} - aA);
  const double de2 = static_cast<double>(e2B - e2A);

  const Real sinB = std::sin(Real{B});
  const Real cosB = std::cos(Real{B});
  const Real sinL = std::sin(Real{L});
  const Real cosL = std::cos(Real{L});
  const Real cos2B = std::cos(2 * Real{B});
  const Real tanB = std::tan(Real{B});
  const Real sin2B = sinB * sinB;  // sin^2 B, one factor of the terms below

  // Radii of curvature, held as doubles: meridian M and prime vertical N.
  const Real W = 1 - e2 * sin2B;
  const double M = static_cast<double>(a * (1 - Real{e2}) * std::pow(W, Real{-1.5L}));
  const double N = static_cast<double>(a * std::pow(W, Real{-0.5L}));

  // Each expression keeps the term order of the source formula, evaluated
  // left to right in the extended type.
  const Real rotB = 1 + e2 * cos2B;
  const Real dB =
      rho / (Real{M} + H) *
          ((N / Real{a}) * e2 * sinB * cosB * da +
           (Real{N} * N / (Real{a} * a) + 1) * N * sinB * cosB * de2 / 2 -
           (dX * cosL + dY * sinL) * sinB + dZ * cosB) -
      wx * sinL * rotB + wy * cosL * rotB - rho * e2 * m * sinB * cosB;

  const Real dL = rho / ((Real{N} + H) * cosB) * (-dX * sinL + dY * cosL) +
                  tanB * (1 - Real{e2}) * (wx * cosL + wy * sinL) - wz;

  const Real dH = -(Real{a} / N) * da + N * sin2B * de2 / 2 +
                  (dX * cosL + dY * sinL) * cosB + dZ * sinB -
                  N * e2 * sinB * cosB * (wx / rho * sinL - wy / rho * cosL) +
                  (Real{a} * a / N + H) * m;

  return {static_cast<double>(dB), static_cast<double>(dL), static_cast<double>(dH)};
}

}  // namespace geodesy
