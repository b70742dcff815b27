// The built program through real pipes: the prompts, the result lines of the
// example point, the reading of typed values, and a reader that goes away
// after a few lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "e2e/program.hpp"

namespace e2e {
namespace {

const std::string I_O_ERROR_32 = Report("EInOutError", "I/O error 32.");

TEST(ResultStream, PromptsThenFirstResultLine) {
  const support::RunResult r = RunReadingLines(ExampleInput(), 1);
  EXPECT_EQ(r.out, Prompts(10) + std::string(EXAMPLE_FIRST_LINE));
  EXPECT_EQ(MaskAddress(r.err), I_O_ERROR_32);
  ExpectFailureExit(r);
}

// The first five combinations differ only in wz2 (-0.76, -0.75, ...): the
// northing falls by a centimetre now and then, the easting grows by about
// 17.5 cm a line.
TEST(ResultStream, FirstFiveNorthingsAndEastings) {
  struct Row {
    const char* northing;
    const char* easting;
  };
  const Row rows[] = {{"6182315.35", "413267.25"},
                      {"6182315.34", "413267.43"},
                      {"6182315.34", "413267.60"},
                      {"6182315.34", "413267.78"},
                      {"6182315.33", "413267.95"}};
  const support::RunResult r = RunReadingLines(ExampleInput(), 5);
  ASSERT_TRUE(r.out.starts_with(Prompts(10))) << r.out;
  const std::vector<std::string> lines = SplitLines(std::string_view(r.out).substr(Prompts(10).size()));
  ASSERT_EQ(lines.size(), 5u) << r.out;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + lines[i]);
    const std::string head = std::string("x=") + rows[i].northing + " " + rows[i].easting + " ";
    ASSERT_TRUE(lines[i].starts_with(head));
    ASSERT_TRUE(lines[i].ends_with("\r\n"));
    // The distance agrees with the printed coordinates to their rounding
    // (half a centimetre in each).
    const double d = std::strtod(lines[i].c_str() + head.size(), nullptr);
    const double dx = std::strtod(rows[i].northing, nullptr) - 6182315.0;
    const double dy = std::strtod(rows[i].easting, nullptr) - 413267.0;
    EXPECT_NEAR(d, std::hypot(dx, dy), 0.0075);
  }
  ExpectFailureExit(r);
}

