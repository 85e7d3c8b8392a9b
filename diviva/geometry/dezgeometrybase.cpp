/*
 * Keeps a geometry's control points and gives typed access to the elements held in the layers
 * inherited from DezLayerContainer. Points live in one array that the setters, the bounding box,
 * the copy and the content stream all use, while normals, tangents, binormals and UV sets are
 * looked up in a layer by element type. The per-type methods come from one macro over three
 * untyped helpers, and the UV methods share one walk over layers and texture channels. The vector
 * Init methods size their element from the control point count, so the points have to be in place
 * before Init is called with count 0. ContentWriteTo and ContentReadFrom must agree on one field
 * order.
 */
#include "diviva/geometry/dezgeometrybase.h"

#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/geometry/dezlayerstreamimpl.h"
#include "diviva/objects/dezstream.h"
#include "diviva/objects/dezstringlist.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace diviva
{

using namespace DezLayerStream;
using E = DezLayerElement;

DEZ_OBJECT_IMPLEMENT(DezGeometryBase)

DezGeometryBase::DezGeometryBase(DezManager& manager, const char* name) : DezLayerContainer(manager, name) {}

// StaticInit ties each member to the property of the given name. The strings are the property
// names and may differ from the member names, as in "Primary Visibility" with its blank, so code
// that looks a property up by name depends on them.
void DezGeometryBase::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    BBoxMin.StaticInit(this, "BBoxMin", DezDouble3DT, DezDouble3(0.0, 0.0, 0.0), forceSet);
    BBoxMax.StaticInit(this, "BBoxMax", DezDouble3DT, DezDouble3(0.0, 0.0, 0.0), forceSet);
    PrimaryVisibility.StaticInit(this, "Primary Visibility", DezBoolDT, true, forceSet);
    CastsShadows.StaticInit(this, "Casts Shadows", DezBoolDT, true, forceSet);
    ReceiveShadows.StaticInit(this, "Receive Shadows", DezBoolDT, true, forceSet);
}

// ---- Control points

namespace
{

// Stores at `index`, growing the array geometrically; the gap is zero-filled.
void SetGrowing(DezArray<DezVector4>& points, int index, const DezVector4& point)
{
    // The count is read before anything is stored, since it marks where the gap begins. With 3
    // points and index 6, slots 3 to 5 become zero and slot 6 gets the point.
    const int count = points.GetCount();
    // Doubling keeps a run of appends from reallocating on every call: with capacity 8, index 8
    // reserves 16, while a far index such as 40 reserves just the 41 it needs.
    if (index >= points.GetCapacity())
        points.Reserve(std::max(index + 1, 2 * points.GetCapacity()));
    for (int i = count; i < index; ++i)
        points.SetAt(i, DezVector4());
    points.SetAt(index, point);
}

// Raises an element array's count to at least n (one more item appends, so that a
// run of growing calls stays linear); new items are zero.
template <class T> void EnsureCount(DezLayerElementArrayTemplate<T>& array, int n)
{
    const int count = array.GetCount();
    if (n <= count)
        return;
    // Adding one item covers the usual case of a caller filling indices in rising order; a larger
    // jump goes through a single Resize.
    if (n == count + 1)
        array.Add(T{});
    else
        array.Resize(n);
}

} // namespace

void DezGeometryBase::InitControlPoints(int count)
{
    // Clearing before the resize keeps earlier points from surviving into the new set.
    mControlPoints.Clear();
    if (count > 0)
        mControlPoints.Resize(count);
}

void DezGeometryBase::SetControlPointCount(int count)
{
    if (count < 0)
        return;
    // The old count has to be taken before Resize, because the loop below zeroes only the slots
    // past it. Going from 4 to 6 points writes slots 4 and 5; shrinking writes nothing.
    const int old = mControlPoints.GetCount();
    mControlPoints.Resize(count);
    for (int i = old; i < count; ++i)
        mControlPoints.SetAt(i, DezVector4());
}

