/*
 * Renders the option table and the exit-status rows into three texts: the usage text, the version
 * line and the roff manual page. SynopsisUnits and Actions walk the table once for either form and
 * take the renderer as a parameter, Entry for plain text and RoffEntry for roff, so both synopses
 * group the options alike. UsageText sends its synopsis, paragraphs and option texts through Wrap,
 * while ManualPage copies a template and puts the Roff... bodies in place of marker lines. Nothing
 * is kept between calls; each builds its string afresh from constant tables.
 */
#include "app/help_text.hpp"

#include <algorithm>
#include <vector>

#include "app/option_table.hpp"
#include "calibration/model/grid_model.hpp"

#ifndef DATUMFIT_VERSION
#error "DATUMFIT_VERSION must be defined by the build"
#endif

namespace app {
namespace {

// What the program reads and writes, the usage text's first paragraph.
constexpr std::string_view DESCRIPTION =
    "Reads ten values on standard input (WGS-84 latitude and longitude as degrees, minutes and "
    "seconds, the zone's axial meridian, the height, the control point's SK-42 x and y), writes "
    "one result line per combination of the parameter grid, then the report line of the least "
    "distance, and waits for the Enter key. With --points it reads several points from a file instead "
    "and writes the combination that fits them all best, with their residuals.";

// The exit statuses: the usage text's phrase and the manual page's entry.
struct ExitStatusRow {
  int status;
  // UsageText puts the number and a blank before this phrase and a semicolon or full stop after
  // it, so it carries no end punctuation of its own.
  std::string_view summary;
  // Goes into the page unescaped, so minus signs and fonts are already written as roff here;
  // RoffExitStatuses adds the closing line feed.
  std::string_view manual;  // roff
};

// Both texts list the rows in this order; nothing sorts them by status.
constexpr ExitStatusRow EXIT_STATUSES[] = {
    {0, "after the closing Enter",
     R"(The range was done, the report written and the closing line read; or
\fB\-\-help\fR, \fB\-\-version\fR.)"},
    {1, "after an input, output or arithmetic failure",
     R"(Console input or output failed, a typed number was invalid, or the
arithmetic faulted (division by zero, invalid operation, overflow).
Everything computed before the failure has been written; standard error
carries the report
.B Exception \fIclass\fR in module datumfit at \fIaddress\fR.
and its message.
Also when the text of \fB\-\-help\fR or \fB\-\-version\fR cannot be written;
standard error then has one line that says what failed, such as
\fBdatumfit: cannot write the help text: No space left on device\fR.)"},
    {2, "for a bad command line", R"(The command line was wrong; nothing was read.)"},
    {3, "for a point file that cannot be read or holds a line that is not a point",
     R"(With \fB\-\-points\fR or \fB\-\-transform\fR: the file could not be read or held no
point; with \fB\-\-points\fR, it held a line that is not a point or a value
that cannot be right; with \fB\-\-parameters\fR, the report could not be
read or is not a fit's JSON report. Nothing was
searched, and standard error has one line
\fBdatumfit:\fR \fIFILE\fR\fB:\fR\fILINE\fR\fB:\fR \fIwhat is wrong\fR.
A warning about the file leaves the status as it is.)"},
    {4, "for a residual map (--plot) that cannot be written",
     R"(With \fB\-\-plot\fR: the map's file could not be opened for writing
(nothing was searched or written to standard output), or writing it failed
after the report; standard error has one line
\fBdatumfit: cannot write the map\fR \fIFILE\fR\fB:\fR \fIreason\fR.)"},
    {5, "for a plane point that --inverse cannot carry back",
     R"(With \fB\-\-transform \-\-inverse\fR: for some plane point no latitude and
longitude were found whose x, y are within 1e\-9 m of its X, Y (4e\-9 m from
57\(de of latitude on); every other
point was written, and standard error has one line
\fBdatumfit:\fR \fIFILE\fR\fB:\fR\fILINE\fR\fB: point\fR \fIname\fR\fB: ...\fR
for each such point.)"},
    {6, "for --transform lines that are not points (skipped; the others carried)",
     R"(With \fB\-\-transform\fR: the file held lines that are not points; each
was skipped with one line
\fBdatumfit:\fR \fIFILE\fR\fB:\fR\fILINE\fR\fB:\fR \fIwhat is wrong\fR
on standard error, and every other point was carried. It comes before 5
when both apply.)"},
};

// An entry of the options list longer than this has its text on the next line.
constexpr std::size_t ENTRY_MAX = 16;

// Splits at blanks only; a run of blanks yields no empty words, and an empty text yields no words.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = std::min(text.find(' ', i), text.size());
    if (end > i) words.emplace_back(text.substr(i, end - i));
    // After the last word this is size + 1, which still ends the loop.
    i = end + 1;
  }
  return words;
}

// `units` (each kept whole) filled greedily into lines of at most
// USAGE_WIDTH characters, one blank between units; the first line starts
// with `first`, the others with `rest`. A unit wider than a line has one to
// itself. Ends with a line feed.
std::string Wrap(const std::vector<std::string>& units, std::string_view first, std::string_view rest) {
  std::string text(first);
  // prefix is the length of the current line's fixed lead, so a line holds a unit already exactly
  // when used > prefix.
  std::size_t lineStart = 0, prefix = first.size();
  for (const std::string& unit : units) {
    const std::size_t used = text.size() - lineStart;
    // The 1 is the blank before the unit: with 70 characters used, a unit of 4 makes 75 and stays,
    // one of 5 starts a new line. A line without a unit never breaks, which gives an overlong unit
    // its own line instead of leaving an empty one before it.
    if (used > prefix && used + 1 + unit.size() > USAGE_WIDTH) {
      text += '\n';
      lineStart = text.size();
      text += rest;
      prefix = rest.size();
    } else if (used > prefix) {
      text += ' ';
    }
    text += unit;
  }
  return text + '\n';
}

// "--first N", "--best".
std::string Entry(const OptionRow& row) {
  std::string entry(row.name);
  if (!row.value.empty()) entry += " " + std::string(row.value);
  return entry;
}

// The synopsis units: [--first N], then [--best | --within D] for a group.
// `entry` renders one option.
template <class Render>
std::vector<std::string> SynopsisUnits(Render entry) {
  std::vector<std::string> units;
  // The group of the unit added last, empty after an ungrouped row. Only neighbouring rows of a
  // group share brackets, so a group's rows must stand together in the table.
  std::string_view openGroup;
  for (const OptionRow& row : OptionTable()) {
    if (row.action != Action::None) continue;
    if (!row.group.empty() && row.group == openGroup) {
      // Inserts before the closing bracket: "[--best]" has 8 characters, and inserting at 7 gives
      // "[--best | --within D]".
      units.back().insert(units.back().size() - 1, " | " + entry(row));
      continue;
    }
    units.push_back("[" + entry(row) + "]");
    openGroup = row.group;
  }
  return units;
}

// The counterpart of SynopsisUnits: takes just the rows that it skips, as "--help | --version".
template <class Render>
std::string Actions(Render entry) {
  std::string text;
  for (const OptionRow& row : OptionTable()) {
    if (row.action == Action::None) continue;
    if (!text.empty()) text += " | ";
    text += entry(row);
  }
  return text;
}

// --- roff --------------------------------------------------------------------

// Text set in roff: a minus as \- and a backslash as \e.
std::string Roff(std::string_view text) {
  // Meant for option names and value placeholders; the rows' manual texts are roff already and
  // would be spoiled by a second escaping.
  std::string out;
  for (const char c : text) {
    if (c == '-') {
      out += "\\-";
    } else if (c == '\\') {
      out += "\\e";
    } else {
      out += c;
    }
  }
  return out;
}

// \fB--first\fR \fIN\fR, inline.
std::string RoffEntry(const OptionRow& row) {
  std::string entry = "\\fB" + Roff(row.name) + "\\fR";
  if (!row.value.empty()) entry += " \\fI" + Roff(row.value) + "\\fR";
  return entry;
}

// The units stand on one long source line because roff fills the output lines itself; .br then
// starts the second form of the command on a new line.
std::string RoffSynopsis() {
  std::string line;
  for (const std::string& unit : SynopsisUnits(RoffEntry)) line += (line.empty() ? "" : " ") + unit;
  return ".B datumfit\n" + line + "\n.RI < point.txt\n.br\n.B datumfit\n" + Actions(RoffEntry) + "\n";
}

std::string RoffOptions() {
  std::string text;
  for (const OptionRow& row : OptionTable()) {
    text += ".TP\n";
    if (row.value.empty()) {
      text += ".B " + Roff(row.name) + "\n";
    } else {
      // .BI sets its arguments in turn bold and italic with no space between them, so the blank
      // before the value has to be inside the quoted argument.
      text += ".BI " + Roff(row.name) + " \" " + Roff(row.value) + "\"\n";
    }
    text += std::string(row.manual) + "\n";
  }
  return text;
}

std::string RoffExitStatuses() {
  std::string text;
  for (const ExitStatusRow& row : EXIT_STATUSES) {
    text += ".TP\n.B " + std::to_string(row.status) + "\n" + std::string(row.manual) + "\n";
  }
  return text;
}

// The search resumes behind the inserted text, so a `to` that contains `from` is not expanded
// again. `from` must not be empty: it would match at every position and the loop would not end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string UsageText() {
  std::vector<std::string> synopsis = SynopsisUnits(Entry);
  // One unit, so that no line break can fall between the sign and the file name.
  synopsis.emplace_back("< point.txt");
  std::string text = Wrap(synopsis, "Usage: datumfit ", "                ");
  text += "       datumfit " + Actions(Entry) + "\n\n";
  text += Wrap(Words(DESCRIPTION), "", "") + "\n";

