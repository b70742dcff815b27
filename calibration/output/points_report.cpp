/*
 * Turns the results of a point fit into text: lines formatted into a caller's buffer, and tables
 * and summaries returned as strings. The buffer formatters advance a pointer through Append and
 * the renderers and return the length, with no terminating zero and no check of the room left. The
 * tables first collect their cells and column widths, then lay the lines out with PadRight and
 * PadLeft, since a width is known only after the last row. ClosingLines draws on KeptAxesTable and
 * LikelyBlunder for its verdicts. Combination numbers come in counted from 0 and are printed
 * counted from 1.
 */
#include "calibration/output/points_report.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "geodesy/precision.hpp"

namespace calibration {
namespace {

// Returns the new end, so calls chain as p = Append(p, ...). The caller's buffer must have room
// for all of s.
char* Append(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

std::string General(double v, char separator) {
  char text[RENDER_MAX];
  return std::string(text, RenderGeneral(text, v, separator));
}

// Metres to 4 decimals, correctly rounded from the double (std::to_chars
// works in the "C" locale's terms, whatever the program's locale), the
// full stop then replaced by the separator.
std::string Metres(double v, char separator) {
  // The widest text: a sign, 309 integer digits, the point and 4 decimals.
  char text[1 + 309 + 1 + 4];
  // The result's error code needs no test, because the array holds the longest fixed form of a
  // finite double. A small negative value keeps its sign: -0.00001 gives "-0.0000".
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 4);
  std::string s(text, r.ptr);
  std::replace(s.begin(), s.end(), '.', separator);
  return s;
}

// Columns of text as a terminal shows them: one per UTF-8 code point (the
// bytes that do not continue a sequence).
std::size_t Columns(std::string_view s) {
  // A continuation byte has the top bits 10, so masking with 0xC0 gives 0x80. The two bytes C3 A9
  // of an accented e count as one column: C3 masks to C0 and is counted, A9 masks to 80 and is
  // not.
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The min keeps the unsigned subtraction from wrapping when s is wider than the column: width 5
// and 7 columns of text give 5 - 5 = 0 blanks, and the text is written whole.
void PadRight(std::string& line, std::string_view s, std::size_t width) {
  line += s;
  line.append(width - std::min(width, Columns(s)), ' ');
}

void PadLeft(std::string& line, std::string_view s, std::size_t width) {
  line.append(width - std::min(width, Columns(s)), ' ');
  line += s;
}

constexpr std::string_view GAP = "  ";
// The lines of a point file's run end in a line feed alone (the dialogue's keep CR LF).
constexpr std::string_view LF = "\n";

}  // namespace


std::size_t FormatPointsKeptLine(char* out, Fit fit, std::uint64_t combination, double shown,
                                 const ParameterSet& set, char separator, bool weighted) {
  char* p = out;
  p += RenderUnsigned(p, combination + 1);  // numbered from 1
  *p++ = ' ';
  p = Append(p, NamesOf(fit, weighted).shown);
  *p++ = '=';
  p += RenderGeneral(p, shown, separator);
  // The axes follow in the order of AXIS_NAMES; SEARCH_AXES must have the same order, since one
  // index picks both the label and the field.
  for (int a = 0; a < AXIS_COUNT; ++a) {
    *p++ = ' ';
    p = Append(p, AXIS_NAMES[a]);
    *p++ = '=';
    p += RenderGeneral(p, set.*SEARCH_AXES[a].field, separator);
  }
  p = Append(p, LF);
  return static_cast<std::size_t>(p - out);
}

std::size_t FormatPointsReport(char* out, double rms, double largest, const ParameterSet& set,
                               char separator) {
  using points_report_detail::REPORT_LABELS;
  // The order must match REPORT_LABELS. The assertion below compares only the number of entries,
  // so two swapped values would compile and print under each other's label.
  const double values[] = {rms, largest, set.dx1, set.dy1, set.dz1, set.wz1, set.m1};
  static_assert(std::size(values) == std::size(REPORT_LABELS));
  char* p = out;
  for (std::size_t i = 0; i < std::size(values); ++i) {
    p = Append(p, REPORT_LABELS[i]);
    p += RenderGeneral(p, values[i], separator);
  }
  p = Append(p, LF);
  return static_cast<std::size_t>(p - out);
}

// The index of the fitted point lying farthest from the fit of the others, among those beyond the
// tolerance; rows.size() means there is none, and callers must test for it before indexing.
std::size_t LikelyBlunder(std::span<const PointResidual> rows, double tolerance) {
  std::size_t blunder = rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LeftOut& l = rows[i].leftOut;
    if (rows[i].check || !l.done || !Beyond(l.distance, tolerance)) continue;
    // The test for "none yet" comes first, so rows[blunder] is never read past the end. The
    // comparison is strict, so the first of equal distances stays: 0.12, 0.30, 0.30, all beyond
    // the tolerance, gives index 1.
    if (blunder == rows.size() || l.distance > rows[blunder].leftOut.distance) blunder = i;
  }
  return blunder;
}

// Works in two passes: the first fills the cells, widths and column flags from all rows, the
// second writes the header, the fitted rows and then the check points, each group in the order
// given.
std::string ResidualTable(std::span<const PointResidual> rows, char separator, double tolerance) {
  // The columns: the name, five numbers, then those that only some tables
  // have (the marks, the leave-one-out distance and its combination).
  enum Column { NAME, X, Y, DX, DY, DISTANCE, MARK, SIGMA, LEFT_OUT, LEFT_OUT_MARK, OTHERS, COLUMNS };
  constexpr std::string_view HEADERS[COLUMNS] = {"point",        "x (m)",     "y (m)",        "dx (m)",
                                                 "dy (m)",       "distance (m)", "",          "sigma (m)",
                                                 "left out (m)", "",          "fit of the others"};
  // The columns up to the distance are shown in every table; a later one is switched on by the
  // first row that has something for it, and rows without a value leave its cell blank.
  std::array<bool, COLUMNS> shown{};
  for (int c = NAME; c <= DISTANCE; ++c) shown[c] = true;
  std::vector<std::array<std::string, COLUMNS>> cells;
  cells.reserve(rows.size());
  std::array<std::size_t, COLUMNS> width{};
  // Starting from the header widths keeps a column at least as wide as its heading, even when
  // there are no rows.
  for (int c = 0; c < COLUMNS; ++c) width[c] = Columns(HEADERS[c]);
  std::size_t largest = rows.size();  // the fitted row of the largest distance
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PointResidual& r = rows[i];
    using geodesy::Real;
    // dx = x - X and dy = y - Y, each formed exactly and held.
    const double dx = static_cast<double>(Real{r.evaluation.point.X} - r.controlX);
    const double dy = static_cast<double>(Real{r.evaluation.point.Y} - r.controlY);
    std::array<std::string, COLUMNS> row;
    row[NAME] = std::string(r.name);
    row[X] = Metres(r.evaluation.point.X, separator);
    row[Y] = Metres(r.evaluation.point.Y, separator);
    row[DX] = Metres(dx, separator);
    row[DY] = Metres(dy, separator);
    row[DISTANCE] = Metres(r.evaluation.distance, separator);
    // Check points are marked as well; only the search for the largest distance below leaves them
    // out.
    if (Beyond(r.evaluation.distance, tolerance)) {
      row[MARK] = "!";
      shown[MARK] = true;
    }
    // A standard deviation of zero counts as not given: the cell stays empty, and the column is
    // absent when no row has one.
    if (r.sigma > 0) {
      row[SIGMA] = Metres(r.sigma, separator);
      shown[SIGMA] = true;
    }
    if (r.leftOut.done) {
      row[LEFT_OUT] = Metres(r.leftOut.distance, separator);
      char number[20];  // RenderUnsigned writes at most 20 bytes
      row[OTHERS] = std::string(number, RenderUnsigned(number, r.leftOut.combination + 1));
      shown[LEFT_OUT] = shown[OTHERS] = true;
      if (Beyond(r.leftOut.distance, tolerance)) {
        row[LEFT_OUT_MARK] = "!";
        shown[LEFT_OUT_MARK] = true;
      }
    }
    for (int c = 0; c < COLUMNS; ++c) width[c] = std::max(width[c], Columns(row[c]));
    cells.push_back(std::move(row));
    // Until a fitted row is found, largest equals rows.size(), which no row index matches, so a
    // table of check points alone gets no "largest" note. Of equal distances the first is kept.
    if (!r.check && (largest == rows.size() || r.evaluation.distance > rows[largest].evaluation.distance)) {
      largest = i;
    }
  }

