#pragma once
// The single failure path of the program: the work added to it runs first
// (whatever is still buffered on standard output is written, a status line
// is erased), the report goes to standard error and the process exits with
// status 1. Async-signal-safe, so a trapped
// floating-point fault reports through the same path.
//
// Report: "Exception <class> in module <file> at <address>.\r\n<message>.\r\n\r\n"
#include <cstddef>

namespace calibration {

enum class Failure {
  InvalidInput,    // EInOutError "Invalid numeric input"
  Io,              // EInOutError "I/O error <code>" ("Disk full" for ENOSPC)
  ZeroDivide,      // EZeroDivide "Floating point division by zero"
  InvalidOp,       // EInvalidOp "Invalid floating point operation"
  Overflow,        // EOverflow "Floating point overflow"
};

// Work the failure path does before it writes the report, added by whoever
// holds such work: output still buffered for standard output is written, a
// status line shown on the terminal is erased. BeforeReport runs on the
// failing thread, possibly in a signal handler, so it must be
// async-signal-safe; it returns the error code of a failed write (0 if none),
// and the report then names that I/O error instead, since a line-by-line
// writer would have met it first.
class ReportHook {
 public:
  virtual int BeforeReport() = 0;

 protected:
  ~ReportHook() = default;
};

// Records the module name shown in reports (the executable's file name).
// Call once at start.
void InitFailureReport(const char* argv0);

// Hooks the failure path runs; the program has two (its output, then its
// status line).
inline constexpr std::size_t REPORT_HOOKS_MAX = 4;

// Adds `hook`, to run after those added before it. Call at start, before any
// other thread runs. Returns false, adding nothing, when REPORT_HOOKS_MAX
// hooks are in already.
bool AddReportHook(ReportHook& hook);

// The longest module name shown: the longest file name.
inline constexpr std::size_t MODULE_NAME_MAX = 255;
// Room for the longest report.
inline constexpr std::size_t FAILURE_REPORT_MAX = MODULE_NAME_MAX + 160;

// Writes the report bytes for a failure into out (at least
// FAILURE_REPORT_MAX bytes) and returns their number. `code` is the platform error code for Failure::Io;
// `address` is the offset shown as eight upper-case hex digits.
std::size_t FormatFailureReport(char* out, Failure failure, int code, const char* module,
                                unsigned long address);

// Ends the program: runs the hooks, writes the report, exits 1.
// `where` locates the failure (a code address in this executable). The first
// thread to call it reports; a second one waits for the exit.
[[noreturn]] void Fail(Failure failure, int code, const void* where);

// Ends the program with an I/O failure located at the caller.
[[noreturn]] void FailIo(int code);

// Installs the handlers: a trapped floating-point fault reports through Fail
// (a SIGFPE sent by another process ends the program by its default action);
// a write to a closed pipe fails with EPIPE, and one past the file-size
// limit with EFBIG, instead of ending the program.
void InstallFaultHandlers();

}  // namespace calibration
