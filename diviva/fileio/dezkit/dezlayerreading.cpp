// Layer elements of a geometry block, for both DEZ readers: every element block
// read into a list per kind, then placed into the geometry's layers by the "Layer"
// entries. Values come as array values or, in older files, as plain values.
#include "diviva/fileio/dezkit/dezgeometryreading.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayercontainer.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"

#include <algorithm>
#include <array>
#include <utility>
#include <cstring>
#include <memory>
#include <vector>

namespace diviva
{

using E = DezLayerElement;

// The enumerator is computed from the token's position in the table, so the table must stay in the
// order of EMappingMode, starting at value 1. "ByPolygon" is at index 2 and gives 3. A null, empty
// or unknown token gives eNone.
E::EMappingMode ConvertMappingModeToken(const char* token)
{
    static const char* const kTokens[] = {"ByVertice", "ByPolygonVertex", "ByPolygon", "ByEdge", "AllSame"};
    // The bound is the number of tokens in the table and has to change with it.
    for (int i = 0; i < 5; ++i)
        if (token && std::strcmp(token, kTokens[i]) == 0)
            return static_cast<E::EMappingMode>(i + 1);
    return E::eNone;
}

// Whole strings are compared, so "Index" does not also match "IndexToDirect". Everything else,
// including null, an absent field and "Direct" itself, ends as eDirect, for which ReadVectors
// reads no index field.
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
/// and one per channel for textures and for UV sets.
struct ElementLists
{
    // The slot for type t is t - 1. The eUV slot stays empty, because UV sets go into `uvs` by
    // channel. An element's position in its list is what the "TypedIndex" of a layer entry
    // selects, and the user-data list can hold null entries.
    std::array<std::vector<E*>, E::sTypeNonTextureCount> kinds;
    std::array<std::vector<E*>, E::sTypeTextureCount> textures;
    std::array<std::vector<E*>, E::sTypeTextureCount> uvs;
};

/// One plain value of V.
template <class V> V PlainValue(DezIO& io)
{
    // The type picks the read call at compile time; a V other than bool, int or float is read as a
    // double.
    if constexpr (std::is_same_v<V, bool>)
        return io.FieldReadB();
    else if constexpr (std::is_same_v<V, int>)
        return io.FieldReadI();
    else if constexpr (std::is_same_v<V, float>)
        return io.FieldReadF();
    else
        return io.FieldReadD();
}

/// The current field's values of V: its array value, or its remaining plain values
/// (kept in `plain`); `n` their count.
template <class V> const V* ReadFieldValues(DezIO& io, int& n, std::unique_ptr<V[]>& plain)
{
    // Set first, so that the early return with null also leaves a count of zero.
    n = 0;
    // The returned pointer comes from the reader here and `plain` stays empty. The callers finish
    // with the values before they call FieldReadEnd. The typed null argument just selects the
    // overload of FieldReadArray for V.
    if (DezIsArrayValueType(io.FieldReadGetType()))
        return io.FieldReadArray(n, static_cast<const V*>(nullptr));
    const int remain = io.FieldReadGetRemain();
    if (remain <= 0)
        return nullptr;
    // The buffer belongs to the caller's `plain`, which must outlive every use of the returned
    // pointer.
    plain.reset(new V[size_t(remain)]);
    // Ints and doubles are read in one call, and the count is what that call reports. Bools and
    // floats are fetched one at a time, so their count is the number of values that remained.
    if constexpr (std::is_same_v<V, int> || std::is_same_v<V, double>)
        n = io.FieldReadValues(plain.get(), remain);
    else
    {
        for (int i = 0; i < remain; ++i)
            plain[size_t(i)] = PlainValue<V>(io);
        n = remain;
    }
    return plain.get();
}

/// A texture "BlendMode" token (exact; two of them end in a tab); eNormal for any other.
DezLayerElementTexture::EBlendMode BlendModeToken(const char* token)
{
    // As with the mapping tokens, position plus one is the enumerator's value: "Add" gives 1 and
    // "Screen" with its tab, at index 11, gives 12. Rows must not be sorted or inserted without
    // regard to EBlendMode. Without the tab, "Screen" matches nothing and becomes eNormal.
    static const char* const kTokens[] = {
        "Add",        "Modulate",   "Modulate2",  "Over",        "Normal",     "Dissolve",   "Darken",
        "Colorburn",  "Linearburn", "Darkercolor", "Lighten",    "Screen\t",   "Colordodge", "Lineardodge",
        "Lightercolor", "Softlight", "Hardlight\t", "Vividlight", "Linearlight", "Pinlight",   "Hardmix",
        "Difference", "Exclusion",  "Subtract",   "Divide",      "Hue",        "Saturation", "Color",
        "Luminosity", "Overlay",    "MaxBlend"};
    // The bound 31 is the length of the table. The token is not tested for null; ReadTextures
    // passes the buffer of a DezString.
    for (int i = 0; i < 31; ++i)
        if (std::strcmp(token, kTokens[i]) == 0)
            return static_cast<DezLayerElementTexture::EBlendMode>(i + 1);
    return DezLayerElementTexture::eNormal;
}

/// A DEZ 5 "BlendMode" token (exact): five are known; any other is translucent.
DezLayerElementTexture::EBlendMode FewBlendModeToken(const char* token)
{
    using E = DezLayerElementTexture;
    // Tokens are paired with their enumerators by name here, so the order of rows does not matter.
    // "Normal" is not among them: it ends as eTranslucent, while BlendModeToken maps it to
    // eNormal.
    static const std::pair<const char*, E::EBlendMode> kTokens[] = {
        {"Add", E::eAdd}, {"Modulate", E::eModulate}, {"Modulate2", E::eModulate2}, {"Over", E::eOver},
        {"MaxBlend", E::eMaxBlend}};
    for (const auto& [text, mode] : kTokens)
        if (std::strcmp(token, text) == 0)
            return mode;
    return E::eTranslucent;
}

/// How one vector-like kind is stored.
struct VectorKind
{
    // The name of the element block, used by ForEachBlock; the other field names are looked up
    // inside that block.
    const char* block;
    const char* values;
    const char* wValues; ///< the fourth components (null: none)
    const char* wMessage;
    const char* index;
    const char* countMessage;
    // The layer element type handed on to the index reading.
    int type;
    // Doubles per item in the values field: with a stride of 3, twelve doubles make four items.
    int stride;
    bool indexOnlyToDirect; ///< the index field is read under index-to-direct only
};

// The general template has no body. ReadVectors calls it for item types that are not trivially
// copyable, so a new type of that sort needs its own specialization or the program will not link.
// The one for DezColor takes four doubles and ignores the stride.
template <class T> T MakeItem(const double* v, int stride);
template <> DezColor MakeItem<DezColor>(const double* v, int) { return DezColor(v[0], v[1], v[2], v[3]); }

} // namespace

