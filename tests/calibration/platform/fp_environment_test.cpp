// Floating-point trap control: traps on and off as the control words say,
// sticky flags while masked, and a trapped fault that reaches the program as
// SIGFPE, a pending x87 one included.
#include "calibration/platform/fp_environment.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <csignal>

namespace calibration {
namespace {

TEST(FpEnvironment, TrapsOnAndOff) {
  EnableFloatingPointTraps();
  EXPECT_TRUE(FloatingPointTrapsEnabled());
  DisableFloatingPointTraps();
  EXPECT_FALSE(FloatingPointTrapsEnabled());
}

// Masked, a division by zero only sets its sticky flag (x87 and SSE alike).
TEST(FpEnvironment, MaskedFaultsSetFlags) {
  DisableFloatingPointTraps();
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile long double zeroX87 = 0;
  volatile long double x = 1.0L / zeroX87;
  (void)x;
  EXPECT_NE(std::fetestexcept(FE_DIVBYZERO), 0);
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile double zero = 0;
  volatile double y = 1.0 / zero;
  (void)y;
  EXPECT_NE(std::fetestexcept(FE_DIVBYZERO), 0);
  std::feclearexcept(FE_ALL_EXCEPT);
}

void DivideByZeroTrapped() {
  std::signal(SIGFPE, SIG_DFL);
  EnableFloatingPointTraps();
  volatile double zero = 0;
  volatile double y = 1.0 / zero;
  (void)y;
  std::_Exit(0);
}

// An extended value too large for a double overflows when it is stored;
// the x87 fault is delivered at the next x87 instruction, which
// TakePendingFault provides.
void OverflowingStoreTaken() {
  std::signal(SIGFPE, SIG_DFL);
  EnableFloatingPointTraps();
  volatile long double huge = 1e4000L;
  double stored;
  asm volatile("fldt %1\n\tfstpl %0" : "=m"(stored) : "m"(huge));
  TakePendingFault(stored);
  std::_Exit(0);
}

TEST(FpEnvironmentDeathTest, TrappedFaultsRaiseSigfpe) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DivideByZeroTrapped(), ::testing::KilledBySignal(SIGFPE), "");
  EXPECT_EXIT(OverflowingStoreTaken(), ::testing::KilledBySignal(SIGFPE), "");
}

}  // namespace
}  // namespace calibration
