#pragma once
// Shared by the pruned-search suites: the points, an exhaustive reference
// over a range (the least distance, its combination and the lines within a
// limit), and the pruned search of the same range.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "calibration/search/engine_cases.hpp"
#include "calibration/search/stream/evaluation_engine.hpp"
#include "calibration/search/walk/pruned_search.hpp"
#include "calibration/search/stream/stream_search.hpp"

namespace calibration::pruned_cases {

using engine_cases::Point;

struct NamedPoint {
  const char* name;
  CalibrationInput input;
  bool modelled = true;  // false: every set is left to the exhaustive evaluation
};

// A point whose control point lies (dx, dy) metres from the projected point
// of combination 5,000,000 (in the first stage-one set).
inline CalibrationInput NearControl(CalibrationInput in, double dx, double dy) {
  const Evaluation e = EvaluatePoint(in, SetAt(PositionOf(5000000)));
  in.controlX = e.point.X + dx;
  in.controlY = e.point.Y + dy;
  return in;
}

// Points in every quarter of the globe, 3 degrees off the axial meridian,
// far from their control point, at the equator (where the scale axis hardly
// moves the point), next to the date line, at high latitude and next to the
// pole, beside the example.
inline std::vector<NamedPoint> Points() {
  return {
      {"example", Point(55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267)},
      {"south-east", NearControl(Point(-33, -52, -4.5, 18, 25, 30, 21, 40, 0, 0), 0.0123, -0.0456)},
      {"north-west", NearControl(Point(40, 26, 46, -79, -58, -56, -81, 120, 0, 0), -0.031, 0.007)},
      {"south-west", NearControl(Point(-22, -54, -10, -43, -12, -30, -45, 10, 0, 0), 0.5, 0.25)},
      {"three degrees off", NearControl(Point(55, 45, 20, 36, 0, 0, 39, 150, 0, 0), 0.002, 0.003)},
      {"far control point", Point(55, 45, 20, 37, 37, 0, 39, 150, 6185315, 411267)},
      {"equator, 12 seconds north", NearControl(Point(0, 0, 12, 31, 10, 0, 33, 50, 0, 0), 0.03, -0.03)},
      {"equator, 0.21 degrees south", NearControl(Point(0, -12, -36, 25, 30, 0, 27, 1200, 0, 0), -0.021, 0.04)},
      {"Paris", NearControl(Point(48, 51, 0, 2, 21, 0, 3, 35, 0, 0), 0.017, 0.026)},
      {"a small western longitude", NearControl(Point(51, 28, 40, -0, -0, -5.3, 3, 45, 0, 0), -0.04, 0.011)},
      {"the date line", NearControl(Point(64, 0, 0, 179, 54, 0, 177, 20, 0, 0), 0.022, 0.031)},
      {"80 north", NearControl(Point(80, 0, 0, 37, 37, 0, 39, 150, 0, 0), 0.013, -0.019)},
      {"far control point, 40 km", NearControl(Point(55, 45, 20, 37, 37, 0, 39, 150, 0, 0), 30000, -26000)},
      {"a second of arc from the pole", NearControl(Point(89, 59, 59, 37, 37, 0, 39, 150, 0, 0), 0.01, 0.01),
       false},
  };
}

// The exhaustive evaluation of a range: its lines (by the staged engine,
// which the engine suites hold to the line-by-line evaluation), the least
// distance, and the combinations whose distance is within a limit.
struct Reference {
  SearchBest best;
  std::vector<KeptEvaluation> within;
};

// Reads the distance back from each line; a line is "within" when the
// printed distance is at most the limit. The printed distance has 15
// digits, so a limit is chosen away from every distance (checked).
class FilterSink final : public LineSink {
 public:
  FilterSink(std::uint64_t first, double limit)
      : LineSink(1 << 20, '.', false), next_(first), limit_(limit) {}
  std::vector<std::uint64_t> kept;
  std::uint64_t ambiguous = 0;

 private:
  void Drain() override {
    const char* p = data();
    const char* end = p + used();
    while (p < end) {
      const char* eol = p;
      while (*eol != '\n') ++eol;
      const char* d = eol;
      while (d[-1] != ' ') --d;
      const double v = std::strtod(d, nullptr);
      if (v <= limit_) kept.push_back(next_);
      if (std::abs(v - limit_) <= 1e-12 * limit_) ++ambiguous;
      ++next_;
      p = eol + 1;
    }
    Clear();
  }
  std::uint64_t next_;
  double limit_;
};

// The pruned search over the range, collecting what the receiver gets;
// exhaustive parts go through the staged engine.
class CollectingReceiver final : public PrunedReceiver {
 public:
  explicit CollectingReceiver(const CalibrationInput& in, double limit) : in_(in), limit_(limit) {}
  std::vector<KeptEvaluation> kept;
  std::uint64_t exhaustive = 0;
  std::uint64_t decided = 0;
  void Keep(const KeptEvaluation& k) override { kept.push_back(k); }
  void Exhaustive(std::uint64_t lo, std::uint64_t hi, SearchBest& best) override {
    exhaustive += hi - lo;
    FilterSink sink(lo, limit_);
    EngineRange(in_, lo, hi - lo, sink, best);
    sink.Flush();
    for (std::uint64_t c : sink.kept) kept.push_back({c, EvaluatePoint(in_, SetAt(PositionOf(c)))});
  }
  void Decided(std::uint64_t done, const SearchBest&) override { decided = done; }

 private:
  const CalibrationInput& in_;
  double limit_;
};

// The least distance of a range by the exhaustive multi-core stream and by
// the pruned search.
struct BestRun {
  SearchBest exhaustive, pruned;
  PruneStats stats;
  std::uint64_t exhaustiveParts;  // combinations the pruned search left to the stream
  std::uint64_t decided;          // the last progress report of the pruned search
};

inline BestRun RunBoth(const CalibrationInput& in, std::uint64_t first, std::uint64_t count) {
  BestRun run{};
  DiscardSink sink;
  StreamSearch(in, first, count, sink, run.exhaustive, UsableCpuCount(), nullptr);
  CollectingReceiver receiver(in, 0);
  run.pruned = PrunedSearch(in, first, count, PruneGoal{}, UsableCpuCount(), receiver, run.stats);
  run.exhaustiveParts = receiver.exhaustive;
  run.decided = receiver.decided;
  return run;
}

// The lines within `limit` of a range: the combinations whose printed
// distance is within it in the engine's stream, and what the pruned search
// keeps.
struct WithinRun {
  std::vector<std::uint64_t> expected;  // from the stream, in order
  std::uint64_t ambiguous;              // printed distances too near the limit to decide
  SearchBest exhaustive, pruned;
  std::vector<KeptEvaluation> kept;     // from the pruned search, in order
};

inline WithinRun RunBothWithin(const CalibrationInput& in, std::uint64_t first, std::uint64_t count,
                               double limit) {
  WithinRun run{};
  FilterSink sink(first, limit);
  EngineRange(in, first, count, sink, run.exhaustive);
  sink.Flush();
  run.expected = sink.kept;
  run.ambiguous = sink.ambiguous;
  CollectingReceiver receiver(in, limit);
  PruneStats stats;
  run.pruned = PrunedSearch(in, first, count, PruneGoal{true, limit}, UsableCpuCount(), receiver, stats);
  run.kept = receiver.kept;
  return run;
}

}  // namespace calibration::pruned_cases
