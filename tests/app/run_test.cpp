// The run policy, decided once from the options and the environment: the
// line-by-line path for a terminal, the staged engine on every CPU
// elsewhere, the filter of the mode, and the status line only when a person
// watches standard error while the results go elsewhere.
#include "app/run.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

using calibration::EmitMode;

class NoProgress final : public calibration::SearchProgress {
 public:
  void Update(std::uint64_t, const calibration::SearchBest&) override {}
  void Finish() override {}
};

TEST(RunPlan, FromOptionsAndEnvironment) {
  Options stream, best, within;
  stream.count = best.count = within.count = 1000;
  best.best = true;
  within.within = true;
  within.withinMetres = 0.25;
  struct Row {
    const char* name;
    const Options& options;
    Environment environment;  // stdout terminal, stderr terminal, CPUs
    bool lineByLine, progress;
    EmitMode mode;
  };
  const Row rows[] = {
      {"stream to a pipe, watched", stream, {false, true, 8}, false, true, EmitMode::AllLines},
      {"stream to a pipe, unwatched", stream, {false, false, 8}, false, false, EmitMode::AllLines},
      {"stream to a terminal", stream, {true, true, 8}, true, false, EmitMode::AllLines},
      {"best to a pipe, watched", best, {false, true, 8}, false, true, EmitMode::None},
      {"best to a terminal", best, {true, true, 8}, false, false, EmitMode::None},
      {"within to a pipe, watched", within, {false, true, 1}, false, true, EmitMode::WithinDistance},
  };
  NoProgress shown;
  const calibration::ReportWriter& writer = calibration::MakeReportWriter(calibration::ReportFormat::Json);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const calibration::SearchPlan plan = PlanFor(row.options, row.environment, &shown, writer);
    EXPECT_EQ(plan.first, 0u);
    EXPECT_EQ(plan.count, 1000u);
    EXPECT_EQ(plan.lineByLine, row.lineByLine);
    EXPECT_EQ(plan.threads, row.environment.cpus);
    EXPECT_EQ(plan.progress, row.progress ? &shown : nullptr);
    EXPECT_EQ(plan.filter.mode, row.mode);
    EXPECT_EQ(plan.filter.within, row.mode == EmitMode::WithinDistance ? 0.25 : 0.0);
    EXPECT_EQ(plan.writer, &writer);  // the run's one writer, whatever the mode
  }
}

// A fit's status line: on a terminal's standard error while the fit runs,
// whatever standard output is (the report comes after the line is erased),
// except where --within's kept lines would share the terminal with it.
TEST(RunPlan, PointsWatchedOnATerminal) {
  Options fit, within;
  fit.points = within.points = "points.txt";
  within.within = true;
  within.withinMetres = 0.01;
  struct Row {
    const char* name;
    const Options& options;
    Environment environment;  // stdout terminal, stderr terminal, CPUs
    bool progress;
  };
  const Row rows[] = {
      {"fit on a terminal", fit, {true, true, 8}, true},
      {"fit to a pipe, watched", fit, {false, true, 8}, true},
      {"fit, stderr a pipe", fit, {true, false, 8}, false},
      {"within on a terminal", within, {true, true, 8}, false},
      {"within to a pipe, watched", within, {false, true, 8}, true},
  };
  NoProgress shown;
  const calibration::ReportWriter& writer = calibration::MakeReportWriter(calibration::ReportFormat::Text);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const calibration::PointsPlan plan = PointsPlanFor(row.options, row.environment, &shown, writer);
    EXPECT_EQ(plan.progress, row.progress ? &shown : nullptr);
  }
}

}  // namespace
}  // namespace app
