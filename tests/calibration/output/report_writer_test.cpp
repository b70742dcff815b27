// The report writers: every record in every format is the text of that
// format's own formatters (result_line, report_lines, points_report;
// json_report), the text ones with the sink's separator, the JSON ones with
// a full stop whatever it is; the kept record's set formed only where the
// format writes it; the factory's one writer per format.
#include "calibration/output/report_writer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/output/json_report.hpp"
#include "calibration/output/report_lines.hpp"
#include "calibration/output/result_line.hpp"

namespace calibration {
namespace {

constexpr char SEPARATOR = ',';  // the text records take the sink's; the JSON ones never do

// Max is named by the caller and Format deduced from the lambda. The callable fills the buffer and
// returns the length written, so Max has to be that formatter's own bound: nothing here checks for
// an overrun.
template <std::size_t Max, typename Format>
std::string Formatted(Format format) {
  // Left uninitialised and never needs a terminator: the string copies just the returned number of
  // characters, before the buffer goes out of scope.
  char text[Max];
  return std::string(text, format(text));
}

// What one format writes for a record, from its formatters.
struct Expected {
  std::string text, json;
};

struct Record {
  const char* name;
  // Takes the writer as an argument so that one record can be run through both formats and
  // compared with the matching half of `expected`.
  std::function<void(const ReportWriter&, LineSink&)> write;
  Expected expected;
};

// A fit of two points and a check point, and two combinations --within kept.
struct FitData {
  FitData() {
    kept.Add(PositionOf(12345678901));
    kept.Add(PositionOf(12345678908));
  }
  // The residual is the distance from the given to the carried point: B is off by 0.04 and 0.03,
  // hence 0.05. C, the check point, has the largest of the three.
  PointResidual rows[3] = {
      {"A", false, 6182315.3, 413267.2, {{6182315.354, 413267.246}, 0.071063352}},
      {"B", false, 6182415.0, 413367.0, {{6182414.96, 413367.03}, 0.05}},
      {"C", true, 6182515.0, 413467.0, {{6182515.1, 413466.9}, 0.141421356}},
  };
  // Parallel to `rows`, one number per point, with a gap before the last so that line numbers
  // differ from row positions.
  std::size_t lines[3] = {2, 3, 5};
  KeptAxes kept;
};

// Expected texts are formed here at once, while the write lambdas run after the return; they
// therefore capture by value, and `&set` inside them points to the lambda's own copy. The fit
// still points to `data.kept`, so `data` must outlive the returned records.
std::vector<Record> Records(const FitData& data) {
  const std::uint64_t c = 12345678901;  // 0-based
  const ParameterSet set = SetAt(PositionOf(c));
  const Evaluation e{{6182315.354, 413267.246}, 0.0625};
  SearchBest best;
  RecordDistance(best, e.distance, c, set);

  const std::string reportLine =
      Formatted<REPORT_LINE_MAX>([&](char* out) { return FormatReport(out, best, SEPARATOR); });
  const std::string bestLine =
      Formatted<BEST_LINE_MAX>([&](char* out) { return FormatBestLine(out, best, SEPARATOR); });

  PointsFitReport fit;
  fit.within = true;
  fit.limit = 0.25;
  fit.fit = Fit::LeastMaximum;
  // Taken over the two fitted points alone: the root of (0.07106² + 0.05²) / 2 is about 0.0614.
  // The check point's 0.141 enters neither this nor `largest`.
  fit.rms = 0.0614;
  fit.largest = 0.071063352;
  // The objective follows the chosen fit: the largest residual for LeastMaximum, the root mean
  // square for the LeastSquares copy below.
  fit.objective = fit.largest;
  fit.combination = c;
  fit.set = set;
  fit.rows = data.rows;
  fit.lines = data.lines;
  fit.kept = &data.kept;
  // Copied once every shared field is set, so the two reports differ only in mode, fit and
  // objective. It keeps its `kept` pointer, yet its expected text has no kept summary.
  PointsFitReport fitBest = fit;
  fitBest.within = false;
  fitBest.fit = Fit::LeastSquares;
  fitBest.objective = fit.rms;
  const SearchBest named{true, 0, c, set};
  // Shared by both points reports, since rms, largest, set and rows are the same in each; only
  // what follows these lines differs.
  const std::string fitLines =
      Formatted<POINTS_REPORT_LINE_MAX>(
          [&](char* out) { return FormatPointsReport(out, fit.rms, fit.largest, set, SEPARATOR); }) +
      Formatted<BEST_LINE_MAX>([&](char* out) { return FormatBestLine(out, named, SEPARATOR, LineEnd::Lf); }) +
      ResidualTable(data.rows, SEPARATOR, fit.tolerance);

  const geodesy::PlanePoint carried{6182315.451234567, 413267.25};
  // The transformed record's buffer below is sized as 12 plus the values' bound, counted in bytes:
  // five letters of two bytes, a space and a digit. A longer name needs a larger number there.
  const std::string_view name = "Пункт 7";  // UTF-8, 12 bytes
  return {
      {"kept",
       [=](const ReportWriter& w, LineSink& out) { w.Kept(out, {c, e, &set}); },
       {Formatted<KEPT_LINE_MAX>([&](char* out) { return FormatKeptLine(out, c, e, SEPARATOR); }),
        Formatted<KEPT_JSON_LINE_MAX>([&](char* out) { return FormatKeptJsonLine(out, c, e, set); })}},
      {"prompts' end", [](const ReportWriter& w, LineSink& out) { w.EndPrompts(out); }, {"", "\n"}},
      {"report of every line",
       [=](const ReportWriter& w, LineSink& out) { w.Report(out, {best, true, false, 0, BuiltInGrid()}); },
       {reportLine, DialogueReportJson(best, false, 0, BuiltInGrid())}},
      {"report of --best",
       [=](const ReportWriter& w, LineSink& out) { w.Report(out, {best, false, false, 0, BuiltInGrid()}); },
       {reportLine + bestLine, DialogueReportJson(best, false, 0, BuiltInGrid())}},
      {"report of --within",
       [=](const ReportWriter& w, LineSink& out) { w.Report(out, {best, false, true, 0.125, BuiltInGrid()}); },
       {reportLine + bestLine, DialogueReportJson(best, true, 0.125, BuiltInGrid())}},
      {"points kept",
       [=](const ReportWriter& w, LineSink& out) { w.PointsKept(out, {Fit::LeastMaximum, c, 0.0625, set}); },
       {Formatted<POINTS_KEPT_LINE_MAX>(
            [&](char* out) { return FormatPointsKeptLine(out, Fit::LeastMaximum, c, 0.0625, set, SEPARATOR); }),
        Formatted<POINTS_KEPT_JSON_LINE_MAX>(
            [&](char* out) { return FormatPointsKeptJsonLine(out, Fit::LeastMaximum, c, 0.0625, set); })}},
      {"points report of --best",
       [=](const ReportWriter& w, LineSink& out) { w.PointsReport(out, fitBest); },
       {fitLines + ClosingLines(fitBest, SEPARATOR), PointsReportJson(fitBest)}},
      {"points report of --within",
       [=](const ReportWriter& w, LineSink& out) { w.PointsReport(out, fit); },
       {fitLines + KeptSummary(data.kept, BuiltInGrid(), Fit::LeastMaximum, 0.25, SEPARATOR) +
            ClosingLines(fit, SEPARATOR),
        PointsReportJson(fit)}},
      {"transformed point",
       [=](const ReportWriter& w, LineSink& out) { w.Transformed(out, {name, carried}); },
       {Formatted<12 + TRANSFORM_LINE_VALUES_MAX>([&](char* out) { return FormatTransformLine(out, name, carried); }),
        TransformJsonLine(name, carried.X, carried.Y)}},
  };
}

TEST(ReportWriter, EveryRecordInEveryFormatIsItsFormattersText) {
  const ReportWriter& text = MakeReportWriter(ReportFormat::Text);
  const ReportWriter& json = MakeReportWriter(ReportFormat::Json);
  const FitData data;
  // `data` is a named local declared before the loop because the records refer into it; the
  // temporary vector itself lives until the loop ends.
  for (const Record& r : Records(data)) {
    SCOPED_TRACE(r.name);
    // New sinks for each record, so each comparison sees that record alone. Both get the comma,
    // which would show up in the JSON text if that writer used it.
    StringSink textOut(SEPARATOR), jsonOut(SEPARATOR);
    r.write(text, textOut);
    r.write(json, jsonOut);
    EXPECT_EQ(textOut.text(), r.expected.text);
    EXPECT_EQ(jsonOut.text(), r.expected.json);
  }
}

// The stream's runs hand on only the number: the text writes no parameters
// and needs none, the JSON writer finds them on the built-in grid, at the
// first and the last combination too.
TEST(ReportWriter, KeptRecordWithoutItsSetFindsIt) {
  // A negative northing and a very wide easting make a long line for the bound check below.
  const Evaluation e{{-6182315.5, 1e15 - 0.005}, 0};
  for (const ReportFormat format : {ReportFormat::Text, ReportFormat::Json}) {
    const ReportWriter& w = MakeReportWriter(format);
    // Numbers are 0-based, so the last is the count less one; the middle one is 208913.
    for (const std::uint64_t c : {std::uint64_t{0}, std::uint64_t{4096 * 51 + 17}, COMBINATION_COUNT - 1}) {
      SCOPED_TRACE(c);
      const ParameterSet set = SetAt(PositionOf(c));
      StringSink given, found;
      w.Kept(given, {c, e, &set});
      // Without a set the writer has only the number to go by, and must still give the same text
      // as with it.
      w.Kept(found, {c, e, nullptr});
      EXPECT_EQ(found.text(), given.text());
      EXPECT_LE(found.text().size(), w.KeptLineMax());
    }
  }
  EXPECT_EQ(MakeReportWriter(ReportFormat::Text).KeptLineMax(), KEPT_LINE_MAX);
  EXPECT_EQ(MakeReportWriter(ReportFormat::Json).KeptLineMax(), KEPT_JSON_LINE_MAX);
}

// Addresses are compared, not contents: repeated calls must return a reference to the same object,
// and the two formats must not share one.
TEST(ReportWriter, FactoryMakesOneWriterPerFormat) {
  EXPECT_EQ(&MakeReportWriter(ReportFormat::Text), &MakeReportWriter(ReportFormat::Text));
  EXPECT_EQ(&MakeReportWriter(ReportFormat::Json), &MakeReportWriter(ReportFormat::Json));
  EXPECT_NE(&MakeReportWriter(ReportFormat::Text), &MakeReportWriter(ReportFormat::Json));
}

}  // namespace
}  // namespace calibration
