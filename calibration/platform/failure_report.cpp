#include "calibration/platform/failure_report.hpp"

#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "calibration/platform/descriptor_wait.hpp"

extern "C" char __executable_start;  // start of this executable's image (GNU ld)

namespace calibration {
namespace {

char g_module[MODULE_NAME_MAX + 1] = "datumfit";
ReportHook* g_hooks[REPORT_HOOKS_MAX] = {};
std::size_t g_hookCount = 0;
// Set by the first thread that enters the failure path; lock-free, so it may
// be tested in a signal handler.
std::atomic<bool> g_failing{false};
static_assert(std::atomic<bool>::is_always_lock_free);

struct FailureText {
  const char* className;
  const char* message;
};

FailureText TextOf(Failure f) {
  switch (f) {
    case Failure::InvalidInput: return {"EInOutError", "Invalid numeric input"};
    case Failure::Io: return {"EInOutError", nullptr};
    case Failure::ZeroDivide: return {"EZeroDivide", "Floating point division by zero"};
    case Failure::InvalidOp: return {"EInvalidOp", "Invalid floating point operation"};
    case Failure::Overflow: return {"EOverflow", "Floating point overflow"};
  }
  return {"EInOutError", nullptr};
}

char* Append(char* p, const char* s) {
  while (*s != '\0') *p++ = *s++;
  return p;
}

void WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (WouldBlock(errno) && WaitUntilReady(fd, POLLOUT)) continue;
      return;  // nothing more can be reported
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

unsigned long OffsetInImage(const void* where) {
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(where) -
                                    reinterpret_cast<std::uintptr_t>(&__executable_start));
}

void OnFloatingPointFault(int signal, siginfo_t* info, void* context) {
  if (info->si_code <= 0) {
    // Sent by kill, sigqueue or tgkill, not raised by an instruction: the
    // program ends as the signal's default action ends it, without a report.
    // The signal sent here stays pending while the handler runs and is taken
    // by the default action on return.
    struct sigaction defaults;
    std::memset(&defaults, 0, sizeof defaults);
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    ::sigaction(signal, &defaults, nullptr);
    ::raise(signal);
    return;
  }
  Failure failure = Failure::InvalidOp;
  switch (info->si_code) {
    case FPE_FLTDIV:
    case FPE_INTDIV: failure = Failure::ZeroDivide; break;
    case FPE_FLTOVF: failure = Failure::Overflow; break;
    default: failure = Failure::InvalidOp; break;
  }
  const auto* uc = static_cast<const ucontext_t*>(context);
  const void* where = reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
  Fail(failure, 0, where);
}

}  // namespace

void InitFailureReport(const char* argv0) {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  const char* name = argv0;
  if (n > 0) {
    path[n] = '\0';
    name = path;
  }
  if (name == nullptr || *name == '\0') return;
  const char* slash = std::strrchr(name, '/');
  if (slash != nullptr) name = slash + 1;
  std::strncpy(g_module, name, sizeof g_module - 1);
  g_module[sizeof g_module - 1] = '\0';
}

bool AddReportHook(ReportHook& hook) {
  if (g_hookCount == REPORT_HOOKS_MAX) return false;
  g_hooks[g_hookCount++] = &hook;
  return true;
}

std::size_t FormatFailureReport(char* out, Failure failure, int code, const char* module,
                                unsigned long address) {
  const FailureText text = TextOf(failure);
  char message[64];
  const char* msg = text.message;
  if (msg == nullptr) {
    if (code == ENOSPC) {
      msg = "Disk full";
    } else {
      char digits[12];
      int k = 0;
      unsigned v = static_cast<unsigned>(code < 0 ? -code : code);
      do {
        digits[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v != 0);
      char* p = Append(message, "I/O error ");
      if (code < 0) *p++ = '-';
      while (k > 0) *p++ = digits[--k];
      *p = '\0';
      msg = message;
    }
  }
  char* p = out;
  p = Append(p, "Exception ");
  p = Append(p, text.className);
  p = Append(p, " in module ");
  // The whole file name: up to 255 bytes.
  std::size_t moduleLength = std::strlen(module);
  if (moduleLength > MODULE_NAME_MAX) moduleLength = MODULE_NAME_MAX;
  std::memcpy(p, module, moduleLength);
  p += moduleLength;
  p = Append(p, " at ");
  static const char HEX[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) *p++ = HEX[(address >> shift) & 0xF];
  p = Append(p, ".\r\n");
  p = Append(p, msg);
  const std::size_t msgLength = std::strlen(msg);
  if (msgLength == 0 || msg[msgLength - 1] != '.') *p++ = '.';
  p = Append(p, "\r\n\r\n");
  return static_cast<std::size_t>(p - out);
}

[[noreturn]] void Fail(Failure failure, int code, const void* where) {
  // Entered once: the first thread reports; any other that fails meanwhile
  // waits here for the exit, so nothing is drained or reported twice.
  if (g_failing.exchange(true)) {
    for (;;) ::pause();
  }
  for (std::size_t i = 0; i < g_hookCount; ++i) {
    ReportHook* hook = g_hooks[i];
    g_hooks[i] = nullptr;  // a failure inside a hook must not run it again
    if (hook == nullptr) continue;
    const int writeError = hook->BeforeReport();
    if (writeError != 0 && failure != Failure::Io) {
      // What the hook failed to write came first: its failed write is what
      // a line-by-line writer would have met first.
      failure = Failure::Io;
      code = writeError;
    }
  }
  char report[FAILURE_REPORT_MAX];
  const std::size_t n = FormatFailureReport(report, failure, code, g_module, OffsetInImage(where));
  WriteAll(STDERR_FILENO, report, n);
  ::_exit(1);
}

[[noreturn]] __attribute__((noinline)) void FailIo(int code) {
  Fail(Failure::Io, code, __builtin_return_address(0));
}

void InstallFaultHandlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = OnFloatingPointFault;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGFPE, &sa, nullptr);

  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  // Past a file-size limit a write fails with EFBIG and ends with its report.
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace calibration