int DezGeometryBase::GetControlPointsCount() const
{
    return mControlPoints.GetCount();
}

// Gives a writable pointer into the live array even though the method is const. Fetch it again
// after any call that resizes the points, since the storage may have moved. The status argument is
// not used.
DezVector4* DezGeometryBase::GetControlPoints(DezStatus* /*status*/) const
{
    return mControlPoints.GetCount() > 0 ? mControlPoints.GetArray() : nullptr;
}

DezVector4 DezGeometryBase::GetControlPointAt(int index) const
{
    return index >= 0 && index < mControlPoints.GetCount() ? mControlPoints[index] : DezVector4();
}

void DezGeometryBase::SetControlPointAt(const DezVector4& point, int index)
{
    if (index >= 0)
        SetGrowing(mControlPoints, index, point);
}

void DezGeometryBase::SetControlPointAt(const DezVector4& point, const DezVector4& normal, int index, bool i2DSearch)
{
    // The layer is checked before the point is stored, so without layer 0 the point is left alone
    // too, not just the normal.
    DezLayer* layer = GetLayer(0);
    if (!layer)
        return;
    SetControlPointAt(point, index);
    if (layer->GetNormals())
        SetControlPointNormalAt(normal, index, i2DSearch);
}

void DezGeometryBase::SetControlPointNormalAt(const DezVector4& normal, int index, bool i2DSearch)
{
    DezLayer* layer = GetLayer(0);
    DezLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
    if (!normals || index < 0)
        return;
    DezLayerElementArrayTemplate<DezVector4>& direct = normals->GetDirectArray();
    // In direct mode slot `index` holds the normal itself, so the array only has to reach that
    // slot. In the other modes the direct array is a pool and the index array says which entry a
    // control point uses.
    if (normals->GetReferenceMode() == E::eDirect)
    {
        EnsureCount(direct, index + 1);
        direct.SetAt(index, normal);
        return;
    }
    // With the search on, an equal normal already in the pool is shared; otherwise each call
    // appends. With a pool of {A, B}, setting B at index 5 stores 1 in the index array with the
    // search and 2 without it. The entry used before stays in the pool, as other indices may refer
    // to it.
    int position = i2DSearch ? direct.Find(normal) : -1;
    if (position < 0)
        position = direct.Add(normal);
    DezLayerElementArrayTemplate<int>& indices = normals->GetIndexArray();
    // Slots added to reach `index` hold 0, so control points that were skipped refer to the first
    // pool entry until they are set.
    EnsureCount(indices, index + 1);
    indices.SetAt(index, position);
}

int DezGeometryBase::MemoryUsage() const
{
    // Uses the point count and not the capacity, so room reserved for growth is not included.
    int size = int(sizeof(DezGeometryBase)) + 32 * mControlPoints.GetCount();
    for (int i = 0; i < GetLayerCount(); ++i)
        size += GetLayer(i)->MemoryUsage();
    return size;
}

// ---- Elements by type

DezLayerElement* DezGeometryBase::CreateElementOfType(E::EType type)
{
    // Ends up as the element made in the last layer that lacked one: if layers 0 and 2 lack the
    // type, both get an element and layer 2's is returned.
    DezLayerElement* remembered = nullptr;
    for (int i = 0; i < GetLayerCount(); ++i)
    {
        DezLayer* layer = GetLayer(i);
        if (!layer->GetLayerElementOfType(type, true))
            if (DezLayerElement* created = layer->CreateLayerElementOfType(type, true))
                remembered = created;
    }
    // Nothing was created when there are no layers or when each one already has the type. A new
    // layer is then appended to hold the element, so repeated calls keep adding elements.
    if (remembered)
        return remembered;
    DezLayer* layer = GetLayer(CreateLayer());
    return layer ? layer->CreateLayerElementOfType(type, true) : nullptr;
}

