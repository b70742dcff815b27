// The records as text lines, the values with the
// decimal separator of the sink (the locale's): the kept line of --within
// (result_line), the report and combination= lines (report_lines), the
// report of a fit from several points and the transform line
// (points_report). The dialogue's lines (the kept and report lines) end in
// CR LF, as its result lines do; the lines of --points and --transform end
// in a line feed alone, as a tool chain's reader takes them.
#include <cstring>
#include <string>

#include "calibration/output/points_report.hpp"
#include "calibration/output/report_lines.hpp"
#include "calibration/output/report_writer.hpp"
#include "calibration/output/result_line.hpp"

namespace calibration {
namespace {

class TextReportWriter final : public ReportWriter {
 public:
  std::size_t KeptLineMax() const override { return KEPT_LINE_MAX; }

  // The result line after the number: no parameters, so the set is not formed.
  void Kept(LineSink& out, const KeptCombination& kept) const override {
    char* line = out.Reserve(KEPT_LINE_MAX);
    out.CommitLine(FormatKeptLine(line, kept.combination, kept.evaluation, out.separator()));
  }

  // The prompts' line stays open: the first result line follows the last prompt's value.
  void EndPrompts(LineSink&) const override {}

  void Report(LineSink& out, const DialogueReport& report) const override {
    char* line = out.Reserve(REPORT_LINE_MAX);
    out.CommitLine(FormatReport(line, report.best, out.separator()));
    if (report.everyLine) return;
    line = out.Reserve(BEST_LINE_MAX);
    out.CommitLine(FormatBestLine(line, report.best, out.separator()));
  }

  void PointsKept(LineSink& out, const PointsKeptCombination& kept) const override {
    char* line = out.Reserve(POINTS_KEPT_LINE_MAX);
    out.CommitLine(FormatPointsKeptLine(line, kept.fit, kept.combination, kept.shown, kept.set, out.separator(), kept.weighted));
  }

  // The two report lines, the residual table, for --within the summary,
  // and the closing lines.
  void PointsReport(LineSink& out, const PointsFitReport& r) const override {
    char report[POINTS_REPORT_LINE_MAX];
    const std::size_t reportBytes = FormatPointsReport(report, r.rms, r.largest, r.set, out.separator());
    const SearchBest named{true, 0, r.combination, r.set};
    char bestLine[BEST_LINE_MAX];
    const std::size_t bestBytes = FormatBestLine(bestLine, named, out.separator(), LineEnd::Lf);
    std::memcpy(out.Reserve(reportBytes), report, reportBytes);
    out.CommitLine(reportBytes);
    std::memcpy(out.Reserve(bestBytes), bestLine, bestBytes);
    out.CommitLine(bestBytes);
    const std::string table = ResidualTable(r.rows, out.separator(), r.tolerance);
    out.Write(table.data(), table.size());
    if (r.within) {
      const std::string summary = KeptSummary(*r.kept, *r.grid, r.fit, r.limit, out.separator(), r.weighted);
      out.Write(summary.data(), summary.size());
    }
    const std::string closing = ClosingLines(r, out.separator());
    out.Write(closing.data(), closing.size());
    if (!r.proj.empty()) Pipeline(out, r.proj);
  }

  void Transformed(LineSink& out, const CarriedPoint& carried, int decimals) const override {
    char* line = out.Reserve(carried.name.size() + CHECKED_LINE_VALUES_MAX);
    out.CommitLine(FormatTransformLine(line, carried, decimals));
  }

  void Inverted(LineSink& out, std::string_view name, double latitude, double longitude,
                int decimals) const override {
    char* line = out.Reserve(name.size() + COORDINATE_LINE_VALUES_MAX);
    out.CommitLine(FormatInverseLine(line, name, latitude, longitude, decimals));
  }

  void Pipeline(LineSink& out, std::string_view pipeline) const override {
    std::string text;
    AppendPipelineLine(text, pipeline);
    out.Write(text.data(), text.size());
  }
};

}  // namespace

const ReportWriter& MakeTextReportWriter() {
  static const TextReportWriter writer;
  return writer;
}

}  // namespace calibration
