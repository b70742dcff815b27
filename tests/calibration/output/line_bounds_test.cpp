// The line formats stay within their buffer bounds at the widest values
// (largest and smallest magnitudes of both signs, the largest combination
// number): each writes at most its *_MAX bytes, scratch bytes included, and
// returns a length no larger.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "calibration/output/json_report.hpp"
#include "calibration/output/report_lines.hpp"
#include "calibration/output/result_line.hpp"

namespace calibration {
namespace {

constexpr unsigned char GUARD = 0xA5;
constexpr std::size_t GUARD_BYTES = 64;

// Formats into a buffer of `max` bytes followed by guard bytes; fails when a
// guard byte was written or the returned length exceeds `max`.
void ExpectWithin(std::size_t max, const std::function<std::size_t(char*)>& format,
                  const std::string& expectedStart) {
  std::vector<char> buffer(max + GUARD_BYTES, static_cast<char>(GUARD));
  const std::size_t n = format(buffer.data());
  EXPECT_LE(n, max);
  for (std::size_t i = max; i < buffer.size(); ++i) {
    ASSERT_EQ(static_cast<unsigned char>(buffer[i]), GUARD) << "byte " << i << " of a " << max << "-byte bound";
  }
  const std::string text(buffer.data(), n);
  EXPECT_EQ(text.substr(0, expectedStart.size()), expectedStart);
  EXPECT_EQ(text.substr(n - 2), "\r\n");
}

const double WIDE[] = {-DBL_MAX, DBL_MAX, -DBL_MIN, -DBL_TRUE_MIN, -1.2345678901234567e-5,
                       -9999999999.995, -0.0, 1e15 - 0.005};

TEST(LineBounds, ResultAndKeptLines) {
  for (const double x : WIDE) {
    for (const double y : WIDE) {
      SCOPED_TRACE(std::to_string(x) + " " + std::to_string(y));
      const Evaluation e{{x, y}, y < 0 ? -y : y};
      ExpectWithin(RESULT_LINE_MAX, [&](char* out) { return FormatResultLine(out, e, ','); }, "x=");
      ExpectWithin(KEPT_LINE_MAX,
                   [&](char* out) { return FormatKeptLine(out, COMBINATION_COUNT - 1, e, ','); },
                   "62960614926300 x=");
    }
  }
}

TEST(LineBounds, ReportLines) {
  for (const double v : WIDE) {
    SCOPED_TRACE(v);
    SearchBest best;
    best.found = true;
    best.distance = v;
    best.combination = COMBINATION_COUNT - 1;
    best.set = {v, v, v, v, v, v, v, v, v, v, v, v};
    ExpectWithin(REPORT_LINE_MAX, [&](char* out) { return FormatReport(out, best, '.'); }, "Min=");
    ExpectWithin(BEST_LINE_MAX, [&](char* out) { return FormatBestLine(out, best, '.'); },
                 "combination=62960614926300 dx2=");
  }
}

// The JSON records of --within at the longest reals (every value with 17
// digits and a three-digit exponent) and the widest of WIDE: within their
// bounds, one line ended by a line feed.
TEST(LineBounds, JsonKeptRecords) {
  std::vector<double> values(std::begin(WIDE), std::end(WIDE));
  values.push_back(-1.2345678901234567e-300);
  values.push_back(-2.2250738585072014e-308);
  for (const double v : values) {
    SCOPED_TRACE(v);
    const Evaluation e{{v, v}, v};
    const ParameterSet set{v, v, v, v, v, v, v, v, v, v, v, v};
    std::vector<char> buffer(KEPT_JSON_LINE_MAX + GUARD_BYTES, static_cast<char>(GUARD));
    std::size_t n = FormatKeptJsonLine(buffer.data(), COMBINATION_COUNT - 1, e, set);
    EXPECT_LE(n, KEPT_JSON_LINE_MAX);
    EXPECT_EQ(std::string(buffer.data(), n).find('\n'), n - 1);
    EXPECT_EQ(std::string(buffer.data(), 30), "{\"combination\":62960614926300,");
    for (std::size_t i = KEPT_JSON_LINE_MAX; i < buffer.size(); ++i) ASSERT_EQ(static_cast<unsigned char>(buffer[i]), GUARD);

    std::vector<char> points(POINTS_KEPT_JSON_LINE_MAX + GUARD_BYTES, static_cast<char>(GUARD));
    n = FormatPointsKeptJsonLine(points.data(), Fit::LeastSquares, COMBINATION_COUNT - 1, v, set);
    EXPECT_LE(n, POINTS_KEPT_JSON_LINE_MAX);
    EXPECT_EQ(std::string(points.data(), n).find('\n'), n - 1);
    for (std::size_t i = POINTS_KEPT_JSON_LINE_MAX; i < points.size(); ++i) ASSERT_EQ(static_cast<unsigned char>(points[i]), GUARD);
  }
}

}  // namespace
}  // namespace calibration
