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

// The residual table as CSV: a header row and a row per point, the values
// the JSON report's; the points carried as CSV, names quoted where needed.
TEST(Csv, CsvOutputHoldsTheRecordsValues) {
  const support::RunResult json = RunDatumfit(With({"--points", EXAMPLE_POINTS, "--json"}, FIT_RANGE));
  const support::RunResult csv = RunDatumfit(With({"--points", EXAMPLE_POINTS, "--csv"}, FIT_RANGE));
  ASSERT_EQ(csv.exitStatus, 0) << csv.err;
  const std::vector<std::string> lines = SplitLines(csv.out);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], "name,check,X,Y,x,y,dx,dy,distance\n");
  std::string rest = json.out.substr(json.out.find("\"points\":["));
  const char* keys[] = {"X", "Y", "x", "y", "dx", "dy", "distance"};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const std::vector<std::string> fields = CsvFields(lines[i]);
    ASSERT_EQ(fields.size(), 9u);
    const std::size_t begin = rest.find("{\"name\":");
    const std::string point = rest.substr(begin, rest.find('}', begin) + 1 - begin);
    rest = rest.substr(begin + point.size());
    EXPECT_NE(point.find("\"name\":\"" + fields[0] + "\""), std::string::npos);
    EXPECT_EQ(fields[1], point.find("\"check\":true") != std::string::npos ? "1" : "0");
    for (std::size_t k = 0; k < 7; ++k) {
      const std::size_t at = point.find(std::string("\"") + keys[k] + "\":") + std::string(keys[k]).size() + 3;
      EXPECT_EQ(Number(fields[k + 2]), Number(point.substr(at))) << keys[k];
    }
  }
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
