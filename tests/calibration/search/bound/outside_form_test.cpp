// The outside points' form as a bound: for weights, boxes and lines drawn
// at random, and sets drawn in the boxes (their corners among them), the
// form's lower bound never exceeds sum_o omega_o (|V_o| - m_o)_+^2, V_o the
// exact vector of outside point o (its prediction from the table points'
// offsets plus s0_o and q_o) and m_o its margin: the least the lookup's own
// bounds allow. The lines put the outside points within centimetres of
// their control points for one set of the box (the cancellation of a good
// fit, where the form's terms are metres and their sum centimetres), and
// metres away for the rest; weighted and not. Where the margins are small
// the bound is close to the sum (the test fails when the form loses a term
// or its error is formed too wide to rule anything out).
#include "calibration/search/bound/outside_form.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace calibration::pruning {
namespace {

using Long = long double;

struct Draw {
  std::size_t m, k;
  bool weighted;
  double box;     // half-widths up to this (metres)
  double margin;  // margins up to this (metres)
};

TEST(OutsideForm, NeverAboveTheSumOfTheOutsidePointsLowerBounds) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> unit(-1, 1), positive(0, 1);
  std::normal_distribution<double> normal(0, 1);
  const Draw draws[] = {{1, 1, false, 20, 0.001}, {2, 7, true, 5, 0.0}, {5, 13, false, 50, 0.01},
                        {12, 38, false, 30, 0.0001}, {12, 38, true, 30, 0.002}, {12, 200, false, 2, 0.05},
                        {3, 1000, true, 80, 0.0}};
  int tight = 0, compared = 0;
  for (const Draw& draw : draws) {
    SCOPED_TRACE(testing::Message() << draw.m << " table points, " << draw.k << " outside");
    const std::size_t m = draw.m, k = draw.k;
    constexpr std::size_t STRIDE = OutsideForm::MAX_TABLE;
    std::vector<double> w(k * STRIDE, 0.0), omega(k, 1.0);
    for (std::size_t o = 0; o < k; ++o) {
      for (std::size_t j = 0; j < m; ++j) w[o * STRIDE + j] = 1.0 / static_cast<double>(m) + 1.5 * unit(random);
      if (draw.weighted) omega[o] = o == 0 ? 1.0 : std::max(1e-3, positive(random));
    }
    OutsideForm form;
    form.Build(m, k, w.data(), STRIDE, draw.weighted ? omega.data() : nullptr);
    for (int slice = 0; slice < 4; ++slice) {
      std::vector<Vec> centre(m), half(m), s0(k);
      std::vector<double> scale(k);
      for (std::size_t j = 0; j < m; ++j) {
        centre[j] = {1000 * unit(random), 1000 * unit(random)};
        half[j] = {draw.box * positive(random), draw.box * positive(random)};
      }
      for (Vec& s : s0) s = {10 * unit(random), 10 * unit(random)};
      // The set at which the outside points lie near their control points.
      std::vector<Vec> anchor(m);
      for (std::size_t j = 0; j < m; ++j)
        anchor[j] = {centre[j].X + half[j].X * unit(random), centre[j].Y + half[j].Y * unit(random)};
      for (std::size_t o = 0; o < k; ++o) {
        double size = std::fabs(s0[o].X) + std::fabs(s0[o].Y);
        for (std::size_t j = 0; j < m; ++j)
          size += std::fabs(w[o * STRIDE + j]) * (std::fabs(anchor[j].X) + std::fabs(anchor[j].Y) + half[j].X + half[j].Y);
        scale[o] = size;
      }
      form.Slice(centre.data(), half.data(), s0.data(), scale.data());
      for (int line = 0; line < 6; ++line) {
        // q_o: the anchor's prediction taken back to within `near` of the control point.
        const double near = line % 3 == 0 ? 0.01 : line % 3 == 1 ? 0.2 : 5.0;
        std::vector<Vec> q(k);
        std::vector<double> margin(k);
        for (std::size_t o = 0; o < k; ++o) {
          Long x = s0[o].X, y = s0[o].Y;
          for (std::size_t j = 0; j < m; ++j) {
            x += Long{w[o * STRIDE + j]} * anchor[j].X;
            y += Long{w[o * STRIDE + j]} * anchor[j].Y;
          }
          q[o] = {static_cast<double>(-x + near * normal(random)), static_cast<double>(-y + near * normal(random))};
          margin[o] = draw.margin * positive(random);
        }
        OutsideForm::Line terms;
        form.AtLine(q.data(), margin.data(), terms);
        ASSERT_TRUE(terms.on);
        for (int set = 0; set < 40; ++set) {
          // The anchor, the boxes' corners, and sets at random in the boxes.
          std::vector<Vec> p(m);
          for (std::size_t j = 0; j < m; ++j) {
            if (set == 0) {
              p[j] = anchor[j];
            } else if (set <= 4) {
              p[j] = {centre[j].X + (set & 1 ? half[j].X : -half[j].X), centre[j].Y + (set & 2 ? half[j].Y : -half[j].Y)};
            } else {
              p[j] = {centre[j].X + half[j].X * unit(random), centre[j].Y + half[j].Y * unit(random)};
            }
          }
          Long exact = 0, norm = 0, mu = 0;
          for (std::size_t o = 0; o < k; ++o) {
            Long x = Long{s0[o].X} + q[o].X, y = Long{s0[o].Y} + q[o].Y;
            for (std::size_t j = 0; j < m; ++j) {
              x += Long{w[o * STRIDE + j]} * p[j].X;
              y += Long{w[o * STRIDE + j]} * p[j].Y;
            }
            const Long length = std::sqrt(x * x + y * y);
            const Long lower = std::max(Long{0}, length - margin[o]);
            exact += omega[o] * lower * lower;
            norm += omega[o] * length * length;
            mu += omega[o] * Long{margin[o]} * margin[o];
          }
          const double bound = form.Lower(terms, p.data());
          ASSERT_LE(bound, static_cast<double>(exact * (1 - 0x1p-56L)))
              << "set " << set << ", line " << line << ", slice " << slice;
          // Close to the sum itself, less the margins' share.
          const Long floor = std::sqrt(norm) - std::sqrt(mu);
          if (floor > 0 && norm > 1e-6) {
            ++compared;
            tight += bound >= 0.999L * floor * floor ? 1 : 0;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 4000);
  EXPECT_EQ(tight, compared);
}

// Values beyond what the form's rounding argument holds (a box, a weight or
// a line's offset past 2^60) give no bound, never a wrong one.
TEST(OutsideForm, NoBoundBeyondItsRange) {
  std::vector<double> w(OutsideForm::MAX_TABLE, 0.5);
  OutsideForm form;
  form.Build(2, 1, w.data(), OutsideForm::MAX_TABLE, nullptr);
  const Vec centre[2] = {{0, 0}, {0, 0}}, s0[1] = {{0, 0}};
  const double scale[1] = {1}, margin[1] = {0};
  const Vec p[2] = {{1, 1}, {1, 1}};
  for (const double far : {0x1p61, std::numeric_limits<double>::infinity(), std::nan("")}) {
    SCOPED_TRACE(far);
    OutsideForm::Line line;
    const Vec wide[2] = {{far, 1}, {1, 1}};
    form.Slice(centre, wide, s0, scale);
    form.AtLine(s0, margin, line);
    EXPECT_EQ(form.Lower(line, p), 0.0);
    const Vec half[2] = {{1, 1}, {1, 1}}, q[1] = {{far, 0}};
    form.Slice(centre, half, s0, scale);
    form.AtLine(q, margin, line);
    EXPECT_EQ(form.Lower(line, p), 0.0);
  }
  // Within it, the same form bounds: |p_0 / 2 + p_1 / 2 + q| = |(1, 1) + (1, 0)| = sqrt 5.
  OutsideForm::Line line;
  const Vec half[2] = {{1, 1}, {1, 1}}, q[1] = {{1, 0}};
  form.Slice(centre, half, s0, scale);
  form.AtLine(q, margin, line);
  EXPECT_GT(form.Lower(line, p), 4.99);
  EXPECT_LE(form.Lower(line, p), 5.0);
}

}  // namespace
}  // namespace calibration::pruning
