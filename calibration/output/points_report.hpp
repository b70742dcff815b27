#pragma once
// The text of a fit from several control points: the kept line of
// --within, the two report lines, the residual table of the best
// combination, and the summary of the kept combinations per axis. Values in
// the general rendering with the given separator where a script reads them
// (the kept and report lines, the summary's values), fixed decimals where a
// person compares them (the table); every line ends in a line feed (LF; the
// dialogue's lines keep CR LF).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/model/evaluation_result.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/model/objective.hpp"
#include "calibration/model/parameter_set.hpp"
#include "calibration/text/number_text.hpp"

namespace calibration {

// Longest kept line: the number, the label and eleven renderings, each with
// its blank and label ("dx1="), and the line break.
inline constexpr std::size_t POINTS_KEPT_LINE_MAX =
    MAX_COMBINATION_DIGITS + 1 + 4 + RENDER_MAX + AXIS_COUNT * (1 + 4 + RENDER_MAX) + 1;

// "<N> RMS=<v> dx1=<v> dy1=<v> ... wz2=<v>" LF (with "max=" for the least
// maximum): N the 1-based number of `combination` (0-based), the shown
// objective in metres, then the values of the combination's eleven axes.
// Into out (at least POINTS_KEPT_LINE_MAX bytes); returns its length.
// A weighted fit's line is labelled "wRMS=" ("wmax=").
std::size_t FormatPointsKeptLine(char* out, Fit fit, std::uint64_t combination, double shown,
                                 const ParameterSet& set, char separator, bool weighted = false);

namespace points_report_detail {
inline constexpr std::string_view REPORT_LABELS[] = {"RMS=", " max=", " dx1=", " dy1=",
                                                     " dz1=", " wz1=", " m1="};
constexpr std::size_t LabelBytes() {
  std::size_t bytes = 0;
  for (const std::string_view label : REPORT_LABELS) bytes += label.size();
  return bytes;
}
}  // namespace points_report_detail

// Longest first report line: its labels, seven renderings and the line break.
inline constexpr std::size_t POINTS_REPORT_LINE_MAX =
    points_report_detail::LabelBytes() + std::size(points_report_detail::REPORT_LABELS) * RENDER_MAX + 1;

// "RMS=<v> max=<v> dx1=<v> dy1=<v> dz1=<v> wz1=<v> m1=<v>" LF: the RMS and
// the largest distance (metres) of the best combination at the fitted
// points, and its stage-one values. Into out (at least
// POINTS_REPORT_LINE_MAX bytes); returns its length.
std::size_t FormatPointsReport(char* out, double rms, double largest, const ParameterSet& set,
                               char separator);

// A fitted point against the fit of the others (leave one out): the best
// combination of the same search over the other fitted points, and the
// point's distance at it.
struct LeftOut {
  bool done = false;              // computed (fitted points, with leave one out)
  double distance = 0;            // metres: the point's result-line distance at `combination`
  std::uint64_t combination = 0;  // 0-based: the fit of the others
};

// One row of the residual table: a point and the best combination's
// evaluation there.
struct PointResidual {
  std::string_view name;
  bool check;             // a check point: listed apart, never marked largest
  double controlX;        // X, Y: the point's control values (metres)
  double controlY;
  Evaluation evaluation;  // x, y computed, and the distance of its result line (metres)
  LeftOut leftOut = {};   // against the fit of the others
  bool excluded = false;  // a fitted point of the file made a check point (--exclude)
  double sigma = 0;       // its standard deviation (metres); 0: none given
};

// Whether a distance (metres) lies beyond the tolerance: strictly greater.
inline bool Beyond(double distance, double tolerance) { return distance > tolerance; }

// The index of the fitted row whose leave-one-out distance is the largest
// of those beyond `tolerance` (the first of equal ones): the likely blunder;
// rows.size() for none.
std::size_t LikelyBlunder(std::span<const PointResidual> rows, double tolerance);

// The residual table, for people: a header, one row per fitted point in
// file order, then (when there are any) the heading "check points" and a
// row per check point. A row holds the name, the computed x and y, dx = x -
// X and dy = y - Y (each held as a double) and the distance, all in metres
// to 4 decimals (0.1 mm, rounded to nearest from the double), the
// distance being the result line's own. Names are left-aligned and padded to
// the widest, counted in UTF-8 code points (one column each; a wide East
// Asian character counts as one); numbers right-aligned. The fitted point of
// the largest distance (the first of equal ones) is marked "<- largest".
// When some distance lies beyond `tolerance` (metres), a column after the
// distance marks each such row "!". When some row was left out (LeftOut),
// the columns "left out (m)" (its distance, 4 decimals), its own "!" column
// when one lies beyond the tolerance, and "fit of the others" (the
// combination, 1-based) follow; blank for rows without. When some row has a
// standard deviation, the column "sigma (m)" (4 decimals) follows the
// distance's marks. An excluded point is listed with the check points,
// marked "excluded". No row ends in a blank.
std::string ResidualTable(std::span<const PointResidual> rows, char separator,
                          double tolerance = std::numeric_limits<double>::infinity());

// The axis values that the kept combinations of --within take, on the
// grid searched (the built-in one unless given).
struct KeptAxes {
  KeptAxes() : KeptAxes(BuiltInGrid()) {}
  explicit KeptAxes(const Grid& grid) {
    for (int a = 0; a < AXIS_COUNT; ++a) seen[a].assign(static_cast<std::size_t>(grid.count(a)), false);
  }

