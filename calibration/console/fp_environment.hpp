#pragma once
// Floating-point environment control for x86-64: the x87 control word and
// MXCSR. The program's arithmetic runs with division by zero, invalid
// operation and overflow trapping (64-bit significand, round to nearest);
// the staged engine masks the traps and tests the sticky flags instead.
// Trapped faults are turned into failure reports by the handler that
// failure_report installs.

namespace calibration {

// Turns on trapping of division by zero, invalid operation and overflow
// (64-bit significand, round to nearest) for the calling thread. Clears the
// sticky flags first.
void EnableFloatingPointTraps();

// Masks all floating-point traps for the calling thread (the sticky flags
// still record faults).
void DisableFloatingPointTraps();

// Whether division by zero is trapping for the calling thread.
bool FloatingPointTrapsEnabled();

// An x87 fault on a store to a double is delivered only at the next x87
// instruction; this takes a pending one here, before anything is made from
// the stored values.
inline void TakePendingFault() { asm volatile("fwait" ::: "memory"); }

// The same for faults that rounding x, y and z to double may raise: the
// memory operands make the compiler complete their stores before the wait,
// wherever it placed the computation.
inline void TakePendingFault(const double& x, const double& y, const double& z) {
  asm volatile("fwait" : : "m"(x), "m"(y), "m"(z) : "memory");
}

}  // namespace calibration
