#pragma once
// Shared by the set-bound suites: the points, the stage-one sets and the
// subtrees they sample, and the one place each suite calls the bound's
// functions (BuildSetModel, NodeBound, Candidates), so that a change of
// their signatures is made here.
//
// The exact values the bounds are held to: a line's projected point from
// EvaluatePoint (the line-by-line evaluation), and a subtree's least
// distance from the staged engine over the subtree's combinations (which
// the engine suites hold to the line-by-line evaluation byte for byte).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "calibration/search/search_points.hpp"
#include "calibration/search/stream/evaluation_engine.hpp"
#include "calibration/search/bound/set_bound.hpp"

namespace calibration::set_bound_cases {

using namespace pruning;
using search_points::NearControl;
using search_points::Point;

// A point, whether its sets are searched by the model (false: the bound
// does not apply and every set goes to the plain loop), and the
// combination next to its control point (0-based), around which the
// subtrees are taken.
struct CasePoint {
  const char* name;
  CalibrationInput input;
  bool modelled;
  std::uint64_t nearest;
};

// The search suites' points (every quarter, off the meridian, far control
// point, next to the pole), with the equator, high latitudes and six
// degrees off the meridian beside them.
inline std::vector<CasePoint> CasePoints() {
  std::vector<CasePoint> points;
  for (const search_points::NamedPoint& p : search_points::Points()) {
    const bool example = std::string(p.name) == "example" || std::string(p.name) == "far control point";
    // The example's whole-grid answer (README), or the combination
    // NearControl puts the control point next to.
    points.push_back({p.name, p.input, p.modelled, example ? 54737255338000u : 5000000u});
  }
  points.push_back({"equator", NearControl(Point(0, 0, 12, 39, 30, 0, 39, 30, 0, 0), 0.02, -0.01), true, 5000000});
  points.push_back({"80 N", NearControl(Point(80, 10, 0, 37, 0, 0, 39, 200, 0, 0), 0.01, 0.02), true, 5000000});
  points.push_back({"88 S", NearControl(Point(-88, -5, 0, 20, 0, 0, 21, 0, 0, 0), -0.004, 0.03), true, 5000000});
  points.push_back({"six degrees off", NearControl(Point(55, 45, 20, 33, 0, 0, 39, 150, 0, 0), 0.003, -0.002),
                    true, 5000000});
  return points;
}

// First combination (0-based) of the stage-one set at these five indices.
inline std::uint64_t SetBase(int dx1, int dy1, int dz1, int wz1, int m1) {
  GridPosition pos{};
  pos[DX1] = dx1, pos[DY1] = dy1, pos[DZ1] = dz1, pos[WZ1] = wz1, pos[M1] = m1;
  std::uint64_t c = 0;
  for (int a = 0; a < AXIS_COUNT; ++a) c = c * static_cast<std::uint64_t>(SEARCH_AXES[a].count) + pos[a];
  return c;
}

// Stage-one sets across the grid: the corners of the four outer axes
// (`corners` of the 16, spread over them) with every m1 value.
inline std::vector<std::uint64_t> SetsAcrossTheGrid(int corners) {
  std::vector<std::uint64_t> sets;
  for (int c = 0; c < 16; c += 16 / corners) {
    const int dx1 = c & 1 ? SEARCH_AXES[DX1].count - 1 : 0, dy1 = c & 2 ? SEARCH_AXES[DY1].count - 1 : 0;
    const int dz1 = c & 4 ? SEARCH_AXES[DZ1].count - 1 : 0, wz1 = c & 8 ? SEARCH_AXES[WZ1].count - 1 : 0;
    for (int m1 = 0; m1 < SEARCH_AXES[M1].count; ++m1) sets.push_back(SetBase(dx1, dy1, dz1, wz1, m1));
  }
  return sets;
}

// The set's model as the search enters it. With `neighbour` the projection
// model is the one a cache hands on from the set one dz1 step away (the
// same m1 value), as the search reuses it.
inline bool BuildModel(const CalibrationInput& in, std::uint64_t setBase, bool neighbour, SetModel& m) {
  const GridPosition pos = PositionOf(setBase);
  ModelCache cache(in);
  if (neighbour) {
    GridPosition before = pos;
    before[DZ1] = before[DZ1] > 0 ? before[DZ1] - 1 : 1;
    SetModel other;
    BuildSetModel(in, SetAt(before), before[M1], &cache, other);
  }
  if (!BuildSetModel(in, SetAt(pos), pos[M1], neighbour ? &cache : nullptr, m)) return false;
  ComposeCurvature(m);
  return true;
}

// A subtree of a set: the first `fixed` stage-two axes at the value indices
// given, the others free.
struct GridSubtree {
  int fixed;     // 0 (the whole set) .. 6 (one line)
  int index[6];  // value indices of dx2 .. wz2 (those from `fixed` on unused)
};

inline GridSubtree SubtreeOf(std::uint64_t combination, int fixed) {
  const GridPosition pos = PositionOf(combination);
  GridSubtree s{fixed, {}};
  for (int a = 0; a < fixed; ++a) s.index[a] = pos[DX2 + a];
  return s;
}

// Its combinations [first, first + count), 0-based.
inline std::uint64_t FirstOf(std::uint64_t setBase, const GridSubtree& s) {
  std::uint64_t c = setBase;
  for (int a = 0; a < s.fixed; ++a) c += static_cast<std::uint64_t>(s.index[a]) * CombinationsFrom(DX2 + a + 1);
  return c;
}
inline std::uint64_t CountOf(const GridSubtree& s) { return CombinationsFrom(DX2 + s.fixed); }

// The model's polynomial at the subtree's centre (free axes at their
// middle), relative to the control point, and the gradients of its free
// axes there: the exact re-expansion of the set's quadratic, in doubles.
struct CentreTerms {
  Vec V;
  Vec G[6];  // G[a] for a >= fixed
};

inline CentreTerms CentreOf(const SetModel& m, const GridSubtree& s) {
  const AxisOffsets& o = Offsets();
  double t[6] = {};
  for (int a = 0; a < s.fixed; ++a) t[a] = o.t[a][s.index[a]];
  CentreTerms c{m.p, {}};
  for (int a = 0; a < s.fixed; ++a) {
    c.V = c.V + t[a] * m.g[a];
    for (int b = 0; b < s.fixed; ++b) c.V = c.V + (0.5 * t[a] * t[b]) * m.H[a][b];
  }
  for (int f = s.fixed; f < 6; ++f) {
    c.G[f] = m.g[f];
    for (int a = 0; a < s.fixed; ++a) c.G[f] = c.G[f] + t[a] * m.H[f][a];
  }
  return c;
}

// The bound under test: NodeBound of the subtree.
inline double NodeBoundOf(const SetModel& m, const GridSubtree& s) {
  const CentreTerms c = CentreOf(m, s);
  return NodeBound(Subtree{c.V, c.G + s.fixed, Offsets().half + s.fixed, 6 - s.fixed, m.K[s.fixed]}, m.E);
}

// The candidate range under test: Candidates over stage-two axis `axis`
// (0: dx2 .. 5: wz2).
inline IndexRange CandidatesOf(int axis, double a, double b, double r) {
  return Candidates(Offsets().Line(axis), Slab{a, b, r});
}

// |e_X| + |e_Y| of one line: its exact projected point less the model's,
// both relative to the control point (the differences of doubles this
// close are exact in the extended type).
inline double ModelError(const CalibrationInput& in, const SetModel& m, std::uint64_t combination) {
  const GridSubtree line = SubtreeOf(combination, 6);
  const Vec v = CentreOf(m, line).V;
  const Evaluation e = EvaluatePoint(in, SetAt(PositionOf(combination)));
  using geodesy::Real;
  return static_cast<double>(std::fabs((Real{e.point.X} - in.controlX) - v.X) +
                             std::fabs((Real{e.point.Y} - in.controlY) - v.Y));
}

// The exact least distance over combinations [first, first + count).
inline double LeastDistance(const CalibrationInput& in, std::uint64_t first, std::uint64_t count) {
  DiscardSink sink;
  SearchBest best;
  ResultEmit emit(sink, best, {EmitMode::None, 0});
  EngineRange(in, first, count, emit);
  return best.distance;
}

// Subtrees around a combination: at each level from `fixedFrom` to 5 fixed
// axes, the one holding it and those with its innermost fixed axis moved by
// -2, -1, +1, +2 steps and to both ends; the whole set when fixedFrom is 0.
inline std::vector<GridSubtree> SubtreesAround(std::uint64_t combination, int fixedFrom) {
  std::vector<GridSubtree> trees;
  for (int fixed = fixedFrom; fixed <= 5; ++fixed) {
    const GridSubtree own = SubtreeOf(combination, fixed);
    trees.push_back(own);
    if (fixed == 0) continue;
    const int axis = fixed - 1, n = SEARCH_AXES[DX2 + axis].count, k = own.index[axis];
    int done[7], count = 0;
    for (const int moved : {k - 2, k - 1, k + 1, k + 2, 0, n - 1}) {
      if (moved < 0 || moved >= n || moved == k || std::find(done, done + count, moved) != done + count) continue;
      done[count++] = moved;
      GridSubtree s = own;
      s.index[axis] = moved;
      trees.push_back(s);
    }
  }
  return trees;
}

// The line of a set at stage-two value indices.
inline std::uint64_t LineOf(std::uint64_t setBase, const int (&index)[6]) {
  GridSubtree s{6, {}};
  std::copy(index, index + 6, s.index);
  return FirstOf(setBase, s);
}

// The combination with the same indices as `c` but m1 at its second value
// (1 % in scale, some 170 m off).
inline std::uint64_t InTheSecondScale(std::uint64_t c) {
  GridPosition far = PositionOf(c);
  far[M1] = 1;
  std::uint64_t combination = 0;
  for (int a = 0; a < AXIS_COUNT; ++a) combination = combination * SEARCH_AXES[a].count + far[a];
  return combination;
}

// NodeBound of subtrees checked against the exact least distance in them:
// at most it, and how close it comes (largest bound / least, least slack in
// units of E), printed at the end.
struct NodeBoundTally {
  double tightest = 0, leastSlack = std::numeric_limits<double>::max();
  int total = 0, positive = 0;

  void Check(const CalibrationInput& in, const SetModel& m, std::uint64_t set, const GridSubtree& s) {
    const double bound = NodeBoundOf(m, s);
    const double least = LeastDistance(in, FirstOf(set, s), CountOf(s));
    EXPECT_LE(bound, least) << "subtree from " << FirstOf(set, s) << " with " << 6 - s.fixed << " free axes";
    ++total;
    if (bound > 0) {
      ++positive;
      tightest = std::max(tightest, bound / least);
      leastSlack = std::min(leastSlack, (least - bound) / m.E);
    }
  }
  void Print() const {
    std::printf("subtrees %d, bound positive in %d, largest bound / least distance %.9g, least slack %.3g E\n",
                total, positive, tightest, leastSlack);
  }
};

}  // namespace calibration::set_bound_cases
