/*
 * Turns the argument vector into either a filled options record or a text with an exit status. The
 * arguments are walked once from left to right; the option table supplies the row for a name, and
 * that row's function writes the value into a shared Decoding record. Checks that depend on
 * several options wait until the walk has ended, because options may come in any order. Nothing is
 * written to a stream until the outcome is known; the last function then does the writing and
 * tells the caller whether to go on.
 */
#include "app/options.hpp"

#include <signal.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstring>

#include "app/argument_text.hpp"
#include "app/help_text.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/platform/descriptor_wait.hpp"

namespace app {
namespace {


Decoded Error(std::string message) {
  Decoded d;
  d.exitStatus = 2;
  d.err = "datumfit: " + message + "\n";
  return d;
}

// `name` is kept as a view, so its characters must outlive the result; the callers pass string
// literals.
Decoded Text(std::string text, std::string_view name) {
  Decoded d;
  d.exitStatus = 0;
  d.out = std::move(text);
  d.outName = name;
  return d;
}

// The checks across options, after the last argument: options of one group
// exclude each other, and the range lies within the grid.
Decoded Finish(Decoding& decoding, const std::bitset<MAX_OPTIONS>& given) {
  // Pairs are met in table order, so the message names the two options in that order, not as
  // typed. An option given twice sets one bit and is no conflict with itself.
  const std::span<const OptionRow> table = OptionTable();
  for (std::size_t a = 0; a < table.size(); ++a) {
    for (std::size_t b = a + 1; b < table.size(); ++b) {
      if (given[a] && given[b] && !table[a].group.empty() && table[a].group == table[b].group) {
        return Error(std::string(table[a].name) + " and " + std::string(table[b].name) +
                     " cannot be combined");
      }
    }
  }
  Options& o = decoding.options;
  if (decoding.gridGiven) {
    calibration::GridProblem problem;
    o.grid = calibration::MakeGrid(decoding.axes, decoding.m2, problem);
    switch (problem.kind) {
      case calibration::GridProblem::Kind::None: break;
      case calibration::GridProblem::Kind::TooMany:
        return Error("the grid holds more than 2^63 (" + std::to_string(calibration::GRID_COMBINATIONS_MAX) +
                     ") combinations");
      case calibration::GridProblem::Kind::NotFinite:
        return Error("--axis " + std::string(calibration::AXIS_NAMES[problem.axis]) +
                     ": its values leave the double range (START + (COUNT-1) STEP is not finite)");
      case calibration::GridProblem::Kind::NoMemory:
        return Error("no memory for the values of the grid");
    }
  }
  // The grid has to be made before this line: the bounds on --combination, --first and --count
  // below are measured against its size.
  const std::uint64_t total = o.grid ? o.grid->Combinations() : calibration::COMBINATION_COUNT;
  if (decoding.haveFit && o.points.empty()) return Error("--fit applies only to a run with --points");
  const bool byValues = !o.parameters.empty() || o.values;
  if (!o.transform.empty()) {
    // Combinations are counted from 1, so 0 stands for none chosen.
    if (o.combination == 0 && !byValues) {
      return Error("--transform needs --combination N, --parameters FILE or --values LIST");
    }
    if (byValues && decoding.gridGiven) {
      return Error("--axis and --m2 do not apply to " + std::string(decoding.valuesOption) +
                   " (the twelve values are the combination)");
    }
    if (o.parameters == "-" && o.transform == "-") {
      return Error("--parameters and --transform cannot both read standard input");
    }
    // `first` has a usable default of 1, so the typed text, not the number, shows whether --first
    // was given.
    if (o.best || o.within || decoding.haveCount || !decoding.firstText.empty()) {
      return Error("--transform takes no --first, --count, --best or --within");
    }
    if (o.combination > total) {
      return Error("--combination " + ArgumentText(decoding.combinationText) +
                   " lies past the last combination, " + std::to_string(total));
    }
  } else if (o.combination != 0) {
    return Error("--combination applies only to --transform");
  } else if (byValues) {
    return Error(std::string(decoding.valuesOption) + " applies only to --transform");
  }
  // CSV is the tables of a point file: the residuals, the points carried.
  if (o.format == calibration::ReportFormat::Csv) {
    if (o.points.empty() && o.transform.empty()) return Error("--csv applies only to --points or --transform");
    if (o.within) return Error("--csv and --within cannot be combined (the kept combinations: --json)");
    if (o.proj) return Error("--csv and --proj cannot be combined");
  }
  // The stream of every result line has one format: another applies to the records only.
  if (o.format != calibration::ReportFormat::Text && !o.best && !o.within && o.points.empty() &&
      o.transform.empty()) {
    return Error(std::string(decoding.formatOption) + " applies only to --best, --within, --points or --transform");
  }
  if (!o.plot.empty() && o.points.empty()) return Error("--plot applies only to a run with --points");
  if (o.points.empty()) {
    if (decoding.haveTolerance) return Error("--tolerance applies only to a run with --points");
    if (o.leaveOneOut) return Error("--leave-one-out applies only to a run with --points");
    if (!o.exclude.empty()) return Error("--exclude applies only to a run with --points");
    if (!o.report.empty()) return Error("--report applies only to a run with --points");
  }
  if (o.inverse && o.transform.empty()) return Error("--inverse applies only to --transform");
  // The default doubles as the mark for "not given", so any other value means that decimals were
  // asked for.
  if (o.decimals != calibration::SHORTEST_DECIMALS) {
    if (o.transform.empty()) return Error("--decimals applies only to --transform");
    if (o.format == calibration::ReportFormat::Json) {
      return Error("--decimals and " + std::string(decoding.formatOption) + " cannot be combined");
    }
  }
  if (o.proj && o.points.empty() && o.transform.empty()) {
    return Error("--proj applies only to --points or --transform");
  }
  // This must come before the subtraction below, which is unsigned: with a total of 10, a first of
  // 12 would give 2^64 - 1 combinations left instead of an error.
  if (o.first > total) {
    // As typed: a value past 2^64 would otherwise show as the saturated number.
    return Error("--first " + ArgumentText(decoding.firstText) + " lies past the last combination, " +
                 std::to_string(total));
  }
  // Both ends count: with a total of 100 and a first of 91, the rest is 10, combinations 91 to
  // 100.
  const std::uint64_t rest = total - o.first + 1;
  if (!decoding.haveCount) {
    o.count = rest;
  } else if (o.count > rest) {
    // With a total of 100 and a first of 91, --count 20 is shown as 20, but --count 500 as "beyond
    // the grid", since a number larger than the whole grid may not be the one typed.
    return Error("the range from combination " + std::to_string(o.first) + " with --count " +
                 (o.count > total ? std::string("beyond the grid") : std::to_string(o.count)) +
                 " reaches past the last combination, " + std::to_string(total));
  }
  // The exit status stays empty, which tells the caller to go on.
  Decoded d;
  d.options = o;
  return d;
}

}  // namespace

Decoded DecodeOptions(const std::vector<std::string_view>& arguments) {
  Decoding decoding;
  std::bitset<MAX_OPTIONS> given;  // the rows met
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view name = arguments[i];
    // A short name must match whole, so "-h=x" ends here as an unexpected argument.
    if (!name.starts_with("--") && FindOption(name) == nullptr) {
      return Error("unexpected argument " + QuotedArgument(name) + " (see --help)");
    }
    std::optional<std::string_view> inlineValue;
    // The first "=" splits, so a value may hold further ones. The optional keeps an empty value
    // apart from none: "--best=" is refused, "--best" is not.
    if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
      inlineValue = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const OptionRow* row = FindOption(name);
    if (row == nullptr) return Error("unknown option " + QuotedArgument(name) + " (see --help)");
    const bool takesValue = !row->value.empty();
    if (!takesValue && inlineValue) return Error("option " + std::string(name) + " takes no value");
    std::string_view value;
    if (takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < arguments.size()) {
        // The next argument is taken whatever it looks like: in "--points --best" the file is
        // named "--best". Advancing `i` keeps it from being read as an option too.
        value = arguments[++i];
      } else {
        return Error("option " + std::string(name) + " needs a value");
      }
    }
    // An action returns before later arguments are looked at and before the checks across options,
    // but an error further left has already won.
    switch (row->action) {
      case Action::Help: return Text(UsageText(), "help text");
      case Action::Version: return Text(VersionText(), "version text");
      case Action::None: break;
    }
    if (std::string message = row->decode(value, decoding); !message.empty()) return Error(message);
    // The row's distance from the table's start is its bit, so the row must be an element of that
    // table and its index below MAX_OPTIONS.
    given[static_cast<std::size_t>(row - OptionTable().data())] = true;
  }
  return Finish(decoding, given);
}

