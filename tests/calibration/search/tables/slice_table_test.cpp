// The slice table's lookup: every entry within every disc is visited, once,
// whatever the discs (inside the box, across its edge, beyond it, tiny,
// wider than the box, meeting in a thin lens or not at all), and the
// lookup stays near the discs' meeting rather than their union.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "calibration/search/tables/slice_table.hpp"

namespace calibration::pruning {
namespace {

// Whether p lies within the disc, its distance formed in the extended type.
bool Within(const Entry& p, const Disc& d) {
  const long double dx = static_cast<long double>(p.pX) - d.c.X, dy = static_cast<long double>(p.pY) - d.c.Y;
  return std::sqrt(dx * dx + dy * dy) <= d.r;
}

struct Case {
  const char* what;
  double spread;  // the entries' box: about 0 +- spread metres, offset from 0
  double offset;
  int entries;
};

TEST(SliceTable, VisitsEveryEntryWithinEveryDisc) {
  const Case cases[] = {
      {"a metre's box about the origin", 1.0, 0, 20000},
      {"a box far from the origin", 3.0, 4.0e5, 20000},
      {"entries on a few values", 1e-3, 0.5, 3000},
  };
  std::mt19937_64 random(20261226);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::uniform_real_distribution<double> along(-c.spread, c.spread);
    std::vector<Entry> entries;
    for (int i = 0; i < c.entries; ++i) {
      // Every third entry on a coarse lattice, so that entries share rows,
      // cells and edges.
      double x = c.offset + along(random), y = c.offset - along(random);
      if (i % 3 == 0) {
        x = c.offset + std::round((x - c.offset) / c.spread * 8) * c.spread / 8;
        y = c.offset + std::round((y - c.offset) / c.spread * 8) * c.spread / 8;
      }
      entries.push_back({x, y, 0, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i)});
    }
    Table table;
    table.Measure(entries);
    table.Index(entries);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> discCount(1, Table::MAX_DISCS);
    std::size_t within = 0, visitedTotal = 0, inUnion = 0;
    for (int probe = 0; probe < 400; ++probe) {
      // Discs about a common point (so that they mostly meet), some far
      // beyond the box, radii from a thousandth to twice the box.
      const double cx = c.offset + 1.5 * along(random), cy = c.offset + 1.5 * along(random);
      Disc discs[Table::MAX_DISCS];
      const int n = discCount(random);
      for (int k = 0; k < n; ++k) {
        const double r = c.spread * std::pow(10.0, -3 + 3.3 * unit(random));
        const double angle = 6.283185307179586 * unit(random);
        // Centres at up to the radius from the common point: the discs
        // meet there, in a lens as thin as the draw makes it.
        const double from = r * unit(random);
        discs[k] = {{cx + from * std::cos(angle), cy + from * std::sin(angle)}, r};
      }
      std::vector<int> seen(entries.size(), 0);
      table.Query(
          [&](Disc* d) {
            for (int k = 0; k < n; ++k) d[k] = discs[k];
            return n;
          },
          [&](const Entry& e) { ++seen[e.index]; });
      for (const Entry& e : entries) {
        bool inAll = true, inAny = false;
        for (int k = 0; k < n; ++k) {
          const bool in = Within(e, discs[k]);
          inAll = inAll && in;
          inAny = inAny || in;
        }
        inUnion += inAny ? 1 : 0;
        EXPECT_LE(seen[e.index], 1) << "entry " << e.index << " visited twice";
        if (inAll) {
          ++within;
          ASSERT_EQ(seen[e.index], 1) << "probe " << probe << ", entry " << e.index << " within every disc";
        }
        visitedTotal += seen[e.index];
      }
    }
    // The lookup scans cells, so it visits some entries beside the
    // meeting, but about what lies within it, not the discs' union.
    EXPECT_GT(within, 0u);
    EXPECT_LT(visitedTotal, 2 * within + 400);
    EXPECT_LT(visitedTotal, inUnion / 10);
  }
}

// A disc that shrinks during the lookup (a bound that falls) narrows the
// rows after it, and never drops an entry within the last disc.
TEST(SliceTable, AShrinkingDiscKeepsWhatTheLastHolds) {
  std::vector<Entry> entries;
  for (int i = 0; i < 100; ++i)
    for (int j = 0; j < 100; ++j)
      entries.push_back({i * 0.01, j * 0.01, 0, 0, static_cast<std::uint32_t>(entries.size())});
  Table table;
  table.Measure(entries);
  table.Index(entries);
  double r = 0.6;
  std::vector<int> seen(entries.size(), 0);
  table.Query(
      [&](Disc* d) {
        d[0] = {{0.5, 0.5}, r};
        r = std::max(0.2, r - 0.05);
        return 1;
      },
      [&](const Entry& e) { ++seen[e.index]; });
  std::size_t visited = 0;
  for (const Entry& e : entries) {
    visited += seen[e.index];
    if (Within(e, {{0.5, 0.5}, 0.2})) {
      EXPECT_EQ(seen[e.index], 1) << e.index;
    }
  }
  // The first disc alone holds about 8,000 of the lattice's points.
  EXPECT_LT(visited, 6000u);
}

}  // namespace
}  // namespace calibration::pruning
