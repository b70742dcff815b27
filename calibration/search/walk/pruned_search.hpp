#pragma once
// The exact pruned search of a range of the grid: it evaluates only the
// combinations that could still be the answer and gives the same least
// distance, the same earliest combination, and (in the filter mode) the same
// lines, as the exhaustive evaluation of the range.
#include <cstdint>

#include "calibration/evaluation.hpp"
#include "calibration/model/calibration_input.hpp"
#include "calibration/model/grid_model.hpp"

namespace calibration {

// What the search looks for: the least distance, and with `within` also
// every combination whose distance is at most `limit`.
struct PruneGoal {
  bool within = false;
  double limit = 0;  // metres (within only)
};

// A combination the search evaluated and kept, with its exact values.
struct KeptEvaluation {
  std::uint64_t combination;  // 0-based
  Evaluation evaluation;
};

// Counters of one search.
struct PruneStats {
  std::uint64_t sets = 0;            // stage-one sets met
  std::uint64_t setsVisited = 0;     // whose stage-two subtree was entered
  std::uint64_t setsExhaustive = 0;  // evaluated in full (the bound did not apply)
  std::uint64_t nodes = 0;           // subtrees bounded
  std::uint64_t evaluated = 0;       // combinations evaluated exactly
};

inline PruneStats& operator+=(PruneStats& to, const PruneStats& s) {
  to.sets += s.sets;
  to.setsVisited += s.setsVisited;
  to.setsExhaustive += s.setsExhaustive;
  to.nodes += s.nodes;
  to.evaluated += s.evaluated;
  return to;
}

// Receives the search's results on the calling thread, in combination order.
class PrunedReceiver {
 public:
  // A combination with distance <= limit (within mode).
  virtual void Keep(const KeptEvaluation& kept) = 0;
  // Combinations [lo, hi) that the bound does not cover: evaluate them
  // exhaustively, in order, folding their distances into `best` and keeping
  // those within the limit; a floating-point fault ends the program there.
  virtual void Exhaustive(std::uint64_t lo, std::uint64_t hi, SearchBest& best) = 0;
  // Every combination before `done` (0-based, exclusive) is decided.
  virtual void Decided(std::uint64_t done, const SearchBest& best) = 0;
  // A search that decides the range out of order (a slice of one m1 value
  // at a time) has decided `decided` of its combinations, the least of
  // them not yet known.
  virtual void Advanced(std::uint64_t decided) { (void)decided; }

 protected:
  ~PrunedReceiver() = default;
};

// The whole search of combinations [first, first + count) (0-based) on
// `threads` threads (1: the calling thread alone). The calling thread must
// have floating-point traps on (the exhaustive parts report faults); the
// workers run with traps masked on certified sets only. Memory stays bounded:
// at most 2 threads + 2 units of sets are in flight, each holding at most a
// fixed number of kept combinations; a set with more is handed to the
// receiver's exhaustive evaluation, which writes them as the stream does.
// The grid's stage-two axes are walked as the bound allows; a set whose
// extent defeats the bound's model is evaluated exhaustively.
SearchBest PrunedSearch(const CalibrationInput& input, const Grid& grid, std::uint64_t first,
                        std::uint64_t count, const PruneGoal& goal, unsigned threads,
                        PrunedReceiver& receiver, PruneStats& stats);

// The same on the built-in grid.
SearchBest PrunedSearch(const CalibrationInput& input, std::uint64_t first, std::uint64_t count,
                        const PruneGoal& goal, unsigned threads, PrunedReceiver& receiver,
                        PruneStats& stats);

// The model's prediction of one combination beside its exact evaluation, for
// checking the margin: valid is false where the set is evaluated exhaustively.
// With viaNeighbour the model is the one the search hands on from a
// neighbouring set of the same m1 value.
struct ModelSample {
  bool valid;
  double X, Y;            // exact projected point (metres)
  double modelX, modelY;  // the model's point
  double margin;          // E: bound of |X - modelX| + |Y - modelY| (metres)
};
ModelSample SampleModel(const CalibrationInput& input, std::uint64_t combination, bool viaNeighbour);

}  // namespace calibration
