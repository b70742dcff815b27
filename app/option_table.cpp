/*
 * Defines the command line's options as one table and decodes their values. Each row ties an
 * option's name and help texts to a Decode function, which takes the value's text and the shared
 * Decoding and returns an empty string on success or the message to show. A decoder writes to the
 * Decoding only once its value has passed, so a refused value leaves it unchanged. Each one judges
 * its own value alone; what depends on the grid, on a file or on other options is left to the
 * caller, for which the decoders note what was given. The table's order is also the order of the
 * help texts.
 */
#include "app/option_table.hpp"

#include <optional>

#include "app/argument_text.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/model/parameter_values.hpp"
#include "calibration/text/typed_number.hpp"

namespace app {
namespace {

using calibration::GRID_COMBINATIONS_MAX;

// A whole number of decimal digits, at most GRID_COMBINATIONS_MAX + 1
// (larger values saturate there, so that range checks against any grid
// still see them as too large; their messages quote the digits as typed).
std::optional<std::uint64_t> ParseCount(std::string_view text) {
  // Without this test an empty text would pass the loop and count as 0.
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : text) {
    // Signs, blanks, points and exponents are refused too, so "+5" and "1e3" are not whole numbers
    // here.
    if (c < '0' || c > '9') return std::nullopt;
    // Above MAX / 10 one more digit passes MAX; up to it, v * 10 + 9 stays
    // within 64 bits.
    if (v > GRID_COMBINATIONS_MAX / 10) {
      // Goes on with the loop instead of returning, so that a later character that is no digit
      // still makes the text invalid, however long the number before it is.
      v = GRID_COMBINATIONS_MAX + 1;
      continue;
    }
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Catches the digit that first passes the limit. Were the maximum 100, "1057" would go 1, 10,
    // then 105, stored as 101; 101 is above 100 / 10, so the 7 leaves it at 101.
    if (v > GRID_COMBINATIONS_MAX) v = GRID_COMBINATIONS_MAX + 1;
  }
  return v;
}

// --- The decoding of each option's value ---------------------------------

std::string DecodeFirst(std::string_view value, Decoding& d) {
  const std::optional<std::uint64_t> n = ParseCount(value);
  if (!n) return "--first needs a whole number, not " + QuotedArgument(value);
  if (*n == 0) return "--first counts combinations from 1, not " + QuotedArgument(value);
  d.options.first = *n;
  // A saturated number has lost its digits, so the text is kept beside it for messages that quote
  // what was typed.
  d.firstText = value;
  return "";
}

// Refuses 0, since a range must hold at least one combination. As with --first, a count too large
// for the grid passes here, saturated by ParseCount if need be.
std::string DecodeCount(std::string_view value, Decoding& d) {
  const std::optional<std::uint64_t> n = ParseCount(value);
  if (!n) return "--count needs a whole number, not " + QuotedArgument(value);
  if (*n == 0) return "--count 0 leaves no combination to take";
  d.options.count = *n;
  // Leaving the option out means the rest of the grid, so a given count has to be told apart from
  // a missing one.
  d.haveCount = true;
  return "";
}

// An option without a value has the same signature as the others, so that one function pointer
// type serves the whole table; the value parameter stays unnamed and is ignored.
std::string DecodeBest(std::string_view, Decoding& d) {
  d.options.best = true;
  return "";
}

// A distance in metres, written as a typed number of the dialogue (of any
// length: an argument has no 64-byte cut).
std::string DecodeWithin(std::string_view value, Decoding& d) {
  const calibration::TypedNumber n = calibration::ParseTypedNumber(value);
  // An empty argument is refused here whatever status the parser gives it. A number too large for
  // a double has a status other than Ok and gets this same message.
  if (value.empty() || n.status != calibration::TypedNumber::Status::Ok) {
    return "--within needs a distance in metres, not " + QuotedArgument(value);
  }
  // Zero is allowed and keeps only combinations with distance 0; a negative zero passes as well,
  // since it does not compare below 0.
  if (n.value < 0) return "--within needs a distance of at least 0, not " + QuotedArgument(value);
  // A separate flag is needed because 0 is a valid limit and so cannot stand for "not given".
  d.options.within = true;
  d.options.withinMetres = n.value;
  return "";
}

// Only an empty name is refused. The file is not opened here, so a name that does not exist
// passes, and "-" is stored as it stands for the caller to take as standard input.
std::string DecodePoints(std::string_view value, Decoding& d) {
  if (value.empty()) return "--points needs a file name ('-' for standard input)";
  d.options.points = std::string(value);
  return "";
}

// The two words must match exactly, in lower case and in full; an empty value falls through to the
// message like any other word.
std::string DecodeFit(std::string_view value, Decoding& d) {
  if (value == "squares") {
    d.options.fit = calibration::Fit::LeastSquares;
  } else if (value == "max") {
    d.options.fit = calibration::Fit::LeastMaximum;
  } else {
    return "--fit needs squares or max, not " + QuotedArgument(value);
  }
  // squares is also the default, so the stored fit alone cannot show whether the option was typed;
  // this flag does, whichever of the two was chosen.
  d.haveFit = true;
  return "";
}

// Stored apart from the name of --points, so giving both options leaves both set; the table's
// common group "input" is what marks them as alternatives.
std::string DecodeTransform(std::string_view value, Decoding& d) {
  if (value.empty()) return "--transform needs a file name ('-' for standard input)";
  d.options.transform = std::string(value);
  return "";
}

// Decoded like --first: counted from 1, saturated when too large, with the typed digits kept
// because the grid's size is not settled until all the options have been read.
std::string DecodeCombination(std::string_view value, Decoding& d) {
  const std::optional<std::uint64_t> n = ParseCount(value);
  if (!n) return "--combination needs a whole number, not " + QuotedArgument(value);
  if (*n == 0) return "--combination counts combinations from 1, not " + QuotedArgument(value);
  d.options.combination = *n;
  d.combinationText = value;
  return "";
}

std::string DecodeParameters(std::string_view value, Decoding& d) {
  if (value.empty()) return "--parameters needs a file name ('-' for standard input)";
  d.options.parameters = std::string(value);
  // --parameters and --values are two ways to supply the same twelve numbers; this records the
  // option's spelling, and the later of the two on the command line overwrites it.
  d.valuesOption = "--parameters";
  return "";
}

std::string DecodeValues(std::string_view value, Decoding& d) {
  // The list is parsed and checked as a whole: either there is a set to store, or `fault` says
  // what is wrong and the message adds the full form of the list. No partly filled set reaches the
  // options.
  const calibration::ParameterValues v = calibration::ParameterSetFromList(value);
  if (!v.set) return "--values: " + v.fault + " (give dx1=V,dy1=V,dz1=V,wz1=V,m1=V,dx2=V,dy2=V,dz2=V,wx2=V,wy2=V,wz2=V,m2=V)";
  d.options.values = v.set;
  d.valuesOption = "--values";
  return "";
}

// A grid value: a typed number of the dialogue, of any length, finite.
// `what` names it in the message ("--axis dx1: START").
template <class Parse>
std::string DecodeReal(std::string_view text, std::string_view what, Parse parse, auto& value) {
  // The result type depends on the parser passed in: ParseTypedNumber serves START and --m2,
  // ParseTypedExtended serves STEP. Both results must offer `status`, with the values of
  // TypedNumber::Status, and `value`.
  const auto n = parse(text);
  if (text.empty() || n.status == calibration::TypedNumber::Status::Invalid) {
    return std::string(what) + " needs a number, not " + QuotedArgument(text);
  }
  // Kept apart from the invalid case because the text is a proper number, only too large; telling
  // the user that a number is needed would mislead.
  if (n.status == calibration::TypedNumber::Status::Overflow) {
    return std::string(what) + " " + QuotedArgument(text) + " is not finite (beyond the double range)";
  }
  // The target is written on this path alone, so after a message the caller's variable still has
  // its former value.
  value = n.value;
  return "";
}

// NAME=START:STEP:COUNT: START rounded once to a double, STEP to the
// extended type (the values accumulate as the built-in axes' do), COUNT a
// whole number from 1 to AXIS_VALUES_MAX. The last --axis of a name wins.
std::string DecodeAxis(std::string_view value, Decoding& d) {
  // Built before any parsing because two checks return it: a missing equals sign and a wrong
  // number of colons.
  const std::string form = "--axis needs NAME=START:STEP:COUNT, not " + QuotedArgument(value);
  // The first equals sign ends the name; a further one would land in START, STEP or COUNT and be
  // refused there as part of a number.
  const std::size_t eq = value.find('=');
  if (eq == std::string_view::npos) return form;
  const std::string_view name = value.substr(0, eq);
  // Stays -1 when no name matches. The comparison is exact, so "DX1", "dx1 " and an empty name are
  // all unknown axes.
  int axis = -1;
  for (int a = 0; a < calibration::AXIS_COUNT; ++a) {
    if (calibration::AXIS_NAMES[a] == name) axis = a;
  }
  if (axis < 0) {
    // m2 is a parameter in the report but not an axis of the grid, so this likely mistake gets a
    // hint that names the right option instead of the general one.
    return "--axis: unknown axis " + QuotedArgument(name) +
           (name == "m2" ? std::string(" (m2 is one value: --m2)") : std::string(" (see --help)"));
  }
  std::string_view parts[3];
  std::string_view rest = value.substr(eq + 1);
  for (int i = 0; i < 3; ++i) {
    const std::size_t colon = rest.find(':');
    // True when the colons are wrong: the first two parts need one after them, the third must have
    // none. "0:5" fails at i = 1, where no colon is left; "0:5:3:1" fails at i = 2, where one is
    // left over; "0:5:3" gives the parts 0, 5 and 3.
    if ((i < 2) == (colon == std::string_view::npos)) return form;
    // For the third part `colon` is npos, and substr then takes all that remains. Parts may be
    // empty, as in "::", and are refused later by the number checks.
    parts[i] = rest.substr(0, colon);
    rest = i < 2 ? rest.substr(colon + 1) : std::string_view{};
  }
  const std::string what = "--axis " + std::string(name);
  // Starts from the built-in axis, not from an earlier --axis of the same name, so nothing of that
  // one carries over and a field other than start, step and count keeps its built-in value.
  // Working on a copy leaves d.axes as it was if a later part is refused.
  calibration::SearchAxis a = calibration::SEARCH_AXES[axis];
  if (std::string m = DecodeReal(parts[0], what + ": START", calibration::ParseTypedNumber, a.start);
      !m.empty()) {
    return m;
  }
  if (std::string m = DecodeReal(parts[1], what + ": STEP", calibration::ParseTypedExtended, a.step);
      !m.empty()) {
    return m;
  }
  // ParseCount cannot tell a negative number or a fraction from plain text, so a refusal is looked
  // at once more as a typed number to choose the better message.
  const std::optional<std::uint64_t> count = ParseCount(parts[2]);
  if (!count) {
    const calibration::TypedNumber n = calibration::ParseTypedNumber(parts[2]);
    // "-3" and "0.5" are numbers below 1 and are reported as such; "2.5" and "abc" go on to the
    // message that asks for a whole number.
    if (!parts[2].empty() && n.status == calibration::TypedNumber::Status::Ok && n.value < 1) {
      return what + ": COUNT " + QuotedArgument(parts[2]) + " is below 1";
    }
    return what + ": COUNT needs a whole number, not " + QuotedArgument(parts[2]);
  }
  // Catches "0", which is a valid whole number for ParseCount and so does not reach the check
  // above.
  if (*count < 1) return what + ": COUNT " + QuotedArgument(parts[2]) + " is below 1";
  // A count saturated by ParseCount is caught here as well; the message quotes the digits as
  // typed, not the saturated number.
  if (*count > static_cast<std::uint64_t>(calibration::AXIS_VALUES_MAX)) {
    return what + ": COUNT " + QuotedArgument(parts[2]) + " is above the most values of an axis, " +
           std::to_string(calibration::AXIS_VALUES_MAX);
  }
  // The checks above bound the count by AXIS_VALUES_MAX, so the narrowing to int loses nothing.
  a.count = static_cast<int>(*count);
  // Replaces the whole axis, which is how the last --axis of a name wins. The product of all the
  // counts is not looked at here, since other axes may still change.
  d.axes[axis] = a;
  // Set by --axis and --m2 alike, even when the values typed equal the built-in ones: it says that
  // a grid option was used, not that the grid differs.
  d.gridGiven = true;
  return "";
}

std::string DecodeM2(std::string_view value, Decoding& d) {
  // DecodeReal may write straight into d.m2 because it does so only for a valid, finite number; a
  // refused value leaves the earlier m2 standing.
  if (std::string m = DecodeReal(value, "--m2", calibration::ParseTypedNumber, d.m2); !m.empty()) return m;
  d.gridGiven = true;
  return "";
}

std::string DecodeJson(std::string_view, Decoding& d) {
  // --json and --csv set the same field, so if both were decoded the later one would stand.
  d.options.format = calibration::ReportFormat::Json;
  // Keeps the option as the user spelled it, beside the format it stands for.
  d.formatOption = "--json";
  return "";
}

// Works on the same two fields as DecodeJson and must set both, or the recorded option name would
// no longer agree with the format.
std::string DecodeCsv(std::string_view, Decoding& d) {
  d.options.format = calibration::ReportFormat::Csv;
  d.formatOption = "--csv";
  return "";
}

// "-" is accepted here, unlike for --report, because the map may go to standard output. Whether
// the file can be written is not tried at this point.
std::string DecodePlot(std::string_view value, Decoding& d) {
  if (value.empty()) return "--plot needs a file name";
  d.options.plot = std::string(value);
  return "";
}

// Only notes the wish for the pipeline; which combination it describes depends on the run, so it
// cannot be settled here.
std::string DecodeProj(std::string_view, Decoding& d) {
  d.options.proj = true;
  return "";
}

// Changes how the file of --transform is read, and is therefore only noted: the two options may
// come in either order.
std::string DecodeInverse(std::string_view, Decoding& d) {
  d.options.inverse = true;
  return "";
}

// Zero is a valid value here, unlike for the counting options, so only text that is no whole
// number and values above the limit are refused. Both get one message, which states the whole
// range; a saturated number is above the limit too.
std::string DecodeDecimals(std::string_view value, Decoding& d) {
  const std::optional<std::uint64_t> n = ParseCount(value);
  if (!n || *n > static_cast<std::uint64_t>(calibration::DECIMALS_MAX)) {
    return "--decimals needs a whole number from 0 to " + std::to_string(calibration::DECIMALS_MAX) + ", not " +
           QuotedArgument(value);
  }
  d.options.decimals = static_cast<int>(*n);
  return "";
}

// A tolerance in metres, as --within's distance.
std::string DecodeTolerance(std::string_view value, Decoding& d) {
  const calibration::TypedNumber n = calibration::ParseTypedNumber(value);
  // Empty, malformed and overflowing texts share one message, so the value stored below is a
  // parsed number with status Ok.
  if (value.empty() || n.status != calibration::TypedNumber::Status::Ok) {
    return "--tolerance needs a distance in metres, not " + QuotedArgument(value);
  }
  if (n.value < 0) return "--tolerance needs a distance of at least 0, not " + QuotedArgument(value);
  d.options.tolerance = n.value;
  // The tolerance has a default, so the number alone does not show whether the option was given;
  // typing the default value still sets this flag.
  d.haveTolerance = true;
  return "";
}

// Takes no value. The need for at least three fitted points can be judged only after the point
// file has been read, so it plays no part here.
std::string DecodeLeaveOneOut(std::string_view, Decoding& d) {
  d.options.leaveOneOut = true;
  return "";
}

std::string DecodeExclude(std::string_view value, Decoding& d) {
  if (value.empty()) return "--exclude needs a point's name";
  // Appends instead of replacing, which makes the option repeatable; names stay in the order given
  // and a repeated one is stored twice. Whether a point has the name is known only once the file
  // has been read.
  d.options.exclude.emplace_back(value);
  return "";
}

std::string DecodeReport(std::string_view value, Decoding& d) {
  if (value.empty()) return "--report needs a file name";
  // Only the exact text "-" is refused; a file that really has this name can still be given with a
  // path, as "./-".
  if (value == "-") return "--report needs a file name, not '-' (standard output carries the run's own report)";
  d.options.report = std::string(value);
  return "";
}

// --- The table -------------------------------------------------------------

constexpr OptionRow OPTIONS[] = {
    {"--first", "N", "",
     "start at combination N (1-based; default 1)",
     R"(Start at combination \fIN\fR (1-based; default 1).)",
     Action::None, DecodeFirst},
    {"--count", "M", "",
     "take M combinations (default: the rest of the grid)",
     R"(Take \fIM\fR combinations (default: the rest of the grid). Only
combinations \fIN\fR .. \fIN\fR+\fIM\fR\-1 are enumerated: the lines they
have in the full stream, then the report over that range.)",
     Action::None, DecodeCount},
    {"--best", "", "mode",
     "write no result lines; after the report line, the line "
     "combination=<N> dx2=... m2=... of the best combination",
     R"(Write no result lines. After the dialogue, write the report line that the
exhaustive run over the range would write, and then the line
.br
\fBcombination=\fR\fIN\fR \fBdx2=\fR.. \fBdy2=\fR.. \fBdz2=\fR.. \fBwx2=\fR.. \fBwy2=\fR.. \fBwz2=\fR.. \fBm2=\fR..
.br
of its best combination. The result is exact: an exact pruned search
evaluates, with the same arithmetic as their lines, every combination that
could be the answer, and skips a part of the grid only when a proven lower
bound of its distances exceeds the least distance found. The whole grid takes
seconds.)",
     Action::None, DecodeBest},
    {"--within", "D", "mode",
     "write only the result lines within D metres, each after its combination "
     "number; then the report and combination= lines",
     R"(Write only the result lines whose distance is at most \fID\fR metres
(\fID\fR \(>= 0, written as a typed number, of any length, rounded once to
a double), in grid order, each after its
combination number and a blank; then the report and
\fBcombination=\fR lines. It uses the same pruned search.)",
     Action::None, DecodeWithin},
    {"--points", "FILE", "input",
     "read the control points of FILE ('-': standard input), one a line, instead of "
     "the dialogue, and fit them all at once (--best unless --within is given)",
     R"(Read several control points from \fIFILE\fR (\fB\-\fR: standard input,
read to its end) instead of the dialogue: no prompts and no closing wait (plain, or CSV with a
header row). The
run fits them all at once, as \fB\-\-best\fR does by default, or keeps the
combinations within a limit with \fB\-\-within\fR; the file, the report,
the residual table and the summary are described under \fBPOINT FILES\fR.)",
     Action::None, DecodePoints},
    {"--transform", "FILE", "input",
     "carry the points of FILE ('-': standard input) by the combination of --combination N, "
     "--parameters or --values: one line per point, its name, x and y (and dx, dy and the "
     "distance from its control X, Y when the line has them)",
     R"(Carry the points of \fIFILE\fR (\fB\-\fR: standard input), written as for
\fB\-\-points\fR (plain or CSV), with or without the control X and Y (ten or six values, or
eight or four), by one combination: that of \fB\-\-combination\fR, or the
twelve values of \fB\-\-parameters\fR or \fB\-\-values\fR. One line per
point, its name, its x and its y, computed exactly as that combination's
result line computes them and written in the shortest form that reads back
as the same double (full stop whatever the locale); a point with control X
and Y adds dx = x \- X, dy = y \- Y and the distance of its result line, as
the residual table has them for a check point. A line that is not a point
is reported on standard error as
\fBdatumfit:\fR \fIFILE\fR\fB:\fR\fILINE\fR\fB:\fR \fIwhat is wrong\fR and
skipped; the others are carried, and the run ends with exit status 6. It
takes \fB\-\-axis\fR and \fB\-\-m2\fR (with \fB\-\-combination\fR),
\fB\-\-json\fR, \fB\-\-csv\fR, \fB\-\-proj\fR, \fB\-\-inverse\fR and \fB\-\-decimals\fR;
not \fB\-\-first\fR, \fB\-\-count\fR, \fB\-\-best\fR or \fB\-\-within\fR.)",
     Action::None, DecodeTransform},
    {"--fit", "MODE", "",
     "with --points: squares (default; least squares, shown as the RMS) or max "
     "(the least largest distance)",
     R"(With \fB\-\-points\fR: what the fit minimises. \fBsquares\fR (the
default): the sum of the squared distances, shown as RMS = sqrt(sum / n);
\fBmax\fR: the largest distance.)",
     Action::None, DecodeFit},
    {"--combination", "N", "combination",
     "with --transform: the combination (1-based) that carries the points",
     R"(With \fB\-\-transform\fR: the combination (1-based, as \fBcombination=\fR
counts) that carries the points, on the grid of \fB\-\-axis\fR and
\fB\-\-m2\fR.)",
     Action::None, DecodeCombination},
    {"--parameters", "FILE", "combination",
     "with --transform: carry the points by the twelve parameters of the fit's JSON report in FILE "
     "(as --points --json writes it; '-': standard input), on any grid",
     R"(With \fB\-\-transform\fR: carry the points by the combination whose twelve
parameters the JSON report in \fIFILE\fR names (\fB\-\fR: standard input): the
output of \fB\-\-points\fR ... \fB\-\-json\fR, of which the last record is
read, its object \fBparameters\fR, the values read back as the very doubles
written. No grid is needed: \fB\-\-axis\fR and \fB\-\-m2\fR do not apply. A
file that is not such a report ends the run with exit status 3 and one line
\fBdatumfit:\fR \fIFILE\fR\fB: not a fit's JSON report:\fR \fIwhat is wrong\fR.)",
     Action::None, DecodeParameters},
    {"--values", "LIST", "combination",
     "with --transform: carry the points by the twelve values of LIST, "
     "dx1=V,dy1=V,...,m2=V (each name of the report once), on any grid",
     R"(With \fB\-\-transform\fR: carry the points by the twelve values of \fILIST\fR,
\fBdx1=\fR\fIV\fR\fB,dy1=\fR\fIV\fR\fB,dz1=\fR\fIV\fR\fB,wz1=\fR\fIV\fR\fB,m1=\fR\fIV\fR\fB,dx2=\fR\fIV\fR\fB,dy2=\fR\fIV\fR\fB,dz2=\fR\fIV\fR\fB,wx2=\fR\fIV\fR\fB,wy2=\fR\fIV\fR\fB,wz2=\fR\fIV\fR\fB,m2=\fR\fIV\fR:
each name once, in any order, each value a typed number rounded once to a
double, in the report's units (metres, arc\-seconds, the scale differences as
plain numbers). No grid is needed: \fB\-\-axis\fR and \fB\-\-m2\fR do not
apply.)",
     Action::None, DecodeValues},
    {"--axis", "AXIS", "",
     "AXIS is NAME=START:STEP:COUNT: search COUNT values of the axis NAME "
     "(dx1 dy1 dz1 wz1 m1 dx2 dy2 dz2 wx2 wy2 wz2) from START by STEP instead of "
     "its built-in ones; repeatable",
     R"(\fIAXIS\fR is \fINAME\fB=\fISTART\fB:\fISTEP\fB:\fICOUNT\fR: search
\fICOUNT\fR values of the axis \fINAME\fR, one of \fBdx1 dy1 dz1
wz1 m1\fR (stage one) and \fBdx2 dy2 dz2 wx2 wy2 wz2\fR (stage two), instead
of its built-in values: \fISTART\fR, then each value the previous one plus
\fISTEP\fR, as the built-in axes accumulate (\fISTART\fR the double
nearest to the decimal, \fISTEP\fR the extended value nearest to it, each
sum rounded to a double). Units as in the report: metres, arc-seconds, and
the scale difference as a plain number (1E-8 is 0.01 ppm). \fISTEP\fR may
be 0 or negative; \fICOUNT\fR is 1 to 1000000. Repeatable; the last one for
a name wins; an axis not given keeps its values. The grid may hold at most
2\(ha63 combinations. Every mode, \fB\-\-first\fR and \fB\-\-count\fR
included, runs over this grid, \fB\-\-points\fR and \fB\-\-transform\fR
too (their combination numbers are this grid's).)",
     Action::None, DecodeAxis},
    {"--m2", "VALUE", "",
     "hold the stage-two scale difference m2 at VALUE (default -2.5E-7)",
     R"(Hold the stage-two scale difference \fBm2\fR, the same in every
combination, at \fIVALUE\fR (a typed number; default \-2.5E\-7).)",
     Action::None, DecodeM2},
    {"--json", "", "format",
     "with --best, --within, --points or --transform: write the records as JSON, "
     "one object a line; in the dialogue after the prompts' line",
     R"(Write the output of \fB\-\-best\fR, \fB\-\-within\fR, \fB\-\-points\fR or
\fB\-\-transform\fR as JSON Lines: one compact JSON object a line, ended by a
line feed; the kept combinations of \fB\-\-within\fR one a line, then the report
object. Numbers are JSON numbers in the shortest form that reads back as the
same double, with a full stop whatever the locale. The dialogue's prompts are
unchanged and come first, ended by a line feed, so in the dialogue every line
after the first is JSON; with \fB\-\-points\fR and \fB\-\-transform\fR the whole
output is. The records are described under \fBJSON OUTPUT\fR.)",
     Action::None, DecodeJson},
    {"--csv", "", "format",
     "with --points or --transform: write the residual table, or the points carried, as CSV "
     "with a header row instead of the text",
     R"(With \fB\-\-points\fR: write the residual table as CSV instead of the
text lines, a header row \fBname,check,X,Y,x,y,dx,dy,distance,beyond\fR and a
row per point (check 1 for a check point; beyond 1 for a distance beyond the
tolerance, else 0), and with \fB\-\-leave\-one\-out\fR three more columns,
\fBleft out,others,left out beyond\fR (the distance from the fit of the
others, that fit's combination, 1 for that distance beyond the tolerance;
empty for a check point); with \fB\-\-transform\fR: the points
carried, a header row \fBname,x,y\fR (\fBname,x,y,X,Y,dx,dy,distance\fR
when a line has control X and Y; \fBname,latitude,longitude\fR with
\fB\-\-inverse\fR) and a row per point. Fields are separated by commas, a
name quoted as RFC 4180 says where it must be, numbers in the shortest form
that reads back as the same double (or with \fB\-\-decimals\fR), with a full
stop whatever the locale. Not with \fB\-\-within\fR or \fB\-\-proj\fR; for
the fit's parameters, \fB\-\-json\fR.)",
     Action::None, DecodeCsv},
    {"--plot", "FILE", "",
     "with --points: write the residual map of the fit to FILE (SVG; '-': standard output, "
     "the report then on standard error)",
     R"(With \fB\-\-points\fR: write an SVG map of the points at the best
combination to \fIFILE\fR: each point where its control coordinates put it
(northing up, easting right), with its name and its residual in millimetres,
its residual vector drawn at a stated exaggeration, a scale bar for each, the
largest residual of a fitted point marked in red and that of a check point
in a dashed ring, a title with the point file's name and its zone (axial
meridian), and a caption with the fit, its objective, the combination and its
parameters (each value rounded to its axis's decimals, as the grid gives it).
The map is written whole: to a new file beside \fIFILE\fR, renamed over it
when complete, so a run that fails or is interrupted leaves the old map as it
was. Whether a file can be made there is tried before the search; when it
cannot, or the write fails, the run ends with exit status 4 and one line on
standard error. A \fIFILE\fR that is the point file (by any name) is refused
with exit status 2. With \fB\-\fR the map goes to standard output, and the
report (and the kept lines of \fB\-\-within\fR) to standard error.)",
     Action::None, DecodePlot},
    {"--tolerance", "D", "",
     "with --points: mark residuals beyond D metres (default 0.05)",
     R"(With \fB\-\-points\fR: the tolerance \fID\fR in metres (\(>= 0, a typed
number; default 0.05). Every residual and leave-one-out residual beyond it is
marked \fB!\fR in the residual table (and \fB"beyond":true\fR in JSON), and a
closing line says how many points lie beyond it. The exit status stays 0:
the fit ran.)",
     Action::None, DecodeTolerance},
    {"--leave-one-out", "", "",
     "with --points: fit each fitted point's others and give its residual against that fit",
     R"(With \fB\-\-points\fR and at least 3 fitted points: for each fitted point, the
fit of the other fitted points (the same search over the same range, the point
a check point of it) and the point's residual against it, in the residual
table beside its residual with that fit's combination; a point whose
leave-one-out residual exceeds the tolerance is named on a closing line as
the likely blunder (the largest one if several). It runs one more search per
fitted point, one after another. With fewer than 3 fitted points a warning
says it was not done.)",
     Action::None, DecodeLeaveOneOut},
    {"--exclude", "NAME", "",
     "with --points: fit without the point NAME, listed as a check point; repeatable",
     R"(With \fB\-\-points\fR: fit without the point (or points) named \fINAME\fR,
listed with the check points and marked \fBexcluded\fR. Repeatable. A name
that no point of the file has is a usage error (exit status 2) naming it, and
so is excluding every fitted point.)",
     Action::None, DecodeExclude},
    {"--report", "FILE", "",
     "with --points: also write a plain-text calibration report to FILE, to file and sign",
     R"(With \fB\-\-points\fR: also write a plain-text calibration report to
\fIFILE\fR: the date (UTC), the version, the command line, the point file and
its points' control coordinates, the grid, the fit and its objective, the
parameters with their units (m, arc-seconds, ppm), each point's control and
computed coordinates with its residual, leave-one-out residual and marks, the
check points, the redundancy and the axes not pinned, and lines to sign. It is
written whole, as the map is; a \fIFILE\fR that is the point file or the map is
refused with exit status 2, and one that cannot be written ends the run with
exit status 4.)",
     Action::None, DecodeReport},
    {"--inverse", "", "",
     "with --transform: FILE holds SK-42 plane points (name, X, Y, axial meridian, height), "
     "carried back to WGS-84 latitude and longitude (decimal degrees)",
     R"(With \fB\-\-transform\fR: the file holds SK\-42 plane points, one a line: an
optional name, X (northing), Y (easting, as a control Y is written), the axial
meridian and the height (metres above the WGS\-84 ellipsoid, as the forward
chain takes it). Each point gives one line, its name, latitude and longitude
in decimal degrees (WGS\-84): the point that the combination carries forward
to X, Y to within 1e\-9 m (4e\-9 m from 57\(de of latitude on, where the
forward chain's own steps are that coarse), found by iterating the forward chain itself
(Newton's method, then the neighbouring doubles). A point for which none is
found gets one line on standard error instead, and the run ends with exit
status 5 after the others.)",
     Action::None, DecodeInverse},
    {"--decimals", "N", "",
     "with --transform: write x and y (latitude and longitude with --inverse) with N decimals "
     "(0 to 12) instead of the shortest round-trip form",
     R"(With \fB\-\-transform\fR: write x and y (with \fB\-\-inverse\fR, the latitude
and longitude) in fixed notation with \fIN\fR decimals (0 to 12), rounded to
nearest from the double, instead of the shortest form that reads back as the
same double. Not with \fB\-\-json\fR.)",
     Action::None, DecodeDecimals},
    {"--proj", "", "",
     "with --points or --transform: also write the combination's chain as a PROJ pipeline "
     "(WGS-84 latitude, longitude, height to SK-42 x, y)",
     R"(With \fB\-\-points\fR (the best combination) or \fB\-\-transform\fR (the
combination of \fB\-\-combination\fR): also write the combination's chain as
a PROJ pipeline, one line after the report or the points (with \fB\-\-json\fR,
the report's field \fBproj\fR, or the object {"proj":..} after the points).
The pipeline takes WGS-84 latitude, longitude (degrees) and ellipsoidal height
(metres), carries them by both stages as seven-parameter Helmert steps
(coordinate frame convention) between WGS-84, PZ-90 and Krassovsky, projects
them by the transverse Mercator on Krassovsky with the zone's axial meridian,
k = 1 and the false easting 500000, scales the plane point by the projection
series' own constant (1 + 3.0e\-8 about x = 0, y = 500000) and gives x
(northing), y (easting), as \fB\-\-transform\fR writes them, to within a few
millimetres. The points must lie in one zone.)",
     Action::None, DecodeProj},
    {"--help", "", "",
     "show this text and exit (also -h)",
     R"(Print the usage text on standard output and exit 0. \fB\-h\fR is the same.)",
     Action::Help, nullptr, "-h"},
    {"--version", "", "",
     "show the version and exit",
     R"(Print \fBdatumfit\fR and the version and exit 0.)",
     Action::Version, nullptr},
};

// A row beyond MAX_OPTIONS stops the build, so the constant has to grow with the table. When
// adding a row, keep the members of a group next to each other, since the synopsis joins
// neighbours only. A row whose action is not None may have a null decoder, as --help and --version
// do.
static_assert(std::size(OPTIONS) <= MAX_OPTIONS);

}  // namespace

// The span views an array that lives as long as the program, so callers may keep it, and pointers
// to its rows, without copying.
std::span<const OptionRow> OptionTable() { return OPTIONS; }

// Returns null for an unknown name. The match is exact: "--fir" is not taken for --first, and
// "--first=3" is not split at the equals sign.
const OptionRow* FindOption(std::string_view name) {
  for (const OptionRow& row : OPTIONS) {
    // Most rows have no short name. Without the test for an empty one, an empty argument would
    // equal the missing short name of the first row and be taken for --first.
    if (row.name == name || (!row.shortName.empty() && row.shortName == name)) return &row;
  }
  return nullptr;
}

}  // namespace app
