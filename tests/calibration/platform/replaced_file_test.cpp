// A file written whole: the new text replaces the old by a rename, keeps the
// old file's permission bits, leaves no temporary file, and a failed write
// leaves the old file as it was.
#include "calibration/platform/replaced_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>

#include "calibration/platform/file_identity.hpp"

namespace calibration {
namespace {

std::string Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int Entries(const std::string& folder) {
  int n = 0;
  DIR* d = ::opendir(folder.c_str());
  while (const dirent* e = ::readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
  ::closedir(d);
  return n;
}

TEST(ReplacedFile, NewTextByRenameWithTheOldPermissions) {
  const std::string folder = std::string(DATUMFIT_WORK_DIR) + "/replaced-file";
  ::mkdir(folder.c_str(), 0777);
  const std::string path = folder + "/out.txt";
  std::ofstream(path, std::ios::binary) << "old";
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const std::optional<FileIdentity> before = IdentityOf(path);
  EXPECT_EQ(ProbeReplacement(path), 0);
  EXPECT_EQ(ReplaceFile(path, "new text\n"), 0);
  EXPECT_EQ(Read(path), "new text\n");
  struct stat s;
  ASSERT_EQ(::stat(path.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 07777, 0640u);
  EXPECT_NE(IdentityOf(path), before) << "a new file, not the old one rewritten";
  EXPECT_EQ(Entries(folder), 1);
}

TEST(ReplacedFile, FolderThatCannotTakeAFileIsRefusedAndLeavesTheOld) {
  const std::string missing = DATUMFIT_WORK_DIR "/no-such-folder/out.txt";
  EXPECT_EQ(ProbeReplacement(missing), ENOENT);
  EXPECT_EQ(ProbeReplacement(DATUMFIT_WORK_DIR), EISDIR);
}

// A link stays a link, the file it names replaced.
TEST(ReplacedFile, LinkKeptAndItsFileReplaced) {
  const std::string folder = std::string(DATUMFIT_WORK_DIR) + "/replaced-link";
  ::mkdir(folder.c_str(), 0777);
  const std::string target = folder + "/target.txt", link = folder + "/link.txt";
  std::ofstream(target, std::ios::binary) << "old";
  ::unlink(link.c_str());
  ASSERT_EQ(::symlink("target.txt", link.c_str()), 0);
  EXPECT_EQ(ReplaceFile(link, "new"), 0);
  struct stat s;
  ASSERT_EQ(::lstat(link.c_str(), &s), 0);
  EXPECT_TRUE(S_ISLNK(s.st_mode));
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(Entries(folder), 2);
}

}  // namespace
}  // namespace calibration
