#pragma once
// A file written whole or not at all: the text goes to a new file beside the
// target (same folder, so the rename stays on one file system), which is
// renamed over the target only when every byte is written and the file is
// closed. A run that ends before (a fault, a signal, a failed write) leaves
// the old file as it was: the target is never opened for writing. A link is
// kept and the file it names replaced. A target that exists as something
// other than a regular file (a device such as /dev/stdout, a pipe) has no
// old text to keep and must not be replaced by a file: it is written as it is.
#include <string>
#include <string_view>

namespace calibration {

// Whether a file can be created beside `path` (its folder exists and takes
// a new file): a file is made there and removed at once. Returns 0 or the
// errno of the creation that failed. Run before a long search, so that a
// path that cannot be written ends the run before anything is computed.
int ProbeReplacement(const std::string& path);

// Writes `text` to a new file beside `path` (".NAME.XXXXXX" in its folder),
// flushes it to the device, gives it the target's permission bits (or those
// of a new file under the umask) and renames it over `path`. SIGINT,
// SIGTERM, SIGHUP and SIGQUIT are held back from the creation to the rename
// (and delivered after it), so an interrupt leaves either the old file or
// the new one, and no temporary file. Returns 0 or the errno of the step
// that failed (the temporary file then removed).
int ReplaceFile(const std::string& path, std::string_view text);

}  // namespace calibration
