/*
 * Counts the CPUs set in the calling thread's affinity mask.
 */
#include "calibration/platform/cpu_count.hpp"

#include <sched.h>

namespace calibration {

unsigned UsableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails with EINVAL when the kernel's mask is larger than cpu_set_t.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

}  // namespace calibration