  std::uint64_t kept = 0;
  std::array<std::vector<bool>, AXIS_COUNT> seen;  // value indices that occur, per axis

  void Add(const GridPosition& position) {
    ++kept;
    for (int a = 0; a < AXIS_COUNT; ++a) seen[a][static_cast<std::size_t>(position[a])] = true;
  }
};

// The report of a fit from several points, whatever its format: the best
// combination, its residuals at every point, and what --within kept.
struct PointsFitReport {
  bool within = false;
  double limit = 0;  // --within's limit (metres), with `within`
  Fit fit = Fit::LeastSquares;
  bool weighted = false;        // by the points' standard deviations (PointResidual::sigma)
  double rms = 0, largest = 0;  // the best combination's RMS and largest distance at the fitted points
  double objective = 0;         // its shown objective (the RMS, or the largest distance)
  std::uint64_t combination = 0;  // 0-based
  ParameterSet set{};
  std::span<const PointResidual> rows;  // every point, in file order
  std::span<const std::size_t> lines;   // each row's 1-based line in the file
  const KeptAxes* kept = nullptr;       // with `within`: the kept combinations' axes
  const Grid* grid = &BuiltInGrid();    // the grid searched
  std::string_view proj;                // --proj: the best combination's PROJ pipeline; empty for none
  double tolerance = 0.05;              // metres: residuals beyond it are marked
  bool leaveOneOut = false;             // each fitted point was left out (LeftOut in `rows`)
  // The redundancy: observations (2 per fitted point) against the free axes
  // (those of `grid` with more than one value).
  std::size_t observations = 0;
  int freeAxes = 0;
  // Without --within: the combinations within MARGIN of the best objective
  // (a second search with that limit), their values per axis; null when
  // not searched.
  const KeptAxes* margin = nullptr;
  double marginLimit = 0;  // metres: the shown objective's limit of that search
  bool marginCapped = false;  // that search stopped at MARGIN_KEPT_CAP kept combinations
  std::uint64_t marginSearched = 0;  // combinations it covered (all of the range unless capped)
};

// The margin above the best objective of the combinations that show which
// axes the points pin (10 %), and the most of them counted: past it the
// search stops at the end of the part of the range it is in, and says so
// (each kept combination is evaluated exactly: a fit that holds a 1 m
// blunder has some 10^7 within the margin over the whole grid, and one that
// holds a 100 m blunder finds one in fifty of the lines it evaluates within
// it). Ten thousand combinations show which values every axis takes near
// the best as well as more would.
inline constexpr double MARGIN = 0.10;
inline constexpr std::uint64_t MARGIN_KEPT_CAP = 10000;

// The lines after the residual table (and the summary of --within), each
// ending in LF:
//   "redundancy: <n> observations (2 per fitted point) for <k> free axes"
//   without --within, the summary of the combinations within the margin:
//   "<c> combinations within 10 % of the best (RMS at most <v> m); on each
//   axis ..." and the axis table of KeptSummary, then
//   "not pinned (more than one value within 10 %): dx1 (41 of 41), ..." or
//   "every axis pinned: one value within 10 %";
//   "warning: too few points: <n> observations for <k> free axes" when n < k;
//   "warning: dx1, dy1 take every value of their axis within 10 % of the
//   best: the fit may lie outside the grid";
//   "tolerance <t> m: <a> of <n> fitted points beyond it[, <b> of <m> check
//   points]" (beyond: the residual or the leave-one-out residual);
//   with leave one out, "likely blunder: <name> (<d> m from the fit of the
//   others, beyond the tolerance <t> m)" or "leave one out: every fitted point
//   within the tolerance of the fit of the others".
std::string ClosingLines(const PointsFitReport& report, char separator);

// The PROJ pipeline of --proj as a text line: the pipeline and a line feed,
// so that a shell's $(...) hands it to PROJ as it is. Appended to `text`.
void AppendPipelineLine(std::string& text, std::string_view pipeline);

// The summary after the report of --within: a line with the number of kept
// combinations and the limit, then for every axis of `grid` its least and
// greatest kept value (general rendering) and how many of its values occur
// among the kept ("3 of 51"). With no combination kept, the first line only.
// `axes` was made for `grid`.
std::string KeptSummary(const KeptAxes& axes, const Grid& grid, Fit fit, double limit, char separator,
                        bool weighted = false);
// The same on the built-in grid.
std::string KeptSummary(const KeptAxes& axes, Fit fit, double limit, char separator);
// The summary's table alone: its header and one row per axis.
std::string KeptAxesTable(const KeptAxes& axes, const Grid& grid, char separator);

// The most bytes of a transform line besides the name: two blanks, two
// shortest round-trip renderings (at most 24 bytes: "-2.2250738585072014e-308")
// and the line break.
inline constexpr std::size_t ROUND_TRIP_MAX = 24;
inline constexpr std::size_t TRANSFORM_LINE_VALUES_MAX = 1 + ROUND_TRIP_MAX + 1 + ROUND_TRIP_MAX + 1;

// "<name> <x> <y>" LF: a point carried by one combination, for a tool
// chain. x and y (metres) in the shortest text that reads back as the same
// double (std::to_chars: full stop whatever the locale, an exponent where
// it is shorter, such as 6182315.451234567 or 1e+300). Into out (at least
// name.size() + TRANSFORM_LINE_VALUES_MAX bytes); returns its length.
// With `decimals` from 0 to DECIMALS_MAX (--decimals), x and y instead in
// fixed notation with that many decimals, rounded to nearest from the double.
inline constexpr int SHORTEST_DECIMALS = -1;  // the shortest round-trip form
inline constexpr int DECIMALS_MAX = 12;
std::size_t FormatTransformLine(char* out, std::string_view name, geodesy::PlanePoint point,
                                int decimals = SHORTEST_DECIMALS);

// A point carried by --transform: its name and x, y (metres), and for a
// line with control X, Y their check: dx = x - X, dy = y - Y (each formed
// exactly and held as a double, as the residual table forms them) and the
// distance of the combination's result line.
struct CarriedPoint {
  std::string_view name;
  geodesy::PlanePoint point;
  bool checked = false;  // the line had control X, Y
  double controlX = 0, controlY = 0;
  double distance = 0;   // with `checked`
  // Some point of the run has control X, Y: a table of columns (CSV) has
  // the check's columns, empty for a point without.
  bool checkColumns = false;
  double Dx() const;
  double Dy() const;
};

// The most bytes of a value in fixed notation: the sign, the 309 integer
// digits of the largest double, the point and DECIMALS_MAX decimals; and of
// a line of two values besides the name, in either form.
inline constexpr std::size_t FIXED_COORDINATE_MAX = 1 + 309 + 1 + DECIMALS_MAX;
inline constexpr std::size_t COORDINATE_LINE_VALUES_MAX =
    1 + std::max(ROUND_TRIP_MAX, FIXED_COORDINATE_MAX) + 1 + std::max(ROUND_TRIP_MAX, FIXED_COORDINATE_MAX) + 1;

// The most bytes of a checked transform line besides the name: five values.
inline constexpr std::size_t CHECKED_LINE_VALUES_MAX = 5 * (1 + std::max(ROUND_TRIP_MAX, FIXED_COORDINATE_MAX)) + 1;

// FormatTransformLine of the carried point, and for a checked one its dx,
// dy and distance after y, in the same form: "<name> <x> <y> <dx> <dy>
// <distance>" LF. Into out (at least name.size() + CHECKED_LINE_VALUES_MAX
// bytes); returns its length.
std::size_t FormatTransformLine(char* out, const CarriedPoint& carried, int decimals);

// "<name> <latitude> <longitude>" LF: a plane point carried back by
// --inverse, in decimal degrees (WGS-84), in the shortest round-trip form or
// with `decimals` decimals as FormatTransformLine. Into out (at least
// name.size() + COORDINATE_LINE_VALUES_MAX bytes); returns its length.
std::size_t FormatInverseLine(char* out, std::string_view name, double latitude, double longitude, int decimals);

}  // namespace calibration
