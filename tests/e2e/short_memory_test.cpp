// The searches and the point-file reading short of memory: an address-space
// limit makes allocations fail where they would succeed on a full machine.
// The run then goes on by a path that needs less (the walk instead of the
// tables, the plain loop instead of the walk, fewer threads) and writes the
// same bytes, or, for a file too large to hold, ends with the line that
// names it. Never an abort.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/program.hpp"

namespace e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer reserves terabytes of address space for its shadow memory,
// so address-space limits say nothing about the program itself.
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

std::string WorkFile(const std::string& name) { return std::string(DATUMFIT_WORK_DIR) + "/" + name; }

support::StreamOptions Program(std::vector<std::string> arguments, std::string input = "") {
  support::StreamOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = std::move(arguments);
  options.stdinBytes = std::move(input);
  options.timeoutSeconds = 600;  // a slower path on a busy machine
  return options;
}

// The whole grid's answer for one point and for the example's ten, and the
// kept lines of --within as JSON, under address spaces from a few threads'
// worth to what the tables want on every CPU (each thread's stack takes 8 MB
// of it, each point's tables about 10 MB): the same bytes as the unlimited
// run, by the tables on fewer threads or by the walk. (Below these limits the
// runs still give these bytes, by the walk on fewer threads, in minutes.)
TEST(ShortMemory, SearchesGiveTheUnlimitedBytes) {
  if (ADDRESS_SANITIZER) GTEST_SKIP() << "address-space limits say nothing under the sanitizer";
  const std::string points = std::string(DATUMFIT_EXAMPLES_DIR) + "/moscow-points.txt";
  struct Case {
    support::StreamOptions run;
    std::vector<rlim_t> megabytes;
  };
  const Case cases[] = {
      {Program({"--best"}, ExampleInput()), {32, 128}},
      {Program({"--points", points}), {192}},
      {Program({"--within", "0.01", "--json"}, ExampleInput()), {64, 128}},
  };
  for (const Case& c : cases) {
    const support::StreamResult normal = support::RunStream(c.run);
    ASSERT_EQ(normal.exitStatus, 0) << normal.err;
    for (rlim_t megabytes : c.megabytes) {
      SCOPED_TRACE(c.run.arguments[0] + " in an address space of " + std::to_string(megabytes) + " MB");
      support::StreamOptions limited = c.run;
      limited.limits = {{RLIMIT_AS, megabytes << 20}};
      const support::StreamResult r = support::RunStream(limited);
      EXPECT_EQ(r.signal, 0) << "ended by a signal: " << r.err;
      EXPECT_TRUE(r.exited);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(r.outBytes, normal.outBytes);
      EXPECT_EQ(r.outHash, normal.outHash);
    }
  }
}

// A point file of 100,000 points read where its records cannot be held:
// the exit-3 line that names the file, nothing on standard output; with
// room, every point carried.
TEST(ShortMemory, PointFileTooLargeToHold) {
  if (ADDRESS_SANITIZER) GTEST_SKIP() << "address-space limits say nothing under the sanitizer";
  const std::string path = WorkFile("short_memory_points.txt");
  {
    std::ofstream file(path);
    for (int i = 0; i < 100000; ++i) file << "T" << i << " 55 45 20 37 37 0 39 150\n";
  }
  support::StreamOptions options = Program({"--transform", path, "--combination", "1"});
  const support::StreamResult normal = support::RunStream(options);
  EXPECT_EQ(normal.exitStatus, 0) << normal.err;
  EXPECT_EQ(normal.outLines, 100000u);
  options.limits = {{RLIMIT_AS, rlim_t{24} << 20}};
  const support::StreamResult r = support::RunStream(options);
  EXPECT_EQ(r.signal, 0) << "ended by a signal: " << r.err;
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_EQ(r.err, "datumfit: " + path + ": cannot read: Cannot allocate memory\n");
  EXPECT_EQ(r.outBytes, 0u);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace e2e
