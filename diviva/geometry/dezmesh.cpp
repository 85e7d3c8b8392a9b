/*
 * Builds and queries a polygon mesh kept as a list of polygon records over one flat array of
 * corners, each corner holding a control-point index. BeginPolygon opens a record at the current
 * end of the corner array and AddPolygon adds corners to the last record, while both keep the
 * material, texture and UV index arrays of layer 0 in step. Queries go from polygon and position
 * to a corner, then through an element's mapping and reference modes to a value. Creases and holes
 * are read and written through shared templates that accept direct arrays with one expected
 * mapping.
 */
#include "diviva/geometry/dezmesh.h"

#include "diviva/geometry/dezlayer.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

namespace diviva
{

using E = DezLayerElement;

DEZ_OBJECT_IMPLEMENT(DezMesh)

DezMesh::DezMesh(DezManager& manager, const char* name) : DezGeometry(manager, name) {}

DezMesh::~DezMesh()
{
    // Covers source topology that is still held when the mesh goes away; after an earlier release
    // the pointers are null.
    FreeSourceTopology();
}

void DezMesh::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    // Reset releases whatever these pointers hold, so they have to be null before it runs on a new
    // object.
    mSourcePolygons = nullptr;
    mSourcePolygonVertices = nullptr;
    mSourceControlPointsCount = 0;
    Reset();
}

void DezMesh::Destruct(bool recursive)
{
    Reset();
    ParentClass::Destruct(recursive);
}

void DezMesh::FreeSourceTopology()
{
    DezDelete(mSourcePolygons);
    DezDelete(mSourcePolygonVertices);
    // Nulling the pointers lets Reset, ContentClear and the destructor each call this in turn
    // without releasing the same arrays twice.
    mSourcePolygons = nullptr;
    mSourcePolygonVertices = nullptr;
    mSourceControlPointsCount = 0;
}

void DezMesh::Reset()
{
    FreeSourceTopology();
    mPolygons.Clear();
    mPolygonVertices.Clear();
    mEdgeArray.Clear();
    mControlPoints.Clear();
    ClearLayers();
    EndAddMeshEdgeIndex();
    EndGetMeshEdgeVertices();
    mSmoothness = eHull;
    mPreviewDivisionLevels = 0;
    mRenderDivisionLevels = 0;
    mDisplaySubdivisions = false;
    mBoundaryRule = eLegacy;
    mPreserveBorders = false;
    mPreserveHardEdges = false;
    mPropagateEdgeHardness = false;
}

void DezMesh::ContentClear()
{
    // The base class call knows nothing of the source arrays, which belong to this class, so they
    // are released here.
    FreeSourceTopology();
    ParentClass::ContentClear();
}

void DezMesh::Compact()
{
    mPolygons.Compact();
    mPolygonVertices.Compact();
    mEdgeArray.Compact();
    mEdgeEndSets.Compact();
    mPolygonVertexEdges.Compact();
    mWrapEndControlPoints.Compact();
    ParentClass::Compact();
}

DezObject& DezMesh::Copy(const DezObject& source)
{
    if (!Copyable(source))
        return *this;
    ParentClass::Copy(source);
    const auto& mesh = static_cast<const DezMesh&>(source);
    // On a self-copy the arrays are skipped; the plain settings below are simply assigned to
    // themselves.
    if (&mesh != this)
    {
        mPolygons = mesh.mPolygons;
        mPolygonVertices = mesh.mPolygonVertices;
        mEdgeArray = mesh.mEdgeArray;
    }
    mSmoothness = mesh.mSmoothness;
    mPreviewDivisionLevels = mesh.mPreviewDivisionLevels;
    mRenderDivisionLevels = mesh.mRenderDivisionLevels;
    mDisplaySubdivisions = mesh.mDisplaySubdivisions;
    mBoundaryRule = mesh.mBoundaryRule;
    mPreserveBorders = mesh.mPreserveBorders;
    mPreserveHardEdges = mesh.mPreserveHardEdges;
    mPropagateEdgeHardness = mesh.mPropagateEdgeHardness;
    return *this;
}

void DezMesh::CopyForNewPolygons(const DezMesh& source)
{
    // A scope guard, so the flag goes back up however Copy is left, including by an exception. It
    // writes true rather than the earlier value, which makes true the resting state of the flag.
    struct Restore
    {
        bool& flag;
        ~Restore() { flag = true; }
    } restore{mCopyPolygonEntries};
    mCopyPolygonEntries = false;
    Copy(source);
}

// ---- Polygon building

