// The per-set bounds as inclusions over wider sweeps than the fast suite
// (search/bound/set_bound_test.cpp): lines at every corner and middle of the
// six stage-two axes in sets at all sixteen corners of the outer stage-one
// axes with every m1 value, random lines in random sets across the grid,
// and subtree bounds up to whole sets against the exact least distance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>

#include "calibration/search/bound/set_bound_cases.hpp"

namespace calibration {
namespace {

using namespace set_bound_cases;

constexpr std::uint64_t SETS = COMBINATION_COUNT / STAGE_TWO_COMBINATIONS;

// |e_X| + |e_Y| <= E with no tolerance (E holds the roundings of the line
// and of the model's evaluation), over the 3^6 lines at the first, middle
// and last value of each stage-two axis with the set's own model, and the
// 2^6 corners with a neighbour's model, in sets at the corners of the outer
// axes with every m1 value; then eight random lines in each of 1,500
// random sets.
TEST(SetBoundModelLong, EveryLineWithinTheMargin) {
  double worst = 0;
  std::uint64_t lines = 0;
  for (const CasePoint& p : CasePoints()) {
    if (!p.modelled) continue;
    SCOPED_TRACE(p.name);
    const auto check = [&](const SetModel& m, std::uint64_t c) {
      const double error = ModelError(p.input, m, c);
      EXPECT_LE(error, m.E) << "combination " << c << " E " << m.E;
      worst = std::max(worst, error / m.E);
      ++lines;
    };
    for (const std::uint64_t set : SetsAcrossTheGrid(16)) {
      for (const bool neighbour : {false, true}) {
        SetModel m;
        ASSERT_TRUE(BuildModel(p.input, set, neighbour, m)) << "set at " << set;
        const int levels = neighbour ? 2 : 3;
        int cells = 1;
        for (int a = 0; a < 6; ++a) cells *= levels;
        for (int cell = 0, rest; cell < cells; ++cell) {
          int index[6];
          rest = cell;
          for (int a = 0; a < 6; ++a, rest /= levels) {
            const int n = SEARCH_AXES[DX2 + a].count, which = rest % levels;
            index[a] = which == 0 ? 0 : which == levels - 1 ? n - 1 : n / 2;
          }
          check(m, LineOf(set, index));
        }
      }
    }
    std::mt19937_64 random(77);
    for (int i = 0; i < 1500; ++i) {
      const std::uint64_t set = random() % SETS * STAGE_TWO_COMBINATIONS;
      SetModel m;
      ASSERT_TRUE(BuildModel(p.input, set, i % 2 == 1, m)) << "set at " << set;
      for (int j = 0; j < 8; ++j) check(m, set + random() % STAGE_TWO_COMBINATIONS);
    }
  }
  std::printf("lines %llu, largest line error / E: %.3g\n", static_cast<unsigned long long>(lines), worst);
}

// NodeBound at most the least exact distance of its subtree: around each
// point's combination next to its control point, from the whole set down to
// wy2 nodes, in its set and in a set 1 % away in scale; and the
// translations holding random lines of random sets across the grid.
TEST(SetBoundNodeLong, AtMostTheLeastExactDistance) {
  NodeBoundTally tally;
  for (const CasePoint& p : CasePoints()) {
    if (!p.modelled) continue;
    SCOPED_TRACE(p.name);
    // The set of the combination next to the control point, and the set of
    // the same indices with m1 at its second value, each from the whole set
    // down to wy2 nodes.
    for (const std::uint64_t around : {p.nearest, InTheSecondScale(p.nearest)}) {
      const std::uint64_t set = around / STAGE_TWO_COMBINATIONS * STAGE_TWO_COMBINATIONS;
      SetModel m;
      ASSERT_TRUE(BuildModel(p.input, set, false, m));
      for (const GridSubtree& s : SubtreesAround(around, 0)) tally.Check(p.input, m, set, s);
    }
    std::mt19937_64 random(99);
    for (int i = 0; i < 200; ++i) {
      const std::uint64_t c = random() % COMBINATION_COUNT;
      const std::uint64_t base = c / STAGE_TWO_COMBINATIONS * STAGE_TWO_COMBINATIONS;
      SetModel mc;
      ASSERT_TRUE(BuildModel(p.input, base, i % 2 == 1, mc)) << "set at " << base;
      tally.Check(p.input, mc, base, SubtreeOf(c, 3));
    }
  }
  tally.Print();
}

}  // namespace
}  // namespace calibration
