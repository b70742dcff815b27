// The report line: the stage-one values as the grid stores them.
#include <gtest/gtest.h>

#include <string>

#include "calibration/model/grid_model.hpp"
#include "calibration/output/report_lines.hpp"

namespace calibration {
namespace {

std::string Report(const SearchBest& best, char separator = '.') {
  char text[REPORT_LINE_MAX];
  return std::string(text, FormatReport(text, best, separator));
}

// The report prints the stored, accumulated values.
TEST(ReportLines, ShowsAccumulatedValues) {
  GridPosition position{};
  position[DY1] = 40;
  position[DZ1] = 60;
  SearchBest best;
  RecordDistance(best, 0.5, 0, SetAt(position));
  EXPECT_EQ(Report(best),
            "Min=0.5 dx1=-1.28 dy1=-0.0699999999999997 dz1=-0.599999999999999 wz1=-0.17 m1=-1.8E-7\r\n");
}

}  // namespace
}  // namespace calibration
