#include "app/run.hpp"

#include <unistd.h>

#include <cerrno>

#include "calibration/platform/address_space.hpp"
#include "calibration/console/decimal_separator.hpp"
#include "calibration/console/status_line.hpp"
#include "app/argument_text.hpp"
#include "calibration/dialogue.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/output/console_output.hpp"
#include "calibration/output/points_report.hpp"
#include "calibration/output/report_lines.hpp"
#include "calibration/output/report_writer.hpp"
#include "calibration/output/result_line.hpp"
#include "calibration/platform/cpu_count.hpp"
#include "calibration/platform/failure_report.hpp"
#include "calibration/platform/fp_environment.hpp"
#include "calibration/points_run.hpp"
#include "calibration/status/status_display.hpp"
#include "calibration/text/point_file.hpp"

namespace app {

using namespace calibration;

SearchPlan PlanFor(const Options& options, const Environment& environment, SearchProgress* status,
                   const ReportWriter& writer) {
  SearchPlan plan;
  plan.grid = options.grid ? &*options.grid : &BuiltInGrid();
  plan.first = options.first - 1;
  plan.count = options.count;
  if (options.best) plan.filter.mode = EmitMode::None;
  if (options.within) plan.filter = {EmitMode::WithinDistance, options.withinMetres};
  plan.writer = &writer;
  // A terminal shows every line at once and cannot take more than the
  // line-by-line evaluation writes; elsewhere, and whenever only some lines
  // are kept, the staged engine runs on every usable core, with a status
  // line when a person watches standard error.
  plan.lineByLine = environment.stdoutTerminal && plan.filter.mode == EmitMode::AllLines;
  plan.threads = environment.cpus;
  const bool watched = environment.stderrTerminal && !environment.stdoutTerminal;
  plan.progress = watched && !plan.lineByLine ? status : nullptr;
  return plan;
}

namespace {

// A file as messages name it: escaped, and standard input by that name.
std::string ShownFileName(const std::string& path) {
  return path == "-" ? std::string("(standard input)") : ArgumentText(path);
}

}  // namespace

PointsPlan PointsPlanFor(const Options& options, const Environment& environment, SearchProgress* status,
                         const ReportWriter& writer) {
  PointsPlan plan;
  plan.path = options.points;
  plan.shownName = ShownFileName(options.points);
  plan.grid = options.grid ? &*options.grid : &BuiltInGrid();
  plan.first = options.first - 1;
  plan.count = options.count;
  plan.goal = {options.fit, options.within, options.withinMetres};
  plan.threads = environment.cpus;
  // The fit's report comes after the search, once the status line is
  // erased, so the line is drawn on a terminal's standard error whatever
  // standard output is; only the kept lines of --within, written as they
  // are found, would run into it on a shared terminal.
  const bool watched = environment.stderrTerminal && !(environment.stdoutTerminal && options.within);
  plan.progress = watched ? status : nullptr;
  plan.writer = &writer;
  plan.plot = options.plot;
  plan.proj = options.proj;
  if (!options.plot.empty()) plan.shownPlot = ArgumentText(options.plot);
  plan.tolerance = options.tolerance;
  plan.leaveOneOut = options.leaveOneOut;
  plan.exclude = options.exclude;
  for (const std::string& name : options.exclude) plan.shownExclude.push_back(QuotedArgument(name));
  plan.report = options.report;
  if (!options.report.empty()) plan.shownReport = ArgumentText(options.report);
  plan.commandLine = options.commandLine;
  plan.version = "datumfit " DATUMFIT_VERSION;
  return plan;
}

// The smallest output buffer still takes the engine's longest innermost run
// (all values of the innermost axis) and the report lines in one piece.
static_assert(ConsoleOutput::SMALLEST_CAPACITY >=
              static_cast<std::size_t>(SEARCH_AXES[WZ2].count) * RESULT_LINE_MAX);
static_assert(ConsoleOutput::SMALLEST_CAPACITY >= REPORT_LINE_MAX + BEST_LINE_MAX);
// And a transform line, in either form, with the longest name a point file takes.
static_assert(ConsoleOutput::SMALLEST_CAPACITY >= FIELD_MAX + COORDINATE_LINE_VALUES_MAX);

int Run(const char* argv0, const Options& options) {
  const Environment environment{::isatty(STDOUT_FILENO) == 1, ::isatty(STDERR_FILENO) == 1,
                                UsableCpuCount()};
  static ConsoleOutput out(STDOUT_FILENO, LocaleDecimalSeparator(), environment.stdoutTerminal);
  static StatusLine statusLine(STDERR_FILENO);
  InitFailureReport(argv0);
  // Before a failure report: the lines computed so far, then the status
  // line's erase, so the report starts at the start of a row.
  AddReportHook(out);
  AddReportHook(statusLine);
  InstallFaultHandlers();
  FitAllocatorToAddressSpace();
  EnableFloatingPointTraps();
  // Not even the smallest output buffer could be had: nothing can be written.
  if (!out.hasBuffer()) FailIo(ENOMEM);

  // The status line's ETA counts to the end of the range; the modes that
  // keep only some lines count combinations decided, not lines.
  const bool decided = options.best || options.within || !options.points.empty();
  const StatusCount count = decided ? StatusCount::Decided : StatusCount::Lines;
  const std::uint64_t grid = options.grid ? options.grid->Combinations() : COMBINATION_COUNT;
  StatusDisplay status(statusLine, out.separator(), options.first - 1 + options.count, count, grid);
  // The one writer of the run's records, in the format the options chose.
  const ReportWriter& writer = MakeReportWriter(options.format);
  if (!options.transform.empty()) {
    TransformPlan plan;
    plan.path = options.transform;
    plan.shownName = ShownFileName(options.transform);
    plan.combination = options.combination == 0 ? 0 : options.combination - 1;
    plan.writer = &writer;
    plan.grid = options.grid ? &*options.grid : &BuiltInGrid();
    plan.values = options.values;
    plan.parametersPath = options.parameters;
    if (!options.parameters.empty()) plan.shownParameters = ShownFileName(options.parameters);
    plan.proj = options.proj;
    plan.inverse = options.inverse;
    plan.decimals = options.decimals;
    return RunTransform(out, plan);
  }
  if (!options.points.empty()) {
    const PointsPlan plan = PointsPlanFor(options, environment, &status, writer);
    if (options.plot != "-") return RunPoints(out, plan);
    // --plot -: standard output carries the map alone; the report and the
    // kept lines go to standard error.
    static ConsoleOutput err(STDERR_FILENO, LocaleDecimalSeparator(), environment.stderrTerminal);
    AddReportHook(err);
    if (!err.hasBuffer()) FailIo(ENOMEM);
    return RunPoints(err, plan);
  }
  return RunDialogue(out, PlanFor(options, environment, &status, writer));
}

}  // namespace app
