// --best and --within over the whole grid through the built program: the
// example's whole-grid answer (as the README documents it, found by the
// per-set walk) on all CPUs and on one, and at the equator, where
// every value of the scale axis brings the point within reach; --within
// keeps its documented number of lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/program.hpp"

namespace e2e {
namespace {

const std::string EXAMPLE_ANSWER =
    "Min=2.26996911823834E-5 dx1=-0.93 dy1=-0.21 dz1=-0.93 wz1=-0.17 m1=-1.8E-7\r\n"
    "combination=54737255338001 dx2=23 dy2=-143 dz2=-83 wx2=-5.54975987041018E-18 wy2=-0.35 wz2=-0.57 "
    "m2=-2.5E-7\r\n";

TEST(BestWholeGrid, ExampleOnAllCpusAndOne) {
  for (const bool oneCore : {false, true}) {
    SCOPED_TRACE(oneCore ? "one core" : "all cores");
    const support::RunResult r = RunArguments({"--best"}, ExampleInput() + "\n", oneCore);
    EXPECT_EQ(r.out, Prompts(10) + EXAMPLE_ANSWER);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 0);
  }
}

TEST(BestWholeGrid, ExampleWithinOneCentimetre) {
  const support::RunResult r = RunArguments({"--within", "0.01"}, ExampleInput() + "\n", false);
  ASSERT_EQ(r.exitStatus, 0);
  const std::vector<std::string> lines = SplitLines(std::string_view(r.out).substr(Prompts(10).size()));
  ASSERT_EQ(lines.size(), 532538u + 2);
  EXPECT_EQ(lines[lines.size() - 2] + lines.back(), EXAMPLE_ANSWER);
}

// 0 deg 0' 12" N, 31 deg 10' E, zone meridian 33, height 50 m, the control
// point a few centimetres from the projected point of combination 5,000,001.
TEST(BestWholeGrid, EquatorAnswer) {
  const std::string input = "0\n0\n12\n31\n10\n0\n33\n50\n470.05\n295982.02\n\n";
  const support::RunResult r = RunArguments({"--best"}, input, false);
  EXPECT_EQ(r.out, Prompts(10) +
                       "Min=1.28256847516407E-6 dx1=-1.17 dy1=-0.15 dz1=-0.97 wz1=-0.15 m1=0.07999982\r\n"
                       "combination=18104943008892 dx2=27 dy2=-124 dz2=-82 wx2=0.2 wy2=-0.29 wz2=-0.62 "
                       "m2=-2.5E-7\r\n");
  EXPECT_EQ(r.exitStatus, 0);
}

}  // namespace
}  // namespace e2e
