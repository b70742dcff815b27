#include "calibration/output/points_report.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "geodesy/precision.hpp"

namespace calibration {
namespace {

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
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 4);
  std::string s(text, r.ptr);
  std::replace(s.begin(), s.end(), '.', separator);
  return s;
}

// Columns of text as a terminal shows them: one per UTF-8 code point (the
// bytes that do not continue a sequence).
std::size_t Columns(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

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
                                 const ParameterSet& set, char separator) {
  char* p = out;
  p += RenderUnsigned(p, combination + 1);  // numbered from 1
  *p++ = ' ';
  p = Append(p, NamesOf(fit).shown);
  *p++ = '=';
  p += RenderGeneral(p, shown, separator);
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

std::string ResidualTable(std::span<const PointResidual> rows, char separator) {
  constexpr std::size_t NUMBERS = 5;
  constexpr std::string_view HEADERS[1 + NUMBERS] = {"point", "x (m)", "y (m)", "dx (m)", "dy (m)",
                                                     "distance (m)"};
  struct Cells {
    std::string_view name;
    std::array<std::string, NUMBERS> numbers;
  };
  std::vector<Cells> cells;
  cells.reserve(rows.size());
  std::array<std::size_t, 1 + NUMBERS> width{};
  for (std::size_t c = 0; c < width.size(); ++c) width[c] = Columns(HEADERS[c]);
  std::size_t largest = rows.size();  // the fitted row of the largest distance
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PointResidual& r = rows[i];
    using geodesy::Real;
    // dx = x - X and dy = y - Y, each formed exactly and held.
    const double dx = static_cast<double>(Real{r.evaluation.point.X} - r.controlX);
    const double dy = static_cast<double>(Real{r.evaluation.point.Y} - r.controlY);
    cells.push_back({r.name,
                     {Metres(r.evaluation.point.X, separator), Metres(r.evaluation.point.Y, separator),
                      Metres(dx, separator), Metres(dy, separator), Metres(r.evaluation.distance, separator)}});
    width[0] = std::max(width[0], Columns(r.name));
    for (std::size_t c = 0; c < NUMBERS; ++c) width[1 + c] = std::max(width[1 + c], cells.back().numbers[c].size());
    if (!r.check && (largest == rows.size() || r.evaluation.distance > rows[largest].evaluation.distance)) {
      largest = i;
    }
  }

  std::string text;
  PadRight(text, HEADERS[0], width[0]);
  for (std::size_t c = 0; c < NUMBERS; ++c) {
    text += GAP;
    PadLeft(text, HEADERS[1 + c], width[1 + c]);
  }
  text += LF;
  const auto row = [&](std::size_t i) {
    PadRight(text, cells[i].name, width[0]);
    for (std::size_t c = 0; c < NUMBERS; ++c) {
      text += GAP;
      PadLeft(text, cells[i].numbers[c], width[1 + c]);
    }
    if (i == largest) text += "  <- largest";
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

std::string KeptSummary(const KeptAxes& axes, const Grid& grid, Fit fit, double limit, char separator) {
  std::string text;
  if (axes.kept == 0) {
    text += "no combination kept (";
  } else {
    char count[20];  // RenderUnsigned writes at most 20 bytes
    text.append(count, RenderUnsigned(count, axes.kept));
    text += axes.kept == 1 ? " combination kept (" : " combinations kept (";
  }
  text += NamesOf(fit).shown;
  text += " at most " + General(limit, separator) + " m)";
  if (axes.kept == 0) return text + std::string(LF);
  text += "; on each axis the least and greatest kept value and how many of its values occur:";
  text += LF;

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
      least = !any || v < least ? v : least;
      greatest = !any || v > greatest ? v : greatest;
      any = true;
    }
    cells[a] = {General(least, separator), General(greatest, separator),
                std::to_string(occur) + " of " + std::to_string(grid.count(a))};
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

// "<name> <a> <b> ..." LF, the values in the shortest round-trip form or fixed
// with `decimals` decimals (std::to_chars: exact, full stop, no locale).
std::size_t FormatCoordinateLine(char* out, std::string_view name, std::initializer_list<double> values,
                                 int decimals) {
  char* p = Append(out, name);
  for (const double v : values) {
    *p++ = ' ';
    p = decimals == SHORTEST_DECIMALS ? std::to_chars(p, p + ROUND_TRIP_MAX, v).ptr
                                      : std::to_chars(p, p + FIXED_COORDINATE_MAX, v, std::chars_format::fixed,
                                                      decimals).ptr;
  }
  p = Append(p, LF);
  return static_cast<std::size_t>(p - out);
}

}  // namespace

double CarriedPoint::Dx() const { return static_cast<double>(geodesy::Real{point.X} - controlX); }
double CarriedPoint::Dy() const { return static_cast<double>(geodesy::Real{point.Y} - controlY); }

std::size_t FormatTransformLine(char* out, std::string_view name, geodesy::PlanePoint point, int decimals) {
  return FormatCoordinateLine(out, name, {point.X, point.Y}, decimals);
}

std::size_t FormatTransformLine(char* out, const CarriedPoint& c, int decimals) {
  if (!c.checked) return FormatTransformLine(out, c.name, c.point, decimals);
  return FormatCoordinateLine(out, c.name, {c.point.X, c.point.Y, c.Dx(), c.Dy(), c.distance}, decimals);
}

std::size_t FormatInverseLine(char* out, std::string_view name, double latitude, double longitude, int decimals) {
  return FormatCoordinateLine(out, name, {latitude, longitude}, decimals);
}

void AppendPipelineLine(std::string& text, std::string_view pipeline) {
  text += pipeline;
  text += '\n';
}

}  // namespace calibration
