/*
 * Picks the writer of a format by a switch over the factories declared here.
 */
#include "calibration/output/report_writer.hpp"

namespace calibration {

// Each format's writer, in its own file.
const ReportWriter& MakeTextReportWriter();
const ReportWriter& MakeJsonReportWriter();
const ReportWriter& MakeCsvReportWriter();

const ReportWriter& MakeReportWriter(ReportFormat format) {
  switch (format) {
    case ReportFormat::Text: return MakeTextReportWriter();
    case ReportFormat::Json: return MakeJsonReportWriter();
    case ReportFormat::Csv: return MakeCsvReportWriter();
  }
  // Reached only by a value outside the three enumerators, which then gets the text writer.
  return MakeTextReportWriter();
}

}  // namespace calibration
