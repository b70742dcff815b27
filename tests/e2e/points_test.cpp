// The run from a point file (--points) through the built program: its best
// combination is the earliest of the least objective over the range, as the
// definition computes it from each point's result-line distance; one point
// gives the dialogue's --best; --within keeps exactly the combinations within
// the limit and sums them up per axis; the residual table lists the best
// combination's residuals with check points apart; a bad file ends before
// any search, and an extreme point is named before the single-point run's
// failure report.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/evaluation.hpp"
#include "calibration/model/control_point.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/model/objective.hpp"
#include "calibration/output/points_report.hpp"
#include "calibration/text/number_text.hpp"
#include "calibration/text/point_file.hpp"
#include "e2e/program.hpp"

namespace e2e {
namespace {

using calibration::Fit;

// A range of the example's best stage-one set (dx1 = -0.93, dy1 = -0.21,
// dz1 = -0.93): 6,000 combinations of dy2 .. wz2.
constexpr std::uint64_t FIRST = 54737255338001;  // 1-based
constexpr std::uint64_t COUNT = 6000;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Under a short path of the temporary folder, so that the messages name it
// whole (a name over 64 bytes is shown cut) wherever the build tree lies;
// one test runs in one process, so the process id keeps them apart.
std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("datumfit-" + std::to_string(::getpid()) + "-" + name)).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

const std::string EXAMPLE_POINTS = DATUMFIT_EXAMPLES_DIR "/moscow-points.txt";

support::RunResult RunPoints(const std::vector<std::string>& arguments, const std::string& input = "") {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = arguments;
  options.stdinBytes = input;
  return support::Run(options);
}

std::string General(double v) {
  char text[calibration::RENDER_MAX];
  return std::string(text, calibration::RenderGeneral(text, v, '.'));
}

// The definition over the range: every combination's objective from the
// result-line distances of the points that are not check points.
struct Oracle {
  std::vector<double> objective;  // of combination FIRST - 1 + i
  std::size_t n = 0;
  std::uint64_t best = 0;         // 0-based, the earliest of the least

