#pragma once
// A range of a grid's combinations as the parts of its stage-one sets, in
// units of consecutive sets for a per-set walk on the work ring, and the
// stage-two offsets the sets' models are built over.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "calibration/model/grid_model.hpp"
#include "calibration/search/bound/set_bound.hpp"

namespace calibration::pruning {

// The parts are the range's pieces of its sets, in order: each set's part
// of the range, or, for a range of fewer sets than PARTS_WANTED, pieces of
// it, aligned within the set to multiples of the piece's size, so that a
// range inside a set or two still gives every worker parts to walk (a set's
// models are built again for each of its pieces: a few microseconds a point
// beside the piece's walk).
struct SetParts {
  static constexpr std::uint64_t PARTS_WANTED = 256;
  static constexpr std::uint64_t PIECE_LEAST = std::uint64_t{1} << 16;

  SetParts(const Grid& grid, std::uint64_t first, std::uint64_t count, std::uint64_t setsPerUnit)
      : perSet(grid.StageTwoCombinations()), first(first), end(first + count),
        piece(PieceOf(perSet, (end - 1) / perSet - first / perSet + 1, count)),
        piecesPerSet((perSet + piece - 1) / piece), firstPiece(PieceIndex(first)),
        parts(PieceIndex(end - 1) - firstPiece + 1), partsPerUnit(piece == perSet ? setsPerUnit : 1),
        units((parts + partsPerUnit - 1) / partsPerUnit) {}

  // The range's p-th part, which lies in one set.
  std::pair<std::uint64_t, std::uint64_t> PartOf(std::uint64_t p) const {
    const std::uint64_t g = firstPiece + p;
    const std::uint64_t setBase = g / piecesPerSet * perSet;
    const std::uint64_t base = setBase + g % piecesPerSet * piece;
    return {std::max(base, first), std::min({base + piece, setBase + perSet, end})};
  }
  // Whether a part starting at lo is the first of its set's parts.
  bool StartsItsSet(std::uint64_t lo) const { return lo == std::max(lo / perSet * perSet, first); }
  // The parts of unit u: from u * partsPerUnit on, this many.
  std::uint64_t PartsOfUnit(std::uint64_t u) const { return std::min(partsPerUnit, parts - u * partsPerUnit); }

  const std::uint64_t perSet;  // combinations per stage-one set
  const std::uint64_t first, end;
  const std::uint64_t piece;         // combinations per piece (perSet: the sets' parts whole)
  const std::uint64_t piecesPerSet;  // pieces of a whole set
  const std::uint64_t firstPiece;    // the global index of the range's first piece
  const std::uint64_t parts, partsPerUnit, units;

 private:
  // Whole sets for a range of PARTS_WANTED sets or more; else pieces of
  // PIECE_LEAST combinations or more, about PARTS_WANTED of them.
  static std::uint64_t PieceOf(std::uint64_t perSet, std::uint64_t sets, std::uint64_t count) {
    if (sets >= PARTS_WANTED) return perSet;
    const std::uint64_t piece = std::max(PIECE_LEAST, count / PARTS_WANTED + 1);
    return piece >= perSet ? perSet : piece;
  }
  // The global index of the piece that holds combination c.
  std::uint64_t PieceIndex(std::uint64_t c) const {
    return c / perSet * piecesPerSet + c % perSet / piece;
  }
};

// The grid's stage-two offsets: the built-in grid's static table, or the
// grid's own, held here.
class GridOffsets {
 public:
  explicit GridOffsets(const Grid& grid)
      : own_(grid.IsBuiltIn() ? AxisOffsets{} : OffsetsOf(grid)), offsets_(grid.IsBuiltIn() ? Offsets() : own_) {}
  GridOffsets(const GridOffsets&) = delete;
  GridOffsets& operator=(const GridOffsets&) = delete;
  const AxisOffsets& get() const { return offsets_; }

 private:
  const AxisOffsets own_;
  const AxisOffsets& offsets_;
};

}  // namespace calibration::pruning
