// The per-set bounds held to what they claim, as inclusions against
// exact values: every line's projected point within the margin E of its
// set's model, every subtree's bound at most the least exact distance in
// it, every axis index that passes a slab inside the candidate range.
// Heavier sweeps of the same are in search/bound_long/set_bound_long_test.cpp.
#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>

#include "calibration/search/bound/set_bound_cases.hpp"

namespace calibration {
namespace {

using namespace set_bound_cases;

// Offsets of every stage-two axis value k within lines of 0, n/2 and n - 1.
int IndexAt(int axis, int which) {
  const int n = SEARCH_AXES[DX2 + axis].count;
  return which == 0 ? 0 : which == 1 ? n / 2 : n - 1;
}

// ---------------------------------------------------------------------------
// Model and margin: for sets at the corners of the four outer stage-one
// axes and every m1 value, with the projection model about the set's own
// centre and about a neighbouring set's, the exact point of every corner of
// the six stage-two axes and of their middle lies within E of the model:
// |e_X| + |e_Y| <= E, no tolerance (E already holds the roundings of both
// the line and the model's evaluation in doubles).
TEST(SetBoundModel, EveryLineWithinTheMargin) {
  double worst = 0;
  for (const CasePoint& p : CasePoints()) {
    SCOPED_TRACE(p.name);
    for (const std::uint64_t set : SetsAcrossTheGrid(4)) {
      for (const bool neighbour : {false, true}) {
        SetModel m;
        const bool built = BuildModel(p.input, set, neighbour, m);
        ASSERT_EQ(built, p.modelled) << "set at " << set;
        if (!built) continue;
        std::vector<std::uint64_t> lines;
        for (int corner = 0; corner < 64; ++corner) {
          int index[6];
          for (int a = 0; a < 6; ++a) index[a] = IndexAt(a, corner >> a & 1 ? 2 : 0);
          lines.push_back(LineOf(set, index));
        }
        const int middle[6] = {IndexAt(0, 1), IndexAt(1, 1), IndexAt(2, 1), IndexAt(3, 1), IndexAt(4, 1), IndexAt(5, 1)};
        lines.push_back(LineOf(set, middle));
        for (const std::uint64_t c : lines) {
          const double error = ModelError(p.input, m, c);
          EXPECT_LE(error, m.E) << "combination " << c << " E " << m.E;
          worst = std::max(worst, error / m.E);
        }
      }
    }
  }
  std::printf("largest line error / E: %.3g\n", worst);
}

// ---------------------------------------------------------------------------
// GridSubtree bounds against brute force: around each point's combination next
// to its control point, the wy2 nodes (51 lines), wx2 nodes (21 x 51),
// translations (21 x 21 x 51) and (dx2, dy2) nodes (3 x 21 x 21 x 51)
// holding it and their neighbours along the innermost fixed axis; and the
// same subtrees of a set 1 % away in scale (m1's second value), some 170 m
// off. The bound is at most every exact distance in the subtree.
TEST(SetBoundNode, AtMostTheLeastExactDistance) {
  NodeBoundTally tally;
  for (const CasePoint& p : CasePoints()) {
    if (!p.modelled) continue;
    SCOPED_TRACE(p.name);
    for (const std::uint64_t around : {p.nearest, InTheSecondScale(p.nearest)}) {
      const std::uint64_t set = around / STAGE_TWO_COMBINATIONS * STAGE_TWO_COMBINATIONS;
      SetModel m;
      ASSERT_TRUE(BuildModel(p.input, set, false, m));
      for (const GridSubtree& s : SubtreesAround(around, 2)) tally.Check(p.input, m, set, s);
    }
  }
  tally.Print();
}

// ---------------------------------------------------------------------------
// Candidates: every index k with |a + b t_k| <= r lies in [first, last).
// Brute force over the axis's offsets as the walk holds them.
void ExpectCandidatesInclude(int axis, double a, double b, double r) {
  const IndexRange range = CandidatesOf(axis, a, b, r);
  const double* t = Offsets().t[axis];
  const int n = SEARCH_AXES[DX2 + axis].count;
  EXPECT_GE(range.first, 0);
  EXPECT_LE(range.last, n);
  for (int k = 0; k < n; ++k) {
    if (std::fabs(a + b * t[k]) <= r) {
      EXPECT_TRUE(range.first <= k && k < range.last)
          << "axis " << axis << " a " << a << " b " << b << " r " << r << ": k " << k << " outside ["
          << range.first << ", " << range.last << ")";
    }
  }
}

TEST(SetBoundCandidates, EveryIndexWithinTheSlabIsInTheRange) {
  const double inf = std::numeric_limits<double>::infinity(), huge = std::numeric_limits<double>::max();
  for (int axis = 0; axis < 6; ++axis) {
    SCOPED_TRACE(axis);
    const double* t = Offsets().t[axis];
    const int n = SEARCH_AXES[DX2 + axis].count;
    const double step = Offsets().step[axis], first = t[0], last = t[n - 1], mid = t[n / 2];
    const struct {
      const char* name;
      double a, b, r;
    } cases[] = {
        {"b = 0, inside", 0.5, 0, 1},
        {"b = 0, on the edge", 1, 0, 1},
        {"b = 0, outside", 2, 0, 1},
        {"b = -0", -0.25, -0.0, 0.5},
        {"r = 0, exact hit in the middle", -mid, 1, 0},
        {"r = 0, exact hit at the first value", -first, 1, 0},
        {"r = 0, exact hit at the last value", -last, 1, 0},
        {"negative b, hit in the middle", 3.7 * mid, -3.7, 1e-9},
        {"negative b, at the first value", 2 * first, -2, step},
        {"negative b, at the last value", -0.5 * last, 0.5, 0.5 * step},
        {"half a step beyond the first value", -(first - step / 2), 1, step / 2},
        {"half a step beyond the last value", -(last + step / 2), 1, step / 2},
        {"a whole step beyond the last value", -(last + step), 1, step},
        {"just beyond either end", 0, 1, std::max(-first, last) * (1 + 1e-15)},
        {"huge r", 12.5, 0.001, 1e300},
        {"largest double r", -3, 7, huge},
        {"infinite r", 1, -1, inf},
        {"huge b", -1e10 * mid + 0.3, 1e10, 0.5},
        {"tiny b", 0, 1e-300, 1e-299},
        {"denormal b", 1e-310, 1e-320, 1e-300},
        {"negative r", 0, 1, -1},
        {"NaN r", 0, 1, std::numeric_limits<double>::quiet_NaN()},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ExpectCandidatesInclude(axis, c.a, c.b, c.r);
    }
    // Slabs of every width about every point of the axis and beyond its
    // ends, with slopes of both signs over twelve orders of magnitude.
    std::mt19937_64 random(1234 + axis);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 20000; ++i) {
      const double b = (i % 2 ? -1 : 1) * std::pow(10.0, -6 + 12 * unit(random));
      const double centre = first - 2 * step + (last - first + 4 * step) * unit(random);
      const double r = i % 7 == 0 ? 0 : std::fabs(b) * step * 3 * unit(random);
      ExpectCandidatesInclude(axis, -b * centre, b, r);
      ExpectCandidatesInclude(axis, -b * t[i % n], b, r);
    }
  }
}

// The range maps offsets to indices by the nominal step: it holds because
// every offset lies within far less than half a step of t_0 + k step.
TEST(SetBoundCandidates, OffsetsLieOnTheNominalSteps) {
  for (int axis = 0; axis < 6; ++axis) {
    const double* t = Offsets().t[axis];
    const double step = Offsets().step[axis];
    for (int k = 0; k < SEARCH_AXES[DX2 + axis].count; ++k) {
      EXPECT_LE(std::fabs(t[k] - (t[0] + k * step)), 1e-9 * step) << "axis " << axis << " k " << k;
    }
  }
}

// The same inclusion on the axes of users' grids, as OffsetsOf holds them:
// decreasing values, a zero step, values that stall as they accumulate, a
// step far below the values' spacing, one and two values. An axis that is
// not regularly spaced gives every index.
TEST(SetBoundCandidates, UserAxesIncludeEveryIndexWithinTheSlab) {
  const struct {
    const char* name;
    double start;
    geodesy::Real step;
    int count;
    bool regular;
  } axes[] = {
      {"decreasing", 3.5, -0.01L, 41, true},
      {"decreasing by whole metres", -140, -1.0L, 7, true},
      {"zero step", -0.57, 0.0L, 5, false},
      {"stalling at 1e16", 1e16, 1.0L, 6, false},
      {"a step below the spacing", -0.35, 1e-30L, 4, false},
      {"a millionth of a metre", 23, 1e-6L, 1000, true},
      {"one value", 0.25, 0.01L, 1, false},
      {"two values", -0.1, 0.1L, 2, true},
  };
  for (const auto& c : axes) {
    SCOPED_TRACE(c.name);
    GridAxes grid = SEARCH_AXES;
    grid[WY2] = {grid[WY2].field, c.start, c.step, c.count};
    GridProblem problem;
    const std::optional<Grid> g = MakeGrid(grid, M2, problem);
    ASSERT_TRUE(g.has_value());
    const AxisOffsets o = OffsetsOf(*g);
    const int axis = WY2 - DX2;
    const AxisLine line = o.Line(axis);
    EXPECT_EQ(line.regular, c.regular);
    const int n = line.count;
    // The half-width the bounds take covers every offset.
    for (int k = 0; k < n; ++k) EXPECT_LE(std::fabs(line.t[k]), o.half[axis]) << k;
    const double span = std::max(o.half[axis], 1e-3);
    std::mt19937_64 random(77);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 20000; ++i) {
      const double b = (i % 2 ? -1 : 1) * std::pow(10.0, -6 + 12 * unit(random));
      const double centre = i % 3 == 0 ? line.t[i % n] : -1.5 * span + 3 * span * unit(random);
      const double r = i % 7 == 0 ? 0 : std::fabs(b) * span * unit(random) * (i % 5 == 0 ? 1e-3 : 0.3);
      const IndexRange range = Candidates(line, Slab{-b * centre, b, r});
      ASSERT_GE(range.first, 0);
      ASSERT_LE(range.last, n);
      for (int k = 0; k < n; ++k) {
        if (std::fabs(-b * centre + b * line.t[k]) <= r) {
          ASSERT_TRUE(range.first <= k && k < range.last) << "k " << k << " outside [" << range.first << ", "
                                                          << range.last << ") at i " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace calibration
