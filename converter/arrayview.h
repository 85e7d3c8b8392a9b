// A read lock on a layer element array, for reading its items in bulk.
#pragma once

#include "diviva/geometry/dezlayerelement.h"

namespace scenebridge
{

// A read lock on a layer element array and its items in the array's own type.
template <class T> class MyArrayView
{
public:
    explicit MyArrayView(const diviva::DezLayerElementArrayTemplate<T>& array)
        : mArray(const_cast<diviva::DezLayerElementArrayTemplate<T>&>(array))
    {
        const int count = mArray.GetCount();
        if (count > 0)
            mData = mArray.GetLocked(static_cast<T*>(nullptr), diviva::DezLayerElementArray::eReadLock);
        mCount = mData ? count : 0;
    }
    ~MyArrayView()
    {
        if (mData)
        {
            void* data = mData;
            mArray.Release(&data, diviva::DezLayerElementArrayTemplate<T>::kType);
        }
    }
    MyArrayView(const MyArrayView&) = delete;
    MyArrayView& operator=(const MyArrayView&) = delete;

    int count() const { return mCount; }
    /// Item i; false when i lies outside the array.
    bool get(int i, T& out) const
    {
        if (i < 0 || i >= mCount)
            return false;
        out = mData[i];
        return true;
    }

private:
    diviva::DezLayerElementArrayTemplate<T>& mArray;
    T* mData = nullptr;
    int mCount = 0;
};

} // namespace scenebridge
