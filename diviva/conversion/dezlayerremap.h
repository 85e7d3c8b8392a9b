// Repair of layer elements after polygons were replaced by triangles: one routine
// rebuilding an element's entries from where each new corner, polygon or edge came
// from (used for a whole mesh at once and for one polygon at a time), resizing an
// element to the new corner or polygon count, copying one source polygon's values
// onto its triangles (by finding each triangle corner's control point again in the
// polygon, or by a fixed corner pattern), and the per-corner append and clearing
// used when a mesh is split by material. Values move only through the arrays'
// GetAt, SetAt, Add, Clear, Resize and GetCount.
#pragma once

#include "diviva/geometry/dezgeometrybase.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <utility>
#include <vector>

namespace diviva
{

/// First position p with start <= p < count and values[p] == key; -1 when start lies outside 0 to count-1 or none.
int FindIndex(int key, int start, const int* values, int count);

namespace layerremap
{

/// The array a reference mode remaps (index array for the index modes, direct array
/// for direct), handed to fn; false for any other reference mode.
template <class T, class Fn> bool WithRemappedArrays(DezLayerElementTemplate<T>& dst, const DezLayerElementTemplate<T>& src,
                                                      Fn fn)
{
    switch (dst.GetReferenceMode())
    {
    case DezLayerElement::eDirect:
    {
        auto& s = src.GetDirectArray();
        auto& d = dst.GetDirectArray();
        fn(d, s);
        return true;
    }
    case DezLayerElement::eIndex:
    case DezLayerElement::eIndexToDirect:
        fn(dst.GetIndexArray(), src.GetIndexArray());
        return true;
    default:
        return false;
    }
}

/// Source positions of a polygon's corners by control point: the first position at
/// or after the polygon start holding each wanted control point. Corners of the
/// polygon are found in a table sorted once per polygon (a linear scan for small
/// polygons), so a polygon of n corners costs n log n, not n squared.
class CornerLookup
{
public:
    CornerLookup(const int* vertices, int start, int size, int bound)
        : mVertices(vertices), mStart(start),
          mEnd(start < 0 ? start : static_cast<int>(std::min<long long>(bound, static_cast<long long>(start) + size))),
          mBound(bound)
    {
        if (mEnd - mStart > kLinear)
        {
            for (int p = mStart; p < mEnd; ++p)
                mSorted.push_back({vertices[p], p});
            std::sort(mSorted.begin(), mSorted.end());
        }
    }

    /// The source position of control point c, or -1.
    int Find(int c) const
    {
        if (mStart < 0 || mStart >= mBound)
            return -1;
        if (mSorted.empty())
        {
            for (int p = mStart; p < mEnd; ++p)
                if (mVertices[p] == c)
                    return p;
        }
        else
        {
            auto it = std::lower_bound(mSorted.begin(), mSorted.end(), std::make_pair(c, mStart));
            if (it != mSorted.end() && it->first == c)
                return it->second;
        }
        // Not in the polygon: the first occurrence in a later polygon, as a scan from the start would find.
        return mEnd < mBound ? FindIndex(c, std::max(mEnd, mStart), mVertices, mBound) : -1;
    }

private:
    static constexpr int kLinear = 12;
    const int* mVertices;
    int mStart, mEnd, mBound;
    std::vector<std::pair<int, int>> mSorted;
};

/// The stretch of an element's entries its mapping follows: new entry first + i takes
/// old entry from[i]. Not follows for mappings a rebuild leaves alone.
struct Stretch
{
    const int* from = nullptr;
    int first = 0;
    int count = 0;
    bool follows = false;
};

/// CopyEntries with resize from another array: d is given exactly first + count
/// entries, zero before the stretch, and the picked entries of s are written straight
/// into it (no buffer between).
template <class T>
void CopyEntriesInto(DezLayerElementArrayTemplate<T>& d, DezLayerElementArrayTemplate<T>& s, const Stretch& stretch)
{
    assert(&d != &s);
    const int count = std::max(stretch.count, 0);
    const int begin = std::max(stretch.first, 0);
    d.Clear();
    d.ResizeForOverwrite(stretch.first + count);
    const int total = d.GetCount();
    if (total <= 0)
        return;
    T* items = d.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadWriteLock);
    const int have = s.GetCount();
    const T* old = have > 0 ? s.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadLock) : nullptr;
    auto value = [&](int i) {
        const int o = stretch.from[i];
        return o >= 0 && o < have ? (old ? old[o] : s.GetAt(o)) : T{};
    };
    const int zeros = std::min(begin, total);
    const int end = static_cast<int>(std::min<long long>(static_cast<long long>(stretch.first) + count, total));
    if (items && (old || have <= 0))
    {
        std::fill(items, items + zeros, T{});
        const int* origin = stretch.from + (begin - stretch.first);
        for (int i = begin; i < end; ++i)
        {
            const int o = *origin++;
            items[i] = static_cast<unsigned>(o) < static_cast<unsigned>(have) ? old[o] : T{};
        }
    }
    else if (items)
    {
        std::fill(items, items + zeros, T{});
        for (int i = begin; i < end; ++i)
            items[i] = value(i - stretch.first);
    }
    else
    {
        for (int i = 0; i < zeros; ++i)
            d.SetAt(i, T{});
        for (int i = begin; i < end; ++i)
            d.SetAt(i, value(i - stretch.first));
    }
    if (old)
    {
        void* data = const_cast<T*>(old);
        s.Release(&data, DezLayerElementArrayTemplate<T>::kType);
    }
    if (items)
    {
        void* data = items;
        d.Release(&data, DezLayerElementArrayTemplate<T>::kType);
    }
}