void DezMesh::StorePolygonIndex(DezLayerElement* element, DezLayerElementArrayTemplate<int>* indexArray, int value)
{
    // The caller passes a null index array only together with a null element, so testing the
    // element first also protects the dereference below. A direct element has no use for an index
    // and is left alone.
    if (!element || element->GetMappingMode() != E::eByPolygon || element->GetReferenceMode() == E::eDirect)
        return;
    DezLayerElementArrayTemplate<int>& indices = *indexArray;
    const int polygons = mPolygons.GetCount();
    // One more polygon appends, so that building polygon after polygon grows the
    // storage geometrically.
    if (indices.GetCount() == polygons - 1)
    {
        indices.Add(value);
        return;
    }
    // Reached when the array is out of step with the polygons. With 5 polygons and 2 indices the
    // count becomes 5 and slot 4 gets the value; an array that is too long is cut to the polygon
    // count.
    indices.SetCount(polygons);
    indices.SetAt(polygons - 1, value);
}

void DezMesh::BeginPolygon(int material, int texture, int group, bool legacy)
{
    // The record is added before anything else because the tests below count it: the first polygon
    // is seen as a count of 1, and its index goes to slot count - 1. It starts with no corners at
    // the current end of the corner array.
    mPolygons.Add(PolygonDef{mPolygonVertices.GetCount(), 0, group});
    DezLayer* layer = GetLayer(0);
    if (!layer)
        layer = GetLayer(CreateLayer());
    const bool first = mPolygons.GetCount() == 1;
    DezLayerElementMaterial* materials = layer->GetMaterials();
    // An element is created only by the first polygon, and only for a real index. If the first
    // polygon passes -1, a material given with a later polygon finds no element and is not stored.
    if (!materials && first && material != -1)
    {
        materials = DezLayerElementMaterial::Create(this, "");
        layer->SetMaterials(materials);
    }
    StorePolygonIndex(materials, materials ? &materials->GetIndexArray() : nullptr, material);
    // Callers that handle textures per channel pass false, so that the diffuse channel is not
    // written here as well.
    if (!legacy)
        return;
    DezLayerElementTexture* textures = layer->GetTextures(E::eTextureDiffuse);
    if (!textures && first && texture != -1)
    {
        textures = DezLayerElementTexture::Create(this, "");
        layer->SetTextures(E::eTextureDiffuse, textures);
    }
    StorePolygonIndex(textures, textures ? &textures->GetIndexArray() : nullptr, texture);
}

void DezMesh::StorePolygonIndices(DezLayerElement* element, DezLayerElementArrayTemplate<int>* indexArray,
                                  const int* values, int count)
{
    if (!element || element->GetMappingMode() != E::eByPolygon || element->GetReferenceMode() == E::eDirect)
        return;
    DezLayerElementArrayTemplate<int>& indices = *indexArray;
    // The polygons are already in the mesh, so their entries are the last ones: with 10 polygons
    // and a count of 4, entries 6 to 9 are written.
    const int first = mPolygons.GetCount() - count;
    // One polygon at a time would cut the array to the polygons before these (or fill
    // it with zeros up to them), then give each its index.
    indices.SetCount(first);
    // Every slot added here is given a value below, whether through the locked pointer or one by
    // one.
    indices.ResizeForOverwrite(first + count);
    int* data = indices.GetLocked(static_cast<int*>(nullptr), DezLayerElementArray::eReadWriteLock);
    // When the array cannot be locked, the same values are stored through SetAt instead. Without a
    // value list each entry becomes -1.
    if (!data)
    {
        for (int i = 0; i < count; ++i)
            indices.SetAt(first + i, values ? values[i] : -1);
        return;
    }
    if (values)
        std::copy_n(values, count, data + first);
    else
        std::fill_n(data + first, count, -1);
    // Release takes the address of a void pointer, so the typed pointer is passed through a copy.
    void* pointer = data;
    indices.Release(&pointer, DezLayerElementArrayTemplate<int>::kType);
}

void DezMesh::StorePolygonIndices(const int* materials, const int* textures, int count, bool legacy)
{
    // The assertion reports a wrong count in debug builds; the test after it also stops release
    // builds from computing a negative first entry.
    assert(count <= mPolygons.GetCount());
    if (count <= 0 || count > mPolygons.GetCount())
        return;
    DezLayer* layer = GetLayer(0);
    if (!layer)
        layer = GetLayer(CreateLayer());
    // Polygon by polygon, an element is made on the mesh's first polygon only.
    const bool first = mPolygons.GetCount() == count;
    DezLayerElementMaterial* materialElement = layer->GetMaterials();
    // Only the first value decides, which matches adding the polygons singly. On an empty mesh a
    // batch of {-1, 3} creates no element, and the 3 is not stored.
    if (!materialElement && first && materials && materials[0] != -1)
    {
        materialElement = DezLayerElementMaterial::Create(this, "");
        layer->SetMaterials(materialElement);
    }
    StorePolygonIndices(materialElement, materialElement ? &materialElement->GetIndexArray() : nullptr, materials,
                        count);
    if (!legacy)
        return;
    DezLayerElementTexture* textureElement = layer->GetTextures(E::eTextureDiffuse);
    if (!textureElement && first && textures && textures[0] != -1)
    {
        textureElement = DezLayerElementTexture::Create(this, "");
        layer->SetTextures(E::eTextureDiffuse, textureElement);
    }
    StorePolygonIndices(textureElement, textureElement ? &textureElement->GetIndexArray() : nullptr, textures, count);
}