bool DezGeometryBase::RemoveElementOfType(DezLayerElement* element, E::EType type)
{
    for (int i = 0; i < GetLayerCount(); ++i)
    {
        DezLayer* layer = GetLayer(i);
        // The null test matters because a layer without this type also yields null, which would
        // match a null element and report a removal.
        if (element && layer->GetLayerElementOfType(type) == element)
        {
            // Only the layer's slot is emptied and the search stops at the first match; there is
            // no call here to destroy the element.
            layer->SetLayerElementOfType(nullptr, type);
            return true;
        }
    }
    return false;
}

DezLayerElement* DezGeometryBase::GetElementOfType(int index, E::EType type) const
{
    // The index is resolved by the typed GetLayer overload, so it is not the plain layer position
    // that RemoveElementOfType walks over.
    const DezLayer* layer = GetLayer(index, type);
    return layer ? layer->GetLayerElementOfType(type) : nullptr;
}

// Each method only adds a static_cast around the untyped helpers. The cast is unchecked, so Class
// must be the class that layers store under Type; a wrong pair would still compile.
#define DEZ_GEOMETRY_ELEMENT_FAMILY(X, Class, Type)                                                         \
    Class* DezGeometryBase::CreateElement##X()                                                              \
    {                                                                                                       \
        return static_cast<Class*>(CreateElementOfType(Type));                                              \
    }                                                                                                       \
    bool DezGeometryBase::RemoveElement##X(Class* element)                                                  \
    {                                                                                                       \
        return RemoveElementOfType(element, Type);                                                          \
    }                                                                                                       \
    Class* DezGeometryBase::GetElement##X(int index)                                                        \
    {                                                                                                       \
        return static_cast<Class*>(GetElementOfType(index, Type));                                          \
    }                                                                                                       \
    const Class* DezGeometryBase::GetElement##X(int index) const                                            \
    {                                                                                                       \
        return static_cast<const Class*>(GetElementOfType(index, Type));                                    \
    }                                                                                                       \
    int DezGeometryBase::GetElement##X##Count() const                                                       \
    {                                                                                                       \
        return GetLayerCount(Type);                                                                         \
    }
// The names here must match the list in the class declaration, or declared methods stay without a
// body. VertexCrease and EdgeCrease share one class and differ only in their type value.
DEZ_GEOMETRY_ELEMENT_FAMILY(Normal, DezLayerElementNormal, E::eNormal)
DEZ_GEOMETRY_ELEMENT_FAMILY(Binormal, DezLayerElementBinormal, E::eBiNormal)
DEZ_GEOMETRY_ELEMENT_FAMILY(Tangent, DezLayerElementTangent, E::eTangent)
DEZ_GEOMETRY_ELEMENT_FAMILY(Material, DezLayerElementMaterial, E::eMaterial)
DEZ_GEOMETRY_ELEMENT_FAMILY(PolygonGroup, DezLayerElementPolygonGroup, E::ePolygonGroup)
DEZ_GEOMETRY_ELEMENT_FAMILY(VertexColor, DezLayerElementVertexColor, E::eVertexColor)
DEZ_GEOMETRY_ELEMENT_FAMILY(Smoothing, DezLayerElementSmoothing, E::eSmoothing)
DEZ_GEOMETRY_ELEMENT_FAMILY(VertexCrease, DezLayerElementCrease, E::eVertexCrease)
DEZ_GEOMETRY_ELEMENT_FAMILY(EdgeCrease, DezLayerElementCrease, E::eEdgeCrease)
DEZ_GEOMETRY_ELEMENT_FAMILY(Hole, DezLayerElementHole, E::eHole)
DEZ_GEOMETRY_ELEMENT_FAMILY(UserData, DezLayerElementUserData, E::eUserData)
DEZ_GEOMETRY_ELEMENT_FAMILY(Visibility, DezLayerElementVisibility, E::eVisibility)
#undef DEZ_GEOMETRY_ELEMENT_FAMILY

