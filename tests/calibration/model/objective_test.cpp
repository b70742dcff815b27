#include "calibration/model/objective.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// Weighted by standard deviations over the whole range a point file takes
// (a ratio up to 10^7): the bounds hold the objective, every distance lies
// within its own radius and that within the common one, and the weighted
// norm of the distances within SumRadius. Points of one deviation give the
// unweighted objective and shown value bit for bit.
TEST(ObjectiveBounds, HoldTheWeightedObjective) {
  std::mt19937_64 random(13);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int trial = 0; trial < 20000; ++trial) {
    const std::size_t n = 2 + random() % (trial % 10 == 0 ? MAX_FIT_POINTS - 1 : 20);
    const double scale = std::ldexp(1.0, static_cast<int>(random() % 200) - 100);
    std::vector<double> d(n), lo(n), hi(n), sigma(n);
    for (std::size_t i = 0; i < n; ++i) {
      d[i] = trial % 7 == 0 ? 0 : scale * unit(random);
      const double slack = trial % 3 == 0 ? 0 : scale * 1e-3 * unit(random);
      lo[i] = d[i] - slack;
      hi[i] = d[i] + slack;
      sigma[i] = trial % 11 == 0 ? 0.02 : 1e-4 * std::pow(10.0, 7 * unit(random));
    }
    for (Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
      const Objective o = Objective::Weighted(fit, sigma);
      const double objective = o.Value(d.data());
      ASSERT_LE(o.LowerBound(lo.data()), objective);
      ASSERT_GE(o.UpperBound(hi.data()), objective);
      const double r = o.PointRadius(objective);
      long double norm = 0;
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_LE(d[i], o.PointRadius(objective, i)) << i;
        ASSERT_LE(o.PointRadius(objective, i), r);
        norm += o.SplitWeight(i) * (static_cast<long double>(d[i]) * d[i]);
      }
      ASSERT_LE(static_cast<double>(std::sqrt(norm)), o.SumRadius(objective, n));
      ASSERT_GE(o.Limit(o.Shown(objective)), objective);  // Shown(S) <= D implies S <= Limit(D)
      if (trial % 11 == 0) {
        const Objective plain(fit, n);
        ASSERT_EQ(objective, plain.Value(d.data()));
        ASSERT_EQ(o.Shown(objective), plain.Shown(plain.Value(d.data())));
      }
    }
  }
}

// One point's least-squares value shown is its distance itself wherever
// the square is a normal double (2^-511 <= d < 2^512): the root of the held
// square. Each binade's ends, the mantissas about sqrt(2) where the
// square's binade turns, and random mantissas.
TEST(ObjectiveOnePoint, RootOfTheHeldSquareIsTheDistance) {
  const Objective squares(Fit::LeastSquares, 1);
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> mantissa(1, 2);
  const double root2 = std::sqrt(2.0);
  for (int k = -511; k < 512; ++k) {
    std::vector<double> m = {1, std::nextafter(2.0, 0.0), root2, std::nextafter(root2, 0.0), std::nextafter(root2, 2.0)};
    for (int t = 0; t < 2000; ++t) m.push_back(mantissa(random));
    for (double v : m) {
      const double d = std::ldexp(v, k);
      ASSERT_EQ(squares.Shown(squares.Value(&d)), d) << std::hexfloat << d;
    }
  }
}

// The point whose square takes the sum beyond the double range: the first
// partial sum at or past 2^1024 - 2^970, the least value that rounds to
// infinity; none for sums held, and none for the largest distance.
TEST(ObjectiveOverflowingPoint, FirstPartialSumBeyondTheRange) {
  const double largest = std::numeric_limits<double>::max();
  const double edge = std::sqrt(largest);  // its square is held
  struct Case {
    std::vector<double> d;
    std::size_t squares;  // the point named by least squares (d.size(): none)
  };
  const Case cases[] = {
      {{1, 2, 3}, 3},
      {{0.5, 1e200, 1e200}, 1},
      {{1, 1, 1e200}, 2},
      {{edge, 1}, 2},
      {{0x1p512, 1}, 0},
      {{0x1.6a09e667f3bccp511, 0x1.6a09e667f3bccp511}, 2},  // two squares below 2^1023 whose sum is held
      {{1e154, 1e154}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d.size());
    EXPECT_EQ(Objective(Fit::LeastSquares, c.d.size()).OverflowingPoint(c.d.data()), c.squares);
    EXPECT_EQ(Objective(Fit::LeastMaximum, c.d.size()).OverflowingPoint(c.d.data()), c.d.size());
  }
}

}  // namespace
}  // namespace calibration
