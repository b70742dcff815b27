// A group of neighbouring stage-one sets held to what it claims: every
// member's held stage-one point within eta of the slopes' value, and every
// line of every member within the group's bound r of |p_a + G(t)|, p_a
// formed from the anchor's model and the member's dz1 value, over
// groups at the corners and inside of slices, the stage-two corners and
// random lines, at every latitude the search points cover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "calibration/platform/fp_environment.hpp"
#include "calibration/search/bound/set_group.hpp"
#include "calibration/search/search_points.hpp"

namespace calibration {
namespace {

using namespace pruning;
using geodesy::Real;

// The stage-one set index of these positions (m1 fastest).
std::uint64_t SetIndex(int dx1, int dy1, int dz1, int wz1, int m1) {
  return (((static_cast<std::uint64_t>(dx1) * SEARCH_AXES[DY1].count + dy1) * SEARCH_AXES[DZ1].count + dz1) *
              SEARCH_AXES[WZ1].count +
          wz1) *
             SEARCH_AXES[M1].count +
         m1;
}

// |p + G(t)| for the reference's stage-two part at the offsets of `pos`.
Real ModelDistance(const SliceReference& ref, Vec p, const GridPosition& pos) {
  const AxisOffsets& o = Offsets();
  double t[6];
  for (int a = 0; a < 6; ++a) t[a] = o.t[a][pos[DX2 + a]];
  Real gx = p.X, gy = p.Y;
  for (int a = 0; a < 6; ++a) {
    gx += Real{ref.g[a].X} * t[a];
    gy += Real{ref.g[a].Y} * t[a];
    for (int b = 0; b < 6; ++b) {
      gx += Real{ref.H[a][b].X} * t[a] * t[b] / 2;
      gy += Real{ref.H[a][b].Y} * t[a] * t[b] / 2;
    }
  }
  return std::sqrt(gx * gx + gy * gy);
}

TEST(SetGroup, EveryMembersLinesWithinTheBound) {
  const MaskedTraps masked;
  std::mt19937_64 random(20261226);
  for (const search_points::NamedPoint& point : search_points::Points()) {
    SCOPED_TRACE(point.name);
    const CalibrationInput& in = point.input;
    int groups = 0, valid = 0, members = 0, inside = 0;
    double worstRatio = 0, widest = 0, etaRatio = 0;
    for (const int k : {0, 6, SEARCH_AXES[M1].count - 1}) {
      ModelCache cache(in);
      SliceReference ref;
      if (!BuildReference(in, k, cache, ref, 0, SETS - 1)) continue;
      const std::optional<SliceBounds> slice = SliceBoundsOf(in, k, cache);
      if (!slice) continue;
      std::vector<std::uint64_t> sets;
      for (const int dx1 : {0, SEARCH_AXES[DX1].count - 1})
        for (const int dy1 : {0, SEARCH_AXES[DY1].count - 1})
          for (const int dz1 : {0, SEARCH_AXES[DZ1].count - 1})  // the first block and the last, shorter one
            for (const int wz1 : {0, SEARCH_AXES[WZ1].count - 1}) sets.push_back(SetIndex(dx1, dy1, dz1, wz1, k));
      for (int i = 0; i < 8; ++i)
        sets.push_back(SetIndex(random() % SEARCH_AXES[DX1].count, random() % SEARCH_AXES[DY1].count,
                                random() % SEARCH_AXES[DZ1].count, random() % SEARCH_AXES[WZ1].count, k));
      for (const std::uint64_t s : sets) {
        ++groups;
        SetGroup g;
        BuildGroup(in, s, k, ref, *slice, cache, g);
        ASSERT_EQ(g.key, GroupKey(s));
        if (!g.valid) continue;
        ++valid;
        widest = std::max(widest, g.r);
        for (std::uint64_t member = g.key, d = 0; d < GROUP_DZ1; ++d, member += SEARCH_AXES[WZ1].count * SEARCH_AXES[M1].count) {
          if (GroupKey(member) != g.key) break;  // past the last dz1 value
          ++members;
          Vec p;
          const ParameterSet set = SetOf(member);
          if (!GroupMember(g, set, p)) continue;
          ++inside;
          // The member's held stage-one point within eta of the slopes' value.
          const StageOnePoint q = StageOne(cache.stageOne, in, set);
          const Real v = Real{set.dz1} - g.dz1;
          ASSERT_LE(std::fabs(q.B1rad - (g.B1 + g.sB * v)), g.eta[0]) << "set " << member;
          ASSERT_LE(std::fabs(q.L1rad - (g.L1 + g.sL * v)), g.eta[1]) << "set " << member;
          ASSERT_LE(std::fabs(q.H1 - (g.H1 + g.sH * v)), g.eta[2]) << "set " << member;
          etaRatio = std::max({etaRatio, static_cast<double>(std::fabs(q.B1rad - (g.B1 + g.sB * v)) / g.eta[0]),
                               static_cast<double>(std::fabs(q.H1 - (g.H1 + g.sH * v)) / g.eta[2])});
          GridPosition pos = PositionOf(member * STAGE_TWO_COMBINATIONS);
          for (int line = 0; line < 80; ++line) {
            for (int a = DX2; a <= WZ2; ++a) {
              const int last = SEARCH_AXES[a].count - 1;
              pos[a] = line < 64 ? ((line >> (a - DX2)) & 1) * last : static_cast<int>(random() % (last + 1));
            }
            const double exact = EvaluatePoint(in, SetAt(pos)).distance;
            const double error = static_cast<double>(std::fabs(exact - ModelDistance(ref, p, pos)));
            ASSERT_LE(error, g.r) << "set " << member << ", line " << line;
            worstRatio = std::max(worstRatio, error / g.r);
          }
        }
      }
    }
    std::printf("[ group ] %-32s %d of %d groups bounded, %d of %d members inside, error/bound %.3f, widest %.2e m, "
                "point's miss/eta %.3f\n",
                point.name, valid, groups, inside, members, worstRatio, widest, etaRatio);
    // Away from the poles every group is bounded, nearly every member lies
    // in its box, and the bound stays within a few micrometres of the
    // members' own.
    if (point.modelled && std::fabs(in.latDegrees) < 89) {
      EXPECT_EQ(valid, groups);
      EXPECT_GE(inside * 10, members * 9);
      EXPECT_LT(widest, 2e-5);
    }
  }
}

}  // namespace
}  // namespace calibration
