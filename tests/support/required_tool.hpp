#pragma once
// An outside program a test needs (cct, lintian, ...): found on PATH, or the
// test fails with one line that names it and the Debian package that
// provides it. Such tests are in suites named *WithTools, which ctest labels
// needs-tools (tests/CMakeLists.txt): `ctest -LE needs-tools` leaves them out
// on a machine without the tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

namespace support {

// The path of `name` on PATH, or "".
inline std::string FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// The failure line of a missing tool.
inline std::string MissingTool(std::string_view name, std::string_view package) {
  return std::string(name) + " is not installed (Debian package " + std::string(package) + ": apt-get install " +
         std::string(package) + "); ctest -LE needs-tools leaves out the tests that need it";
}

// The path of `name`, or "" after the test's failure line.
inline std::string RequireTool(std::string_view name, std::string_view package) {
  std::string found = FindOnPath(name);
  if (found.empty()) ADD_FAILURE() << MissingTool(name, package);
  return found;
}

}  // namespace support
