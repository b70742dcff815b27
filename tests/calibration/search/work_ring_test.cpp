// The work ring hands every unit over once, in order, whatever slots and
// threads it could have: with its workers, with fewer slots than asked for,
// and with none (the calling thread alone).
#include "calibration/search/work_ring.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace calibration {
namespace {

// Unit u holds u * u + 1, computed on a worker; NewUnit gives `slots` units,
// then null or bad_alloc.
class SquaresJob {
 public:
  struct Unit {
    std::uint64_t value = 0;
  };
  struct Worker {
    explicit Worker(SquaresJob&) {}
    void Compute(std::uint64_t u, Unit& unit) const { unit.value = u * u + 1; }
  };

  SquaresJob(std::size_t slots, bool throws) : slots_(slots), throws_(throws) {}

  std::unique_ptr<Unit> NewUnit() {
    if (made_ == slots_) {
      if (throws_) throw std::bad_alloc();
      return nullptr;
    }
    ++made_;
    return std::make_unique<Unit>();
  }
  void Consume(std::uint64_t u, const Unit& unit) {
    EXPECT_EQ(std::this_thread::get_id(), caller_);
    EXPECT_EQ(unit.value, u * u + 1) << u;
    order.push_back(u);
  }
  void Alone(std::uint64_t u) {
    EXPECT_EQ(std::this_thread::get_id(), caller_);
    order.push_back(u);
    ++alone;
  }

  std::vector<std::uint64_t> order;
  std::uint64_t alone = 0;

 private:
  const std::size_t slots_;
  const bool throws_;
  std::size_t made_ = 0;
  const std::thread::id caller_ = std::this_thread::get_id();
};

TEST(WorkRing, EveryUnitOnceInOrder) {
  constexpr std::size_t PLENTY = 1000;
  struct Case {
    const char* name;
    unsigned workers;
    std::size_t slots;  // units memory allows
    bool throws;        // the next one is refused by bad_alloc, not null
    unsigned expectedWorkers;
  };
  const Case cases[] = {
      {"calling thread alone", 0, PLENTY, false, 0},
      {"one worker", 1, PLENTY, false, 1},
      {"seven workers", 7, PLENTY, false, 7},
      {"three slots: two workers", 7, 3, false, 2},
      {"five slots, then bad_alloc: four workers", 7, 5, true, 4},
      {"one slot: none", 7, 1, false, 0},
      {"no slot, bad_alloc: none", 7, 0, true, 0},
  };
  for (const Case& c : cases) {
    for (std::uint64_t units : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(units) + " units");
      SquaresJob job(c.slots, c.throws);
      {
        WorkRing<SquaresJob> ring(job, units, c.workers);
        EXPECT_EQ(ring.workers(), c.expectedWorkers);
        ring.Run();
      }
      ASSERT_EQ(job.order.size(), units);
      for (std::uint64_t u = 0; u < units; ++u) ASSERT_EQ(job.order[u], u);
      EXPECT_EQ(job.alone, c.expectedWorkers == 0 ? units : 0);
    }
  }
}

// A ring whose writer stops early (the destructor runs before Run has
// consumed every unit) stops its workers, even those waiting for a slot.
TEST(WorkRing, StopsWorkersThatWaitForASlot) {
  SquaresJob job(1000, false);
  WorkRing<SquaresJob> ring(job, 1000000, 4);
  EXPECT_EQ(ring.workers(), 4u);
}

}  // namespace
}  // namespace calibration