  std::string text;
  // A mark column follows its number after one blank; the others after the gap.
  const auto line = [&](const std::array<std::string_view, COLUMNS>& row) {
    PadRight(text, row[NAME], width[NAME]);
    for (int c = X; c < COLUMNS; ++c) {
      if (!shown[c]) continue;
      const bool mark = c == MARK || c == LEFT_OUT_MARK;
      // The mark's column is left-aligned one blank after its number, so "0.1234 !" reads as one
      // item; numbers are right-aligned so that their decimals line up.
      text += mark ? std::string_view(" ") : GAP;
      if (mark) {
        PadRight(text, row[c], width[c]);
      } else {
        PadLeft(text, row[c], width[c]);
      }
    }
  };
  std::array<std::string_view, COLUMNS> header;
  for (int c = 0; c < COLUMNS; ++c) header[c] = HEADERS[c];
  line(header);
  // A header ending in a blank mark column ends without its padding.
  while (text.ends_with(' ')) text.pop_back();
  text += LF;
  const auto row = [&](std::size_t i) {
    std::array<std::string_view, COLUMNS> values;
    for (int c = 0; c < COLUMNS; ++c) values[c] = cells[i][c];
    // The row's start bounds the trimming below, so it cannot reach back into the text of the
    // lines before.
    const std::size_t start = text.size();
    line(values);
    // The notes are added before the trailing blanks are trimmed, so the padding of empty cells
    // stays in front of them and the first note of each row starts at the same column.
    if (i == largest) text += "  <- largest";
    if (rows[i].excluded) text += "  excluded";
    // No padding at the end of a row.
    while (text.size() > start && text.back() == ' ') text.pop_back();
    text += LF;
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].check) row(i);
  }
  if (std::any_of(rows.begin(), rows.end(), [](const PointResidual& r) { return r.check; })) {
    text += "check points (not fitted):";
    text += LF;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].check) row(i);
    }
  }
  return text;
}

