// buffer.cpp -- the one part of Buffer (buffer.h) that asks the system
// for something.
#include "base/buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace oi {

void Buffer::prefer_huge_pages() {
  const std::uintptr_t huge = kHugeBytes;
  const auto start = reinterpret_cast<std::uintptr_t>(p_.get());
  const std::uintptr_t first = (start + huge - 1) & ~(huge - 1);
  const std::uintptr_t end = (start + size_) & ~(huge - 1);
  // Advice only: where the system has no huge pages, nothing changes.
  if (end > first) (void)madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace oi