/// Copies the picked old entries into entries first ... first + count - 1 of d (with
/// resize, d is first given exactly first + count entries); entries past d's end are
/// dropped. All values are read before any is written, so s may be d itself.
template <class T>
void CopyEntries(DezLayerElementArrayTemplate<T>& d, const DezLayerElementArrayTemplate<T>& constSource,
                 const Stretch& stretch, bool resize)
{
    auto& s = const_cast<DezLayerElementArrayTemplate<T>&>(constSource);
    const int count = std::max(stretch.count, 0);
    if (resize && &s != &d)
    {
        CopyEntriesInto(d, s, stretch);
        return;
    }
    // Not a std::vector: its bool form has no contiguous storage. Every entry is
    // written below, so the buffer is not zeroed first (it may be hundreds of MB).
    const std::unique_ptr<T[]> picked(new T[static_cast<size_t>(count)]);
    const int have = s.GetCount();
    T* old = have > 0 ? s.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadLock) : nullptr;
    for (int i = 0; i < count; ++i)
    {
        const int o = stretch.from[i];
        picked[static_cast<size_t>(i)] = o >= 0 && o < have ? (old ? old[o] : s.GetAt(o)) : T{};
    }
    if (old)
    {
        void* data = old;
        s.Release(&data, DezLayerElementArrayTemplate<T>::kType);
    }
    const int begin = std::max(stretch.first, 0);
    if (resize)
    {
        // Fresh storage the copy below fills; only the entries before the stretch
        // are zeroed here (a write lock would zero the whole array again).
        d.Clear();
        d.ResizeForOverwrite(stretch.first + count);
        const int zeros = std::min(begin, d.GetCount());
        if (zeros > 0)
        {
            T* items = d.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadWriteLock);
            if (items)
            {
                std::fill(items, items + zeros, T{});
                void* data = items;
                d.Release(&data, DezLayerElementArrayTemplate<T>::kType);
            }
            else
                for (int i = 0; i < zeros; ++i)
                    d.SetAt(i, T{});
        }
    }
    const int end = static_cast<int>(std::min<long long>(static_cast<long long>(stretch.first) + count, d.GetCount()));
    if (begin >= end)
        return;
    const T* values = picked.get() + (begin - stretch.first);
    // A write lock would discard the entries outside the stretch: read-write keeps them.
    T* items = d.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadWriteLock);
    if (!items)
    {
        for (int i = begin; i < end; ++i)
            d.SetAt(i, values[i - begin]);
        return;
    }
    std::copy(values, values + (end - begin), items + begin);
    void* data = items;
    d.Release(&data, DezLayerElementArrayTemplate<T>::kType);
}

} // namespace layerremap

/// Where the entries of rebuilt polygons come from: new corner firstCorner + i takes old
/// corner corners[i], new polygon firstPolygon + p old polygon polygons[p], new edge e
/// old edge edges[e]. An origin outside the old array gives the type's zero value.
/// Without an edge list, values by edge stay as they are.
struct DezRemapOrigins
{
    const int* corners = nullptr;
    int cornerCount = 0;
    int firstCorner = 0;
    const int* polygons = nullptr;
    int polygonCount = 0;
    int firstPolygon = 0;
    const int* edges = nullptr;
    int edgeCount = 0;
};