std::string KeptSummary(const KeptAxes& axes, const Grid& grid, Fit fit, double limit, char separator,
                        bool weighted) {
  std::string text;
  if (axes.kept == 0) {
    text += "no combination kept (";
  } else {
    char count[20];  // RenderUnsigned writes at most 20 bytes
    text.append(count, RenderUnsigned(count, axes.kept));
    text += axes.kept == 1 ? " combination kept (" : " combinations kept (";
  }
  text += NamesOf(fit, weighted).shown;
  text += " at most " + General(limit, separator) + " m)";
  // With nothing kept the table is left out: its least and greatest would both read as zero
  // although no value occurred.
  if (axes.kept == 0) return text + std::string(LF);
  text += "; on each axis the least and greatest kept value and how many of its values occur:";
  text += LF;
  return text + KeptAxesTable(axes, grid, separator);
}

// One row for each axis, with the kept values read from the flags in axes.seen. The grid must be
// the one the flags were recorded on, because flag k stands for the axis's k-th value.
std::string KeptAxesTable(const KeptAxes& axes, const Grid& grid, char separator) {
  std::string text;
  constexpr std::string_view HEADERS[] = {"axis", "least", "greatest", "values"};
  struct Cells {
    std::string least, greatest, values;
  };
  std::array<Cells, AXIS_COUNT> cells;
  std::array<std::size_t, 4> width{};
  for (std::size_t c = 0; c < width.size(); ++c) width[c] = HEADERS[c].size();
  for (int a = 0; a < AXIS_COUNT; ++a) {
    // The least and greatest by value (every axis steps upward, but this
    // does not count on it).
    double least = 0, greatest = 0;
    bool any = false;
    std::size_t occur = 0;
    for (int k = 0; k < grid.count(a); ++k) {
      if (!axes.seen[a][static_cast<std::size_t>(k)]) continue;
      ++occur;
      const double v = grid.AxisValue(a, k);
      // The !any test lets the first kept value replace the initial 0. Without it, kept values 0.5
      // and 0.7 would give a least value of 0. Both lines must run before any is set.
      least = !any || v < least ? v : least;
      greatest = !any || v > greatest ? v : greatest;
      any = true;
    }
    cells[a] = {General(least, separator), General(greatest, separator),
                std::to_string(occur) + " of " + std::to_string(grid.count(a))};
    // Byte counts serve as column counts here, which agrees with PadLeft and PadRight as long as
    // the axis names and numbers are ASCII.
    width[0] = std::max(width[0], AXIS_NAMES[a].size());
    width[1] = std::max(width[1], cells[a].least.size());
    width[2] = std::max(width[2], cells[a].greatest.size());
    width[3] = std::max(width[3], cells[a].values.size());
  }
  PadRight(text, HEADERS[0], width[0]);
  for (std::size_t c = 1; c < 4; ++c) {
    text += GAP;
    PadLeft(text, HEADERS[c], width[c]);
  }
  text += LF;
  for (int a = 0; a < AXIS_COUNT; ++a) {
    PadRight(text, AXIS_NAMES[a], width[0]);
    text += GAP;
    PadLeft(text, cells[a].least, width[1]);
    text += GAP;
    PadLeft(text, cells[a].greatest, width[2]);
    text += GAP;
    PadLeft(text, cells[a].values, width[3]);
    text += LF;
  }
  return text;
}

