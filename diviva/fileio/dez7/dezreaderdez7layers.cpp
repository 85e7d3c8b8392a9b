// Layer elements of a DEZ 7 geometry block: every element block read into a list
// per kind, then placed into the geometry's layers by the "Layer" entries.
#include "diviva/fileio/dez7/dezreaderdez7geometry.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dezio.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"

#include <array>
#include <cstring>
#include <vector>

namespace diviva
{

using E = DezLayerElement;

E::EMappingMode ConvertMappingModeToken(const char* token)
{
    static const char* const kTokens[] = {"ByVertice", "ByPolygonVertex", "ByPolygon", "ByEdge", "AllSame"};
    for (int i = 0; i < 5; ++i)
        if (token && std::strcmp(token, kTokens[i]) == 0)
            return static_cast<E::EMappingMode>(i + 1);
    return E::eNone;
}

E::EReferenceMode ConvertReferenceModeToken(const char* token)
{
    if (token && std::strcmp(token, "Index") == 0)
        return E::eIndex;
    if (token && std::strcmp(token, "IndexToDirect") == 0)
        return E::eIndexToDirect;
    return E::eDirect;
}

namespace
{

/// The elements read, in block order: one list per non-texture kind (by type - 1)
/// and one per UV channel.
struct ElementLists
{
    std::array<std::vector<E*>, E::sTypeNonTextureCount> kinds;
    std::array<std::vector<E*>, E::sTypeTextureCount> uvs;
};

/// How one vector-like kind is stored.
struct VectorKind
{
    const char* block;
    const char* values;
    const char* wValues; ///< the fourth components (null: none)
    const char* wMessage;
    const char* index;
    const char* countMessage;
    int type;
    int stride;
    bool indexOnlyToDirect; ///< the index field is read under index-to-direct only
};

template <class T> T MakeItem(const double* v, int stride);
template <> DezColor MakeItem<DezColor>(const double* v, int) { return DezColor(v[0], v[1], v[2], v[3]); }

} // namespace

// Shared steps of one element block: the header fields and the count check.
class DezLayerBlockReader
{
public:
    DezLayerBlockReader(DezReaderDez7_Impl& reader, DezGeometryBase& geometry)
        : mReader(reader), mIO(*reader.mIO), mGeometry(geometry)
    {
    }

    /// "Version", "Name" when asked, and the two modes; the version.
    int ReadHeader(E& element, bool nameAlways, bool storeReference)
    {
        const int version = mIO.FieldReadI("Version", 0);
        if (nameAlways || version > 100)
            element.SetName(DezObject::StripPrefix(mIO.FieldReadC("Name", "")).Buffer());
        element.SetMappingMode(ConvertMappingModeToken(DezString(mIO.FieldReadC("MappingInformationType", "")).Buffer()));
        const DezString reference(mIO.FieldReadC("ReferenceInformationType", ""));
        if (storeReference)
            element.SetReferenceMode(ConvertReferenceModeToken(reference.Buffer()));
        return version;
    }

    /// False (status set, element emptied) when `count` items are not what the
    /// geometry expects of the element.
    bool CheckCount(E& element, int count, const char* message)
    {
        if (!mReader.CheckedGeometry(&mGeometry) || count == mReader.ExpectedCount(&mGeometry, &element, count))
            return true;
        Fail(element, message);
        return false;
    }

    void Fail(E& element, const char* message)
    {
        mReader.mStatus->SetCode(DezStatus::eInvalidParameter, "%s", message);
        element.Clear();
    }

