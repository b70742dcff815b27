#pragma once
// Shared by the grid-model and search suites: the example point, the first
// combination's set, the odometer cases (a combination number and the set
// the grid holds there, across every kind of carry), and result text cut
// into its lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "calibration/model/calibration_input.hpp"
#include "calibration/model/grid_model.hpp"

namespace calibration::grid_cases {

inline CalibrationInput ExamplePoint() {
  CalibrationInput in{55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267, 0, 0};
  DerivePoint(in);
  return in;
}

// The lines of a text of CR LF terminated lines, without their breaks.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2) {
    lines.push_back(text.substr(from, end - from));
  }
  EXPECT_EQ(from, text.size()) << "text after the last line break";
  return lines;
}

inline constexpr ParameterSet START{-1.28, -0.47, -1.2, -0.17, -1.8e-7, 23, -143, -83, -0.1, -0.45, -0.76, -2.5e-7};

inline void ExpectSameSet(const ParameterSet& actual, const ParameterSet& expected) {
  EXPECT_EQ(actual.dx1, expected.dx1);
  EXPECT_EQ(actual.dy1, expected.dy1);
  EXPECT_EQ(actual.dz1, expected.dz1);
  EXPECT_EQ(actual.wz1, expected.wz1);
  EXPECT_EQ(actual.m1, expected.m1);
  EXPECT_EQ(actual.dx2, expected.dx2);
  EXPECT_EQ(actual.dy2, expected.dy2);
  EXPECT_EQ(actual.dz2, expected.dz2);
  EXPECT_EQ(actual.wx2, expected.wx2);
  EXPECT_EQ(actual.wy2, expected.wy2);
  EXPECT_EQ(actual.wz2, expected.wz2);
  EXPECT_EQ(actual.m2, expected.m2);
}

// Odometer: the innermost axis is fastest; an exhausted axis returns to its
// exact start and carries one level out.
inline constexpr std::uint64_t DZ2_PERIOD = 51 * 21 * 21 * 3;  // 67,473 lines per dy2 value

inline ParameterSet With(ParameterSet s, std::initializer_list<std::pair<double ParameterSet::*, double>> changes) {
  for (const auto& [field, value] : changes) s.*field = value;
  return s;
}

inline const double WZ2_LAST = -0x1.0a3d70a3d709cp-2;  // about -0.26
inline const double WY2_LAST = -0x1.ffffffffffffap-3;  // about -0.25
inline const double WX2_LAST = 0x1.e666666666669p+0;   // about 1.9
inline const double WY2_SECOND = -0x1.c28f5c28f5c29p-2;  // -0.44

struct OdometerCase {
  const char* name;
  std::uint64_t combination;  // 0-based
  ParameterSet set;
};

inline const OdometerCase ODOMETER_CASES[] = {
    {"First", 0, START},
    {"SecondOnlyWz2", 1, With(START, {{&ParameterSet::wz2, -0.75}})},
    {"Wz2Last", 50, With(START, {{&ParameterSet::wz2, WZ2_LAST}})},
    {"Wz2CarriesIntoWy2", 51, With(START, {{&ParameterSet::wy2, WY2_SECOND}})},
    {"Dz2LastInnerLast", DZ2_PERIOD - 1,
     With(START, {{&ParameterSet::dz2, -81}, {&ParameterSet::wx2, WX2_LAST},
                  {&ParameterSet::wy2, WY2_LAST}, {&ParameterSet::wz2, WZ2_LAST}})},
    {"Dz2CarriesIntoDy2", DZ2_PERIOD, With(START, {{&ParameterSet::dy2, -142}})},
    {"Dy2LastValue", 34 * DZ2_PERIOD, With(START, {{&ParameterSet::dy2, -109}})},
    {"Dy2LastInnerLast", 35 * DZ2_PERIOD - 1,
     With(START, {{&ParameterSet::dy2, -109}, {&ParameterSet::dz2, -81}, {&ParameterSet::wx2, WX2_LAST},
                  {&ParameterSet::wy2, WY2_LAST}, {&ParameterSet::wz2, WZ2_LAST}})},
    {"Dy2CarriesIntoDx2", 35 * DZ2_PERIOD, With(START, {{&ParameterSet::dx2, 24}})},
};

}  // namespace calibration::grid_cases