  Oracle(const std::string& text, Fit fit, std::uint64_t first, std::uint64_t count) {
    const calibration::PointFile file = calibration::ParsePointFile(text, calibration::PointFileKind::Control);
    EXPECT_FALSE(file.error);
    std::vector<calibration::CalibrationInput> points;
    for (const calibration::PointRecord& r : file.points) {
      if (!r.check) points.push_back(calibration::MakeControlPoint(r).input);
    }
    n = points.size();
    std::vector<double> d(n);
    for (std::uint64_t c = first - 1; c < first - 1 + count; ++c) {
      const calibration::ParameterSet set = calibration::SetAt(calibration::PositionOf(c));
      for (std::size_t i = 0; i < n; ++i) d[i] = calibration::EvaluatePoint(points[i], set).distance;
      objective.push_back(calibration::Objective(fit, n).Value(d.data()));
      if (c == first - 1 || objective.back() < objective[best - (first - 1)]) best = c;
    }
  }
  double Shown(std::uint64_t c, Fit fit) const {
    return calibration::Objective(fit, n).Shown(objective[c - (FIRST - 1)]);
  }
};

std::vector<std::string> RangeArgs(const std::vector<std::string>& more) {
  std::vector<std::string> args = {"--points", EXAMPLE_POINTS, "--first", std::to_string(FIRST), "--count",
                                   std::to_string(COUNT)};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The value after "label=" in a line.
std::string ValueOf(const std::string& line, const std::string& label) {
  const std::size_t at = line.find(label + "=");
  if (at == std::string::npos) return "";
  const std::size_t start = at + label.size() + 1;
  return line.substr(start, line.find_first_of(" \r", start) - start);
}

// The per-axis rows of a summary of kept combinations, from `rows` on: each
// axis's least and greatest value among `values` and how many occur.
void ExpectAxisRows(std::vector<std::string>::const_iterator rows,
                    const std::array<std::set<int>, calibration::AXIS_COUNT>& values) {
  for (int a = 0; a < calibration::AXIS_COUNT; ++a) {
    const std::string& row = rows[a];
    const calibration::SearchAxis& axis = calibration::SEARCH_AXES[a];
    ASSERT_FALSE(values[a].empty());
    const std::string least = General(calibration::AxisValue(a, *values[a].begin()));
    const std::string greatest = General(calibration::AxisValue(a, *values[a].rbegin()));
    const std::string count = std::to_string(values[a].size()) + " of " + std::to_string(axis.count);
    EXPECT_TRUE(row.ends_with("  " + count + "\n")) << row;
    EXPECT_NE(row.find(" " + least + "  "), std::string::npos) << row << " least " << least;
    EXPECT_NE(row.find(" " + greatest + "  "), std::string::npos) << row << " greatest " << greatest;
  }
}

// --- The best combination -----------------------------------------------

TEST(PointsRun, OnePointGivesTheDialoguesBest) {
  // The example point: in the first 2,000 combinations its least distance
  // 0.0448122201258959 first occurs at combination 1,549.
  const std::string file = WriteFile("one-point.txt", "P 55 45 20 37 37 0 39 150 6182315 413267\n");
  const support::RunResult dialogue =
      RunArguments({"--best", "--first", "1", "--count", "2000"}, ExampleInput(), false);
  const support::RunResult points = RunPoints({"--points", file, "--first", "1", "--count", "2000"});
  ASSERT_EQ(dialogue.exitStatus, 0);
  ASSERT_EQ(points.exitStatus, 0) << points.err;
  const std::vector<std::string> d = SplitLines(dialogue.out.substr(Prompts(10).size()));
  const std::vector<std::string> p = SplitLines(points.out);
  ASSERT_EQ(d.size(), 2u);
  ASSERT_GE(p.size(), 2u);
  EXPECT_EQ(d[0], "Min=0.0448122201258959 dx1=-1.28 dy1=-0.47 dz1=-1.2 wz1=-0.17 m1=-1.8E-7\r\n");
  EXPECT_EQ(p[1], d[1].substr(0, d[1].size() - 2) + "\n");  // the combination= line, ended by LF
  EXPECT_TRUE(p[1].starts_with("combination=1549 ")) << p[1];
  // The largest distance of one point is its distance; the stage-one values follow (LF, not CR LF).
  const std::string rest = d[0].substr(d[0].find(' '), d[0].size() - 2 - d[0].find(' ')) + "\n";
  EXPECT_EQ(p[0].substr(p[0].find(" max=")), " max=0.0448122201258959" + rest);
  EXPECT_EQ(points.err, "");
}

TEST(PointsRun, BestIsTheEarliestLeastObjective) {
  const std::string text = ReadFile(EXAMPLE_POINTS);
  struct Case {
    std::vector<std::string> fitArgs;
    Fit fit;
  };
  const Case cases[] = {{{}, Fit::LeastSquares}, {{"--fit", "squares"}, Fit::LeastSquares},
                        {{"--fit", "max"}, Fit::LeastMaximum}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fitArgs.empty() ? "default" : c.fitArgs[1]);
    const Oracle oracle(text, c.fit, FIRST, COUNT);
    const support::RunResult r = RunPoints(RangeArgs(c.fitArgs));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::vector<std::string> lines = SplitLines(r.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("combination=" + std::to_string(oracle.best + 1) + " ")) << lines[1];
    EXPECT_EQ(ValueOf(lines[0], c.fit == Fit::LeastSquares ? "RMS" : "max"),
              General(oracle.Shown(oracle.best, c.fit)));
    EXPECT_TRUE(lines[0].ends_with(" dx1=-0.93 dy1=-0.21 dz1=-0.93 wz1=-0.17 m1=-1.8E-7\n")) << lines[0];
  }
}

TEST(PointsRun, StandardInputIsReadWhole) {
  const support::RunResult file = RunPoints(RangeArgs({}));
  std::vector<std::string> args = RangeArgs({});
  args[1] = "-";
  const support::RunResult input = RunPoints(args, ReadFile(EXAMPLE_POINTS));
  ASSERT_EQ(file.exitStatus, 0);
  EXPECT_EQ(input.exitStatus, 0);
  EXPECT_EQ(input.out, file.out);
}

// --- --within ------------------------------------------------------------

TEST(PointsRun, WithinKeepsEveryCombinationAtMostTheLimit) {
  const std::string text = ReadFile(EXAMPLE_POINTS);
  for (const Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
    const char* name = fit == Fit::LeastSquares ? "RMS" : "max";
    SCOPED_TRACE(name);
    const Oracle oracle(text, fit, FIRST, COUNT);
    // A limit that keeps some dozens: the 40th least shown objective.
    std::vector<double> shown;
    for (std::uint64_t c = FIRST - 1; c < FIRST - 1 + COUNT; ++c) shown.push_back(oracle.Shown(c, fit));
    std::vector<double> sorted = shown;
    std::nth_element(sorted.begin(), sorted.begin() + 39, sorted.end());
    const double limit = sorted[39];
    std::vector<std::string> expected;
    std::array<std::set<int>, calibration::AXIS_COUNT> values;
    for (std::uint64_t c = FIRST - 1; c < FIRST - 1 + COUNT; ++c) {
      if (!(shown[c - (FIRST - 1)] <= limit)) continue;
      expected.push_back(std::to_string(c + 1) + " " + name + "=" + General(shown[c - (FIRST - 1)]));
      const calibration::GridPosition p = calibration::PositionOf(c);
      for (int a = 0; a < calibration::AXIS_COUNT; ++a) values[a].insert(p[a]);
    }
    ASSERT_GE(expected.size(), 40u);

    std::vector<std::string> args = RangeArgs({"--within", General(limit)});
    if (fit == Fit::LeastMaximum) args.insert(args.end(), {"--fit", "max"});
    const support::RunResult r = RunPoints(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::vector<std::string> lines = SplitLines(r.out);
    ASSERT_GT(lines.size(), expected.size() + 2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(lines[i].substr(0, lines[i].find(" dx1=")), expected[i]);
      const calibration::ParameterSet set = calibration::SetAt(
          calibration::PositionOf(std::stoull(lines[i]) - 1));
      EXPECT_TRUE(lines[i].ends_with(" wz2=" + General(set.wz2) + "\n")) << lines[i];
    }
    EXPECT_TRUE(lines[expected.size()].starts_with("RMS=")) << lines[expected.size()];
    EXPECT_TRUE(lines[expected.size() + 1].starts_with("combination=" + std::to_string(oracle.best + 1) + " "));

    // The summary: the count and the limit, then per axis the values that occur.
    const std::string head = std::to_string(expected.size()) + " combinations kept (" + name + " at most " +
                             General(limit) + " m)";
    const auto summary = std::find_if(lines.begin(), lines.end(),
                                      [&](const std::string& l) { return l.starts_with(head); });
    ASSERT_NE(summary, lines.end()) << r.out;
    // Then the closing lines, from the redundancy on.
    const auto closing = std::find_if(summary, lines.end(), [](const std::string& l) { return l.starts_with("redundancy: "); });
    ASSERT_EQ(closing - summary, 2 + calibration::AXIS_COUNT);
    ExpectAxisRows(summary + 2, values);
  }
}

TEST(PointsRun, WithinThatKeepsNothingSaysSo) {
  const support::RunResult r = RunPoints(RangeArgs({"--within", "0.001"}));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("RMS=")) << r.out;
  EXPECT_NE(r.out.find("\nno combination kept (RMS at most 0.001 m)\nredundancy: "), std::string::npos) << r.out;
}

// Without --within the closing lines count the combinations within 10 % of
// the best over the whole grid: a few for the example, each fit, from the
// fit's own search; with a blunder of 1 m (P05's X) more than the cap, so
// that the search of them stops in a part of the range and says so.
TEST(PointsRun, MarginOfTheBestIsCountedToItsCap) {
  std::string blunder = ReadFile(EXAMPLE_POINTS);
  const std::size_t at = blunder.find("6133836.0597");
  ASSERT_NE(at, std::string::npos);
  blunder.replace(at, 12, "6133837.0597");
  for (const char* fit : {"squares", "max"}) {
    SCOPED_TRACE(fit);
    const support::RunResult clean = RunPoints({"--points", EXAMPLE_POINTS, "--fit", fit});
    ASSERT_EQ(clean.exitStatus, 0) << clean.err;
    const std::size_t line = clean.out.find(" combinations within 10 % of the best (");
    ASSERT_NE(line, std::string::npos) << clean.out;
    const std::size_t start = clean.out.rfind('\n', line) + 1;
    const std::uint64_t few = std::stoull(clean.out.substr(start, line - start));
    EXPECT_GT(few, 1u);
    EXPECT_LT(few, 100u);
    EXPECT_EQ(clean.out.find("counted to the cap"), std::string::npos);
    const support::RunResult r = RunPoints({"--points", "-", "--fit", fit}, blunder);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::size_t capped = r.out.find(" combinations within 10 % of the best (");
    ASSERT_NE(capped, std::string::npos) << r.out;
    const std::size_t from = r.out.rfind('\n', capped) + 1;
    EXPECT_GE(std::stoull(r.out.substr(from, capped - from)), 10000u);
    EXPECT_NE(r.out.find("), counted to the cap of 10000 in the first ", capped), std::string::npos) << r.out;
  }
}

// The margin counted from the near lines that the fit's search handed on
// (held whole, more than the cap) is what a search of the range in parts
// counts. A blunder of 1.3 m (P05's X) puts some 26,000 combinations of
// 1,300 stage-one sets around the best near it (the tables search a range
// of that many), 17,700 of them within the margin in the first 10^10:
// against the same range's --within at the margin's limit, counted over
// parts of 10,000, 20,000, 40,000, ... combinations to the first part that
// reaches 10,000.
TEST(PointsRun, MarginCountedFromTheNearLinesAsThePartsCountIt) {
  std::string text = ReadFile(EXAMPLE_POINTS);
  const std::size_t at = text.find("6133836.0597");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 12, "6133837.3597");
  const std::uint64_t first = 2958166447426, count = 1300 * calibration::STAGE_TWO_COMBINATIONS;
  const std::vector<std::string> range = {"--points", "-", "--first", std::to_string(first), "--count",
                                          std::to_string(count)};
  const support::RunResult fit = RunPoints(range, text);
  ASSERT_EQ(fit.exitStatus, 0) << fit.err;
  const std::vector<std::string> lines = SplitLines(fit.out);
  const auto margin = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find(" combinations within 10 % of the best (RMS at most ") != std::string::npos;
  });
  ASSERT_NE(margin, lines.end()) << fit.out;
  const std::string& head = *margin;
  const std::size_t limitAt = head.find("at most ") + 8;
  const double limit = std::stod(head.substr(limitAt, head.find(" m)", limitAt) - limitAt));
  const std::string capText = "counted to the cap of 10000 in the first ";
  ASSERT_NE(head.find(capText), std::string::npos) << head;
  const std::uint64_t searched = std::stoull(head.substr(head.find(capText) + capText.size()));

  // Every combination of the range within a hair above the limit, with its RMS.
  std::vector<std::string> args = range;
  args.insert(args.end(), {"--within", General(limit * (1 + 1e-9))});
  const support::RunResult within = RunPoints(args, text);
  ASSERT_EQ(within.exitStatus, 0) << within.err;
  std::vector<std::uint64_t> kept;  // 1-based, in range order
  for (const std::string& l : SplitLines(within.out)) {
    if (l.empty() || l[0] < '0' || l[0] > '9') break;
    const double rms = std::stod(ValueOf(l, "RMS"));
    // The printed limit and RMS are rounded: none may lie so near the limit that they could tell otherwise.
    ASSERT_GT(std::fabs(rms - limit), 1e-12 * limit) << l;
    if (rms <= limit) kept.push_back(std::stoull(l));
  }
  std::uint64_t end = 0, part = calibration::MARGIN_KEPT_CAP;
  std::size_t n = 0;
  while (end < count && n < calibration::MARGIN_KEPT_CAP) {
    end += std::min(part, count - end);
    part *= 2;
    while (n < kept.size() && kept[n] < first + end) ++n;
  }
  ASSERT_LT(end, count);
  EXPECT_EQ(end, searched);
  EXPECT_TRUE(head.starts_with(std::to_string(n) + " combinations within")) << head << " expected " << n;
  std::array<std::set<int>, calibration::AXIS_COUNT> values;
  for (std::size_t k = 0; k < n; ++k) {
    const calibration::GridPosition p = calibration::PositionOf(kept[k] - 1);
    for (int a = 0; a < calibration::AXIS_COUNT; ++a) values[a].insert(p[a]);
  }
  ASSERT_GT(lines.end() - margin, 2 + calibration::AXIS_COUNT);
  ExpectAxisRows(margin + 2, values);
}

