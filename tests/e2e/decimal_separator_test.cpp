// The decimal separator of the renderings follows the numeric locale chosen
// by the environment; typed numbers always use the full stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "e2e/program.hpp"
#include "support/required_tool.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const fs::path LOCALE_DIR = fs::path(DATUMFIT_WORK_DIR) / "locales";
const char* const RU = "ru_RU.UTF-8";

std::string FindInPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin:/usr/sbin:/sbin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    const fs::path candidate = fs::path(dir) / name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return "";
}

// Compiles ru_RU.UTF-8 (decimal comma) into the work directory once. Test
// processes may run at the same time: each compiles into its own directory
// and renames it into place; a loser of the race finds the locale there.
// Returns an empty string on success, otherwise why the locale is missing.
std::string PrepareCommaLocale() {
  const fs::path target = LOCALE_DIR / RU;
  if (fs::exists(target / "LC_NUMERIC")) return "";
  const std::string localedef = FindInPath("localedef");
  if (localedef.empty()) return support::MissingTool("localedef", "locales");

  const fs::path scratch = LOCALE_DIR / (".build-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch, ec);
  support::RunOptions options;
  options.program = localedef;
  options.arguments = {"-i", "ru_RU", "-f", "UTF-8", (scratch / RU).string()};
  options.timeoutSeconds = 60;
  const support::RunResult r = support::Run(options);
  if (fs::exists(scratch / RU / "LC_NUMERIC")) fs::rename(scratch / RU, target, ec);
  fs::remove_all(scratch, ec);
  if (fs::exists(target / "LC_NUMERIC")) return "";
  return "localedef could not build ru_RU.UTF-8 (status " + std::to_string(r.exitStatus) + "): " + r.err;
}

class DecimalSeparatorWithTools : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = PrepareCommaLocale();
    // A fatal failure here ends the test before its body.
    if (!missing.empty()) FAIL() << "no decimal-comma locale: " << missing;
  }
  static std::string LocPath() { return "LOCPATH=" + LOCALE_DIR.string(); }
};

TEST_F(DecimalSeparatorWithTools, FollowsNumericLocale) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::string_view firstLine;
  };
  const std::string_view comma = "x=6182315,35 413267,25 0,430710246808931\r\n";
  const Case cases[] = {
      {"LcAll", {"LC_ALL=ru_RU.UTF-8"}, comma},
      {"LcNumeric", {"LC_NUMERIC=ru_RU.UTF-8"}, comma},
      {"Lang", {"LANG=ru_RU.UTF-8"}, comma},
      {"LcNumericOverridesLang", {"LANG=ru_RU.UTF-8", "LC_NUMERIC=C"}, EXAMPLE_FIRST_LINE},
      {"LcAllOverridesLcNumeric", {"LC_ALL=C", "LC_NUMERIC=ru_RU.UTF-8"}, EXAMPLE_FIRST_LINE},
      {"OtherCategoriesDoNotMatter", {"LC_MONETARY=ru_RU.UTF-8", "LC_TIME=ru_RU.UTF-8"}, EXAMPLE_FIRST_LINE},
      {"LocaleThatCannotBeLoaded", {"LC_ALL=xx_YY.UTF-8"}, EXAMPLE_FIRST_LINE},
      {"NoLocaleVariables", {}, EXAMPLE_FIRST_LINE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> environment = c.environment;
    environment.push_back(LocPath());
    const support::RunResult r = RunReadingLines(ExampleInput(), 1, environment);
    EXPECT_EQ(r.out, Prompts(10) + std::string(c.firstLine));
    EXPECT_EQ(MaskAddress(r.err), Report("EInOutError", "I/O error 32."));
    ExpectFailureExit(r);
  }
}

// Under a decimal-comma locale typed numbers still take the full stop, and a
// comma is still invalid.
TEST_F(DecimalSeparatorWithTools, TypedNumbersKeepFullStop) {
  const std::vector<std::string> environment = {LocPath(), "LC_ALL=ru_RU.UTF-8"};
  const std::string rest = "37\n37\n0\n39\n150\n6182315\n413267\n";

  const support::RunResult stop = RunReadingLines("55.0\n45.0\n20.0\n" + rest, 1, environment);
  EXPECT_EQ(stop.out, Prompts(10) + "x=6182315,35 413267,25 0,430710246808931\r\n");
  ExpectFailureExit(stop);

  support::RunOptions options;
  options.program = DATUMFIT_BINARY;
  options.stdinBytes = "55,75\n45\n20\n" + rest;
  options.environment = environment;
  const support::RunResult comma = support::Run(options);
  EXPECT_EQ(comma.out, Prompts(1));
  EXPECT_EQ(MaskAddress(comma.err), Report("EInOutError", "Invalid numeric input."));
  ExpectFailureExit(comma);
}

}  // namespace
}  // namespace e2e
