// The Debian package: cpack builds it from this build tree into a temporary
// directory; its control fields name and version it from the project; it
// holds the binary, the gzipped manual page and, under
// /usr/share/doc/datumfit, the manual, the examples, the copyright file and
// the changelog; lintian finds no error in it; extracted into a temporary
// root with dpkg-deb, the binary runs from there and writes what the build
// tree's binary writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/program.hpp"
#include "support/process.hpp"
#include "support/required_tool.hpp"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

support::RunResult RunTool(const std::string& program, std::vector<std::string> arguments,
                           const std::string& input = {}, int timeoutSeconds = 60) {
  support::RunOptions options;
  options.program = program;
  options.arguments = std::move(arguments);
  options.stdinBytes = input;
  options.timeoutSeconds = timeoutSeconds;
  return support::Run(options);
}

// A fresh directory below the test's work directory, removed at the end.
struct TemporaryDirectory {
  fs::path path;
  TemporaryDirectory() {
    std::string pattern = DATUMFIT_WORK_DIR "/package.XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TemporaryDirectory() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// The value of one control field as dpkg-deb prints it.
std::string ControlField(const std::string& dpkgDeb, const fs::path& deb, const char* field) {
  const support::RunResult r = RunTool(dpkgDeb, {"--field", deb.string(), field});
  std::string value = r.out;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

TEST(DebianPackageWithTools, BuildsInstallsAndRuns) {
  using support::RequireTool;
  // dpkg-shlibdeps computes the Depends field when the build is configured;
  // without it the field is a guess.
  const std::string dpkgDeb = RequireTool("dpkg-deb", "dpkg"), dpkg = RequireTool("dpkg", "dpkg"),
                    shlibdeps = RequireTool("dpkg-shlibdeps", "dpkg-dev"), lintianTool = RequireTool("lintian", "lintian"),
                    gzip = RequireTool("gzip", "gzip");
  if (dpkgDeb.empty() || dpkg.empty() || shlibdeps.empty() || lintianTool.empty() || gzip.empty()) return;
  TemporaryDirectory work;
  ASSERT_FALSE(work.path.empty());

  const support::RunResult cpack =
      RunTool(DATUMFIT_CPACK, {"-G", "DEB", "--config", DATUMFIT_BUILD_DIR "/CPackConfig.cmake", "-B",
                               (work.path / "out").string()},
              {}, 300);
  ASSERT_TRUE(cpack.exited && cpack.exitStatus == 0) << cpack.out << cpack.err;

  std::string architecture = RunTool(dpkg, {"--print-architecture"}).out;
  while (!architecture.empty() && architecture.back() == '\n') architecture.pop_back();
  const fs::path deb = work.path / "out" / ("datumfit_" DATUMFIT_VERSION "-1_" + architecture + ".deb");
  ASSERT_TRUE(fs::exists(deb)) << "cpack wrote:\n" << cpack.out;

  // The control fields.
  EXPECT_EQ(ControlField(dpkgDeb, deb, "Package"), "datumfit");
  EXPECT_EQ(ControlField(dpkgDeb, deb, "Version"), DATUMFIT_VERSION "-1");
  EXPECT_EQ(ControlField(dpkgDeb, deb, "Architecture"), architecture);
  EXPECT_EQ(ControlField(dpkgDeb, deb, "Section"), "science");
  EXPECT_NE(ControlField(dpkgDeb, deb, "Maintainer").find('<'), std::string::npos);
  const std::string depends = ControlField(dpkgDeb, deb, "Depends");
  EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
  EXPECT_NE(depends.find("libstdc++6"), std::string::npos) << depends;
  const std::string description = ControlField(dpkgDeb, deb, "Description");
  EXPECT_TRUE(description.starts_with("fit two-stage datum-transformation parameters")) << description;
  EXPECT_NE(description.find("\n "), std::string::npos) << "a long description follows the synopsis";

  // Extracted into a temporary root: the binary, and the manual page
  // gzipped, uncompressing to the page of the source tree.
  const fs::path root = work.path / "root";
  const support::RunResult extract = RunTool(dpkgDeb, {"-x", deb.string(), root.string()});
  ASSERT_TRUE(extract.exited && extract.exitStatus == 0) << extract.err;
  const fs::path binary = root / "usr/bin/datumfit";
  const fs::path manual = root / "usr/share/man/man1/datumfit.1.gz";
  ASSERT_TRUE(fs::exists(binary));
  ASSERT_TRUE(fs::exists(manual));
  EXPECT_TRUE(ReadFile(manual).starts_with("\x1f\x8b")) << "gzip magic";
  EXPECT_EQ(RunTool(gzip, {"-dc", manual.string()}).out, ReadFile(fs::path(DATUMFIT_EXAMPLES_DIR) / ".." / "datumfit.1"));

  // The documents under /usr/share/doc/datumfit: the manual with its map,
  // the examples, the copyright file in Debian's machine-readable format
  // and the changelog, each the source tree's file.
  const fs::path source = fs::path(DATUMFIT_EXAMPLES_DIR) / "..";
  const fs::path doc = root / "usr/share/doc/datumfit";
  const std::pair<const char*, fs::path> shipped[] = {
      {"manual.md", source / "doc/manual.md"},
      {"residual-map.png", source / "doc/residual-map.png"},
      {"copyright", source / "doc/copyright"},
      {"examples/moscow-point.txt", source / "examples/moscow-point.txt"},
      {"examples/moscow-points.txt", source / "examples/moscow-points.txt"},
  };
  for (const auto& [name, original] : shipped) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(doc / name));
    EXPECT_EQ(ReadFile(doc / name), ReadFile(original));
  }
  const std::string copyright = ReadFile(doc / "copyright");
  EXPECT_TRUE(copyright.starts_with("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
      << copyright;
  EXPECT_NE(copyright.find("\nFiles: *\nCopyright: "), std::string::npos) << copyright;
  EXPECT_NE(copyright.find("\nLicense: "), std::string::npos) << copyright;
  EXPECT_TRUE(ReadFile(doc / "changelog.Debian.gz").starts_with("\x1f\x8b"));
  // Every path below /usr/share/doc/datumfit that the manual page names is in the package.
  const std::string page = ReadFile(source / "datumfit.1");
  std::size_t named = 0;
  for (std::size_t at = page.find("/usr/share/doc/datumfit/"); at != std::string::npos;
       at = page.find("/usr/share/doc/datumfit/", at + 1)) {
    // The path runs to a blank, a line end or a font change; roff writes a minus as \-.
    std::string path;
    for (std::size_t i = at; i < page.size() && page[i] != ' ' && page[i] != '\n' && page.compare(i, 2, "\\f") != 0;
         ++i) {
      if (page.compare(i, 2, "\\-") == 0) continue;  // the minus follows
      path += page[i];
    }
    SCOPED_TRACE(path);
    EXPECT_TRUE(fs::exists(root / path.substr(1)));
    ++named;
  }
  EXPECT_GE(named, 3u) << "the page names the manual and the examples where the package puts them";

  // lintian finds no error in the package.
  const support::RunResult lintian = RunTool(lintianTool, {deb.string()}, {}, 300);
  EXPECT_TRUE(lintian.exited) << lintian.err;
  EXPECT_EQ(lintian.out.find("E: "), std::string::npos) << lintian.out;

  const support::RunResult version = RunTool(binary.string(), {"--version"});
  EXPECT_TRUE(version.exited && version.exitStatus == 0);
  EXPECT_EQ(version.out, "datumfit " DATUMFIT_VERSION "\n");

  // One --best run of one combination: the same bytes as the build tree's
  // binary, which are the prompts, the report of the first line's distance
  // and the combination line.
  const std::vector<std::string> best = {"--best", "--first", "1", "--count", "1"};
  const std::string input = e2e::ExampleInput();
  const support::RunResult installed = RunTool(binary.string(), best, input);
  const support::RunResult built = RunTool(DATUMFIT_BINARY, best, input);
  EXPECT_TRUE(installed.exited && installed.exitStatus == 0) << installed.err;
  EXPECT_EQ(installed.out, built.out);
  EXPECT_EQ(installed.err, built.err);
  EXPECT_TRUE(installed.out.starts_with(e2e::Prompts(10) + "Min=0.430710246808931 dx1=-1.28 ")) << installed.out;
  EXPECT_NE(installed.out.find("\r\ncombination=1 dx2="), std::string::npos) << installed.out;
}

}  // namespace
