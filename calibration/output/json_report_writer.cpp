// The records as JSON Lines (json_report): one compact object a line, ended
// by a line feed, numbers in the shortest form that reads back as the same
// double whatever the locale.
#include <string>

#include "calibration/output/json_report.hpp"
#include "calibration/output/report_writer.hpp"

namespace calibration {
namespace {

void WriteText(LineSink& out, const std::string& text) { out.Write(text.data(), text.size()); }

class JsonReportWriter final : public ReportWriter {
 public:
  std::size_t KeptLineMax() const override { return KEPT_JSON_LINE_MAX; }

  void Kept(LineSink& out, const KeptCombination& kept) const override {
    char* line = out.Reserve(KEPT_JSON_LINE_MAX);
    out.CommitLine(FormatKeptJsonLine(line, kept.combination, kept.evaluation, kept.Set()));
  }

  // The prompts stay as they are; a line feed ends their line, so that
  // every line after the first is one JSON record.
  void EndPrompts(LineSink& out) const override { out.Write("\n", 1); }

  // One object for --best and --within alike (the options take --json
  // in the dialogue only with one of them).
  void Report(LineSink& out, const DialogueReport& report) const override {
    WriteText(out, DialogueReportJson(report.best, report.within, report.limit, report.grid));
  }

  void PointsKept(LineSink& out, const PointsKeptCombination& kept) const override {
    char* line = out.Reserve(POINTS_KEPT_JSON_LINE_MAX);
    out.CommitLine(FormatPointsKeptJsonLine(line, kept.fit, kept.combination, kept.shown, kept.set));
  }

  void PointsReport(LineSink& out, const PointsFitReport& report) const override {
    WriteText(out, PointsReportJson(report));
  }

  // JSON numbers are always the shortest round-trip form (the options take
  // no --decimals with --json).
  void Transformed(LineSink& out, const CarriedPoint& carried, int) const override {
    WriteText(out, TransformJsonLine(carried));
  }

  void Inverted(LineSink& out, std::string_view name, double latitude, double longitude, int) const override {
    WriteText(out, InverseJsonLine(name, latitude, longitude));
  }

  void Pipeline(LineSink& out, std::string_view pipeline) const override {
    WriteText(out, PipelineJsonLine(pipeline));
  }
};

}  // namespace

const ReportWriter& MakeJsonReportWriter() {
  static const JsonReportWriter writer;
  return writer;
}

}  // namespace calibration