// ---- UV sets

namespace
{

// Calls `visit(uv)` for every UV set, layer by layer and channel by channel, until
// it returns true; the set it stopped at, or null.
template <class Visit> DezLayerElementUV* FindUV(const DezGeometryBase& geometry, Visit visit)
{
    // Both channel bounds are inclusive. Empty slots are skipped before `visit` is called, so
    // visitors never get null and a counting visitor counts only sets that exist.
    for (int i = 0; i < geometry.GetLayerCount(); ++i)
        for (int c = E::sTypeTextureStartIndex; c <= E::sTypeTextureEndIndex; ++c)
            if (DezLayerElementUV* uv = geometry.GetLayer(i)->GetUVs(static_cast<E::EType>(c)))
                if (visit(uv))
                    return uv;
    return nullptr;
}

} // namespace

DezLayerElementUV* DezGeometryBase::CreateElementUV(const char* name, E::EType channel)
{
    // A null name counts as "", so an unnamed request is also refused once some set has an empty
    // name.
    const char* wanted = name ? name : "";
    // The name must be unused in all layers and all texture channels, not just the requested
    // channel. Testing first means a refusal leaves the layers unchanged.
    if (FindUV(*this, [wanted](DezLayerElementUV* uv) { return std::strcmp(uv->GetName(), wanted) == 0; }))
        return nullptr;
    DezLayerElementUV* remembered = nullptr;
    for (int i = 0; i < GetLayerCount(); ++i)
    {
        DezLayer* layer = GetLayer(i);
        if (!layer->GetUVs(channel))
            if (DezLayerElement* created = layer->CreateLayerElementOfType(channel, true))
                remembered = static_cast<DezLayerElementUV*>(created);
    }
    // Reached with nothing remembered when no existing layer received a set; a layer is then
    // appended for it.
    if (!remembered)
    {
        DezLayer* layer = GetLayer(CreateLayer());
        remembered = layer ? static_cast<DezLayerElementUV*>(layer->CreateLayerElementOfType(channel, true)) : nullptr;
    }
    if (remembered)
        remembered->SetName(wanted);
    return remembered;
}

bool DezGeometryBase::RemoveElementUV(DezLayerElementUV* element)
{
    // The element test in the loop condition makes a null argument return false, where it would
    // otherwise match the first empty channel slot.
    for (int i = 0; element && i < GetLayerCount(); ++i)
        for (int c = E::sTypeTextureStartIndex; c <= E::sTypeTextureEndIndex; ++c)
            if (GetLayer(i)->GetUVs(static_cast<E::EType>(c)) == element)
            {
                GetLayer(i)->SetUVs(nullptr, static_cast<E::EType>(c));
                return true;
            }
    return false;
}

const DezLayerElementUV* DezGeometryBase::GetElementUV(int index, E::EType channel) const
{
    // The lambda counts down the by-value parameter through a reference. For index 2 it sees 2, 1,
    // 0 and stops at the third set; a negative index never meets 0 and gives null.
    if (channel == E::eUnknown)
        return FindUV(*this, [&index](DezLayerElementUV*) { return index-- == 0; });
    const DezLayer* layer = GetLayer(index, channel, true);
    return layer ? layer->GetUVs(channel) : nullptr;
}

DezLayerElementUV* DezGeometryBase::GetElementUV(int index, E::EType channel)
{
    // The cast to const selects the const overload; without it this method would call itself.
    // Removing const from the result is sound because this object is not const here.
    return const_cast<DezLayerElementUV*>(static_cast<const DezGeometryBase*>(this)->GetElementUV(index, channel));
}

int DezGeometryBase::GetElementUVCount(E::EType channel) const
{
    if (channel != E::eUnknown)
        return GetLayerCount(channel, true);
    int count = 0;
    // The visitor is used for its side effect: the incremented count is never below 0, so the walk
    // does not stop early and reaches every set.
    FindUV(*this, [&count](DezLayerElementUV*) { return ++count < 0; });
    return count;
}

