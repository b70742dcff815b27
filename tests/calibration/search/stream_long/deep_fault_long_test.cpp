// An arithmetic fault deep in the grid, end to end: 11,807,775 good lines
// (about 500 MB) and then the fault, with one CPU and with all of them. The
// run on several CPUs must write the same bytes and the same report as the
// run confined to one CPU, where the program evaluates on a single thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/program.hpp"

namespace {

// Height -6393128.2459477894 m puts the point so deep below the ellipsoid
// that, for the stage-one set with m1 at its second value (first reached at
// combination 5 * 2,361,555 = 11,807,775, a block boundary), the height after
// stage one is exactly minus the stage-two prime-vertical radius: N + H = 0
// divides the longitude correction by zero. The stage-one sets before it
// (m1 = -1.8E-7) leave N + H at some hundreds of metres, so every earlier
// combination yields a line.
const std::string DEEP_FAULT_INPUT = "55\n45\n20\n37\n37\n0\n39\n-6393128.2459477894\n6182315\n413267\n";
constexpr std::uint64_t GOOD_LINES = 11807775;

support::StreamResult RunOn(const std::vector<int>& cpus) {
  support::StreamOptions options;
  options.program = DATUMFIT_BINARY;
  options.stdinBytes = DEEP_FAULT_INPUT;
  options.cpus = cpus;
  options.keepStdoutBytes = 4096;
  options.timeoutSeconds = 600;
  return support::RunStream(options);
}

TEST(DeepFault, SameLinesAndReportOnEveryCoreCount) {
  const std::vector<int> all = support::UsableCpus();
  const support::StreamResult one = RunOn({all.front()});
  EXPECT_EQ(one.outLines, GOOD_LINES);
  EXPECT_TRUE(one.out.starts_with(e2e::Prompts(10) + "x=")) << one.out.substr(0, 300);
  EXPECT_EQ(e2e::MaskAddress(one.err), e2e::Report("EZeroDivide", "Floating point division by zero."));
  EXPECT_TRUE(one.exited);
  EXPECT_EQ(one.exitStatus, 1);
  for (std::size_t count : {std::size_t{2}, std::size_t{3}, all.size()}) {
    SCOPED_TRACE(std::to_string(count) + " CPUs");
    if (count < 2 || count > all.size()) continue;
    const support::StreamResult r = RunOn(std::vector<int>(all.begin(), all.begin() + count));
    EXPECT_EQ(r.outLines, one.outLines);
    EXPECT_EQ(r.outBytes, one.outBytes);
    EXPECT_EQ(r.outHash, one.outHash);
    EXPECT_EQ(r.err, one.err);  // the same report at the same address
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 1);
  }
}

}  // namespace