namespace layerremap
{

/// The entries a mapping mode follows: corners, polygons or edges; nothing else moves.
inline Stretch Follows(DezLayerElement::EMappingMode mapping, const DezRemapOrigins& from)
{
    switch (mapping)
    {
    case DezLayerElement::eByPolygonVertex:
        return {from.corners, from.firstCorner, from.cornerCount, true};
    case DezLayerElement::eByPolygon:
        return {from.polygons, from.firstPolygon, from.polygonCount, true};
    case DezLayerElement::eByEdge:
        return {from.edges, 0, from.edgeCount, from.edges != nullptr};
    default:
        return {};
    }
}

/// The origins of one source polygon's triangles: its corners found again by control
/// point (the first source corner from the polygon start on holding each triangle
/// corner's control point), every triangle taking the polygon.
struct PolygonOrigins
{
    std::vector<int> corners, polygons;

    DezRemapOrigins Get(int firstCorner, int firstPolygon) const
    {
        DezRemapOrigins origins;
        origins.corners = corners.data();
        origins.cornerCount = static_cast<int>(corners.size());
        origins.firstCorner = firstCorner;
        origins.polygons = polygons.data();
        origins.polygonCount = static_cast<int>(polygons.size());
        origins.firstPolygon = firstPolygon;
        return origins;
    }
};

inline PolygonOrigins ByControlPoint(int polygonSize, int polygonStart, int polygonIndex, const int* triangleCorners,
                                     const int* sourceVertices, int sourceVertexCount, int triangleCount)
{
    PolygonOrigins origins;
    if (polygonSize <= 2)
        return origins;
    const int triangles = triangleCount <= 1 ? 1 : triangleCount;
    const CornerLookup lookup(sourceVertices, polygonStart, polygonSize, sourceVertexCount);
    origins.corners.resize(3 * static_cast<size_t>(triangles));
    for (size_t j = 0; j < origins.corners.size(); ++j)
        origins.corners[j] = lookup.Find(triangleCorners[j]);
    origins.polygons.assign(static_cast<size_t>(triangles), polygonIndex);
    return origins;
}

/// The origins of one source polygon's n-2 triangles given as corner positions
/// (pattern, 3(n-2) entries); a triangle's corners are taken straight.
inline PolygonOrigins ByPattern(int polygonSize, int polygonStart, int polygonIndex, const int* pattern)
{
    PolygonOrigins origins;
    const int n = polygonSize;
    if (n < 3)
        return origins;
    origins.corners.resize(3 * static_cast<size_t>(n - 2));
    for (int j = 0; j < 3 * (n - 2); ++j)
        origins.corners[static_cast<size_t>(j)] = polygonStart + (n > 3 ? pattern[j] : j);
    origins.polygons.assign(static_cast<size_t>(n - 2), polygonIndex);
    return origins;
}

} // namespace layerremap

/// Rebuilds the entries an element's mapping follows (by corner, by polygon or by edge;
/// the index array in the index modes, the direct array in direct mode) from the source
/// element's, as the origins say. With resize the array is given exactly the entries
/// rebuilt (a whole mesh at once); without, the entries are written in place into an
/// array already sized. The source may be the element itself. Both the triangulation of
/// a whole mesh and the polygon-by-polygon repair below go through this one routine.
template <class T>
void DezRemapElement(DezLayerElementTemplate<T>& dst, const DezLayerElementTemplate<T>& src,
                     const DezRemapOrigins& from, bool resize)
{
    const layerremap::Stretch stretch = layerremap::Follows(dst.GetMappingMode(), from);
    if (!stretch.follows)
        return;
    layerremap::WithRemappedArrays(dst, src, [&](auto& d, const auto& s) { layerremap::CopyEntries(d, s, stretch, resize); });
}

/// Resizes a by-polygon-vertex element to polygonVertexCount entries and a by-polygon one
/// to polygonCount (emptied first when clear); other modes, and a null element, untouched.
template <class T> void DezSetPolygon(DezLayerElementTemplate<T>* element, int polygonVertexCount, int polygonCount,
                                      bool clear)
{
    if (!element)
        return;
    DezRemapOrigins sizes;
    sizes.cornerCount = polygonVertexCount;
    sizes.polygonCount = polygonCount;
    const layerremap::Stretch stretch = layerremap::Follows(element->GetMappingMode(), sizes);
    if (!stretch.follows)
        return;
    layerremap::WithRemappedArrays(*element, *element, [&](auto& array, const auto&) {
        if (clear)
            array.Clear();
        array.Resize(stretch.count);
    });
}

