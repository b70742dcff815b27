// A range's parts: they tile it in order, each inside one stage-one set; a
// range of many sets in whole sets' parts, a range inside a few sets in
// pieces, so that every worker has parts to walk.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "calibration/search/walk/set_parts.hpp"

namespace calibration::pruning {
namespace {

constexpr std::uint64_t S = STAGE_TWO_COMBINATIONS;

struct PartsCase {
  const char* what;
  std::uint64_t first, count;
  bool pieces;  // the sets' parts in pieces
};

TEST(SetParts, TileTheRangeInOrderInsideSets) {
  const PartsCase cases[] = {
      {"one combination", 7 * S + 3, 1, true},
      {"inside one set", 5 * S + 1234567, 300000, true},
      {"across the m1 wrap", 13 * S - 100000, 200000, true},
      {"two whole sets", 2 * S, 2 * S, true},
      {"inside a set to inside a set 200 sets on", 9 * S + 17, 200 * S, true},
      {"300 sets", 3 * S + 5, 300 * S, false},
      {"the whole grid", 0, COMBINATION_COUNT, false},
  };
  for (const PartsCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SetParts parts(BuiltInGrid(), c.first, c.count, 16);
    EXPECT_EQ(parts.piece < S, c.pieces);
    EXPECT_EQ(parts.partsPerUnit, c.pieces ? 1u : 16u);
    if (c.pieces) {
      EXPECT_GE(parts.piece, SetParts::PIECE_LEAST);
      EXPECT_LE(parts.parts, SetParts::PARTS_WANTED + 2 * (c.count / S + 1));
    }
    if (c.count > 1000 * S) {
      // Too many parts to walk here: the first and last few.
      const auto [lo, hi] = parts.PartOf(0);
      EXPECT_EQ(lo, c.first);
      EXPECT_EQ(parts.PartOf(parts.parts - 1).second, c.first + c.count);
      EXPECT_EQ(parts.PartOf(1).first, hi);
      continue;
    }
    std::uint64_t at = c.first;
    for (std::uint64_t p = 0; p < parts.parts; ++p) {
      const auto [lo, hi] = parts.PartOf(p);
      ASSERT_EQ(lo, at) << "part " << p;
      ASSERT_LT(lo, hi) << "part " << p;
      ASSERT_EQ(lo / S, (hi - 1) / S) << "part " << p << " crosses a set's end";
      at = hi;
    }
    EXPECT_EQ(at, c.first + c.count);
    EXPECT_EQ(parts.units, (parts.parts + parts.partsPerUnit - 1) / parts.partsPerUnit);
  }
}

}  // namespace
}  // namespace calibration::pruning
