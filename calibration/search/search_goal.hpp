#pragma once
// What an exact search looks for and what it finds: written once for every
// search, one control point or several (the dialogue's search is the fit of
// one point scored by its distance).
#include <algorithm>
#include <cstdint>
#include <limits>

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

  // Without `within`: above 0, the factor 1 + M (M >= 0) of a margin
  // about the least: the search also hands on every combination whose
  // shown objective is at most Shown(least) * near (the product held as a
  // double), and others beside them, which the receiver sorts out by Keeps
  // of the goal with that limit once it has the least.
  double near = 0;

  // An objective that every kept combination's objective is at most (the
  // least objective when not within): what the bound in force never falls
  // below.
  double Floor() const { return within ? objective.Limit(limit) : 0; }
  // Whether a combination of this objective is kept.
  bool Keeps(double value) const { return within && objective.Shown(value) <= limit; }

  // Whether the search hands on the combinations near the least.
  bool Near() const { return !within && near > 0; }
  // An objective that every combination within the margin of the least
  // does not exceed, given any U at least the least objective O*: the
  // bound in force of a search that hands them on. It is at least U and
  // never decreases as U does not.
  //
  // Shown never decreases (LeastSquares: the quotient by n, or by the
  // weights' sum W, the root and their roundings each keep the order;
  // LeastMaximum: the value itself),
  // nor does the rounding of a product, so the margin's limit
  // L = Shown(O*) * near, held, is at most D = Shown(U) * near, held, and a
  // combination with Shown(v) <= L has Shown(v) <= D, hence v <= Limit(D)
  // (Limit's argument); Limit never decreases either. For least squares
  // that is about near^2 U. Below 2^1023 / near (rounded) the product is
  // below 2^1023 (1 + 2^-53), far inside the double range; beyond it, and
  // for U beyond the double range, infinity bounds everything.
  double NearBound(double U) const {
    constexpr double INF = std::numeric_limits<double>::infinity();
    if (!(U < std::numeric_limits<double>::max())) return INF;
    const double shown = objective.Shown(U);
    if (!(shown < 0x1p1023 / near)) return INF;
    return std::max(U, objective.Limit(shown * near));
  }
  // Whether a combination of this objective is handed on as near the least,
  // under the bound in force `bound` (NearBound of a bound of the least).
  bool KeepsNear(double value, double bound) const { return Near() && value <= bound; }
};

// SearchGoal::NearBound of a bound of the least, formed again only when
// the bound has moved (it moves rarely, and is read for every combination).
class NearBoundOf {
 public:
  double Of(const SearchGoal& goal, double U) {
    if (U != of_) {
      of_ = U;
      bound_ = goal.NearBound(U);
    }
    return bound_;
  }

 private:
  double of_ = -1, bound_ = 0;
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
// call), from which its line is written; null (from the plain loop's
// parallel form) for a receiver that does not read them
// (SearchReceiver::ReadsEvaluations).
struct KeptFit {
  std::uint64_t combination;  // 0-based
  double objective;
  const Evaluation* evaluations;
};

}  // namespace calibration
