// The records as CSV (csv_text): the residual table of a fit and the points
// of --transform, each a header row and a row per point. The option
// decoding takes --csv only with --points (without --within or --proj) and
// --transform (without --proj), so the dialogue's records, the kept
// combinations and the pipeline never reach this writer; should one, it is
// written as text, so that nothing is lost.
#include <string>

#include "calibration/output/csv_text.hpp"
#include "calibration/output/report_writer.hpp"

namespace calibration {

const ReportWriter& MakeTextReportWriter();

namespace {

void WriteText(LineSink& out, const std::string& text) { out.Write(text.data(), text.size()); }

class CsvReportWriter final : public ReportWriter {
 public:
  std::size_t KeptLineMax() const override { return Text().KeptLineMax(); }
  void Kept(LineSink& out, const KeptCombination& kept) const override { Text().Kept(out, kept); }
  void EndPrompts(LineSink& out) const override { Text().EndPrompts(out); }
  void Report(LineSink& out, const DialogueReport& report) const override { Text().Report(out, report); }
  void PointsKept(LineSink& out, const PointsKeptCombination& kept) const override { Text().PointsKept(out, kept); }

  void PointsReport(LineSink& out, const PointsFitReport& report) const override {
    WriteText(out, ResidualCsv(report.rows, report.tolerance, report.leaveOneOut, report.weighted));
  }

  void TransformHeader(LineSink& out, bool inverse, bool checkColumns) const override {
    WriteText(out, TransformCsvHeader(inverse, checkColumns));
  }

  void Transformed(LineSink& out, const CarriedPoint& carried, int decimals) const override {
    WriteText(out, TransformCsvRow(carried, carried.checkColumns, decimals));
  }

  void Inverted(LineSink& out, std::string_view name, double latitude, double longitude,
                int decimals) const override {
    WriteText(out, InverseCsvRow(name, latitude, longitude, decimals));
  }

  void Pipeline(LineSink& out, std::string_view pipeline) const override { Text().Pipeline(out, pipeline); }

 private:
  static const ReportWriter& Text() { return MakeTextReportWriter(); }
};

}  // namespace

const ReportWriter& MakeCsvReportWriter() {
  static const CsvReportWriter writer;
  return writer;
}

}  // namespace calibration
