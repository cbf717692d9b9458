#include "brevault_port/memory/zeroed_array.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace brevault_port::memory {

#if defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {

// Smaller blocks come from the C heap, which recycles them without system
// calls; from this size on a block gets its own mapping.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

}  // namespace

// Maps one huge page more than needed, so that the block can start on a
// huge-page boundary, and unmaps the slack on either side.
void* allocate_zeroed(std::size_t bytes) {
  if (bytes < kHugePageBytes) {
    void* block = std::calloc(1, bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
  }
  const std::size_t size = round_up(bytes, kHugePageBytes);
  if (size < bytes || size + kHugePageBytes < size) throw std::bad_alloc();
  void* mapped = mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = round_up(start, kHugePageBytes);
  if (aligned > start) munmap(mapped, aligned - start);
  const std::uintptr_t slack_after = start + kHugePageBytes - aligned;
  if (slack_after > 0) munmap(reinterpret_cast<void*>(aligned + size), slack_after);
  // Only a hint: without huge pages the block is simply made of small ones.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void release_zeroed(void* block, std::size_t bytes) noexcept {
  if (bytes < kHugePageBytes) {
    std::free(block);
  } else {
    munmap(block, round_up(bytes, kHugePageBytes));
  }
}

#else

void* allocate_zeroed(std::size_t bytes) {
  void* block = std::calloc(1, bytes);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void release_zeroed(void* block, std::size_t) noexcept { std::free(block); }

#endif

}  // namespace brevault_port::memory
