/*
 * Evaluates the latitude stage once, from both forms of the latitude, then feeds it with the
 * longitude difference to the series.
 */
#include "geodesy/gauss_kruger.hpp"

#include <cmath>

namespace geodesy {

GaussKrugerLatitudeTerms GaussKrugerLatitudeTermsAt(double lat, DmsAngle latDms) {
  GaussKrugerLatitudeTerms g;
  // Rounding to double precedes the extended sine and cosine; dropping the cast would alter
  // low-order digits.
  const double B = static_cast<double>(lat * DEG_TO_RAD);  // radians, held
  g.sinB = std::sin(Real{B});
  g.cosB = std::cos(Real{B});
  const Real c = g.cosB * g.cosB;

  g.k = GaussKrugerCoefficientsOf(c);

  // Latitude in arc-seconds, from its parts (meridian-arc term).
  const Real Bsec =
      Real{latDms.degrees} * SECONDS_PER_DEGREE + Real{latDms.minutes} * SECONDS_PER_MINUTE + latDms.seconds;
  // Parts must share one sign: -10, -30, 0 gives Bsec = -37800 and a negative arc.
  g.arc = MERIDIAN_ARC_RADIUS * Bsec / RHO_PROJECTION;
  return g;
}

PlanePoint GaussKruger(double lat, DmsAngle latDms, DmsAngle lonDms, double L0) {
  return GaussKrugerSeries(GaussKrugerLatitudeTermsAt(lat, latDms),
                           GaussKrugerLongitudeDifference(lonDms, L0));
}

}  // namespace geodesy
