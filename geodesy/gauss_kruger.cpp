#include "geodesy/gauss_kruger.hpp"

#include <cmath>

namespace geodesy {

GaussKrugerLatitudeTerms GaussKrugerLatitudeTermsAt(double lat, DmsAngle latDms) {
  GaussKrugerLatitudeTerms g;
  const double B = static_cast<double>(lat * DEG_TO_RAD);  // radians, held
  g.sinB = std::sin(Real{B});
  g.cosB = std::cos(Real{B});
  const Real c = g.cosB * g.cosB;

  // Series coefficients, polynomials in c in nested form.
  g.N = 6399698.902L - c * (21562.267L - c * (108.973L - 0.612L * c));
  g.a0 = 32140.404L - c * (135.3302L - c * (0.7092L - 0.004L * c));
  g.a4 = (0.25L + 0.00252L * c) * c - 0.04166L;
  g.a6 = (0.166L * c - 0.084L) * c;
  g.a3 = (0.3333333L + 0.001123L * c) * c - 0.1666667L;
  g.a5 = 0.0083L - c * (0.1667L - c * (0.1968L + 0.004L * c));

  // Latitude in arc-seconds, from its parts (meridian-arc term).
  const Real Bsec = Real{latDms.degrees} * 3600 + Real{latDms.minutes} * 60 + latDms.seconds;
  g.arc = 6367558.4969L * Bsec / RHO_PROJECTION;
  return g;
}

PlanePoint GaussKruger(double lat, DmsAngle latDms, DmsAngle lonDms, double L0) {
  return GaussKrugerSeries(GaussKrugerLatitudeTermsAt(lat, latDms),
                           GaussKrugerLongitudeDifference(lonDms, L0));
}

}  // namespace geodesy