// --- The residual table --------------------------------------------------

TEST(PointsRun, ResidualTableListsTheBestCombinationsResiduals) {
  const std::string text = ReadFile(EXAMPLE_POINTS);
  // A tolerance above every residual of the range: no marks (they have their own tests).
  const support::RunResult r = RunPoints(RangeArgs({"--tolerance", "1"}));
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  const std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_GE(lines.size(), 3u);
  const std::uint64_t best = std::stoull(ValueOf(lines[1], "combination")) - 1;
  const calibration::ParameterSet set = calibration::SetAt(calibration::PositionOf(best));
  const calibration::PointFile file = calibration::ParsePointFile(text, calibration::PointFileKind::Control);
  ASSERT_EQ(lines[2], "point         x (m)        y (m)  dx (m)  dy (m)  distance (m)\n");

  // Rows in file order, fitted points first, then the check points under
  // their heading; each row's numbers are the point's evaluation at 4 decimals.
  std::vector<std::string> expected;
  double largest = -1;
  std::size_t largestRow = 0;
  const auto fixed4 = [](double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", v);
    return std::string(text);
  };
  for (const bool check : {false, true}) {
    if (check) expected.push_back("check points (not fitted):\n");
    for (const calibration::PointRecord& record : file.points) {
      if (record.check != check) continue;
      const calibration::ControlPoint p = calibration::MakeControlPoint(record);
      const calibration::Evaluation e = calibration::EvaluatePoint(p.input, set);
      std::string row = p.name;
      for (const double v : {e.point.X, e.point.Y, e.point.X - p.input.controlX,
                             e.point.Y - p.input.controlY, e.distance}) {
        row += " " + fixed4(v);
      }
      if (!check && e.distance > largest) {
        largest = e.distance;
        largestRow = expected.size();
      }
      expected.push_back(row);
    }
  }
  // The table ends where the closing lines begin.
  const auto closing = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("redundancy: "); });
  ASSERT_EQ(closing - lines.begin(), static_cast<std::ptrdiff_t>(3 + expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Compare the cells, whatever the padding.
    std::string cells;
    for (std::size_t k = 0; k < lines[3 + i].size(); ++k) {
      const char c = lines[3 + i][k];
      if (c != ' ' || (!cells.empty() && cells.back() != ' ')) cells += c;
    }
    std::string want = expected[i];
    if (i == largestRow) want += " <- largest";
    if (!want.ends_with("\n")) want += "\n";
    EXPECT_EQ(cells, want);
  }
  // The columns line up: every row as long as the header (the marked one
  // longer by its mark).
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i].starts_with("check points")) continue;
    EXPECT_EQ(lines[3 + i].size(), lines[2].size() + (i == largestRow ? 12 : 0)) << lines[3 + i];
  }
}

