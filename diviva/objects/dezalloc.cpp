/*
 * Sends heap requests through four process-wide function pointers, using the C library where a
 * pointer is null, and turns a failed allocation into std::bad_alloc. Large blocks that come from
 * the C library's malloc or realloc also get a huge-page hint on Linux. The string copies are
 * built on DezMalloc, so they are released with DezFree. The debug variants bypass the pointers
 * and go straight to the C library. The pointers are plain globals without locking, and a block
 * must be freed by the allocator that made it, so hooks belong in place before the first
 * allocation.
 */
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezhugepages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace diviva
{

namespace
{
// Initialised with constant addresses, so allocation already works inside the static constructors
// of other source files.
DezMallocProc gsMallocHandler = &std::malloc;
DezCallocProc gsCallocHandler = &std::calloc;
DezReallocProc gsReallocHandler = &std::realloc;
DezFreeProc gsFreeHandler = &std::free;
} // namespace

void DezSetMallocHandler(DezMallocProc fn) { gsMallocHandler = fn; }
void DezSetCallocHandler(DezCallocProc fn) { gsCallocHandler = fn; }
void DezSetReallocHandler(DezReallocProc fn) { gsReallocHandler = fn; }
void DezSetFreeHandler(DezFreeProc fn) { gsFreeHandler = fn; }

DezMallocProc DezGetMallocHandler() { return gsMallocHandler; }
DezCallocProc DezGetCallocHandler() { return gsCallocHandler; }
DezReallocProc DezGetReallocHandler() { return gsReallocHandler; }
DezFreeProc DezGetFreeHandler() { return gsFreeHandler; }

DezMallocProc DezGetDefaultMallocHandler() { return &std::malloc; }
DezCallocProc DezGetDefaultCallocHandler() { return &std::calloc; }
DezReallocProc DezGetDefaultReallocHandler() { return &std::realloc; }
DezFreeProc DezGetDefaultFreeHandler() { return &std::free; }

void DezAdviseLargeBlock(void* data, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (!data || bytes < kDezLargeBlock)
        return;
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    // Rounds the start up and the end down to 2 MiB, so the advice never reaches memory outside
    // the block. For example, data 0x2F0000 with 0x500000 bytes gives 0x400000 to 0x600000, one
    // huge page.
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    // Only a hint: where it is refused the block keeps its small pages.
    if (first < last)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

size_t DezAllocSize(size_t count, size_t size)
{
    size_t product;
    // The builtin returns true when the product does not fit, which catches a wrapped size before
    // a too small block is allocated.
    if (__builtin_mul_overflow(count, size, &product))
        throw std::bad_alloc();
    return product;
}

void* DezMalloc(size_t size)
{
    void* p = gsMallocHandler ? gsMallocHandler(size) : std::malloc(size);
    // This also throws when an allocator answers a zero size with null, which the C standard
    // permits.
    if (!p)
        throw std::bad_alloc();
    // Blocks of a caller's own allocator are left as it made them.
    if (!gsMallocHandler || gsMallocHandler == &std::malloc)
        DezAdviseLargeBlock(p, size);
    return p;
}

void* DezCalloc(size_t count, size_t size)
{
    // Both factors are passed on unmultiplied, so checking their product for overflow is up to the
    // hook or to calloc.
    void* p = gsCallocHandler ? gsCallocHandler(count, size) : std::calloc(count, size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* DezRealloc(void* ptr, size_t size)
{
    void* p = gsReallocHandler ? gsReallocHandler(ptr, size) : std::realloc(ptr, size);
    if (!p)
        throw std::bad_alloc();
    // Repeated after each resize, because the block may have moved or grown past the size
    // threshold.
    if (!gsReallocHandler || gsReallocHandler == &std::realloc)
        DezAdviseLargeBlock(p, size);
    return p;
}

void DezFree(void* ptr)
{
    if (gsFreeHandler)
        gsFreeHandler(ptr);
    else
        std::free(ptr);
}

char* DezStrDup(const char* text)
{
    if (!text)
        return nullptr;
    // The extra one covers the terminator, which memcpy then copies with the text: "abc" takes 4
    // bytes.
    size_t bytes = DezAllocSize(std::strlen(text) + 1, 1);
    char* copy = static_cast<char*>(DezMalloc(bytes));
    std::memcpy(copy, text, bytes);
    return copy;
}

wchar_t* DezStrDupWC(const wchar_t* text)
{
    if (!text)
        return nullptr;
    size_t bytes = DezAllocSize(std::wcslen(text) + 1, sizeof(wchar_t));
    wchar_t* copy = static_cast<wchar_t*>(DezMalloc(bytes));
    std::memcpy(copy, text, bytes);
    return copy;
}

void* DezMallocDebug(size_t size, int, const char*, int)
{
    // Taken from the C library whatever hook is set, so the block pairs with DezFreeDebug and not
    // with DezFree, which may call a replaced hook.
    void* p = std::malloc(size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* DezCallocDebug(size_t count, size_t size, int, const char*, int)
{
    void* p = std::calloc(count, size);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* DezReallocDebug(void* ptr, size_t size, int, const char*, int) { return std::realloc(ptr, size); }

void DezFreeDebug(void* ptr, int) { std::free(ptr); }

} // namespace diviva
