// The manual page documents every option that the usage text of --help
// names, and the same exit statuses; the committed page is the one the
// option table gives.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "app/help_text.hpp"
#include "app/options.hpp"

namespace {

std::string SourceFile(const char* path) {
  std::ifstream file(std::string(DATUMFIT_EXAMPLES_DIR "/../") + path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string ManualPage() { return SourceFile("datumfit.1"); }

TEST(ManualPage, NamesEveryOptionOfTheUsageText) {
  const std::string page = ManualPage();
  ASSERT_FALSE(page.empty());
  const std::string usage = app::UsageText();
  const std::regex option("--[a-z0-9]+(-[a-z0-9]+)*");
  int options = 0;
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option); it != std::sregex_iterator(); ++it) {
    std::string roff = it->str();
    roff = std::regex_replace(roff, std::regex("-"), "\\-");  // as roff writes it, every hyphen escaped
    // An entry of the OPTIONS section: ".TP", then the option in bold.
    const bool entry = page.find(".TP\n.B " + roff + "\n") != std::string::npos ||
                       page.find(".TP\n.BI " + roff + " ") != std::string::npos;
    EXPECT_TRUE(entry) << roff;
    ++options;
  }
  EXPECT_GE(options, 6);
  for (const char* status : {".B 0\n", ".B 1\n", ".B 2\n"}) EXPECT_NE(page.find(status), std::string::npos) << status;
}

// datumfit.1 is generated from doc/datumfit.1.in and the option table, and
// committed so that it reads and installs from a plain checkout.
TEST(ManualPage, IsUpToDate) {
  const std::string pageTemplate = SourceFile("doc/datumfit.1.in");
  ASSERT_FALSE(pageTemplate.empty());
  EXPECT_TRUE(ManualPage() == app::ManualPage(pageTemplate))
      << "datumfit.1 differs from what doc/datumfit.1.in and the option table give; "
         "write it anew with: cmake --build --preset release --target manual";
}

}  // namespace
