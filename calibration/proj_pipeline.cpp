#include "calibration/proj_pipeline.hpp"

#include <charconv>

#include "calibration/evaluation.hpp"
#include "geodesy/angle_units.hpp"
#include "geodesy/gauss_kruger.hpp"

namespace calibration {
namespace {

using geodesy::Real;

// The shortest text that reads back as v (std::to_chars: full stop, no
// locale, an exponent where it is shorter).
std::string Number(double v) {
  char text[32];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

// "+a=... +rf=..." of an ellipsoid: the semi-major axis and the shortest
// inverse flattening whose reciprocal, rounded to a double as PROJ forms
// f = 1 / rf, is the ellipsoid's f held here (298.3 for Krassovsky; for
// WGS-84 the double f of 1/298.257223563 needs all 17 digits).
std::string EllipsoidText(geodesy::Ellipsoid e) {
  const double rf = 1 / e.f;
  char text[32];
  std::to_chars_result r{};
  for (int digits = 1; digits <= 17; ++digits) {
    r = std::to_chars(text, text + sizeof text, rf, std::chars_format::general, digits);
    double back = 0;
    std::from_chars(text, r.ptr, back);
    if (1 / back == e.f) break;
  }
  return "+a=" + Number(e.a) + " +rf=" + std::string(text, r.ptr);
}

// One stage: cart on `source`, the helmert of the negated values (metres,
// arc-seconds, the scale difference in ppm), inv cart on `target`.
std::string StageSteps(geodesy::Ellipsoid source, geodesy::Ellipsoid target, double dX, double dY, double dZ,
                       double wx, double wy, double wz, double m) {
  const double ppm = static_cast<double>(Real{m} * 1e6L);
  return " +step +proj=cart " + EllipsoidText(source) + " +step +proj=helmert +x=" + Number(dX) +
         " +y=" + Number(dY) + " +z=" + Number(dZ) + " +rx=" + Number(wx) + " +ry=" + Number(wy) +
         " +rz=" + Number(wz) + " +s=" + Number(ppm) + " +convention=coordinate_frame" +
         " +step +inv +proj=cart " + EllipsoidText(target);
}

}  // namespace

double ProjectionConstantScale() {
  const Real rho = geodesy::RAD_TO_DEG * geodesy::SECONDS_PER_DEGREE;  // arc-seconds per radian
  return static_cast<double>(rho / geodesy::RHO_PROJECTION);
}

std::string ProjPipeline(const ParameterSet& s, double axialMeridian) {
  const double k = ProjectionConstantScale();
  const double xoff = static_cast<double>((1 - Real{k}) * geodesy::FALSE_EASTING);
  std::string text = "+proj=pipeline +step +proj=axisswap +order=2,1 +step +proj=unitconvert +xy_in=deg +xy_out=rad";
  // Stage one has no rotations about X and Y.
  text += StageSteps(WGS84, PZ90, -s.dx1, -s.dy1, -s.dz1, 0.0, 0.0, -s.wz1, -s.m1);
  text += StageSteps(PZ90, KRASSOVSKY, -s.dx2, -s.dy2, -s.dz2, -s.wx2, -s.wy2, -s.wz2, -s.m2);
  text += " +step +proj=tmerc +lat_0=0 +lon_0=" + Number(axialMeridian) + " +k=1 +x_0=" +
          std::to_string(static_cast<long>(geodesy::FALSE_EASTING)) + " +y_0=0 " + EllipsoidText(KRASSOVSKY);
  text += " +step +proj=affine +xoff=" + Number(xoff) + " +s11=" + Number(k) + " +s22=" + Number(k);
  text += " +step +proj=axisswap +order=2,1";
  return text;
}

}  // namespace calibration
