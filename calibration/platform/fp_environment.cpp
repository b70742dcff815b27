#include "calibration/platform/fp_environment.hpp"

#include <cfenv>

namespace calibration {

namespace {
// x87 control word with every exception masked (bits 0-5), precision
// control 64 bits (bits 8-9 = 11), round to nearest (bits 10-11 = 00).
constexpr unsigned short X87_ALL_MASKED = 0x037F;
// MXCSR with every exception masked (bits 7-12), round to nearest, no flush
// to zero, no denormals-are-zero.
constexpr unsigned int MXCSR_ALL_MASKED = 0x1F80;
constexpr int MXCSR_MASK_SHIFT = 7;  // mask bits lie 7 above the flag bits
}  // namespace

void EnableFloatingPointTraps() {
  std::feclearexcept(FE_ALL_EXCEPT);
  // Invalid (bit 0), zero divide (bit 2) and overflow (bit 3) unmasked.
  unsigned short cw = X87_ALL_MASKED;
  cw &= static_cast<unsigned short>(~TRAPPED_FAULTS);
  asm volatile("fldcw %0" : : "m"(cw));
  // SSE: the same three unmasked (IM bit 7, ZM bit 9, OM bit 10).
  unsigned int mxcsr = MXCSR_ALL_MASKED;
  mxcsr &= ~(static_cast<unsigned int>(TRAPPED_FAULTS) << MXCSR_MASK_SHIFT);
  asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

void DisableFloatingPointTraps() {
  unsigned short cw = X87_ALL_MASKED;
  asm volatile("fldcw %0" : : "m"(cw));
  unsigned int mxcsr;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr |= MXCSR_ALL_MASKED;
  asm volatile("ldmxcsr %0" : : "m"(mxcsr));
}

bool FloatingPointTrapsEnabled() {
  unsigned short cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return (cw & FE_DIVBYZERO) == 0;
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
