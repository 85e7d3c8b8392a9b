// Huge pages for large buffers.
#include "converter/bulkallocator.h"

#include <cstdint>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace scenebridge
{

void advise_huge_pages(void* data, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    // Only a hint: where it is refused the buffer keeps its small pages.
    if (first < last)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace scenebridge
