// Layer-element blocks: one block per normal, binormal, tangent, colour, UV,
// polygon-group, smoothing, user-data, visibility, crease, hole and material
// element.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/geometry/deztexture.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/deznode.h"

namespace diviva
{

namespace
{
/// A read lock on an array's items in their own type, given back on leaving.
class LockedItems
{
public:
    // The lock is taken in the member list, so mArray and mType must be declared before mData. A
    // failed lock leaves mData null, and callers check Get() before they use the items.
    LockedItems(DezLayerElementArray& array, EDezType type)
        : mArray(array), mType(type), mData(array.GetLocked(DezLayerElementArray::eReadLock, type))
    {
    }
    ~LockedItems()
    {
        // Release gets the same type the lock was taken with, and is skipped when the lock gave no
        // pointer.
        if (mData)
            mArray.Release(&mData, mType);
    }
    // A copy would hold the same pointer and release the lock a second time, so copying is
    // disabled.
    LockedItems(const LockedItems&) = delete;
    LockedItems& operator=(const LockedItems&) = delete;
    const void* Get() const { return mData; }

private:
    // Held by reference, so the array has to outlive this object.
    DezLayerElementArray& mArray;
    EDezType mType;
    void* mData;
};

// True for the kinds whose items are DezVector4. WriteElementsOfType uses it to pick the shared
// branch that can split off the fourth component.
bool Vector4Element(DezLayerElement::EType type)
{
    return type == DezLayerElement::eNormal || type == DezLayerElement::eBiNormal ||
           type == DezLayerElement::eTangent;
}
} // namespace

// Writes one named array field, reading the items through a lock in the given type. The size is
// the number of values taken per item, and a non-zero stride is the distance in bytes from one
// item to the next. The lock lasts until the function returns, so the items stay readable for the
// whole write.
void DezWriterDez7_Impl::WriteArrayField(const char* name, DezLayerElementArray& array, EDezType type, int size,
                                         int stride)
{
    const int count = array.GetCount();
    // An empty array, or one that cannot be locked, leaves the field out altogether. Both checks
    // come before FieldWriteBegin so that no field is opened without values.
    if (count <= 0)
        return;
    LockedItems items(array, type);
    if (!items.Get())
        return;
    mIO->FieldWriteBegin(name);
    switch (type)
    {
    case eDezInt:
        mIO->FieldWriteArrayI(count, static_cast<const int*>(items.Get()), size, stride);
        break;
    case eDezBool:
        mIO->FieldWriteArrayB(count, static_cast<const bool*>(items.Get()), size, stride);
        break;
    case eDezFloat:
        mIO->FieldWriteArrayF(count, static_cast<const float*>(items.Get()), size, stride);
        break;
    // eDezDouble, eDezDouble2 and eDezDouble4 all land here, since each is a run of doubles and
    // size says how many to take. A new type not based on doubles needs its own case, or its items
    // would be read as doubles.
    default:
        mIO->FieldWriteArrayD(count, static_cast<const double*>(items.Get()), size, stride);
        break;
    }
    mIO->FieldWriteEnd();
}

// Writes the head shared by the element blocks and leaves the block open. The caller adds the data
// fields and must then call FieldWriteBlockEnd and FieldWriteEnd, in that order.
void DezWriterDez7_Impl::BeginLayerElement(const char* block, int number, int version, const DezLayerElement& element)
{
    mIO->FieldWriteBegin(block);
    mIO->FieldWriteI(number);
    mIO->FieldWriteBlockBegin();
    mIO->FieldWriteI("Version", version);
    mIO->FieldWriteS("Name", element.GetName());
    mIO->FieldWriteC("MappingInformationType", GetMappingModeToken(element.GetMappingMode()));
    mIO->FieldWriteC("ReferenceInformationType", GetReferenceModeToken(element.GetReferenceMode()));
}

// Writes the elements of one non-texture kind, one block per layer that has a writable element,
// and records each written element's number in the map. Skipped elements get no map entry. The
// result is true even when nothing was written.
bool DezWriterDez7_Impl::WriteElementsOfType(DezLayerContainer& container, KLayerElementMap& map,
                                             DezLayerElement::EType type)
{
    // The name table starts at type value 1, hence the shift by one.
    const char* block = DezLayerElement::sNonTextureNames[type - 1];
    const int layers = container.GetLayerCount(type);
    // Targets from 201400 on get the fourth component as a field of its own, and the block version
    // rises from 101 to 102 to match.
    const bool withW = mTargetVersion >= 201400;
    for (int i = 0; i < layers; ++i)
    {
        DezLayer* layer = container.GetLayer(i, type);
        DezLayerElement* element = layer ? layer->GetLayerElementOfType(type) : nullptr;
        // The block number is the loop index, so a layer skipped here leaves a gap. If only layers
        // 0 and 2 have an element, the blocks are numbered 0 and 2.
        if (!element)
            continue;
        const DezLayerElement::EMappingMode mapping = element->GetMappingMode();
        const DezLayerElement::EReferenceMode reference = element->GetReferenceMode();
        // Kinds a reader cannot take in these modes are left out; their number stays used.
        if ((type == DezLayerElement::eVertexColor && reference == DezLayerElement::eIndex) ||
            ((type == DezLayerElement::ePolygonGroup || type == DezLayerElement::eMaterial) &&
             reference == DezLayerElement::eDirect) ||
            (type == DezLayerElement::eSmoothing &&
             ((mapping != DezLayerElement::eByPolygon && mapping != DezLayerElement::eByEdge) ||
              reference != DezLayerElement::eDirect)))
            continue;
        if (Vector4Element(type))
        {
            auto& e = static_cast<DezLayerElementTemplate<DezVector4>&>(*element);
            BeginLayerElement(block, i, withW ? 102 : 101, *element);
            static const char* const kFields[3][3] = {{"Normals", "NormalsW", "NormalsIndex"},
                                                      {"Binormals", "BinormalsW", "BinormalsIndex"},
                                                      {"Tangents", "TangentsW", "TangentsIndex"}};
            // The row is the distance from eNormal, so the three enumerators must stay consecutive
            // and in the order of the rows above.
            const char* const* fields = kFields[type - DezLayerElement::eNormal];
            auto& direct = e.GetDirectArray();
            // Takes three doubles from each item and steps by the whole DezVector4, which passes
            // over the fourth. Two items give x0 y0 z0 x1 y1 z1.
            WriteArrayField(fields[0], direct, eDezDouble4, 3, static_cast<int>(sizeof(DezVector4)));
            // The fourth component starts three doubles into the first item, an offset
            // WriteArrayField cannot express, so the lock, the empty check and the field calls are
            // repeated here.
            if (withW && direct.GetCount() > 0)
            {
                LockedItems items(direct, eDezDouble4);
                if (items.Get())
                {
                    mIO->FieldWriteBegin(fields[1]);
                    mIO->FieldWriteArrayD(direct.GetCount(), static_cast<const double*>(items.Get()) + 3, 1,
                                          static_cast<int>(sizeof(DezVector4)));
                    mIO->FieldWriteEnd();
                }
            }
            // Both eIndex and eIndexToDirect write the index array for these kinds, whereas vertex
            // colours in eIndex mode were skipped above.
            if (reference != DezLayerElement::eDirect)
                WriteValueArray(fields[2], e.GetIndexArray());
        }
        else
        {
            switch (type)
            {
            case DezLayerElement::eVertexColor:
            {
                auto& e = static_cast<DezLayerElementTemplate<DezColor>&>(*element);
                BeginLayerElement(block, i, 101, *element);
                WriteArrayField("Colors", e.GetDirectArray(), eDezDouble4, 4, 0);
                if (reference == DezLayerElement::eIndexToDirect)
                    WriteValueArray("ColorIndex", e.GetIndexArray());
                break;
            }
            case DezLayerElement::ePolygonGroup:
                BeginLayerElement(block, i, 101, *element);
                // The group numbers are in the index array, which is why elements in eDirect mode
                // were filtered out earlier.
                WriteValueArray("PolygonGroup", static_cast<DezLayerElementTemplate<int>&>(*element).GetIndexArray());
                break;
            case DezLayerElement::eSmoothing:
                BeginLayerElement(block, i, 102, *element);
                WriteArrayField("Smoothing", static_cast<DezLayerElementTemplate<int>&>(*element).GetDirectArray(),
                                eDezInt, 1, 0);
                break;
            case DezLayerElement::eVisibility:
            case DezLayerElement::eHole:
                BeginLayerElement(block, i, 101, *element);
                WriteArrayField(type == DezLayerElement::eHole ? "Hole" : "Visibility",
                                static_cast<DezLayerElementTemplate<bool>&>(*element).GetDirectArray(), eDezBool, 1,
                                0);
                break;
            case DezLayerElement::eEdgeCrease:
            case DezLayerElement::eVertexCrease:
                BeginLayerElement(block, i, 101, *element);
                WriteArrayField(type == DezLayerElement::eEdgeCrease ? "EdgeCrease" : "VertexCrease",
                                static_cast<DezLayerElementTemplate<double>&>(*element).GetDirectArray(), eDezDouble,
                                1, 0);
                break;
            case DezLayerElement::eUserData:
                BeginLayerElement(block, i, 101, *element);
                WriteUserDataColumns(static_cast<DezLayerElementUserData&>(*element));
                break;
            case DezLayerElement::eMaterial:
            {
                BeginLayerElement(block, i, 101, *element);
                auto& indices = static_cast<DezLayerElementTemplate<DezSurfaceMaterial*>&>(*element).GetIndexArray();
                // Under eAllSame only the first index is written, whatever the array's length:
                // indices 2, 2, 2 become the single value 2.
                if (mapping == DezLayerElement::eAllSame)
                {
                    // One material for everything; an empty index array has none to name.
                    if (indices.GetCount() > 0)
                    {
                        const int first = indices.GetAt(0);
                        WriteValueArray("Materials", 1, &first);
                    }
                }
                else
                    WriteValueArray("Materials", indices);
                break;
            }
            default:
                // This continues the layer loop. No block has been opened yet for such a kind, so
                // the closing calls below must be skipped too.
                continue;
            }
        }
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
        // Keyed by the element's address, with the number its block was written under, so later
        // lookups agree with the file.
        map[element] = i;
    }
    return true;
}

// Writes the body of an already opened user-data block: the id, one UserDataArray block per
// column, then the index array if the element uses one.
void DezWriterDez7_Impl::WriteUserDataColumns(DezLayerElementUserData& element)
{
    mIO->FieldWriteI("UserDataId", element.GetId());
    const int columns = element.GetDirectArrayCount();
    for (int c = 0; c < columns; ++c)
    {
        // A column beyond the described data counts as undefined. It still gets its block, with an
        // empty type name and no values, so the blocks keep the same positions as the columns.
        const DezDataType dataType = c < element.GetDataCount() ? element.GetDataType(c) : DezUndefinedDT;
        mIO->FieldWriteBegin("UserDataArray");
        mIO->FieldWriteBlockBegin();
        mIO->FieldWriteC("UserDataType", dataType.GetName() ? dataType.GetName() : "");
        mIO->FieldWriteC("UserDataName", c < element.GetDataCount() ? element.GetDataName(c) : nullptr);
        bool ok = false;
        auto* column = static_cast<DezLayerElementArray*>(element.GetDirectArrayVoid(c, &ok));
        const EDezType type = dataType.GetType();
        // Only these four scalar types have their values written. A column of another type keeps
        // its type and name but has no UserData field.
        if (column && (type == eDezBool || type == eDezInt || type == eDezFloat || type == eDezDouble))
            WriteArrayField("UserData", *column, type, 1, 0);
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    if (element.GetReferenceMode() == DezLayerElement::eIndexToDirect)
        WriteValueArray("UserDataIndex", element.GetIndexArray());
}

// Writes the UV sets of one texture channel. Unlike WriteElementsOfType, it numbers only the
// blocks it writes: UV sets on layers 0 and 2 become blocks 0 and 1.
bool DezWriterDez7_Impl::WriteDezLayerElementUVsChannel(DezLayerContainer& container, DezLayerElement::EType channel,
                                                       KLayerElementMap& map)
{
    // The channel must be a texture type, because the name table is indexed from
    // sTypeTextureStartIndex.
    const char* block = DezLayerElement::sTextureUVNames[channel - DezLayerElement::sTypeTextureStartIndex];
    int number = 0;
    const int layers = container.GetLayerCount();
    for (int i = 0; i < layers; ++i)
    {
        const DezLayer* layer = container.GetLayer(i);
        DezLayerElementUV* uvs = layer ? layer->GetUVs(channel) : nullptr;
        if (!uvs || uvs->GetReferenceMode() == DezLayerElement::eIndex)
            continue;
        BeginLayerElement(block, number, 101, *uvs);
        WriteArrayField("UV", uvs->GetDirectArray(), eDezDouble2, 2, 0);
        if (uvs->GetReferenceMode() == DezLayerElement::eIndexToDirect)
            WriteValueArray("UVIndex", uvs->GetIndexArray());
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
        map[uvs] = number++;
    }
    return true;
}

bool DezWriterDez7_Impl::WriteDezLayerElementUVs(DezLayerContainer& container, KLayerElementMap& map)
{
    // Steps through the channels as integers, so the texture enumerators between these two bounds
    // must be contiguous. Block numbers start again at 0 for each channel.
    for (int channel = DezLayerElement::eTextureDiffuse; channel <= DezLayerElement::eTextureDisplacementVector;
         ++channel)
        WriteDezLayerElementUVsChannel(container, static_cast<DezLayerElement::EType>(channel), map);
    return true;
}

// Generates one thin member function per kind. Name becomes the end of the function's name and
// Type the enumerator handed to WriteElementsOfType, so WriteDezLayerElementNormals passes
// eNormal.
#define DEZ_WRITE_ELEMENTS(Name, Type)                                                                           \
    bool DezWriterDez7_Impl::WriteDezLayerElement##Name(DezLayerContainer& container, KLayerElementMap& map)   \
    {                                                                                                          \
        return WriteElementsOfType(container, map, DezLayerElement::Type);                                     \
    }
DEZ_WRITE_ELEMENTS(Normals, eNormal)
DEZ_WRITE_ELEMENTS(Binormals, eBiNormal)
DEZ_WRITE_ELEMENTS(Tangents, eTangent)
DEZ_WRITE_ELEMENTS(VertexColors, eVertexColor)
DEZ_WRITE_ELEMENTS(PolygonGroups, ePolygonGroup)
DEZ_WRITE_ELEMENTS(Smoothing, eSmoothing)
DEZ_WRITE_ELEMENTS(UserData, eUserData)
DEZ_WRITE_ELEMENTS(Visibility, eVisibility)
DEZ_WRITE_ELEMENTS(EdgeCrease, eEdgeCrease)
DEZ_WRITE_ELEMENTS(VertexCrease, eVertexCrease)
DEZ_WRITE_ELEMENTS(Hole, eHole)
DEZ_WRITE_ELEMENTS(Materials, eMaterial)
#undef DEZ_WRITE_ELEMENTS

int DezWriterDez7_Impl::MapLayeredTextureIndexToConnectionIndex(DezNode* node, DezLayerElementTexture* textureElement,
                                                                int index)
{
    // Turns an entry of the element's index array into the position of its texture among the
    // node's source textures. The result is -1 for a null argument, an index out of range, a null
    // texture or a texture not connected to the node.
    if (!node || !textureElement)
        return -1;
    const auto& textures = textureElement->GetDirectArray();
    const auto& indices = textureElement->GetIndexArray();
    if (index < 0 || index >= indices.GetCount())
        return -1;
    // Two steps: the index array gives a position in the direct array, which gives the texture.
    // With textures A, B and indices 1, 0, index 0 selects B; if the node's source textures are B,
    // A, the result is 0.
    const DezTexture* texture = textures.GetAt(indices.GetAt(index));
    if (!texture)
        return -1;
    // Counting only texture objects means other sources of the node do not shift the returned
    // position.
    const DezCriteria criteria = DezCriteria::ObjectType(DezTexture::ClassId);
    for (int i = 0, count = node->GetSrcObjectCount(criteria); i < count; ++i)
    {
        // Compares by address, so a texture connected more than once yields its first position.
        if (node->GetSrcObject(criteria, i) == texture)
            return i;
    }
    return -1;
}

} // namespace diviva
