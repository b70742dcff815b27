#pragma once
// The Molodensky shift's corrections (GOST R 51794-2001 form, datum_shift.hpp)
// as affine functions of the seven parameters at a fixed point: with the
// point terms fixed, each correction is its value with every parameter zero
// plus the sum of the parameters times its partial derivatives in them.
// Pure functions: no state, no I/O.
//
// From the stage-4 sums of datum_shift.hpp, with p = dX cosL + dY sinL:
//   dB = rho/(M+H) [C12 - p sinB + dZ cosB] - wx sinL (1 + e2 cos2B)
//        + wy cosL (1 + e2 cos2B) - rho e2 m sinB cosB          (arc-seconds),
//   dL = rho/((N+H) cosB) (-dX sinL + dY cosL) + tanB (1 - e2)(wx cosL + wy sinL) - wz
//                                                              (arc-seconds),
//   dH = H12 + p cosB + dZ sinB - N e2 sinB cosB (wx/rho sinL - wy/rho cosL)
//        + (a^2/N + H) m                                       (metres).
// The slopes are formed from the point terms in the extended type; they are
// not the values a shift holds (those are summed in the formula's own order,
// DatumShiftAt), so a caller that holds an affine model of the shift allows
// for the difference of a few units of 2^-64 of every term.
#include <cmath>

#include "geodesy/datum_shift.hpp"

namespace geodesy {

// The parameters in the order of ShiftParameters.
enum ShiftParameterIndex { SHIFT_DX, SHIFT_DY, SHIFT_DZ, SHIFT_WX, SHIFT_WY, SHIFT_WZ, SHIFT_M, SHIFT_PARAMETERS };

// One correction as an affine function of the parameters.
struct CorrectionSlopes {
  Real atZero;                // the correction with every parameter zero
  Real atZeroTerms;           // the sum of the moduli of atZero's terms (the two of C12 times
                              // rho/(M+H), the two of H12), of which its rounding is a part
  Real d[SHIFT_PARAMETERS];   // its partial derivative in dX, dY, dZ (per metre), wx, wy, wz
                              // (per arc-second) and m (per unit of the scale difference)
};

// The three corrections: dB and dL in arc-seconds, dH in metres.
struct ShiftSlopes {
  CorrectionSlopes B, L, H;
};

// The slopes at the point whose terms are `t` (ShiftPointTermsAt or
// ShiftPointTermsWith). Inline: a caller that takes only some of them
// forms only those.
inline ShiftSlopes ShiftSlopesAt(const ShiftPointTerms& t) {
  const EllipsoidPairTerms& el = t.ellipsoids;
  const Real sc = t.sinB * t.cosB, Na = t.N / Real{el.a};
  ShiftSlopes s{};
  // dB: the translations through rho/(M+H), the rotations through
  // 1 + e2 cos 2B, the scale through rho e2 sinB cosB; wz does not enter.
  s.B.atZero = t.rhoM * t.C12;
  s.B.atZeroTerms = std::fabs(t.rhoM) * (std::fabs(Na * el.e2 * sc * el.da) +
                                         std::fabs((Na * Na + 1) * t.N * sc * el.de2 / 2));
  s.B.d[SHIFT_DX] = -(t.rhoM * t.cosL * t.sinB);
  s.B.d[SHIFT_DY] = -(t.rhoM * t.sinL * t.sinB);
  s.B.d[SHIFT_DZ] = t.rhoM * t.cosB;
  s.B.d[SHIFT_WX] = -(t.sinL * t.rotB);
  s.B.d[SHIFT_WY] = t.cosL * t.rotB;
  s.B.d[SHIFT_WZ] = 0;
  s.B.d[SHIFT_M] = -(t.rhoE2 * t.sinB * t.cosB);

  // dL: the translations through rho/((N+H) cosB), the rotations about X
  // and Y through tanB (1 - e2), wz itself; neither dZ nor m enters.
  s.L.atZero = 0;
  s.L.atZeroTerms = 0;
  s.L.d[SHIFT_DX] = -(t.rhoN * t.sinL);
  s.L.d[SHIFT_DY] = t.rhoN * t.cosL;
  s.L.d[SHIFT_DZ] = 0;
  s.L.d[SHIFT_WX] = t.tanE * t.cosL;
  s.L.d[SHIFT_WY] = t.tanE * t.sinL;
  s.L.d[SHIFT_WZ] = -1;
  s.L.d[SHIFT_M] = 0;

  // dH: the ellipsoid terms H12, the translations along the normal, the
  // rotations through N e2 sinB cosB / rho, the scale through a^2/N + H.
  s.H.atZero = t.H12;
  s.H.atZeroTerms = std::fabs(Real{el.a} / t.N * el.da) + std::fabs(t.N * t.sinB * t.sinB * el.de2 / 2);
  s.H.d[SHIFT_DX] = t.cosL * t.cosB;
  s.H.d[SHIFT_DY] = t.sinL * t.cosB;
  s.H.d[SHIFT_DZ] = t.sinB;
  s.H.d[SHIFT_WX] = -(t.NesC * t.sinL / RHO_SHIFT);
  s.H.d[SHIFT_WY] = t.NesC * t.cosL / RHO_SHIFT;
  s.H.d[SHIFT_WZ] = 0;
  s.H.d[SHIFT_M] = t.aNH;
  return s;
}

}  // namespace geodesy
