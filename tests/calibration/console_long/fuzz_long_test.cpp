// Long randomized runs of the console reading and of token conversion.
#include <gtest/gtest.h>

#include "calibration/console/input_fuzz.hpp"

namespace {

TEST(InputFuzzLong, TokensMatchGrammarAndStrtod) { EXPECT_EQ(input_fuzz::RunTokenFuzz(101, 2000000), 0); }

TEST(InputFuzzLong, ConsoleMatchesLineModel) { EXPECT_EQ(input_fuzz::RunConsoleFuzz(102, 400000), 0); }

}  // namespace