/// Copies one source polygon's values onto the triangles replacing it, each triangle
/// corner taking the value of the first source corner (from the polygon start on,
/// within the polygon-vertex array of sourceVertexCount entries) holding its control point.
template <class T>
void DezUpdatePolygon(DezLayerElementTemplate<T>& dst, const DezLayerElementTemplate<T>& src, int polygonSize,
                      int polygonStart, int polygonIndex, const int* triangleCorners, const int* sourceVertices,
                      int sourceVertexCount, int firstDstPolygonVertex, int firstDstPolygon, int triangleCount)
{
    const layerremap::PolygonOrigins origins = layerremap::ByControlPoint(
        polygonSize, polygonStart, polygonIndex, triangleCorners, sourceVertices, sourceVertexCount, triangleCount);
    DezRemapElement(dst, src, origins.Get(firstDstPolygonVertex, firstDstPolygon), false);
}

/// Copies one source polygon's values onto its n-2 triangles given as corner positions
/// (pattern, 3(n-2) entries); a triangle is copied straight.
template <class T>
void DezUpdatePolygon(DezLayerElementTemplate<T>& dst, const DezLayerElementTemplate<T>& src, int polygonSize,
                      int polygonStart, int polygonIndex, const int* pattern, int firstDstPolygonVertex,
                      int firstDstPolygon)
{
    const layerremap::PolygonOrigins origins = layerremap::ByPattern(polygonSize, polygonStart, polygonIndex, pattern);
    DezRemapElement(dst, src, origins.Get(firstDstPolygonVertex, firstDstPolygon), false);
}


/// Appends the value of one corner or polygon of the source geometry's element of a
/// type (layer 0) to the destination's; false only for a null geometry.
template <class T>
bool SetLayerElement(DezGeometryBase* dst, DezGeometryBase* src, DezLayerElement::EType type, int polygonIndex,
                     int controlPointIndex, int polygonVertexIndex, bool skipControlPoint, bool byPolygon)
{
    if (!dst || !src)
        return false;
    DezLayer* dstLayer = dst->GetLayer(0);
    DezLayer* srcLayer = src->GetLayer(0);
    if (!dstLayer || !srcLayer)
        return true;
    auto* d = static_cast<DezLayerElementTemplate<T>*>(dstLayer->GetLayerElementOfType(type, false));
    auto* s = static_cast<DezLayerElementTemplate<T>*>(srcLayer->GetLayerElementOfType(type, false));
    if (!d || !s)
        return true;
    auto& srcDirect = s->GetDirectArray();
    std::vector<int> entries;
    if (byPolygon)
    {
        if (s->GetMappingMode() != DezLayerElement::eByPolygon || d->GetMappingMode() != DezLayerElement::eByPolygon)
            return true;
        entries.push_back(polygonIndex);
    }
    else
    {
        if (!skipControlPoint && s->GetMappingMode() == DezLayerElement::eByControlPoint)
        {
            if (d->GetMappingMode() != DezLayerElement::eByControlPoint)
                return true;
            entries.push_back(controlPointIndex);
        }
        if (s->GetMappingMode() == DezLayerElement::eByPolygonVertex &&
            d->GetMappingMode() == DezLayerElement::eByPolygonVertex)
            entries.push_back(polygonVertexIndex);
    }
    for (int entry : entries)
    {
        if (s->GetReferenceMode() == DezLayerElement::eIndexToDirect)
            entry = s->GetIndexArray().GetAt(entry);
        const T value = srcDirect.GetAt(entry);
        auto& dstDirect = d->GetDirectArray();
        const int count = dstDirect.GetCount();
        dstDirect.Add(value);
        if (d->GetReferenceMode() == DezLayerElement::eIndex || d->GetReferenceMode() == DezLayerElement::eIndexToDirect)
            d->GetIndexArray().Add(count);
    }
    return true;
}

/// Empties the direct array of a layer's element of a type (and its index array in
/// index-to-direct mode); false for a null layer or no such element.
template <class T> bool ClearLayerElementOfType(DezLayer* layer, DezLayerElement::EType type)
{
    if (!layer)
        return false;
    auto* e = static_cast<DezLayerElementTemplate<T>*>(layer->GetLayerElementOfType(type, false));
    if (!e)
        return false;
    e->GetDirectArray().Clear();
    if (e->GetReferenceMode() == DezLayerElement::eIndexToDirect)
        e->GetIndexArray().Clear();
    return true;
}

} // namespace diviva
