#pragma once
// Runs a program as a child process through real pipes, without a shell.
//
// Standard input is either bytes fed through a pipe or a file (or directory)
// opened read-only. Standard output is either a pipe that is read until end
// of stream, or up to a number of bytes or lines and then closed (as a reader
// like `head -n 3` does), or a file such as /dev/full. Standard error is
// always captured whole. A child that is still running after the timeout is
// killed, so a hung program fails its test instead of hanging it.
//
// The child starts with the default action for every signal the test process
// might ignore (SIGPIPE in particular) and with an empty signal mask. It gets
// this process's environment without its locale variables (LANG, LANGUAGE,
// LC_*, LOCPATH), plus the variables the caller names.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace support {

struct RunOptions {
  std::string program;                 // path of the executable
  std::vector<std::string> arguments;  // after argv[0] (which is `program`)

  std::string stdinBytes;  // fed through a pipe, which is then closed
  std::string stdinPath;   // when set: this file or directory is stdin instead

  std::vector<std::string> environment;  // "NAME=value", added to the cleaned environment

  std::string stdoutPath;  // when set: stdout is this file, opened for writing
  // With a stdout pipe: stop after this many bytes or line feeds (whichever
  // comes first), keep exactly that much and close the reading end.
  std::size_t stdoutByteLimit = std::numeric_limits<std::size_t>::max();
  std::size_t stdoutLineLimit = std::numeric_limits<std::size_t>::max();
  // When set, reaching the limit sends this signal instead of closing the
  // pipe; the rest of stdout is then read and dropped.
  int signalAtLimit = 0;

  // A guard against a hang, not a measure: ten times the slowest quiet run
  // it guards, so that a busy machine does not fail a run that works.
  int timeoutSeconds = 200;
};

struct RunResult {
  std::string out;  // what was read from stdout (empty when it went to a file)
  std::string err;  // the whole of stderr
  bool exited = false;
  int exitStatus = -1;  // when exited
  int signal = 0;       // the signal that ended the child, or 0
  bool timedOut = false;
  std::string startError;  // why the child could not be started, or empty
};

namespace detail {

inline bool IsLocaleVariable(std::string_view entry) {
  return entry.starts_with("LC_") || entry.starts_with("LANG=") ||
         entry.starts_with("LANGUAGE=") || entry.starts_with("LOCPATH=");
}

inline void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Descriptors 0..2 of this process must be open, or the pipes created below
// could take their numbers and be clobbered by the child's dup2 calls.
inline void EnsureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1) ::open("/dev/null", O_RDWR);
  }
}

inline std::size_t LineLimitCut(std::string_view data, std::size_t lines) {
  std::size_t pos = 0;
  for (std::size_t seen = 0; seen < lines; ++seen) {
    const std::size_t lf = data.find('\n', pos);
    if (lf == std::string_view::npos) return std::string_view::npos;
    pos = lf + 1;
  }
  return pos;
}

}  // namespace detail

