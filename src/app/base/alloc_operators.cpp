// The program's global allocation operators: malloc/free underneath, counted by the
// allocation accounting when it is switched on (one flag test otherwise).
#include <cstdlib>
#include <new>

#include "app/base/alloc_stats.h"

namespace {

// A zero size is raised to one byte because malloc(0) may return null, which would look like a
// failure here.
void* AllocateOrThrow(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    // The handler may release memory, after which malloc is tried again; it may also throw, which
    // ends the loop.
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

// Counted only once the memory exists, and with the size asked for: a zero-byte request adds one
// allocation and 0 bytes.
void* operator new(std::size_t size) {
  void* p = AllocateOrThrow(size);
  drev::engine::CountAllocation(size);
  return p;
}

void* operator new[](std::size_t size) {
  void* p = AllocateOrThrow(size);
  drev::engine::CountAllocation(size);
  return p;
}

// Failure returns null without calling the new handler, and nothing is counted.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  void* p = std::malloc(size ? size : 1);
  if (p) drev::engine::CountAllocation(size);
  return p;
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  void* p = std::malloc(size ? size : 1);
  if (p) drev::engine::CountAllocation(size);
  return p;
}

// Null leaves before the count, so frees tally only real blocks.
void operator delete(void* p) noexcept {
  if (!p) return;
  drev::engine::CountFree();
  std::free(p);
}

void operator delete[](void* p) noexcept {
  if (!p) return;
  drev::engine::CountFree();
  std::free(p);
}

// The sized and nothrow forms forward to the plain ones, which count each free once.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete[](p); }
