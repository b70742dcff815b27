#include "calibration/model/objective.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace calibration {
namespace {

// The bounds: LowerBound and UpperBound of per-point bounds about exact
// distances hold the objective between them, and every distance lies
// within PointRadius of the objective.
TEST(ObjectiveBounds, HoldTheObjective) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 20000; ++trial) {
    const std::size_t n = 1 + random() % (trial % 10 == 0 ? MAX_FIT_POINTS : 20);
    const double scale = std::ldexp(1.0, static_cast<int>(random() % 200) - 100);
    std::vector<double> d(n), lo(n), hi(n);
    for (std::size_t i = 0; i < n; ++i) {
      d[i] = trial % 7 == 0 ? 0 : scale * unit(random);
      const double slack = trial % 3 == 0 ? 0 : scale * 1e-3 * unit(random);
      lo[i] = d[i] - slack;
      hi[i] = d[i] + slack;
    }
    for (Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
      const Objective o(fit, n);
      const double objective = o.Value(d.data());
      EXPECT_LE(o.LowerBound(lo.data()), objective);
      EXPECT_GE(o.UpperBound(hi.data()), objective);
      const double r = o.PointRadius(objective);
      for (std::size_t i = 0; i < n; ++i) ASSERT_LE(d[i], r);
    }
  }
}

}  // namespace
}  // namespace calibration
