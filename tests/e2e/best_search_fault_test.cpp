// A floating-point fault inside the range of --best and --within: the run
// ends with the fault report of the exhaustive run of the same range, after
// the lines that run would have kept, and with its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/program.hpp"

namespace e2e {
namespace {

// Height -6393128.2459477894 m makes N + H vanish in stage two for the
// stage-one set with m1 at its second value, which begins at combination
// 11,807,776 (1-based): its first line divides by zero. The range below
// holds six good lines before it.
const std::string FAULT_INPUT = "55\n45\n20\n37\n37\n0\n39\n-6393128.2459477894\n6182315\n413267\n\n";
const std::vector<std::string> RANGE = {"--first", "11807770", "--count", "20"};

support::RunResult RunWith(std::vector<std::string> extra, bool oneCore) {
  std::vector<std::string> arguments = RANGE;
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return RunArguments(arguments, FAULT_INPUT, oneCore);
}

TEST(BestSearchFault, SameReportAfterTheSameKeptLines) {
  for (const bool oneCore : {false, true}) {
    SCOPED_TRACE(oneCore ? "one core" : "all cores");
    const support::RunResult all = RunWith({}, oneCore);
    ASSERT_EQ(all.exitStatus, 1);
    ASSERT_EQ(MaskAddress(all.err), Report("EZeroDivide", "Floating point division by zero."));
    const std::vector<std::string> lines = SplitLines(std::string_view(all.out).substr(Prompts(10).size()));
    ASSERT_EQ(lines.size(), 6u) << all.out;
    std::string numbered;
    for (std::size_t i = 0; i < lines.size(); ++i) numbered += std::to_string(11807770 + i) + " " + lines[i];

    const support::RunResult best = RunWith({"--best"}, oneCore);
    EXPECT_EQ(best.out, Prompts(10));
    EXPECT_EQ(best.err, all.err);  // the same report at the same address
    EXPECT_EQ(best.exitStatus, 1);

    const support::RunResult within = RunWith({"--within", "1E300"}, oneCore);
    EXPECT_EQ(within.out, Prompts(10) + numbered);
    EXPECT_EQ(within.err, all.err);
    EXPECT_EQ(within.exitStatus, 1);
  }
}

}  // namespace
}  // namespace e2e
