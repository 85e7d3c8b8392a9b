// Helpers the geometry readers of the DEZ generations share: expected item counts,
// the messages of the checked index reads and bulk stores into element arrays.
#pragma once

#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezgeometrybase.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezlayerelementarray.h"
#include "diviva/geometry/dezpatch.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace diviva
{
class DezBlendShapeChannel;
class DezScene;
class DezShape;
} // namespace diviva

namespace diviva
{

class DezAMatrix;
class DezCluster;
class DezGeometry;
class DezGeometryBase;
class DezManager;
class DezShape;
class DezMesh;
class DezNurbs;
class DezNurbsCurve;
class DezNurbsSurface;
class DezTrimNurbsSurface;
class DezStatus;

/// The message of a layer element's index array for its type (1 to 14): the count
/// error or the bad value; null for any other type.
const char* R7CMSG_MakeErrorString(int type, bool countError);

/// Whether a value type code of the field reader is an array value.
inline bool DezIsArrayValueType(char type)
{
    return type != '\0' && std::strchr("bchilfda", type) != nullptr;
}

/// Reads the current field's values of T (int or double) into the storage `room(n)`
/// gives: an array value as DezIO::FieldReadArrayInto does, or, where the field holds
/// plain values (as older files keep their arrays), every remaining value in order.
/// Returns the count stored (0 when `room` gives no storage), or -1 as
/// FieldReadArrayInto for an array that cannot be inflated.
template <class T, class Room> int DezReadValuesInto(DezIO& io, Room& room)
{
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, double>);
    if (DezIsArrayValueType(io.FieldReadGetType()))
        return io.FieldReadArrayInto<T>(room);
    const int n = io.FieldReadGetRemain();
    if (n <= 0)
        return 0;
    T* values = static_cast<T*>(room(n));
    if (!values)
        return 0;
    return io.FieldReadValues(values, n);
}

/// The values of an array field, and whether the record has the field.
template <class T> struct DezFieldValues
{
    bool present = false;
    std::vector<T> values;
    int64_t Count() const { return static_cast<int64_t>(values.size()); }
};

/// The values of the array field (an array value or plain values).
template <class T> DezFieldValues<T> DezReadFieldValues(DezIO& io, const char* field)
{
    DezFieldValues<T> out;
    if (!io.FieldReadBegin(field))
        return out;
    out.present = true;
    auto room = [&out](int n) -> T* {
        out.values.resize(size_t(n));
        return out.values.data();
    };
    const int n = DezReadValuesInto<T>(io, room);
    out.values.resize(size_t(n > 0 ? n : 0));
    io.FieldReadEnd();
    return out;
}

/// Sets the array to `count` items made by `make(i)`, through one lock.
template <class T, class Make> void StoreItems(DezLayerElementArrayTemplate<T>& array, int count, Make make)
{
    array.SetCount(count > 0 ? count : 0);
    if (count <= 0)
        return;
    T* items = array.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadWriteLock);
    if (!items)
        return;
    for (int i = 0; i < count; ++i)
        items[i] = make(i);
    array.Release(reinterpret_cast<void**>(&items), DezLayerElementArrayTemplate<T>::kType);
}

/// Where `n` values of V go so that SpreadItems can make them `n / per` items in place:
/// the end of the items' storage.
template <class V, class Item> V* StoredValues(Item* items, int n, int per)
{
    return reinterpret_cast<V*>(items + n / per) - n;
}

/// Makes the `n` values StoredValues placed into `n / per` items, `per` values each,
/// the item's further values 0. Item i ends before the values of item i + 1 begin,
/// so the items are spread from the first on.
template <class V, class Item> void SpreadItems(Item* items, int n, int per)
{
    constexpr int width = int(sizeof(Item) / sizeof(V));
    const V* stored = StoredValues<V>(items, n, per);
    V item[width] = {};
    for (int i = 0; i < n / per; ++i)
    {
        std::memcpy(item, stored + size_t(i) * per, sizeof(V) * size_t(per));
        std::memcpy(static_cast<void*>(items + i), item, sizeof(Item));
    }
}

