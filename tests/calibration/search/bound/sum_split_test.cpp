// The sum split as a bound: for sets and lines drawn at random about a
// reference shape, every pair whose stacked vector w = p + q has
// ||w|| <= B has its centroid within CentroidRadius of -Q, and no such pair
// is ruled out by SplitRulesOut from its own centroid's and shape's parts.
// The draws put pairs right at the bound's edge (||w|| = B) and far inside
// it, with the points' shapes spread by centimetres to metres, as a
// blunder or noise spreads them.
#include "calibration/search/bound/sum_split.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace calibration::pruning {
namespace {

double Norm(const std::vector<Vec>& v) {
  long double s = 0;
  for (const Vec& x : v) s += static_cast<long double>(x.X) * x.X + static_cast<long double>(x.Y) * x.Y;
  return static_cast<double>(std::sqrt(s));
}

TEST(SumSplit, EveryPairWithinTheSumIsWithinTheCentroidsRadius) {
  std::mt19937_64 random(7);
  std::normal_distribution<double> unit(0, 1);
  for (const std::size_t m : {1, 2, 5, 12}) {
    for (const double spread : {0.01, 0.3, 3.0}) {
      // A reference shape and a slice of sets about it.
      std::vector<Vec> sbar(m), sets[40], lines[40];
      for (Vec& s : sbar) s = {spread * unit(random), spread * unit(random)};
      const Vec mean = Centroid(sbar.data(), m);
      for (Vec& s : sbar) s = {s.X - mean.X, s.Y - mean.Y};
      double rho = 0, scale = 0;
      for (auto& p : sets) {
        p.resize(m);
        const Vec c{5 * unit(random), 5 * unit(random)};
        for (std::size_t i = 0; i < m; ++i)
          p[i] = {c.X + sbar[i].X + 0.004 * unit(random), c.Y + sbar[i].Y + 0.004 * unit(random)};
        std::vector<Vec> minus(m);
        for (std::size_t i = 0; i < m; ++i) minus[i] = {-sbar[i].X, -sbar[i].Y};
        rho = std::max(rho, m == 1 ? 0.0 : ShapeNorm(p.data(), minus.data(), m));
        for (const Vec& x : p) scale = std::max(scale, std::fabs(x.X) + std::fabs(x.Y));
      }
      scale *= static_cast<double>(m);
      rho = rho * (1 + 0x1p-40) + SplitSlack(scale);
      for (auto& q : lines) {
        q.resize(m);
        const Vec shift{5 * unit(random), 5 * unit(random)};
        for (std::size_t i = 0; i < m; ++i)
          q[i] = {shift.X - sbar[i].X * (1 + 0.1 * unit(random)), shift.Y - sbar[i].Y * (1 + 0.1 * unit(random))};
      }
      int inside = 0;
      for (const auto& p : sets) {
        for (const auto& q : lines) {
          std::vector<Vec> w(m);
          for (std::size_t i = 0; i < m; ++i) w[i] = {p[i].X + q[i].X, p[i].Y + q[i].Y};
          const double norm = Norm(w);
          double qScale = scale;
          for (const Vec& x : q) qScale += std::fabs(x.X) + std::fabs(x.Y);
          const double slack = SplitSlack(qScale);
          const double z = m == 1 ? 0.0 : ShapeNorm(q.data(), sbar.data(), m) - rho - slack;
          const Vec c = Centroid(p.data(), m), Q = Centroid(q.data(), m);
          const double centroid = std::hypot(c.X + Q.X, c.Y + Q.Y);
          // The bound at the pair's own norm (its edge) and above it.
          for (const double B : {norm, 1.5 * norm + 0.01}) {
            const double R = CentroidRadius(B, z, static_cast<geodesy::Real>(m), slack);
            ASSERT_GE(R, 0) << "m " << m << " spread " << spread;
            EXPECT_LE(centroid, R) << "m " << m << " spread " << spread << " B " << B;
            // A subtree that holds the pair: its parts' lower bounds are at
            // most the pair's own.
            EXPECT_FALSE(SplitRulesOut(centroid - slack, z, B, static_cast<geodesy::Real>(m))) << "m " << m << " spread " << spread;
            ++inside;
          }
        }
      }
      EXPECT_EQ(inside, 40 * 40 * 2);
    }
  }
}

// The split's rejections are real: a pair far outside the sum's radius is
// ruled out by its shape alone, or by its centroid alone.
TEST(SumSplit, RulesOutWhatLiesBeyondTheSum) {
  EXPECT_LT(CentroidRadius(1.0, 1.01, 4, 0), 0);        // the shape alone exceeds the sum
  EXPECT_TRUE(SplitRulesOut(0.6, 0.0, 1.0, 4));          // 4 * 0.36 > 1
  EXPECT_FALSE(SplitRulesOut(0.49, 0.0, 1.0, 4));        // 4 * 0.2401 < 1
  EXPECT_TRUE(SplitRulesOut(0.3, 0.9, 1.0, 4));          // 0.36 + 0.81 > 1
  EXPECT_NEAR(CentroidRadius(1.0, 0.6, 4, 0), 0.4, 1e-9);  // sqrt((1 - 0.36) / 4)
}

}  // namespace
}  // namespace calibration::pruning
