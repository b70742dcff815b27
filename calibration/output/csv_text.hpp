#pragma once
// CSV text (RFC 4180) for other programs: comma-separated fields, a header
// row, each record ended by a line feed. Numbers with the full stop whatever
// the locale, in the shortest form that reads back as the same double, or
// fixed with a number of decimals (--decimals).
#include <span>
#include <string>
#include <string_view>

#include "calibration/output/points_report.hpp"

namespace calibration {

// Appends a field: as it is, or in double quotes with each quote doubled
// when it holds a comma, a semicolon, a quote, a line break, or blanks at
// either end (which a reader would drop).
void AppendCsvField(std::string& text, std::string_view field);

// Appends a number (finite): the shortest round-trip form, or fixed with
// `decimals` decimals (0 to DECIMALS_MAX).
void AppendCsvNumber(std::string& text, double v, int decimals = SHORTEST_DECIMALS);

// The residual table of a fit as CSV: the header row
// "name,check,X,Y,x,y,dx,dy,distance,beyond", then a row per point in file
// order (check 1 for a check point, else 0), the values as the table forms
// them, in the shortest round-trip form; beyond 1 where the distance lies
// beyond `tolerance` (metres), as the table's "!" marks it, else 0. With
// `leaveOneOut` (each fitted point was left out: LeftOut in `rows`) the
// header goes on ",left out,others,left out beyond": the point's distance
// from the fit of the others (metres), that fit's combination (1-based) and
// 1 where that distance lies beyond the tolerance, else 0; three empty
// fields for a row not left out (a check point). A `weighted` fit's table
// ends with ",sigma": each point's standard deviation (metres), empty for a
// check point without one. The first nine columns stay as they were, so
// that a reader of those reads on unchanged.
std::string ResidualCsv(std::span<const PointResidual> rows, double tolerance, bool leaveOneOut,
                        bool weighted = false);

// The header of --transform's CSV: "name,x,y", with ",X,Y,dx,dy,distance"
// when `checkColumns` (some line had control X, Y); "name,latitude,longitude"
// for --inverse.
std::string TransformCsvHeader(bool inverse, bool checkColumns);

// A row of --transform: the name, x, y and, with `checkColumns`, the
// check's five values (empty fields for a point without control X, Y).
std::string TransformCsvRow(const CarriedPoint& carried, bool checkColumns, int decimals);

// A row of --inverse: the name, latitude, longitude.
std::string InverseCsvRow(std::string_view name, double latitude, double longitude, int decimals);

}  // namespace calibration