/// Reads the current field's next array of V (int or double) into `array`, whose items
/// are `per` values each, stored as the file holds them in the item's first `per`
/// values (the others 0). The array takes count / per items, or none when nothing could
/// be read. A count of whole items goes straight into the array's storage: a compressed
/// array inflates there. Returns what the array getter counts: the values read, or -1
/// for a compressed array that cannot be inflated.
template <class V, class Item> int ReadItemsInto(DezIO& io, DezLayerElementArrayTemplate<Item>& array, int per)
{
    static_assert(std::is_trivially_copyable_v<Item> && sizeof(Item) % sizeof(V) == 0);
    assert(per >= 1 && size_t(per) * sizeof(V) <= sizeof(Item));
    struct Room
    {
        Room(DezLayerElementArrayTemplate<Item>& a, int p) : array(a), per(p) {}
        DezLayerElementArrayTemplate<Item>& array;
        int per;
        Item* items = nullptr;
        std::vector<V> spill;
        void* operator()(int n)
        {
            if (n % per != 0)
            {
                spill.resize(size_t(n));
                return spill.data();
            }
            array.SetCount(n / per);
            items = array.GetLocked(static_cast<Item*>(nullptr), DezLayerElementArray::eReadWriteLock);
            return items ? StoredValues<V>(items, n, per) : nullptr;
        }
    } room(array, per);
    const int n = DezReadValuesInto<V>(io, room);
    if (room.items && n > 0 && sizeof(Item) != sizeof(V) * size_t(per))
        SpreadItems<V>(room.items, n, per);
    if (room.items)
        array.Release(reinterpret_cast<void**>(&room.items), DezLayerElementArrayTemplate<Item>::kType);
    if (n <= 0)
        array.SetCount(0);
    else if (!room.spill.empty())
        StoreItems(array, n / per, [&](int i) {
            V item[sizeof(Item) / sizeof(V)] = {};
            std::memcpy(item, room.spill.data() + size_t(i) * per, sizeof(V) * size_t(per));
            Item made;
            std::memcpy(static_cast<void*>(&made), item, sizeof(Item));
            return made;
        });
    return n;
}

/// The element's direct array, or null when it has none (never throws).
template <class T> DezLayerElementArrayTemplate<T>* DirectArrayOf(const DezLayerElementTemplate<T>* element)
{
    if (!element)
        return nullptr;
    try
    {
        return &element->GetDirectArray();
    }
    catch (const std::runtime_error&)
    {
        return nullptr;
    }
}

/// The element's index array, or null when it has none (never throws).
template <class T> DezLayerElementArrayTemplate<int>* IndexArrayOf(const DezLayerElementTemplate<T>* element)
{
    if (!element)
        return nullptr;
    try
    {
        return &element->GetIndexArray();
    }
    catch (const std::runtime_error&)
    {
        return nullptr;
    }
}

// ---- Geometry fields both DEZ readers read alike -------------------------

/// Reads `count` doubles of the current field's values, zero-filled past their end.
void DezReadValuesZeroFilled(DezIO& io, int count, double* values);

/// Whether counts and indices of the geometry's elements are checked while read:
/// with `check`, for a DezGeometry only.
bool DezCheckedGeometry(bool check, const DezGeometryBase* geometry);
/// The item count an element's direct array of `directCount` items must have: that
/// count under eIndexToDirect, else what the geometry expects of its mapping (0 for
/// no DezGeometry); -1 without geometry or element.
int DezExpectedCount(const DezGeometryBase* geometry, const DezLayerElement* element, int directCount);
/// Reads an element's index field. Checked (DezCheckedGeometry): the count must be
/// what the mapping expects (eInvalidParameter) and each value lie between -1 (for
/// per-polygon, polygon-vertex and edge mappings; 0 otherwise) and the element's
/// `directCount` items (the expected count for eDirect; for `textureIds` the
/// expected count, unbounded for eAllSame) (eIndexOutOfRange); a failure empties the
/// element. Returns the count stored, 0 when emptied or absent.
int DezReadIndexArray(DezIO& io, DezStatus& status, bool check, const char* field,
                      DezLayerElementArrayTemplate<int>& indices, DezGeometryBase* geometry, DezLayerElement* element,
                      int type, int directCount, bool textureIds = false);