inline RunResult Run(const RunOptions& options) {
  RunResult result;
  detail::EnsureStandardDescriptors();
  // A child that exits before taking all of its input must not kill us.
  ::signal(SIGPIPE, SIG_IGN);

  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  int stdinFile = -1, stdoutFile = -1;
  auto fail = [&](const char* what) {
    result.startError = std::string(what) + ": " + std::strerror(errno);
    for (int* fd : {&inPipe[0], &inPipe[1], &outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1],
                    &stdinFile, &stdoutFile}) {
      detail::CloseFd(*fd);
    }
    return result;
  };

  if (!options.stdinPath.empty()) {
    stdinFile = ::open(options.stdinPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (stdinFile < 0) return fail("open stdin");
  } else if (::pipe2(inPipe, O_CLOEXEC) != 0) {
    return fail("pipe stdin");
  }
  if (!options.stdoutPath.empty()) {
    stdoutFile = ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (stdoutFile < 0) return fail("open stdout");
  } else if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    return fail("pipe stdout");
  }
  if (::pipe2(errPipe, O_CLOEXEC) != 0) return fail("pipe stderr");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, stdinFile >= 0 ? stdinFile : inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, stdoutFile >= 0 ? stdoutFile : outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGFPE, SIGALRM}) {
    sigaddset(&defaults, sig);
  }
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!detail::IsLocaleVariable(*e)) envStrings.emplace_back(*e);
  }
  for (const std::string& e : options.environment) envStrings.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings{options.program};
  argStrings.insert(argStrings.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawnError =
      ::posix_spawn(&pid, options.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawnError != 0) {
    errno = spawnError;
    return fail("posix_spawn");
  }

  // Only the parent's ends stay open here.
  detail::CloseFd(inPipe[0]);
  detail::CloseFd(outPipe[1]);
  detail::CloseFd(errPipe[1]);
  detail::CloseFd(stdinFile);
  detail::CloseFd(stdoutFile);

  int inFd = inPipe[1], outFd = outPipe[0], errFd = errPipe[0];
  if (inFd >= 0) {
    ::fcntl(inFd, F_SETFL, ::fcntl(inFd, F_GETFL) | O_NONBLOCK);
    if (options.stdinBytes.empty()) detail::CloseFd(inFd);
  }
  std::size_t written = 0;
  bool draining = false;  // past the limit with signalAtLimit: read and drop

  // A limit of zero: the reader is gone (or the signal sent) before anything arrives.
  if (outFd >= 0 && (options.stdoutByteLimit == 0 || options.stdoutLineLimit == 0)) {
    if (options.signalAtLimit != 0) {
      ::kill(pid, options.signalAtLimit);
      draining = true;
    } else {
      detail::CloseFd(outFd);
    }
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  char buffer[65536];
  while (outFd >= 0 || errFd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !result.timedOut) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    const int timeout = result.timedOut ? 1000 : static_cast<int>(left.count()) + 1;
    const int ready = ::poll(fds, n, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      if (fd == inFd) {
        const ssize_t w = ::write(inFd, options.stdinBytes.data() + written,
                                  options.stdinBytes.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == options.stdinBytes.size()) {
          detail::CloseFd(inFd);  // all fed, or the child closed its stdin
        }
        continue;
      }
      const ssize_t r = ::read(fd, buffer, sizeof buffer);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (r <= 0) {
        if (fd == outFd) detail::CloseFd(outFd);
        if (fd == errFd) detail::CloseFd(errFd);
        continue;
      }
      if (fd == errFd) {
        result.err.append(buffer, static_cast<std::size_t>(r));
        continue;
      }
      if (draining) continue;
      result.out.append(buffer, static_cast<std::size_t>(r));
      std::size_t cut = std::string::npos;
      if (result.out.size() >= options.stdoutByteLimit) cut = options.stdoutByteLimit;
      const std::size_t lineCut = detail::LineLimitCut(result.out, options.stdoutLineLimit);
      if (lineCut != std::string_view::npos && lineCut < cut) cut = lineCut;
      if (cut != std::string::npos) {
        result.out.resize(cut);
        if (options.signalAtLimit != 0) {
          ::kill(pid, options.signalAtLimit);
          draining = true;
        } else {
          detail::CloseFd(outFd);
        }
      }
    }
  }
  detail::CloseFd(inFd);
  detail::CloseFd(outFd);
  detail::CloseFd(errFd);

  int status = 0;
  for (;;) {
    const pid_t w = ::waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return result;
    if (w == 0) {
      // stderr closed but the child lives on (it closed fd 2 itself): allow
      // it the rest of the timeout, then kill it.
      if (std::chrono::steady_clock::now() >= deadline) {
        result.timedOut = true;
        ::kill(pid, SIGKILL);
      } else {
        ::usleep(1000);
      }
    }
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace support

// ---------------------------------------------------------------------------
// Long result streams, CPU affinity and a terminal on standard error.
//
// RunStream runs the program like Run, with these differences: the child's
// CPU affinity can be set (sched_setaffinity between fork and exec); its
// standard error can be a pseudo-terminal in raw mode (bytes pass unchanged)
// whose output is captured; standard output is always a pipe, whose bytes are
// counted and hashed as they arrive, so that hundreds of megabytes can be
// compared without keeping them; reading it can start late; and it can be
// closed (or the child signalled) after a number of lines or a time.
//
// The child's environment can also be made hostile the way a shell or a
// sandbox would make it: resource limits (`ulimit`), another user (`setpriv`),
// a launcher program in front of it (a seccomp filter, for instance), added
// environment variables (LD_PRELOAD), a non-blocking stdout pipe, stdout a
// file, and a terminal whose output is stopped (Ctrl-S).
#include <grp.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>

#include <cstdint>
#include <utility>

namespace support {

struct StreamOptions {
  std::string program;
  std::vector<std::string> arguments;  // after argv[0] (which is `program`)
  std::string stdinBytes;  // fed through a pipe, which is then closed

  // When not empty: the child may run only on these CPUs.
  std::vector<int> cpus;

  // Standard error is a pseudo-terminal of this many columns (0: a pipe).
  int stderrTerminalColumns = 0;

  // Standard output is not read until this long after the start (the input
  // is still fed meanwhile), as by a reader that is slow to begin.
  int stdoutReadDelayMilliseconds = 0;
  // Stop after this many line feeds (the bytes after the last one are not
  // counted), or after this long (0: no time limit), whichever comes first:
  // close the reading end, or send signalAtLimit and read and drop the rest.
  std::size_t stdoutLineLimit = std::numeric_limits<std::size_t>::max();
  int stdoutTimeLimitMilliseconds = 0;
  int signalAtLimit = 0;
  // At most this many of the counted bytes are kept in `out`.
  std::size_t keepStdoutBytes = std::numeric_limits<std::size_t>::max();

  // Run as `launcher[0] launcher[1..] program arguments` (the launcher execs
  // the program).
  std::vector<std::string> launcher;
  std::vector<std::string> environment;  // "NAME=value", added
  // setrlimit(resource, {value, value}) in the child before exec, as `ulimit`.
  std::vector<std::pair<int, rlim_t>> limits;
  // When this process is privileged: the child's real and effective user and
  // group ids (no supplementary groups), as `setpriv --reuid --regid
  // --clear-groups`; -1 keeps them.
  int runAsId = -1;
  // The stdout pipe's writing end is non-blocking (O_NONBLOCK set by its owner).
  bool stdoutNonBlocking = false;
  // When set, stdout is this file (created or truncated) and is not read; the
  // time limit still sends signalAtLimit.
  std::string stdoutPath;
  // The terminal on stderr has its output stopped (as by Ctrl-S) from the
  // start until the line or time limit is reached; then it is restarted.
  bool stopTerminalOutput = false;

  int timeoutSeconds = 60;
};

struct StreamResult {
  std::string out;             // the first keepStdoutBytes counted bytes
  std::uint64_t outBytes = 0;  // bytes counted (up to the limit)
  std::uint64_t outLines = 0;  // line feeds among them
  std::uint64_t outHash = 0;   // FNV-1a (64-bit) of the counted bytes
  std::string err;             // stderr as written, or what the terminal showed
  bool exited = false;
  int exitStatus = -1;
  int signal = 0;
  bool timedOut = false;
  std::string startError;
};

inline std::uint64_t Fnv1a(std::uint64_t hash, const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    hash ^= static_cast<unsigned char>(p[i]);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}
inline constexpr std::uint64_t FNV1A_START = 0xcbf29ce484222325ULL;

// The CPUs this process may run on, in increasing order.
inline std::vector<int> UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  }
  return cpus;
}

inline StreamResult RunStream(const StreamOptions& options) {
  StreamResult result;
  detail::EnsureStandardDescriptors();
  ::signal(SIGPIPE, SIG_IGN);

  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  int errMaster = -1, errSlave = -1;
  auto closeAll = [&] {
    for (int* fd : {&inPipe[0], &inPipe[1], &outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1],
                    &errMaster, &errSlave}) {
      detail::CloseFd(*fd);
    }
  };
  auto fail = [&](const char* what) {
    result.startError = std::string(what) + ": " + std::strerror(errno);
    closeAll();
    return result;
  };
  if (::pipe2(inPipe, O_CLOEXEC) != 0) return fail("pipe stdin");
  if (!options.stdoutPath.empty()) {
    outPipe[1] = ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outPipe[1] < 0) return fail("open stdout");
  } else if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    return fail("pipe stdout");
  }
  if (options.stdoutNonBlocking && ::fcntl(outPipe[1], F_SETFL, ::fcntl(outPipe[1], F_GETFL) | O_NONBLOCK) != 0) {
    return fail("fcntl stdout");
  }
  if (options.stderrTerminalColumns > 0) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(options.stderrTerminalColumns);
    if (::openpty(&errMaster, &errSlave, nullptr, nullptr, &size) != 0) return fail("openpty");
    termios mode;
    if (::tcgetattr(errSlave, &mode) != 0) return fail("tcgetattr");
    ::cfmakeraw(&mode);  // no line-feed translation: the bytes arrive as written
    if (::tcsetattr(errSlave, TCSANOW, &mode) != 0) return fail("tcsetattr");
    ::fcntl(errMaster, F_SETFD, FD_CLOEXEC);
    ::fcntl(errSlave, F_SETFD, FD_CLOEXEC);
  } else if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    return fail("pipe stderr");
  }

  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!detail::IsLocaleVariable(*e)) envStrings.emplace_back(*e);
  }
  for (const std::string& e : options.environment) envStrings.push_back(e);
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The launcher, if any, execs the program with its arguments.
  std::vector<std::string> argStrings = options.launcher;
  argStrings.push_back(options.program);
  argStrings.insert(argStrings.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  const bool privileged = ::geteuid() == 0;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  for (int c : options.cpus) CPU_SET(c, &cpus);
  const int childErr = errSlave >= 0 ? errSlave : errPipe[1];

  bool terminalStopped = false;
  if (options.stopTerminalOutput && errSlave >= 0) {
    if (::tcflow(errSlave, TCOOFF) != 0) return fail("tcflow");
    terminalStopped = true;
  }

  const pid_t pid = ::fork();
  if (pid < 0) return fail("fork");
  if (pid == 0) {
    // The child: only async-signal-safe calls until exec.
    ::dup2(inPipe[0], 0);
    ::dup2(outPipe[1], 1);
    ::dup2(childErr, 2);
    struct sigaction defaults;
    std::memset(&defaults, 0, sizeof defaults);
    defaults.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGFPE, SIGALRM, SIGXFSZ}) {
      ::sigaction(sig, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!options.cpus.empty() && ::sched_setaffinity(0, sizeof cpus, &cpus) != 0) ::_exit(126);
    if (options.runAsId >= 0 && privileged) {
      const auto id = static_cast<unsigned>(options.runAsId);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 || ::setresuid(id, id, id) != 0) {
        ::_exit(126);
      }
    }
    for (const auto& [resource, value] : options.limits) {
      const rlimit limit{value, value};
      if (::setrlimit(resource, &limit) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }

  detail::CloseFd(inPipe[0]);
  detail::CloseFd(outPipe[1]);
  detail::CloseFd(errPipe[1]);
  // The terminal's slave end stays open here until the child has ended, so
  // that reading the master never meets the hang-up before the last bytes.
  int inFd = inPipe[1], outFd = outPipe[0], errFd = errMaster >= 0 ? errMaster : errPipe[0];
  ::fcntl(inFd, F_SETFL, ::fcntl(inFd, F_GETFL) | O_NONBLOCK);
  if (errMaster >= 0) ::fcntl(errMaster, F_SETFL, ::fcntl(errMaster, F_GETFL) | O_NONBLOCK);
  if (options.stdinBytes.empty()) detail::CloseFd(inFd);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto readFrom = start + std::chrono::milliseconds(options.stdoutReadDelayMilliseconds);
  const auto stopAt = options.stdoutTimeLimitMilliseconds > 0
                          ? start + std::chrono::milliseconds(options.stdoutTimeLimitMilliseconds)
                          : Clock::time_point::max();
  const auto deadline = start + std::chrono::seconds(options.timeoutSeconds);
  std::size_t written = 0;
  bool draining = false;
  bool childEnded = false;
  int status = 0;
  result.outHash = FNV1A_START;

  bool stopped = false;
  auto stop = [&] {
    stopped = true;
    if (terminalStopped) {
      ::tcflow(errSlave, TCOON);
      terminalStopped = false;
    }
    if (options.signalAtLimit != 0) {
      ::kill(pid, options.signalAtLimit);
      draining = true;
    } else {
      detail::CloseFd(outFd);
    }
  };
  if (options.stdoutLineLimit == 0) stop();

  std::vector<char> buffer(1 << 20);
  while (!childEnded || outFd >= 0 || (errMaster < 0 && errFd >= 0)) {
    const auto now = Clock::now();
    if (now >= deadline && !result.timedOut) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
    }
    if (!stopped && now >= stopAt) stop();
    if (!childEnded) {
      const pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) childEnded = true;
    }
    pollfd fds[3];
    nfds_t n = 0;
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (outFd >= 0 && now >= readFrom) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    int timeout = 10;  // the child's end and the time limits are polled
    if (::poll(fds, n, timeout) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      if (fd == inFd) {
        const ssize_t w = ::write(inFd, options.stdinBytes.data() + written,
                                  options.stdinBytes.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == options.stdinBytes.size()) {
          detail::CloseFd(inFd);
        }
        continue;
      }
      const ssize_t r = ::read(fd, buffer.data(), buffer.size());
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (r <= 0) {
        if (fd == outFd) detail::CloseFd(outFd);
        if (fd == errFd) detail::CloseFd(errFd);
        continue;
      }
      if (fd == errFd) {
        result.err.append(buffer.data(), static_cast<std::size_t>(r));
        continue;
      }
      if (draining) continue;
      std::size_t take = static_cast<std::size_t>(r);
      bool atLimit = false;
      for (const char* p = buffer.data(); p < buffer.data() + take;) {
        const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(buffer.data() + take - p));
        if (lf == nullptr) break;
        p = static_cast<const char*>(lf) + 1;
        if (++result.outLines == options.stdoutLineLimit) {
          take = static_cast<std::size_t>(p - buffer.data());
          atLimit = true;
          break;
        }
      }
      result.outHash = Fnv1a(result.outHash, buffer.data(), take);
      if (result.out.size() < options.keepStdoutBytes) {
        result.out.append(buffer.data(), std::min(take, options.keepStdoutBytes - result.out.size()));
      }
      result.outBytes += take;
      if (atLimit) stop();
    }
  }
  // The child has ended: what its terminal still holds.
  if (errMaster >= 0) {
    for (;;) {
      const ssize_t r = ::read(errMaster, buffer.data(), buffer.size());
      if (r <= 0) break;
      result.err.append(buffer.data(), static_cast<std::size_t>(r));
    }
  }
  detail::CloseFd(inFd);
  detail::CloseFd(outFd);
  closeAll();
  if (errFd >= 0 && errFd != errMaster) detail::CloseFd(errFd);
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace support
