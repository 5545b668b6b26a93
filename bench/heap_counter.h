// Heap accounting for the benchmarks: the benchmark program replaces the global operator new and
// delete with versions that count the live heap bytes (as the allocator rounds them) and the peak.
// Thread-safe (atomic counters). Only linked into the benchmark program.
#pragma once

#include <cstddef>

namespace corvane::bench {

std::size_t heap_live_bytes();
std::size_t heap_peak_bytes();
// Allocations made since the program started.
std::size_t heap_allocations();
// Starts a new peak measurement from the current live bytes.
void reset_heap_peak();

}  // namespace corvane::bench