const DezLayerElementUV* DezGeometryBase::GetElementUV(const char* name) const
{
    // A null name finds nothing here, unlike in CreateElementUV, where it stands for "".
    if (!name)
        return nullptr;
    return FindUV(*this, [name](DezLayerElementUV* uv) { return std::strcmp(uv->GetName(), name) == 0; });
}

DezLayerElementUV* DezGeometryBase::GetElementUV(const char* name)
{
    return const_cast<DezLayerElementUV*>(static_cast<const DezGeometryBase*>(this)->GetElementUV(name));
}

void DezGeometryBase::GetUVSetNames(DezStringList& names) const
{
    names.Clear();
    // Returning false keeps the walk going to the end. Names arrive in the same order that
    // GetElementUV follows for eUnknown, so they line up with its indices.
    FindUV(*this,
           [&names](DezLayerElementUV* uv)
           {
               names.Add(uv->GetName());
               return false;
           });
}

// ---- Normals, tangents, binormals

template <class X> X* DezGeometryBase::TakeElement(int layerIndex, E::EType type, const char* name)
{
    // A missing layer is replaced by one newly appended layer, whatever index was asked for: layer
    // 5 of a two-layer geometry ends up as layer 2. The name is used only if the element has to be
    // created.
    DezLayer* layer = GetLayer(layerIndex);
    if (!layer)
        layer = GetLayer(CreateLayer());
    if (!layer)
        return nullptr;
    auto* element = static_cast<X*>(layer->GetLayerElementOfType(type));
    if (!element)
    {
        element = X::Create(this, name);
        layer->SetLayerElementOfType(element, type);
    }
    return element;
}

template <class X> void DezGeometryBase::InitVectors(int count, int layerIndex, const char* name, E::EType type)
{
    X* element = TakeElement<X>(layerIndex, type, name);
    if (!element)
        return;
    int n = GetControlPointsCount();
    // The count alone decides the mapping. With 8 control points, counts 0 and 8 give 8 vectors by
    // control point, and 24 gives 24 by polygon vertex. A polygon-vertex count that happens to
    // equal the point count is therefore mapped by control point.
    element->SetMappingMode(count > 0 && count != n ? E::eByPolygonVertex : E::eByControlPoint);
    if (count > 0)
        n = count;
    // Old indices are dropped while the mode still says they are in use; after the switch to
    // direct below, this test could no longer tell that there were any.
    if (element->GetReferenceMode() != E::eDirect)
        element->GetIndexArray().Clear();
    element->SetReferenceMode(E::eDirect);
    DezLayerElementArrayTemplate<DezVector4>& direct = element->GetDirectArray();
    // Emptied first so that vectors from an earlier set-up do not remain in the resized array.
    direct.Clear();
    direct.Resize(n);
}

template <class X> void DezGeometryBase::InitVectorsFrom(DezGeometryBase* source, int layerIndex, E::EType type)
{
    // The source is checked completely before TakeElement runs, so a source without the element
    // does not leave an empty layer or element behind in this geometry.
    const DezLayer* from = source ? source->GetLayer(layerIndex) : nullptr;
    const auto* original = from ? static_cast<const X*>(from->GetLayerElementOfType(type)) : nullptr;
    if (!original)
        return;
    // The assignment replaces the contents of the element this geometry already holds, or of one
    // just created, instead of sharing the source's element.
    if (X* element = TakeElement<X>(layerIndex, type, type == E::eNormal ? "" : original->GetName()))
        *element = *original;
}

void DezGeometryBase::InitNormals(int count)
{
    InitVectors<DezLayerElementNormal>(count, 0, "", E::eNormal);
}

void DezGeometryBase::InitNormals(DezGeometryBase* source)
{
    InitVectorsFrom<DezLayerElementNormal>(source, 0, E::eNormal);
}

