#pragma once
// What a long search reports between blocks: how far it has come and the
// least distance so far. The run decides whether anything shows it.
#include <cstdint>

#include "calibration/model/grid_model.hpp"

namespace calibration {

class SearchProgress {
 public:
  // `done`: the 0-based number of the next combination to be decided.
  virtual void Update(std::uint64_t done, const SearchBest& best) = 0;

 protected:
  ~SearchProgress() = default;
};

}  // namespace calibration
