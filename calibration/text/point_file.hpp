#pragma once
// Point files: several points, one a line, as text. Pure: the caller hands in
// the text (whole, or line by line) and gets the points or the first fault;
// nothing here reads a file or writes a message.
//
// Grammar of one line:
//   - A line ends at a line feed; a carriage return just before it (CR LF
//     line ends) is dropped, and so is a UTF-8 byte-order mark at the start of
//     the first line. "#" starts a comment that runs to the end of the line.
//     A line with no field (blank, or a comment only) is skipped.
//   - Fields are separated by runs of blanks, tabs, commas and semicolons
//     ("55, 45;20" holds three fields). No other byte separates: any other
//     control byte (codes 0 to 31 and 127) inside a field makes the line bad.
//   - An optional first field that is not a number: the point's name. A
//     field is a number when it matches the typed-number grammar
//     (calibration/text/typed_number.hpp: full stop, whatever the locale; so
//     "E5" and "." are numbers, never names). A name is printable ASCII or
//     well-formed UTF-8 (no C1 control characters), and does not begin with
//     "*". A point without a name is named by its line number ("7"), which no
//     written name can be, since a name is not a number. Two points of a file
//     must not share a name.
//   - The check mark: a first field beginning with "*". The point is a check
//     point (it takes no part in the objective; the residuals list it apart).
//     The rest of the field is its name ("*K1"), or empty ("*" alone) for an
//     unnamed check point named by its line number. "*55" is a fault (the
//     name would be a number): write "* 55 ..." for an unnamed one. A line
//     without control values has no check mark, and a file of Kind::Control
//     needs at least one point that is not a check point.
//   - Then the values, each a typed number, in one of two forms:
//       ten:  latitude d m s, longitude d m s, axial meridian, height,
//             control X, control Y (the dialogue's order and units);
//       six:  latitude, longitude (decimal degrees), axial meridian, height,
//             control X, control Y.
//     A file of Kind::Transform takes both forms with or without control X
//     and Y (ten or six values, or eight or four); a line with them may be a
//     check point (its X, Y are a check of the carried point).
//     A file of Kind::Plane holds plane points: four values, X, Y (metres,
//     Y as a control Y is taken), axial meridian (degrees), height (metres);
//     no check points.
//   - A field is at most FIELD_MAX bytes long; there is no other limit on a
//     line.
//   - The angles: minutes and seconds lie between -60 and 60 (60 itself
//     excluded); the parts of one angle carry one sign (every part of a
//     southern latitude or a western longitude is negative; a zero written
//     without a sign goes with either, "-0" is negative); the latitude lies
//     within -90 to 90 degrees and the longitude within -180 to 180, as the
//     program forms them ((s / 60 + m) / 60 + d).
//   - The control Y: written with the zone number of its axial meridian in
//     front (calibration/text/zone_easting.hpp: "7413265.2088" in the zone of
//     axial meridian 39), it is taken without it, as the digits that follow
//     ("413265.2088"), and a warning says so. A Y farther than
//     ZONE_REACH_METRES from the axial meridian is a fault.
//   - A longitude more than LONGITUDE_REACH_DEGREES from the axial meridian
//     draws a warning; the point is taken as written.
//
// Faults, each with its 1-based line number and a message that names the
// field by its place on the line (the name counts as field 1) and its
// meaning, quoting it with control bytes and malformed UTF-8 escaped as \xHH:
//   "field 8 (axial meridian): not a number: 39x"
//   "expected 10 or 6 values, found 7"
//   "field 3 (latitude minutes): 60 or more: 75"
// A value fault on a line whose commas between digits would make it a line
// of the other form (six values read as ten) ends with the hint "(the
// decimal point is the full stop; a comma separates fields)", as a wrong
// count does.
// Kind::Malformed: the line is not a point (or the file as a whole has no
// point; line 0). Kind::Overflow: a value lies beyond the double range (the
// typed-number overflow, which a single-point run reports as a floating-point
// overflow); the message then starts with "point <name>: ". On a line, a
// field that is not a number comes first, then a name used twice, then a
// value beyond the double range, then the checks of the values in field
// order.
//
// Warnings, each with its line number and a message in the same form, for a
// point that is taken (a line that faults gives none):
//   "field 11 (control Y): 7413265.2088 begins with the zone number 7 of
//    axial meridian 39; taken as 413265.2088"
//   "fields 5 to 7 (longitude): 6.50 degrees from the axial meridian, more
//    than 4: 45 30 0"
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace calibration {

// Whether the points carry their control X and Y.
enum class PointFileKind {
  Control,    // for calibration: ten or six values a point
  Transform,  // points to transform: eight or four values a point
  Plane,      // SK-42 plane points to carry back (--inverse): X, Y, axial meridian, height
};

// How a line gives its latitude and longitude.
enum class AngleForm {
  Dms,             // degrees, minutes and seconds
  DecimalDegrees,  // one value each, in degrees
};

// One point line, its values as written.
struct PointRecord {
  std::string name;    // as written (check mark removed), or the line number
  bool named;          // false when name is the line number
  std::size_t line;    // 1-based line number
  bool check;          // a check point
  AngleForm form;
  std::size_t count;   // number of values: 10, 6 (Control), 8, 4 (Transform) or 4 (Plane)
  // The values in the line's order, count of them; the rest are zero.
  // Dms: latitude d m s, longitude d m s (deg, arc-min, arc-sec), meridian
  // (deg), height (m)[, control X, control Y (m)].
  // DecimalDegrees: latitude, longitude (deg), meridian (deg), height (m)
  // [, control X, control Y (m)]. A control Y written with its zone number
  // in front is held without it. Plane: X, Y (m), meridian (deg), height (m).
  std::array<double, 10> values;
  // The standard deviation of the control X and Y (metres) when the line
  // gives one after them; 0 when it does not.
  double sigma = 0;
};

// Whether a point line gives control X and Y (ten or six values).
inline bool HasControl(const PointRecord& r) { return r.count == (r.form == AngleForm::Dms ? 10u : 6u); }

struct PointFileError {
  enum class Kind {
    Malformed,  // not a point line, or a file without a point
    Overflow,   // a value beyond the double range
  };
  Kind kind;
  std::size_t line;     // 1-based; 0 for the file as a whole
  std::string message;  // without the file name and line number
};

// Something a point file's line holds that is taken, but may not be what was
// meant.
struct PointFileWarning {
  std::size_t line;     // 1-based
  std::string message;  // without the file name, line number and "warning: "
};

// The standard deviations a line may give (metres), and the range as the
// fault names it: from a tenth of a millimetre, below which no catalogue
// knows its points, to a kilometre, so that a fit's weights stay within a
// ratio of 10^14.
inline constexpr double SIGMA_LEAST_METRES = 1e-4;
inline constexpr double SIGMA_MOST_METRES = 1e3;
inline constexpr const char* SIGMA_RANGE_TEXT = "0.0001 and 1000";

// A longitude farther than this from the axial meridian (degrees) draws a
// warning: a 6-degree zone reaches 3 degrees either side, and points a
// little beyond its edge are often given in its coordinates, but a point
// well outside it usually has the wrong meridian. The projection's series
// is still evaluated for it.
inline constexpr double LONGITUDE_REACH_DEGREES = 4;

// The longest field taken. The typed-number conversion clamps exponents at
// 99999 (typed_number.cpp); that is exact for a mantissa of k digits as long
// as 10^(99999 - k) still overflows and 10^(k - 99999) still rounds to zero,
// i.e. k below about 99,600, so this limit leaves a wide margin.
inline constexpr std::size_t FIELD_MAX = 4096;

// What a line that is not a point does to the file.
enum class LineFaults {
  EndTheFile,   // the first fault is the file's: nothing is taken (--points)
  SkipTheLine,  // the line is skipped, the others taken (--transform); a value
                // beyond the double range still ends the file
};

// A point file taken line by line.
class PointFileParser {
 public:
  explicit PointFileParser(PointFileKind kind, LineFaults faults = LineFaults::EndTheFile)
      : kind_(kind), faults_(faults) {}

  // Takes the next line, without its line feed. Returns the fault if the
  // line is not a point; the parser then takes no more lines (later calls
  // return the same fault), unless it skips bad lines: then the line leaves
  // no trace (its name is free for a later line) and the next is taken.
  std::optional<PointFileError> AddLine(std::string_view line);

  // After the last line: the fault of a file without a point (or, with
  // control values, without a point that is not a check point).
  std::optional<PointFileError> Finish() const;

  const std::vector<PointRecord>& Points() const { return points_; }
  std::vector<PointRecord> TakePoints() { return std::move(points_); }
  // The warnings of the points taken, in line order.
  const std::vector<PointFileWarning>& Warnings() const { return warnings_; }
  std::vector<PointFileWarning> TakeWarnings() { return std::move(warnings_); }

 private:
  // Takes a point that passed every check, with its warnings.
  void Take(PointRecord point, std::vector<std::string> warnings, const char* hint);

  PointFileKind kind_;
  LineFaults faults_;
  std::size_t lines_ = 0;
  bool sawFields_ = false;       // a line with fields has been taken
  char csvSeparator_ = 0;        // after a CSV header: ',' or ';'
  std::size_t csvColumns_ = 0;   // the header's columns
  std::optional<PointFileError> fault_;
  std::vector<PointRecord> points_;
  std::vector<PointFileWarning> warnings_;
  std::unordered_map<std::string, std::size_t> nameLines_;  // name -> its line
};

struct PointFile {
  std::vector<PointRecord> points;         // empty when error is set
  std::optional<PointFileError> error;     // the first fault
  std::vector<PointFileWarning> warnings;  // in line order; empty when error is set
  std::vector<PointFileError> skipped;     // LineFaults::SkipTheLine: the lines skipped, in line order
};

// The whole text of a file: lines end at line feeds; a last line without one
// counts as a line. Skipping bad lines, a file whose every point line was
// skipped has no `error` (the skipped lines say what is wrong); one with no
// point line at all has "no points".
PointFile ParsePointFile(std::string_view text, PointFileKind kind, LineFaults faults = LineFaults::EndTheFile);

// The field as a message quotes it: control bytes, "\" and bytes that are not
// well-formed UTF-8 escaped (\x01, \\), and cut after 40 bytes with "...".
std::string QuoteField(std::string_view field);

}  // namespace calibration