void DezGeometryBase::InitTangents(int count, int layer, const char* name)
{
    InitVectors<DezLayerElementTangent>(count, layer, name, E::eTangent);
}

void DezGeometryBase::InitTangents(DezGeometryBase* source, int layer)
{
    InitVectorsFrom<DezLayerElementTangent>(source, layer, E::eTangent);
}

void DezGeometryBase::InitBinormals(int count, int layer, const char* name)
{
    InitVectors<DezLayerElementBinormal>(count, layer, name, E::eBiNormal);
}

void DezGeometryBase::InitBinormals(DezGeometryBase* source, int layer)
{
    InitVectorsFrom<DezLayerElementBinormal>(source, layer, E::eBiNormal);
}

bool DezGeometryBase::GetVectorArrays(int layerIndex, E::EType type, DezLayerElementArrayTemplate<DezVector4>** values,
                                      DezLayerElementArrayTemplate<int>** indices) const
{
    if (!values && !indices)
        return false;
    // Outputs are reset before the look-up, so a caller that ignores a false result sees null and
    // not a stale pointer.
    if (values)
        *values = nullptr;
    if (indices)
        *indices = nullptr;
    const DezLayer* layer = GetLayer(layerIndex);
    // One cast serves all three types because normals, tangents and binormals all store DezVector4
    // values. It would be wrong for a type with other values, such as UV sets.
    const auto* element =
        layer ? static_cast<const DezLayerElementTemplate<DezVector4>*>(layer->GetLayerElementOfType(type)) : nullptr;
    if (!element)
        return false;
    if (values)
        *values = &element->GetDirectArray();
    if (indices)
    {
        // A direct element has no indices to offer, so the call reports false with `*indices`
        // null, although `*values` is already set if it was requested too.
        if (element->GetReferenceMode() == E::eDirect)
            return false;
        *indices = &element->GetIndexArray();
    }
    return true;
}

bool DezGeometryBase::GetNormals(DezLayerElementArrayTemplate<DezVector4>** normals) const
{
    return normals && GetVectorArrays(0, E::eNormal, normals, nullptr);
}

// False also means that the normals exist but are direct; the caller then reads the value array
// with the element's own position instead of going through an index.
bool DezGeometryBase::GetNormalsIndices(DezLayerElementArrayTemplate<int>** indices) const
{
    return indices && GetVectorArrays(0, E::eNormal, nullptr, indices);
}

bool DezGeometryBase::GetTangents(DezLayerElementArrayTemplate<DezVector4>** tangents, int layer) const
{
    return tangents && GetVectorArrays(layer, E::eTangent, tangents, nullptr);
}

bool DezGeometryBase::GetTangentsIndices(DezLayerElementArrayTemplate<int>** indices, int layer) const
{
    return indices && GetVectorArrays(layer, E::eTangent, nullptr, indices);
}

bool DezGeometryBase::GetBinormals(DezLayerElementArrayTemplate<DezVector4>** binormals, int layer) const
{
    return binormals && GetVectorArrays(layer, E::eBiNormal, binormals, nullptr);
}

bool DezGeometryBase::GetBinormalsIndices(DezLayerElementArrayTemplate<int>** indices, int layer) const
{
    return indices && GetVectorArrays(layer, E::eBiNormal, nullptr, indices);
}

// ---- Bounding box, copy, content