  text += "Options:\n";
  std::size_t widest = 0;
  for (const OptionRow& row : OptionTable()) widest = std::max(widest, Entry(row).size());
  // Two blanks of margin, the entry, two blanks of gap: at most 2 + 16 + 2 = 20, however long the
  // widest entry is.
  const std::size_t column = 2 + std::min(widest, ENTRY_MAX) + 2;
  const std::string indent(column, ' ');
  for (const OptionRow& row : OptionTable()) {
    std::string first = "  " + Entry(row);
    // "--transform FILE" has 16 characters and just fits, 2 + 16 + 2 = 20; "--parameters FILE" has
    // 17 and gets a line to itself, its text starting on the next.
    if (first.size() + 2 > column) {
      text += first + "\n";
      first = indent;
    }
    // Wrap takes the padded entry as the line's lead, so the summary's first word follows without
    // a further blank.
    first.resize(column, ' ');
    text += Wrap(Words(row.summary), first, indent);
  }

  std::string closing = "The grid holds " + std::to_string(calibration::COMBINATION_COUNT) +
                        " combinations. Exit status:";
  for (std::size_t i = 0; i < std::size(EXIT_STATUSES); ++i) {
    closing += " " + std::to_string(EXIT_STATUSES[i].status) + " " + std::string(EXIT_STATUSES[i].summary);
    closing += i + 1 < std::size(EXIT_STATUSES) ? ";" : ".";
  }
  return text + "\n" + Wrap(Words(closing), "", "");
}

// Relies on the joining of adjacent string literals, so the macro must expand to a quoted string.
std::string VersionText() { return "datumfit " DATUMFIT_VERSION "\n"; }

// Works line by line, each line with its line feed; a last line without one is kept so.
std::string ManualPage(std::string_view pageTemplate) {
  std::string page;
  std::size_t i = 0;
  while (i < pageTemplate.size()) {
    const std::size_t lf = pageTemplate.find('\n', i);
    const std::size_t end = lf == std::string_view::npos ? pageTemplate.size() : lf + 1;
    const std::string_view line = pageTemplate.substr(i, end - i);
    // The comparison takes in the line feed, so a marker counts only when it fills the whole line,
    // with no trailing blank or carriage return.
    if (line == "@SYNOPSIS@\n") {
      page += RoffSynopsis();
    } else if (line == "@OPTIONS@\n") {
      page += RoffOptions();
    } else if (line == "@EXIT_STATUS@\n") {
      page += RoffExitStatuses();
    } else {
      std::string kept(line);
      // Applied to template lines alone; the generated bodies are not searched for the marker.
      ReplaceAll(kept, "@VERSION@", DATUMFIT_VERSION);
      page += kept;
    }
    i = end;
  }
  return page;
}

}  // namespace app