// Shared steps of one element block: the header fields and the count check.
class DezLayerBlockReader
{
public:
    // All four arguments are kept as references and must outlive the reader. DezReadLayerElements
    // goes on using the same DezIO beside it, so both move one shared reading position, and every
    // Begin has to be matched by its End before control goes back.
    DezLayerBlockReader(DezIO& io, DezStatus& status, const DezLayerReadRules& rules, DezGeometryBase& geometry)
        : mIO(io), mStatus(status), mRules(rules), mGeometry(geometry)
    {
    }

    /// "Version", "Name" when asked, and the two modes; the version.
    int ReadHeader(E& element, bool nameAlways, bool storeReference)
    {
        // A block without the field counts as version 0, and so as the oldest layout in each
        // version test that follows.
        const int version = mIO.FieldReadI("Version", 0);
        // Version 100 and below leave the name as it was at creation unless the caller asks for
        // it, as the crease and hole blocks do.
        if (nameAlways || version > 100)
            element.SetName(DezObject::StripPrefix(mIO.FieldReadC("Name", "")).Buffer());
        element.SetMappingMode(ConvertMappingModeToken(DezString(mIO.FieldReadC("MappingInformationType", "")).Buffer()));
        const DezString reference(mIO.FieldReadC("ReferenceInformationType", ""));
        // Smoothing, crease and hole blocks pass false: their reference token is read but dropped,
        // and the element keeps the mode it was created with.
        if (storeReference)
            element.SetReferenceMode(ConvertReferenceModeToken(reference.Buffer()));
        return version;
    }

