#include "calibration/output/report_writer.hpp"

namespace calibration {

// Each format's writer, in its own file.
const ReportWriter& MakeTextReportWriter();
const ReportWriter& MakeJsonReportWriter();

const ReportWriter& MakeReportWriter(ReportFormat format) {
  switch (format) {
    case ReportFormat::Text: return MakeTextReportWriter();
    case ReportFormat::Json: return MakeJsonReportWriter();
  }
  return MakeTextReportWriter();
}

}  // namespace calibration
