#pragma once
// The emit step: every search hands the results of the combinations it
// evaluates here, in odometer order, and this step alone decides what is
// written (every result line, the lines within a distance, or none) and
// folds each distance into the least one (strictly less wins, so of equal
// distances the earliest combination stays best). The result lines have one
// text, the stream's (result_line); a kept combination is a record, written
// by the run's report writer.
#include <cstddef>
#include <cstdint>

#include "calibration/model/evaluation_result.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/output/line_sink.hpp"
#include "calibration/output/report_writer.hpp"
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
  const ReportWriter* writer = nullptr;  // WithinDistance: writes each kept combination (required there)
};

// Longest line a filter writes for one combination.
inline std::size_t EmitLineMax(EmitFilter filter) {
  if (filter.mode != EmitMode::WithinDistance) return RESULT_LINE_MAX;
  return filter.writer->KeptLineMax();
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
      filter_.writer->Kept(out_, {combination, e, &set});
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
      // A kept combination's set is formed only by a writer that writes it.
      for (int i = 0; i < n; ++i) {
        if (Kept(e[i])) filter_.writer->Kept(out_, {first + static_cast<std::uint64_t>(i), e[i], nullptr});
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
