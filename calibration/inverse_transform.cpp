#include "calibration/inverse_transform.hpp"

#include <algorithm>
#include <cmath>

#include "calibration/evaluation.hpp"
#include "calibration/model/calibration_input.hpp"
#include "geodesy/angle_units.hpp"

namespace calibration {
namespace {

using geodesy::Real;

// The iterates' bounds (degrees): the forward chain's series stays finite
// and smooth well inside them.
constexpr double LATITUDE_BOUND = 89.9;
constexpr double LONGITUDE_REACH = 30;

// The forward differences' step (degrees, about 1 cm on the ground): the
// difference quotient's error from the curvature is about 1e-9 of it, the
// held roundings' (1e-9 m over 1 cm) 1e-7, both far below what Newton's
// method needs to contract.
constexpr double STEP_DEGREES = 1e-7;

struct Trial {
  double lat, lon;
  double dx, dy;  // forward point minus the target (metres)
  double residual;
};

}  // namespace

geodesy::PlanePoint ForwardPoint(double lat, double lon, double axialMeridian, double height,
                                 const ParameterSet& set) {
  CalibrationInput in{};
  // As a point file's decimal degrees are formed: the minutes and seconds
  // zeros with the sign of the degrees.
  in.latDegrees = lat;
  in.latMinutes = in.latSeconds = std::copysign(0.0, lat);
  in.lonDegrees = lon;
  in.lonMinutes = in.lonSeconds = std::copysign(0.0, lon);
  in.axialMeridian = axialMeridian;
  in.height = height;
  DerivePoint(in);
  return EvaluatePoint(in, set).point;
}

InversePoint InverseTransform(double X, double Y, double axialMeridian, double height, const ParameterSet& set) {
  const auto clampLat = [](double v) { return std::clamp(v, -LATITUDE_BOUND, LATITUDE_BOUND); };
  const auto clampLon = [&](double v) {
    return std::clamp(v, axialMeridian - LONGITUDE_REACH, axialMeridian + LONGITUDE_REACH);
  };
  const auto trial = [&](double lat, double lon) {
    const geodesy::PlanePoint p = ForwardPoint(lat, lon, axialMeridian, height, set);
    const double dx = static_cast<double>(Real{p.X} - X);
    const double dy = static_cast<double>(Real{p.Y} - Y);
    return Trial{lat, lon, dx, dy, std::max(std::fabs(dx), std::fabs(dy))};
  };

  // The start: the meridian arc and the parallel's radius of a sphere of
  // the meridian arc's radius; within a degree or so of the answer.
  const Real arcRadius = geodesy::MERIDIAN_ARC_RADIUS;
  const double lat0 = clampLat(static_cast<double>(X / arcRadius * geodesy::RAD_TO_DEG));
  const Real cosLat = std::cos(Real{lat0} * geodesy::DEG_TO_RAD);
  const double lon0 =
      clampLon(static_cast<double>(axialMeridian + (Y - geodesy::FALSE_EASTING) / (arcRadius * cosLat) *
                                                       geodesy::RAD_TO_DEG));
  Trial best = trial(lat0, lon0);

  // Newton's method on the forward chain.
  Trial at = best;
  for (int step = 0; step < NEWTON_STEPS_MAX && best.residual > InverseToleranceAt(best.lat); ++step) {
    const double hLat = at.lat > 0 ? -STEP_DEGREES : STEP_DEGREES;  // towards the equator
    const double hLon = STEP_DEGREES;
    const Trial tLat = trial(at.lat + hLat, at.lon);
    const Trial tLon = trial(at.lat, at.lon + hLon);
    // J = d(x, y) / d(lat, lon), metres per degree.
    const Real a = (Real{tLat.dx} - at.dx) / hLat, b = (Real{tLon.dx} - at.dx) / hLon;
    const Real c = (Real{tLat.dy} - at.dy) / hLat, d = (Real{tLon.dy} - at.dy) / hLon;
    const Real det = a * d - b * c;
    if (!(std::fabs(det) > 0)) break;
    const Real dLat = (-d * at.dx + b * at.dy) / det;
    const Real dLon = (c * at.dx - a * at.dy) / det;
    const double lat = clampLat(static_cast<double>(at.lat + dLat));
    const double lon = clampLon(static_cast<double>(at.lon + dLon));
    if (lat == at.lat && lon == at.lon) break;  // the step is below a unit in the last place
    at = trial(lat, lon);
    if (at.residual < best.residual) best = at;
  }

  // The neighbouring doubles: the held roundings make the forward chain a
  // staircase at this scale, and the nearest step need not be where the
  // linear model points.
  for (int round = 0; round < NEIGHBOUR_ROUNDS_MAX && best.residual > InverseToleranceAt(best.lat); ++round) {
    const Trial centre = best;
    double lat = centre.lat;
    for (int i = 0; i < NEIGHBOUR_REACH; ++i) lat = std::nextafter(lat, -90.0);
    for (int i = -NEIGHBOUR_REACH; i <= NEIGHBOUR_REACH; ++i, lat = std::nextafter(lat, 90.0)) {
      double lon = centre.lon;
      for (int k = 0; k < NEIGHBOUR_REACH; ++k) lon = std::nextafter(lon, -180.0);
      for (int j = -NEIGHBOUR_REACH; j <= NEIGHBOUR_REACH; ++j, lon = std::nextafter(lon, 180.0)) {
        const Trial t = trial(lat, lon);
        if (t.residual < best.residual) best = t;
      }
    }
    if (best.lat == centre.lat && best.lon == centre.lon) break;
  }
  return {best.residual <= InverseToleranceAt(best.lat), best.lat, best.lon, best.residual};
}

}  // namespace calibration
