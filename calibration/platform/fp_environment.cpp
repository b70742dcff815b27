#include "calibration/platform/fp_environment.hpp"

#include <cfenv>

namespace calibration {

void EnableFloatingPointTraps() {
  std::feclearexcept(FE_ALL_EXCEPT);
  // x87 control word: all exceptions masked except invalid (bit 0),
  // zero divide (bit 2) and overflow (bit 3); precision 64 bits; round to nearest.
  unsigned short cw = 0x037F;
  cw &= static_cast<unsigned short>(~(0x0001 | 0x0004 | 0x0008));
  asm volatile("fldcw %0" : : "m"(cw));
  // SSE: the same three exceptions unmasked, round to nearest, no flush to zero.
  unsigned int mxcsr = 0x1F80;
  mxcsr &= ~((1u << 7) | (1u << 9) | (1u << 10));  // IM, ZM, OM
  asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

void DisableFloatingPointTraps() {
  unsigned short cw = 0x037F;  // all masked, 64-bit precision, round to nearest
  asm volatile("fldcw %0" : : "m"(cw));
  unsigned int mxcsr;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr |= 0x1F80u;
  asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

bool FloatingPointTrapsEnabled() {
  unsigned short cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return (cw & 0x0004) == 0;
}

MaskedTraps::MaskedTraps() : trapping_(FloatingPointTrapsEnabled()) {
  DisableFloatingPointTraps();
  std::feclearexcept(FE_ALL_EXCEPT);
}

MaskedTraps::~MaskedTraps() {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (trapping_) EnableFloatingPointTraps();
}

}  // namespace calibration
