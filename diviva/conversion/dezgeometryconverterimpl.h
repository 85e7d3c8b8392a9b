// Bulk reads and writes of layer element arrays for the geometry converter: one
// lock per array instead of one checked call per item.
#pragma once

#include "diviva/geometry/dezlayerelementarray.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/deznode.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace diviva::geometryconversion
{

/// A copy of every item of the array (empty for an empty or unreadable array).
template <class T> std::vector<T> ReadAll(const DezLayerElementArrayTemplate<T>& constArray)
{
    auto& array = const_cast<DezLayerElementArrayTemplate<T>&>(constArray);
    std::vector<T> out;
    const int count = array.GetCount();
    if (count <= 0)
        return out;
    T* items = array.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadLock);
    if (!items)
    {
        out.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            out[static_cast<size_t>(i)] = array.GetAt(i);
        return out;
    }
    out.assign(items, items + count);
    void* data = items;
    array.Release(&data, DezLayerElementArrayTemplate<T>::kType);
    return out;
}

/// Replaces the array's items by the values.
template <class T> void WriteAll(DezLayerElementArrayTemplate<T>& array, const std::vector<T>& values)
{
    array.Clear();
    const int count = static_cast<int>(values.size());
    if (count == 0)
        return;
    array.Resize(count);
    T* items = array.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eWriteLock);
    if (!items)
    {
        for (int i = 0; i < count; ++i)
            array.SetAt(i, values[static_cast<size_t>(i)]);
        return;
    }
    std::copy(values.begin(), values.end(), items);
    void* data = items;
    array.Release(&data, DezLayerElementArrayTemplate<T>::kType);
}

/// An ordered pair of point indices as one hash key.
inline uint64_t PairKey(int a, int b)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

/// Values by unordered pair of control points, for meshes with millions of edges: the
/// pairs are grouped by their lower point in one flat array (sized by a counting pass)
/// and sorted within each group; a pair naming a point outside 0 to points-1 goes to a
/// hash map. The first value added for a pair is the one Find gives.
class DezPointPairIndex
{
public:
    /// Builds the index from count pairs: pairOf(i, a, b) gives pair i, valued i.
    template <class PairOf> DezPointPairIndex(int points, int count, PairOf pairOf)
        : mOffsets(static_cast<size_t>(std::max(points, 0)) + 1, 0)
    {
        std::vector<std::pair<int, int>> pairs(static_cast<size_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i)
        {
            int a = -1, b = -1;
            pairOf(i, a, b);
            if (a > b)
                std::swap(a, b);
            pairs[static_cast<size_t>(i)] = {a, b};
            if (a >= 0 && b < points)
                ++mOffsets[static_cast<size_t>(a) + 1];
            else
                mOthers.emplace(PairKey(a, b), i);
        }
        for (size_t p = 1; p < mOffsets.size(); ++p)
            mOffsets[p] += mOffsets[p - 1];
        mEntries.resize(static_cast<size_t>(mOffsets.back()));
        std::vector<int> fill(mOffsets.begin(), mOffsets.end() - 1);
        for (int i = 0; i < count; ++i)
        {
            const auto [a, b] = pairs[static_cast<size_t>(i)];
            if (a >= 0 && b < points)
                mEntries[static_cast<size_t>(fill[static_cast<size_t>(a)]++)] = {b, i};
        }
        // Values ascend within a group, so the sort puts a pair's first value first.
        for (size_t p = 0; p + 1 < mOffsets.size(); ++p)
            if (mOffsets[p + 1] - mOffsets[p] > 1)
                std::sort(mEntries.begin() + mOffsets[p], mEntries.begin() + mOffsets[p + 1]);
    }

    /// The first value added for the pair (a, b) in either order; -1 when none.
    int Find(int a, int b) const
    {
        if (a > b)
            std::swap(a, b);
        if (a < 0 || static_cast<size_t>(b) + 1 >= mOffsets.size())
        {
            const auto found = mOthers.find(PairKey(a, b));
            return found == mOthers.end() ? -1 : found->second;
        }
        const auto first = mEntries.begin() + mOffsets[static_cast<size_t>(a)];
        const auto last = mEntries.begin() + mOffsets[static_cast<size_t>(a) + 1];
        const auto it = std::lower_bound(first, last, std::make_pair(b, -1));
        return it != last && it->first == b ? it->second : -1;
    }

private:
    std::vector<int> mOffsets;
    std::vector<std::pair<int, int>> mEntries; // (higher point, value) by lower point
    std::unordered_map<uint64_t, int> mOthers;
};

/// The value at i, or the type's zero value when i lies outside the list.
template <class T> T ValueAt(const std::vector<T>& values, long long i)
{
    return i >= 0 && i < static_cast<long long>(values.size()) ? values[static_cast<size_t>(i)] : T{};
}

/// The objects of a class connected as sources of an object or property, in connection order.
template <class T, class Holder> std::vector<T*> SourcesOf(const Holder& holder)
{
    const DezCriteria criteria = DezCriteria::ObjectType(T::ClassId);
    std::vector<T*> list;
    for (int i = 0, n = holder.GetSrcObjectCount(criteria); i < n; ++i)
        if (auto* object = static_cast<T*>(holder.GetSrcObject(criteria, i)))
            list.push_back(object);
    return list;
}

/// The nodes holding the attribute, each once, in connection order.
template <class Attribute> std::vector<DezNode*> NodesOf(const Attribute& attribute)
{
    const DezCriteria criteria = DezCriteria::ObjectType(DezNode::ClassId);
    std::vector<DezNode*> nodes;
    for (int i = 0, n = attribute.GetDstObjectCount(criteria); i < n; ++i)
    {
        auto* node = static_cast<DezNode*>(attribute.GetDstObject(criteria, i));
        if (node && std::find(nodes.begin(), nodes.end(), node) == nodes.end())
            nodes.push_back(node);
    }
    return nodes;
}

} // namespace diviva::geometryconversion