    template <class T> void ReadVectors(DezLayerElementTemplate<T>& element, const VectorKind& kind)
    {
        const int version = ReadHeader(element, false, true);
        if (mIO.FieldReadBegin(kind.values))
        {
            DezLayerElementArrayTemplate<T>* direct = DirectArrayOf(&element);
            int items = 0;
            if constexpr (std::is_trivially_copyable_v<T>)
            {
                // Items of plain doubles: the values go straight into the array.
                const int n = direct ? ReadItemsInto<double>(mIO, *direct, kind.stride) : 0;
                items = n > 0 ? n / kind.stride : 0;
            }
            else
            {
                int n = 0;
                const double* values = mIO.FieldReadArrayD(n);
                items = values && n > 0 ? n / kind.stride : 0;
                if (direct)
                    StoreItems(*direct, items,
                               [&](int i) { return MakeItem<T>(values + size_t(i) * kind.stride, 0); });
            }
            mIO.FieldReadEnd();
            if (!direct)
            {
                Fail(element, kind.countMessage);
                items = 0;
            }
            else if (!CheckCount(element, items, kind.countMessage))
                items = 0;
            if (kind.wValues && version > 101 && mIO.FieldReadBegin(kind.wValues))
            {
                int m = 0;
                const double* w = mIO.FieldReadArrayD(m);
                if (!w)
                    m = 0;
                if (m != items)
                    mReader.mStatus->SetCode(DezStatus::eInvalidParameter, "%s", kind.wMessage);
                if constexpr (std::is_same_v<T, DezVector4>)
                {
                    const int set = std::min(m, items);
                    T* out = set > 0 ? direct->GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadWriteLock)
                                     : nullptr;
                    if (out)
                    {
                        for (int i = 0; i < set; ++i)
                            out[i][3] = w[i];
                        direct->Release(reinterpret_cast<void**>(&out), DezLayerElementArrayTemplate<T>::kType);
                    }
                }
                mIO.FieldReadEnd();
            }
        }
        const E::EReferenceMode reference = element.GetReferenceMode();
        if (kind.indexOnlyToDirect ? reference == E::eIndexToDirect : reference != E::eDirect)
        {
            DezLayerElementArrayTemplate<T>* direct = DirectArrayOf(&element);
            if (DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(&element))
                mReader.ReadValueArray(kind.index, *indices, &mGeometry, &element, kind.type,
                                       direct ? direct->GetCount() : 0);
        }
    }

    /// Plain values (ints, bools or doubles) stored item by item into the direct
    /// array; a missing field counts as none.
    template <class T, class V> void ReadPlain(DezLayerElementTemplate<T>& element, const char* field,
                                               const char* message)
    {
        DezLayerElementArrayTemplate<T>* direct = DirectArrayOf(&element);
        int n = 0;
        if (mIO.FieldReadBegin(field))
        {
            const V* values = mIO.FieldReadArray(n, static_cast<const V*>(nullptr));
            n = values && n > 0 ? n : 0;
            if (direct)
                StoreItems(*direct, n, [values](int i) { return static_cast<T>(values[i]); });
            mIO.FieldReadEnd();
        }
        if (!direct)
            Fail(element, message);
        else
            CheckCount(element, n, message);
    }

private:
    DezReaderDez7_Impl& mReader;
    DezIO& mIO;
    DezGeometryBase& mGeometry;
};

namespace
{

/// Walks every block of `name`: makes the element, enters its block when it has
/// one and lets `read` fill it, then appends it to `list`.
template <class Make, class Read> void ForEachBlock(DezIO& io, const char* name, std::vector<E*>& list, Make make,
                                                     Read read)
{
    while (io.FieldReadBegin(name))
    {
        auto* element = make();
        io.FieldReadI();
        if (io.FieldReadBlockBegin())
        {
            read(*element);
            io.FieldReadBlockEnd();
        }
        io.FieldReadEnd();
        list.push_back(element);
    }
}

template <class T> void StoreColumn(DezLayerElementArray* column, const T* values, int n)
{
    auto* typed = static_cast<DezLayerElementArrayTemplate<T>*>(column);
    StoreItems(*typed, n, [values](int i) { return values[i]; });
}

} // namespace