void DezGeometryBase::ComputeBBox()
{
    // With the content unloaded, the empty point array would overwrite the stored box with zeros,
    // so the properties keep their values.
    if (!ContentIsLoaded())
        return;
    DezDouble3 low(0.0, 0.0, 0.0);
    DezDouble3 high(0.0, 0.0, 0.0);
    const int count = mControlPoints.GetCount();
    if (count > 0)
    {
        // Starting from inverted extremes lets the first point set both corners. The upper start
        // is -DBL_MAX because DBL_MIN is a tiny positive number and would hide negative
        // coordinates. Points (1, 2, 3) and (-1, 5, 0) give (-1, 2, 0) and (1, 5, 3); w is
        // ignored. Without points both corners stay zero.
        low = DezDouble3(DBL_MAX, DBL_MAX, DBL_MAX);
        high = DezDouble3(-DBL_MAX, -DBL_MAX, -DBL_MAX);
        const DezVector4* points = mControlPoints.GetArray();
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < 3; ++k)
            {
                low[k] = std::min(low[k], points[i][k]);
                high[k] = std::max(high[k], points[i][k]);
            }
    }
    BBoxMin.Set(low);
    BBoxMax.Set(high);
}

DezObject& DezGeometryBase::Copy(const DezObject& source)
{
    // This test must come before the static_cast below, which does not check the source's class
    // itself.
    if (!Copyable(source))
        return *this;
    ParentClass::Copy(source);
    // Copying an object onto itself skips the assignment but still compacts the points.
    if (&source != this)
        mControlPoints = static_cast<const DezGeometryBase&>(source).mControlPoints;
    mControlPoints.Compact();
    return *this;
}

bool DezGeometryBase::ContentWriteTo(DezStream& stream) const
{
    // The layout is the point count, the raw points, the layer count and then each layer.
    // ContentReadFrom reads in this order, so a change here needs the same change there. The byte
    // size is computed in 64 bits because a large point count could overflow an int.
    const int32_t points = mControlPoints.GetCount();
    if (!WriteInt(stream, points) ||
        (points > 0 && !WriteBytes(stream, mControlPoints.GetArray(), int64_t(points) * int64_t(sizeof(DezVector4)))))
        return false;
    if (!WriteInt(stream, GetLayerCount()))
        return false;
    for (int i = 0; i < GetLayerCount(); ++i)
        if (!GetLayer(i)->ContentWriteTo(stream))
            return false;
    return true;
}

bool DezGeometryBase::ContentReadFrom(const DezStream& stream)
{
    int32_t points = 0;
    if (!ReadInt(stream, points))
        return false;
    // The points grow with the bytes that arrive, never beyond what the stream holds.
    mControlPoints.Clear();
    // The first step is at most 16384 points and later ones at most double the total. For 100000
    // points the steps are 16384, 16384, 32768 and 34464, so few resizes are needed, yet a count
    // larger than the stream can fill fails early, before the full size is allocated. A count of 0
    // or less skips the loop.
    constexpr int kStep = 1 << 14;
    int done = 0;
    while (done < points)
    {
        const int step = std::min(points - done, std::max(kStep, done));
        mControlPoints.Resize(done + step);
        // The array pointer is taken after the resize, which may have moved the storage.
        if (!ReadBytes(stream, mControlPoints.GetArray() + done, int64_t(step) * int64_t(sizeof(DezVector4))))
        {
            // Drops the block that failed, leaving only the points from blocks read in full.
            mControlPoints.Resize(done);
            return false;
        }
        done += step;
    }
    int32_t layers = 0;
    if (!ReadInt(stream, layers))
        return false;
    for (int i = 0; i < layers; ++i)
    {
        // Unlike the points, layers are not cleared first: layer i is read in place if it exists
        // and appended otherwise. As i rises by one, an appended layer gets the position being
        // read.
        DezLayer* layer = GetLayer(i);
        if (!layer)
            layer = GetLayer(CreateLayer());
        if (!layer || !layer->ContentReadFrom(stream))
            return false;
    }
    return true;
}

void DezGeometryBase::Compact()
{
    mControlPoints.Compact();
}

void DezGeometryBase::ContentClear()
{
    // BBoxMin and BBoxMax are properties and are not reset here, so the last computed box outlives
    // the points.
    mControlPoints.Clear();
    ClearLayers();
}

} // namespace diviva
