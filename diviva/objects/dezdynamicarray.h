// DezDynamicArray: a growable array of class values (real T objects, constructed,
// copied or moved and destroyed as C++ values).
#pragma once

#include "diviva/objects/dezredblacktree.h"

#include <cassert>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace diviva
{

template <typename T, typename Allocator = DezBaseAllocator> class DezDynamicArray
{
    static_assert(alignof(T) <= alignof(std::max_align_t), "storage comes from the library allocator");

public:
    using ValueType = T;

    DezDynamicArray() : mAllocator(sizeof(T)) {}
    /// An empty array with room for `capacity` values.
    explicit DezDynamicArray(size_t capacity) : mAllocator(sizeof(T)) { Reserve(capacity); }
    DezDynamicArray(const DezDynamicArray& other) : mAllocator(sizeof(T))
    {
        Reserve(other.mSize);
        for (size_t i = 0; i < other.mSize; ++i)
            PushBack(other.mValues[i]);
    }
    DezDynamicArray(DezDynamicArray&& other) noexcept
        : mValues(other.mValues), mCapacity(other.mCapacity), mSize(other.mSize), mAllocator(other.mAllocator)
    {
        other.mValues = nullptr;
        other.mCapacity = other.mSize = 0;
    }
    DezDynamicArray& operator=(const DezDynamicArray& other)
    {
        if (this != &other)
        {
            DezDynamicArray copy(other);
            Swap(copy);
        }
        return *this;
    }
    DezDynamicArray& operator=(DezDynamicArray&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            Swap(other);
        }
        return *this;
    }
    /// Destroys every value and frees the storage.
    ~DezDynamicArray() { Release(); }

    /// Append `n` copies of `value`.
    void PushBack(const T& value, size_t n = 1) { Insert(mSize, value, n); }
    /// Insert `n` copies of `value` before `index` (an index beyond the size appends).
    void Insert(size_t index, const T& value, size_t n = 1)
    {
        if (n == 0)
            return;
        if (index > mSize)
            index = mSize;
        // The value may be one of ours: copy it before the storage moves.
        T copy(value);
        GrowFor(n);
        // Open a gap of n at index: move the tail up, last first.
        size_t tail = mSize - index;
        size_t moved = 0;
        try
        {
            for (; moved < tail; ++moved)
            {
                size_t from = mSize - 1 - moved;
                new (mValues + from + n) T(std::move_if_noexcept(mValues[from]));
                mValues[from].~T();
            }
        }
        catch (...)
        {
            // Move back what was moved, leaving the array as it was.
            while (moved-- > 0)
            {
                size_t from = mSize - 1 - moved;
                new (mValues + from) T(std::move(mValues[from + n]));
                mValues[from + n].~T();
            }
            throw;
        }
        size_t built = 0;
        try
        {
            for (; built < n; ++built)
                new (mValues + index + built) T(copy);
        }
        catch (...)
        {
            while (built-- > 0)
                mValues[index + built].~T();
            for (size_t i = 0; i < tail; ++i)
            {
                new (mValues + index + i) T(std::move(mValues[index + n + i]));
                mValues[index + n + i].~T();
            }
            throw;
        }
        mSize += n;
    }
    /// Remove `n` values from `index` (clipped to the end), moving later values down.
    void Remove(size_t index, size_t n = 1)
    {
        if (index >= mSize || n == 0)
            return;
        if (n > mSize - index)
            n = mSize - index;
        for (size_t i = index; i + n < mSize; ++i)
            mValues[i] = std::move(mValues[i + n]);
        for (size_t i = mSize - n; i < mSize; ++i)
            mValues[i].~T();
        mSize -= n;
    }
    /// Remove the last value; the array must not be empty.
    void PopBack()
    {
        assert(mSize > 0);
        mValues[--mSize].~T();
    }
    /// Destroy every value; the storage is kept.
    void Clear()
    {
        while (mSize > 0)
            mValues[--mSize].~T();
    }
    /// Room for at least `capacity` values.
    void Reserve(size_t capacity)
    {
        if (capacity > mCapacity)
            Reallocate(capacity);
    }

    size_t Size() const { return mSize; }
    size_t GetCount() const { return mSize; }
    size_t Capacity() const { return mCapacity; }
    bool Empty() const { return mSize == 0; }

    /// The value at `index`; the caller guarantees index < size.
    T& operator[](size_t index)
    {
        assert(index < mSize);
        return mValues[index];
    }
    const T& operator[](size_t index) const
    {
        assert(index < mSize);
        return mValues[index];
    }
    T& Front() { return (*this)[0]; }
    T& Back() { return (*this)[mSize - 1]; }
    T* Data() { return mValues; }
    const T* Data() const { return mValues; }
    T* begin() { return mValues; }
    T* end() { return mValues + mSize; }
    const T* begin() const { return mValues; }
    const T* end() const { return mValues + mSize; }

    void Swap(DezDynamicArray& other) noexcept
    {
        std::swap(mValues, other.mValues);
        std::swap(mCapacity, other.mCapacity);
        std::swap(mSize, other.mSize);
    }

private:
    // Growth to hold n more: the larger of size + n and capacity + capacity / 2.
    void GrowFor(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T) - mSize)
            throw std::bad_alloc();
        size_t needed = mSize + n;
        if (needed <= mCapacity)
            return;
        size_t grown = mCapacity + mCapacity / 2;
        Reallocate(needed > grown ? needed : grown);
    }

    void Reallocate(size_t capacity)
    {
        T* values = static_cast<T*>(mAllocator.AllocateRecords(capacity));
        size_t built = 0;
        try
        {
            for (; built < mSize; ++built)
                new (values + built) T(std::move_if_noexcept(mValues[built]));
        }
        catch (...)
        {
            while (built-- > 0)
                values[built].~T();
            mAllocator.FreeMemory(values);
            throw;
        }
        for (size_t i = 0; i < mSize; ++i)
            mValues[i].~T();
        if (mValues)
            mAllocator.FreeMemory(mValues);
        mValues = values;
        mCapacity = capacity;
    }

    void Release()
    {
        Clear();
        if (mValues)
            mAllocator.FreeMemory(mValues);
        mValues = nullptr;
        mCapacity = 0;
    }

    T* mValues = nullptr;
    size_t mCapacity = 0;
    size_t mSize = 0;
    Allocator mAllocator;
};

} // namespace diviva
