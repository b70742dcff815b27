#pragma once
// The CPUs the process may run on, and the most worker threads a search
// starts on them.

namespace calibration {

// At most this many worker threads, whatever the number of CPUs: each holds
// two block buffers of the stream of which about 0.9 MB is touched (or two
// units of the per-set walk), so memory stays below about 130 MB on any
// machine.
inline constexpr unsigned MAX_WORKERS = 64;

// Number of CPUs in the process's affinity mask (at least 1).
unsigned UsableCpuCount();

}  // namespace calibration