void DezMesh::BeginPolygonExt(int material, int* textures)
{
    // This call also makes sure that layer 0 exists, which is why the layer is used below without
    // a null test. The diffuse channel is left to the loop.
    BeginPolygon(material, -1, -1, false);
    if (!textures)
        return;
    DezLayer* layer = GetLayer(0);
    const bool first = mPolygons.GetCount() == 1;
    // The texture list is indexed by the channel's enum value and not from zero, so the caller's
    // array must reach as far as sTypeTextureEndIndex.
    for (int c = E::sTypeTextureStartIndex; c <= E::sTypeTextureEndIndex; ++c)
    {
        const auto channel = static_cast<E::EType>(c);
        DezLayerElementTexture* element = layer->GetTextures(channel);
        if (!element && first && textures[c] != -1)
        {
            element = DezLayerElementTexture::Create(this, "");
            layer->SetTextures(channel, element);
        }
        StorePolygonIndex(element, element ? &element->GetIndexArray() : nullptr, textures[c]);
    }
}

void DezMesh::ReservePolygons(int polygons, int corners)
{
    // The sum is taken in 64 bits so that a large request cannot wrap around and pass the limit. A
    // request beyond the limit reserves nothing, and polygons can still be added without it.
    if (polygons > 0 && int64_t(mPolygons.GetCount()) + polygons <= kDezArrayMaxCount)
        mPolygons.ReserveForAppend(mPolygons.GetCount() + polygons);
    if (corners > 0 && int64_t(mPolygonVertices.GetCount()) + corners <= kDezArrayMaxCount)
        mPolygonVertices.ReserveForAppend(mPolygonVertices.GetCount() + corners);
}

DezMesh::StorageRange DezMesh::GetPolygonStorage() const
{
    // The range spans the capacity, not just the polygons in use. It describes the current block
    // only, so growth of the array can make it stale.
    return {mPolygons.GetArray(), size_t(mPolygons.GetCapacity()) * sizeof(PolygonDef)};
}

DezMesh::StorageRange DezMesh::GetCornerStorage() const
{
    return {mPolygonVertices.GetArray(), size_t(mPolygonVertices.GetCapacity()) * sizeof(int)};
}

void DezMesh::InitControlPointsForOverwrite(int count)
{
    // Dropping the old points first means none of them survive into the new array. A count of zero
    // or less leaves the mesh without control points.
    mControlPoints.Clear();
    if (count > 0)
        mControlPoints.ResizeForOverwrite(count);
}

void DezMesh::AppendPolygon(const int* controlPoints, int size, int group)
{
    assert(size >= 0 && (controlPoints || size == 0));
    AppendPolygon(group);
    // The reference is taken after the record has been appended, since appending may move the
    // records. The loop adds only to the corner array, so the reference stays valid there.
    PolygonDef& polygon = mPolygons[mPolygons.GetCount() - 1];
    for (int i = 0; i < size; ++i)
    {
        mPolygonVertices.Add(controlPoints[i]);
        // The size rises with each stored corner, so the record never claims corners that have not
        // been added yet.
        ++polygon.mSize;
    }
}

void DezMesh::AddPolygon(int controlPointIndex, int textureUVIndex)
{
    // The corner goes in before the UV work, which relies on the corner count including it.
    mPolygonVertices.Add(controlPointIndex);
    // A corner with -1 leaves the UV indices untouched, so the index array can fall behind the
    // corners until a later corner brings a real index.
    if (textureUVIndex != -1)
    {
        if (DezLayer* layer = GetLayer(0))
        {
            DezLayerElementUV* uvs = layer->GetUVs(E::eTextureDiffuse);
            if (!uvs)
            {
                uvs = DezLayerElementUV::Create(this, "");
                layer->SetUVs(uvs, E::eTextureDiffuse);
            }
            if (uvs->GetMappingMode() == E::eByPolygonVertex && uvs->GetReferenceMode() == E::eIndexToDirect)
            {
                DezLayerElementArrayTemplate<int>& indices = uvs->GetIndexArray();
                const int corners = mPolygonVertices.GetCount();
                // With 8 corners and 7 indices the new index is appended. With only 5 indices the
                // count is first raised to 8 and the value is set at slot 7.
                if (indices.GetCount() == corners - 1)
                    indices.Add(textureUVIndex);
                else
                {
                    indices.SetCount(corners);
                    indices.SetAt(corners - 1, textureUVIndex);
                }
            }
        }
    }
    if (mPolygons.GetCount() > 0)
        ++mPolygons[mPolygons.GetCount() - 1].mSize;
}

// ---- Polygon queries

