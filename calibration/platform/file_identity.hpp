#pragma once
// A file's identity, its device and inode (st_dev, st_ino): two names, or a
// name and an open descriptor, are the same file when their identities are
// equal, whatever the spelling of the path (links, "./", "..").
#include <optional>
#include <string>
#include <sys/types.h>

namespace calibration {

struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file `path` names (links followed), or none when it
// does not exist or cannot be examined.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// The identity of the file open on `fd`, or none.
std::optional<FileIdentity> IdentityOfDescriptor(int fd);

}  // namespace calibration
