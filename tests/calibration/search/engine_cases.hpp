#pragma once
// Shared by the engine exactness suites: a point from its ten typed values,
// and a byte-for-byte comparison of the engine with the line-by-line
// evaluation over a range of combinations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "calibration/search/stream/evaluation_engine.hpp"
#include "calibration/search/stream/line_search.hpp"

namespace calibration::engine_cases {

inline CalibrationInput Point(double latD, double latM, double latS, double lonD, double lonM,
                              double lonS, double L0, double h, double x, double y) {
  CalibrationInput in{latD, latM, latS, lonD, lonM, lonS, L0, h, x, y, 0, 0};
  DerivePoint(in);
  return in;
}

// Index of the first differing line, for a readable failure.
inline std::string FirstDifference(const std::string& a, const std::string& b,
                                   std::uint64_t first) {
  std::size_t i = 0, line = 0, lineStart = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) {
    if (a[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
    ++i;
  }
  const auto endOf = [](const std::string& s, std::size_t from) {
    const std::size_t e = s.find('\n', from);
    return s.substr(from, e == std::string::npos ? std::string::npos : e - from);
  };
  return "combination " + std::to_string(first + line) + ":\n engine:   " + endOf(a, lineStart) +
         "\n reference: " + endOf(b, lineStart);
}

inline void CompareRanges(const CalibrationInput& in, std::uint64_t first, std::uint64_t count) {
  StringSink reference, engine;
  SearchBest bestReference, bestEngine;
  SearchRange(in, first, count, reference, bestReference);
  EngineRange(in, first, count, engine, bestEngine);
  const std::string& a = engine.text();
  const std::string& b = reference.text();
  ASSERT_TRUE(a == b) << FirstDifference(a, b, first);
  EXPECT_EQ(bestEngine.combination, bestReference.combination);
  EXPECT_EQ(bestEngine.distance, bestReference.distance);
  EXPECT_EQ(0, std::memcmp(&bestEngine.set, &bestReference.set, sizeof(ParameterSet)));
}

}  // namespace calibration::engine_cases
