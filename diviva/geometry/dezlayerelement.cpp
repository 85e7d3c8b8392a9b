/*
 * Implements how layer elements are created, listed by a container, copied, measured, streamed and
 * destroyed. Each concrete Create goes through Make, which allocates the object, then its arrays,
 * then attaches it to the owner; the material element depends on that order because attaching also
 * points its proxy direct array at the container. SetOwner and Destroy keep the container's
 * element list in step with mOwner. The texture tables run parallel, one row per channel.
 * RemapIndexArrayTo stands apart and reads the owning mesh's polygons to expand a per-polygon
 * index array to one entry per corner.
 */
#include "diviva/geometry/dezlayerelement.h"

#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayerstreamimpl.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezstream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace diviva
{

using namespace DezLayerStream;

// ---------------------------------------------------------------------------------
// Static tables

const char* const DezLayerElement::sNonTextureNames[sTypeNonTextureCount] = {
    "LayerElementNormal",       "LayerElementBinormal",   "LayerElementTangent", "LayerElementMaterial",
    "LayerElementPolygonGroup", "LayerElementUV",         "LayerElementColor",   "LayerElementSmoothing",
    "LayerElementVertexCrease", "LayerElementEdgeCrease", "LayerElementHole",    "LayerElementUserData",
    "LayerElementVisibility"};

// Rows follow the EType order from eTextureDiffuse on: eTextureBump is 24, so its row is 24 - 14 =
// 10, here LayerElementBumpTextures. A new channel needs a row at the same position in all four
// texture tables; a row left out at the end would compile and read as null.
const char* const DezLayerElement::sTextureNames[sTypeTextureCount] = {
    "LayerElementTexture",
    "LayerElementDiffuseFactorTextures",
    "LayerElementEmissive_Textures",
    "LayerElementEmissiveFactorTextures",
    "LayerElementAmbientTextures",
    "LayerElementAmbientFactorTextures",
    "LayerElementSpecularTextures",
    "LayerElementSpecularFactorTextures",
    "LayerElementShininessTextures",
    "LayerElementNormalMapTextures",
    "LayerElementBumpTextures",
    "LayerElementTransparentTextures",
    "LayerElementTransparencyFactorTextures",
    "LayerElementReflectionTextures",
    "LayerElementReflectionFactorTextures",
    "LayerElementDisplacementTextures",
    "LayerElementVectorDisplacementTextures"};

// Row 0 has the same text as the eUV row of sNonTextureNames, so this name alone does not tell a
// diffuse channel UV set from a plain eUV element.
const char* const DezLayerElement::sTextureUVNames[sTypeTextureCount] = {"LayerElementUV",
                                                                         "LayerElementDiffuseFactorUV",
                                                                         "LayerElementEmissiveUV",
                                                                         "LayerElementEmissiveFactorUV",
                                                                         "LayerElementAmbientUV",
                                                                         "LayerElementAmbientFactorUV",
                                                                         "LayerElementSpecularUV",
                                                                         "LayerElementSpecularFactorUV",
                                                                         "LayerElementShininessUV",
                                                                         "LayerElementNormalMapUV",
                                                                         "LayerElementBumpUV",
                                                                         "LayerElementTransparentUV",
                                                                         "LayerElementTransparencyFactorUV",
                                                                         "LayerElementReflectionUV",
                                                                         "LayerElementReflectionFactorUV",
                                                                         "LayerElementDisplacementUV",
                                                                         "LayerElementVectorDisplacementUV"};

// The texts of the material's property-name statics; constant here so that the
// table is complete before any other static initialisation runs.
const char* const DezLayerElement::sTextureChannelNames[sTypeTextureCount] = {"DiffuseColor",
                                                                              "DiffuseFactor",
                                                                              "EmissiveColor",
                                                                              "EmissiveFactor",
                                                                              "AmbientColor",
                                                                              "AmbientFactor",
                                                                              "SpecularColor",
                                                                              "SpecularFactor",
                                                                              "ShininessExponent",
                                                                              "NormalMap",
                                                                              "Bump",
                                                                              "TransparentColor",
                                                                              "TransparencyFactor",
                                                                              "ReflectionColor",
                                                                              "ReflectionFactor",
                                                                              "DisplacementColor",
                                                                              "VectorDisplacementColor"};

// Pointers rather than copies: the data types are named only when the first manager
// registers them, after every static table has been built.
const DezDataType* const DezLayerElement::sTextureDataTypes[sTypeTextureCount] = {
    &DezMaterialDiffuseDT,
    &DezMaterialDiffuseFactorDT,
    &DezMaterialEmissiveDT,
    &DezMaterialEmissiveFactorDT,
    &DezMaterialAmbientDT,
    &DezMaterialAmbientFactorDT,
    &DezMaterialSpecularDT,
    &DezMaterialSpecularFactorDT,
    &DezMaterialShininessDT,
    &DezMaterialNormalMapDT,
    &DezMaterialBumpDT,
    &DezMaterialTransparentColorDT,
    &DezMaterialTransparencyFactorDT,
    &DezMaterialReflectionDT,
    &DezMaterialReflectionFactorDT,
    &DezMaterialDisplacementDT,
    &DezMaterialVectorDisplacementDT};


// ---------------------------------------------------------------------------------
// DezLayerElement

void DezLayerElement::SetOwner(DezLayerContainer* owner, int /*instance*/)
{
    // Leaving comes before joining even when the owner stays the same, so the element is listed
    // once and moves to the end. A list of A, B, C becomes B, C, A after A is given its own owner
    // again.
    if (mOwner)
        mOwner->RemoveFromLayerElementsList(this);
    mOwner = owner;
    if (mOwner)
        mOwner->AddToLayerElementsList(this);
}

// A count of 2 drops to 1 and the element survives without an owner; a count of 1, or of 0 for an
// element that was never placed, ends it. Callers must not use the pointer afterwards unless they
// know another placement remains.
void DezLayerElement::Destroy()
{
    // The list entry goes first, while the element still exists, so the container is not left with
    // a dangling pointer. A survivor of an earlier call has no owner and skips this step.
    if (mOwner)
        mOwner->RemoveFromLayerElementsList(this);
    if (--mRefCount > 0)
    {
        // Still placed in another layer: it no longer belongs to the container it
        // left, which may end before the last layer releases it.
        mOwner = nullptr;
        return;
    }
    // An element that was never placed arrives here with -1.
    mRefCount = 0;
    DestroyNow();
}

void DezLayerElement::DestroyNow()
{
    // The destructor is virtual, so this runs the concrete class's one and frees its arrays too.
    // The object was built by placement new in DezMalloc memory, which is why DezFree and not
    // delete gives it back.
    this->~DezLayerElement();
    DezFree(this);
}

bool DezLayerElement::ContentWriteTo(DezStream& stream) const
{
    const int32_t length = int32_t(mName.GetLen());
    // The order is mapping mode, reference mode, name length, name bytes, and ContentReadFrom must
    // match it. The chain stops at the first failed write, and an empty name writes its length
    // alone.
    return WriteInt(stream, int32_t(mMappingMode)) && WriteInt(stream, int32_t(mReferenceMode)) &&
           WriteInt(stream, length) && (length < 1 || WriteBytes(stream, mName.Buffer(), length));
}

bool DezLayerElement::ContentReadFrom(const DezStream& stream)
{
    int32_t value = 0;
    if (!ReadInt(stream, value))
        return false;
    mMappingMode = static_cast<EMappingMode>(value);
    if (!ReadInt(stream, value))
        return false;
    mReferenceMode = static_cast<EReferenceMode>(value);
    int32_t length = 0;
    if (!ReadInt(stream, length))
        return false;
    if (length <= 0)
        return true;
    // The name grows with the bytes that arrive, not with the length read.
    DezString name;
    // A name of 10000 bytes arrives in chunks of 4096, 4096 and 1808. A false length therefore
    // costs at most one buffer before the short read ends the loop.
    char buffer[4096];
    while (length > 0)
    {
        const int chunk = std::min<int32_t>(length, int32_t(sizeof(buffer)));
        if (stream.Read(buffer, chunk) != chunk)
            return false;
        // The explicit size is needed because the buffer holds no terminator.
        name += DezString(buffer, size_t(chunk));
        length -= chunk;
    }
    // Assigned only once all bytes are in, so a short read keeps the old name although both modes
    // have already changed.
    mName = name;
    return true;
}

// ---------------------------------------------------------------------------------
// DezLayerElementTemplate

template <class T> DezLayerElementTemplate<T>::~DezLayerElementTemplate()
{
    // The element owns both arrays; each was built by placement new, so it is destructed and freed
    // in two steps.
    if (mDirectArray)
    {
        mDirectArray->~ArrayType();
        DezFree(mDirectArray);
    }
    if (mIndexArray)
    {
        mIndexArray->~IndexArrayType();
        DezFree(mIndexArray);
    }
}

// Creates only what is missing, so a second call keeps existing arrays and an override may install
// its own direct array first.
template <class T> void DezLayerElementTemplate<T>::AllocateArrays()
{
    if (!mDirectArray)
        mDirectArray = new (DezMalloc(sizeof(ArrayType))) ArrayType(ArrayType::kType);
    if (!mIndexArray)
        mIndexArray = new (DezMalloc(sizeof(IndexArrayType))) IndexArrayType(eDezInt);
}

template <class T> bool DezLayerElementTemplate<T>::Clear()
{
    bool cleared = false;
    if (mDirectArray)
    {
        mDirectArray->Clear();
        cleared = mDirectArray->GetStatus() == DezLayerElementArray::eSuccess;
    }
    if (mIndexArray)
    {
        mIndexArray->Clear();
        // The index array is tested first and the earlier result joined after it, so a success of
        // the direct array is not lost when this one fails.
        cleared = mIndexArray->GetStatus() == DezLayerElementArray::eSuccess || cleared;
    }
    return cleared;
}

template <class T> int DezLayerElementTemplate<T>::MemorySize() const
{
    // A missing array counts as empty. With 8-byte doubles and 4-byte ints, 10 values and 6
    // indices give 80 + 24 = 104.
    const int direct = mDirectArray ? mDirectArray->GetCount() : 0;
    const int index = mIndexArray ? mIndexArray->GetCount() : 0;
    return direct * int(sizeof(T)) + index * int(sizeof(int));
}

template <class T> bool DezLayerElementTemplate<T>::ContentWriteTo(DezStream& stream) const
{
    // Direct array, index array, then the base fields; the reader takes them in the same order, so
    // a change here needs the same change there.
    return WriteArray(stream, mDirectArray) && WriteArray(stream, mIndexArray) &&
           DezLayerElement::ContentWriteTo(stream);
}

template <class T> bool DezLayerElementTemplate<T>::ContentReadFrom(const DezStream& stream)
{
    return ReadArray(stream, mDirectArray) && ReadArray(stream, mIndexArray) &&
           DezLayerElement::ContentReadFrom(stream);
}

template <class T>
DezLayerElementTemplate<T>& DezLayerElementTemplate<T>::operator=(const DezLayerElementTemplate& other)
{
    // eDirect copies only the values, eIndex only the indices, eIndexToDirect both. An array the
    // mode does not use keeps its former contents in this element.
    const EReferenceMode mode = other.mReferenceMode;
    const bool direct = mode == eDirect || mode == eIndexToDirect;
    const bool index = mode == eIndex || mode == eIndexToDirect;
    if (direct)
    {
        // Checked before anything is changed, so a throw leaves this element as it was. This
        // element's own direct array must exist as well.
        if (!other.mDirectArray || !mDirectArray)
            throw std::runtime_error(kDezNoDirectArrayMessage);
        if (mDirectArray != other.mDirectArray)
            *mDirectArray = *other.mDirectArray;
    }
    // Unlike the direct array, a missing index array on either side is passed over without a
    // throw, and the modes below are still copied.
    if (index && mIndexArray && other.mIndexArray && mIndexArray != other.mIndexArray)
        *mIndexArray = *other.mIndexArray;
    mMappingMode = other.mMappingMode;
    mReferenceMode = other.mReferenceMode;
    return *this;
}

// The member bodies are visible only here, and the header declares these instances extern. An
// element with a new T needs a line in both places, or its members will not link.
template class DezLayerElementTemplate<DezVector4>;
template class DezLayerElementTemplate<DezVector2>;
template class DezLayerElementTemplate<DezColor>;
template class DezLayerElementTemplate<int>;
template class DezLayerElementTemplate<double>;
template class DezLayerElementTemplate<bool>;
template class DezLayerElementTemplate<DezSurfaceMaterial*>;
template class DezLayerElementTemplate<DezTexture*>;
template class DezLayerElementTemplate<void*>;

// ---------------------------------------------------------------------------------
// Concrete elements

#define DEZ_LAYER_ELEMENT_CREATE(Class, DataType)                                                            \
    Class* Class::Create(DezLayerContainer* owner, const char* name)                                         \
    {                                                                                                        \
        return Make<Class>(owner, name, &DataType);                                                          \
    }

// The data type is passed by address, so an element made before the types are named still sees the
// name later.
DEZ_LAYER_ELEMENT_CREATE(DezLayerElementNormal, DezLayerElementNormalDT)
DEZ_LAYER_ELEMENT_CREATE(DezLayerElementBinormal, DezLayerElementBinormalDT)
DEZ_LAYER_ELEMENT_CREATE(DezLayerElementTangent, DezLayerElementTangentDT)
DEZ_LAYER_ELEMENT_CREATE(DezLayerElementPolygonGroup, DezLayerElementPolygonGroupDT)
DEZ_LAYER_ELEMENT_CREATE(DezLayerElementUV, DezLayerElementUVDT)
DEZ_LAYER_ELEMENT_CREATE(DezLayerElementVertexColor, DezLayerElementVertexColorDT)
DEZ_LAYER_ELEMENT_CREATE(DezLayerElementSmoothing, DezLayerElementSmoothingDT)
DEZ_LAYER_ELEMENT_CREATE(DezLayerElementCrease, DezLayerElementCreaseDT)
DEZ_LAYER_ELEMENT_CREATE(DezLayerElementHole, DezLayerElementHoleDT)
DEZ_LAYER_ELEMENT_CREATE(DezLayerElementVisibility, DezLayerElementVisibilityDT)
DEZ_LAYER_ELEMENT_CREATE(DezLayerElementTexture, DezLayerElementTextureDT)
DEZ_LAYER_ELEMENT_CREATE(DezLayerElementMaterial, DezLayerElementMaterialDT)

#undef DEZ_LAYER_ELEMENT_CREATE

int DezLayerElementTexture::MemorySize() const
{
    // Counts the texture pointers, not the textures. With 8-byte pointers, 3 textures and 5
    // indices give 24 + 20 + 12 = 56.
    return DezLayerElementTemplate<DezTexture*>::MemorySize() + 12;
}

DezLayerElementMaterial::LayerElementArrayProxy::LayerElementArrayProxy(EDezType type)
    : DezLayerElementArrayTemplate<DezSurfaceMaterial*>(type)
{
    // Replaces the array's storage object by one that works on a node's materials; SetContainer's
    // cast relies on it staying in place.
    SetImplementation(DezNew<LayerElementArrayProxyImp>(int(DezTypeSizeOf(type))));
}

void DezLayerElementMaterial::LayerElementArrayProxy::SetContainer(DezLayerContainer* container, int instance)
{
    auto* proxy = static_cast<LayerElementArrayProxyImp*>(mImplementation);
    proxy->mContainer = container;
    proxy->mInstance = instance;
}

void DezLayerElementMaterial::AllocateArrays()
{
    // The proxy must be there before the template's version runs, which then adds just the index
    // array. In the other order a plain array would fill mDirectArray and the cast in SetOwner
    // would be wrong.
    if (!mDirectArray)
        mDirectArray =
            new (DezMalloc(sizeof(LayerElementArrayProxy))) LayerElementArrayProxy(ArrayType::kType);
    DezLayerElementTemplate<DezSurfaceMaterial*>::AllocateArrays();
}

void DezLayerElementMaterial::SetOwner(DezLayerContainer* owner, int instance)
{
    // The base ignores the instance; only the proxy below uses it. A null owner is handed on too,
    // so the proxy lets go of the former container.
    DezLayerElement::SetOwner(owner, 0);
    if (mDirectArray)
        static_cast<LayerElementArrayProxy*>(mDirectArray)->SetContainer(owner, instance);
}

void DezLayerElementMaterial::SetInstance(int instance)
{
    // Goes through SetOwner, so the element also moves to the end of its owner's list.
    SetOwner(mOwner, instance);
}

// ---------------------------------------------------------------------------------
// Index remapping

int RemapIndexArrayTo(DezLayerElement* element, DezLayerElement::EMappingMode newMode,
                      DezLayerElementArrayTemplate<int>* indexArray)
{
    if (!element)
        return 0;
    if (element->GetReferenceMode() == DezLayerElement::eDirect)
        return -1;
    // Tested before the index array, so a matching mode reports 1 even when the array is null.
    if (element->GetMappingMode() == newMode)
        return 1;
    if (!indexArray)
        return 0;
    // Mapping values past eAllSame, here and for newMode below, count as nothing to do and return
    // 1, while the known but unsupported modes return -1.
    if (element->GetMappingMode() > DezLayerElement::eAllSame)
        return 1;
    if (element->GetMappingMode() != DezLayerElement::eByPolygon)
        return -1;
    DezLayerContainer* owner = element->GetOwner();
    // Corner counts come from the mesh's polygons, and this test is what permits the static_cast
    // below.
    if (!owner || !owner->Is<DezMesh>())
        return 0;
    if (newMode > DezLayerElement::eAllSame)
        return 1;
    if (newMode != DezLayerElement::eByPolygonVertex)
        return -1;

    // Polygon sizes 3 and 4 with indices 5, 2 become 5, 5, 5, 2, 2, 2, 2. The indices are copied
    // aside first because the array is cleared and refilled in place.
    const DezArray<DezMesh::PolygonDef>& polygons = static_cast<DezMesh*>(owner)->mPolygons;
    const int count = indexArray->GetCount();
    DezArray<int> saved;
    saved.Reserve(std::max(count, 1));
    for (int i = 0; i < count; ++i)
        saved.Add(indexArray->GetAt(i));
    // One pass: the new count is known before any item is written.
    const int kept = std::min(count, polygons.GetCount());
    // Summed in 64 bits so that the total can be compared with the int limit before the array is
    // touched. Surplus indices or polygons are dropped by kept, and a negative size counts as 0,
    // matching the write loop, which then runs no turn.
    int64_t corners = 0;
    for (int p = 0; p < kept; ++p)
        corners += std::max(polygons[p].mSize, 0);
    if (corners > int64_t(INT32_MAX))
        return 0;
    indexArray->Clear();
    indexArray->Resize(int(corners));
    int* out = indexArray->GetLocked(static_cast<int*>(nullptr), DezLayerElementArray::eReadWriteLock);
    if (out)
    {
        int at = 0;
        for (int p = 0; p < kept; ++p)
            for (int k = 0; k < polygons[p].mSize; ++k)
                out[at++] = saved[p];
        indexArray->Release(reinterpret_cast<void**>(&out), eDezInt);
    }
    element->SetMappingMode(DezLayerElement::eByPolygonVertex);
    return 1;
}

} // namespace diviva