bool DezReaderDez7_Impl::ReadLayerElements(DezGeometryBase& geometry)
{
    ElementLists lists;
    DezLayerBlockReader block(*this, geometry);
    auto list = [&](E::EType type) -> std::vector<E*>& { return lists.kinds[size_t(type - 1)]; };

    ForEachBlock(*mIO, "LayerElementMaterial", list(E::eMaterial),
                 [&] { return DezLayerElementMaterial::Create(&geometry, ""); },
                 [&](DezLayerElementMaterial& e) {
                     block.ReadHeader(e, false, true);
                     if (!mIO->FieldReadBegin("Materials"))
                         return;
                     int n = 0;
                     const int* values = mIO->FieldReadArrayI(n);
                     if (DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(&e))
                         StoreItems(*indices, values ? n : 0, [values](int i) { return values[i]; });
                     mIO->FieldReadEnd();
                 });
    static const VectorKind kNormals{"LayerElementNormal",
                                     "Normals",
                                     "NormalsW",
                                     "[LayerElement] Bad number of elements in array (NormalsW)",
                                     "NormalsIndex",
                                     "[LayerElement] Bad number of elements in array (Normals)",
                                     E::eNormal,
                                     3,
                                     false};
    static const VectorKind kBinormals{"LayerElementBinormal",
                                       "Binormals",
                                       "BinormalsW",
                                       "[LayerElement] Bad number of elements in array (BinormalsW)",
                                       "BinormalsIndex",
                                       "[LayerElement] Bad number of elements in array (Binormals)",
                                       E::eBiNormal,
                                       3,
                                       false};
    static const VectorKind kTangents{"LayerElementTangent",
                                      "Tangents",
                                      "TangentsW",
                                      "[LayerElement] Bad number of elements in array (TangentsW)",
                                      "TangentsIndex",
                                      "[LayerElement] Bad number of elements in array (Tangents)",
                                      E::eTangent,
                                      3,
                                      false};
    static const VectorKind kColors{"LayerElementColor",
                                    "Colors",
                                    nullptr,
                                    nullptr,
                                    "ColorIndex",
                                    "[LayerElement] Bad number of elements in array (VertexColor)",
                                    E::eVertexColor,
                                    4,
                                    true};
    ForEachBlock(*mIO, kNormals.block, list(E::eNormal), [&] { return DezLayerElementNormal::Create(&geometry, ""); },
                 [&](DezLayerElementNormal& e) { block.ReadVectors(e, kNormals); });
    ForEachBlock(*mIO, kBinormals.block, list(E::eBiNormal),
                 [&] { return DezLayerElementBinormal::Create(&geometry, ""); },
                 [&](DezLayerElementBinormal& e) { block.ReadVectors(e, kBinormals); });
    ForEachBlock(*mIO, kTangents.block, list(E::eTangent),
                 [&] { return DezLayerElementTangent::Create(&geometry, ""); },
                 [&](DezLayerElementTangent& e) { block.ReadVectors(e, kTangents); });
    ForEachBlock(*mIO, kColors.block, list(E::eVertexColor),
                 [&] { return DezLayerElementVertexColor::Create(&geometry, ""); },
                 [&](DezLayerElementVertexColor& e) { block.ReadVectors(e, kColors); });
    ForEachBlock(*mIO, "LayerElementPolygonGroup", list(E::ePolygonGroup),
                 [&] { return DezLayerElementPolygonGroup::Create(&geometry, ""); },
                 [&](DezLayerElementPolygonGroup& e) {
                     block.ReadHeader(e, false, true);
                     DezLayerElementArrayTemplate<int>* direct = DirectArrayOf(&e);
                     if (DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(&e))
                         ReadValueArray("PolygonGroup", *indices, &geometry, &e, E::ePolygonGroup,
                                        direct ? direct->GetCount() : 0);
                 });
    ForEachBlock(*mIO, "LayerElementSmoothing", list(E::eSmoothing),
                 [&] { return DezLayerElementSmoothing::Create(&geometry, ""); },
                 [&](DezLayerElementSmoothing& e) {
                     static const char* const kMessage = "[LayerElement] Bad number of elements in array (Smoothing)";
                     if (block.ReadHeader(e, false, false) >= 102)
                         block.ReadPlain<int, int>(e, "Smoothing", kMessage);
                     else
                         block.ReadPlain<int, bool>(e, "Smoothing", kMessage);
                 });
    ReadLayerElementsUserData(geometry, list(E::eUserData));
    ForEachBlock(*mIO, "LayerElementVisibility", list(E::eVisibility),
                 [&] { return DezLayerElementVisibility::Create(&geometry, ""); },
                 [&](DezLayerElementVisibility& e) {
                     block.ReadHeader(e, false, true);
                     block.ReadPlain<bool, bool>(e, "Visibility",
                                                 "[LayerElement] Bad number of elements in array (Visibility)");
                 });
    static const char* const kCrease = "[LayerElement] Bad number of elements in array (Crease)";
    ForEachBlock(*mIO, "LayerElementEdgeCrease", list(E::eEdgeCrease),
                 [&] { return DezLayerElementCrease::Create(&geometry, ""); },
                 [&](DezLayerElementCrease& e) {
                     block.ReadHeader(e, true, false);
                     block.ReadPlain<double, double>(e, "EdgeCrease", kCrease);
                 });
    ForEachBlock(*mIO, "LayerElementVertexCrease", list(E::eVertexCrease),
                 [&] { return DezLayerElementCrease::Create(&geometry, ""); },
                 [&](DezLayerElementCrease& e) {
                     block.ReadHeader(e, true, false);
                     block.ReadPlain<double, double>(e, "VertexCrease", kCrease);
                 });
    ForEachBlock(*mIO, "LayerElementHole", list(E::eHole), [&] { return DezLayerElementHole::Create(&geometry, ""); },
                 [&](DezLayerElementHole& e) {
                     block.ReadHeader(e, true, false);
                     block.ReadPlain<bool, bool>(e, "Hole", "[LayerElement] Bad number of elements in array (Hole)");
                 });
    for (int k = 0; k < E::sTypeTextureCount; ++k)
    {
        const VectorKind uv{E::sTextureUVNames[k],
                            "UV",
                            nullptr,
                            nullptr,
                            "UVIndex",
                            "[LayerElement] Bad number of elements in array (UV)",
                            E::eUV,
                            2,
                            true};
        ForEachBlock(*mIO, uv.block, lists.uvs[size_t(k)], [&] { return DezLayerElementUV::Create(&geometry, ""); },
                     [&](DezLayerElementUV& e) { block.ReadVectors(e, uv); });
    }
    PlaceLayerElements(geometry, lists.kinds.data(), lists.uvs.data());
    return true;
}

