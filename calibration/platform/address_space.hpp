#pragma once
// The process's address space, where a limit (`ulimit -v`) bounds it.
namespace calibration {

// Under an address-space limit, keeps the C library's allocator to a few
// arenas: each thread that allocates may otherwise take an arena of its
// own, reserving up to 64 MB of the space whether or not it is used, and
// which threads do depends on their timing. Without a limit it changes
// nothing.
void FitAllocatorToAddressSpace();

}  // namespace calibration