int DezMesh::GetPolygonVertex(int polygon, int position) const
{
    if (polygon < 0 || polygon >= mPolygons.GetCount())
        return -1;
    // The position is checked against the polygon's own size; without that, a position past its
    // end would read a corner of the next polygon.
    const PolygonDef& p = mPolygons[polygon];
    if (position < 0 || position >= p.mSize)
        return -1;
    return CornerPoint(p.mIndex + position);
}

int DezMesh::GetPolygonVertexIndex(int polygon) const
{
    return polygon >= 0 && polygon < mPolygons.GetCount() ? mPolygons[polygon].mIndex : -1;
}

int DezMesh::GetPolygonGroup(int polygon) const
{
    return polygon >= 0 && polygon < mPolygons.GetCount() ? mPolygons[polygon].mGroup : -1;
}

bool DezMesh::IsTriangleMesh() const
{
    for (int i = 0, n = mPolygons.GetCount(); i < n; ++i)
        if (mPolygons[i].mSize != 3)
            return false;
    // A mesh without polygons also counts as a triangle mesh, because nothing in it breaks the
    // rule.
    return true;
}

// Orders two corner ranges and calls them equal when the later start lies inside the earlier
// range. A key at corner 5 with size 0 matches a polygon that starts at 4 with size 4, since 5 is
// below 8, and sorts before a polygon that starts at 8. The sums are 64-bit so that start plus
// size cannot overflow.
int DezMesh::PolygonIndexCompare(const void* a, const void* b)
{
    const auto* left = static_cast<const PolygonDef*>(a);
    const auto* right = static_cast<const PolygonDef*>(b);
    if (left->mIndex < right->mIndex)
        return right->mIndex >= int64_t(left->mIndex) + left->mSize ? -1 : 0;
    if (left->mIndex > right->mIndex)
        return left->mIndex >= int64_t(right->mIndex) + right->mSize ? 1 : 0;
    return 0;
}

int DezMesh::PolygonOfCorner(int polygonVertex) const
{
    const PolygonDef key{polygonVertex, 0, 0};
    const PolygonDef* polygons = mPolygons.GetArray();
    // An empty mesh may have no storage, and bsearch must not be given a null array.
    if (!polygons)
        return -1;
    // The search needs the polygons in ascending order of their first corner, which appending
    // polygons at the end of the corner array provides. Code that reorders the records has to
    // restore that order.
    const void* found = std::bsearch(&key, polygons, size_t(mPolygons.GetCount()), sizeof(PolygonDef),
                                     &DezMesh::PolygonIndexCompare);
    return found ? int(static_cast<const PolygonDef*>(found) - polygons) : -1;
}

int DezMesh::FindPolygonIndex(int edge) const
{
    if (edge < 0 || edge >= mEdgeArray.GetCount())
        return -1;
    // The edge array holds one corner per edge, so the result is the polygon that owns that
    // corner. Another polygon sharing the edge is not reported.
    return PolygonOfCorner(mEdgeArray[edge]);
}

// ---- Creases and holes

namespace
{

// The element of the first layer holding one of the type, when its modes are the
// supported ones.
template <class X>
X* SupportedElement(DezMesh& mesh, E::EType type, E::EMappingMode mapping)
{
    DezLayer* layer = mesh.GetLayer(0, type);
    auto* element = layer ? static_cast<X*>(layer->GetLayerElementOfType(type)) : nullptr;
    // An element with other modes is treated like a missing one, so callers can index its direct
    // array straight by edge, control point or polygon.
    if (!element || element->GetMappingMode() != mapping || element->GetReferenceMode() != E::eDirect)
        return nullptr;
    return element;
}

template <class X, class T> T ReadOne(DezMesh& mesh, E::EType type, E::EMappingMode mapping, int index, int bound)
{
    // The bound is the mesh's own count of edges, points or polygons. A missing element gives 0 or
    // false, which the caller cannot tell from a stored 0 or false.
    X* element = index < bound ? SupportedElement<X>(mesh, type, mapping) : nullptr;
    return element ? element->GetDirectArray().GetAt(index) : T{};
}

template <class X, class T>
bool GetArray(DezMesh& mesh, E::EType type, E::EMappingMode mapping, DezLayerElementArrayTemplate<T>** out)
{
    X* element = SupportedElement<X>(mesh, type, mapping);
    // On failure the caller's pointer is left as it was, so the return value has to be checked
    // before using it.
    if (!element || !out)
        return false;
    *out = &element->GetDirectArray();
    return true;
}

template <class X, class T>
bool WriteOne(DezMesh& mesh, E::EType type, E::EMappingMode mapping, int index, int bound, T value)
{
    X* element = index < bound ? SupportedElement<X>(mesh, type, mapping) : nullptr;
    if (!element)
        return false;
    DezLayerElementArrayTemplate<T>& direct = element->GetDirectArray();
    // The direct array can be shorter than the mesh's own count. It is not grown here, so an index
    // beyond its end is refused.
    if (index < 0 || index >= direct.GetCount())
        return false;
    direct.SetAt(index, value);
    return true;
}

template <class X, class T> bool WriteAll(DezMesh& mesh, E::EType type, E::EMappingMode mapping, DezArray<T>* values)
{
    X* element = values ? SupportedElement<X>(mesh, type, mapping) : nullptr;
    if (!element)
        return false;
    DezLayerElementArrayTemplate<T>& direct = element->GetDirectArray();
    const int count = direct.GetCount();
    // The array is filled but never resized, so it must have its entries before this call; an
    // empty one gives false.
    if (count <= 0)
        return false;
    T* items = direct.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadWriteLock);
    if (!items)
        return false;
    // Only as many values as both hold are copied.
    const int n = std::min(count, values->GetCount());
    // With 12 entries and 8 values, entries 0 to 7 are replaced and 8 to 11 keep what they had.
    // The result is still true.
    for (int i = 0; i < n; ++i)
        items[i] = (*values)[i];
    direct.Release(reinterpret_cast<void**>(&items), DezLayerElementTypeOf<T>::value);
    return true;
}

} // namespace