std::string CommandLineText(int argc, char** argv) {
  std::string text;
  for (int i = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (i != 0) text += ' ';
    // Plain words as they are; anything a shell would read otherwise between
    // single quotes (a quote as '\''), control bytes as \xHH, whole.
    const bool plain = !a.empty() && a.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                         "0123456789-_=.,:/+@%") == std::string_view::npos;
    if (plain) {
      text += a;
      continue;
    }
    // An empty argument also comes here and shows as '', so it stays visible in the line.
    text += '\'';
    for (const char c : a) {
      const auto u = static_cast<unsigned char>(c);
      if (c == '\'') {
        // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
        text += "'\\''";
      } else if (u < 0x20 || u == 0x7F) {
        constexpr char HEX[] = "0123456789abcdef";
        text += "\\x";
        // The high half of the byte comes first: 0x1B gives \x1b. The unsigned copy keeps the
        // index within the digits; bytes from 0x80 up never get here and pass unchanged, so UTF-8
        // text survives.
        text += HEX[u >> 4];
        text += HEX[u & 15];
      } else {
        text += c;
      }
    }
    text += '\'';
  }
  return text;
}

std::optional<int> ReadOptions(int argc, char** argv, Options& options) {
  std::vector<std::string_view> arguments;
  // The views point into argv, so no argument's text is copied here.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  Decoded d = DecodeOptions(arguments);
  // Only a report names the command line (a run without arguments allocates
  // nothing before the run's own ENOMEM path is armed).
  if (!d.options.report.empty()) d.options.commandLine = CommandLineText(argc, argv);
  if (!d.out.empty()) {
    // A reader that has gone must come back as a failed write (EPIPE), to be
    // named below, not end the program silently.
    ::signal(SIGPIPE, SIG_IGN);
    if (const int error = calibration::WriteWhole(STDOUT_FILENO, d.out); error != 0) {
      const std::string message =
          "datumfit: cannot write the " + std::string(d.outName) + ": " + std::strerror(error) + "\n";
      calibration::WriteWhole(STDERR_FILENO, message);
      // The failed write replaces the text's own status 0, so a script can see that the text did
      // not arrive.
      return 1;
    }
  }
  if (!d.err.empty()) calibration::WriteWhole(STDERR_FILENO, d.err);
  // Tests whether a status is present, not its value: the 0 of --help ends the program as well.
  if (d.exitStatus) return d.exitStatus;
  // Reached only when the run goes on; otherwise the caller's record is left as it was.
  options = d.options;
  return std::nullopt;
}

}  // namespace app
