#pragma once
// Molodensky datum shift with three translations, three rotations and a scale
// difference, GOST R 51794-2001 form. Pure functions: no state, no I/O.
//
// The formula is written once, in the stages of its structure, so that a
// caller that varies only some inputs can redo only the stages that depend
// on them:
//   1. ShiftEllipsoidTerms: the mean and difference values of the two
//      ellipsoids;
//   2. ShiftPointTermsAt: everything that depends on the point (sines and
//      cosines, radii of curvature, and the products of the formula that hold
//      no parameter);
//   3. the parameter terms: ShiftTranslationTermsOf (dX, dY, dZ),
//      ShiftRotationXOf (wx), ShiftRotationYOf (wy), and the scale terms;
//   4. the three corrections, each summed in the term order of the formula.
// DatumShift is their composition. Every stage keeps the operations and their
// order: intermediate values stay in the extended type, and only a, e2, da,
// de2, M, N and the three corrections are rounded to double.
#include <cmath>

#include "geodesy/precision.hpp"

namespace geodesy {

// An ellipsoid of revolution.
struct Ellipsoid {
  double a;  // semi-major axis (metres)
  double f;  // flattening (dimensionless)
};

// A point on the source datum.
struct GeodeticPoint {
  double B;  // latitude (radians)
  double L;  // longitude (radians)
  double H;  // ellipsoidal height (metres)
};

// The seven parameters, each meant in the direction source -> target.
struct ShiftParameters {
  double dX, dY, dZ;  // translations (metres)
  double wx, wy, wz;  // rotations (arc-seconds)
  double m;           // scale difference (dimensionless; 1e-6 is one part per million)
};

// Corrections that carry a point from the source datum to the target datum.
struct ShiftResult {
  double dB;  // latitude correction (arc-seconds)
  double dL;  // longitude correction (arc-seconds)
  double dH;  // height correction (metres)
};

// Arc-seconds per radian used by the datum shift.
inline constexpr Real RHO_SHIFT = 206264.8062L;

// Stage 1: mean and difference values of the two ellipsoids, held as doubles.
struct EllipsoidPairTerms {
  double a;    // (aA + aB) / 2 (metres)
  double e2;   // (e2A + e2B) / 2, e2 = 2f - f^2 (squared first eccentricity)
  double da;   // aB - aA (metres)
  double de2;  // e2B - e2A
};

EllipsoidPairTerms ShiftEllipsoidTerms(Ellipsoid source, Ellipsoid target);

// Stage 2: the terms that depend on the point but on no parameter.
struct ShiftPointTerms {
  EllipsoidPairTerms ellipsoids;
  double M;                     // meridian radius of curvature a (1 - e2) W^-1.5 (metres)
  double N;                     // prime-vertical radius of curvature a W^-0.5 (metres)
  Real sinB, cosB, sinL, cosL;  // of the point's latitude and longitude
  Real rotB;                    // 1 + e2 cos 2B
  Real C12;                     // (N/a) e2 sinB cosB da + (N^2/a^2 + 1) N sinB cosB de2 / 2
  Real rhoM;                    // rho / (M + H)
  Real rhoN;                    // rho / ((N + H) cosB)
  Real tanE;                    // tanB (1 - e2)
  Real H12;                     // -(a/N) da + N sin^2 B de2 / 2
  Real NesC;                    // N e2 sinB cosB
  Real rhoE2;                   // rho e2
  Real aNH;                     // a^2 / N + H
};

ShiftPointTerms ShiftPointTermsAt(const EllipsoidPairTerms& ellipsoids, GeodeticPoint point);

// The sines, cosines, tangent and powers of the point terms. The datum shift
// forms them in the extended type (ExtendedFunctions); a caller that needs
// the terms only to a few units in the last place of a double, and not the
// held values of the shift itself, may form them with the double functions
// (DoubleFunctions): the same operations otherwise, in the same order. In
// doubles the sine and cosine are within a unit (the GNU C library's
// accuracy), the tangent is their quotient (within 2.5 units), and the
// powers the shift takes, W^-1/2 and W^-3/2, come from the square root
// (within 1.25 and 2.25 units with W's own rounding to a double).
struct ExtendedFunctions {
  static Real Sin(Real x) { return std::sin(x); }
  static Real Cos(Real x) { return std::cos(x); }
  static Real Tan(Real x) { return std::tan(x); }
  static Real Pow(Real x, Real y) { return std::pow(x, y); }
};
struct DoubleFunctions {
  static Real Sin(Real x) { return std::sin(static_cast<double>(x)); }
  static Real Cos(Real x) { return std::cos(static_cast<double>(x)); }
  static Real Tan(Real x) {
    const double d = static_cast<double>(x);
    return std::sin(d) / std::cos(d);
  }
  static Real Pow(Real x, Real y) {
    const double d = static_cast<double>(x);
    if (y == -0.5L) return 1 / std::sqrt(d);
    if (y == -1.5L) return 1 / (d * std::sqrt(d));
    return std::pow(d, static_cast<double>(y));
  }
};

// Stage 2 with the given functions; ShiftPointTermsAt is
// ShiftPointTermsWith<ExtendedFunctions>.
template <class Functions>
ShiftPointTerms ShiftPointTermsWith(const EllipsoidPairTerms& ellipsoids, GeodeticPoint point);

// Stage 3: the translation terms of the three corrections.
struct ShiftTranslationTerms {
  Real Q;   // rho/(M+H) [C12 - (dX cosL + dY sinL) sinB + dZ cosB]  (latitude, arc-seconds)
  Real S0;  // rho/((N+H) cosB) (-dX sinL + dY cosL)                  (longitude, arc-seconds)
  Real h4;  // H12 + (dX cosL + dY sinL) cosB + dZ sinB                (height, metres)
};

inline ShiftTranslationTerms ShiftTranslationTermsOf(const ShiftPointTerms& t, double dX, double dY,
                                                     double dZ) {
  const Real p = dX * t.cosL + dY * t.sinL;  // shared by the latitude and height terms
  return {t.rhoM * (t.C12 - p * t.sinB + dZ * t.cosB), t.rhoN * (-dX * t.sinL + dY * t.cosL),
          t.H12 + p * t.cosB + dZ * t.sinB};
}

// Stage 3: the products of the rotation about X (wx, arc-seconds).
struct ShiftRotationX {
  Real sinRot;  // wx sinL (1 + e2 cos 2B)  (latitude)
  Real cos;     // wx cosL                  (longitude)
  Real rhoSin;  // wx / rho sinL            (height)
};

inline ShiftRotationX ShiftRotationXOf(const ShiftPointTerms& t, double wx) {
  return {wx * t.sinL * t.rotB, wx * t.cosL, wx / RHO_SHIFT * t.sinL};
}

// Stage 3: the products of the rotation about Y (wy, arc-seconds).
struct ShiftRotationY {
  Real cosRot;  // wy cosL (1 + e2 cos 2B)  (latitude)
  Real sin;     // wy sinL                  (longitude)
  Real rhoCos;  // wy / rho cosL            (height)
};

inline ShiftRotationY ShiftRotationYOf(const ShiftPointTerms& t, double wy) {
  return {wy * t.cosL * t.rotB, wy * t.sinL, wy / RHO_SHIFT * t.cosL};
}

// Stage 3: the scale terms of the latitude (rho e2 m sinB cosB, arc-seconds)
// and height ((a^2/N + H) m, metres) corrections.
inline Real ShiftScaleLatitudeTerm(const ShiftPointTerms& t, double m) {
  return t.rhoE2 * m * t.sinB * t.cosB;
}
inline Real ShiftScaleHeightTerm(const ShiftPointTerms& t, double m) { return t.aNH * m; }

// Stage 4: dB = Q - wx sinL (1 + e2 cos2B) + wy cosL (1 + e2 cos2B) - rho e2 m sinB cosB
// (arc-seconds), summed in this order.
inline double ShiftLatitudeCorrection(const ShiftTranslationTerms& tr, const ShiftRotationX& rx,
                                      const ShiftRotationY& ry, Real scaleTerm) {
  return static_cast<double>(tr.Q - rx.sinRot + ry.cosRot - scaleTerm);
}

// Stage 4: the longitude correction without its rotation about Z,
// S0 + tanB (1 - e2) (wx cosL + wy sinL) (arc-seconds), kept extended; the
// correction is ShiftLongitudeCorrection(that, wz).
inline Real ShiftLongitudeWithoutWz(const ShiftPointTerms& t, const ShiftTranslationTerms& tr,
                                    const ShiftRotationX& rx, const ShiftRotationY& ry) {
  return tr.S0 + t.tanE * (rx.cos + ry.sin);
}
inline double ShiftLongitudeCorrection(Real withoutWz, double wz) {
  return static_cast<double>(withoutWz - wz);
}

// Stage 4: dH = h4 - N e2 sinB cosB (wx/rho sinL - wy/rho cosL) + (a^2/N + H) m (metres).
inline double ShiftHeightCorrection(const ShiftPointTerms& t, const ShiftTranslationTerms& tr,
                                    const ShiftRotationX& rx, const ShiftRotationY& ry,
                                    Real scaleTerm) {
  return static_cast<double>(tr.h4 - t.NesC * (rx.rhoSin - ry.rhoCos) + scaleTerm);
}

// The whole shift of `point` from `source` to `target` with parameters `p`.
ShiftResult DatumShift(Ellipsoid source, Ellipsoid target, GeodeticPoint point,
                       const ShiftParameters& p);

// Stages 3 and 4: the shift with parameters `p` of the point whose terms are
// `t`, for a caller that shifts one point with many parameter sets.
ShiftResult DatumShiftAt(const ShiftPointTerms& t, const ShiftParameters& p);

}  // namespace geodesy
