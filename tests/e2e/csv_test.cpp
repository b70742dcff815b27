// CSV through the built program: point files with a header row, comma- or
// semicolon-separated, names quoted as RFC 4180 says, read as the same
// points as the plain file; --csv writes the residual table and the points
// carried as CSV with a header row, their values the very doubles of the
// JSON records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/blunder_points.hpp"
#include "e2e/program.hpp"

namespace e2e {
namespace {

const std::string EXAMPLE_POINTS = DATUMFIT_EXAMPLES_DIR "/moscow-points.txt";
const std::vector<std::string> FIT_RANGE = {"--first", "31480158820132", "--count", "67473"};
const std::string COMBINATION = "31480158866861";
const std::string DMS_HEADER = "name,latitude degrees,latitude minutes,latitude seconds,longitude degrees,"
                               "longitude minutes,longitude seconds,axial meridian,height,X,Y";

std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = std::string(DATUMFIT_WORK_DIR) + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

support::RunResult RunDatumfit(std::vector<std::string> arguments, const std::string& input = "") {
  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.arguments = std::move(arguments);
  options.stdinBytes = input;
  return support::Run(options);
}

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The example file's points of the degrees-minutes-seconds form, each as its fields.
std::vector<std::vector<std::string>> ExampleRows() {
  std::ifstream file(EXAMPLE_POINTS);
  std::vector<std::vector<std::string>> rows;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream in(line);
    std::vector<std::string> fields{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    if (fields.size() == 11) rows.push_back(fields);
  }
  return rows;
}

// The rows joined by `separator`, names quoted or not, each line ended by `end`.
std::string Joined(const std::vector<std::vector<std::string>>& rows, const std::string& separator, bool quoteNames,
                   const std::string& end) {
  std::string text;
  for (const std::vector<std::string>& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i != 0) text += separator;
      text += i == 0 && quoteNames ? "\"" + row[i] + "\"" : row[i];
    }
    text += end;
  }
  return text;
}

// The same points as a plain file and as CSV of either separator, with or
// without quotes, CR LF line ends, a byte-order mark and comments: the fit
// writes the same bytes.
TEST(Csv, PointFileWithAHeaderIsReadAsThePlainFile) {
  const std::vector<std::vector<std::string>> rows = ExampleRows();
  ASSERT_EQ(rows.size(), 10u);  // P01 .. P09 and *K01
  const std::string plain = WriteFile("csv-plain.txt", Joined(rows, " ", false, "\n"));
  const support::RunResult expected = RunDatumfit(With({"--points", plain}, FIT_RANGE));
  ASSERT_EQ(expected.exitStatus, 0) << expected.err;
  std::string semicolons = DMS_HEADER;
  for (char& c : semicolons) c = c == ',' ? ';' : c;
  const struct {
    const char* form;
    std::string text;
  } files[] = {
      {"commas", DMS_HEADER + "\n" + Joined(rows, ",", false, "\n")},
      {"commas, quoted names, CR LF, byte-order mark, comment",
       "\xEF\xBB\xBF# from the example\r\n" + DMS_HEADER + "\r\n" + Joined(rows, ",", true, "\r\n")},
      {"semicolons, blanks about the fields", semicolons + "\n" + Joined(rows, " ; ", true, "\n") + "\n"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.form);
    const support::RunResult r = RunDatumfit(With({"--points", WriteFile("csv-points.csv", f.text)}, FIT_RANGE));
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected.out);
  }
}

// What a CSV file of points may hold that a plain one cannot: names with
// separators, quotes and blanks, a name that is a number, an empty name
// (named by its line number); and its faults, each a skipped line.
TEST(Csv, NamesAndFaultsOfACsvFile) {
  const std::string header = "name;latitude;longitude;axial meridian;height\n";
  const support::RunResult r = RunDatumfit({"--transform", "-", "--combination", COMBINATION, "--decimals", "1"},
                                           header +
                                               "\"a;b\";55.75;37.5;39;150\n"
                                               "101;55.75;37.5;39;150\n"
                                               ";55.75;37.5;39;150\n"
                                               "\"say \"\"hi\"\"\";55.75;37.5;39;150\n"
                                               "x;55,75;37.5;39;150\n"
                                               "y;55.75;37.5;39\n"
                                               "\"z;55.75;37.5;39;150\n"
                                               "z\"w;55.75;37.5;39;150\n"
                                               "\"v\"w;55.75;37.5;39;150\n"
                                               "101;55.75;37.5;39;150\n");
  EXPECT_EQ(r.exitStatus, 6);
  const std::string where = "datumfit: (standard input):";
  EXPECT_EQ(r.err, where + "6: field 2 (latitude, decimal degrees): not a number: 55,75 (the decimal point is the "
                           "full stop)\n" +
                       where + "7: expected 5 fields, as the header names, found 4\n" + where +
                       "8: field 1: a quoted field does not end on its line\n" + where +
                       "9: field 1: a quote inside a field that does not begin with one (write the field in quotes, "
                       "the quote doubled)\n" +
                       where + "10: field 1: text after the closing quote: w;55.75;37.5;39;150\n" + where +
                       "11: field 1 (name): 101 already names the point of line 3\n");
  EXPECT_EQ(r.out,
            "a;b 6181849.3 405927.7\n101 6181849.3 405927.7\n4 6181849.3 405927.7\nsay \"hi\" 6181849.3 405927.7\n");
  // The header's columns are a name and the values of one form.
  const support::RunResult header2 =
      RunDatumfit({"--points", "-", "--count", "1"}, "name,latitude,longitude,axial meridian,height\n");
  EXPECT_EQ(header2.exitStatus, 3);
  EXPECT_EQ(header2.err, where + "1: header: expected a name and the values of one form, 11 or 7 (12 or 8 with a standard deviation) columns, found 5\n");
}