double DezMesh::GetEdgeCreaseInfo(int edge)
{
    return ReadOne<DezLayerElementCrease, double>(*this, E::eEdgeCrease, E::eByEdge, edge, GetMeshEdgeCount());
}

bool DezMesh::GetEdgeCreaseInfoArray(DezLayerElementArrayTemplate<double>** out)
{
    // Hands out the element's own array, not a copy, so writing through it changes the creases of
    // the mesh.
    return GetArray<DezLayerElementCrease>(*this, E::eEdgeCrease, E::eByEdge, out);
}

bool DezMesh::SetEdgeCreaseInfo(int edge, double weight)
{
    return WriteOne<DezLayerElementCrease>(*this, E::eEdgeCrease, E::eByEdge, edge, GetMeshEdgeCount(), weight);
}

bool DezMesh::SetEdgeCreaseInfoArray(DezArray<double>* weights)
{
    return WriteAll<DezLayerElementCrease>(*this, E::eEdgeCrease, E::eByEdge, weights);
}

double DezMesh::GetVertexCreaseInfo(int controlPoint)
{
    return ReadOne<DezLayerElementCrease, double>(*this, E::eVertexCrease, E::eByControlPoint, controlPoint,
                                                  GetControlPointsCount());
}

bool DezMesh::GetVertexCreaseInfoArray(DezLayerElementArrayTemplate<double>** out)
{
    return GetArray<DezLayerElementCrease>(*this, E::eVertexCrease, E::eByControlPoint, out);
}

bool DezMesh::SetVertexCreaseInfo(int controlPoint, double weight)
{
    return WriteOne<DezLayerElementCrease>(*this, E::eVertexCrease, E::eByControlPoint, controlPoint,
                                           GetControlPointsCount(), weight);
}

bool DezMesh::SetVertexCreaseInfoArray(DezArray<double>* weights)
{
    return WriteAll<DezLayerElementCrease>(*this, E::eVertexCrease, E::eByControlPoint, weights);
}

bool DezMesh::GetPolyHoleInfo(int polygon)
{
    // A mesh without a usable hole element reports false for a polygon, the same as one that is
    // stored as not being a hole.
    return ReadOne<DezLayerElementHole, bool>(*this, E::eHole, E::eByPolygon, polygon, GetPolygonCount());
}

bool DezMesh::GetPolyHoleInfoArray(DezLayerElementArrayTemplate<bool>** out)
{
    return GetArray<DezLayerElementHole>(*this, E::eHole, E::eByPolygon, out);
}

bool DezMesh::SetPolyHoleInfo(int polygon, bool hole)
{
    return WriteOne<DezLayerElementHole>(*this, E::eHole, E::eByPolygon, polygon, GetPolygonCount(), hole);
}

bool DezMesh::SetPolyHoleInfoArray(DezArray<bool>* holes)
{
    return WriteAll<DezLayerElementHole>(*this, E::eHole, E::eByPolygon, holes);
}

// ---- UV sets, materials and textures of layer 0

namespace
{

DezLayer* LayerZero(DezMesh& mesh)
{
    DezLayer* layer = mesh.GetLayer(0);
    // The layer is created on demand, so calling this on an empty mesh changes the mesh.
    return layer ? layer : mesh.GetLayer(mesh.CreateLayer());
}

DezLayerElementUV* UVSetOf(DezMesh& mesh, DezLayer* layer, E::EType channel)
{
    DezLayerElementUV* uvs = layer->GetUVs(channel);
    // Only texture channels get a new UV set. For another type the result is null when the layer
    // has no set, and callers test for that.
    if (!uvs && channel >= E::sTypeTextureStartIndex && channel <= E::sTypeTextureEndIndex)
    {
        uvs = DezLayerElementUV::Create(&mesh, "");
        layer->SetUVs(uvs, channel);
    }
    return uvs;
}

// Empties the index array and gives it `count` zero entries.
void SizeIndices(DezLayerElementArrayTemplate<int>& indices, int count)
{
    // Clearing before resizing drops the old indices, which a plain resize could carry over.
    indices.Clear();
    indices.Resize(count);
}

} // namespace

