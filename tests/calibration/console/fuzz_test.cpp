// Short randomized runs of the console reading and of token conversion; the
// long runs are in the text_long suite.
#include <gtest/gtest.h>

#include "calibration/console/input_fuzz.hpp"

namespace {

TEST(InputFuzz, TokensMatchGrammarAndStrtod) { EXPECT_EQ(input_fuzz::RunTokenFuzz(1, 40000), 0); }

TEST(InputFuzz, ConsoleMatchesLineModel) { EXPECT_EQ(input_fuzz::RunConsoleFuzz(2, 4000), 0); }

}  // namespace
