#pragma once
// The combinations a search hands on as near its least (SearchGoal::near),
// held with their objectives for the receiver to sort out once the least
// is known: up to a cap, past which (or once the search gives them up)
// none are held, and the receiver searches for them itself.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace calibration {

class NearLines {
 public:
  struct Line {
    std::uint64_t combination;  // 0-based
    double objective;
  };

  explicit NearLines(std::size_t cap) : cap_(cap) {}

  // Past the cap, or without the memory to hold one more, none are held.
  void Add(std::uint64_t combination, double objective) {
    if (lost_) return;
    if (lines_.size() >= cap_) return Lose();
    try {
      lines_.push_back({combination, objective});
    } catch (const std::bad_alloc&) {
      Lose();
    }
  }
  // Holds none from here on.
  void Lose() {
    lost_ = true;
    std::vector<Line>().swap(lines_);
  }
  // Whether every combination handed on is held.
  bool whole() const { return !lost_; }
  // In the order handed on (combination order).
  const std::vector<Line>& lines() const { return lines_; }

 private:
  std::size_t cap_;
  bool lost_ = false;
  std::vector<Line> lines_;
};

}  // namespace calibration
