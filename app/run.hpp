#pragma once
// The run of the program: the console set up, the failure path armed, the
// run policy decided once from the options and the environment, then the
// dialogue, or the run from a point file.
#include "app/options.hpp"
#include "calibration/grid_search.hpp"
#include "calibration/points_run.hpp"

namespace app {

// Where the run writes and what it may use, as the platform reports it.
struct Environment {
  bool stdoutTerminal;  // standard output is a terminal
  bool stderrTerminal;  // standard error is a terminal
  unsigned cpus;        // CPUs in the process's affinity mask (at least 1)
};

// The search plan for `options` in `environment`; `status` shows the
// search's progress when a status line belongs on standard error; `writer`
// (the run's one, made from the options' format) writes its records.
calibration::SearchPlan PlanFor(const Options& options, const Environment& environment,
                                calibration::SearchProgress* status, const calibration::ReportWriter& writer);

// The plan of a run from a point file (--points).
calibration::PointsPlan PointsPlanFor(const Options& options, const Environment& environment,
                                      calibration::SearchProgress* status, const calibration::ReportWriter& writer);

// The whole run; returns the exit status (0). Failures end the process
// through the failure report.
int Run(const char* argv0, const Options& options);

}  // namespace app
