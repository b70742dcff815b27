// The sum split as a bound: for sets and lines drawn at random about a
// reference shape, every pair whose stacked vector w = p + q has
// ||w|| <= B has its centroid within CentroidRadius of -Q, and no such pair
// is ruled out by SplitRulesOut from its own centroid's and shape's parts.
// The draws put pairs right at the bound's edge (||w|| = B) and far inside
// it, with the points' shapes spread by centimetres to metres, as a
// blunder or noise spreads them. The split over every point, the tables
// indexing the first points' centroid, likewise, weighted and not.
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

// The split over all n points (WholeDiscOf, WholeRadius): every pair with ||w|| <= B
// has its first m points' centroid c within the disc about -(dbar + Q),
// and within each further point's own disc about -(dbar + sbar_i + q_i),
// for sets that move the points alike by metres and their shape by
// millimetres, lines whose shapes differ by up to a metre, and weights
// from 1 down to 10^-4.
TEST(SumSplit, EveryPairWithinTheSumIsWithinTheWholeDisc) {
  std::mt19937_64 random(11);
  std::normal_distribution<double> unit(0, 1);
  std::uniform_real_distribution<double> share(0, 1);
  for (const std::size_t n : {13, 25, 50}) {
    for (const bool weighted : {false, true}) {
      for (const double spread : {0.01, 0.3}) {
        const std::size_t m = 12;
        std::vector<double> weights(n, 1.0);
        if (weighted)
          for (double& w : weights) w = std::pow(10.0, -4 * share(random));
        const double* w = weighted ? weights.data() : nullptr;
        const geodesy::Real total = TotalWeight(n, w);
        std::vector<Vec> base(n), sets[30], lines[30];
        for (Vec& b : base) b = {100 * unit(random), 100 * unit(random)};
        double scale = 0;
        std::vector<Vec> cs;
        for (auto& p : sets) {
          p.resize(n);
          const Vec c{3 * unit(random), 3 * unit(random)};
          for (std::size_t i = 0; i < n; ++i)
            p[i] = {c.X + 1e-4 * base[i].X + 0.003 * unit(random), c.Y + 1e-4 * base[i].Y + 0.003 * unit(random)};
          cs.push_back(Centroid(p.data(), m, w));
          for (const Vec& x : p) scale += std::fabs(x.X) + std::fabs(x.Y);
        }
        scale /= 30;
        std::vector<Vec> shape(n);
        Vec offset{};
        WholeReference(sets[0].data(), n, cs[0], w, shape.data(), offset);
        WholeDeviation largest;
        std::vector<double> rhoPoint(n, 0);
        for (std::size_t a = 0; a < 30; ++a) {
          const WholeDeviation d = WholeDeviationOf(sets[a].data(), n, cs[a], w, shape.data(), offset, rhoPoint.data());
          largest.shape = std::max(largest.shape, d.shape);
          largest.offset = std::max(largest.offset, d.offset);
        }
        const double rho = largest.shape * (1 + 0x1p-40) + SplitSlack(scale);
        const double rhoOffset = largest.offset * (1 + 0x1p-40) + SplitSlack(scale);
        for (double& r : rhoPoint) r = r * (1 + 0x1p-40) + SplitSlack(scale);
        for (auto& q : lines) {
          q.resize(n);
          const Vec shift{3 * unit(random), 3 * unit(random)};
          for (std::size_t i = 0; i < n; ++i)
            q[i] = {shift.X - 1e-4 * base[i].X + spread * unit(random), shift.Y - 1e-4 * base[i].Y + spread * unit(random)};
        }
        int inside = 0;
        for (std::size_t a = 0; a < 30; ++a) {
          for (const auto& q : lines) {
            long double norm2 = 0;
            for (std::size_t i = 0; i < n; ++i) {
              const long double x = static_cast<long double>(sets[a][i].X) + q[i].X;
              const long double y = static_cast<long double>(sets[a][i].Y) + q[i].Y;
              norm2 += weighted ? weights[i] * (x * x + y * y) : x * x + y * y;
            }
            const double norm = static_cast<double>(std::sqrt(norm2));
            double qScale = scale;
            for (const Vec& x : q) qScale += std::fabs(x.X) + std::fabs(x.Y);
            const double slack = SplitSlack(qScale);
            for (const double B : {norm, 1.2 * norm + 0.001}) {
              const WholeDisc disc = WholeDiscOf(q.data(), n, w, shape.data(), offset, rho, slack);
              const double radius = WholeRadius(disc, B, total, rhoOffset, slack);
              ASSERT_GE(radius, 0) << "n " << n << " spread " << spread;
              const double from = std::hypot(cs[a].X - disc.centre.X, cs[a].Y - disc.centre.Y);
              EXPECT_LE(from, radius) << "n " << n << " spread " << spread << " B " << B;
              ++inside;
            }
            // Each point alone, at the pair's own |w_i| (its disc's edge).
            for (std::size_t i = m; i < n; ++i) {
              const double wi = std::hypot(static_cast<long double>(sets[a][i].X) + q[i].X,
                                           static_cast<long double>(sets[a][i].Y) + q[i].Y);
              const Vec centre{-(offset.X + shape[i].X + q[i].X), -(offset.Y + shape[i].Y + q[i].Y)};
              const double radius = (wi + rhoOffset + rhoPoint[i]) * (1 + 0x1p-40) + slack;
              EXPECT_LE(std::hypot(cs[a].X - centre.X, cs[a].Y - centre.Y), radius) << "n " << n << " point " << i;
            }
          }
        }
        EXPECT_EQ(inside, 30 * 30 * 2);
      }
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
