#pragma once
// The working precision of every formula: the x87 extended type with a
// 64-bit significand. Named quantities are doubles; a value is narrowed to
// double exactly where it is held.
#include <limits>

namespace geodesy {

using Real = long double;
static_assert(std::numeric_limits<Real>::digits == 64,
              "the evaluation needs the 80-bit extended type (64-bit significand)");

}  // namespace geodesy