/// A "MappingInformationType" token (exact): "ByVertice" eByControlPoint, ... ,
/// "AllSame" eAllSame; anything else eNone.
DezLayerElement::EMappingMode ConvertMappingModeToken(const char* token);
/// A "ReferenceInformationType" token (exact): "Index", "IndexToDirect"; anything else eDirect.
DezLayerElement::EReferenceMode ConvertReferenceModeToken(const char* token);

/// What a reader's layer-element blocks hold beyond the grammar both readers share.
struct DezLayerReadRules
{
    bool check = true;            ///< counts and indices checked (DezCheckedGeometry)
    bool wValues = false;         ///< normals, binormals and tangents from version 102 carry "...W" values
    bool textureElements = false; ///< texture blocks of each channel are read and listed for "Layer" entries
    bool fewBlendModes = false;   ///< "BlendMode" knows only "Add", "Modulate", "Modulate2", "Over" and
                                  ///< "MaxBlend"; any other token is translucent (DEZ 5)
};

/// Every layer-element block of the open geometry block, one list per kind (and per
/// channel), then the "Layer" blocks placing them; always true. Elements are made in
/// the geometry, so those no layer takes stay owned by it.
bool DezReadLayerElements(DezIO& io, DezStatus& status, DezGeometryBase& geometry, const DezLayerReadRules& rules);

/// "Smoothness" and, only when it is there, the seven subdivision fields after it; always true.
bool DezReadMeshSmoothness(DezIO& io, DezMesh& mesh);
/// "Vertices": value count / 3 control points (surplus values ignored); always true.
bool DezReadMeshVertices(DezIO& io, DezMesh& mesh);
/// "PolygonVertexIndex" into polygons (a negative value -(v + 1) closes one). With
/// `strict` a corner past the control points sets eIndexOutOfRange and answers
/// false (the mesh is to be dropped); otherwise true. `present`, when given, is set
/// when the record has the field.
bool DezReadMeshPolygonIndex(DezIO& io, DezStatus& status, DezMesh& mesh, bool strict, bool* present = nullptr);

/// Whether one of the mesh's polygons has three corners or more (fewer make no face).
bool DezMeshHasFace(const DezMesh& mesh);
/// "Edges": a value that is no corner of the mesh leaves its slot as it is, sets
/// eIndexOutOfRange and makes the answer false (the mesh is kept).
bool DezReadMeshEdges(DezIO& io, DezStatus& status, DezMesh& mesh);

/// The messages and differences of the two NURBS surface kinds of a reader.
struct DezSurfaceKind
{
    const char* orderField;       ///< "NurbOrder" or "NurbsSurfaceOrder"
    const char* unknownU;         ///< unknown U "Form" token
    const char* unknownV;         ///< unknown V "Form" token
    const char* badPoints;        ///< "Points" count other than 4 * U * V
    const char* badWeight;        ///< a weight of 0.00001 or less
    const char* badMultiplicityU; ///< "MultiplicityU" count other than U (older kind only)
    const char* badMultiplicityV; ///< "MultiplicityV" count other than V (older kind only)
    const char* badUKnots;        ///< "KnotVectorU" not fitting the knot count
    const char* badVKnots;        ///< "KnotVectorV" not fitting the knot count
    int unknownType;              ///< type of an unknown "Form" token
    int absentType;               ///< type of both directions without "Form"
    bool closedForm;              ///< "Closed" means closed (else periodic: older records)
    bool surfaceReset;            ///< the points are emptied on a count error
    bool surplusKnots;            ///< knot fields may hold more values than the knot count
};

/// The messages and rules of the newer surface kind.
const DezSurfaceKind& DezNurbsSurfaceKind();

/// The order, form, display, dimension, point, multiplicity and knot fields of a
/// NURBS surface. Storage is made only when "Dimensions" (U, V >= 0) fits the
/// record: exactly 4 * U * V "Points" values and the knots the record holds, all
/// counted in 64 bits. Errors set eFailure with the kind's message; false after any.
bool DezReadSurfaceGrid(DezIO& io, DezStatus& status, DezNurbs& surface, const DezSurfaceKind& kind);
/// The same for the newer surface kind (no multiplicities).
bool DezReadSurfaceGrid(DezIO& io, DezStatus& status, DezNurbsSurface& surface, const DezSurfaceKind& kind);

