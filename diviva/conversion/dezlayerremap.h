// Repair of layer elements after polygons were replaced by triangles: resizing an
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

} // namespace layerremap

/// Resizes a by-polygon-vertex element to polygonVertexCount entries and a by-polygon one
/// to polygonCount (emptied first when clear); other modes, and a null element, untouched.
template <class T> void DezSetPolygon(DezLayerElementTemplate<T>* element, int polygonVertexCount, int polygonCount,
                                      bool clear)
{
    if (!element)
        return;
    int count;
    switch (element->GetMappingMode())
    {
    case DezLayerElement::eByPolygonVertex:
        count = polygonVertexCount;
        break;
    case DezLayerElement::eByPolygon:
        count = polygonCount;
        break;
    default:
        return;
    }
    auto resize = [&](auto& array) {
        if (clear)
            array.Clear();
        array.Resize(count);
    };
    switch (element->GetReferenceMode())
    {
    case DezLayerElement::eIndex:
    case DezLayerElement::eIndexToDirect:
        resize(element->GetIndexArray());
        break;
    case DezLayerElement::eDirect:
        resize(element->GetDirectArray());
        break;
    default:
        break;
    }
}

/// Copies one source polygon's values onto the triangles replacing it, each triangle
/// corner taking the value of the first source corner (from the polygon start on,
/// within the polygon-vertex array of sourceVertexCount entries) holding its control point.
template <class T>
void DezUpdatePolygon(DezLayerElementTemplate<T>& dst, const DezLayerElementTemplate<T>& src, int polygonSize,
                      int polygonStart, int polygonIndex, const int* triangleCorners, const int* sourceVertices,
                      int sourceVertexCount, int firstDstPolygonVertex, int firstDstPolygon, int triangleCount)
{
    const DezLayerElement::EMappingMode mapping = dst.GetMappingMode();
    layerremap::WithRemappedArrays(dst, src, [&](auto& d, const auto& s) {
        if (polygonSize <= 2)
            return;
        const int triangles = triangleCount <= 1 ? 1 : triangleCount;
        if (mapping == DezLayerElement::eByPolygonVertex)
        {
            // The search runs below the source array's count and never past the
            // polygon-vertex array, whose length an element read from a file need not match.
            const int bound = std::min(s.GetCount(), sourceVertexCount);
            const layerremap::CornerLookup lookup(sourceVertices, polygonStart, polygonSize, bound);
            for (int t = 0; t < triangles; ++t)
                for (int k = 0; k < 3; ++k)
                {
                    const int p = lookup.Find(triangleCorners[3 * t + k]);
                    d.SetAt(firstDstPolygonVertex + 3 * t + k, s.GetAt(p));
                }
        }
        else if (mapping == DezLayerElement::eByPolygon)
        {
            const auto value = s.GetAt(polygonIndex);
            for (int t = 0; t < triangles; ++t)
                d.SetAt(firstDstPolygon + t, value);
        }
    });
}

/// Copies one source polygon's values onto its n-2 triangles given as corner positions
/// (pattern, 3(n-2) entries); a triangle is copied straight.
template <class T>
void DezUpdatePolygon(DezLayerElementTemplate<T>& dst, const DezLayerElementTemplate<T>& src, int polygonSize,
                      int polygonStart, int polygonIndex, const int* pattern, int firstDstPolygonVertex,
                      int firstDstPolygon)
{
    const DezLayerElement::EMappingMode mapping = dst.GetMappingMode();
    const int n = polygonSize;
    layerremap::WithRemappedArrays(dst, src, [&](auto& d, const auto& s) {
        if (mapping == DezLayerElement::eByPolygonVertex)
        {
            if (n > 3)
                for (int j = 0; j < 3 * (n - 2); ++j)
                    d.SetAt(firstDstPolygonVertex + j, s.GetAt(polygonStart + pattern[j]));
            else if (n == 3)
                for (int j = 0; j < 3; ++j)
                    d.SetAt(firstDstPolygonVertex + j, s.GetAt(polygonStart + j));
        }
        else if (mapping == DezLayerElement::eByPolygon && n >= 3)
        {
            const auto value = s.GetAt(polygonIndex);
            for (int t = 0; t < n - 2; ++t)
                d.SetAt(firstDstPolygon + t, value);
        }
    });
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