std::string KeptSummary(const KeptAxes& axes, Fit fit, double limit, char separator) {
  return KeptSummary(axes, BuiltInGrid(), fit, limit, separator);
}

namespace {

std::string Count(std::uint64_t n) {
  char text[20];  // RenderUnsigned writes at most 20 bytes
  return std::string(text, RenderUnsigned(text, n));
}

// "a, b and c" of the names.
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last name is joined by "and", the earlier ones by commas: two names give "dx1 and dy1",
    // and a single name stands alone.
    if (i != 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

// The lines come in a fixed order: weighting, redundancy, the margin table and unpinned axes,
// warnings, the tolerance count, and the leave-one-out verdict. Parts that do not apply to the
// report are left out.
std::string ClosingLines(const PointsFitReport& r, char separator) {
  std::string text;
  if (r.weighted) {
    // The least standard deviation of the fitted points: weight 1.
    double least = 0;
    for (const PointResidual& p : r.rows) {
      // Zero stands for "none found yet", which cannot clash with a real value because only
      // positive standard deviations are taken.
      if (!p.check && p.sigma > 0 && (least == 0 || p.sigma < least)) least = p.sigma;
    }
    // With s0 = 0.01 and sigma = 0.02, least squares weights the square by (0.5)^2 = 0.25, while
    // the other fit weights the distance by 0.5.
    text += "weighted by the standard deviations: each point's " +
            std::string(r.fit == Fit::LeastSquares ? "square by (s0 / sigma)^2" : "distance by s0 / sigma") +
            ", s0 = " + Metres(least, separator) + " m the least; " + NamesOf(r.fit, true).shown + "=" +
            General(r.objective, separator) + " m";
    text += LF;
  }
  text += "redundancy: " + Count(r.observations) + " observations (2 per fitted point) for " +
                     Count(static_cast<std::uint64_t>(r.freeAxes)) +
                     (r.freeAxes == 1 ? " free axis" : " free axes");
  text += LF;
  std::vector<std::string> every;  // the free axes that take every value of their range
  // Without a margin count this block is skipped and the list of fully used axes stays empty, so
  // the warning that depends on it is not given either. When margin is set, grid must be set too.
  if (r.margin != nullptr) {
    const KeptAxes& m = *r.margin;
    text += Count(m.kept) + (m.kept == 1 ? " combination" : " combinations") + " within 10 % of the best (" +
            std::string(NamesOf(r.fit, r.weighted).shown) + " at most " + General(r.marginLimit, separator) + " m)";
    // A capped count covers only the first marginSearched combinations, so the line says so; the
    // table and the pinning verdict below rest on that part alone.
    if (r.marginCapped) {
      text += ", counted to the cap of " + Count(MARGIN_KEPT_CAP) + " in the first " + Count(r.marginSearched) +
              " combinations of the range";
    }
    text += "; on each axis the least and greatest of them and how many of its values occur:";
    text += LF;
    text += KeptAxesTable(m, *r.grid, separator);
    std::vector<std::string> loose;
    for (int a = 0; a < AXIS_COUNT; ++a) {
      // This counts over all of seen[a], whereas the table stops at grid->count(a); the two
      // numbers agree as long as no flag beyond the axis's count is set.
      const auto occur = static_cast<std::uint64_t>(std::count(m.seen[a].begin(), m.seen[a].end(), true));
      // Leaving here also keeps an axis with a single value out of the list of axes that take
      // every value: 1 of 1 is held, not loose.
      if (occur <= 1) continue;
      loose.push_back(std::string(AXIS_NAMES[a]) + " (" + Count(occur) + " of " +
                      Count(static_cast<std::uint64_t>(r.grid->count(a))) + ")");
      if (occur == static_cast<std::uint64_t>(r.grid->count(a))) every.emplace_back(AXIS_NAMES[a]);
    }
    text += loose.empty() ? std::string("every axis pinned: one value within 10 % of the best")
                          : "not pinned (more than one value within 10 % of the best): " + Listed(loose);
    text += LF;
  }
  // Each fitted point gives two observations, so with 7 free axes 3 points (6 observations) bring
  // the warning and 4 points (8) do not. Equal numbers pass without it.
  if (r.observations < static_cast<std::size_t>(r.freeAxes)) {
    text += "warning: too few points: " + Count(r.observations) + " observations for " +
            Count(static_cast<std::uint64_t>(r.freeAxes)) + " free axes; the fit does not pin the grid";
    text += LF;
  }
  if (!every.empty()) {
    text += "warning: " + Listed(every) + (every.size() == 1 ? " takes" : " take") +
            " every value of " + (every.size() == 1 ? "its axis" : "their axes") +
            " within 10 % of the best: the points do not pin " + (every.size() == 1 ? "it" : "them") +
            ", and the fit may lie outside the grid";
    text += LF;
  }
  std::uint64_t fitted = 0, fittedBeyond = 0, checks = 0, checksBeyond = 0;
  for (const PointResidual& p : r.rows) {
    // A point counts once if either distance is beyond the tolerance. One that fits well only
    // because it pulled the fit towards itself is thus still counted through its leave-one-out
    // distance.
    const bool beyond = Beyond(p.evaluation.distance, r.tolerance) || (p.leftOut.done && Beyond(p.leftOut.distance, r.tolerance));
    (p.check ? checks : fitted) += 1;
    (p.check ? checksBeyond : fittedBeyond) += beyond ? 1 : 0;
  }
  text += "tolerance " + General(r.tolerance, separator) + " m: " + Count(fittedBeyond) + " of " + Count(fitted) +
          (fitted == 1 ? " fitted point" : " fitted points");
  if (checks != 0) text += " and " + Count(checksBeyond) + " of " + Count(checks) + (checks == 1 ? " check point" : " check points");
  text += " beyond it";
  text += LF;
  if (r.leaveOneOut) {
    const std::size_t blunder = LikelyBlunder(r.rows, r.tolerance);
    // An index equal to the number of rows is LikelyBlunder's "none", so b may be bound only in
    // the other branch.
    if (blunder == r.rows.size()) {
      text += "leave one out: every fitted point within the tolerance of the fit of the others";
    } else {
      const PointResidual& b = r.rows[blunder];
      text += "likely blunder: " + std::string(b.name) + " (" + Metres(b.leftOut.distance, separator) +
              " m from the fit of the others, beyond the tolerance " + General(r.tolerance, separator) + " m)";
    }
    text += LF;
  }
  return text;
}

namespace {

// "<name> <a> <b> ..." LF, the values in the shortest round-trip form or fixed
// with `decimals` decimals (std::to_chars: exact, full stop, no locale).
std::size_t FormatCoordinateLine(char* out, std::string_view name, std::initializer_list<double> values,
                                 int decimals) {
  char* p = Append(out, name);
  for (const double v : values) {
    *p++ = ' ';
    // The value SHORTEST_DECIMALS selects the shortest form: 0.1 gives "0.1", while 3 decimals
    // give "0.100". The end passed to std::to_chars is a fixed distance from p, not the end of the
    // buffer, so out must have that much room at each value.
    p = decimals == SHORTEST_DECIMALS ? std::to_chars(p, p + ROUND_TRIP_MAX, v).ptr
                                      : std::to_chars(p, p + FIXED_COORDINATE_MAX, v, std::chars_format::fixed,
                                                      decimals).ptr;
  }
  p = Append(p, LF);
  return static_cast<std::size_t>(p - out);
}

}  // namespace

// The subtraction is done in geodesy::Real and only its result is narrowed to double. The sign is
// that of the table's dx: carried minus control, so 100.25 against 100.00 gives 0.25.
double CarriedPoint::Dx() const { return static_cast<double>(geodesy::Real{point.X} - controlX); }
double CarriedPoint::Dy() const { return static_cast<double>(geodesy::Real{point.Y} - controlY); }

std::size_t FormatTransformLine(char* out, std::string_view name, geodesy::PlanePoint point, int decimals) {
  return FormatCoordinateLine(out, name, {point.X, point.Y}, decimals);
}

// A point without control coordinates gets two numbers after its name, a checked one five: X, Y,
// dx, dy and the distance. The number of fields therefore tells the two kinds of line apart.
std::size_t FormatTransformLine(char* out, const CarriedPoint& c, int decimals) {
  if (!c.checked) return FormatTransformLine(out, c.name, c.point, decimals);
  return FormatCoordinateLine(out, c.name, {c.point.X, c.point.Y, c.Dx(), c.Dy(), c.distance}, decimals);
}

// Latitude comes before longitude, and both get the same number of decimals.
std::size_t FormatInverseLine(char* out, std::string_view name, double latitude, double longitude, int decimals) {
  return FormatCoordinateLine(out, name, {latitude, longitude}, decimals);
}

void AppendPipelineLine(std::string& text, std::string_view pipeline) {
  text += pipeline;
  text += '\n';
}

}  // namespace calibration
