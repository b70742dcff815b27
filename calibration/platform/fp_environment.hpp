#pragma once
// Floating-point environment control for x86-64: the x87 control word and
// MXCSR. The program's arithmetic runs with division by zero, invalid
// operation and overflow trapping (64-bit significand, round to nearest);
// the staged engine masks the traps and tests the sticky flags instead.
// Trapped faults are turned into failure reports by the handler that
// failure_report installs.
#include <cfenv>

namespace calibration {

// The faults the program traps: invalid operation, division by zero and
// overflow (the IEEE 754 exceptions that would write a NaN or an infinity;
// underflow, denormal operands and inexact results stay silent). Work done
// with traps masked tests these sticky flags instead. On x86-64 each FE_*
// flag has the bit position of its exception in the x87 status and control
// words and in MXCSR's flags (its mask bit there is 7 places higher), so
// this one mask also sets the control words.
inline constexpr int TRAPPED_FAULTS = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
static_assert(FE_INVALID == 0x01 && FE_DIVBYZERO == 0x04 && FE_OVERFLOW == 0x08,
              "the x87 and SSE exception bit layout");

// Turns on trapping of TRAPPED_FAULTS (64-bit significand, round to nearest) for the calling thread. Clears the
// sticky flags first.
void EnableFloatingPointTraps();

// Masks all floating-point traps for the calling thread (the sticky flags
// still record faults).
void DisableFloatingPointTraps();

// Whether division by zero is trapping for the calling thread.
bool FloatingPointTrapsEnabled();

// An x87 fault on a store to a double is delivered only at the next x87
// instruction; this takes a pending one here, before anything is made from
// the stored values. Each held value is named as a memory operand, so the
// compiler completes its store before the wait, wherever it placed the
// computation.
inline void HeldInMemory(const double& held) { asm volatile("" : : "m"(held)); }

template <class... Held>
inline void TakePendingFault(const Held&... held) {
  (HeldInMemory(held), ...);
  asm volatile("fwait" ::: "memory");
}

// Floating-point traps masked for the life of the object, with the sticky
// flags clear on entry and on exit, and trapping restored as it was: for
// work that tests the flags instead of trapping.
class MaskedTraps {
 public:
  MaskedTraps();
  ~MaskedTraps();
  MaskedTraps(const MaskedTraps&) = delete;
  MaskedTraps& operator=(const MaskedTraps&) = delete;

 private:
  bool trapping_;
};

}  // namespace calibration
