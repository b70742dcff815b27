// The texts made from the option table: every row reaches the usage text's
// synopsis and options list and the manual page's entries, the usage lines
// keep to their width, and the page template's markers are replaced.
#include "app/help_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/option_table.hpp"

namespace app {
namespace {

std::string Entry(const OptionRow& row) {
  return std::string(row.name) + (row.value.empty() ? "" : " " + std::string(row.value));
}

TEST(OptionTable, RowsAreWellFormed) {
  for (const OptionRow& row : OptionTable()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_TRUE(row.name.starts_with("--"));
    EXPECT_EQ(row.name.find('='), std::string_view::npos);
    EXPECT_EQ(FindOption(row.name), &row);  // names are unique
    EXPECT_EQ(row.decode == nullptr, row.action != Action::None);
    EXPECT_FALSE(row.summary.empty());
    EXPECT_FALSE(row.manual.empty());
    EXPECT_FALSE(row.manual.ends_with("\n"));
  }
  EXPECT_EQ(FindOption("--firs"), nullptr);
}

TEST(UsageText, NamesEveryRowInTheSynopsisAndTheList) {
  const std::string usage = UsageText();
  const std::size_t list = usage.find("\nOptions:\n");
  ASSERT_NE(list, std::string::npos);
  const std::string synopsis = usage.substr(0, usage.find("\n\n"));
  for (const OptionRow& row : OptionTable()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_NE(synopsis.find(Entry(row)), std::string::npos);
    // An entry wider than the column has a line of its own.
    const bool sameLine = usage.find("\n  " + Entry(row) + " ", list) != std::string::npos;
    const bool ownLine = usage.find("\n  " + Entry(row) + "\n", list) != std::string::npos;
    EXPECT_TRUE(sameLine || ownLine);
  }
  // The options of one group share a bracket.
  EXPECT_NE(synopsis.find("[--best | --within D]"), std::string::npos);
}

TEST(UsageText, LinesKeepToTheWidth) {
  const std::string usage = UsageText();
  ASSERT_TRUE(usage.ends_with("\n"));
  std::size_t start = 0;
  for (std::size_t lf = usage.find('\n'); lf != std::string::npos; lf = usage.find('\n', start)) {
    EXPECT_LE(lf - start, USAGE_WIDTH) << usage.substr(start, lf - start);
    EXPECT_FALSE(lf > start && usage[lf - 1] == ' ') << usage.substr(start, lf - start);
    start = lf + 1;
  }
}

// Only whole marker lines are replaced; @VERSION@ anywhere.
TEST(ManualPage, FillsTheMarkers) {
  const std::string page = ManualPage(".TH X 1 \"x @VERSION@\"\n@OPTIONS@\n @OPTIONS@\n@EXIT_STATUS@\nend");
  EXPECT_TRUE(page.starts_with(".TH X 1 \"x " DATUMFIT_VERSION "\"\n.TP\n.BI \\-\\-first \" N\"\n"))
      << page;
  EXPECT_NE(page.find("\n @OPTIONS@\n.TP\n.B 0\n"), std::string::npos) << page;
  EXPECT_TRUE(page.ends_with("\nend")) << page;
  for (const OptionRow& row : OptionTable()) {
    EXPECT_NE(page.find(std::string(row.manual) + "\n"), std::string::npos) << row.name;
  }
}

}  // namespace
}  // namespace app
