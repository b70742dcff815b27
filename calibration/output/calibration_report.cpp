/*
 * Lays out one finished fit as a plain-text document, top to bottom: heading, input points,
 * searched grid, fit summary, parameters, residuals and signature lines. The fit itself is not
 * recomputed; figures come from the report structure and the grid it points to, and small helpers
 * turn them into text with the caller's decimal separator. Sections with columns are gathered as
 * rows of strings first, because a column's width is known once its last cell is. The residual
 * table and closing lines come from the points report's own functions.
 */
#include "calibration/output/calibration_report.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "calibration/output/axis_value_text.hpp"
#include "calibration/text/number_text.hpp"

namespace calibration {
namespace {

constexpr std::string_view LF = "\n";

std::string General(double v, char separator) {
  char text[RENDER_MAX];
  return std::string(text, RenderGeneral(text, v, separator));
}

// Fixed decimals, nearest from the double, the full stop then the separator.
std::string Fixed(double v, int decimals, char separator) {
  // Sized for a sign, 309 integer digits, the point and 20 decimals, so `decimals` must not exceed
  // 20.
  char text[1 + 309 + 1 + 20];
  std::string s(text, std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals).ptr);
  std::replace(s.begin(), s.end(), '.', separator);
  return s;
}

std::string Count(std::uint64_t n) {
  char text[20];  // RenderUnsigned writes at most 20 bytes
  return std::string(text, RenderUnsigned(text, n));
}

// Columns of text, one per UTF-8 code point.
std::size_t Columns(std::string_view s) {
  // UTF-8 continuation bytes have the form 10xxxxxx; counting the others counts code points, so a
  // point name in Cyrillic is padded by its letters and not by its bytes.
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Rows of cells as a table: the first `leftColumns` columns and the last
// (words: a role, a unit) left-aligned, the numbers between right-aligned,
// two blanks between columns; no row ends in a blank.
std::string Table(const std::vector<std::vector<std::string>>& rows, std::size_t leftColumns = 1) {
  // The first pass finds the widest cell of each column, the second pads to it. Rows may differ in
  // length, as the widths grow to the longest row.
  std::vector<std::size_t> width;
  for (const auto& row : rows) {
    width.resize(std::max(width.size(), row.size()), 0);
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], Columns(row[c]));
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c != 0) line += "  ";
      const std::size_t pad = width[c] - Columns(row[c]);
      // The last column is judged by the widest row, so the final cell of a shorter row is still
      // aligned as a number unless it is among the left columns.
      if (c < leftColumns || c + 1 == width.size()) {
        line += row[c];
        line.append(pad, ' ');
      } else {
        line.append(pad, ' ');
        line += row[c];
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line;
    text += LF;
  }
  return text;
}

// An angle as its file gave it: degrees, minutes, seconds (decimal degrees
// with zero minutes and seconds).
std::string Angle(double degrees, double minutes, double seconds, char separator) {
  return General(degrees, separator) + " " + General(minutes, separator) + " " + General(seconds, separator);
}

// A scale difference in ppm, to the decimals its axis has in ppm.
std::string Ppm(double v, int decimals, char separator) {
  // Multiplying by 1e6 moves the decimal point six places, so six fewer decimals are needed:
  // -1.8E-7 on an axis of 8 decimals is rounded to 2 and shown as -0.18. An axis with fewer than
  // six decimals is held at 0.
  return General(RoundedToDecimals(v * 1e6, std::max(0, decimals - 6)), separator);
}

}  // namespace

