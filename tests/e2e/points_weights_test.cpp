// A fit weighted by the points' standard deviations, through the built
// program: one deviation for every point gives the unweighted fit byte for
// byte but for the weighted lines; a doubted point (a large deviation) no
// longer pulls the fit, in text and JSON, with --within and --report; a
// deviation on some fitted points only, or outside its range, ends the run
// before any search. The runs search a small grid of three values an axis
// about the example's best combination (m1 held).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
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

// The example's point lines (comments dropped), each fitted point given the
// standard deviation `sigma(name)` after its values ("" for none), P05's X
// moved 1 m when `blunder`.
std::string Weighted(const std::function<std::string(const std::string&)>& sigma, bool blunder = false) {
  std::string text;
  for (const std::string& line : SplitLines(ReadFile(EXAMPLE_POINTS))) {
    if (line.starts_with("#") || line == "\n") continue;
    std::string body = line.substr(0, line.size() - 1);
    if (blunder && body.starts_with("P05")) body.replace(body.find("6133836.0597"), 12, "6133837.0597");
    const std::string s = body.starts_with("*") ? "" : sigma(body.substr(0, body.find(' ')));
    text += body + (s.empty() ? "" : "  " + s) + "\n";
  }
  return text;
}

// Points of one deviation weigh alike: the unweighted fit, every line the
// same but the sigma column and the line that says the weights.
TEST(PointsWeights, OneDeviationForEveryPointGivesTheUnweightedFit) {
  const std::string plain = Weighted([](const std::string&) { return ""; });
  const std::string alike = Weighted([](const std::string&) { return "0.02"; });
  for (const char* fit : {"squares", "max"}) {
    SCOPED_TRACE(fit);
    const support::RunResult a = RunSmall({"--points", "-", "--fit", fit}, plain);
    const support::RunResult b = RunSmall({"--points", "-", "--fit", fit}, alike);
    ASSERT_EQ(a.exitStatus, 0) << a.err;
    ASSERT_EQ(b.exitStatus, 0) << b.err;
    const std::vector<std::string> la = SplitLines(a.out), lb = SplitLines(b.out);
    ASSERT_GE(lb.size(), 3u);
    EXPECT_EQ(la[0], lb[0]);  // RMS=, max= and stage one
    EXPECT_EQ(la[1], lb[1]);  // the combination
    EXPECT_NE(lb[2].find("sigma (m)"), std::string::npos) << lb[2];
    EXPECT_NE(LineStarting(b.out, "P01 ").find("0.0200"), std::string::npos);
    const std::string said = LineStarting(b.out, "weighted by the standard deviations: ");
    EXPECT_NE(said.find("s0 = 0.0200 m the least; "), std::string::npos) << b.out;
    const std::string shown = std::string(fit) == "max" ? "wmax=" : "wRMS=";
    EXPECT_NE(said.find(shown), std::string::npos) << said;
  }
}

