#pragma once
// What an exact search looks for and what it finds: written once for every
// search, one control point or several (the dialogue's search is the fit of
// one point scored by its distance).
#include <cstdint>

#include "calibration/evaluation.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/model/objective.hpp"

namespace calibration {

// The least objective, and with `within` also every combination whose shown
// objective (Objective::Shown: the distance, the RMS, or the largest
// distance) is at most `limit` metres.
struct SearchGoal {
  Objective objective = Objective::Distance();
  bool within = false;
  double limit = 0;  // metres (within only)

  // An objective that every kept combination's objective is at most (the
  // least objective when not within): what the bound in force never falls
  // below.
  double Floor() const { return within ? objective.Limit(limit) : 0; }
  // Whether a combination of this objective is kept.
  bool Keeps(double value) const { return within && objective.Shown(value) <= limit; }
};

// The least objective so far and the earliest combination that has it.
struct FitBest {
  bool found = false;
  double objective = 0;           // Objective::Value, not the shown value
  std::uint64_t combination = 0;  // 0-based

  // Folds one combination's objective in by the strictly-less rule: of
  // equal objectives the earlier combination (folded first) stays.
  void Record(double value, std::uint64_t c) {
    if (FoldLeast(found, objective, 1, [value](int) { return value; }) == 0) combination = c;
  }
  // The best of a later part of the range (nothing when it found none).
  void Combine(const FitBest& later) {
    if (later.found) Record(later.objective, later.combination);
  }
};

// A combination kept by the limit, with its exact objective and every
// point's evaluation (in point order; valid while the receiver holds the
// call), from which its line is written.
struct KeptFit {
  std::uint64_t combination;  // 0-based
  double objective;
  const Evaluation* evaluations;
};

}  // namespace calibration
