#include "calibration/platform/address_space.hpp"

#include <malloc.h>
#include <sys/resource.h>

namespace calibration {

void FitAllocatorToAddressSpace() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  // Two arenas: the main one and one the workers share. A refused setting
  // leaves the allocator as it was.
  (void)::mallopt(M_ARENA_MAX, 2);
}

}  // namespace calibration
