#pragma once
// Where an exact search hands its results: on the calling thread, in
// combination order.
#include <cstddef>
#include <cstdint>

#include "calibration/search/search_goal.hpp"

namespace calibration {

class SearchReceiver {
 public:
  // A combination whose shown objective is within the limit (within only),
  // or with SearchGoal::near one handed on as near the least.
  virtual void Keep(const KeptFit& kept) = 0;
  // Whether Keep reads the kept combination's evaluations; a receiver that
  // takes its number and objective alone (a count) spares the plain loop
  // evaluating each kept combination once more for them (KeptFit's
  // evaluations are then null).
  virtual bool ReadsEvaluations() const { return true; }
  // With SearchGoal::near: the search has stopped handing on the
  // combinations near the least (it met more of them than it holds), so
  // those handed on are not all of them.
  virtual void NearLost() {}
  // Combinations [lo, hi) that no model covers: evaluate them by the plain
  // loop, in order, with floating-point traps on (a fault ends the program
  // there, at its line), folding their objectives into `best` and keeping
  // those within the limit.
  virtual void Plain(std::uint64_t lo, std::uint64_t hi, FitBest& best) = 0;
  // Every combination before `done` (0-based, exclusive) is decided.
  virtual void Decided(std::uint64_t done, const FitBest& best) = 0;
  // A search that decides the range out of order (a slice of one m1 value
  // at a time) has decided `decided` of its combinations, the least of
  // them not yet known.
  virtual void Advanced(std::uint64_t decided) { (void)decided; }
  // The plain loop is about to evaluate point `point` (index into the
  // points), or to hold an objective that this point's square carries
  // beyond the double range, with floating-point traps on, where a fault
  // ends the program: the receiver can name the point before the failure
  // report.
  virtual void Evaluating(std::size_t point) { (void)point; }

 protected:
  ~SearchReceiver() = default;
};

}  // namespace calibration
