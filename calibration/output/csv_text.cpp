/*
 * Builds the CSV text as strings, which the caller writes out; no state is kept between calls.
 * Names go through AppendCsvField, which decides on the quotes, and reals through AppendCsvNumber,
 * which renders them with std::to_chars. The row builders put a comma before each cell after the
 * first, so a row must write the commas of an optional column even when its cells are empty, or it
 * no longer lines up with its header.
 */
#include "calibration/output/csv_text.hpp"

#include <charconv>
#include <initializer_list>

#include "calibration/text/number_text.hpp"
#include "geodesy/precision.hpp"

namespace calibration {

void AppendCsvField(std::string& text, std::string_view field) {
  // The empty() test keeps front() and back() off an empty view; an empty field is written as
  // nothing, without quotes. A field a"b becomes "a""b".
  const bool quoted = field.find_first_of(",;\"\r\n") != std::string_view::npos ||
                      (!field.empty() && (field.front() == ' ' || field.front() == '\t' || field.back() == ' ' ||
                                          field.back() == '\t'));
  if (!quoted) {
    text += field;
    return;
  }
  text += '"';
  for (const char c : field) {
    if (c == '"') text += '"';
    text += c;
  }
  text += '"';
}

void AppendCsvNumber(std::string& text, double v, int decimals) {
  char number[FIXED_COORDINATE_MAX];
  // std::to_chars writes no terminating zero, so the text's length comes from the returned end.
  // With 3 decimals 1.5 gives 1.500, in the shortest form 1.5.
  const char* end = decimals == SHORTEST_DECIMALS
                        ? std::to_chars(number, number + sizeof number, v).ptr
                        : std::to_chars(number, number + sizeof number, v, std::chars_format::fixed, decimals).ptr;
  text.append(number, static_cast<std::size_t>(end - number));
}

namespace {

void AppendRow(std::string& text, std::string_view name, std::initializer_list<double> values, int decimals) {
  AppendCsvField(text, name);
  for (const double v : values) {
    text += ',';
    AppendCsvNumber(text, v, decimals);
  }
}

}  // namespace

std::string ResidualCsv(std::span<const PointResidual> rows, double tolerance, bool leaveOneOut, bool weighted) {
  std::string text = leaveOneOut ? "name,check,X,Y,x,y,dx,dy,distance,beyond,left out,others,left out beyond"
                                 : "name,check,X,Y,x,y,dx,dy,distance,beyond";
  text += weighted ? ",sigma\n" : "\n";
  for (const PointResidual& r : rows) {
    // dx = x - X and dy = y - Y formed exactly and held, as the table forms them.
    const double dx = static_cast<double>(geodesy::Real{r.evaluation.point.X} - r.controlX);
    const double dy = static_cast<double>(geodesy::Real{r.evaluation.point.Y} - r.controlY);
    AppendCsvField(text, r.name);
    text += r.check ? ",1" : ",0";
    for (const double v : {r.controlX, r.controlY, r.evaluation.point.X, r.evaluation.point.Y, dx, dy,
                           r.evaluation.distance}) {
      text += ',';
      AppendCsvNumber(text, v);
    }
    text += Beyond(r.evaluation.distance, tolerance) ? ",1" : ",0";
    if (leaveOneOut) {
      if (r.leftOut.done) {
        text += ',';
        AppendCsvNumber(text, r.leftOut.distance);
        char number[20];  // RenderUnsigned writes at most 20 bytes
        text += ',';
        // The combination is held 0-based and written 1-based: 0 comes out as 1.
        text.append(number, RenderUnsigned(number, r.leftOut.combination + 1));
        text += Beyond(r.leftOut.distance, tolerance) ? ",1" : ",0";
      } else {
        // Three commas open the three leave-one-out cells and leave them empty, so that sigma, if
        // it follows, stays in its own column.
        text += ",,,";
      }
    }
    if (weighted) {
      text += ',';
      // The comma is already written, so a sigma of 0 leaves an empty cell and not a missing one.
      if (r.sigma > 0) AppendCsvNumber(text, r.sigma);
    }
    text += '\n';
  }
  return text;
}

std::string TransformCsvHeader(bool inverse, bool checkColumns) {
  if (inverse) return "name,latitude,longitude\n";
  return checkColumns ? "name,x,y,X,Y,dx,dy,distance\n" : "name,x,y\n";
}

std::string TransformCsvRow(const CarriedPoint& c, bool checkColumns, int decimals) {
  std::string text;
  AppendRow(text, c.name, {c.point.X, c.point.Y}, decimals);
  if (checkColumns) {
    if (c.checked) {
      for (const double v : {c.controlX, c.controlY, c.Dx(), c.Dy(), c.distance}) {
        text += ',';
        AppendCsvNumber(text, v, decimals);
      }
    } else {
      // Five commas for the five check values: with name, x and y the row has eight cells, as many
      // as the header.
      text += ",,,,,";
    }
  }
  return text + '\n';
}

std::string InverseCsvRow(std::string_view name, double latitude, double longitude, int decimals) {
  std::string text;
  AppendRow(text, name, {latitude, longitude}, decimals);
  return text + '\n';
}

}  // namespace calibration
