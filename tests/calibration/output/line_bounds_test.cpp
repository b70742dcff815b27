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

}  // namespace
}  // namespace calibration
