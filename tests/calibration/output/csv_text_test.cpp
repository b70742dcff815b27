// CSV text: names quoted where a reader would misread them, numbers exact.
#include "calibration/output/csv_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace calibration {
namespace {

TEST(CsvText, FieldsAreQuotedWhereTheyMustBe) {
  const struct {
    std::string field, written;
  } cases[] = {
      {"P01", "P01"},           {"a,b", "\"a,b\""},     {"a;b", "\"a;b\""},          {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {" lead", "\" lead\""},   {"trail\t", "\"trail\t\""}, {"in side", "in side"},  {"Пулково", "Пулково"},
  };
  for (const auto& c : cases) {
    std::string text;
    AppendCsvField(text, c.field);
    EXPECT_EQ(text, c.written) << c.field;
  }
}

TEST(CsvText, RowsAndHeaders) {
  std::string number;
  AppendCsvNumber(number, -0.1);
  AppendCsvNumber(number, 6182315.349482873, 3);
  EXPECT_EQ(number, "-0.16182315.349");
  EXPECT_EQ(TransformCsvHeader(false, false), "name,x,y\n");
  EXPECT_EQ(TransformCsvHeader(false, true), "name,x,y,X,Y,dx,dy,distance\n");
  EXPECT_EQ(TransformCsvHeader(true, true), "name,latitude,longitude\n");
  CarriedPoint plain{"a,b", {6182315.349482873, 413265.26092219574}};
  EXPECT_EQ(TransformCsvRow(plain, false, SHORTEST_DECIMALS), "\"a,b\",6182315.349482873,413265.26092219574\n");
  EXPECT_EQ(TransformCsvRow(plain, true, 1), "\"a,b\",6182315.3,413265.3,,,,,\n");
  CarriedPoint checked{"K", {2.5, 4.0}, true, 2.0, 3.0, 1.25};
  EXPECT_EQ(TransformCsvRow(checked, true, SHORTEST_DECIMALS), "K,2.5,4,2,3,0.5,1,1.25\n");
  EXPECT_EQ(InverseCsvRow("Q", 55.5, 37.25, 2), "Q,55.50,37.25\n");
}

// The residual table's marks: beyond the tolerance is strictly greater (a
// distance equal to it is not marked); the leave-one-out columns only with
// leave one out, empty for a row not left out.
TEST(CsvText, ResidualRowsCarryTheMarksAndTheLeftOut) {
  const PointResidual rows[] = {
      {"A", false, 2.0, 3.0, {{2.5, 4.0}, 1.25}, {true, 0.5, 41}},
      {"B", false, 2.0, 3.0, {{2.0, 3.5}, 0.5}, {true, 1.5, 0}},
      {"K,1", true, 2.0, 3.0, {{2.0, 3.0}, 0.0}},
  };
  EXPECT_EQ(ResidualCsv(rows, 0.5, false),
            "name,check,X,Y,x,y,dx,dy,distance,beyond\n"
            "A,0,2,3,2.5,4,0.5,1,1.25,1\n"
            "B,0,2,3,2,3.5,0,0.5,0.5,0\n"
            "\"K,1\",1,2,3,2,3,0,0,0,0\n");
  EXPECT_EQ(ResidualCsv(rows, 0.5, true),
            "name,check,X,Y,x,y,dx,dy,distance,beyond,left out,others,left out beyond\n"
            "A,0,2,3,2.5,4,0.5,1,1.25,1,0.5,42,0\n"
            "B,0,2,3,2,3.5,0,0.5,0.5,0,1.5,1,1\n"
            "\"K,1\",1,2,3,2,3,0,0,0,0,,,\n");
}

}  // namespace
}  // namespace calibration
