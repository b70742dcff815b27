#pragma once
// What a long search reports between blocks: how far it has come and the
// least distance so far, and when it is over. The run decides whether
// anything shows it, and how.
#include <cstdint>
#include <string_view>

#include "calibration/model/grid_model.hpp"

namespace calibration {

class SearchProgress {
 public:
  // `done`: the 0-based number of the next combination to be decided.
  virtual void Update(std::uint64_t done, const SearchBest& best) = 0;
  // A run of several searches over the same range, from `first` (0-based)
  // to the run's end: one of them begins, and is shown from its start.
  // `label` says what it searches ("leave one out 3/10"; empty for the
  // run's first), `after` counts the combinations of the searches still to
  // come after it, for the time to go. Its progress is measured with that of
  // the searches before it, by the combinations each has decided. Without a
  // display, nothing to do.
  virtual void Begin(std::string_view label, std::uint64_t first, std::uint64_t after) {
    (void)label, (void)first, (void)after;
  }
  // The search is over: whatever shows its progress is taken away before
  // the report is written.
  virtual void Finish() = 0;

 protected:
  ~SearchProgress() = default;
};

}  // namespace calibration
