#pragma once
// The report writer: one interface for every record the tool writes besides
// the result stream (the kept combinations of --within, the dialogue's
// report, the report of a fit from several points, the points carried by
// --transform), each format one implementation of it, and the one factory
// that makes the writer of a format. The run picks the format once; what
// runs below it writes through the writer and never asks which format it is.
//
// The result lines of the stream (every combination, in odometer order) are
// not records: they have one format, and the stream writes them itself
// (result_line), with no call through this interface per line.
//
// The writers hold no state: one writer serves every thread, and the
// factory hands out the same object on every call (nothing is allocated).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calibration/model/evaluation_result.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/model/objective.hpp"
#include "calibration/model/parameter_set.hpp"
#include "calibration/output/line_sink.hpp"
#include "calibration/output/points_report.hpp"

namespace calibration {

// A combination of the dialogue kept by --within, with its evaluation at the
// point. The stream's runs know only its number: there `set` is null, and a
// writer that writes the parameters finds them on the built-in grid (the
// only grid the staged runs evaluate), so a format that does not write them
// costs nothing for them.
struct KeptCombination {
  std::uint64_t combination;      // 0-based
  const Evaluation& evaluation;   // the result line's x, y and distance (metres)
  const ParameterSet* set;        // the combination's parameters, or null (see above)

  ParameterSet Set() const { return set != nullptr ? *set : SetAt(PositionOf(combination)); }
};

// The dialogue's report after its search of a range.
struct DialogueReport {
  const SearchBest& best;  // the least distance over the range and its combination
  bool everyLine;          // every result line was written (neither --best nor --within)
  bool within;             // --within, with `limit` (metres); otherwise --best
  double limit;
  const Grid& grid;        // the grid searched
};

// A combination kept by --points --within.
struct PointsKeptCombination {
  Fit fit;
  std::uint64_t combination;  // 0-based
  double shown;               // the shown objective (metres): the RMS, or the largest distance
  const ParameterSet& set;
  bool weighted = false;      // by the points' standard deviations
};

class ReportWriter {
 public:
  virtual ~ReportWriter() = default;

  // The longest record Kept writes, in bytes: a worker's block of the
  // stream holds that many for each of its combinations.
  virtual std::size_t KeptLineMax() const = 0;
  // One combination kept by the dialogue's --within, in grid order.
  virtual void Kept(LineSink& out, const KeptCombination& kept) const = 0;
  // What ends the dialogue's prompts (they share one line, each waiting for
  // its value), before the search writes anything.
  virtual void EndPrompts(LineSink& out) const = 0;
  // The dialogue's report, after the result or kept lines.
  virtual void Report(LineSink& out, const DialogueReport& report) const = 0;
  // One combination kept by --points --within, in grid order.
  virtual void PointsKept(LineSink& out, const PointsKeptCombination& kept) const = 0;
  // The report of a fit from several points: the best combination, its
  // residuals at every point and, for --within, the summary of the kept.
  virtual void PointsReport(LineSink& out, const PointsFitReport& report) const = 0;
  // Before the points of --transform: what heads them (CSV's header row;
  // nothing in the other formats). `checkColumns`: some point has control
  // X, Y (CarriedPoint::checkColumns is then set on every point).
  virtual void TransformHeader(LineSink&, bool /*inverse*/, bool /*checkColumns*/) const {}
  // One point carried by --transform: its name and its x, y (metres), and
  // for a line with control X, Y their check, with `decimals` decimals in
  // text (--decimals; SHORTEST_DECIMALS: the shortest round-trip form, as
  // JSON always writes them).
  virtual void Transformed(LineSink& out, const CarriedPoint& carried, int decimals = SHORTEST_DECIMALS) const = 0;
  // One plane point carried back by --transform --inverse: its name and its
  // latitude, longitude (decimal degrees, WGS-84), `decimals` as above.
  virtual void Inverted(LineSink& out, std::string_view name, double latitude, double longitude,
                        int decimals) const = 0;
  // The PROJ pipeline of --proj after the points of --transform (the
  // report of a fit carries its own, PointsFitReport::proj).
  virtual void Pipeline(LineSink& out, std::string_view pipeline) const = 0;

 protected:
  ReportWriter() = default;
  ReportWriter(const ReportWriter&) = default;
  ReportWriter& operator=(const ReportWriter&) = default;
};

// The formats of the records.
enum class ReportFormat {
  Text,  // the lines (the dialogue's CR LF, a point file's LF), with the locale's decimal separator
  Json,  // JSON Lines, one object a line (json_report)
  Csv,   // CSV with a header row (csv_text): the residual table, the points carried
};

// The writer of `format`; the same object for the whole process.
const ReportWriter& MakeReportWriter(ReportFormat format);

}  // namespace calibration
