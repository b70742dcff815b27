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
// ShiftPointTermsWith).
ShiftSlopes ShiftSlopesAt(const ShiftPointTerms& t);

}  // namespace geodesy