TEST(PointsRun, CheckPointTakesNoPartInTheFit) {
  std::string text = ReadFile(EXAMPLE_POINTS);
  const std::string check = text.substr(text.find("*K01"));
  std::string without = text.substr(0, text.find("*K01"));
  const std::string plain = WriteFile("points-without-check.txt", without);
  // A check point far off: it would move any fit it took part in.
  const std::string off = WriteFile("points-far-check.txt",
                                    without + "*far 55 45 20 37 37 0 39 150 6182415 413367\n");
  std::vector<std::string> args = RangeArgs({});
  const support::RunResult withCheck = RunPoints(args);
  args[1] = plain;
  const support::RunResult withoutCheck = RunPoints(args);
  args[1] = off;
  const support::RunResult farCheck = RunPoints(args);
  ASSERT_EQ(withCheck.exitStatus, 0);
  ASSERT_EQ(withoutCheck.exitStatus, 0);
  ASSERT_EQ(farCheck.exitStatus, 0);
  const auto reportOf = [](const std::string& out) { return out.substr(0, out.find("point ")); };
  EXPECT_EQ(reportOf(withCheck.out), reportOf(withoutCheck.out));
  EXPECT_EQ(reportOf(farCheck.out), reportOf(withoutCheck.out));
  EXPECT_EQ(withoutCheck.out.find("check points"), std::string::npos);
  EXPECT_NE(farCheck.out.find("check points (not fitted):\nfar "), std::string::npos) << farCheck.out;
}

