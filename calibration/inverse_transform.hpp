#pragma once
// The inverse of one combination's forward chain (--transform --inverse):
// the WGS-84 latitude and longitude whose SK-42 plane point, computed
// exactly as the combination's result line computes it, is a given X, Y.
//
// The forward chain (two Molodensky shifts, the Gauss-Krueger series, with
// their held roundings) has no closed inverse, so it is inverted by
// iteration on the forward evaluation itself: Newton's method with the
// Jacobian by forward differences, then a search of the neighbouring
// doubles of the latitude and longitude for the plane point nearest to X, Y.
// The answer is the forward chain's own: carried forward again it gives X,
// Y to within INVERSE_TOLERANCE_METRES.
#include "calibration/model/parameter_set.hpp"
#include "geodesy/gauss_kruger.hpp"

namespace calibration {

// The largest distance in x or in y (metres) of the forward point of the
// answer from the given X, Y: INVERSE_TOLERANCE_METRES, and
// HIGH_LATITUDE_TOLERANCE_METRES at HIGH_LATITUDE_DEGREES and beyond. The
// forward chain is a staircase at this scale: it holds the northing as a
// double (one unit in the last place is 0.93e-9 m from 4194304 m to
// 8388608 m), the latitude in degrees (7.1e-15 degrees a unit below 64
// degrees, 0.79e-9 m of northing) and in radians (1.1e-16 rad a unit below
// 1 rad, 0.7e-9 m; 2.2e-16 rad, 1.4e-9 m, from 1 rad = 57.3 degrees on).
// Below 57 degrees its steps are within a unit of the northing, and the
// nearest lies within 1e-9 m; beyond, neighbouring double latitudes can
// move the northing by four of its units (3.7e-9 m, measured at 64
// degrees), and no latitude need come within 1e-9 m: there the nearest
// step, within half of such a step and a unit, is within 4e-9 m.
inline constexpr double INVERSE_TOLERANCE_METRES = 1e-9;
inline constexpr double HIGH_LATITUDE_DEGREES = 57;
inline constexpr double HIGH_LATITUDE_TOLERANCE_METRES = 4e-9;

// The tolerance at latitude `lat` (degrees).
inline double InverseToleranceAt(double lat) {
  return !(lat < HIGH_LATITUDE_DEGREES && lat > -HIGH_LATITUDE_DEGREES) ? HIGH_LATITUDE_TOLERANCE_METRES
                                                                         : INVERSE_TOLERANCE_METRES;
}

// The iteration's limits: Newton steps, then rounds of the neighbour search
// (each over NEIGHBOUR_REACH doubles either side of both values).
inline constexpr int NEWTON_STEPS_MAX = 40;
inline constexpr int NEIGHBOUR_ROUNDS_MAX = 16;
inline constexpr int NEIGHBOUR_REACH = 8;

// The forward chain at latitude `lat`, longitude `lon` (decimal degrees,
// WGS-84), as a point file's decimal degrees give them: the plane point of
// the axial meridian `axialMeridian` (degrees) at the height `height`
// (metres above the WGS-84 ellipsoid).
geodesy::PlanePoint ForwardPoint(double lat, double lon, double axialMeridian, double height,
                                 const ParameterSet& set);

struct InversePoint {
  bool converged;  // the forward point of (latitude, longitude) is within InverseToleranceAt(latitude) of X, Y
  double latitude, longitude;  // decimal degrees (WGS-84); the nearest found when not converged
  double residual;             // max(|x - X|, |y - Y|) of the forward point (metres)
};

// The latitude and longitude of the plane point X (northing), Y (easting
// with the 500000 m false easting) in the zone of `axialMeridian` (degrees)
// at `height` (metres), by the combination `set`. A point that has none
// near the zone (X beyond the pole, say) does not converge: the iterates are
// held within 89.9 degrees of latitude and 30 degrees of the axial meridian.
InversePoint InverseTransform(double X, double Y, double axialMeridian, double height, const ParameterSet& set);

}  // namespace calibration
