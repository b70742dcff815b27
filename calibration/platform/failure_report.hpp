#pragma once
// The single failure path of the program: whatever is still buffered on
// standard output is written, the report goes to standard error and the
// process exits with status 1. Async-signal-safe, so a trapped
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

// Output that must reach standard output before a report. The failure path
// calls Drain, which returns the error code of a failed write (0 if none).
class PendingOutput {
 public:
  virtual int DrainForReport() = 0;

 protected:
  ~PendingOutput() = default;
};

// A line shown on a terminal that the report path erases first (the status
// line). EraseForReport must be async-signal-safe.
class ErasableLine {
 public:
  virtual void EraseForReport() = 0;

 protected:
  ~ErasableLine() = default;
};

// Records the module name shown in reports (the executable's file name), the
// output to drain first and the line to erase (none when null). Call once at
// start.
void InitFailureReport(const char* argv0, PendingOutput* output, ErasableLine* statusLine = nullptr);

// The longest module name shown: the longest file name.
inline constexpr std::size_t MODULE_NAME_MAX = 255;
// Room for the longest report.
inline constexpr std::size_t FAILURE_REPORT_MAX = MODULE_NAME_MAX + 160;

// Writes the report bytes for a failure into out (at least
// FAILURE_REPORT_MAX bytes) and returns their number. `code` is the platform error code for Failure::Io;
// `address` is the offset shown as eight upper-case hex digits.
std::size_t FormatFailureReport(char* out, Failure failure, int code, const char* module,
                                unsigned long address);

// Ends the program: drains pending output, writes the report, exits 1.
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
