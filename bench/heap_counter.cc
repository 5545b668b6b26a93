/*
 * Counts each block at malloc_usable_size both when it is handed out and when it is released, so
 * the live total balances whatever size was requested.
 */
#include "heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_live_bytes{0};
std::atomic<std::size_t> g_peak_bytes{0};
std::atomic<std::size_t> g_allocations{0};

void note_allocation(void* p) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t size = malloc_usable_size(p);
  const std::size_t live = g_live_bytes.fetch_add(size) + size;
  std::size_t peak = g_peak_bytes.load();
  // A failed exchange reloads peak, so the loop also ends once another thread has recorded a
  // higher one.
  while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
  }
}

}  // namespace

namespace corvane::bench {

std::size_t heap_live_bytes() { return g_live_bytes.load(); }
std::size_t heap_peak_bytes() { return g_peak_bytes.load(); }
std::size_t heap_allocations() { return g_allocations.load(); }
void reset_heap_peak() { g_peak_bytes.store(g_live_bytes.load()); }

}  // namespace corvane::bench

// The array forms and the sized delete forward to these by default.
void* operator new(std::size_t size) {
  // malloc(0) may return null, which the next line would take for exhaustion.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  note_allocation(p);
  return p;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // The size has to be read while the block is still allocated.
  g_live_bytes.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