void DezMesh::InitTextureUV(int count, E::EType channel)
{
    DezLayerElementUV* uvs = UVSetOf(*this, LayerZero(*this), channel);
    if (!uvs)
        return;
    // Only the UV values are replaced; the modes and the index array stay as they were. A negative
    // count is treated as 0.
    uvs->GetDirectArray().Clear();
    uvs->GetDirectArray().Resize(std::max(count, 0));
}

void DezMesh::AddTextureUV(DezVector2 uv, E::EType channel)
{
    DezLayer* layer = GetLayer(0);
    // No set is created here, so UVs added before InitTextureUV or InitTextureUVIndices has made
    // one for the channel are dropped without notice.
    DezLayerElementUV* uvs = layer ? layer->GetUVs(channel) : nullptr;
    if (uvs)
        uvs->GetDirectArray().Add(uv);
}

bool DezMesh::GetTextureUV(DezLayerElementArrayTemplate<DezVector2>** out, E::EType channel) const
{
    if (!out)
        return false;
    *out = nullptr;
    const DezLayer* layer = GetLayer(0);
    DezLayerElementUV* uvs = layer ? layer->GetUVs(channel) : nullptr;
    if (!uvs)
        return false;
    *out = &uvs->GetDirectArray();
    return true;
}

int DezMesh::GetTextureUVCount(E::EType channel)
{
    DezLayer* layer = GetLayer(0);
    DezLayerElementUV* uvs = layer ? layer->GetUVs(channel) : nullptr;
    return uvs ? uvs->GetDirectArray().GetCount() : 0;
}

void DezMesh::InitTextureUVIndices(E::EMappingMode mode, E::EType channel)
{
    DezLayerElementUV* uvs = UVSetOf(*this, LayerZero(*this), channel);
    if (!uvs)
        return;
    // The modes are set after the element has been cleared, so that clearing cannot affect them.
    uvs->Clear();
    if (mode == E::eByPolygonVertex)
    {
        uvs->SetMappingMode(mode);
        uvs->SetReferenceMode(E::eIndexToDirect);
        return;
    }
    // Only mapping by control point and one value for all are kept as direct forms. Another mode,
    // such as eByPolygon, becomes eNone.
    uvs->SetMappingMode(mode == E::eByControlPoint || mode == E::eAllSame ? mode : E::eNone);
    uvs->SetReferenceMode(E::eDirect);
}

int DezMesh::GetTextureUVIndex(int polygon, int position, E::EType channel)
{
    DezLayer* layer = GetLayer(0);
    DezLayerElementUV* uvs = layer ? layer->GetUVs(channel) : nullptr;
    // The size test also guards the polygon number, because it has to fail before that number is
    // used to index the polygon list below.
    if (!uvs || uvs->GetMappingMode() != E::eByPolygonVertex || uvs->GetReferenceMode() != E::eIndexToDirect ||
        position < 0 || position >= GetPolygonSize(polygon))
        return -1;
    // A polygon that starts at corner 8 has its position 2 at corner 10, and the index array is
    // read at that slot.
    const int corner = mPolygons[polygon].mIndex + position;
    DezLayerElementArrayTemplate<int>& indices = uvs->GetIndexArray();
    return corner >= 0 && corner < indices.GetCount() ? indices.GetAt(corner) : -1;
}

void DezMesh::SetTextureUVIndex(int polygon, int position, int uvIndex, E::EType channel)
{
    DezLayer* layer = GetLayer(0);
    DezLayerElementUV* uvs = layer ? layer->GetUVs(channel) : nullptr;
    if (!uvs || uvs->GetMappingMode() != E::eByPolygonVertex || uvs->GetReferenceMode() != E::eIndexToDirect ||
        position < 0 || position >= GetPolygonSize(polygon))
        return;
    const int corner = mPolygons[polygon].mIndex + position;
    if (corner < 0)
        return;
    DezLayerElementArrayTemplate<int>& indices = uvs->GetIndexArray();
    // The array grows to the full corner count in one step, so corners can be set in any order.
    if (indices.GetCount() < mPolygonVertices.GetCount())
        indices.Resize(mPolygonVertices.GetCount());
    indices.SetAt(corner, uvIndex);
}

int DezMesh::GetUVLayerCount() const
{
    int count = 0;
    // Counts layers, not UV sets: a layer with three sets adds one.
    for (int i = 0; i < GetLayerCount(); ++i)
        if (GetLayer(i)->GetUVSetCount() > 0)
            ++count;
    return count;
}

DezArray<E::EType> DezMesh::GetAllChannelUV(int layer)
{
    DezLayer* found = GetLayer(layer);
    return found ? found->GetUVSetChannels() : DezArray<E::EType>();
}