// --- Files that end the run before any search -------------------------

TEST(PointsRun, BadFileEndsBeforeAnySearch) {
  const std::string bad = WriteFile("points-bad.txt", "A 55 37 39 150 6182315 413267\nB 55 xx 39 150 1 2\n");
  const std::string empty = WriteFile("points-empty.txt", "");
  const std::string comments = WriteFile("points-comments.txt", "# nothing but a comment\n\n");
  const std::string missing = std::string(DATUMFIT_WORK_DIR) + "/no-such-points.txt";
  std::string many;
  for (int i = 0; i < 1025; ++i) many += "55 37 39 150 6182315 413267\n";
  const std::string tooMany = WriteFile("points-too-many.txt", many);
  struct Case {
    std::string path;
    std::string input;  // standard input
    std::string err;
  };
  const Case cases[] = {
      {bad, "", "datumfit: " + bad + ":2: field 3 (longitude, decimal degrees): not a number: xx\n"},
      {empty, "", "datumfit: " + empty + ": no points\n"},
      {comments, "", "datumfit: " + comments + ": no points\n"},
      {missing, "", "datumfit: " + missing + ": cannot read: No such file or directory\n"},
      {DATUMFIT_WORK_DIR, "", "datumfit: " DATUMFIT_WORK_DIR ": cannot read: Is a directory\n"},
      {"-", "A 55 37 39 150 6182315 413267\n* 1 2\n",
       "datumfit: (standard input):2: expected 10 or 6 values (11 or 7 with a standard deviation), found 2\n"},
      {"-", "", "datumfit: (standard input): no points\n"},
      {tooMany, "", "datumfit: " + tooMany + ": 1025 points to fit, more than the 1024 a fit takes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " <<< " + c.input);
    const support::RunResult r = RunPoints({"--points", c.path}, c.input);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// --- The checks of the values ----------------------------------------

// Every control Y of the example written with its zone number in front, as
// catalogues write it: each is taken without it, a warning per point says
// so, and standard output is byte for byte the example's.
TEST(PointsRun, ZonePrefixIsTakenOffWithAWarning) {
  const std::string text = ReadFile(EXAMPLE_POINTS);
  std::string prefixed;
  std::vector<std::string> warnings;
  std::size_t number = 0;
  for (const std::string& line : SplitLines(text)) {
    ++number;
    if (line.starts_with("#") || line == "\n") {
      prefixed += line;
      continue;
    }
    const std::size_t y = line.find_last_of(' ') + 1;
    const std::string value = line.substr(y, line.size() - 1 - y);
    prefixed += line.substr(0, y) + "7" + value + "\n";
    std::istringstream words(line);
    const auto fields = std::distance(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
    warnings.push_back(":" + std::to_string(number) + ": warning: field " + std::to_string(fields) +
                       " (control Y): 7" + value + " begins with the zone number 7 of axial meridian 39; taken as " +
                       value + "\n");
  }
  ASSERT_EQ(warnings.size(), 11u);
  const std::string path = WriteFile("points-zone-prefix.txt", prefixed);
  const support::RunResult plain = RunPoints(RangeArgs({}));
  std::vector<std::string> args = RangeArgs({});
  args[1] = path;
  const support::RunResult r = RunPoints(args);
  ASSERT_EQ(plain.exitStatus, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, plain.out);
  std::string err;
  for (const std::string& w : warnings) err += "datumfit: " + path + w;
  EXPECT_EQ(r.err, err);
}

// A fault of the values ends the run as any bad line does (status 3, one
// line, nothing on standard output); a warning goes to standard error and
// the run goes on.
TEST(PointsRun, ValuesOutOfTheirZoneOrForm) {
  struct Case {
    const char* hazard;
    std::string mode;  // --points or --transform
    std::string input;
    int status;
    std::string err;  // after "datumfit: (standard input):"
  };
  const Case cases[] = {
      {"DecimalCommas", "--points", "P 55,7555556 37,6166667 39 150 6182315,3378 413265,2088\n", 3,
       "1: field 3 (latitude minutes): 60 or more: 7555556 (the decimal point is the full stop; a comma separates "
       "fields)\n"},
      {"YOfAnotherZone", "--points", "P01 55 45 20 37 37 0 39 150 6182315.3378 413265.2088\n"
                                     "P02 56 10 12.345 37 5 40.12 33 212.4 6229239.3149 7381756.4377\n", 3,
       "2: field 11 (control Y): more than 1000 km from the axial meridian (where Y is 500000): 7381756.4377 (its "
       "leading 7 would be the zone number of axial meridian 39)\n"},
      {"LongitudeOutOfTheZone", "--points", "P01 55 45 20 37 37 0 39 150 6182315.3378 413265.2088\n"
                                            "P02 56.025 43.4175 39 185 6212578.6284 401448.0969\n", 0,
       "2: warning: field 3 (longitude, decimal degrees): 4.42 degrees from the axial meridian, more than 4: "
       "43.4175\n"},
      {"LatitudeBeyondThePole", "--transform", "T1 95 45 20 37 37 0 39 150\n", 6,  // the line skipped
       "1: field 2 (latitude degrees): outside -90 to 90 degrees: 95\n"},
      {"TransformOutOfTheZone", "--transform", "T1 55 45 20 37 37 0 45 150\n", 0,
       "1: warning: fields 5 to 7 (longitude): 7.38 degrees from the axial meridian, more than 4: 37 37 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hazard);
    std::vector<std::string> args = {c.mode, "-"};
    if (c.mode == "--points") {
      args.insert(args.end(), {"--first", std::to_string(FIRST), "--count", "100"});
    } else {
      args.insert(args.end(), {"--combination", "31480158866861"});
    }
    const support::RunResult r = RunPoints(args, c.input);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.err, "datumfit: (standard input):" + c.err);
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");
    } else if (c.mode == "--points") {
      EXPECT_TRUE(r.out.starts_with("RMS=")) << r.out;
    } else {
      EXPECT_TRUE(r.out.starts_with("T1 ")) << r.out;
    }
  }
}

TEST(PointsRun, FitWithoutPointsIsACommandLineError) {
  const support::RunResult r = RunPoints({"--fit", "max"});
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_EQ(r.err, "datumfit: --fit applies only to a run with --points\n");
  const support::RunResult bad = RunPoints({"--points", "-", "--fit", "least"});
  EXPECT_EQ(bad.exitStatus, 2);
  EXPECT_EQ(bad.err, "datumfit: --fit needs squares or max, not 'least'\n");
}

// --- Extreme points -----------------------------------------------------

// A point whose arithmetic faults: one line names it (after the warnings
// of the file), then the report the single-point run writes for the same
// values, byte for byte. An axial meridian of 1E308 overflows the easting;
// a latitude of 1E999 is beyond the double range as typed.
TEST(PointsRun, ExtremePointIsNamedBeforeTheFailureReport) {
  struct Case {
    std::string values;  // the second point's ten values
    std::string named;   // the lines before the report
  };
  const Case cases[] = {
      {"55 45 20 37 37 0 1E308 150 6182315 413267",
       "datumfit: (standard input):2: warning: fields 5 to 7 (longitude): 1E308 degrees from the axial meridian, "
       "more than 4: 37 37 0\n"
       "datumfit: (standard input):2: point X: the arithmetic faults\n"},
      {"1E999 45 20 37 37 0 39 150 6182315 413267",
       "datumfit: (standard input):2: point X: field 2 (latitude degrees): beyond the double range: 1E999\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    std::string dialogue = c.values + "\n";
    std::replace(dialogue.begin(), dialogue.end(), ' ', '\n');
    const support::RunResult single = RunArguments({"--best", "--count", "3"}, dialogue, false);
    ExpectFailureExit(single);
    // The point after a sound one, and before it (the line that faults is
    // then not the last a block's lines evaluate).
    const std::string sound = "P 55 45 20 37 37 0 39 150 6182315 413267\n", extreme = "X " + c.values + "\n";
    for (const bool before : {false, true}) {
      const std::string file = before ? extreme + sound : sound + extreme;
      std::string named = c.named;
      for (std::size_t at; before && (at = named.find("(standard input):2:")) != std::string::npos;)
        named.replace(at, 19, "(standard input):1:");
      // A few combinations (the per-set walk), and 1,700 stage-one sets (the
      // tables, whose plain loop over the sets without a model runs on every
      // CPU and hands a block that faults to the loop with traps on).
      for (const char* count : {"3", "20000000000"}) {
        SCOPED_TRACE(std::string(count) + (before ? ", the extreme point first" : ""));
        const support::RunResult r = RunPoints({"--points", "-", "--count", count}, file);
        ExpectFailureExit(r);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(MaskAddress(r.err), named + MaskAddress(single.err));
      }
    }
    EXPECT_EQ(MaskAddress(single.err), Report("EOverflow", "Floating point overflow."));
  }
}

// A control X whose distance's square no double holds: the point of that
// value is named, wherever the run faults (the search's sum of squares, the
// tables' setup from the control positions, the report's RMS under
// --fit max), and not the point evaluated before or after it. Two values
// of 1E154 fault only in their sum, at the second of them. One point is
// scored by its distance: it answers as the dialogue's --best does.
TEST(PointsRun, PointOfAnOverflowingSquareIsNamed) {
  const std::string good = " 55 45 20 37 37 0 39 150 6182315 413267\n";
  const std::string far = " 55 45 20 37 37 0 39 150 1E200 413267\n";
  const std::string large = " 55 45 20 37 37 0 39 150 1E154 413267\n";
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> counts;  // the per-set walk, and the tables where they answer soon
    std::string named;
  };
  const Case cases[] = {
      {"line 2", "A" + good + "B" + far + "C" + good, {"3", "20000000000"}, ":2: point B"},
      {"line 3", "A" + good + "B" + good + "C" + far, {"3", "20000000000"}, ":3: point C"},
      {"lines 2 and 3 of 1E154", "A" + good + "B" + large + "C" + large, {"3"}, ":3: point C"},
  };
  const std::string overflow = Report("EOverflow", "Floating point overflow.");
  for (const Case& c : cases) {
    for (const char* fit : {"squares", "max"}) {
      for (const std::string& count : c.counts) {
        // Under --fit max every combination's largest distance is the same
        // 1E200 m, which leaves the tables nothing to prune by: a few
        // combinations serve it.
        if (std::string(fit) == "max" && count != "3") continue;
        SCOPED_TRACE(std::string(c.name) + ", --fit " + fit + ", --count " + count);
        const support::RunResult r = RunPoints({"--points", "-", "--fit", fit, "--count", count}, c.file);
        ExpectFailureExit(r);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(MaskAddress(r.err),
                  "datumfit: (standard input)" + c.named + ": the arithmetic faults\n" + overflow);
      }
    }
  }
  // One point 1E200 m off: the dialogue's report, the minimum as the RMS
  // and the largest distance.
  std::string dialogue = far.substr(1);
  std::replace(dialogue.begin(), dialogue.end(), ' ', '\n');
  const support::RunResult single = RunArguments({"--best", "--count", "3"}, dialogue, false);
  ASSERT_EQ(single.exitStatus, 0) << single.err;
  const std::size_t min = single.out.find("Min=1E200 ");
  ASSERT_NE(min, std::string::npos) << single.out;
  std::string report = single.out.substr(min + 10);
  report.erase(std::remove(report.begin(), report.end(), '\r'), report.end());
  for (const char* fit : {"squares", "max"}) {
    SCOPED_TRACE(fit);
    const support::RunResult r = RunPoints({"--points", "-", "--fit", fit, "--count", "3"}, "A" + far);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("RMS=1E200 max=1E200 " + report)) << r.out;
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// --- --transform ---------------------------------------------------------

// Each point's x and y read back as the very doubles of its result line:
// the single-point stream's line for that combination shows them fixed.
TEST(TransformRun, LinesReadBackAsTheResultLinesValues) {
  const std::uint64_t combination = 31480158866861;  // 1-based
  const std::string file = WriteFile("transform-points.txt",
                                     "# two points, in both angle forms\n"
                                     "T1 55 45 20 37 37 0 39 150\n"
                                     "56.025, 37.4175; 39 185\n");
  const support::RunResult r =
      RunPoints({"--transform", file, "--combination", std::to_string(combination)});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_EQ(lines.size(), 2u);
  const std::string names[] = {"T1", "3"};  // the second named by its line number
  const std::string dialogue[] = {"55\n45\n20\n37\n37\n0\n39\n150\n0\n0\n", "56.025\n0\n0\n37.4175\n0\n0\n39\n185\n0\n0\n"};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(lines[i]);
    ASSERT_TRUE(lines[i].starts_with(names[i] + " "));
    ASSERT_TRUE(lines[i].ends_with("\n"));
    char* end = nullptr;
    const char* text = lines[i].c_str() + names[i].size() + 1;
    const double x = std::strtod(text, &end);
    const double y = std::strtod(end, &end);
    EXPECT_EQ(std::string(end), "\n");
    const support::RunResult one = RunArguments(
        {"--first", std::to_string(combination), "--count", "1"}, dialogue[i], false);
    ASSERT_EQ(one.exitStatus, 0);
    const std::string line = one.out.substr(Prompts(10).size());
    char fixed[2 * calibration::RENDER_MAX];
    std::size_t n = calibration::RenderFixed(fixed, x, 10, '.');
    fixed[n++] = ' ';
    n += calibration::RenderFixed(fixed + n, y, 9, '.');
    EXPECT_TRUE(line.starts_with("x=" + std::string(fixed, n) + " ")) << line;
    // And they are the evaluation's doubles, in their shortest form.
    const calibration::PointFile points =
        calibration::ParsePointFile(ReadFile(file), calibration::PointFileKind::Transform);
    const calibration::Evaluation e = calibration::EvaluatePoint(
        calibration::MakeControlPoint(points.points[i]).input,
        calibration::SetAt(calibration::PositionOf(combination - 1)));
    EXPECT_EQ(x, e.point.X);
    EXPECT_EQ(y, e.point.Y);
  }
}

TEST(TransformRun, RunWithoutACombinationIsRefused) {
  const support::RunResult none = RunPoints({"--transform", "-"});
  EXPECT_EQ(none.exitStatus, 2);
  EXPECT_EQ(none.err, "datumfit: --transform needs --combination N, --parameters FILE or --values LIST\n");
}

}  // namespace
}  // namespace e2e
