// What a surveyor needs to sign a fit from a point file, through the built
// program: leave one out names a blunder (one of 1 m, and the larger of two);
// the tolerance marks the residuals beyond it, in text and JSON, and the exit
// status stays 0; the redundancy and the axes not pinned are said, with the
// warnings; --exclude refits without a point; --report writes the report
// whole, and is refused over the point file. The runs search a small grid of
// three values an axis about the example's best combination (m1 held), so
// that even the fits that hold a blunder stay fast.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/blunder_points.hpp"
#include "e2e/program.hpp"

namespace e2e {
namespace {

const std::string EXAMPLE_POINTS = DATUMFIT_EXAMPLES_DIR "/moscow-points.txt";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = std::string(DATUMFIT_WORK_DIR) + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The residual table's row of `name`, its cells split at blanks.
std::vector<std::string> Row(const std::string& text, const std::string& name) {
  std::vector<std::string> cells;
  const std::string line = LineStarting(text, name + " ");
  std::size_t i = 0;
  while (i < line.size()) {
    const std::size_t j = line.find_first_of(" \n", i);
    if (j != i) cells.push_back(line.substr(i, j - i));
    i = j == std::string::npos ? line.size() : j + 1;
  }
  return cells;
}

TEST(PointsSignoff, OneBlunderIsNamedAndTheOthersFitWithoutIt) {
  const support::RunResult r = RunSmall({"--points", "-", "--leave-one-out"}, Moved({P05_X}));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(LineStarting(r.out, "likely blunder: "),
            "likely blunder: P05 (1.0006 m from the fit of the others, beyond the tolerance 0.05 m)\n");
  // P05's row: its residual and its leave-one-out residual marked, then that fit's combination.
  const std::vector<std::string> p05 = Row(r.out, "P05");
  ASSERT_EQ(p05.size(), 12u) << r.out;
  EXPECT_EQ(p05[5], "0.9834");
  EXPECT_EQ(p05[6], "!");
  EXPECT_EQ(p05[7], "1.0006");
  EXPECT_EQ(p05[8], "!");
  EXPECT_EQ(std::vector<std::string>(p05.end() - 2, p05.end()), (std::vector<std::string>{"<-", "largest"}));
  // The fit of the others is the fit without P05: there every other point is within the tolerance.
  const support::RunResult without = RunSmall({"--points", "-", "--exclude", "P05"}, Moved({P05_X}));
  ASSERT_EQ(without.exitStatus, 0) << without.err;
  EXPECT_EQ(LineStarting(without.out, "combination=").substr(0, 18), "combination=" + p05[9] + " ");
  EXPECT_EQ(LineStarting(without.out, "tolerance "),
            "tolerance 0.05 m: 0 of 9 fitted points and 1 of 2 check points beyond it\n");
  EXPECT_EQ(Row(without.out, "P05").back(), "excluded");
  // The clean file: nothing beyond the tolerance, no blunder.
  const support::RunResult clean = RunSmall({"--points", EXAMPLE_POINTS, "--leave-one-out"});
  ASSERT_EQ(clean.exitStatus, 0) << clean.err;
  EXPECT_NE(clean.out.find("\ntolerance 0.05 m: 0 of 10 fitted points and 0 of 1 check point beyond it\n"
                           "leave one out: every fitted point within the tolerance of the fit of the others\n"),
            std::string::npos)
      << clean.out;
  EXPECT_EQ(clean.out.find(" !"), std::string::npos);
}

TEST(PointsSignoff, OfTwoBlundersTheLargerIsNamed) {
  const support::RunResult r = RunSmall({"--points", "-", "--leave-one-out"}, Moved({P05_X, P02_Y}));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(LineStarting(r.out, "likely blunder: ").starts_with("likely blunder: P02 (1.0946 m ")) << r.out;
  EXPECT_EQ(Row(r.out, "P05")[7], "1.0115");
  EXPECT_EQ(Row(r.out, "P05")[8], "!");
}

TEST(PointsSignoff, LeaveOneOutNeedsThreeFittedPoints) {
  const std::string two = "A 55 45 20 37 37 0 39 150 6182315.3378 413265.2088\n"
                          "B 56 10 12.345 37 5 40.120 39 212.400 6229239.3149 381756.4377\n";
  const support::RunResult r = RunSmall({"--points", "-", "--leave-one-out"}, two);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "datumfit: warning: --leave-one-out needs at least 3 fitted points (2 here): not done\n");
  EXPECT_EQ(r.out.find("left out"), std::string::npos);
}

// The tolerance: every residual beyond it marked, the exit status 0, the
// flags in JSON.
TEST(PointsSignoff, ToleranceMarksTheResidualsBeyondIt) {
  struct Case {
    std::string tolerance;
    std::string line;  // the closing line
  };
  const Case cases[] = {
      {"0.05", "tolerance 0.05 m: 1 of 10 fitted points and 0 of 1 check point beyond it\n"},
      {"0.5", "tolerance 0.5 m: 1 of 10 fitted points and 0 of 1 check point beyond it\n"},
      {"0", "tolerance 0 m: 10 of 10 fitted points and 1 of 1 check point beyond it\n"},
      {"2", "tolerance 2 m: 0 of 10 fitted points and 0 of 1 check point beyond it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance);
    const support::RunResult r = RunSmall({"--points", "-", "--tolerance", c.tolerance}, Moved({P05_X}));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(LineStarting(r.out, "tolerance "), c.line);
  }
  const support::RunResult json = RunSmall({"--points", "-", "--json", "--leave-one-out"}, Moved({P05_X}));
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  EXPECT_NE(json.out.find("\"name\":\"P05\""), std::string::npos);
  EXPECT_NE(json.out.find("\"distance\":0.98336231408883"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find(",\"beyond\":true,\"leftOut\":{\"distance\":1.000"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"tolerance\":0.05,\"beyond\":10,\"blunder\":4,"), std::string::npos) << json.out;
  const support::RunResult bad = RunSmall({"--points", "-", "--tolerance", "-1"});
  EXPECT_EQ(bad.exitStatus, 2);
  EXPECT_EQ(bad.err, "datumfit: --tolerance needs a distance of at least 0, not '-1'\n");
}

// The observations against the free axes; without --within the axes the
// points do not pin; a warning for too few points and for an axis that
// takes every value of its range.
TEST(PointsSignoff, RedundancyAndTheAxesNotPinned) {
  const support::RunResult ten = RunSmall({"--points", EXAMPLE_POINTS});
  ASSERT_EQ(ten.exitStatus, 0) << ten.err;
  EXPECT_EQ(LineStarting(ten.out, "redundancy: "),
            "redundancy: 20 observations (2 per fitted point) for 10 free axes\n");
  EXPECT_NE(ten.out.find(" combinations within 10 % of the best (RMS at most 0.000"), std::string::npos) << ten.out;
  EXPECT_TRUE(LineStarting(ten.out, "not pinned").starts_with("not pinned (more than one value within 10 % of "
                                                              "the best): "));
  EXPECT_EQ(LineStarting(ten.out, "warning: too few points"), "");
  // Four points: 8 observations for 10 free axes.
  std::string four;
  for (const std::string& line : SplitLines(ReadFile(EXAMPLE_POINTS))) {
    if (line.starts_with("P0") && line[2] <= '4') four += line;
  }
  const support::RunResult r = RunSmall({"--points", "-"}, four);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(LineStarting(r.out, "redundancy: "), "redundancy: 8 observations (2 per fitted point) for 10 free axes\n");
  EXPECT_EQ(LineStarting(r.out, "warning: too few points"),
            "warning: too few points: 8 observations for 10 free axes; the fit does not pin the grid\n");
  // wz1 and wz2 take their three values each among the combinations near the best.
  EXPECT_EQ(LineStarting(r.out, "not pinned"),
            "not pinned (more than one value within 10 % of the best): wz1 (3 of 3) and wz2 (3 of 3)\n");
  EXPECT_EQ(LineStarting(r.out, "warning: wz1"),
            "warning: wz1 and wz2 take every value of their axes within 10 % of the best: the points do not pin "
            "them, and the fit may lie outside the grid\n");
  // With --within its own summary; the redundancy still said.
  const support::RunResult kept = RunSmall({"--points", EXAMPLE_POINTS, "--within", "0.01"});
  ASSERT_EQ(kept.exitStatus, 0);
  EXPECT_EQ(kept.out.find("within 10 % of the best"), std::string::npos);
  EXPECT_NE(kept.out.find("\nredundancy: 20 observations"), std::string::npos);
}

TEST(PointsSignoff, ExcludeOfAnUnknownNameIsAUsageError) {
  const support::RunResult r = RunSmall({"--points", EXAMPLE_POINTS, "--exclude", "P05", "--exclude", "Q9"});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "datumfit: --exclude 'Q9': no point of that name in " + EXAMPLE_POINTS + "\n");
  const support::RunResult all = RunSmall({"--points", "-", "--exclude", "A"}, "A 55 45 20 37 37 0 39 150 6182315 413267\n");
  EXPECT_EQ(all.exitStatus, 2);
  EXPECT_EQ(all.err, "datumfit: --exclude leaves no point of (standard input) to fit\n");
  const support::RunResult alone = RunSmall({"--exclude", "P05"});
  EXPECT_EQ(alone.exitStatus, 2);
  EXPECT_EQ(alone.err, "datumfit: --exclude applies only to a run with --points\n");
}

TEST(PointsSignoff, ReportFileHoldsWhatASignatureNeeds) {
  const std::string points = WriteFile("signoff-blunder.txt", Moved({P05_X}));
  const std::string report = std::string(DATUMFIT_WORK_DIR) + "/signoff-report.txt";
  WriteFile("signoff-report.txt", "the old report\n");
  const support::RunResult r = RunSmall({"--points", points, "--leave-one-out", "--report", report});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string text = ReadFile(report);
  EXPECT_TRUE(text.starts_with("datumfit calibration report\ndate:          20")) << text;
  EXPECT_NE(text.find(" UTC\nversion:       datumfit "), std::string::npos);
  EXPECT_NE(text.find("\ncommand line:  " + std::string(DATUMFIT_BINARY) + " --points " + points +
                      " --leave-one-out --report " + report + " --axis dx1=-1.08:0.01:3 "),
            std::string::npos);
  EXPECT_NE(text.find("\npoint file:    " + points + "\n"), std::string::npos);
  // The points' control coordinates, the grid, the parameters with units.
  EXPECT_NE(text.find("\nP05      24   55 19 30.25   38 10 5.75        39   157.2  6133837.0597  447321.5371  fitted\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\ndx1     -1.08  0.01      3  m\n"), std::string::npos);
  EXPECT_NE(text.find("\nwz1        -0.18  arc-seconds\n"), std::string::npos);
  EXPECT_NE(text.find("\nm1         -0.18  ppm\n"), std::string::npos);
  EXPECT_NE(text.find("\nm2         -0.25  ppm (held)\n"), std::string::npos);
  EXPECT_NE(text.find("\nobjective: RMS=0.311376237631844 m (largest distance 0.983362314088834 m)\n"),
            std::string::npos);
  // The residual table with the leave-one-out residuals, the closing lines, the signatures.
  EXPECT_NE(text.find("  left out (m)  "), std::string::npos);
  EXPECT_NE(text.find("\nredundancy: 20 observations (2 per fitted point) for 10 free axes\n"), std::string::npos);
  EXPECT_NE(text.find("\nlikely blunder: P05 "), std::string::npos);
  EXPECT_TRUE(text.ends_with("checked by:  ______________________________   date: ______________\n"));
  // The standard output is the run's own report.
  EXPECT_EQ(r.out, RunSmall({"--points", points, "--leave-one-out"}).out);
}

TEST(PointsSignoff, ReportOverAnInputIsRefused) {
  const std::string text = ReadFile(EXAMPLE_POINTS);
  const std::string points = WriteFile("signoff-input.txt", text);
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"--report", points}, "datumfit: --report " + points + " names the point file " + points +
                                 "; writing would replace it\n"},
      {{"--report", std::string(DATUMFIT_WORK_DIR) + "/same.out", "--plot",
        std::string(DATUMFIT_WORK_DIR) + "/same.out"},
       "datumfit: --plot and --report name the same file " + std::string(DATUMFIT_WORK_DIR) + "/same.out\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"--points", points};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const support::RunResult r = RunSmall(arguments);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(points), text);
  }
  const support::RunResult dash = RunSmall({"--points", points, "--report", "-"});
  EXPECT_EQ(dash.exitStatus, 2);
  const support::RunResult folder = RunSmall({"--points", points, "--report", std::string(DATUMFIT_WORK_DIR) + "/no-such/r.txt"});
  EXPECT_EQ(folder.exitStatus, 4);
  EXPECT_EQ(folder.out, "");
  EXPECT_TRUE(folder.err.starts_with("datumfit: cannot write the report ")) << folder.err;
}

}  // namespace
}  // namespace e2e