void DezMesh::InitMaterialIndices(E::EMappingMode mode)
{
    DezLayer* layer = LayerZero(*this);
    DezLayerElementMaterial* materials = layer->GetMaterials();
    if (!materials)
    {
        materials = DezLayerElementMaterial::Create(this, "");
        layer->SetMaterials(materials);
    }
    materials->SetReferenceMode(E::eIndexToDirect);
    DezLayerElementArrayTemplate<int>& indices = materials->GetIndexArray();
    indices.Clear();
    // Without control points the function returns with an empty index array and leaves the mapping
    // mode at its earlier value.
    if (mode == E::eByControlPoint)
    {
        if (GetControlPointsCount() == 0)
            return;
        materials->SetMappingMode(E::eByControlPoint);
        SizeIndices(indices, GetControlPointsCount());
        return;
    }
    // Modes other than by polygon end up as eAllSame with a single index of 0, so eByPolygonVertex
    // is not kept.
    materials->SetMappingMode(mode == E::eByPolygon ? E::eByPolygon : E::eAllSame);
    SizeIndices(indices, mode == E::eByPolygon ? GetPolygonCount() : 1);
}

bool DezMesh::GetMaterialIndices(DezLayerElementArrayTemplate<int>** out) const
{
    if (!out)
        return false;
    *out = nullptr;
    const DezLayer* layer = GetLayer(0);
    DezLayerElementMaterial* materials = layer ? layer->GetMaterials() : nullptr;
    // A direct element is refused because its index array is not what maps its values; the caller
    // then has a null pointer and false.
    if (!materials || materials->GetReferenceMode() == E::eDirect)
        return false;
    *out = &materials->GetIndexArray();
    return true;
}

void DezMesh::InitTextureIndices(DezLayerElementTexture* element, E::EMappingMode mode)
{
    if (!element)
        return;
    element->SetReferenceMode(E::eIndexToDirect);
    // By polygon, the array gets one zero per polygon present now, so the polygons should be in
    // place first. Other modes get a single entry.
    element->SetMappingMode(mode == E::eByPolygon ? E::eByPolygon : E::eAllSame);
    SizeIndices(element->GetIndexArray(), mode == E::eByPolygon ? GetPolygonCount() : 1);
}

void DezMesh::InitTextureIndices(E::EMappingMode mode, E::EType channel)
{
    // Rejected before layer 0 is touched, so a wrong channel does not create a layer.
    if (channel < E::sTypeTextureStartIndex || channel > E::sTypeTextureEndIndex)
        return;
    DezLayer* layer = LayerZero(*this);
    DezLayerElementTexture* textures = layer->GetTextures(channel);
    if (!textures)
    {
        textures = DezLayerElementTexture::Create(this, "");
        layer->SetTextures(channel, textures);
    }
    InitTextureIndices(textures, mode);
}

bool DezMesh::GetTextureIndices(DezLayerElementArrayTemplate<int>** out, E::EType channel) const
{
    if (!out)
        return false;
    *out = nullptr;
    const DezLayer* layer = GetLayer(0);
    DezLayerElementTexture* textures = layer ? layer->GetTextures(channel) : nullptr;
    if (!textures || textures->GetReferenceMode() == E::eDirect)
        return false;
    *out = &textures->GetIndexArray();
    return true;
}

namespace
{

// Removes `count` entries at `start` of the element's index array (index forms) or
// direct array (direct form).
template <class T> void RemoveEntries(DezLayerElementTemplate<T>* element, int start, int count)
{
    // Both arrays are handled through their common base, and the items are moved as bytes of the
    // array's data type, so one routine serves every element type.
    DezLayerElementArray& array = element->GetReferenceMode() == E::eDirect
                                      ? static_cast<DezLayerElementArray&>(element->GetDirectArray())
                                      : static_cast<DezLayerElementArray&>(element->GetIndexArray());
    const int total = array.GetCount();
    if (start < 0 || count <= 0 || start >= total)
        return;
    // A range running past the end is shortened: 4 entries from position 8 of 10 become 2.
    count = std::min(count, total - start);
    const EDezType type = array.GetDataType();
    const size_t size = size_t(DezTypeSizeOf(type));
    char* items = static_cast<char*>(array.GetLocked(DezLayerElementArray::eReadWriteLock, type));
    if (!items)
        return;
    // Source and target can overlap, hence memmove. Removing 4 entries at 3 from 10 moves entries
    // 7 to 9 down to 3 to 5, and the count drops to 6 afterwards, once the tail has been copied.
    std::memmove(items + size_t(start) * size, items + size_t(start + count) * size, size_t(total - start - count) * size);
    array.Release(reinterpret_cast<void**>(&items), type);
    array.SetCount(total - count);
}

template <class T> void RemovePolygonEntries(const DezMesh& mesh, DezLayerElementTemplate<T>* element, int polygon,
                                             int start)
{
    if (!element)
        return;
    // A by-polygon element loses one entry. A by-corner element loses as many as the polygon has
    // corners, beginning at the given start, so this must run while the mesh still holds the
    // polygon with its size. Other mappings do not depend on the polygon and are left alone.
    if (element->GetMappingMode() == E::eByPolygon)
        RemoveEntries(element, polygon, 1);
    else if (element->GetMappingMode() == E::eByPolygonVertex && polygon >= 0 && polygon < mesh.GetPolygonCount())
        RemoveEntries(element, start, mesh.GetPolygonSize(polygon));
}

} // namespace

