// Allocation hooks and the allocation functions every library class goes through.
//
// Every heap block of the library comes from four replaceable process-wide hooks
// (malloc, calloc, realloc, free). The functions below never return null: a null
// result or a size overflow throws std::bad_alloc. Library classes that are not
// scene objects are created with DezNew/DezNewArray and ended with
// DezDelete/DezDeleteArray.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <new>
#include <type_traits>
#include <utility>

namespace diviva
{

using DezMallocProc = void* (*)(size_t);
using DezCallocProc = void* (*)(size_t, size_t);
using DezReallocProc = void* (*)(void*, size_t);
using DezFreeProc = void (*)(void*);

/// Store a hook; a null hook makes the allocation functions use the C library.
void DezSetMallocHandler(DezMallocProc fn);
void DezSetCallocHandler(DezCallocProc fn);
void DezSetReallocHandler(DezReallocProc fn);
void DezSetFreeHandler(DezFreeProc fn);

/// The hooks' current values.
DezMallocProc DezGetMallocHandler();
DezCallocProc DezGetCallocHandler();
DezReallocProc DezGetReallocHandler();
DezFreeProc DezGetFreeHandler();

/// The C library's malloc, calloc, realloc and free.
DezMallocProc DezGetDefaultMallocHandler();
DezCallocProc DezGetDefaultCallocHandler();
DezReallocProc DezGetDefaultReallocHandler();
DezFreeProc DezGetDefaultFreeHandler();

/// count * size; throws std::bad_alloc when the product overflows.
size_t DezAllocSize(size_t count, size_t size);

/// Allocation through the hooks; a null result throws std::bad_alloc.
void* DezMalloc(size_t size);
void* DezCalloc(size_t count, size_t size);
void* DezRealloc(void* ptr, size_t size);
/// Release through the free hook (the C library's free when the hook is null).
void DezFree(void* ptr);

/// Copy of a NUL-terminated text in a DezMalloc block; null for null.
char* DezStrDup(const char* text);
/// Copy of a NUL-terminated wide text in a DezMalloc block; null for null.
wchar_t* DezStrDupWC(const wchar_t* text);

/// Debug variants: the extra arguments and the hooks are ignored.
void* DezMallocDebug(size_t size, int blockType, const char* file, int line);
void* DezCallocDebug(size_t count, size_t size, int blockType, const char* file, int line);
void* DezReallocDebug(void* ptr, size_t size, int blockType, const char* file, int line);
void DezFreeDebug(void* ptr, int blockType);

/// Allocate and construct a T through the hooks.
template <typename T, typename... Args> T* DezNew(Args&&... args)
{
    void* block = DezMalloc(sizeof(T));
    try
    {
        return new (block) T(std::forward<Args>(args)...);
    }
    catch (...)
    {
        DezFree(block);
        throw;
    }
}

/// Destroy and release an object made by DezNew; nothing for null.
template <typename T> void DezDelete(T* p)
{
    if (!p)
        return;
    // Free the complete object even when p points at a base part.
    if constexpr (std::is_polymorphic_v<T>)
    {
        void* block = dynamic_cast<void*>(p);
        p->~T();
        DezFree(block);
    }
    else
    {
        p->~T();
        DezFree(p);
    }
}

/// Size of the header in front of arrays of types with a destructor; its first
/// four bytes hold the element count.
constexpr size_t kDezArrayHeaderSize = 16;

/// n elements in one block. Types without a destructor are left uninitialised;
/// others are default-constructed behind a 16-byte header holding the count.
template <typename T> T* DezNewArray(size_t n)
{
    if constexpr (std::is_trivially_destructible_v<T>)
    {
        return static_cast<T*>(DezMalloc(DezAllocSize(n, sizeof(T))));
    }
    else
    {
        size_t bytes = DezAllocSize(n, sizeof(T));
        if (bytes > SIZE_MAX - kDezArrayHeaderSize || n > UINT32_MAX)
            throw std::bad_alloc();
        char* block = static_cast<char*>(DezMalloc(bytes + kDezArrayHeaderSize));
        uint32_t count = static_cast<uint32_t>(n);
        __builtin_memcpy(block, &count, sizeof count);
        T* items = reinterpret_cast<T*>(block + kDezArrayHeaderSize);
        size_t built = 0;
        try
        {
            for (; built < n; ++built)
                new (items + built) T();
        }
        catch (...)
        {
            while (built > 0)
                items[--built].~T();
            DezFree(block);
            throw;
        }
        return items;
    }
}

/// Destroy and release an array made by DezNewArray; nothing for null.
template <typename T> void DezDeleteArray(T* p)
{
    if (!p)
        return;
    if constexpr (std::is_trivially_destructible_v<T>)
    {
        DezFree(p);
    }
    else
    {
        char* block = reinterpret_cast<char*>(p) - kDezArrayHeaderSize;
        uint32_t count;
        __builtin_memcpy(&count, block, sizeof count);
        for (uint32_t i = 0; i < count; ++i)
            p[i].~T();
        DezFree(block);
    }
}

} // namespace diviva
