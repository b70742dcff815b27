// Test launcher: runs a program under a seccomp filter that makes one system
// call fail with a chosen error code, as sandboxes and container runtimes do.
//
// Usage: datumfit_deny_syscall <syscall number> <errno> <program> [arguments]
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <syscall number> <errno> <program> [arguments]\n", argv[0]);
    return 2;
  }
  const auto syscall = static_cast<unsigned>(std::atoi(argv[1]));
  const auto error = static_cast<unsigned>(std::atoi(argv[2]));
  sock_filter program[] = {
      // Another architecture's calls are let through unchanged.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, syscall, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    std::perror("seccomp");
    return 126;
  }
  ::execv(argv[3], argv + 3);
  std::perror("execv");
  return 127;
}
