#include "geodesy/gauss_kruger.hpp"

#include <cmath>

namespace geodesy {

PlanePoint GaussKruger(double lat, DmsAngle latDms, DmsAngle lonDms, double L0) {
  const Real rho = RHO_PROJECTION;

  const double B = static_cast<double>(lat * DEG_TO_RAD);  // radians, held
  const Real sinB = std::sin(Real{B});
  const Real cosB = std::cos(Real{B});
  const Real c = cosB * cosB;

  // Series coefficients, polynomials in c in nested form.
  const Real N = 6399698.902L - c * (21562.267L - c * (108.973L - 0.612L * c));
  const Real a0 = 32140.404L - c * (135.3302L - c * (0.7092L - 0.004L * c));
  const Real a4 = (0.25L + 0.00252L * c) * c - 0.04166L;
  const Real a6 = (0.166L * c - 0.084L) * c;
  const Real a3 = (0.3333333L + 0.001123L * c) * c - 0.1666667L;
  const Real a5 = 0.0083L - c * (0.1667L - c * (0.1968L + 0.004L * c));

  // Longitude difference from the axial meridian (radians), held.
  const double l = static_cast<double>(
      ((Real{lonDms.degrees} - L0) * 3600 + Real{lonDms.minutes} * 60 + lonDms.seconds) / rho);
  const Real l2 = Real{l} * l;

  // Latitude in arc-seconds, from its parts (meridian-arc term).
  const Real Bsec = Real{latDms.degrees} * 3600 + Real{latDms.minutes} * 60 + latDms.seconds;

  const double X = static_cast<double>(
      6367558.4969L * Bsec / rho - (a0 - (0.5L + (a4 + a6 * l2) * l2) * l2 * N) * sinB * cosB);
  const double Y0 = static_cast<double>((1 + (a3 + a5 * l2) * l2) * l * N * cosB);
  const double Y = static_cast<double>(Real{Y0} + 500000);
  return {X, Y};
}

}  // namespace geodesy
