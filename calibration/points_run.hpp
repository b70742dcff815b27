#pragma once
// The run from a point file: the file read whole and taken apart, the
// points formed, the search of a range of the grid for the combination that
// fits them best (the least sum of squared distances, or the least largest
// distance), and its report: the kept lines of --within, the two report
// lines, the residual table and, for --within, the summary per axis. No
// prompts and no closing wait. And the run that carries a file of points
// by one combination (--transform).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/model/grid_model.hpp"
#include "calibration/output/line_sink.hpp"
#include "calibration/model/objective.hpp"
#include "calibration/model/parameter_set.hpp"
#include "calibration/output/report_writer.hpp"
#include "calibration/search/search_progress.hpp"

namespace calibration {

// The exit status of a point file that cannot be read, is empty, or holds a
// line that is not a point: nothing was searched.
inline constexpr int POINT_FILE_STATUS = 3;

// The fit the user asks for: the objective's kind, and the limit of --within
// on its shown value (metres). The run forms the search's goal from it once
// the points are read.
struct FitRequest {
  Fit fit = Fit::LeastSquares;
  bool within = false;
  double limit = 0;
};

struct PointsPlan {
  std::string path;       // the file to read; "-" for standard input
  std::string shownName;  // the file as messages name it (escaped by the caller)
  const Grid* grid = &BuiltInGrid();        // the grid searched (the user's, or the built-in one)
  std::uint64_t first = 0;                  // first combination (0-based)
  std::uint64_t count = COMBINATION_COUNT;  // combinations in the range
  FitRequest goal;                          // the fit, and the limit of --within
  unsigned threads = 1;                     // cores the search may use
  SearchProgress* progress = nullptr;       // what shows how far the search is, or none
  const ReportWriter* writer = nullptr;     // writes the kept combinations and the report (required)
  // --plot: the residual map's file (SVG), written whole after the report
  // ("-": standard output, the report then on the sink the caller gives);
  // empty for none.
  std::string plot;
  std::string shownPlot;  // the map's file as messages name it
  bool proj = false;      // --proj: the report carries the best combination's PROJ pipeline
  double tolerance = 0.05;  // --tolerance: residuals beyond it (metres) are marked
  // --leave-one-out: each fitted point against the fit of the others (with
  // at least LEAVE_ONE_OUT_LEAST fitted points; fewer get a warning).
  bool leaveOneOut = false;
  // --exclude: the names of points fitted as check points, each as messages name it.
  std::vector<std::string> exclude;
  std::vector<std::string> shownExclude;
  // --report: the calibration report's file (text), written whole after
  // the map; empty for none.
  std::string report;
  std::string shownReport;
  std::string commandLine;  // the command line, for the report
  std::string version;      // "datumfit <version>", for the report
};

// The fewest fitted points leave one out takes: with two, each point is
// left against the fit of the other alone, which fits any one point.
inline constexpr std::size_t LEAVE_ONE_OUT_LEAST = 3;

// The exit status of a command line that names a file to write which is
// the point file read (the same file by identity, whatever its spelling).
inline constexpr int USAGE_STATUS = 2;

// The exit status of a residual map that cannot be written: whether a file
// can be made beside it is tried before the search, so a path that cannot be
// written ends the run before anything is written to standard output; a
// write that fails later comes after the report, and leaves the old map as
// it was (the map is written to a new file renamed over it when complete).
inline constexpr int PLOT_FILE_STATUS = 4;

// The whole run on `out` (standard output). Returns the exit status: 0, or
// POINT_FILE_STATUS after one line "datumfit: FILE:LINE: <what is wrong>"
// (or "datumfit: FILE: ..." for the file as a whole) on standard error,
// or PLOT_FILE_STATUS after "datumfit: cannot write the map FILE: <reason>",
// or USAGE_STATUS after "datumfit: --plot FILE names the point file ..."
// before the file is read.
// A value beyond the double range, or one that faults the arithmetic, ends
// the process through the failure report after a line that names the point.
// With --proj, points of more than one zone (axial meridian) end the run
// with POINT_FILE_STATUS before the search: a pipeline serves one zone.
int RunPoints(LineSink& out, const PointsPlan& plan);

// A file of points without control values, carried by one combination.
struct TransformPlan {
  std::string path;              // "-" for standard input
  std::string shownName;         // the file as messages name it
  std::uint64_t combination = 0;  // 0-based, on `grid`; used when neither values nor a report is given
  const ReportWriter* writer = nullptr;  // writes each point carried (required)
  const Grid* grid = &BuiltInGrid();
  // --values: the twelve parameters themselves, instead of `combination`.
  std::optional<ParameterSet> values;
  // --parameters: the fit's JSON report whose parameters carry the points
  // ("-" for standard input), instead of `combination`; empty for none.
  std::string parametersPath;
  std::string shownParameters;  // the report's file as messages name it
  bool proj = false;  // --proj: the combination's PROJ pipeline after the points
  // --inverse: the file holds SK-42 plane points (X, Y, axial meridian,
  // height), carried back to WGS-84 latitude and longitude.
  bool inverse = false;
  int decimals = SHORTEST_DECIMALS;  // --decimals: of x, y (of latitude, longitude with `inverse`)
};

// The exit status of a run of --inverse in which some plane point could not
// be carried back: every other point is written, and each such point has
// one line on standard error.
inline constexpr int INVERSE_STATUS = 5;

// The exit status of a run of --transform whose file held lines that are
// not points: each has one line "datumfit: FILE:LINE: <what is wrong>" on
// standard error and is skipped, every other point is carried. It comes
// before INVERSE_STATUS when both apply.
inline constexpr int SKIPPED_LINES_STATUS = 6;

// The combination is the plan's values, the report's (read first: a file
// that cannot be read or is not a fit's JSON report ends the run with
// POINT_FILE_STATUS after "datumfit: FILE: not a fit's JSON report: ..."),
// or the grid's combination.
// One record per point (in text "<name> <x> <y>", FormatTransformLine), the
// x and y computed exactly as the combination's result line computes them. Returns
// the exit status as RunPoints does. With `inverse`, one record per plane
// point (in text "<name> <latitude> <longitude>", FormatInverseLine): the
// latitude and longitude whose x, y are the point's to
// INVERSE_TOLERANCE_METRES (inverse_transform); a point for which none is
// found gets the line "datumfit: FILE:LINE: point NAME: ..." on standard
// error instead, and the run ends with INVERSE_STATUS.
int RunTransform(LineSink& out, const TransformPlan& plan);

}  // namespace calibration
