#pragma once
// The calibration report of --report: a plain-text record of one fit from a
// point file that a surveyor can file and sign. It states when and how the
// fit was made (date in UTC, version, command line), what went in (the
// point file and each point's WGS-84 and control SK-42 coordinates, the grid
// searched), what came out (the fit, its objective, the parameters with
// their units), and how far to trust it (each point's computed coordinates,
// residual, leave-one-out residual and marks, the check points, the
// redundancy and the axes the points do not pin), then lines to sign.
#include <string>
#include <vector>

#include "calibration/model/control_point.hpp"
#include "calibration/output/points_report.hpp"

namespace calibration {

struct CalibrationReport {
  std::string date;         // "2026-12-25 19:30:00 UTC"
  std::string version;      // "datumfit 1.2.0"
  std::string commandLine;  // the arguments as typed, each quoted where a shell would need it
  std::string file;         // the point file as messages name it
  const PointsFitReport* fit = nullptr;               // the fit, its rows and closing lines (required)
  const std::vector<ControlPoint>* points = nullptr;  // every point, in file order, as `fit`'s rows (required)
};

// The report's text, lines ended by LF. Numbers of the points and the table
// in fixed decimals, the parameters rounded to their axis's decimals (the
// scale differences in ppm), with `separator` as the decimal separator.
std::string CalibrationReportText(const CalibrationReport& report, char separator);

}  // namespace calibration
