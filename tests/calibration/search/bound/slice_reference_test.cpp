// A slice's sum model held to what it claims, as inclusions against exact
// values: every line's projected point within the coupling bound r_a of
// the control point plus p_a plus G(t), every line's distance within the
// slice's reach of the reference set's line, and the slice's lower bound
// below every distance of the slice, swept over the corners of every slice
// and combinations strided through the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

#include "calibration/search/bound/slice_reference.hpp"
#include "calibration/search/search_points.hpp"

namespace calibration {
namespace {

using search_points::Points;

// The line's projected point lies within r_a (|dX| + |dY|) of the control
// point plus p_a plus G(t), at the corners of every slice (stage-one and
// stage-two axes at their ends) and at combinations strided through the
// grid, for every point with a model. The largest ratio of error to bound
// observed is printed; the bound must also stay small enough to be of use.
TEST(SliceCoupling, ExactPointsInsideTheBound) {
  for (const auto& [name, in, modelled] : Points()) {
    SCOPED_TRACE(name);
    if (!modelled) {
      EXPECT_FALSE(SampleCoupling(in, 12345).valid);
      continue;
    }
    std::vector<std::uint64_t> samples;
    for (int m1 = 0; m1 < SEARCH_AXES[M1].count; ++m1)
      for (int corner = 0; corner < 64; ++corner) {
        GridPosition pos{};
        pos[M1] = m1;
        for (int a = DX1; a <= WZ1; ++a) pos[a] = ((corner >> a) & 1) * (SEARCH_AXES[a].count - 1);
        for (int a = DX2; a <= WZ2; ++a)
          pos[a] = ((corner >> (a - DX2)) & 1) * (SEARCH_AXES[a].count - 1);
        std::uint64_t c = 0;
        for (int a = 0; a < AXIS_COUNT; ++a) c = c * SEARCH_AXES[a].count + pos[a];
        samples.push_back(c);
        samples.push_back(c ^ 1);  // odd and even: about the reference's model and the set's own
      }
    for (std::uint64_t c = 11; c < COMBINATION_COUNT; c += COMBINATION_COUNT / 2003) samples.push_back(c);
    double worstRatio = 0, widest = 0;
    for (const std::uint64_t c : samples) {
      const CouplingSample s = SampleCoupling(in, c);
      ASSERT_TRUE(s.valid) << c;
      const double error = std::fabs(s.X - s.modelX) + std::fabs(s.Y - s.modelY);
      ASSERT_LE(error, s.bound) << "combination " << c;
      worstRatio = std::max(worstRatio, error / s.bound);
      widest = std::max(widest, s.bound);
    }
    std::printf("[ coupling ] %-32s largest error/bound %.3f, widest bound %.2e m\n", name, worstRatio, widest);
    // Within a degree of a pole the projection's third-order terms over a
    // set's spread in longitude are real: a bound of a millimetre at most.
    EXPECT_LT(widest, std::fabs(in.latDegrees) >= 89 ? 1e-3 : 1e-4);
  }
}

// A slice's reach bounds how far any line's distance lies from the
// reference set's line with the same stage-two values, and so every
// distance of the slice is at least the reference's lower bound minus the
// reach: swept over the corners of every slice and strided combinations.
TEST(SliceReach, BoundsEveryLine) {
  for (const auto& [name, in, modelled] : Points()) {
    SCOPED_TRACE(name);
    if (!modelled) continue;
    double worstRatio = 0, widest = 0;
    int valid = 0, samples = 0;
    const auto check = [&](std::uint64_t c) {
      ++samples;
      const ReachSample s = SampleSliceReach(in, c);
      if (!s.valid) return;
      ++valid;
      const double gap = std::fabs(s.distance - s.referenceDistance);
      ASSERT_LE(gap, s.reach) << "combination " << c;
      ASSERT_GE(s.distance, s.lower - s.reach) << "combination " << c;
      worstRatio = std::max(worstRatio, gap / s.reach);
      widest = std::max(widest, s.reach);
    };
    for (int m1 = 0; m1 < SEARCH_AXES[M1].count; ++m1)
      for (int corner = 0; corner < 32; ++corner) {
        GridPosition pos{};
        pos[M1] = m1;
        for (int a = DX1; a <= WZ1; ++a) pos[a] = ((corner >> a) & 1) * (SEARCH_AXES[a].count - 1);
        pos[WX2] = (corner >> 4) * (SEARCH_AXES[WX2].count - 1);
        pos[DY2] = (corner >> 4) * (SEARCH_AXES[DY2].count - 1);
        std::uint64_t c = 0;
        for (int a = 0; a < AXIS_COUNT; ++a) c = c * SEARCH_AXES[a].count + pos[a];
        check(c);
      }
    for (std::uint64_t c = 5; c < COMBINATION_COUNT; c += COMBINATION_COUNT / 1009) check(c);
    std::printf("[ reach ] %-32s %d of %d bounded, largest gap/reach %.3f, widest reach %.2e m\n", name, valid,
                samples, worstRatio, widest);
    if (std::fabs(in.latDegrees) >= 89) {
      // Within a degree of a pole the slice's stage-one points are not
      // certified as a whole (their cos B falls below a hundredth): no
      // slice is left out whole, each set is bounded by its own model.
      EXPECT_EQ(valid, 0);
      continue;
    }
    EXPECT_EQ(valid, samples);  // every slice of these points is bounded whole
    // The sets of a slice lie within about a metre of each other, the
    // slices of most points 170 m and more apart: a reach of a few metres
    // leaves those out whole.
    EXPECT_LT(widest, 10.0);
  }
}

// A slice's lower bound is below every distance of the slice (sampled over
// the grid, each sample in a slice of its own m1 value), for the example's
// points and the table of points; the pole has none.
TEST(SliceLowerBound, IsBelowEveryDistance) {
  std::vector<CalibrationInput> points = search_points::ExamplePoints();
  for (const search_points::NamedPoint& p : search_points::Points()) points.push_back(p.input);
  std::mt19937_64 random(13);
  int bounded = 0;
  for (const CalibrationInput& in : points) {
    for (int k = 0; k < SEARCH_AXES[M1].count; k += 4) {
      const std::optional<double> lower = SliceLowerBound(in, k);
      if (!lower) continue;
      ++bounded;
      for (int sample = 0; sample < 200; ++sample) {
        GridPosition pos = PositionOf(random() % COMBINATION_COUNT);
        pos[M1] = k;
        ASSERT_LE(*lower, EvaluatePoint(in, SetAt(pos)).distance) << k;
      }
    }
  }
  EXPECT_GT(bounded, 40);
  EXPECT_FALSE(SliceLowerBound(search_points::Points().back().input, 0).has_value());
}

}  // namespace
}  // namespace calibration
