#pragma once
// Staged evaluation of consecutive grid combinations. It performs exactly the
// operations of EvaluateSet -- same order, same extended intermediates, same
// roundings to double where values are held -- but does each piece of work
// only as often as its inputs change along the odometer:
//   - stage one (five outer axes) once per stage-one set;
//   - stage two's trigonometry, radii and ellipsoid terms once per stage-one
//     set (they depend only on stage one's result);
//   - the translation terms once per (dx2, dy2, dz2);
//   - the latitude correction, the projected latitude and the projection's
//     latitude terms once per (wx2, wy2): the latitude correction has no
//     rotation-about-Z term, so they stay fixed along the innermost wz2 axis;
//   - per line only the longitude chain, the series in l, the distance and
//     the text.
// Floating-point faults: the engine runs with traps masked and tests the
// sticky flags after every run of the innermost axis; a run that raised one is
// redone line by line by the straightforward evaluation with traps on, so the
// fault is reported at the same line as a line-by-line run would report it.
#include <cstdint>
#include <memory>

#include "calibration/model/calibration_input.hpp"
#include "calibration/search/stream/emit.hpp"

namespace calibration {

// What the engine does with a run of lines that raised a fault flag.
enum class FaultAction {
  // Redo it line by line with traps on (the trap reports the fault); for the
  // thread that owns the console.
  RedoWithTraps,
  // Stop before it and return; for threads that must not report.
  Stop,
};

// Same contract as SearchRange: evaluates `count` combinations of `grid`
// from `first` on and hands them to `emit` (identical results, so identical
// bytes). Returns the number of combinations handed over: `count`, or with
// FaultAction::Stop the offset of the first run that raised a fault flag.
// The staged evaluation is written for the built-in grid's compile-time
// counts; any other grid is evaluated line by line here, with the same
// handling of fault flags (a run is then one line).
std::uint64_t EngineRange(const CalibrationInput& input, const Grid& grid, std::uint64_t first,
                          std::uint64_t count, ResultEmit& emit,
                          FaultAction onFault = FaultAction::RedoWithTraps);

// The same on the built-in grid.
std::uint64_t EngineRange(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                          ResultEmit& emit, FaultAction onFault = FaultAction::RedoWithTraps);

// The same, writing every line to `out` and folding into `best`.
std::uint64_t EngineRange(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                          LineSink& out, SearchBest& best,
                          FaultAction onFault = FaultAction::RedoWithTraps);

// Single lines of the built-in grid in any order, by the engine's staged
// terms, which are kept from one line to the next: cheapest when
// consecutive lines share their outer axes (lines in combination order).
// Each evaluation is EvaluatePoint's, to the bit. For the exact evaluation
// of the candidates of a search; traps must be masked.
class LineEvaluator {
 public:
  explicit LineEvaluator(const CalibrationInput& input);
  ~LineEvaluator();
  LineEvaluator(LineEvaluator&&) noexcept;
  LineEvaluator& operator=(LineEvaluator&&) noexcept;

  // The line of `combination` (0-based) into `e`; false when it raised a
  // fault flag, and then `e` is not the line's: evaluate it the plain way.
  bool At(std::uint64_t combination, Evaluation& e);

 private:
  struct Staged;
  std::unique_ptr<Staged> staged_;
};

}  // namespace calibration
