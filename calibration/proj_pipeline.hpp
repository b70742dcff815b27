#pragma once
// The forward chain of one combination as a PROJ pipeline string, for the
// user who carries points with PROJ (cct, or a GIS) instead of this tool.
//
// The chain, step by step (input: WGS-84 latitude, longitude in degrees and
// ellipsoidal height in metres; output: SK-42 x = northing, y = easting in
// metres):
//   1. axisswap, unitconvert: latitude, longitude in degrees to PROJ's
//      longitude, latitude in radians;
//   2. cart on WGS-84, helmert, inv cart on PZ-90: stage one;
//   3. cart on PZ-90, helmert, inv cart on Krassovsky: stage two;
//   4. tmerc on Krassovsky: the zone's axial meridian, k = 1, false easting
//      500000 m;
//   5. affine: the projection series' own arc-seconds-per-radian constant
//      (see below);
//   6. axisswap: northing first, as the tool writes x, y.
//
// Each stage is the tool's Molodensky shift with its values negated (see
// StageOne, EvaluatePoint). The GOST R 51794-2001 Molodensky form is the
// linearisation of the rectangular transformation
//   [X Y Z]' = (1 + m) R [X Y Z] + [dX dY dZ],
//   R = [[1, wz, -wy], [-wz, 1, wx], [wy, -wx, 1]]  (rotations in radians),
// which is PROJ's helmert with +convention=coordinate_frame: a rotation wz
// alone changes the longitude by -wz (the form's dL = ... - wz). The
// rotations are arc-seconds in both (PROJ's default unit), the scale
// difference m is unitless here and parts per million in PROJ (+s = 1e6 m).
//
// The projection series (geodesy/gauss_kruger) turns arc-seconds into
// radians with its own constant rho_p = 206264.80002... instead of
// rho = 180 * 3600 / pi, in the meridian arc 6367558.4969 B''/rho_p and in
// the longitude difference l = l''/rho_p. Both are the exact values times
// k = rho / rho_p = 1 + 3.0e-8, so to first order the series' plane point
// is the transverse Mercator's scaled by k about the zone's origin
// (x = 0, y = 500000): about 0.19 m in x at 55 degrees north, a few
// millimetres in y. The affine step applies that scale,
//   easting' = k easting + (1 - k) 500000,  northing' = k northing.
// What remains is the Molodensky form against the rigorous Helmert and the
// series against PROJ's exact transverse Mercator: a few millimetres (the
// manual states the figure the tests measure).
#include <string>

#include "calibration/model/parameter_set.hpp"

namespace calibration {

// The pipeline of the combination `set` for the zone of axial meridian
// `axialMeridian` (degrees): one line of text without a line break, its
// numbers in the shortest form that reads back as the same double.
std::string ProjPipeline(const ParameterSet& set, double axialMeridian);

// k = rho / rho_p, the scale of the affine step (held as a double).
double ProjectionConstantScale();

}  // namespace calibration