// P05 1 m off: unweighted, it pulls the fit (every point beyond 0.05 m
// but one); doubted at 1 m, the others fit within a few millimetres and
// P05 alone stands out, in the text and the JSON.
TEST(PointsWeights, DoubtedPointNoLongerPullsTheFit) {
  const auto doubt = [](const std::string& name) { return name == "P05" ? "1" : "0.02"; };
  const support::RunResult plain =
      RunSmall({"--points", "-"}, Weighted([](const std::string&) { return ""; }, true));
  const support::RunResult weighted = RunSmall({"--points", "-"}, Weighted(doubt, true));
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  ASSERT_EQ(weighted.exitStatus, 0) << weighted.err;
  // Unweighted, P05's metre is shared out (its residual 0.98 m, P01's
  // 2 cm); doubted, P05 keeps it all and P01 fits within a millimetre.
  EXPECT_NE(LineStarting(plain.out, "P05 ").find(" 0.9834 ! "), std::string::npos) << plain.out;
  EXPECT_NE(LineStarting(weighted.out, "P05 ").find(" 1.0006 ! "), std::string::npos) << weighted.out;
  EXPECT_NE(LineStarting(weighted.out, "P01 ").find(" 0.0006 "), std::string::npos) << weighted.out;
  EXPECT_EQ(LineStarting(weighted.out, "tolerance "),
            "tolerance 0.05 m: 1 of 10 fitted points and 0 of 1 check point beyond it\n")
      << weighted.out;

  const support::RunResult csv = RunSmall({"--points", "-", "--csv"}, Weighted(doubt, true));
  ASSERT_EQ(csv.exitStatus, 0) << csv.err;
  EXPECT_EQ(SplitLines(csv.out).front(), "name,check,X,Y,x,y,dx,dy,distance,beyond,sigma\n");
  EXPECT_TRUE(LineStarting(csv.out, "P05,0,").ends_with(",1,1\n")) << csv.out;
  EXPECT_TRUE(LineStarting(csv.out, "K01,1,").ends_with(",0,\n")) << csv.out;

  const support::RunResult json = RunSmall({"--points", "-", "--json"}, Weighted(doubt, true));
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  EXPECT_NE(json.out.find("\"fit\":\"squares\",\"weighted\":true,"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"beyond\":true,\"sigma\":1.0}"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"beyond\":false,\"sigma\":0.02}"), std::string::npos) << json.out;
}

// --within keeps by the weighted RMS, and labels it so; the report file
// names the weighted fit.
TEST(PointsWeights, WithinAndTheReportSayTheWeightedFit) {
  const std::string text = Weighted([](const std::string& name) { return name == "P05" ? "1" : "0.02"; }, true);
  const support::RunResult within = RunSmall({"--points", "-", "--within", "0.01"}, text);
  ASSERT_EQ(within.exitStatus, 0) << within.err;
  const std::vector<std::string> lines = SplitLines(within.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find(" wRMS="), std::string::npos) << lines[0];
  EXPECT_NE(within.out.find("combinations kept (wRMS at most 0.01 m)"), std::string::npos) << within.out;

  const std::string report = std::string(DATUMFIT_WORK_DIR) + "/weights-report.txt";
  const support::RunResult r = RunSmall({"--points", "-", "--report", report}, text);
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::string written = ReadFile(report);
  EXPECT_NE(written.find("fit: weighted least squares over 10 points"), std::string::npos) << written;
  EXPECT_NE(written.find("objective: wRMS="), std::string::npos) << written;
  EXPECT_NE(written.find("sigma (m)"), std::string::npos) << written;
}

// A deviation on some fitted points only, or outside its range, ends the
// run before any search with the line that says where.
TEST(PointsWeights, DeviationOnSomePointsOrOutOfRangeIsRefused) {
  struct Case {
    std::string text;
    std::string err;
  };
  const Case cases[] = {
      {Weighted([](const std::string& name) { return name == "P03" ? "" : "0.02"; }),
       "datumfit: (standard input):3: point P03: no standard deviation, where line 1 gives one: a weighted fit "
       "needs one for every fitted point\n"},
      {"P 55 45 20 37 37 0 39 150 6182315.3378 413265.2088 0\n",
       "datumfit: (standard input):1: field 12 (standard deviation): not between 0.0001 and 1000 m: 0\n"},
      {"P 55.7555556 37.6166667 39 150 6182315.3378 413265.2088 2000\n",
       "datumfit: (standard input):1: field 8 (standard deviation): not between 0.0001 and 1000 m: 2000\n"},
      {"P 55.7555556 37.6166667 39 150 6182315.3378 413265.2088 sd\n",
       "datumfit: (standard input):1: field 8 (standard deviation): not a number: sd\n"},
      {"P 55 45 20 37 37 0 39 150 6182315.3378 413265.2088 0.02 1\n",
       "datumfit: (standard input):1: expected 10 or 6 values (11 or 7 with a standard deviation) after the "
       "name, found 12\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const support::RunResult r = RunSmall({"--points", "-"}, c.text);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace e2e