/// A trimmed surface's "FlipNormals" field into the surface; false when the record lacks it.
bool DezReadFlipNormals(DezIO& io, DezTrimNurbsSurface& surface);

/// The next value of the current field as a patch type, any case ("bezier" is
/// eBezier); an unknown token is eLinear.
DezPatch::EType DezReadPatchType(DezIO& io);

/// The type, dimension, display, closed, capped and point fields of a patch.
/// "Dimensions" makes storage only for U, V >= 0 whose grid the record carries:
/// with `pointsBound` at most the "Points" values present as 3 * U * V, else at most
/// twice the points present and 1024 more. Missing point values are 0, weights 1.
void DezReadPatchGrid(DezIO& io, DezPatch& patch, bool pointsBound);

/// "Order", "Form", "Dimension", "Rational", "Points" and "KnotVector" of a NURBS
/// curve; knot storage only for what the record holds. A curve that failed before
/// its points reads neither points nor knots. Errors set eFailure; false after any.
bool DezReadNurbsCurveFields(DezIO& io, DezStatus& status, DezNurbsCurve& curve);

// ---- Deformer fields both DEZ readers read alike -------------------------

/// The 16 values of a matrix field into `matrix`: zero-filled past a short field,
/// or kept from the identity; false (the identity) without the field.
bool DezReadMatrixField(DezIO& io, const char* field, bool zeroFilled, DezAMatrix& matrix);
/// "Mode" (eNormalize unless "Additive" or "Total1", any case) and "UserData".
void DezReadClusterModeAndUserData(DezIO& io, DezCluster& cluster);
/// "Indexes" as they are, then as many values of `weights` (missing ones 0); the
/// owner is a DezSkin (blend weights) or a DezCluster.
template <class Owner> void DezReadIndicesAndWeights(DezIO& io, Owner& owner, const char* weights);
/// "TransformParent": its values, zero-filled.
void DezReadTransformParent(DezIO& io, DezCluster& cluster);
/// A cluster record's fields after its properties: mode, user data, indices and
/// weights, the transform L x T, the link L, the associate model L x A and the parent.
void DezReadClusterFields(DezIO& io, DezCluster& cluster);
/// The current "Link" field of a geometry block into the cluster: the followed node's
/// name, then the cluster fields of its block (the associate model's name kept).
void DezReadLink(DezIO& io, DezCluster& cluster);
/// Every "Link" of the geometry block as a new cluster; the clusters join a new skin
/// added to the geometry, unless it had a skin before (they then join none).
void DezReadGeometryLinks(DezIO& io, DezManager& manager, DezGeometry& geometry);
/// Every "Shape" of the geometry block (the caller knows there is one or accepts a
/// blend shape made and dropped again): a shape named by the field's value without
/// class prefix, read by `readShape`, the target of a channel named by the part after
/// its last "." in a blend shape named by the first shape's part before it. The
/// objects are made in `owner` (a DezScene or the DezManager); false when the blend
/// shape cannot be made.
template <class Owner>
bool DezReadGeometryShapes(DezIO& io, Owner& owner, DezGeometry& geometry,
                           const std::function<void(DezShape&, DezGeometry&)>& readShape);

// ---- Fix-ups both DEZ readers make after a read --------------------------

/// Moves the weight property named like the shape (on the base geometry, else on its
/// node) onto the channel's "DeformPercent": its value, and on each layer of the scene's
/// stacks its channel values and curves (moved, not copied); the property is then
/// destroyed. Only a dynamic numeric property moves (with `userDefinedOnly`, only a
/// user-defined one), so a shape never takes a class's own property such as "Visibility".
void DezMoveShapeProperty(DezScene& scene, const DezShape& shape, DezBlendShapeChannel& channel,
                          const DezGeometry& base, bool userDefinedOnly);
/// Every trim surface of the scene rebuilds its regions from its boundaries.
void DezRebuildTrimRegions(DezScene& scene);

} // namespace diviva
