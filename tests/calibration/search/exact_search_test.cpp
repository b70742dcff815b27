// The exact searches against their definition, case by case with every
// search as a column (search_cases.hpp): the entry, the tables forced on
// whatever range, the walk on the built-in grid and on a user's grid
// numbered as the built-in one, each on one thread and on several. A case
// is a range, its points and its fit, with or without a limit: the least
// objective and the earliest combination that has it, and with a limit the
// same kept combinations with the same objectives and evaluations in the
// same order. One point scored by its distance in every quarter of the
// globe, at the equator, the date line and the pole; exact ties; several
// points by both fits, recovered exactly, with a blunder, with scatter,
// with a point whose sets have no model, with a limit that keeps every
// combination. Near the least (SearchGoal::near) every column hands on,
// among others, every combination within the margin of the least, those
// the margin's limit keeps being the definition's with that limit.
// Whole stage-one sets across the grid and the whole grid are the long
// suites'.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "calibration/search/search_cases.hpp"
#include "calibration/search/search_points.hpp"
#include "calibration/tie_cases.hpp"

namespace calibration {
namespace {

using namespace search_cases;
using search_points::ExamplePoints;
using search_points::First;
using search_points::Recovering;

constexpr std::uint64_t S = STAGE_TWO_COMBINATIONS;

// How much of a range every search hands to the plain loop.
enum class PlainParts {
  None,       // nothing: every set is modelled
  Whole,      // every combination: no set has a model
  Unchecked,  // the case's searchClaim says
};

struct SearchCase {
  std::vector<CalibrationInput> points;
  Fit fit = Fit::LeastMaximum;  // with one point: the point's distance
  std::uint64_t first = 0, count = 0;
  std::optional<double> limit;  // kept within this shown objective (metres); none: the least alone
  std::vector<double> sigmas;   // the points' standard deviations (metres); none: unweighted
  std::uint64_t sparse = 0;     // the search of the least evaluates fewer than count / sparse (0: unchecked)
  PlainParts plain = PlainParts::None;
  bool plainWithin = true;  // the plain parts are as `plain` with the limit too (false: a limit that keeps
                            // more than the walk's units hold hands parts on)
  std::optional<std::uint64_t> setsExhaustive;  // the sets every search hands to the plain loop
  std::function<void(const Outcome&)> claim;    // what the case is made to show, of the definition
  // What the case shows of a search, beside the definition's results.
  std::function<void(const Column&, const SearchGoal&, const Searched&)> searchClaim;
  // Searched near the least as well (ExpectNearKeepsTheMargin), and with
  // `nearLate` meeting its least late: some column hands on combinations
  // that the margin of the least then leaves out.
  bool near = false;
  bool nearLate = false;
};

SearchCase Case(std::vector<CalibrationInput> points, Fit fit, std::uint64_t first, std::uint64_t count,
                std::optional<double> limit = std::nullopt) {
  SearchCase c;
  c.points = std::move(points);
  c.fit = fit;
  c.first = first;
  c.count = count;
  c.limit = limit;
  return c;
}

// A case by its name; made when its test runs, so that listing the tests
// computes nothing.
struct NamedCase {
  std::string name;
  std::function<SearchCase()> make;
};

void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const testing::TestParamInfo<NamedCase>& info) { return TestName(info.param.name); }

const char* FitLabel(Fit fit) { return fit == Fit::LeastSquares ? "least squares" : "least maximum"; }

class ExactSearches : public testing::TestWithParam<NamedCase> {};

// The margins about the least that the searches near it are held to, and
// the most combinations within one that a case holds them to (a fit's
// receiver holds no more than the margin's cap of 100,000, and past it the
// search gives them up; far from the answer every line of a set may lie
// within the margin).
constexpr double NEAR_FACTORS[] = {1 + 0.1, 3.0};
constexpr std::size_t NEAR_MOST = 20000;

// Every column near the least: the same least and earliest combination;
// what it hands on (in order, each with its exact objective and
// evaluations), sorted out by the margin's limit of the least with Keeps,
// is what the definition keeps with that limit, unless the search gave
// them up (or the stream answered a plain part of one point scored by its
// distance: it keeps by a fixed limit only), which the tables and the walk
// do not here. A margin that holds more than NEAR_MOST is left out.
void ExpectNearKeepsTheMargin(const SearchCase& c, const Reference& reference) {
  const SearchGoal least{c.sigmas.empty() ? Objective(c.fit, c.points.size()) : Objective::Weighted(c.fit, c.sigmas),
                         false, 0};
  if (!c.near) return;
  ASSERT_FALSE(ByDistance(c.points, least) && c.plain != PlainParts::None);
  const Outcome& want = reference.outcome;
  ASSERT_TRUE(want.best.found);
  const std::uint64_t end = c.first + c.count;
  bool late = false;
  for (const double factor : NEAR_FACTORS) {
    SearchGoal near = least;
    near.near = factor;
    const SearchGoal margin{least.objective, true, least.objective.Shown(want.best.objective) * factor};
    std::vector<Kept> within;
    if (ByDistance(c.points, least)) {
      // The definition's within the limit: the stream's lines by their
      // printed distances (a limit of 0, a recovered point's, keeps the
      // lines printed 0, which are 0).
      const FilteredStream f = FilterStream(c.points[0], c.first, c.count, margin.limit);
      if (margin.limit > 0) {
        EXPECT_EQ(f.ambiguous, 0u) << "a printed distance too near the limit " << margin.limit;
      }
      if (f.within.size() > NEAR_MOST) continue;
      for (const std::uint64_t k : f.within) {
        const Evaluation e = EvaluatePoint(c.points[0], SetAt(PositionOf(k)));
        within.push_back({k, e.distance, {e}});
      }
    } else {
      std::size_t count = 0;
      for (std::uint64_t i = 0; i < c.count; ++i) count += margin.Keeps(reference.objectives[i]) ? 1 : 0;
      if (count > NEAR_MOST) continue;
      for (std::uint64_t i = 0; i < c.count; ++i) {
        if (!margin.Keeps(reference.objectives[i])) continue;
        std::vector<Evaluation> e;
        for (const CalibrationInput& in : c.points) e.push_back(EvaluatePoint(in, SetAt(PositionOf(c.first + i))));
        within.push_back({c.first + i, reference.objectives[i], e});
      }
    }
    if (within.size() > NEAR_MOST) continue;
    for (const Column& column : Columns()) {
      if (!Applies(column, c.first, c.count)) continue;
      SCOPED_TRACE(std::string(column.name) + ", near the least by " + std::to_string(factor));
      const Searched got = Search(column, c.points, c.first, c.count, near, &reference);
      ASSERT_TRUE(got.best.has_value()) << "the search declined";
      EXPECT_EQ(got.best->found, want.best.found);
      EXPECT_EQ(got.best->objective, want.best.objective);
      EXPECT_EQ(got.best->combination, want.best.combination);
      EXPECT_TRUE(got.receiver.ordered);
      EXPECT_TRUE(got.receiver.consistent);
      EXPECT_EQ(got.receiver.decided, end);
      EXPECT_FALSE(got.receiver.nearLost);
      if (got.receiver.nearLost) continue;
      std::vector<Kept> kept;
      for (const Kept& k : got.receiver.kept)
        if (margin.Keeps(k.objective)) kept.push_back(k);
      ExpectSameKept(kept, within);
      if (got.receiver.kept.size() > kept.size()) late = true;
    }
  }
  if (c.nearLate) {
    EXPECT_TRUE(late) << "no combination handed on that the margin leaves out";
  }
}

// Every column against the definition of the case, for the least alone and
// with the case's limit; the tables at their own threshold decline these
// small ranges, having handed nothing on.
TEST_P(ExactSearches, GiveTheDefinitionsResults) {
  const SearchCase c = GetParam().make();
  ASSERT_FALSE(c.points.empty());
  const SearchGoal least{c.sigmas.empty() ? Objective(c.fit, c.points.size()) : Objective::Weighted(c.fit, c.sigmas),
                         false, 0};
  SearchGoal within = least;
  if (c.limit) within = {least.objective, true, *c.limit};
  const Reference reference = Definition(c.points, c.first, c.count, within);
  const Outcome& want = reference.outcome;
  if (c.claim) c.claim(want);
  ExpectTablesDeclineSmallRanges(c.points, c.first, c.count, least);

  std::vector<SearchGoal> goals{least};
  if (c.limit) goals.push_back(within);
  const std::uint64_t end = c.first + c.count;
  for (const SearchGoal& goal : goals) {
    for (const Column& column : Columns()) {
      if (!Applies(column, c.first, c.count)) continue;
      SCOPED_TRACE(std::string(column.name) + (goal.within ? ", within" : ", the least"));
      const Searched got = Search(column, c.points, c.first, c.count, goal, &reference);
      ExpectSame(got, goal.within ? want : LeastOf(want), end);
      if (!goal.within && c.sparse != 0) {
        EXPECT_LT(got.stats.evaluated, c.count / c.sparse);
      }
      if (c.searchClaim) c.searchClaim(column, goal, got);
      const std::uint64_t plain = got.receiver.plainCombinations;
      switch (goal.within && !c.plainWithin ? PlainParts::Unchecked : c.plain) {
        case PlainParts::None:
          EXPECT_EQ(plain, 0u);
          break;
        case PlainParts::Whole:
          EXPECT_EQ(plain, c.count);
          break;
        case PlainParts::Unchecked:
          break;
      }
      if (c.setsExhaustive) {
        EXPECT_EQ(got.stats.setsExhaustive, *c.setsExhaustive);
      }
      // The entry takes these small ranges to the walk.
      EXPECT_EQ(got.stats.tables, column.technique == Technique::Tables);
    }
  }
  ExpectNearKeepsTheMargin(c, reference);
}

// --- One point scored by its distance --------------------------------------

struct Range {
  const char* name;
  std::uint64_t first, count;
};

// Whole sets near the answer (m1 at its first value) and far from it, and
// ranges that start and end inside sets, across the m1 wrap and deep in
// the grid.
const Range ONE_POINT_RANGES[] = {
    {"the first two sets", 0, 2 * S},
    {"set 5 (m1 = 0.05)", 5 * S, S},
    {"inside set 12 to inside set 13 (the m1 wrap)", 12 * S + 1234567, S},
    {"deep, inside set 2666000 to inside set 2666002", 2666000 * S + 999, 2 * S + 1234567 - 999},
};

// A tie of the example point or the southern one, in one walk (neighbouring
// wx2 subtrees of one translation) or between two sets (the later set's
// result folded after the earlier's).
SearchCase TieCase(std::size_t point, bool oneWalk) {
  constexpr std::uint64_t WX_NODE = CombinationsFrom(WY2);
  const std::uint64_t walk = 5000000 / CombinationsFrom(WX2) * CombinationsFrom(WX2) + 9 * WX_NODE;
  const CalibrationInput in = search_points::Points()[point].input;
  const std::optional<tie_cases::Tie> tie = oneWalk ? tie_cases::TieAcross(in, walk, walk + WX_NODE, walk + 2 * WX_NODE)
                                                    : tie_cases::TieBetweenSets(in);
  EXPECT_TRUE(tie.has_value());
  if (!tie) return SearchCase{};
  SearchCase c = Case({tie->input}, Fit::LeastMaximum, tie->first, tie->count);
  const tie_cases::Tie t = *tie;
  c.claim = [t](const Outcome& want) {
    EXPECT_EQ(want.best.combination, t.earlier);
    EXPECT_EQ(want.best.objective, t.distance);
  };
  return c;
}

// A control point exactly midway between two neighbouring lines a, a + 1
// (their sums of X and of Y even in units in the last place, so the
// midpoint is a double and both distances are the same double) of the
// southern point: the k-th (0-based) from combination 6,000,000 on, in
// steps of a run of wz2, whose two lines are the least of their run; the
// earlier is the answer. With `copies`, the point taken that many times
// over seven wx2 subtrees about the run, the first whose least objective
// (by the plain loop) is at a.
SearchCase MidwayCase(int k, std::size_t copies, Fit fit) {
  const CalibrationInput south = search_points::Points()[1].input;
  int found = 0;
  for (std::uint64_t c = 6000000; c < 6000000 + 51 * 400; c += 51) {
    const std::uint64_t a = c + 25;  // mid-run: the run's other lines lie farther off
    const std::optional<CalibrationInput> midway = tie_cases::MidwayAfter(south, a);
    if (!midway) continue;
    const double da = EvaluatePoint(*midway, SetAt(PositionOf(a))).distance;
    EXPECT_EQ(da, EvaluatePoint(*midway, SetAt(PositionOf(a + 1))).distance);
    SearchCase sc = Case(std::vector<CalibrationInput>(copies, *midway), fit, c, 51);
    if (copies > 1) {
      sc.first = c - 51 * 21 * 3;
      sc.count = 51 * 21 * 7;
    }
    struct Ignore final : SearchReceiver {
      void Keep(const KeptFit&) override {}
      void Plain(std::uint64_t, std::uint64_t, FitBest&) override {}
      void Decided(std::uint64_t, const FitBest&) override {}
    } ignore;
    const FitBest plain = PlainSearch(sc.points, BuiltInGrid(), sc.first, sc.count,
                                      {Objective(fit, copies), false, 0}, ignore);
    if (plain.combination != a) continue;  // another line is nearer
    if (found++ < k) continue;
    const double objective = plain.objective;
    sc.claim = [a, objective, da, copies](const Outcome& want) {
      EXPECT_EQ(want.best.combination, a);
      EXPECT_EQ(want.best.objective, objective);
      if (copies == 1) {
        EXPECT_EQ(want.best.objective, da);
      }
    };
    return sc;
  }
  ADD_FAILURE() << "no tie found";
  return {};
}

std::vector<NamedCase> OnePointCases() {
  std::vector<NamedCase> cases;
  const std::vector<search_points::NamedPoint> points = search_points::Points();
  for (std::size_t p = 0; p < points.size(); ++p) {
    for (const Range& r : ONE_POINT_RANGES) {
      cases.push_back({std::string(points[p].name) + ", " + r.name, [p, r] {
                         const search_points::NamedPoint point = search_points::Points()[p];
                         SearchCase c = Case({point.input}, Fit::LeastMaximum, r.first, r.count);
                         c.sparse = 1000;
                         c.plain = point.modelled ? PlainParts::None : PlainParts::Whole;
                         return c;
                       }});
    }
  }
  // Every line within a limit, over a range from inside one set to inside
  // the next.
  const struct {
    std::size_t point;
    double limit;
  } withins[] = {{0, 0.0123456789}, {0, 0.5}, {0, 3.33333}, {7, 0.0123456789}, {7, 0.5}};
  for (const auto& w : withins) {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%.10g", w.limit);
    cases.push_back({std::string(points[w.point].name) + ", within " + limit, [w] {
                       SearchCase c = Case({search_points::Points()[w.point].input}, Fit::LeastMaximum, 3 * S / 2, S);
                       c.limit = w.limit;
                       // Near the least too, which the walk meets late at the equator.
                       c.near = w.limit < 0.1;
                       c.nearLate = c.near && w.point == 7;
                       return c;
                     }});
  }
  for (const std::size_t p : {std::size_t{0}, std::size_t{1}}) {
    for (const bool oneWalk : {true, false}) {
      cases.push_back({std::string(points[p].name) + ", a tie " + (oneWalk ? "in one walk" : "between two sets"),
                       [p, oneWalk] { return TieCase(p, oneWalk); }});
    }
  }
  for (int k = 0; k < 3; ++k) {
    cases.push_back({"a tie midway between neighbouring lines " + std::to_string(k + 1),
                     [k] { return MidwayCase(k, 1, Fit::LeastMaximum); }});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(OnePoint, ExactSearches, testing::ValuesIn(OnePointCases()), CaseName);

// --- Several points ----------------------------------------------------------

// A combination inside set 1 (m1 at its second value), and one just past
// the m1 wrap (set 13).
constexpr std::uint64_t INSIDE = S + 5123457, PAST_WRAP = 13 * S + 777;

struct PointsRow {
  const char* name;
  std::function<std::vector<CalibrationInput>()> points;
  std::uint64_t first, count;
  std::optional<double> limit;
  bool plainWithin = true;
  std::vector<double> sigmas = {};  // weighted by these standard deviations (metres)
  bool near = false;                // searched near the least as well
  bool nearLate = false;
};

// Standard deviations of n points from 1 cm to 5 cm, with `loose` at 1 m
// (a point the surveyor doubts): weights over a ratio of 10^4.
std::vector<double> Sigmas(std::size_t n, std::size_t loose) {
  std::vector<double> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = i == loose ? 1.0 : 0.01 * static_cast<double>(1 + i % 5);
  return s;
}

const std::vector<PointsRow>& PointsRows() {
  static const std::vector<PointsRow> rows = {
      {"two points, the example's answer far off", [] { return First(ExamplePoints(), 2); }, 3 * S - 900000,
       1800000, std::nullopt},
      {"five points recovered, inside a set", [] { return First(Recovering(ExamplePoints(), INSIDE), 5); },
       INSIDE - 700000, 1400000, 0.05, true, {}, true, true},
      {"two points recovered, across two sets", [] { return First(Recovering(ExamplePoints(), INSIDE), 2); },
       S - 800000, 1600000, 0.2},
      {"ten points, a blunder of 4 m", [] { return Recovering(ExamplePoints(), INSIDE, 3, 3.0, -2.6); },
       INSIDE - 200000, 400000, 4.2, false, {}, true},
      {"five points across the m1 wrap", [] { return First(Recovering(ExamplePoints(), PAST_WRAP), 5); },
       13 * S - 500000, 1000000, 0.1},
      {"twenty points with scatter", [] { return search_points::Twenty(INSIDE, 0.05); }, INSIDE - 125000, 250000,
       0.06},
      {"twenty points with scatter and a blunder of 1 m",
       [] {
         std::vector<CalibrationInput> points = search_points::Twenty(INSIDE, 0.05);
         points[4].controlX += 1.0;
         return points;
       },
       INSIDE - 125000, 250000, 0.6},
      {"twenty points with scatter and a blunder of 1 m, weighted, the blunder doubted",
       [] {
         std::vector<CalibrationInput> points = search_points::Twenty(INSIDE, 0.05);
         points[4].controlX += 1.0;
         return points;
       },
       INSIDE - 125000, 250000, 0.3, true, Sigmas(20, 4)},
      {"ten points, a blunder of 4 m, weighted, another point doubted",
       [] { return Recovering(ExamplePoints(), INSIDE, 3, 3.0, -2.6); }, INSIDE - 200000, 400000, 1.5, false,
       Sigmas(10, 7)},
      {"five points recovered, weighted, inside a set", [] { return First(Recovering(ExamplePoints(), INSIDE), 5); },
       INSIDE - 700000, 1400000, 0.05, true, {0.02, 0.01, 0.03, 0.01, 0.5}, true},
      {"one point", [] { return First(Recovering(ExamplePoints(), INSIDE), 1); }, INSIDE - 600000, 1200000, 0.03,
       true, {}, true},
      {"three points about the example's answer", [] { return First(ExamplePoints(), 3); },
       54737255338001 - 20000, 40000, 0.6, true, {}, true},
  };
  return rows;
}

std::vector<NamedCase> SeveralPointsCases() {
  std::vector<NamedCase> cases;
  for (std::size_t i = 0; i < PointsRows().size(); ++i) {
    for (const Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
      cases.push_back({std::string(PointsRows()[i].name) + ", " + FitLabel(fit), [i, fit] {
                         const PointsRow& row = PointsRows()[i];
                         SearchCase c = Case(row.points(), fit, row.first, row.count, row.limit);
                         c.sigmas = row.sigmas;
                         c.sparse = 20;
                         c.plainWithin = row.plainWithin;
                         c.near = row.near;
                         c.nearLate = row.nearLate;
                         if (row.limit) c.claim = [](const Outcome& want) { EXPECT_FALSE(want.kept.empty()); };
                         return c;
                       }});
    }
  }
  cases.push_back({"four points, a blunder of 0.7 m, least squares", [] {
                     SearchCase c = Case(First(Recovering(ExamplePoints(), INSIDE, 1, 0.7, 0.2), 4), Fit::LeastSquares,
                                  INSIDE - 300000, 600000, 0.3);
                     c.sparse = 20;
                     return c;
                   }});
  // Recovery: every point's control point at the exact projected point of
  // one combination makes its objective 0, the least there is; the search
  // finds that combination (or an earlier one with objective 0).
  for (const std::uint64_t at : {INSIDE, 7 * S + 42, 13 * S - 1}) {
    for (const Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
      cases.push_back({"ten points recovered at " + std::to_string(at) + ", " + FitLabel(fit), [at, fit] {
                         const std::uint64_t first = at - std::min<std::uint64_t>(at, 200000);
                         SearchCase c = Case(Recovering(ExamplePoints(), at), fit, first, 400000);
                         c.sparse = 20;
                         c.claim = [at](const Outcome& want) {
                           EXPECT_EQ(want.best.objective, 0);
                           EXPECT_LE(want.best.combination, at);
                         };
                         return c;
                       }});
    }
  }
  // An exact tie: the midway point taken twice and three times, so every
  // point's distance ties as well and so does the objective.
  for (const std::size_t copies : {std::size_t{2}, std::size_t{3}}) {
    for (const Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
      cases.push_back({"a tie midway between neighbouring lines, " + std::to_string(copies) + " copies, " +
                           FitLabel(fit),
                       [copies, fit] { return MidwayCase(0, copies, fit); }});
    }
  }
  // Points whose sets have no model (a second of arc from the pole) among
  // points whose sets have: the two sets the range meets go to the plain
  // loop.
  for (const Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
    cases.push_back({std::string("the pole among three points, ") + FitLabel(fit), [fit] {
                       std::vector<CalibrationInput> points = First(Recovering(ExamplePoints(), INSIDE), 3);
                       points.insert(points.begin() + 1, search_points::Pole());
                       SearchCase c = Case(points, fit, S - 20000, 60000, 400.0);
                       c.plain = PlainParts::Whole;
                       c.setsExhaustive = 2;
                       c.near = true;  // the plain loop's parts near the least
                       return c;
                     }});
  }
  // A limit that keeps every combination, more than the walk's units hold:
  // the rest goes to the plain loop, in order.
  cases.push_back({"a limit that keeps every combination", [] {
                     SearchCase c = Case(First(ExamplePoints(), 2), Fit::LeastMaximum, 2 * S - 30000, 60000, 1e9);
                     c.plain = PlainParts::Unchecked;
                     c.claim = [](const Outcome& want) { EXPECT_EQ(want.kept.size(), 60000u); };
                     c.searchClaim = [](const Column& column, const SearchGoal& goal, const Searched& got) {
                       // The walk (the entry's on so small a range) hands such sets on; the
                       // tables hold them.
                       const bool walk = column.technique != Technique::Tables;
                       EXPECT_EQ(got.receiver.plainCombinations > 0, goal.within && walk);
                     };
                     return c;
                   }});
  // A limit that keeps about one combination in seven of a part of a set:
  // more than a walk's unit holds in a piece of the part, less in each half
  // of it, so that the walk hands much of it on walked again in halves (where
  // the kept lie denser, quarters go to the plain loop).
  for (const Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
    cases.push_back({std::string("a limit that keeps a seventh of a set's part, ") + FitLabel(fit), [fit] {
                       const std::vector<CalibrationInput> points = First(ExamplePoints(), 2);
                       constexpr std::uint64_t FIRST = INSIDE - 65536, COUNT = 131072;
                       const Objective objective(fit, points.size());
                       std::vector<double> shown;
                       shown.reserve(COUNT);
                       double d[2];
                       for (std::uint64_t c = FIRST; c < FIRST + COUNT; ++c) {
                         const ParameterSet set = SetAt(PositionOf(c));
                         for (std::size_t i = 0; i < points.size(); ++i) d[i] = EvaluatePoint(points[i], set).distance;
                         shown.push_back(objective.Shown(objective.Value(d)));
                       }
                       std::nth_element(shown.begin(), shown.begin() + COUNT / 7, shown.end());
                       SearchCase c = Case(points, fit, FIRST, COUNT, shown[COUNT / 7]);
                       c.plain = PlainParts::Unchecked;
                       c.claim = [](const Outcome& want) {
                         EXPECT_GT(want.kept.size(), COUNT / 8);
                         EXPECT_LT(want.kept.size(), COUNT / 6);
                       };
                       c.searchClaim = [](const Column& column, const SearchGoal& goal, const Searched& got) {
                         if (goal.within && column.technique != Technique::Tables) {
                           EXPECT_LT(got.receiver.plainCombinations, COUNT / 2);
                         }
                       };
                       return c;
                     }});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(SeveralPoints, ExactSearches, testing::ValuesIn(SeveralPointsCases()), CaseName);

// --- The entry ---------------------------------------------------------------

// One point by least squares gives the combination its distance gives, the
// objective its distance squared.
TEST(ExactSearch, OnePointByLeastSquaresAsByItsDistance) {
  for (const search_points::NamedPoint& p : search_points::Points()) {
    if (!p.modelled) continue;
    SCOPED_TRACE(p.name);
    const std::uint64_t first = 4 * S + 123, count = 2 * S;
    const std::vector<CalibrationInput> points{p.input};
    for (const Column& column : Columns()) {
      if (column.threads == 1) continue;
      SCOPED_TRACE(column.name);
      const Searched distance = Search(column, points, first, count, SearchGoal{});
      const Searched squares = Search(column, points, first, count, {Objective(Fit::LeastSquares, 1), false, 0});
      ASSERT_TRUE(distance.best && squares.best);
      EXPECT_EQ(squares.best->combination, distance.best->combination);
      EXPECT_EQ(squares.best->objective, Objective(Fit::LeastSquares, 1).Value(&distance.best->objective));
    }
  }
}

// The entry takes the tables from TABLE_MIN_SETS stage-one sets on, the walk
// below that and on a user's grid; the answers agree.
TEST(ExactSearch, TakesTheTablesFromTheirThresholdOn) {
  const std::vector<CalibrationInput> points{search_points::Points()[0].input};
  for (const std::uint64_t sets : {TABLE_MIN_SETS - 1, TABLE_MIN_SETS}) {
    SCOPED_TRACE(sets);
    const std::uint64_t first = 7 * S + 99, count = (sets - 1) * S;  // meets `sets` sets
    ASSERT_EQ(pruning::SetsOfRange(first, count), sets);
    const Searched walk = Search({"walk", Technique::Walk, Several()}, points, first, count, SearchGoal{});
    const Searched entry = Search({"entry", Technique::Exact, Several()}, points, first, count, SearchGoal{});
    EXPECT_EQ(entry.stats.tables, sets >= TABLE_MIN_SETS);
    ExpectSame(entry, walk.outcome(), first + count);
    Searched user(points, PrefixGrid(), SearchGoal{});
    user.best = ExactSearch(points, PrefixGrid(), first, count, SearchGoal{}, Several(), user.receiver, user.stats);
    EXPECT_FALSE(user.stats.tables);
    ExpectSame(user, walk.outcome(), first + count);
  }
}

}  // namespace
}  // namespace calibration