std::string CalibrationReportText(const CalibrationReport& c, char separator) {
  // Both pointers are followed without a test, so the caller must set `fit` and `points` and keep
  // what they refer to alive during the call.
  const PointsFitReport& r = *c.fit;
  const Grid& grid = *r.grid;
  std::string text = "datumfit calibration report";
  text += LF;
  text += Table({{"date:", c.date}, {"version:", c.version}, {"command line:", c.commandLine}, {"point file:", c.file}},
                2);
  text += LF;

  text += "control points (WGS-84 latitude and longitude in degrees, minutes, seconds; axial meridian in "
          "degrees; height above the WGS-84 ellipsoid, SK-42 Gauss-Krueger X and Y in metres):";
  text += LF;
  std::vector<std::vector<std::string>> rows = {
      {"point", "line", "latitude", "longitude", "meridian", "height", "X", "Y", "role"}};
  for (std::size_t i = 0; i < c.points->size(); ++i) {
    const ControlPoint& p = (*c.points)[i];
    const CalibrationInput& in = p.input;
    // Points and rows are paired by index alone; `rows` must have an entry for each point, in the
    // same order.
    const PointResidual& row = r.rows[i];
    // Exclusion is tested before the check mark, so a point carrying both is listed as excluded.
    rows.push_back({p.name, Count(p.line), Angle(in.latDegrees, in.latMinutes, in.latSeconds, separator),
                    Angle(in.lonDegrees, in.lonMinutes, in.lonSeconds, separator), General(in.axialMeridian, separator),
                    General(in.height, separator), Fixed(in.controlX, 4, separator), Fixed(in.controlY, 4, separator),
                    row.excluded ? "excluded" : p.check ? "check" : "fitted"});
  }
  text += Table(rows);
  text += LF;

  text += "grid searched (" + Count(grid.Combinations()) + " combinations; each axis from its start by its step):";
  text += LF;
  rows = {{"axis", "start", "step", "count", "unit"}};
  for (int a = 0; a < AXIS_COUNT; ++a) {
    const SearchAxis& axis = grid.axis(a);
    // The unit follows from the axis's position: everything from WX2 on counts as a rotation.
    // Reordering the axes or adding one after WX2 would need this test, and its twin in the
    // parameter table, changed too.
    const std::string_view unit = a == M1 ? "scale" : (a == WZ1 || a >= WX2) ? "arc-seconds" : "m";
    rows.push_back({std::string(AXIS_NAMES[a]), General(axis.start, separator),
                    General(static_cast<double>(axis.step), separator), Count(static_cast<std::uint64_t>(axis.count)),
                    std::string(unit)});
  }
  // m2 is not one of the searched axes, so its row is added by hand, with "held" in place of a
  // step and a count of 1.
  rows.push_back({"m2", General(grid.m2(), separator), "held", "1", "scale"});
  text += Table(rows);
  text += LF;

  // Each point contributes two observations, so the count is halved: 2 observations read "1
  // point", 14 read "7 points". The combination index is zero-based and is printed one higher.
  text += "fit: " + std::string(NamesOf(r.fit, r.weighted).words) + " over " + Count(r.observations / 2) +
          (r.observations == 2 ? " point" : " points") + ", combination " + Count(r.combination + 1) + " of " +
          Count(grid.Combinations());
  text += LF;
  // The brackets add figures beside the objective: both RMS and largest distance for a weighted
  // fit, the largest distance for plain least squares, otherwise the RMS. Each branch leaves its
  // last unit off because the closing " m)" supplies it.
  text += "objective: " + std::string(NamesOf(r.fit, r.weighted).shown) + "=" + General(r.objective, separator) +
          " m (" + (r.weighted ? "RMS=" + General(r.rms, separator) + " m, largest distance " + General(r.largest, separator)
                   : r.fit == Fit::LeastSquares ? "largest distance " + General(r.largest, separator)
                                                : "RMS=" + General(r.rms, separator)) +
          " m)";
  text += LF;
  // `kept` is dereferenced only under this flag, so a fit made with a limit must provide it.
  if (r.within) {
    text += "kept: --within " + General(r.limit, separator) + " m, " + Count(r.kept->kept) + " combinations";
    text += LF;
  }
  text += LF;

  // The values are printed as the set holds them, without the negation applied for the datum
  // shift, which is why these directions are opposite to those the stages run in.
  text += "parameters (stage one WGS-84 to PZ-90, stage two PZ-90 to SK-42; Molodensky form):";
  text += LF;
  rows = {{"parameter", "value", "unit"}};
  for (int a = 0; a < AXIS_COUNT; ++a) {
    const SearchAxis& axis = grid.axis(a);
    const double v = r.set.*SEARCH_AXES[a].field;
    if (a == M1) {
      rows.push_back({"m1", Ppm(v, AxisDecimals(axis), separator), "ppm"});
    } else {
      rows.push_back({std::string(AXIS_NAMES[a]), AxisValueText(axis, v, separator),
                      (a == WZ1 || a >= WX2) ? "arc-seconds" : "m"});
    }
    // Three empty cells are padded and then stripped by Table, leaving a blank line after m1.
    if (a == M1) rows.push_back({"", "", ""});
  }
  // With no axis to set its precision, m2 takes the decimals of its own value.
  rows.push_back({"m2", Ppm(grid.m2(), FixedDecimals(grid.m2()), separator), "ppm (held)"});
  text += Table(rows);
  text += LF;

  text += "each point at the fit (control X, Y above; x, y computed; residual = distance; tolerance " +
          General(r.tolerance, separator) + " m, ! beyond it):";
  text += LF;
  text += ResidualTable(r.rows, separator, r.tolerance);
  text += LF;
  text += ClosingLines(r, separator);
  text += LF;
  text += "computed by: ______________________________   date: ______________";
  text += LF;
  text += LF;
  text += "checked by:  ______________________________   date: ______________";
  text += LF;
  return text;
}

}  // namespace calibration
