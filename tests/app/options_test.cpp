// Option decoding into the plain record: defaults, both spellings of a
// value, the range arithmetic at the grid's end, and the typed-number
// grammar for --within. (The error texts are checked end to end.)
#include "app/help_text.hpp"
#include "app/options.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "calibration/model/grid_model.hpp"

namespace app {
namespace {

using calibration::COMBINATION_COUNT;

struct Row {
  std::vector<std::string_view> arguments;
  std::uint64_t first, count;
  bool best, within;
  double withinMetres;
};

TEST(DecodeOptions, GoesOnWithTheRecord) {
  const std::string longTiny = "1" + std::string(99'999, '0') + "E-100010";
  const std::string longAboveTie =
      "1.00000000000000011102230246251565404236316680908203125" + std::string(100'000, '0') + "1";
  const Row rows[] = {
      {{}, 1, COMBINATION_COUNT, false, false, 0},
      {{"--first", "5"}, 5, COMBINATION_COUNT - 4, false, false, 0},
      {{"--first=5"}, 5, COMBINATION_COUNT - 4, false, false, 0},
      {{"--count", "3"}, 1, 3, false, false, 0},
      {{"--count=3", "--first", "0007"}, 7, 3, false, false, 0},
      {{"--first", "62960614926300"}, COMBINATION_COUNT, 1, false, false, 0},
      {{"--first", "62960614926299", "--count", "2"}, COMBINATION_COUNT - 1, 2, false, false, 0},
      {{"--count", "62960614926300"}, 1, COMBINATION_COUNT, false, false, 0},
      {{"--first", "3", "--first", "4"}, 4, COMBINATION_COUNT - 3, false, false, 0},  // the last wins
      {{"--best"}, 1, COMBINATION_COUNT, true, false, 0},
      {{"--within", ".5"}, 1, COMBINATION_COUNT, false, true, 0.5},
      {{"--within=5E-2"}, 1, COMBINATION_COUNT, false, true, 0.05},
      {{"--within", "0"}, 1, COMBINATION_COUNT, false, true, 0},
      {{"--within", "-0"}, 1, COMBINATION_COUNT, false, true, 0},        // negative zero is >= 0
      {{"--within", "1E-400"}, 1, COMBINATION_COUNT, false, true, 0},    // too small: zero
      {{"--within", "E5"}, 1, COMBINATION_COUNT, false, true, 0},        // as a typed value reads it
      // No 64-byte cut: the whole value, rounded once (1E-11, and 1 + 2^-53
      // with a last digit 100,000 places on, just above the tie).
      {{"--within", longTiny}, 1, COMBINATION_COUNT, false, true, 1e-11},
      {{"--within", longAboveTie}, 1, COMBINATION_COUNT, false, true, 0x1.0000000000001p+0},
  };
  for (const Row& row : rows) {
    std::string name;
    for (std::string_view a : row.arguments) name += "[" + std::string(a.substr(0, 40)) + "]";
    SCOPED_TRACE(name);
    const Decoded d = DecodeOptions(row.arguments);
    ASSERT_FALSE(d.exitStatus.has_value()) << d.err;
    EXPECT_EQ(d.out, "");
    EXPECT_EQ(d.err, "");
    EXPECT_EQ(d.options.first, row.first);
    EXPECT_EQ(d.options.count, row.count);
    EXPECT_EQ(d.options.best, row.best);
    EXPECT_EQ(d.options.within, row.within);
    EXPECT_EQ(d.options.withinMetres, row.withinMetres);
  }
}

// The records' format: text unless an option picks another (the run makes
// its one writer from it).
TEST(DecodeOptions, FormatOfTheRecords) {
  using calibration::ReportFormat;
  const struct {
    std::vector<std::string_view> arguments;
    ReportFormat format;
  } rows[] = {
      {{}, ReportFormat::Text},
      {{"--within", "0.5"}, ReportFormat::Text},
      {{"--best", "--json"}, ReportFormat::Json},
      {{"--json", "--points", "-"}, ReportFormat::Json},
      {{"--transform", "-", "--combination", "1", "--json"}, ReportFormat::Json},
      {{"--csv", "--points", "-"}, ReportFormat::Csv},
      {{"--transform", "-", "--combination", "1", "--csv", "--decimals", "3"}, ReportFormat::Csv},
  };
  for (const auto& row : rows) {
    const Decoded d = DecodeOptions(row.arguments);
    ASSERT_FALSE(d.exitStatus.has_value()) << d.err;
    EXPECT_EQ(d.options.format, row.format);
  }
  const Decoded alone = DecodeOptions({"--json"});
  EXPECT_EQ(alone.exitStatus, 2);
  EXPECT_EQ(alone.err, "datumfit: --json applies only to --best, --within, --points or --transform\n");
}

// Every error is one line, "datumfit: ...", with exit status 2 and nothing
// on standard output.
TEST(DecodeOptions, ErrorsAreOneLineWithStatusTwo) {
  const std::vector<std::vector<std::string_view>> rows = {
      {"--nope"}, {"--first"}, {"--first", ""}, {"--first", "-1"}, {"--count", "0"},
      {"--count", "62960614926301"}, {"--first", "62960614926300", "--count", "2"},
      {"--within", "nan"}, {"--within", "-1E-300"}, {"--best", "--within", "0"}, {"x"},
      {"--points"}, {"--points", ""}, {"--fit", "max"}, {"--points", "-", "--fit", "Max"},
      {"--points", "-", "--fit", ""},
  };
  for (const auto& arguments : rows) {
    const Decoded d = DecodeOptions(arguments);
    ASSERT_TRUE(d.exitStatus.has_value());
    EXPECT_EQ(*d.exitStatus, 2);
    EXPECT_EQ(d.out, "");
    EXPECT_TRUE(d.err.starts_with("datumfit: ")) << d.err;
    EXPECT_TRUE(d.err.ends_with("\n")) << d.err;
    EXPECT_EQ(d.err.find('\n'), d.err.size() - 1) << d.err;
  }
}

// --points takes the file name as typed; --fit its mode, and only beside it.
TEST(DecodeOptions, PointsAndFit) {
  struct PointsRow {
    std::vector<std::string_view> arguments;
    std::string points;
    calibration::Fit fit;
    bool within;
  };
  const PointsRow rows[] = {
      {{}, "", calibration::Fit::LeastSquares, false},
      {{"--points", "-"}, "-", calibration::Fit::LeastSquares, false},
      {{"--points=a b.txt", "--fit", "max"}, "a b.txt", calibration::Fit::LeastMaximum, false},
      {{"--fit=max", "--points", "p", "--fit", "squares"}, "p", calibration::Fit::LeastSquares, false},
      {{"--points", "--best"}, "--best", calibration::Fit::LeastSquares, false},  // a value, as typed
      {{"--within", "0.1", "--points", "p"}, "p", calibration::Fit::LeastSquares, true},
  };
  for (const PointsRow& row : rows) {
    const Decoded d = DecodeOptions(row.arguments);
    ASSERT_FALSE(d.exitStatus.has_value()) << d.err;
    EXPECT_EQ(d.options.points, row.points);
    EXPECT_EQ(d.options.fit, row.fit);
    EXPECT_EQ(d.options.within, row.within);
  }
}

// --help and --version win over whatever else stands on the line, errors
// after them included.
TEST(DecodeOptions, HelpAndVersionEndAtOnce) {
  const Decoded help = DecodeOptions({"--count", "2", "--help", "--nope"});
  ASSERT_TRUE(help.exitStatus.has_value());
  EXPECT_EQ(*help.exitStatus, 0);
  EXPECT_EQ(help.out, UsageText());
  const Decoded version = DecodeOptions({"--version"});
  ASSERT_TRUE(version.exitStatus.has_value());
  EXPECT_EQ(*version.exitStatus, 0);
  EXPECT_EQ(version.out, "datumfit " DATUMFIT_VERSION "\n");
}

}  // namespace
}  // namespace app
