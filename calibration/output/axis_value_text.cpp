/*
 * Finds how many decimals an axis needs by printing its start and step and reading them back, then
 * rounds grid values through the same text round trip.
 */
#include "calibration/output/axis_value_text.hpp"

#include <algorithm>
#include <charconv>

#include "calibration/text/number_text.hpp"

namespace calibration {
namespace {

constexpr int MOST_DECIMALS = 20;

// `v` in fixed notation with `decimals` decimals (std::to_chars: exact,
// nearest, full stop).
std::string Fixed(double v, int decimals) {
  // Room for a sign, the 309 integer digits of the largest double, the point and the decimals.
  char text[1 + 309 + 1 + MOST_DECIMALS];
  return std::string(text, std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals).ptr);
}

double ReadBack(const std::string& text) {
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

}  // namespace

int FixedDecimals(double v) {
  for (int d = 0; d < MOST_DECIMALS; ++d) {
    if (ReadBack(Fixed(v, d)) == v) return d;
  }
  return MOST_DECIMALS;
}

int AxisDecimals(const SearchAxis& axis) {
  return std::max(FixedDecimals(axis.start), FixedDecimals(static_cast<double>(axis.step)));
}

// Adding 0.0 turns a negative zero positive: -0.001 at two decimals reads back as -0.0 and becomes
// 0.
double RoundedToDecimals(double v, int decimals) { return ReadBack(Fixed(v, decimals)) + 0.0; }

std::string AxisValueText(const SearchAxis& axis, double v, char separator) {
  char text[RENDER_MAX];
  return std::string(text, RenderGeneral(text, RoundedToDecimals(v, AxisDecimals(axis)), separator));
}

}  // namespace calibration
