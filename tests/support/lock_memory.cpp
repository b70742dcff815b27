// Preloaded into a program under test (LD_PRELOAD): locks every page the
// process maps from now on, as a real-time or security-minded launcher does.
// On locked memory MADV_DONTNEED fails with EINVAL.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void LockAllFutureMappings() {
  if (::mlockall(MCL_FUTURE) != 0) {
    std::perror("mlockall");
    std::exit(125);
  }
}