// Different spellings of the example point: every one must give the
// example's first line, with each prompt written exactly once.
TEST(ResultStream, TypedValueSpellings) {
  struct Case {
    const char* name;
    std::string input;
  };
  const std::string rest = "37\n37\n0\n39\n150\n6182315\n413267\n";
  const Case cases[] = {
      {"OneValuePerLine", "55\n45\n20\n" + rest},
      // Only the first number of a line is used: 45 and 20 are discarded and
      // the next two prompts read the following lines.
      {"ThreeNumbersOnFirstLine", ExampleInput()},
      {"ThreeNumbersOnEveryLine", "55 1 2\n45 3 4\n20 5 6\n37 7\n37 8\n0 9\n39 10\n150 11\n6182315 12\n413267 13\n"},
      {"TextAfterValue", "55 degrees\n45 minutes\n20 seconds\n" + rest},
      {"CrLfLineEnds", "55\r\n45\r\n20\r\n37\r\n37\r\n0\r\n39\r\n150\r\n6182315\r\n413267\r\n"},
      {"EmptyAndBlankLinesBeforeValues", "\n\n55\n\r\n \t \n45\n\n20\n\n\n" + rest},
      {"LeadingBlanksAndControlBytes", "  \t55\n\x01\x02 45\n\x1f" "20\n" + rest},
      {"TokenEndedByTab", "55\t45 20\n45\n20\n" + rest},
      {"NoFinalLineFeed", "55\n45\n20\n37\n37\n0\n39\n150\n6182315\n413267"},
      {"PointAndExponentForms", "5.5E1\n45.\n2e1\n.37E2\n370e-1\n+.\n+39.000\n1.5E+2\n6182315\n413267.0\n"},
      {"NegativeZeroSeconds", "55\n45\n20\n37\n37\n-0\n39\n150\n6182315\n413267\n"},
      {"MantissaMissingBeforeExponent", "55\n45\n20\n37\n37\nE5\n39\n150\n6182315\n413267\n"},
      // A run of 65 bytes is cut after its 64th byte; the 65th is dropped
      // with the rest of the line (it would make 559 or an invalid token).
      {"TokenOf65BytesCutTo64", std::string(62, '0') + "55" + "9\n" + std::string(62, '0') + "45x\n20\n" + rest},
      // A value too small for a double becomes zero (or a denormal) silently.
      {"UnderflowingValueIsZero", "55\n45\n20\n37\n37\n1E-400\n39\n150\n6182315\n413267\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::RunResult r = RunReadingLines(c.input, 1);
    EXPECT_EQ(r.out, Prompts(10) + std::string(EXAMPLE_FIRST_LINE));
    EXPECT_EQ(MaskAddress(r.err), I_O_ERROR_32);
    ExpectFailureExit(r);
  }
}

// Like `datumfit < example | head -n 3`: exactly three complete lines reach
// the reader, then the program meets the closed pipe and reports it.
TEST(ResultStream, ReaderTakingThreeLines) {
  const support::RunResult r = RunReadingLines(ExampleInput(), 3);
  const std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], Prompts(10) + std::string(EXAMPLE_FIRST_LINE));
  EXPECT_TRUE(lines[1].starts_with("x=6182315.34 413267.43 ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("x=6182315.34 413267.60 ")) << lines[2];
  for (const std::string& line : lines) EXPECT_TRUE(line.ends_with("\r\n")) << line;
  EXPECT_EQ(MaskAddress(r.err), I_O_ERROR_32);
  ExpectFailureExit(r);
}

// A reader that goes away before the first prompt: the very first write
// fails; the program reports it and does not die silently of the signal.
TEST(ResultStream, ReaderGoneBeforeFirstPrompt) {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.stdinBytes = ExampleInput();
  options.stdoutByteLimit = 0;
  const support::RunResult r = support::Run(options);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(MaskAddress(r.err), I_O_ERROR_32);
  ExpectFailureExit(r);
}

// Input that ends early: the missing values are 0, every prompt is still
// written and the search runs.
TEST(ResultStream, InputEndingAfterThreeValues) {
  for (const std::string input : {"55\n45\n20\n", "55\n45\n20", "55 45 20\n45\n20\n\n\n"}) {
    SCOPED_TRACE(input);
    const support::RunResult r = RunReadingLines(input, 2);
    ASSERT_TRUE(r.out.starts_with(Prompts(10))) << r.out;
    const std::vector<std::string> lines = SplitLines(std::string_view(r.out).substr(Prompts(10).size()));
    ASSERT_EQ(lines.size(), 2u) << r.out;
    for (const std::string& line : lines) {
      EXPECT_TRUE(line.starts_with("x=")) << line;
      EXPECT_TRUE(line.ends_with("\r\n")) << line;
    }
    EXPECT_EQ(MaskAddress(r.err), I_O_ERROR_32);
    ExpectFailureExit(r);
  }
}

// Byte 26 (Ctrl-Z) ends input for good wherever it stands: the values after
// it are never read, so the run equals one whose input simply ends there.
TEST(ResultStream, CtrlZEndsInputForGood) {
  struct Case {
    const char* name;
    std::string withCtrlZ;
    std::string endingThere;
  };
  const std::string rest = "37\n37\n0\n39\n150\n6182315\n413267\n";
  const Case cases[] = {
      {"OnItsOwnLine", "55\n45\n20\n\x1a\n" + rest, "55\n45\n20\n"},
      {"EndingAToken", "55\n45\n2\x1a" "0\n" + rest, "55\n45\n2\n"},
      {"BeforeAnyValue", "\x1a" "55\n45\n20\n" + rest, ""},
      {"AfterBlankLines", "55\n\n  \x1a\n45\n20\n" + rest, "55\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::RunResult cut = RunReadingLines(c.withCtrlZ, 2);
    const support::RunResult ended = RunReadingLines(c.endingThere, 2);
    ASSERT_TRUE(cut.out.starts_with(Prompts(10) + "x=")) << cut.out;
    EXPECT_EQ(cut.out, ended.out);
    // The example's values after the Ctrl-Z were not read.
    EXPECT_FALSE(cut.out.starts_with(Prompts(10) + std::string(EXAMPLE_FIRST_LINE)));
    EXPECT_EQ(MaskAddress(cut.err), I_O_ERROR_32);
    ExpectFailureExit(cut);
  }
}

}  // namespace
}  // namespace e2e
