#include "geodesy/datum_shift_slopes.hpp"

#include <cmath>

namespace geodesy {

ShiftSlopes ShiftSlopesAt(const ShiftPointTerms& t) {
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