void DezReaderDez7_Impl::PlaceLayerElements(DezGeometryBase& geometry, const std::vector<DezLayerElement*>* kinds,
                                            const std::vector<DezLayerElement*>* uvs)
{
    while (mIO->FieldReadBegin("Layer"))
    {
        const int number = mIO->FieldReadI();
        if (mIO->FieldReadBlockBegin())
        {
            while (mIO->FieldReadBegin("LayerElement"))
            {
                if (mIO->FieldReadBlockBegin())
                {
                    if (!geometry.GetLayer(number))
                        geometry.CreateLayer();
                    DezLayer* layer = geometry.GetLayer(number);
                    const DezString type(mIO->FieldReadC("Type", ""));
                    const int typed = mIO->FieldReadI("TypedIndex", 0);
                    if (typed >= 0 && layer)
                        PlaceLayerElement(geometry, *layer, type.Buffer(), size_t(typed), kinds, uvs);
                    mIO->FieldReadBlockEnd();
                }
                mIO->FieldReadEnd();
            }
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
}

void DezReaderDez7_Impl::PlaceLayerElement(DezGeometryBase& geometry, DezLayer& layer, const char* type,
                                           size_t typed, const std::vector<DezLayerElement*>* kinds,
                                           const std::vector<DezLayerElement*>* uvs)
{
    for (int t = 1; t <= E::sTypeNonTextureCount; ++t)
    {
        if (t == E::eUV || std::strcmp(type, E::sNonTextureNames[t - 1]) != 0)
            continue;
        const std::vector<E*>& list = kinds[t - 1];
        if (t == E::eMaterial && list.empty())
        {
            if (typed == 0)
            {
                DezLayerElementMaterial* material = DezLayerElementMaterial::Create(&geometry, "");
                material->SetMappingMode(E::eAllSame);
                material->SetReferenceMode(E::eDirect);
                layer.SetMaterials(material);
            }
        }
        else if (typed < list.size() && list[typed])
            layer.SetLayerElementOfType(list[typed], static_cast<E::EType>(t));
        return;
    }
    for (int k = 0; k < E::sTypeTextureCount; ++k)
    {
        const auto channel = static_cast<E::EType>(E::sTypeTextureStartIndex + k);
        if (std::strcmp(type, E::sTextureNames[k]) == 0)
        {
            if (typed == 0)
            {
                DezLayerElementTexture* texture = DezLayerElementTexture::Create(&geometry, "");
                texture->SetMappingMode(E::eAllSame);
                texture->SetReferenceMode(E::eDirect);
                layer.SetTextures(channel, texture);
            }
            return;
        }
        if (std::strcmp(type, E::sTextureUVNames[k]) == 0)
        {
            if (typed < uvs[k].size())
                layer.SetUVs(static_cast<DezLayerElementUV*>(uvs[k][typed]), channel);
            return;
        }
    }
}

void DezReaderDez7_Impl::ReadLayerElementsUserData(DezGeometryBase& geometry, std::vector<DezLayerElement*>& list)
{
    DezLayerBlockReader block(*this, geometry);
    while (mIO->FieldReadBegin("LayerElementUserData"))
    {
        mIO->FieldReadI();
        if (!mIO->FieldReadBlockBegin())
        {
            mIO->FieldReadEnd();
            list.push_back(nullptr);
            continue;
        }
        const int id = mIO->FieldReadI("UserDataId", 0);
        DezArray<DezDataType> types;
        std::vector<DezString> names;
        bool valid = true;
        while (mIO->FieldReadBegin("UserDataArray"))
        {
            if (mIO->FieldReadBlockBegin())
            {
                names.emplace_back(mIO->FieldReadC("UserDataName", ""));
                const DezDataType& dataType = DezManager::GetDataTypeFromName(mIO->FieldReadC("UserDataType", ""));
                types.Add(dataType);
                const EDezType kind = dataType.GetType();
                if (kind != eDezBool && kind != eDezInt && kind != eDezFloat && kind != eDezDouble)
                    valid = false;
                mIO->FieldReadBlockEnd();
            }
            mIO->FieldReadEnd();
        }
        if (!valid)
        {
            mIO->FieldReadBlockEnd();
            mIO->FieldReadEnd();
            continue;
        }
        DezArray<const char*> columnNames;
        for (const DezString& name : names)
            columnNames.Add(name.Buffer());
        DezLayerElementUserData* element = DezLayerElementUserData::Create(&geometry, "", id, types, columnNames);
        block.ReadHeader(*element, false, true);
        mIO->FieldReadResetPosition();
        int count = 0;
        for (int g = 0; mIO->FieldReadBegin("UserDataArray"); ++g)
        {
            if (mIO->FieldReadBlockBegin())
            {
                auto* column = g < types.GetCount()
                                   ? static_cast<DezLayerElementArray*>(element->GetDirectArrayVoid(g))
                                   : nullptr;
                const EDezType kind = g < types.GetCount() ? types[g].GetType() : eDezUndefined;
                count = 0;
                if (column && mIO->FieldReadBegin("UserData"))
                {
                    switch (kind)
                    {
                    case eDezBool:
                        if (const bool* v = mIO->FieldReadArrayB(count))
                            StoreColumn(column, v, count);
                        break;
                    case eDezInt:
                        if (const int* v = mIO->FieldReadArrayI(count))
                            StoreColumn(column, v, count);
                        break;
                    case eDezFloat:
                        if (const float* v = mIO->FieldReadArrayF(count))
                            StoreColumn(column, v, count);
                        break;
                    case eDezDouble:
                        if (const double* v = mIO->FieldReadArrayD(count))
                            StoreColumn(column, v, count);
                        break;
                    default:
                        count = 0;
                        break;
                    }
                    mIO->FieldReadEnd();
                }
                count = count > 0 ? count : 0;
                const int expected = ExpectedCount(&geometry, element, types.GetCount());
                if (CheckedGeometry(&geometry) && count != expected)
                {
                    mStatus->SetCode(DezStatus::eInvalidParameter,
                                     "[LayerElement] Bad number of elements in array (UserData)");
                    count = 0;
                }
                for (int c = 0; c < types.GetCount(); ++c)
                    if (auto* each = static_cast<DezLayerElementArray*>(element->GetDirectArrayVoid(c)))
                        each->Resize(count);
                mIO->FieldReadBlockEnd();
            }
            mIO->FieldReadEnd();
        }
        if (element->GetReferenceMode() == E::eIndexToDirect)
            if (DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(element))
                ReadValueArray("UserDataIndex", *indices, &geometry, element, E::eUserData, types.GetCount());
        mIO->FieldReadBlockEnd();
        mIO->FieldReadEnd();
        list.push_back(element);
    }
}

} // namespace diviva