    /// False (status set, element emptied) when `count` items are not what the
    /// geometry expects of the element.
    bool CheckCount(E& element, int count, const char* message)
    {
        // For a geometry that the check rule leaves out, any count passes. The count read is also
        // handed to DezExpectedCount as its third argument.
        if (!DezCheckedGeometry(mRules.check, &mGeometry) || count == DezExpectedCount(&mGeometry, &element, count))
            return true;
        Fail(element, message);
        return false;
    }

    // Records the error and empties the element, but does not stop the reading: the element still
    // goes into its list, and later blocks are read as usual.
    void Fail(E& element, const char* message)
    {
        // The message goes through "%s" so that a percent sign in it would not be taken as a
        // format.
        mStatus.SetCode(DezStatus::eInvalidParameter, "%s", message);
        element.Clear();
    }

    // Reads one vector, colour or UV element as its VectorKind describes. The header has to come
    // first, because the version decides about the fourth components and the reference mode
    // decides about the index field. The values come next, since the index reading needs the size
    // of the direct array.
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
                // Whole items only: with a stride of 3, thirteen doubles count as four items.
                items = n > 0 ? n / kind.stride : 0;
            }
            else
            {
                int n = 0;
                std::unique_ptr<double[]> plain;
                const double* values = ReadFieldValues(mIO, n, plain);
                // Null values give zero items, so the conversion below never reads through a null
                // pointer.
                items = values && n > 0 ? n / kind.stride : 0;
                if (direct)
                    StoreItems(*direct, items,
                               [&](int i) { return MakeItem<T>(values + size_t(i) * kind.stride, 0); });
            }
            // Closed only after the items are stored, because `values` may point to data held by
            // the reader.
            mIO.FieldReadEnd();
            if (!direct)
            {
                Fail(element, kind.countMessage);
                // With no items left, a following field of fourth components is measured against
                // zero.
                items = 0;
            }
            else if (!CheckCount(element, items, kind.countMessage))
                items = 0;
            // Fourth components are read from version 102 on, and only if the rules ask for them
            // and the kind names such a field; colours and UVs have none.
            if (mRules.wValues && kind.wValues && version > 101 && mIO.FieldReadBegin(kind.wValues))
            {
                int m = 0;
                const double* w = mIO.FieldReadArrayD(m);
                if (!w)
                    m = 0;
                // A differing count is reported in the status, but the element is not emptied as
                // in CheckCount. With four items and three fourth components, the error is set and
                // the first three items still get theirs.
                if (m != items)
                    mStatus.SetCode(DezStatus::eInvalidParameter, "%s", kind.wMessage);
                // Just DezVector4 items have a slot for the value; for other types the field is
                // read and counted, and nothing is stored.
                if constexpr (std::is_same_v<T, DezVector4>)
                {
                    // The smaller count keeps the loop inside both arrays. With nothing to set, no
                    // lock is taken and so none has to be released.
                    const int set = std::min(m, items);
                    T* out = set > 0 ? direct->GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadWriteLock)
                                     : nullptr;
                    if (out)
                    {
                        for (int i = 0; i < set; ++i)
                            out[i][3] = w[i];
                        // Pairs with GetLocked above and must run before anything else works on
                        // the array.
                        direct->Release(reinterpret_cast<void**>(&out), DezLayerElementArrayTemplate<T>::kType);
                    }
                }
                mIO.FieldReadEnd();
            }
        }
        const E::EReferenceMode reference = element.GetReferenceMode();
        // Colours and UVs take an index field under index-to-direct alone; normals, binormals and
        // tangents take one under eIndex as well.
        if (kind.indexOnlyToDirect ? reference == E::eIndexToDirect : reference != E::eDirect)
        {
            DezLayerElementArrayTemplate<T>* direct = DirectArrayOf(&element);
            // The direct count is taken here, after the values were checked, so it reflects an
            // array that Fail has cleared.
            if (DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(&element))
                ReadIndices(kind.index, *indices, element, kind.type, direct ? direct->GetCount() : 0);
        }
    }

    /// Plain values (ints, bools or doubles) stored item by item into the direct
    /// array; a missing field counts as none.
    template <class T, class V> void ReadPlain(DezLayerElementTemplate<T>& element, const char* field,
                                               const char* message)
    {
        // T is what the element stores and V is what the file holds. Old smoothing blocks use this
        // to turn bools into ints, with true becoming 1.
        DezLayerElementArrayTemplate<T>* direct = DirectArrayOf(&element);
        // Declared outside the field's scope so that a missing field reaches CheckCount as zero
        // items instead of skipping the check.
        int n = 0;
        if (mIO.FieldReadBegin(field))
        {
            std::unique_ptr<V[]> plain;
            const V* values = ReadFieldValues(mIO, n, plain);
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

    /// The element's index field (DezReadIndexArray); the count stored.
    int ReadIndices(const char* field, DezLayerElementArrayTemplate<int>& indices, E& element, int type,
                    int directCount, bool textureIds = false)
    {
        // Adds the reader's own state to the call. `textureIds` is true for the "TextureId" field
        // alone.
        return DezReadIndexArray(mIO, mStatus, mRules.check, field, indices, &mGeometry, &element, type, directCount,
                                 textureIds);
    }

    /// The texture blocks of channel row `k`: listed only with an index reference
    /// mode and at least one id kept.
    void ReadTextures(int k, std::vector<E*>& list)
    {
        while (mIO.FieldReadBegin(E::sTextureNames[k]))
        {
            DezLayerElementTexture* element = DezLayerElementTexture::Create(&mGeometry, "");
            // The block's own number is read past and dropped: layer entries select by position in
            // the list, not by this number.
            mIO.FieldReadI();
            if (!mIO.FieldReadBlockBegin())
            {
                mIO.FieldReadEnd();
                continue;
            }
            ReadHeader(*element, false, true);
            const DezString blend(mIO.FieldReadC("BlendMode", ""));
            element->SetBlendMode(mRules.fewBlendModes ? FewBlendModeToken(blend.Buffer())
                                                       : BlendModeToken(blend.Buffer()));
            // The stored alpha is forced into 0 to 1, so 1.5 becomes 1.0; a missing field gives 0.
            element->SetAlpha(std::clamp(mIO.FieldReadD("TextureAlpha", 0.0), 0.0, 1.0));
            int n = 0;
            // Direct mode leaves the count at zero, so such an element is not listed. If that
            // leaves the channel's list empty, PlaceLayerElement makes a default texture element
            // instead.
            if (element->GetReferenceMode() != E::eDirect)
                if (DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(element))
                    n = ReadIndices("TextureId", *indices, *element, 14, 0, true);
            mIO.FieldReadBlockEnd();
            mIO.FieldReadEnd();
            if (n > 0)
                list.push_back(element);
        }
    }

    /// The user-data blocks; a block with a column of another type than bool, int,
    /// float or double makes no element.
    void ReadUserData(std::vector<E*>& list);

private:
    DezIO& mIO;
    DezStatus& mStatus;
    const DezLayerReadRules& mRules;
    DezGeometryBase& mGeometry;
};

namespace
{

/// Walks every block of `name`: makes the element, enters its block when it has
/// one and lets `read` fill it, then appends it to `list`.
template <class Make, class Read> void ForEachBlock(DezIO& io, const char* name, std::vector<E*>& list, Make make,
                                                     Read read)
{
    // Repeated calls with the same name step from one block to the next until none is left.
    while (io.FieldReadBegin(name))
    {
        auto* element = make();
        io.FieldReadI();
        // An entry without a block still adds its element, with the settings it was created with,
        // so the positions of later elements match the "TypedIndex" values.
        if (io.FieldReadBlockBegin())
        {
            read(*element);
            io.FieldReadBlockEnd();
        }
        // Runs with or without a block, since the field itself was entered either way.
        io.FieldReadEnd();
        list.push_back(element);
    }
}

// The cast is unchecked: T must be the type the column was created with. ReadUserData ensures this
// by switching on the column's data type.
template <class T> void StoreColumn(DezLayerElementArray* column, const T* values, int n)
{
    auto* typed = static_cast<DezLayerElementArrayTemplate<T>*>(column);
    StoreItems(*typed, n, [values](int i) { return values[i]; });
}

} // namespace

namespace
{

void PlaceLayerElements(DezIO& io, DezGeometryBase& geometry, const ElementLists& lists);

} // namespace

// Works in two stages: every kind of element block is read into `lists`, then the "Layer" entries
// are resolved against them. The entries name an element by type and position, so no list may
// still be growing or be reordered when they are read.
bool DezReadLayerElements(DezIO& io, DezStatus& status, DezGeometryBase& geometry, const DezLayerReadRules& rules)
{
    ElementLists lists;
    DezLayerBlockReader block(io, status, rules, geometry);
    // Maps a type to its slot in `kinds`; type 1 is slot 0. Not for texture or UV types, which
    // have their own lists by channel.
    auto list = [&](E::EType type) -> std::vector<E*>& { return lists.kinds[size_t(type - 1)]; };

    ForEachBlock(io, "LayerElementMaterial", list(E::eMaterial),
                 [&] { return DezLayerElementMaterial::Create(&geometry, ""); },
                 [&](DezLayerElementMaterial& e) {
                     block.ReadHeader(e, false, true);
                     // This return leaves the lambda only; ForEachBlock still closes the block and
                     // the field and lists the element.
                     if (!io.FieldReadBegin("Materials"))
                         return;
                     int n = 0;
                     std::unique_ptr<int[]> plain;
                     const int* values = ReadFieldValues(io, n, plain);
                     // The material numbers go straight into the index array, without the count
                     // check the other kinds get. Null values store an empty array.
                     if (DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(&e))
                         StoreItems(*indices, values ? n : 0, [values](int i) { return values[i]; });
                     io.FieldReadEnd();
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
    // Differs from the three kinds above: four doubles per item, no fourth-component field, and an
    // index field under index-to-direct only.
    static const VectorKind kColors{"LayerElementColor",
                                    "Colors",
                                    nullptr,
                                    nullptr,
                                    "ColorIndex",
                                    "[LayerElement] Bad number of elements in array (VertexColor)",
                                    E::eVertexColor,
                                    4,
                                    true};
    ForEachBlock(io, kNormals.block, list(E::eNormal), [&] { return DezLayerElementNormal::Create(&geometry, ""); },
                 [&](DezLayerElementNormal& e) { block.ReadVectors(e, kNormals); });
    ForEachBlock(io, kBinormals.block, list(E::eBiNormal),
                 [&] { return DezLayerElementBinormal::Create(&geometry, ""); },
                 [&](DezLayerElementBinormal& e) { block.ReadVectors(e, kBinormals); });
    ForEachBlock(io, kTangents.block, list(E::eTangent),
                 [&] { return DezLayerElementTangent::Create(&geometry, ""); },
                 [&](DezLayerElementTangent& e) { block.ReadVectors(e, kTangents); });
    ForEachBlock(io, kColors.block, list(E::eVertexColor),
                 [&] { return DezLayerElementVertexColor::Create(&geometry, ""); },
                 [&](DezLayerElementVertexColor& e) { block.ReadVectors(e, kColors); });
    ForEachBlock(io, "LayerElementPolygonGroup", list(E::ePolygonGroup),
                 [&] { return DezLayerElementPolygonGroup::Create(&geometry, ""); },
                 [&](DezLayerElementPolygonGroup& e) {
                     block.ReadHeader(e, false, true);
                     DezLayerElementArrayTemplate<int>* direct = DirectArrayOf(&e);
                     // The group numbers themselves are the index array here, so they are read
                     // whatever the reference mode says; no direct values are read.
                     if (DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(&e))
                         block.ReadIndices("PolygonGroup", *indices, e, E::ePolygonGroup,
                                           direct ? direct->GetCount() : 0);
                 });
    ForEachBlock(io, "LayerElementSmoothing", list(E::eSmoothing),
                 [&] { return DezLayerElementSmoothing::Create(&geometry, ""); },
                 [&](DezLayerElementSmoothing& e) {
                     static const char* const kMessage = "[LayerElement] Bad number of elements in array (Smoothing)";
                     // The header is read inside the condition because its version picks the
                     // format: ints from 102 on, bools before that. Both end up as ints in the
                     // element.
                     if (block.ReadHeader(e, false, false) >= 102)
                         block.ReadPlain<int, int>(e, "Smoothing", kMessage);
                     else
                         block.ReadPlain<int, bool>(e, "Smoothing", kMessage);
                 });
    // Does not go through ForEachBlock, because a user-data element can be created only once the
    // types of its columns are known.
    block.ReadUserData(list(E::eUserData));
    ForEachBlock(io, "LayerElementVisibility", list(E::eVisibility),
                 [&] { return DezLayerElementVisibility::Create(&geometry, ""); },
                 [&](DezLayerElementVisibility& e) {
                     block.ReadHeader(e, false, true);
                     block.ReadPlain<bool, bool>(e, "Visibility",
                                                 "[LayerElement] Bad number of elements in array (Visibility)");
                 });
    // Shared by edge and vertex creases, so the status text does not tell which of the two failed.
    static const char* const kCrease = "[LayerElement] Bad number of elements in array (Crease)";
    ForEachBlock(io, "LayerElementEdgeCrease", list(E::eEdgeCrease),
                 [&] { return DezLayerElementCrease::Create(&geometry, ""); },
                 [&](DezLayerElementCrease& e) {
                     block.ReadHeader(e, true, false);
                     block.ReadPlain<double, double>(e, "EdgeCrease", kCrease);
                 });
    // Same class as the edge creases; the list it goes into, and later the type name in the layer
    // entry, keep the two apart.
    ForEachBlock(io, "LayerElementVertexCrease", list(E::eVertexCrease),
                 [&] { return DezLayerElementCrease::Create(&geometry, ""); },
                 [&](DezLayerElementCrease& e) {
                     block.ReadHeader(e, true, false);
                     block.ReadPlain<double, double>(e, "VertexCrease", kCrease);
                 });
    ForEachBlock(io, "LayerElementHole", list(E::eHole), [&] { return DezLayerElementHole::Create(&geometry, ""); },
                 [&](DezLayerElementHole& e) {
                     block.ReadHeader(e, true, false);
                     block.ReadPlain<bool, bool>(e, "Hole", "[LayerElement] Bad number of elements in array (Hole)");
                 });
    for (int k = 0; k < E::sTypeTextureCount; ++k)
    {
        // With this rule off, the texture lists stay empty and PlaceLayerElement supplies default
        // elements.
        if (rules.textureElements)
            block.ReadTextures(k, lists.textures[size_t(k)]);
        // Built anew for each channel, unlike the static kinds above, because the block name
        // depends on k. Two doubles make one UV, so eight values give four items.
        const VectorKind uv{E::sTextureUVNames[k],
                            "UV",
                            nullptr,
                            nullptr,
                            "UVIndex",
                            "[LayerElement] Bad number of elements in array (UV)",
                            E::eUV,
                            2,
                            true};
        ForEachBlock(io, uv.block, lists.uvs[size_t(k)], [&] { return DezLayerElementUV::Create(&geometry, ""); },
                     [&](DezLayerElementUV& e) { block.ReadVectors(e, uv); });
    }
    PlaceLayerElements(io, geometry, lists);
    // Count errors do not change the result: they are reported through `status`, which the caller
    // has to look at.
    return true;
}

namespace
{

void PlaceLayerElement(DezGeometryBase& geometry, DezLayer& layer, const char* type, size_t typed,
                       const ElementLists& lists);

void PlaceLayerElements(DezIO& io, DezGeometryBase& geometry, const ElementLists& lists)
{
    while (io.FieldReadBegin("Layer"))
    {
        // This number picks the layer, unlike the numbers of element blocks, which are dropped.
        const int number = io.FieldReadI();
        if (io.FieldReadBlockBegin())
        {
            while (io.FieldReadBegin("LayerElement"))
            {
                if (io.FieldReadBlockBegin())
                {
                    // CreateLayer takes no number, so the layer is asked for again afterwards. It
                    // may still be null, and then the entry is skipped.
                    if (!geometry.GetLayer(number))
                        geometry.CreateLayer();
                    DezLayer* layer = geometry.GetLayer(number);
                    const DezString type(io.FieldReadC("Type", ""));
                    const int typed = io.FieldReadI("TypedIndex", 0);
                    // A negative index is dropped before the cast to size_t would turn it into a
                    // huge one. A missing "TypedIndex" reads as 0 and picks the first element.
                    if (typed >= 0 && layer)
                        PlaceLayerElement(geometry, *layer, type.Buffer(), size_t(typed), lists);
                    io.FieldReadBlockEnd();
                }
                io.FieldReadEnd();
            }
            io.FieldReadBlockEnd();
        }
        io.FieldReadEnd();
    }
}

void PlaceLayerElement(DezGeometryBase& geometry, DezLayer& layer, const char* type, size_t typed,
                       const ElementLists& lists)
{
    const auto& kinds = lists.kinds;
    const auto& uvs = lists.uvs;
    for (int t = 1; t <= E::sTypeNonTextureCount; ++t)
    {
        // UV sets are left to the channel loop below, as their elements are listed by channel and
        // not in `kinds`.
        if (t == E::eUV || std::strcmp(type, E::sNonTextureNames[t - 1]) != 0)
            continue;
        // Positions past the end and null entries, which ReadUserData adds for entries without a
        // block, place nothing.
        const std::vector<E*>& list = kinds[size_t(t - 1)];
        if (t == E::eMaterial && list.empty())
        {
            // A layer may name a material although no material block was read. Index 0 then gets a
            // new element that maps everything the same way; other indices get nothing.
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
        // The type name has matched, so the search ends even when nothing was placed.
        return;
    }
    // Textures and UV sets share one channel number: row k of both name tables belongs to type
    // sTypeTextureStartIndex + k. A type name found in neither table nor among the kinds above
    // leaves the layer unchanged.
    for (int k = 0; k < E::sTypeTextureCount; ++k)
    {
        const auto channel = static_cast<E::EType>(E::sTypeTextureStartIndex + k);
        if (std::strcmp(type, E::sTextureNames[k]) == 0)
        {
            // Files whose texture elements are not listed get one for every channel taken.
            const std::vector<E*>& textures = lists.textures[size_t(k)];
            // Once the channel has listed textures, an index beyond them is ignored and no default
            // is made.
            if (!textures.empty())
            {
                if (typed < textures.size())
                    layer.SetTextures(channel, static_cast<DezLayerElementTexture*>(textures[typed]));
            }
            else if (typed == 0 && !layer.GetTextures(channel))
            {
                // A further entry for the channel keeps the element the first one made:
                // a replaced one would stay counted as placed and never end.
                DezLayerElementTexture* texture = DezLayerElementTexture::Create(&geometry, "");
                texture->SetMappingMode(E::eAllSame);
                texture->SetReferenceMode(E::eDirect);
                layer.SetTextures(channel, texture);
            }
            return;
        }
        if (std::strcmp(type, E::sTextureUVNames[k]) == 0)
        {
            if (typed < uvs[size_t(k)].size())
                layer.SetUVs(static_cast<DezLayerElementUV*>(uvs[size_t(k)][typed]), channel);
            return;
        }
    }
}

} // namespace

// Goes through each block twice. The first pass collects the names and types of the columns, which
// Create needs; the second fills the columns of the new element.
void DezLayerBlockReader::ReadUserData(std::vector<E*>& list)
{
    DezGeometryBase& geometry = mGeometry;
    while (mIO.FieldReadBegin("LayerElementUserData"))
    {
        mIO.FieldReadI();
        if (!mIO.FieldReadBlockBegin())
        {
            mIO.FieldReadEnd();
            // The null entry keeps the later elements at the positions that "TypedIndex" counts.
            list.push_back(nullptr);
            continue;
        }
        const int id = mIO.FieldReadI("UserDataId", 0);
        DezArray<DezDataType> types;
        std::vector<DezString> names;
        bool valid = true;
        while (mIO.FieldReadBegin("UserDataArray"))
        {
            if (mIO.FieldReadBlockBegin())
            {
                names.emplace_back(mIO.FieldReadC("UserDataName", ""));
                const DezDataType& dataType = DezManager::GetDataTypeFromName(mIO.FieldReadC("UserDataType", ""));
                types.Add(dataType);
                const EDezType kind = dataType.GetType();
                // The loop goes on after an unsupported type, so that the remaining arrays are
                // still entered and closed in order.
                if (kind != eDezBool && kind != eDezInt && kind != eDezFloat && kind != eDezDouble)
                    valid = false;
                mIO.FieldReadBlockEnd();
            }
            mIO.FieldReadEnd();
        }
        if (!valid)
        {
            mIO.FieldReadBlockEnd();
            mIO.FieldReadEnd();
            continue;
        }
        // These pointers refer to the strings in `names`, so they are taken only after the vector
        // has stopped growing, as a reallocation could move the strings. `names` must also live
        // until Create has run.
        DezArray<const char*> columnNames;
        for (const DezString& name : names)
            columnNames.Add(name.Buffer());
        DezLayerElementUserData* element = DezLayerElementUserData::Create(&geometry, "", id, types, columnNames);
        ReadHeader(*element, false, true);
        // The first pass has already used up the "UserDataArray" fields; going back to the start
        // of the block lets the second loop find them again.
        mIO.FieldReadResetPosition();
        int count = 0;
        for (int g = 0; mIO.FieldReadBegin("UserDataArray"); ++g)
        {
            if (mIO.FieldReadBlockBegin())
            {
                // The bound on g keeps both the column lookup and the type lookup inside the
                // collected types.
                auto* column = g < types.GetCount()
                                   ? static_cast<DezLayerElementArray*>(element->GetDirectArrayVoid(g))
                                   : nullptr;
                const EDezType kind = g < types.GetCount() ? types[g].GetType() : eDezUndefined;
                // Reset for each column, so that one without a "UserData" field counts as empty
                // and does not inherit the previous count.
                count = 0;
                if (column && mIO.FieldReadBegin("UserData"))
                {
                    switch (kind)
                    {
                    case eDezBool:
                        // `plain` lives until the end of this if statement, so the values are
                        // stored in the column before the buffer is freed. The other types follow
                        // the same pattern.
                        if (std::unique_ptr<bool[]> plain; const bool* v = ReadFieldValues(mIO, count, plain))
                            StoreColumn(column, v, count);
                        break;
                    case eDezInt:
                        if (std::unique_ptr<int[]> plain; const int* v = ReadFieldValues(mIO, count, plain))
                            StoreColumn(column, v, count);
                        break;
                    case eDezFloat:
                        if (std::unique_ptr<float[]> plain; const float* v = ReadFieldValues(mIO, count, plain))
                            StoreColumn(column, v, count);
                        break;
                    case eDezDouble:
                        if (std::unique_ptr<double[]> plain; const double* v = ReadFieldValues(mIO, count, plain))
                            StoreColumn(column, v, count);
                        break;
                    default:
                        count = 0;
                        break;
                    }
                    mIO.FieldReadEnd();
                }
                count = count > 0 ? count : 0;
                const int expected = DezExpectedCount(&geometry, element, types.GetCount());
                if (DezCheckedGeometry(mRules.check, &geometry) && count != expected)
                {
                    mStatus.SetCode(DezStatus::eInvalidParameter,
                                     "[LayerElement] Bad number of elements in array (UserData)");
                    // The resize below then empties all the columns, not just the one that failed.
                    count = 0;
                }
                // All columns are brought to this column's length, so they stay equal. The last
                // array read decides: if lengths are not checked, columns of four and then three
                // values both end with three.
                for (int c = 0; c < types.GetCount(); ++c)
                    if (auto* each = static_cast<DezLayerElementArray*>(element->GetDirectArrayVoid(c)))
                        each->Resize(count);
                mIO.FieldReadBlockEnd();
            }
            mIO.FieldReadEnd();
        }
        // Runs after the loop, because "UserDataIndex" belongs to the element's block and not to a
        // single column.
        if (element->GetReferenceMode() == E::eIndexToDirect)
            if (DezLayerElementArrayTemplate<int>* indices = IndexArrayOf(element))
                ReadIndices("UserDataIndex", *indices, *element, E::eUserData, types.GetCount());
        mIO.FieldReadBlockEnd();
        mIO.FieldReadEnd();
        list.push_back(element);
    }
}

} // namespace diviva