void DezMesh::RemoveUVIndex(DezLayerElementUV* element, int polygon, int start)
{
    RemovePolygonEntries(*this, element, polygon, start);
}

void DezMesh::RemoveTextureIndex(DezLayerElementTexture* element, int polygon, int start)
{
    RemovePolygonEntries(*this, element, polygon, start);
}

// Finds the direct-array index for one corner in two steps: the mapping mode picks a slot, and the
// index forms then look that slot up in the index array. If polygon 2 starts at corner 8, position
// 1 gives slot 9 by corner, slot 2 by polygon, or the control point stored at corner 9.
template <class T>
bool DezMesh::GetPolygonVertexLayerElementIndex(const DezLayerElementTemplate<T>* element, int polygon, int position,
                                                int& index) const
{
    index = -1;
    if (!element || position < 0 || position >= GetPolygonSize(polygon))
        return false;
    const int corner = mPolygons[polygon].mIndex + position;
    int i = -1;
    switch (element->GetMappingMode())
    {
    case E::eByPolygonVertex:
        i = corner;
        break;
    case E::eByPolygon:
        i = polygon;
        break;
    case E::eByControlPoint:
        if (corner < 0 || corner >= mPolygonVertices.GetCount())
            return false;
        i = mPolygonVertices[corner];
        break;
    // Modes that are not tied to a corner, eAllSame among them, give false with the index at -1.
    default:
        return false;
    }
    if (element->GetReferenceMode() == E::eDirect)
    {
        // The slot is returned without a check against the length of the direct array, so callers
        // have to make that check.
        index = i;
        return true;
    }
    DezLayerElementArrayTemplate<int>& indices = element->GetIndexArray();
    if (i < 0 || i >= indices.GetCount())
        return false;
    // The stored index may itself be -1. That still returns true and lets the caller tell an
    // unmapped corner from a failed lookup.
    index = indices.GetAt(i);
    return true;
}

// The template body lives in this source file, so other files can link only against the value
// types instantiated here.
template bool DezMesh::GetPolygonVertexLayerElementIndex<DezVector2>(const DezLayerElementTemplate<DezVector2>*, int,
                                                                    int, int&) const;
template bool DezMesh::GetPolygonVertexLayerElementIndex<DezVector4>(const DezLayerElementTemplate<DezVector4>*, int,
                                                                    int, int&) const;

bool DezMesh::GetPolygonVertexUV(int polygon, int position, const char* uvSetName, DezVector2& uv,
                                 bool& unmapped) const
{
    const DezLayerElementUV* uvs = GetElementUV(uvSetName);
    int index = -1;
    if (!uvs || !GetPolygonVertexLayerElementIndex<DezVector2>(uvs, polygon, position, index))
        return false;
    // An index of -1 means the corner has no UV: the call succeeds, sets the flag and does not
    // write the UV. Any other index outside the direct array fails.
    unmapped = index == -1;
    DezLayerElementArrayTemplate<DezVector2>& direct = uvs->GetDirectArray();
    if (index >= 0 && index < direct.GetCount())
    {
        uv = direct.GetAt(index);
        return true;
    }
    return unmapped;
}

bool DezMesh::GetPolygonVertexUVs(const char* uvSetName, DezArray<DezVector2>& uvs,
                                  DezArray<int>* unmappedCorners) const
{
    uvs.Clear();
    uvs.Resize(mPolygonVertices.GetCount());
    if (unmappedCorners)
        unmappedCorners->Clear();
    // Counts corners across polygons, so it equals the corner's array position as long as the
    // polygons lie back to back from corner 0.
    int k = 0;
    for (int p = 0; p < mPolygons.GetCount(); ++p)
        for (int j = 0; j < mPolygons[p].mSize; ++j, ++k)
        {
            DezVector2 uv;
            bool unmapped = false;
            if (!GetPolygonVertexUV(p, j, uvSetName, uv, unmapped))
            {
                // One failed corner empties the whole result, so the caller never gets a partly
                // filled UV list. The unmapped list keeps the corners found up to then.
                uvs.Clear();
                return false;
            }
            if (unmapped)
            {
                // An unmapped corner still takes its place with a default UV, which keeps the
                // later entries lined up with their corners.
                uv = DezVector2();
                if (unmappedCorners)
                    unmappedCorners->Add(k);
            }
            // Protects the write in case the polygon sizes add up to more than the number of
            // stored corners.
            if (k < uvs.GetCount())
                uvs[k] = uv;
        }
    return true;
}

} // namespace diviva
