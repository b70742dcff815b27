#pragma once
// What a long search reports between blocks: how far it has come and the
// least distance so far, and when it is over. The run decides whether
// anything shows it, and how.
#include <cstdint>

#include "calibration/model/grid_model.hpp"

namespace calibration {

class SearchProgress {
 public:
  // `done`: the 0-based number of the next combination to be decided.
  virtual void Update(std::uint64_t done, const SearchBest& best) = 0;
  // The search is over: whatever shows its progress is taken away before
  // the report is written.
  virtual void Finish() = 0;

 protected:
  ~SearchProgress() = default;
};

}  // namespace calibration
