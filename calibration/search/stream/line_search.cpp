/*
 * Walks a range of combinations in odometer order and evaluates each from its parameter set alone.
 * The start number is decoded once into a position and a set, which are then stepped together and
 * must keep describing the same combination. The flagged variant tests the fault flags before a
 * result is emitted, and passes a faulting line to the plain loop as a range of one.
 */
#include "calibration/search/stream/line_search.hpp"

#include <cfenv>

#include "calibration/platform/fp_environment.hpp"

namespace calibration {
namespace {

// The odometer step: the innermost axis advances; an exhausted axis returns
// to its start and carries into the next one out.
inline void Advance(const Grid& grid, GridPosition& position, ParameterSet& set) {
  // With inner counts 3 and 5, position (1, 4) becomes (2, 0). After the grid's last combination
  // every axis wraps to its start.
  for (int a = AXIS_COUNT - 1; a >= 0; --a) {
    if (++position[a] < grid.count(a)) {
      set.*grid.axis(a).field = grid.AxisValue(a, position[a]);
      return;
    }
    position[a] = 0;
    set.*grid.axis(a).field = grid.axis(a).start;
  }
}

}  // namespace

void SearchRange(const CalibrationInput& input, const Grid& grid, std::uint64_t first,
                 std::uint64_t count, ResultEmit& emit) {
  GridPosition position = grid.PositionOf(first);
  ParameterSet set = grid.SetAt(position);
  for (std::uint64_t i = 0; i < count; ++i) {
    emit.Emit(first + i, EvaluatePoint(input, set), set);
    Advance(grid, position, set);
  }
}

void SearchRange(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                 ResultEmit& emit) {
  SearchRange(input, BuiltInGrid(), first, count, emit);
}

std::uint64_t SearchRangeFlagged(const CalibrationInput& input, const Grid& grid, std::uint64_t first,
                                 std::uint64_t count, ResultEmit& emit, bool stopAtFlag) {
  GridPosition position = grid.PositionOf(first);
  ParameterSet set = grid.SetAt(position);
  for (std::uint64_t i = 0; i < count; ++i) {
    const Evaluation e = EvaluatePoint(input, set);
    // The flags are sticky: unless clear on entry, the first line is blamed for an earlier fault.
    if (std::fetestexcept(TRAPPED_FAULTS) != 0) {
      // A flag at the fourth line returns 3, the lines already emitted.
      if (stopAtFlag) return i;
      // Cleared first, as a flag still set could trap once traps are enabled.
      std::feclearexcept(FE_ALL_EXCEPT);
      EnableFloatingPointTraps();
      SearchRange(input, grid, first + i, 1, emit);
      DisableFloatingPointTraps();
    } else {
      emit.Emit(first + i, e, set);
    }
    Advance(grid, position, set);
  }
  return count;
}

void SearchRange(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                 LineSink& out, SearchBest& best) {
  ResultEmit emit(out, best);
  SearchRange(input, first, count, emit);
}

double EvaluateSet(const CalibrationInput& input, const ParameterSet& set, LineSink& out) {
  const Evaluation e = EvaluatePoint(input, set);
  char* line = out.Reserve(RESULT_LINE_MAX);
  out.CommitLine(FormatResultLine(line, e, out.separator()));
  return e.distance;
}

}  // namespace calibration
