#pragma once
// The texts made from the option table: the usage text of --help, the
// version line, and the manual page datumfit.1, whose synopsis, option
// entries and exit statuses come from the same rows as the usage text's.
#include <cstddef>
#include <string>
#include <string_view>

namespace app {

// The usage text of --help, lines of at most USAGE_WIDTH characters (the
// option entries' texts and the paragraphs wrapped at blanks).
inline constexpr std::size_t USAGE_WIDTH = 75;
std::string UsageText();

// "datumfit <version>\n", the text of --version.
std::string VersionText();

// The manual page from its template (doc/datumfit.1.in): a line "@SYNOPSIS@",
// "@OPTIONS@" or "@EXIT_STATUS@" becomes that section's body in roff, and
// "@VERSION@" anywhere the program's version; every other byte is kept.
std::string ManualPage(std::string_view pageTemplate);

}  // namespace app
