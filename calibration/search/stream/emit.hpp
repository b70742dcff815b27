#pragma once
// The emit step: every search hands the results of the combinations it
// evaluates here, in odometer order, and this step alone decides what is
// written (every result line, the lines within a distance, or none; the
// lines' text is the output's) and folds each distance into the least one
// (strictly less wins, so of equal distances the earliest combination stays
// best).
#include <cstddef>
#include <cstdint>

#include "calibration/model/evaluation_result.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/output/json_report.hpp"
#include "calibration/output/line_sink.hpp"
#include "calibration/output/result_line.hpp"

namespace calibration {

enum class EmitMode {
  AllLines,        // every result line, as the stream writes it
  WithinDistance,  // only lines with distance <= the limit, each after its combination number
  None,            // no lines: only the least distance is kept
};

struct EmitFilter {
  EmitMode mode = EmitMode::AllLines;
  double within = 0;  // the distance limit of WithinDistance (metres)
  bool json = false;  // WithinDistance: each kept line as a JSON record (--json)
};

// Longest line a filter writes for one combination.
constexpr std::size_t EmitLineMax(EmitFilter filter) {
  if (filter.mode != EmitMode::WithinDistance) return RESULT_LINE_MAX;
  return filter.json ? KEPT_JSON_LINE_MAX : KEPT_LINE_MAX;
}

class ResultEmit {
 public:
  ResultEmit(LineSink& out, SearchBest& best, EmitFilter filter = {})
      : out_(out), best_(best), filter_(filter) {}

  LineSink& out() const { return out_; }
  SearchBest& best() const { return best_; }
  EmitFilter filter() const { return filter_; }

  // One combination (0-based number) with its set.
  void Emit(std::uint64_t combination, const Evaluation& e, const ParameterSet& set) {
    if (filter_.mode == EmitMode::AllLines) {
      char* line = out_.Reserve(RESULT_LINE_MAX);
      out_.CommitLine(FormatResultLine(line, e, out_.separator()));
    } else if (Kept(e)) {
      char* line = out_.Reserve(EmitLineMax(filter_));
      out_.CommitLine(filter_.json ? FormatKeptJsonLine(line, combination, e, set)
                                   : FormatKeptLine(line, combination, e, out_.separator()));
    }
    RecordDistance(best_, e.distance, combination, set);
  }

  // n consecutive combinations from `first` on; the set of a new best is
  // found from its number.
  void EmitRun(std::uint64_t first, const Evaluation* e, int n) {
    const char sep = out_.separator();
    if (filter_.mode == EmitMode::AllLines) {
      // The stream's hot path: all lines in one reservation.
      char* const begin = out_.Reserve(static_cast<std::size_t>(n) * RESULT_LINE_MAX);
      char* p = begin;
      for (int i = 0; i < n; ++i) p += FormatResultLine(p, e[i], sep);
      out_.Commit(static_cast<std::size_t>(p - begin));
    } else {
      for (int i = 0; i < n; ++i) {
        if (!Kept(e[i])) continue;
        const std::uint64_t combination = first + static_cast<std::uint64_t>(i);
        char* line = out_.Reserve(EmitLineMax(filter_));
        out_.CommitLine(filter_.json ? FormatKeptJsonLine(line, combination, e[i], SetAt(PositionOf(combination)))
                                     : FormatKeptLine(line, combination, e[i], sep));
      }
    }
    RecordRun(best_, first, n, [e](int i) { return e[i].distance; });
  }

 private:
  bool Kept(const Evaluation& e) const {
    return filter_.mode == EmitMode::WithinDistance && e.distance <= filter_.within;
  }

  LineSink& out_;
  SearchBest& best_;
  EmitFilter filter_;
};

}  // namespace calibration
