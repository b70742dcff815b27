/*
 * Asks the system for a file's status and keeps only its device and inode; a failed call gives no
 * identity.
 */
#include "calibration/platform/file_identity.hpp"

#include <sys/stat.h>

namespace calibration {

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat s;
  if (::stat(path.c_str(), &s) != 0) return std::nullopt;
  return FileIdentity{s.st_dev, s.st_ino};
}

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
  struct stat s;
  // Works on the open file itself, so a renamed or removed path does not matter.
  if (::fstat(fd, &s) != 0) return std::nullopt;
  return FileIdentity{s.st_dev, s.st_ino};
}

}  // namespace calibration
