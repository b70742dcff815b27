/*
 * Computes the latitude, longitude and height corrections that carry a geodetic point from one
 * ellipsoid to another. Work runs in three stages: the ellipsoid pair gives mean and difference
 * terms, the point adds its trigonometric and radius terms, and the seven shift parameters enter
 * last. The first two stages do not read the parameters, so their terms can be reused while the
 * parameters vary.
 */
#include "geodesy/datum_shift.hpp"

#include <cmath>

namespace geodesy {

EllipsoidPairTerms ShiftEllipsoidTerms(Ellipsoid source, Ellipsoid target) {
  const double aA = source.a, aB = target.a, fA = source.f, fB = target.f;
  // The squared eccentricities stay extended; a, e2, da, de2 are held as doubles.
  const Real e2A = 2 * Real{fA} - Real{fA} * fA;
  const Real e2B = 2 * Real{fB} - Real{fB} * fB;
  // Differences are target minus source: swapping the ellipsoids flips the signs of da and de2 and
  // leaves the means unchanged.
  return {static_cast<double>((Real{aA} + aB) / 2), static_cast<double>((e2A + e2B) / 2),
          static_cast<double>(Real{aB} - aA), static_cast<double>(e2B - e2A)};
}

template <class Functions>
ShiftPointTerms ShiftPointTermsWith(const EllipsoidPairTerms& ellipsoids, GeodeticPoint point) {
  const Real rho = RHO_SHIFT;
  const double a = ellipsoids.a, e2 = ellipsoids.e2, da = ellipsoids.da, de2 = ellipsoids.de2;
  const double B = point.B, L = point.L, H = point.H;
  ShiftPointTerms t;
  t.ellipsoids = ellipsoids;

  const Real sinB = t.sinB = Functions::Sin(Real{B});
  const Real cosB = t.cosB = Functions::Cos(Real{B});
  t.sinL = Functions::Sin(Real{L});
  t.cosL = Functions::Cos(Real{L});
  // Cosine of the doubled angle, whereas sin2B below is a square.
  const Real cos2B = Functions::Cos(2 * Real{B});
  const Real tanB = Functions::Tan(Real{B});
  const Real sin2B = sinB * sinB;  // sin^2 B

  // Radii of curvature, held as doubles: meridian M and prime vertical N.
  const Real W = 1 - e2 * sin2B;
  // On the equator W is 1, giving M = a (1 - e2) and N = a; at a pole both reach a / sqrt(1 - e2).
  const double M = t.M = static_cast<double>(a * (1 - Real{e2}) * Functions::Pow(W, Real{-1.5L}));
  const double N = t.N = static_cast<double>(a * Functions::Pow(W, Real{-0.5L}));

  // Each product keeps the term order of the source formula, evaluated left
  // to right in the extended type.
  t.rotB = 1 + e2 * cos2B;
  // Widening the first operand keeps N * N and a * a from being rounded to double before the
  // division.
  t.C12 = (N / Real{a}) * e2 * sinB * cosB * da +
          (Real{N} * N / (Real{a} * a) + 1) * N * sinB * cosB * de2 / 2;
  t.rhoM = rho / (Real{M} + H);
  // Dividing by cos B makes this grow without bound towards the poles.
  t.rhoN = rho / ((Real{N} + H) * cosB);
  t.tanE = tanB * (1 - Real{e2});
  t.H12 = -(Real{a} / N) * da + N * sin2B * de2 / 2;
  t.NesC = N * e2 * sinB * cosB;
  t.rhoE2 = rho * e2;
  t.aNH = Real{a} * a / N + H;
  return t;
}

// The template body is visible only here, so another function set needs its own instantiation
// line.
template ShiftPointTerms ShiftPointTermsWith<ExtendedFunctions>(const EllipsoidPairTerms&, GeodeticPoint);
template ShiftPointTerms ShiftPointTermsWith<DoubleFunctions>(const EllipsoidPairTerms&, GeodeticPoint);

ShiftPointTerms ShiftPointTermsAt(const EllipsoidPairTerms& ellipsoids, GeodeticPoint point) {
  return ShiftPointTermsWith<ExtendedFunctions>(ellipsoids, point);
}

ShiftResult DatumShift(Ellipsoid source, Ellipsoid target, GeodeticPoint point,
                       const ShiftParameters& p) {
  return DatumShiftAt(ShiftPointTermsAt(ShiftEllipsoidTerms(source, target), point), p);
}

ShiftResult DatumShiftAt(const ShiftPointTerms& t, const ShiftParameters& p) {
  const ShiftTranslationTerms tr = ShiftTranslationTermsOf(t, p.dX, p.dY, p.dZ);
  const ShiftRotationX rx = ShiftRotationXOf(t, p.wx);
  const ShiftRotationY ry = ShiftRotationYOf(t, p.wy);
  // The scale m enters latitude and height only, and wz longitude only.
  return {ShiftLatitudeCorrection(tr, rx, ry, ShiftScaleLatitudeTerm(t, p.m)),
          ShiftLongitudeCorrection(ShiftLongitudeWithoutWz(t, tr, rx, ry), p.wz),
          ShiftHeightCorrection(t, tr, rx, ry, ShiftScaleHeightTerm(t, p.m))};
}

}  // namespace geodesy
