#include "calibration/platform/replaced_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "calibration/platform/descriptor_wait.hpp"

namespace calibration {
namespace {

// The template of the temporary file beside `path`: ".NAME.XXXXXX" in the
// folder of `path` (a name without a slash lies in the working folder).
std::string TemporaryTemplate(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + ".XXXXXX";
}

// The signals that end a run from outside, held back while the file is replaced.
sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
  return set;
}

// The permission bits of a new file: 0666 under the process's umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// What `path` names when it exists as something other than a regular file
// or a link to one (a device such as /dev/stdout, a pipe): such a target has
// no old text to keep, and a rename would put a file in its place.
bool IsSpecial(const std::string& path) {
  struct stat s;
  return ::stat(path.c_str(), &s) == 0 && !S_ISREG(s.st_mode) && !S_ISDIR(s.st_mode);
}

// The file a link names (links followed to the end), so that the link stays
// and the file it names is replaced; `path` itself when it is no link.
std::string Resolved(const std::string& path) {
  struct stat s;
  if (::lstat(path.c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved = real;
  std::free(real);
  return resolved;
}

// Writes `text` into the special file `path` as it is (no rename).
int WriteInPlace(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = WriteWhole(fd, text);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

int ProbeReplacement(const std::string& given) {
  if (IsSpecial(given)) return ::access(given.c_str(), W_OK) == 0 ? 0 : errno;
  const std::string path = Resolved(given);
  std::string name = TemporaryTemplate(path);
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  ::unlink(buffer.data());
  ::close(fd);
  // A folder in the path's place cannot be replaced by a file.
  struct stat target;
  if (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) return EISDIR;
  return 0;
}

int ReplaceFile(const std::string& given, std::string_view text) {
  if (IsSpecial(given)) return WriteInPlace(given, text);
  const std::string path = Resolved(given);
  const sigset_t ending = EndingSignals();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &ending, &before);
  std::string name = TemporaryTemplate(path);
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  int error = 0;
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    error = errno;
  } else {
    struct stat target;
    const mode_t mode = ::stat(path.c_str(), &target) == 0 ? (target.st_mode & 07777) : NewFileMode();
    error = WriteWhole(fd, text);
    if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(buffer.data(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(buffer.data());
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return error;
}

}  // namespace calibration
