#pragma once
// The counters of one exact search, for tests and the benchmarks.
#include <cstdint>

namespace calibration {

struct SearchStats {
  std::uint64_t sets = 0;            // stage-one sets whose models were built
  std::uint64_t setsVisited = 0;     // with a combination entered or evaluated (by each part of a set the
                                     // walk takes in parts)
  std::uint64_t setsExhaustive = 0;  // handed to the plain loop (no model)
  std::uint64_t nodes = 0;           // subtrees bounded
  std::uint64_t evaluated = 0;       // combinations evaluated exactly
  // The tables (search by meet in the middle):
  std::uint64_t slices = 0;         // slices met
  std::uint64_t slicesBounded = 0;  // slices left out whole by their reach
  std::uint64_t slicesEarly = 0;    // slices left out by the table points before the others were modelled
  std::uint64_t queries = 0;        // stage-two offsets looked up in a table
  std::uint64_t tested = 0;         // table entries tested against a lookup
  std::uint64_t candidates = 0;     // pairs left for exact evaluation
  bool tables = false;              // the tables searched the range (else the walk)
};

inline SearchStats& operator+=(SearchStats& to, const SearchStats& s) {
  to.sets += s.sets;
  to.setsVisited += s.setsVisited;
  to.setsExhaustive += s.setsExhaustive;
  to.nodes += s.nodes;
  to.evaluated += s.evaluated;
  to.slices += s.slices;
  to.slicesBounded += s.slicesBounded;
  to.slicesEarly += s.slicesEarly;
  to.queries += s.queries;
  to.tested += s.tested;
  to.candidates += s.candidates;
  to.tables = to.tables || s.tables;
  return to;
}

}  // namespace calibration