double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == ',') {
      fields.emplace_back();
    } else if (c != '\n') {
      fields.back() += c;
    }
  }
  return fields;
}

// The value of `key` in a JSON object's text: what follows "key": up to its end.
std::string JsonValue(const std::string& object, const std::string& key) {
  const std::size_t at = object.find('"' + key + "\":");
  if (at == std::string::npos) return "(no such key)";
  const std::size_t begin = at + key.size() + 3;
  return object.substr(begin, object.find_first_of(",}", begin) - begin);
}

// The residual table as CSV: a header row and a row per point, the values
// the JSON report's; the tolerance's marks in a column after the distance,
// and with leave one out the point's distance from the fit of the others,
// that fit's combination and its mark (empty for a check point).
TEST(Csv, ResidualCsvHoldsTheRecordsValues) {
  const std::string header = "name,check,X,Y,x,y,dx,dy,distance,beyond";
  const std::string leftOutHeader = header + ",left out,others,left out beyond";
  // P05's X 1 m off: its residual and its leave-one-out residual beyond the tolerance.
  const std::string blunder = Moved({P05_X});
  const struct {
    const char* run;
    std::vector<std::string> arguments;
    std::string input;
    std::string header;
    std::vector<std::string> p05Marks;  // P05's beyond and, with leave one out, left out beyond
  } cases[] = {
      // One stage-two block: residuals of about 5 cm, P05's 6.1 cm.
      {"the example", With({"--points", EXAMPLE_POINTS}, FIT_RANGE), "", header, {"1"}},
      {"P05 1 m off", With({"--points", "-"}, SMALL_GRID), blunder, header, {"1"}},
      {"P05 1 m off, leave one out", With({"--points", "-", "--leave-one-out"}, SMALL_GRID), blunder, leftOutHeader,
       {"1", "1"}},
      {"P05 1 m off, leave one out, tolerance 2 m",
       With({"--points", "-", "--leave-one-out", "--tolerance", "2"}, SMALL_GRID), blunder, leftOutHeader,
       {"0", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    const support::RunResult json = RunDatumfit(With(c.arguments, {"--json"}), c.input);
    const support::RunResult csv = RunDatumfit(With(c.arguments, {"--csv"}), c.input);
    ASSERT_EQ(csv.exitStatus, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    const std::vector<std::string> lines = SplitLines(csv.out);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], c.header + "\n");
    const std::size_t columns = CsvFields(c.header).size();
    const bool leftOut = columns > 10;
    std::string rest = json.out.substr(json.out.find("\"points\":["));
    const char* keys[] = {"X", "Y", "x", "y", "dx", "dy", "distance"};
    for (std::size_t i = 1; i < lines.size(); ++i) {
      SCOPED_TRACE(lines[i]);
      const std::vector<std::string> fields = CsvFields(lines[i]);
      ASSERT_EQ(fields.size(), columns);
      // A point's object ends at its first closing brace, or at the second when it holds leftOut.
      const std::size_t begin = rest.find("{\"name\":");
      std::size_t end = rest.find('}', begin) + 1;
      if (rest.substr(begin, end - begin).find("\"leftOut\":") != std::string::npos) end = rest.find('}', end) + 1;
      const std::string point = rest.substr(begin, end - begin);
      rest = rest.substr(end);
      EXPECT_EQ(JsonValue(point, "name"), "\"" + fields[0] + "\"");
      const bool check = JsonValue(point, "check") == "true";
      EXPECT_EQ(fields[1], check ? "1" : "0");
      for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(Number(fields[k + 2]), Number(JsonValue(point, keys[k]))) << keys[k];
      EXPECT_EQ(fields[9], JsonValue(point, "beyond") == "true" ? "1" : "0");
      if (!leftOut) continue;
      if (check) {
        EXPECT_EQ(std::vector<std::string>(fields.begin() + 10, fields.end()), std::vector<std::string>(3));
        continue;
      }
      const std::string left = point.substr(point.find("\"leftOut\":"));
      EXPECT_EQ(Number(fields[10]), Number(JsonValue(left, "distance")));
      EXPECT_EQ(fields[11], JsonValue(left, "combination"));
      EXPECT_EQ(fields[12], JsonValue(left, "beyond") == "true" ? "1" : "0");
    }
    const std::vector<std::string> p05 = CsvFields(lines[5]);
    ASSERT_EQ(p05[0], "P05");
    EXPECT_EQ(p05[9], c.p05Marks[0]);
    if (leftOut) {
      EXPECT_EQ(p05[12], c.p05Marks[1]);
    }
  }
  // P05's row of the blunder: its residual (0.9834 m) and its leave-one-out
  // residual (1.0006 m) beyond the tolerance, and the fit of the others the
  // fit without it.
  const support::RunResult without = RunDatumfit(With({"--points", "-", "--exclude", "P05"}, SMALL_GRID), blunder);
  ASSERT_EQ(without.exitStatus, 0) << without.err;
  const std::size_t named = without.out.find("\ncombination=") + 13;
  const std::string combination = without.out.substr(named, without.out.find(' ', named) - named);
  const support::RunResult marked = RunDatumfit(With({"--points", "-", "--leave-one-out", "--csv"}, SMALL_GRID), blunder);
  const std::vector<std::string> rows = SplitLines(marked.out);
  ASSERT_EQ(rows.size(), 12u);
  const std::vector<std::string> p05 = CsvFields(rows[5]);
  ASSERT_EQ(p05.size(), 13u) << rows[5];
  EXPECT_EQ(p05[0], "P05");
  EXPECT_TRUE(p05[8].starts_with("0.9833")) << p05[8];
  EXPECT_EQ(p05[9], "1");
  EXPECT_TRUE(p05[10].starts_with("1.0006")) << p05[10];
  EXPECT_EQ(p05[11], combination);
  EXPECT_EQ(p05[12], "1");
  // P01 lies within the tolerance of the fit, not of the fit of its others (which holds P05).
  const std::vector<std::string> p01 = CsvFields(rows[1]);
  EXPECT_EQ(p01[9], "0");
  EXPECT_EQ(p01[12], "1");
  EXPECT_TRUE(rows[11].starts_with("K01,1,") && rows[11].ends_with(",0,,,\n")) << rows[11];
}

// The points carried as CSV, names quoted where needed.
TEST(Csv, TransformCsvHoldsTheCarriedPoints) {
  // --transform: a point without control X, Y leaves the check's columns empty.
  const support::RunResult carried = RunDatumfit({"--transform", "-", "--combination", COMBINATION, "--csv"},
                                                 "name,latitude,longitude,axial meridian,height,X,Y\n"
                                                 "\"P01, the mast\",55.75555555555556,37.61666666666667,39,150,6182315.3378,"
                                                 "413265.2088\n");
  ASSERT_EQ(carried.exitStatus, 0) << carried.err;
  const support::RunResult mixed = RunDatumfit({"--transform", "-", "--combination", COMBINATION, "--csv"},
                                               "A 55 45 20 37 37 0 39 150\nB 55 45 20 37 37 0 39 150 6182315 413265\n");
  EXPECT_TRUE(carried.out.starts_with("name,x,y,X,Y,dx,dy,distance\n\"P01, the mast\",61823")) << carried.out;
  const std::vector<std::string> rows = SplitLines(mixed.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "name,x,y,X,Y,dx,dy,distance\n");
  EXPECT_TRUE(rows[1].starts_with("A,6182315.349482873,413265.26092219574,,,,,\n")) << rows[1];
  EXPECT_EQ(CsvFields(rows[2]).size(), 8u);
  const support::RunResult inverse = RunDatumfit({"--transform", "-", "--combination", COMBINATION, "--csv",
                                                  "--inverse", "--decimals", "6"},
                                                 "Q 6182315.349482873 413265.26092219574 39 150\n");
  EXPECT_EQ(inverse.out, "name,latitude,longitude\nQ,55.755556,37.616667\n");
}

TEST(Csv, OptionsCsvDoesNotTake) {
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"--csv"}, "datumfit: --csv applies only to --points or --transform\n"},
      {{"--best", "--csv"}, "datumfit: --csv applies only to --points or --transform\n"},
      {{"--points", "-", "--csv", "--json"}, "datumfit: --json and --csv cannot be combined\n"},
      {{"--points", "-", "--csv", "--within", "1"},
       "datumfit: --csv and --within cannot be combined (the kept combinations: --json)\n"},
      {{"--points", "-", "--csv", "--proj"}, "datumfit: --csv and --proj cannot be combined\n"},
  };
  for (const auto& c : cases) {
    const support::RunResult r = RunDatumfit(c.arguments);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace e2e
