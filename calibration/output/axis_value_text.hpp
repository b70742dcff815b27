#pragma once
// A grid value as the grid gives it: an axis's values accumulate in doubles
// (START, then each the previous plus STEP), so that -1.2 + 52 * 0.01 is held
// as -0.679999999999999..., not -0.68. For people the value is written
// rounded to the decimals of its axis's start and step (the fewest that
// read back as each of them): dz1=-0.68.
#include <string>

#include "calibration/model/grid_model.hpp"

namespace calibration {

// The fewest decimals (0 to 20) whose fixed text reads back as `v`; 20 when
// none does (a value too small for fixed text, such as 1E-30).
int FixedDecimals(double v);

// The decimals of an axis's values: those of its start and of its step
// (rounded to a double), whichever are more.
int AxisDecimals(const SearchAxis& axis);

// `v` rounded to `decimals` decimals (nearest, from the double), as a
// double; a zero without its sign.
double RoundedToDecimals(double v, int decimals);

// The value `v` of `axis` rounded to the axis's decimals, in the general
// rendering with `separator` ("-0.68", "-1.8E-7").
std::string AxisValueText(const SearchAxis& axis, double v, char separator);

}  // namespace calibration
