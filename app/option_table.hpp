#pragma once
// The command line's options, each written once: one row names the option
// and its value, gives its texts for --help and for the manual page, and
// points to the function that decodes its value. The decoding (options),
// the usage text and the manual page (help_text) all read this table, so an
// option is added as one row and its decoding function.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/model/objective.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/model/parameter_set.hpp"
#include "calibration/output/points_report.hpp"
#include "calibration/output/report_writer.hpp"

namespace app {

// The decoded command line. Without arguments the program runs the whole
// grid, as it always has.
struct Options {
  std::uint64_t first = 1;  // first combination (1-based)
  std::uint64_t count = 0;  // combinations from `first` on; 0 before decoding sets it
  bool best = false;        // --best: no result lines, the best combination's line after the report
  bool within = false;      // --within: only the lines within `withinMetres`
  double withinMetres = 0;  // metres, >= 0 (with --points: the RMS, or the largest distance)
  // --points: the point file ("-": standard input) that replaces the
  // dialogue; empty for the dialogue.
  std::string points;
  calibration::Fit fit = calibration::Fit::LeastSquares;  // --fit, with --points
  // --transform: a file of points without control values, carried by the
  // combination `combination` (1-based, --combination); empty for none.
  std::string transform;
  std::uint64_t combination = 0;
  // --parameters: the JSON report of a fit whose twelve values carry the
  // points instead (a file, "-" for standard input); empty for none.
  std::string parameters;
  // --values: the twelve values given on the command line; none for none.
  std::optional<calibration::ParameterSet> values;
  // --axis, --m2: the grid searched; none for the built-in grid.
  std::optional<calibration::Grid> grid;
  // The format of the records of --best, --within, --points and --transform
  // (--json: JSON Lines); the result stream has one.
  calibration::ReportFormat format = calibration::ReportFormat::Text;
  // --plot: the residual map's file (SVG), with --points; empty for none.
  std::string plot;
  // --proj: the PROJ pipeline of the combination, with --points or --transform.
  bool proj = false;
  // --inverse: --transform's file holds SK-42 plane points, carried back.
  bool inverse = false;
  // --decimals: the decimals of --transform's values; SHORTEST_DECIMALS for
  // the shortest round-trip form.
  int decimals = calibration::SHORTEST_DECIMALS;
  // --tolerance: the residual (metres) beyond which --points marks a point.
  double tolerance = 0.05;
  // --leave-one-out: each fitted point against the fit of the others.
  bool leaveOneOut = false;
  // --exclude: names of points of --points' file fitted as check points.
  std::vector<std::string> exclude;
  // --report: the calibration report's file (text), with --points; empty for none.
  std::string report;
  // The command line as typed (the program's name and each argument,
  // quoted where a shell needs it), for the calibration report.
  std::string commandLine;
};

// What decoding has gathered so far: the record, and what the checks across
// options (after the last argument) need.
struct Decoding {
  Options options;
  std::string_view firstText;  // the value of the last --first as typed, for its message
  bool haveCount = false;      // --count was given
  bool haveFit = false;        // --fit was given
  bool haveTolerance = false;  // --tolerance was given
  std::string_view combinationText;  // the value of --combination as typed, for its message
  std::string_view formatOption;     // the option that chose a format besides text ("--json"), for its message
  // --axis and --m2 as given so far (the last one for a name wins), from the
  // built-in grid's; the grid is made from them after the last argument.
  calibration::GridAxes axes = calibration::SEARCH_AXES;
  double m2 = calibration::M2;
  bool gridGiven = false;
  std::string_view valuesOption;  // the option that gave the values ("--parameters", "--values"), for its message
};

// Decodes an option's value (empty for an option that takes none) into
// `decoding`. Returns what is wrong with it, as the message after
// "datumfit: ", or an empty string.
using DecodeValue = std::string (*)(std::string_view value, Decoding& decoding);

// An option that ends the program at once with a text on standard output.
enum class Action {
  None,     // the option is decoded into the record and the run goes on
  Help,     // the usage text
  Version,  // the version line
};

struct OptionRow {
  std::string_view name;   // "--first"
  std::string_view value;  // the value's placeholder ("N"); empty when the option takes none
  // Options of one group exclude each other (the synopsis writes them as
  // [--a | --b V]); empty for none.
  std::string_view group;
  std::string_view summary;  // --help: plain text, wrapped to the usage's width
  std::string_view manual;   // the manual page: the entry's text, in roff
  Action action;             // Action::None: decoded by `decode`
  DecodeValue decode;        // nullptr for an action
  // "-h": the same option in one letter, named in `summary` and `manual`; empty for none.
  std::string_view shortName = {};
};

// The table holds at most this many rows (decoding marks the options given
// in a fixed set of bits: a run without arguments allocates nothing before
// the run's own ENOMEM path is armed).
inline constexpr std::size_t MAX_OPTIONS = 64;

// The rows in the order of the usage text and the manual page: the options
// of a run, then the actions.
std::span<const OptionRow> OptionTable();

// The row named `name` ("--first", or a short name such as "-h"), or nullptr.
const OptionRow* FindOption(std::string_view name);

}  // namespace app
