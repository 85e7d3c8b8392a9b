// Meshes merged into one world-space mesh, meshes split per material, the scene
// re-centred on the origin and bad polygons removed, with the layer-element copying
// that split and merged meshes need.
//
// Merging reads each source's arrays once and appends them in bulk; indices read
// from the scene (polygon corners, element indices, cluster indices) are checked
// against their arrays, and a bad one counts as missing.
#include "diviva/conversion/dezgeometryconverter.h"

#include "diviva/conversion/dezgeometryconverterimpl.h"
#include "diviva/conversion/dezlayerremap.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelementuserdata.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace diviva
{

using geometryconversion::ReadAll;
using geometryconversion::WriteAll;

namespace
{

using E = DezLayerElement;

/// The value of an element at entry i, through the index array in index-to-direct mode; zero when out of range.
template <class T> class ElementReader
{
public:
    // Both arrays are copied on construction, so later reads do not touch the element.
    // RebuildShapeElement relies on this when it overwrites the element it has just read.
    explicit ElementReader(const DezLayerElementTemplate<T>& element)
        : mDirect(ReadAll(element.GetDirectArray())),
          mIndexed(element.GetReferenceMode() == E::eIndexToDirect || element.GetReferenceMode() == E::eIndex)
    {
        if (mIndexed)
            mIndex = ReadAll(element.GetIndexArray());
    }
    T operator()(long long i) const
    {
        // With indices 2, 0 and direct values a, b, c, entry 0 reads index 2 and gives c.
        if (mIndexed)
            i = geometryconversion::ValueAt(mIndex, i);
        return geometryconversion::ValueAt(mDirect, i);
    }

private:
    std::vector<T> mDirect;
    std::vector<int> mIndex;
    bool mIndexed;
};

/// Number of entries an element mapped this way holds for the mesh; -1 for a mapping not handled.
long long EntriesFor(const DezMesh& mesh, E::EMappingMode mapping)
{
    // The counts come from the mesh and not from the element's arrays, so the merge code can tell
    // how many values a source owes even when it lacks the element or its arrays are short.
    switch (mapping)
    {
    case E::eByControlPoint:
        return mesh.GetControlPointsCount();
    case E::eByPolygonVertex:
        return mesh.GetPolygonVertexCount();
    case E::eByPolygon:
        return mesh.GetPolygonCount();
    case E::eByEdge:
        return mesh.GetMeshEdgeCount();
    case E::eAllSame:
        return 1;
    default:
        return -1;
    }
}

/// One element kind for the merge: how it is found on a geometry and placed on the merged one.
template <class Elem> struct MergeKind
{
    E::EType mType;
    bool mUV;                                ///< a UV set of the diffuse channel
    std::vector<E::EMappingMode> mAccepted;  ///< empty: any mapping, sources lacking the element give zeros
    bool mTransform;                         ///< multiplied by the inverse transpose of the total matrix
};

// The cast trusts the kind: its mType has to be the type that belongs to Elem. The UV flag goes
// into both look-ups, so that the layer found and the element taken from it follow the same rule.
// Null when the mesh has no such element.
template <class Elem> Elem* FirstMergeElement(DezMesh* mesh, const MergeKind<Elem>& kind)
{
    DezLayer* layer = mesh->GetLayer(0, kind.mType, kind.mUV);
    return layer ? static_cast<Elem*>(layer->GetLayerElementOfType(kind.mType, kind.mUV)) : nullptr;
}

/// Appends each source's values of one element kind to a new element of the merged mesh, when the sources agree.
template <class Elem, class T>
void MergeElement(const std::vector<DezMesh*>& sources, const std::vector<DezAMatrix>& normalMatrices,
                  DezMesh* merged, const MergeKind<Elem>& kind, const char* name)
{
    // An empty list of mappings does two things: it lifts the limit on the mapping and lets
    // sources lack the element.
    const bool allowMissing = kind.mAccepted.empty();
    E::EMappingMode mapping = E::eNone;
    bool any = false;
    // This pass only checks. Nothing is created until the sources are known to agree, so a
    // mismatch simply leaves the merged mesh without this element.
    for (DezMesh* source : sources)
    {
        Elem* element = FirstMergeElement(source, kind);
        if (!element)
        {
            if (allowMissing)
                continue;
            return;
        }
        // The first element found fixes the mapping that the others have to share.
        if (!any)
            mapping = element->GetMappingMode();
        any = true;
        if (element->GetMappingMode() != mapping)
            return;
        if (!allowMissing && std::find(kind.mAccepted.begin(), kind.mAccepted.end(), mapping) == kind.mAccepted.end())
            return;
        if (kind.mUV && element->GetReferenceMode() != E::eIndexToDirect)
            return;
    }
    // A single value for a whole mesh cannot tell the sources apart once they are joined, so
    // all-same elements are not merged. Unhandled mappings, counted as -1, must stop here too,
    // before the count is used as a size.
    if (!any || mapping == E::eAllSame || EntriesFor(*merged, mapping) < 0)
        return;
    std::vector<T> values;
    values.reserve(static_cast<size_t>(EntriesFor(*merged, mapping)));
    for (size_t s = 0; s < sources.size(); ++s)
    {
        // Each source adds exactly as many values as it has entries, which keeps the following
        // sources in step. If a source of 4 polygons has the element and one of 6 lacks it, a
        // by-polygon element gets 4 values and then 6 zeros.
        const long long count = EntriesFor(*sources[s], mapping);
        Elem* element = FirstMergeElement(sources[s], kind);
        if (!element)
        {
            values.insert(values.end(), static_cast<size_t>(count), T{});
            continue;
        }
        const ElementReader<T> read(*element);
        for (long long i = 0; i < count; ++i)
        {
            T value = read(i);
            // Only vector values can be multiplied, so the branch is compiled for that type alone;
            // at run time the kind decides. The matrix is taken by the source's position, so both
            // lists must have the same order.
            if constexpr (std::is_same_v<T, DezVector4>)
                if (kind.mTransform)
                    value = normalMatrices[s].MultT(value);
            values.push_back(value);
        }
    }
    if (!merged->GetLayer(0))
        merged->CreateLayer();
    Elem* element = Elem::Create(merged, name);
    element->SetMappingMode(mapping);
    // The reader has already resolved the sources' indices, so there is one value per entry and
    // direct mode suffices. UV sets stay indexed and get the identity 0, 1, 2 and so on.
    element->SetReferenceMode(kind.mUV ? E::eIndexToDirect : E::eDirect);
    WriteAll(element->GetDirectArray(), values);
    if (kind.mUV)
    {
        std::vector<int> identity(values.size());
        for (size_t i = 0; i < identity.size(); ++i)
            identity[i] = static_cast<int>(i);
        WriteAll(element->GetIndexArray(), identity);
        // The test on mUV happens at run time, so this line is compiled for all element kinds,
        // including those unrelated to UVs, where a static_cast would not compile. It runs only
        // when the kind is a UV set.
        merged->GetLayer(0)->SetUVs(reinterpret_cast<DezLayerElementUV*>(element), E::eTextureDiffuse);
    }
    else
        merged->GetLayer(0)->SetLayerElementOfType(element, kind.mType);
}

/// The material index each polygon of the source shows (first material element, by polygon or all same); -1 none.
std::vector<int> PolygonMaterials(DezMesh* mesh)
{
    // Entries start at -1 and keep it when the mesh has no material element, or one mapped other
    // than by polygon or all same.
    std::vector<int> out(static_cast<size_t>(std::max(mesh->GetPolygonCount(), 0)), -1);
    DezLayer* layer = mesh->GetLayer(0, E::eMaterial);
    DezLayerElementMaterial* m = layer ? layer->GetMaterials() : nullptr;
    if (!m)
        return out;
    const std::vector<int> index = ReadAll(m->GetIndexArray());
    for (size_t p = 0; p < out.size(); ++p)
    {
        if (m->GetMappingMode() == E::eByPolygon)
            out[p] = geometryconversion::ValueAt(index, static_cast<long long>(p));
        else if (m->GetMappingMode() == E::eAllSame)
            out[p] = index.empty() ? -1 : index[0];
    }
    return out;
}

/// Appends the value of a source element at an entry to the new element (and its position to its index array).
template <class T> void AppendElementValue(DezLayerElementTemplate<T>& target, const DezLayerElementTemplate<T>& source, int entry)
{
    // The entry is resolved through the source's indices, and the value is then stored afresh in
    // the target. Values shared in the source are thus repeated: two corners using direct value 3
    // give two direct values here.
    if (source.GetReferenceMode() == E::eIndexToDirect)
    {
        const auto& index = source.GetIndexArray();
        entry = entry >= 0 && entry < index.GetCount() ? index.GetAt(entry) : -1;
    }
    const T value = source.GetDirectArray().GetAt(entry);
    auto& direct = target.GetDirectArray();
    // The count before the append is the position of the new value, which is what the target's
    // index array has to hold.
    const int position = direct.GetCount();
    direct.Add(value);
    if (target.GetReferenceMode() == E::eIndex || target.GetReferenceMode() == E::eIndexToDirect)
        target.GetIndexArray().Add(position);
}

/// The per-corner rule of the layer-element copying for one pair of elements.
template <class T>
void CopyCornerValue(DezLayerElementTemplate<T>* target, const DezLayerElementTemplate<T>* source, int polygon,
                int controlPoint, int polygonVertex, bool controlPointDone, bool polygonLevel)
{
    if (!target || !source)
        return;
    const E::EMappingMode s = source->GetMappingMode();
    const E::EMappingMode t = target->GetMappingMode();
    // By-polygon values are appended in a separate call per polygon; doing it in the corner calls
    // would add the value once for each corner.
    if (polygonLevel)
    {
        if (s == E::eByPolygon && t == E::eByPolygon)
            AppendElementValue(*target, *source, polygon);
        return;
    }
    // A point shared by several polygons gives its value at its first use only. The values then
    // follow the order in which the new mesh receives its points.
    if (!controlPointDone && s == E::eByControlPoint && t == E::eByControlPoint)
        AppendElementValue(*target, *source, controlPoint);
    if (s == E::eByPolygonVertex && t == E::eByPolygonVertex)
        AppendElementValue(*target, *source, polygonVertex);
}

// The column types that the user data helpers read and write through untyped arrays; columns of
// other types are passed over by them.
bool IsUserDataValueType(EDezType type)
{
    return type == eDezBool || type == eDezInt || type == eDezFloat || type == eDezDouble;
}

/// Empties every bool, int, float and double column of the element.
void EmptyUserDataColumns(DezLayerElementUserData& element)
{
    // Called on an element created from another one, so that the values appended afterwards start
    // at position 0 of each column.
    for (int column = 0; column < element.GetDataCount(); ++column)
        if (IsUserDataValueType(element.GetDataType(column).GetType()))
            if (void* array = element.GetDirectArrayVoid(column))
                static_cast<DezLayerElementArray*>(array)->Resize(0);
}

/// Appends a source column's value at an item to the target's column of the same index; the target
/// column's count before the append, or -1 (bad column or item, or a type other than bool, int, float, double).
int AppendUserDataValue(const DezLayerElementUserData& source, DezLayerElementUserData& target, int column, int item)
{
    // Source and target need the same column number and type, since the value travels as raw bytes
    // through one buffer. On a -1 nothing has been appended, and the caller decides whether to
    // fill the gap.
    if (column < 0 || column >= source.GetDataCount() || column >= target.GetDataCount())
        return -1;
    auto* from = static_cast<DezLayerElementArray*>(source.GetDirectArrayVoid(column));
    auto* to = static_cast<DezLayerElementArray*>(target.GetDirectArrayVoid(column));
    const EDezType type = source.GetDataType(column).GetType();
    if (!from || !to || !IsUserDataValueType(type) ||
        target.GetDataType(column).GetType() != type || item < 0 || item >= from->GetCount())
        return -1;
    double value[2] = {0, 0}; // room for the largest of the four types
    // GetAt takes the address of a pointer to the buffer, so the pointer needs a variable of its
    // own.
    void* slot = value;
    from->GetAt(item, &slot, type);
    const int count = to->GetCount();
    to->Add(value, type);
    return count;
}

/// The per-corner rule for user data, column by column.
void CopyUserDataCorner(DezLayerElementUserData* target, const DezLayerElementUserData* source, int polygon,
                        int controlPoint, int polygonVertex, bool controlPointDone, bool polygonLevel)
{
    if (!target || !source)
        return;
    const E::EMappingMode s = source->GetMappingMode();
    const E::EMappingMode t = target->GetMappingMode();
    // An element has one mapping, so at most one of the cases below gives an entry. It stays -1
    // when the mappings differ, when the call is for the other level, or when the point's value
    // was already copied.
    int entry = -1;
    if (polygonLevel)
        entry = s == E::eByPolygon && t == E::eByPolygon ? polygon : -1;
    else if (!controlPointDone && s == E::eByControlPoint && t == E::eByControlPoint)
        entry = controlPoint;
    else if (s == E::eByPolygonVertex && t == E::eByPolygonVertex)
        entry = polygonVertex;
    if (entry < 0)
        return;
    if (source->GetReferenceMode() == E::eIndexToDirect)
    {
        const auto& index = source->GetIndexArray();
        // An index outside the array becomes -1, which AppendUserDataValue refuses, so nothing is
        // appended for it.
        entry = entry < index.GetCount() ? index.GetAt(entry) : -1;
    }
    const bool indexed = target->GetReferenceMode() == E::eIndex || target->GetReferenceMode() == E::eIndexToDirect;
    for (int column = 0; column < source->GetDataCount(); ++column)
    {
        const int added = AppendUserDataValue(*source, *target, column, entry);
        if (added != -1 && indexed)
            target->GetIndexArray().Add(added);
    }
}

/// The user data of the first layer holding one; null when none.
const DezLayerElementUserData* FirstUserData(DezMesh* mesh)
{
    DezLayer* layer = mesh->GetLayer(0, E::eUserData);
    return layer ? layer->GetUserData() : nullptr;
}

/// User data of the sources appended column by column, when those that have it agree on mapping,
/// column types and names; sources without it give zeros.
void MergeUserData(const std::vector<DezMesh*>& sources, DezMesh* merged)
{
    const DezLayerElementUserData* first = nullptr;
    for (DezMesh* mesh : sources)
    {
        const DezLayerElementUserData* user = FirstUserData(mesh);
        // The first source with user data becomes the pattern the others are compared with.
        // Sources without it are passed over here and filled with zeros later.
        if (!user || !first)
        {
            first = first ? first : user;
            continue;
        }
        if (user->GetMappingMode() != first->GetMappingMode() || user->GetDataCount() != first->GetDataCount())
            return;
        // Columns are matched by position, so type and name must agree one by one: the same two
        // columns in a different order count as a mismatch and nothing is merged.
        for (int c = 0; c < first->GetDataCount(); ++c)
            if (user->GetDataType(c).GetType() != first->GetDataType(c).GetType() ||
                std::string(user->GetDataName(c)) != first->GetDataName(c))
                return;
    }
    const E::EMappingMode mapping = first ? first->GetMappingMode() : E::eNone;
    if (!first || mapping == E::eAllSame || EntriesFor(*merged, mapping) < 0)
        return;
    // Creating from the first source's element brings over its column layout. Mapping, reference
    // mode, indices and values are then reset, as the values of all sources, the first included,
    // are appended below.
    DezLayerElementUserData* made = DezLayerElementUserData::Create(merged, *first);
    made->SetName(first->GetName());
    made->SetMappingMode(mapping);
    made->SetReferenceMode(E::eDirect);
    made->GetIndexArray().Clear();
    EmptyUserDataColumns(*made);
    if (!merged->GetLayer(0))
        merged->CreateLayer();
    merged->GetLayer(0)->SetUserData(made);
    // Each source appends one item per entry to each column of a supported type, in the order of
    // the sources, so the columns line up with the merged points, corners or polygons.
    for (DezMesh* mesh : sources)
    {
        const DezLayerElementUserData* user = FirstUserData(mesh);
        const long long count = EntriesFor(*mesh, mapping);
        // Indices are resolved while reading, which lets the merged element use direct mode
        // whatever the sources use.
        std::vector<int> index;
        if (user && user->GetReferenceMode() == E::eIndexToDirect)
            index = ReadAll(user->GetIndexArray());
        for (int c = 0; c < made->GetDataCount(); ++c)
        {
            auto* to = static_cast<DezLayerElementArray*>(made->GetDirectArrayVoid(c));
            const EDezType type = made->GetDataType(c).GetType();
            if (!to || !IsUserDataValueType(type))
                continue;
            for (long long i = 0; i < count; ++i)
            {
                const int item = user && user->GetReferenceMode() == E::eIndexToDirect
                                     ? geometryconversion::ValueAt(index, i)
                                     : static_cast<int>(i);
                // A source without user data, or an entry that cannot be read, still adds a zero.
                // Skipping it would shift the values that follow onto the wrong entries.
                if (!user || AppendUserDataValue(*user, *made, c, item) == -1)
                {
                    double zero[2] = {0, 0};
                    to->Add(zero, type);
                }
            }
        }
    }
}

} // namespace

// ---- Layer element copying

bool DezGeometryConverter::CreateAndCopyLayerElement(DezMesh* newMesh, DezMesh* source)
{
    // Prepares empty elements with the mapping, reference mode and name of the source's. Their
    // values come later from SetLayerElements as the new mesh receives its corners, so this has to
    // run before the first polygon is added. Layers are paired by number, which SetLayerElements
    // relies on.
    if (!newMesh || !source)
        return false;
    for (int l = 0; l < source->GetLayerCount(); ++l)
    {
        const DezLayer* from = source->GetLayer(l);
        // Adds layers until number l exists; a failed creation ends the call, as the loop would
        // otherwise make no progress.
        while (newMesh->GetLayerCount() <= l)
            if (newMesh->CreateLayer() < 0)
                return false;
        DezLayer* to = newMesh->GetLayer(l);
        if (!from || !to)
            return false;
        auto prepare = [&](const DezLayerElement* element, DezLayerElement* made) {
            made->SetMappingMode(element->GetMappingMode());
            made->SetReferenceMode(element->GetReferenceMode());
            made->SetName(element->GetName());
        };
        if (const DezLayerElementNormal* e = from->GetNormals())
        {
            auto* made = DezLayerElementNormal::Create(newMesh, "");
            prepare(e, made);
            to->SetNormals(made);
        }
        if (const DezLayerElementVertexColor* e = from->GetVertexColors())
        {
            auto* made = DezLayerElementVertexColor::Create(newMesh, "");
            prepare(e, made);
            to->SetVertexColors(made);
        }
        // Walks the UV channels by number, which needs the enumerators from diffuse to
        // displacement to be consecutive.
        for (int c = E::eTextureDiffuse; c <= E::eTextureDisplacement; ++c)
            if (const DezLayerElementUV* e = from->GetUVs(static_cast<E::EType>(c)))
            {
                auto* made = DezLayerElementUV::Create(newMesh, "");
                prepare(e, made);
                to->SetUVs(made, static_cast<E::EType>(c));
            }
        if (const DezLayerElementMaterial* e = from->GetMaterials())
        {
            auto* made = DezLayerElementMaterial::Create(newMesh, "");
            prepare(e, made);
            // Replaces the modes just copied: a split mesh shows one material, so a single index
            // covers all its polygons. SplitMeshPerMaterial then writes the real slot over the 0
            // in the first layer.
            made->SetMappingMode(E::eAllSame);
            made->SetReferenceMode(E::eIndexToDirect);
            WriteAll(made->GetIndexArray(), std::vector<int>{0});
            to->SetMaterials(made);
        }
        if (const DezLayerElementUserData* e = from->GetUserData())
        {
            DezLayerElementUserData* made = DezLayerElementUserData::Create(newMesh, *e);
            prepare(e, made);
            // The indices belong to the source's entries; new ones are added with each value, so
            // old ones must not remain in front of them.
            made->GetIndexArray().Clear();
            EmptyUserDataColumns(*made);
            to->SetUserData(made);
        }
    }
    return true;
}

// Expects one call per corner with polygonLevel false, and one per polygon with it true.
// controlPointDone tells whether the point already has its place in the new mesh, and
// polygonVertex is the corner's position in the source's vertex array. The calls have to follow
// the order in which corners and points are added, because values are only appended.
bool DezGeometryConverter::SetLayerElements(DezMesh* newMesh, DezMesh* source, int polygon, int corner,
                                            int polygonVertex, bool controlPointDone, bool polygonLevel)
{
    if (!newMesh || !source)
        return false;
    // The point number is read from the source, not from the new mesh, since it selects the entry
    // in the source's by-point elements.
    const int controlPoint = source->GetPolygonVertex(polygon, corner);
    if (controlPoint < 0)
        return false;
    // Only layers present in both meshes can be paired.
    const int layers = std::min(newMesh->GetLayerCount(), source->GetLayerCount());
    for (int l = 0; l < layers; ++l)
    {
        DezLayer* to = newMesh->GetLayer(l);
        const DezLayer* from = source->GetLayer(l);
        if (!to || !from)
            continue;
        if (l == 0)
            CopyCornerValue<DezVector4>(to->GetNormals(), from->GetNormals(), polygon, controlPoint, polygonVertex,
                                   controlPointDone, polygonLevel);
        CopyCornerValue<DezColor>(to->GetVertexColors(), from->GetVertexColors(), polygon, controlPoint, polygonVertex,
                             controlPointDone, polygonLevel);
        for (int c = E::eTextureDiffuse; c <= E::eTextureDisplacement; ++c)
            CopyCornerValue<DezVector2>(to->GetUVs(static_cast<E::EType>(c)), from->GetUVs(static_cast<E::EType>(c)),
                                   polygon, controlPoint, polygonVertex, controlPointDone, polygonLevel);
        CopyUserDataCorner(to->GetUserData(), from->GetUserData(), polygon, controlPoint, polygonVertex,
                           controlPointDone, polygonLevel);
    }
    return true;
}

namespace
{

// The polygons of the sources, then their edges, in the merged mesh: corners shifted by
// their source's offset. A corner naming no point of its source becomes -1 (a bad
// polygon, which RemoveBadPolygonsFromMeshes takes away), never a point of another
// source; it keeps its place, so values per corner stay in step.
void MergePolygonsAndEdges(const std::vector<DezMesh*>& sources, const std::vector<int>& offsets, DezMesh& mergedMesh)
{
    DezMesh* merged = &mergedMesh;
    // Taken before appending, so that the material indices stored further down cover just the
    // polygons added here.
    const int before = merged->GetPolygonCount();
    for (size_t s = 0; s < sources.size(); ++s)
    {
        DezMesh* mesh = sources[s];
        const int points = mesh->GetControlPointsCount();
        const int corners = mesh->GetPolygonVertexCount();
        const int* vertices = mesh->GetPolygonVertices();
        for (int p = 0, polygons = mesh->GetPolygonCount(); p < polygons; ++p)
        {
            merged->AppendPolygon();
            const int first = mesh->GetPolygonVertexIndex(p);
            for (int j = 0, size = mesh->GetPolygonSize(p); j < size; ++j)
            {
                // The sum is formed in 64 bits, so a large start index cannot overflow before it
                // is compared with the corner count.
                const long long position = static_cast<long long>(first) + j;
                const int c = first >= 0 && position < corners ? vertices[position] : -1;
                // With sources of 8 and 4 points the offsets are 0 and 8: corner 3 of the second
                // becomes 11. Corner 5 of the second names no point there and becomes -1, instead
                // of turning into 13.
                merged->AddPolygon(c >= 0 && c < points ? c + offsets[s] : -1);
            }
            merged->EndPolygon();
        }
    }
    // The polygons' (empty) material indices, as a polygon begun without one stores them.
    merged->StorePolygonIndices(nullptr, nullptr, merged->GetPolygonCount() - before, false);
    // Edges after every polygon, with one look-up table for the whole merge.
    bool anyEdges = false;
    // The edge table is begun and ended only if a source has edges to add.
    for (DezMesh* mesh : sources)
        anyEdges = anyEdges || mesh->GetMeshEdgeCount() > 0;
    if (anyEdges)
    {
        merged->BeginAddMeshEdgeIndex();
        for (size_t s = 0; s < sources.size(); ++s)
        {
            DezMesh* mesh = sources[s];
            const int edges = mesh->GetMeshEdgeCount();
            if (edges <= 0)
                continue;
            const int points = mesh->GetControlPointsCount();
            // The source's edge look-up is opened for the whole loop and closed after it, matching
            // the table kept open on the merged mesh.
            mesh->BeginGetMeshEdgeVertices();
            for (int e = 0; e < edges; ++e)
            {
                // Starting from -1 means that an edge whose ends are not filled in fails the range
                // test and is left out.
                int start = -1, end = -1;
                mesh->GetMeshEdgeVertices(e, start, end);
                if (start >= 0 && start < points && end >= 0 && end < points)
                    merged->AddMeshEdgeIndex(start + offsets[s], end + offsets[s], false);
            }
            mesh->EndGetMeshEdgeVertices();
        }
        merged->EndAddMeshEdgeIndex();
    }
}

// The sources' skins as one: clusters of the same link share one merged cluster, their
// points shifted by their source's offset.
void MergeSkins(const std::vector<DezMesh*>& sources, const std::vector<int>& offsets, DezMesh& mergedMesh,
                DezScene* scene)
{
    DezMesh* merged = &mergedMesh;
    DezSkin* mergedSkin = nullptr;
    // Keyed by the link node itself, not by its name, so two bones with the same name keep
    // separate clusters. Clusters without a link share the null key and end up in one.
    std::unordered_map<const DezNode*, DezCluster*> clusterOfLink;
    for (size_t s = 0; s < sources.size(); ++s)
    {
        // Only the first skin of a source takes part.
        DezDeformer* deformer = sources[s]->GetDeformer(0, DezDeformer::eSkin);
        if (!deformer || !deformer->Is<DezSkin>())
            continue;
        auto* skin = static_cast<DezSkin*>(deformer);
        // The skin is created when the first skinned source turns up, so merging unskinned meshes
        // adds no deformer.
        if (!mergedSkin)
        {
            mergedSkin = DezSkin::Create(scene, "");
            merged->AddDeformer(mergedSkin);
        }
        const int points = sources[s]->GetControlPointsCount();
        for (int c = 0; c < skin->GetClusterCount(); ++c)
        {
            DezCluster* cluster = skin->GetCluster(c);
            if (!cluster)
                continue;
            // The look-up inserts a null entry for a new link, and the reference lets the cluster
            // created below be stored straight into the map.
            DezCluster*& target = clusterOfLink[cluster->GetLink()];
            const bool fresh = !target;
            if (fresh)
            {
                target = DezCluster::Create(scene, cluster->GetName());
                // The first cluster met for a link supplies the settings. Its points are then
                // dropped, because they carry the source's numbers and are added again with the
                // offset. Its transform returns to the default matrix, as the merged points
                // already contain their node's total matrix.
                target->Copy(*cluster);
                target->SetControlPointIWCount(0);
                target->SetTransformMatrix(DezAMatrix());
                mergedSkin->AddCluster(target);
            }
            const int* indices = cluster->GetControlPointIndices();
            const double* weights = cluster->GetControlPointWeights();
            // Missing index or weight arrays end the loop at once. Points outside the source are
            // left out, since adding the offset could make them name a point of another source.
            for (int i = 0, n = cluster->GetControlPointIndicesCount(); i < n && indices && weights; ++i)
                if (indices[i] >= 0 && indices[i] < points)
                    target->AddControlPointIndex(indices[i] + offsets[s], weights[i]);
        }
    }
}

// When every node has materials: their union on the merged node, and each polygon's
// index in it.
void MergeMaterials(const std::vector<DezMesh*>& sources, const std::vector<DezNode*>& holders, DezNode& mergedNodeRef,
                    DezMesh& mergedMesh)
{
    DezNode* mergedNode = &mergedNodeRef;
    DezMesh* merged = &mergedMesh;
    // Materials are all or nothing: one node without any leaves the merged mesh without a material
    // element.
    bool allHaveMaterials = true;
    for (DezNode* node : holders)
        allHaveMaterials = allHaveMaterials && node->GetMaterialCount() > 0;
    if (allHaveMaterials)
    {
        std::vector<int> polygonMaterials;
        for (size_t s = 0; s < sources.size(); ++s)
        {
            // Translates a node's material slots into slots of the merged node, using what
            // AddMaterial returns. If the node's second material lands in slot 4, its polygons
            // with index 1 get 4; an index that names no slot becomes -1.
            std::vector<int> unionIndex;
            for (int k = 0; k < holders[s]->GetMaterialCount(); ++k)
                unionIndex.push_back(mergedNode->AddMaterial(holders[s]->GetMaterial(k)));
            // The polygons are visited by source and then by number, the order in which
            // MergePolygonsAndEdges appended them, so entry p describes merged polygon p.
            for (int k : PolygonMaterials(sources[s]))
                polygonMaterials.push_back(k >= 0 && k < static_cast<int>(unionIndex.size()) ? unionIndex[size_t(k)]
                                                                                              : -1);
        }
        if (!merged->GetLayer(0))
            merged->CreateLayer();
        DezLayerElementMaterial* m = DezLayerElementMaterial::Create(merged, "");
        m->SetMappingMode(E::eByPolygon);
        m->SetReferenceMode(E::eIndexToDirect);
        merged->GetLayer(0)->SetMaterials(m);
        WriteAll(m->GetIndexArray(), polygonMaterials);
    }
}

} // namespace

/// The node's global transform (source pivot set, infinite time) times its geometric offset.
DezAMatrix ComputeTotalMatrix(DezNode* node)
{
    DezAMatrix offset;
    offset.SetT(node->GetGeometricTranslation(DezNode::eSourcePivot));
    offset.SetR(node->GetGeometricRotation(DezNode::eSourcePivot));
    offset.SetS(node->GetGeometricScaling(DezNode::eSourcePivot));
    // The offset stands on the right so that it acts on a point first and the node's global
    // transform after it.
    return node->EvaluateGlobalTransform(DezTimeInfinite, DezNode::eSourcePivot) * offset;
}

// ---- Merging

DezNode* DezGeometryConverter::MergeMeshes(const DezArray<DezNode*>& nodes, const char* name, DezScene* scene)
{
    // Builds the merged mesh in a fixed order: points, polygons and edges, skins, materials, then
    // the other layer elements. The elements come last because MergeElement and MergeUserData ask
    // the merged mesh for its entry counts. The sources are only read.
    if (nodes.GetCount() == 0 || !scene)
        return nullptr;
    DezNode* mergedNode = DezNode::Create(scene, name ? name : "");
    DezMesh* merged = DezMesh::Create(scene, "");
    if (!mergedNode || !merged)
        return nullptr;
    mergedNode->AddNodeAttribute(merged);
    std::vector<DezMesh*> sources;
    std::vector<DezNode*> holders;
    // Sources and holders run in parallel, one entry per node. A mesh shown by two nodes therefore
    // appears twice, each time with the matrix of its own node. A null node or one without a mesh
    // ends the merge.
    for (int i = 0; i < nodes.GetCount(); ++i)
    {
        DezMesh* mesh = nodes[i] ? nodes[i]->GetMesh() : nullptr;
        if (!mesh)
            return nullptr;
        sources.push_back(mesh);
        holders.push_back(nodes[i]);
    }

    // Offsets are running sums: sources with 8, 4 and 10 points start at 0, 8 and 12. The sum is
    // kept in 64 bits and compared with the largest int before the offsets are used or memory is
    // sized.
    long long total = 0;
    std::vector<int> offsets;
    for (DezMesh* mesh : sources)
    {
        offsets.push_back(static_cast<int>(total));
        total += std::max(mesh->GetControlPointsCount(), 0);
    }
    if (total > 0x7fffffff)
        return nullptr;
    merged->InitControlPoints(static_cast<int>(total));
    std::vector<DezAMatrix> normalMatrices;
    DezVector4* out = merged->GetControlPoints();
    for (size_t s = 0; s < sources.size(); ++s)
    {
        const DezAMatrix matrix = ComputeTotalMatrix(holders[s]);
        // Normals need the inverse transpose to stay square to the surface under uneven scaling.
        // With x doubled, the normal (1, 1, 0) becomes (0.5, 1, 0), still at right angles to the
        // edge (1, -1, 0), which has become (2, -1, 0).
        normalMatrices.push_back(matrix.Inverse().Transpose());
        const int points = sources[s]->GetControlPointsCount();
        const DezVector4* in = sources[s]->GetControlPoints();
        for (int i = 0; i < points && in && out; ++i)
            out[offsets[s] + i] = matrix.MultT(in[i]);
    }

    // Polygons and edges, corners shifted by their source's offset.
    MergePolygonsAndEdges(sources, offsets, *merged);

    // Skins: clusters of the same link share one merged cluster.
    MergeSkins(sources, offsets, *merged, scene);

    // Materials, when every node has some: their union, and each polygon's index in it.
    MergeMaterials(sources, holders, *mergedNode, *merged);

    using M = E::EMappingMode;
    const std::vector<M> pointsCornersPolygons{E::eByControlPoint, E::eByPolygonVertex, E::eByPolygon};
    // Normals, tangents and binormals set the last flag, so they turn with their node's matrix;
    // the other kinds hold values that do not depend on position and are copied as they are.
    MergeElement<DezLayerElementNormal, DezVector4>(sources, normalMatrices, merged,
                                                    {E::eNormal, false, pointsCornersPolygons, true}, "");
    MergeElement<DezLayerElementSmoothing, int>(sources, normalMatrices, merged,
                                                {E::eSmoothing, false, {E::eByPolygon, E::eByEdge}, false}, "");
    MergeElement<DezLayerElementUV, DezVector2>(sources, normalMatrices, merged,
                                                {E::eTextureDiffuse, true, {E::eByControlPoint, E::eByPolygonVertex},
                                                 false},
                                                "MergedUVSet0");
    MergeElement<DezLayerElementVertexColor, DezColor>(
        sources, normalMatrices, merged, {E::eVertexColor, false, {E::eByControlPoint, E::eByPolygonVertex}, false},
        "");
    MergeElement<DezLayerElementTangent, DezVector4>(sources, normalMatrices, merged,
                                                     {E::eTangent, false, {E::eByPolygonVertex, E::eByPolygon}, true},
                                                     "");
    MergeElement<DezLayerElementBinormal, DezVector4>(
        sources, normalMatrices, merged, {E::eBiNormal, false, {E::eByPolygonVertex, E::eByPolygon}, true}, "");
    MergeElement<DezLayerElementPolygonGroup, int>(
        sources, normalMatrices, merged, {E::ePolygonGroup, false, {E::eByPolygonVertex, E::eByPolygon}, false}, "");
    // Creases, holes and visibility pass an empty list of mappings, so one source having them is
    // enough; the others contribute zeros.
    MergeElement<DezLayerElementCrease, double>(sources, normalMatrices, merged, {E::eEdgeCrease, false, {}, false},
                                                "");
    MergeElement<DezLayerElementHole, bool>(sources, normalMatrices, merged, {E::eHole, false, {}, false}, "");
    MergeElement<DezLayerElementVisibility, bool>(sources, normalMatrices, merged, {E::eVisibility, false, {}, false},
                                                  "");
    MergeUserData(sources, merged);
    return mergedNode;
}

// ---- Splitting per material

bool DezGeometryConverter::SplitMeshesPerMaterial(DezScene* scene, bool replace)
{
    if (!scene)
        return false;
    // The meshes are gathered before the first split, because splitting adds meshes to the scene
    // and may destroy the old one, which would disturb a loop over the scene's own list.
    std::vector<DezMesh*> meshes;
    const DezCriteria criteria = DezCriteria::ObjectType(DezMesh::ClassId);
    for (int i = 0, n = scene->GetSrcObjectCount(criteria); i < n; ++i)
        if (auto* mesh = static_cast<DezMesh*>(scene->GetSrcObject(criteria, i)))
            meshes.push_back(mesh);
    bool result = true;
    for (DezMesh* mesh : meshes)
        result = SplitMeshPerMaterial(mesh, replace) && result;
    return result;
}

namespace
{

/// The first-layer elements of a target shape rebuilt for a split mesh from the old shape's.
template <class T>
void RebuildShapeElement(DezLayerElementTemplate<T>* element, const std::vector<int>& oldPoint,
                         const std::vector<int>& oldCorner)
{
    if (!element)
        return;
    // Reads copies of the arrays, so the element can be rewritten in place below.
    const ElementReader<T> read(*element);
    // Elements mapped by point or by corner follow the matching map; with other mappings the
    // element is left unchanged.
    const std::vector<int>* map = element->GetMappingMode() == E::eByControlPoint    ? &oldPoint
                                  : element->GetMappingMode() == E::eByPolygonVertex ? &oldCorner
                                                                                     : nullptr;
    if (!map)
        return;
    std::vector<T> values;
    values.reserve(map->size());
    // The map lists, for each new entry, the old one: a map of 5, 2 makes old value 5 the first
    // and old value 2 the second.
    for (int old : *map)
        values.push_back(read(old));
    // The values are already resolved, one per entry, so the old indices must go or they would be
    // applied a second time.
    element->SetReferenceMode(E::eDirect);
    element->GetIndexArray().Clear();
    WriteAll(element->GetDirectArray(), values);
}

// The part's skins keep the weights of its own points, renumbered by keep (-1: not in
// the part).
template <class Keep> void KeepSkinPoints(DezMesh& part, const Keep& keep)
{
    for (int d = 0; d < part.GetDeformerCount(DezDeformer::eSkin); ++d)
    {
        auto* skin = static_cast<DezSkin*>(part.GetDeformer(d, DezDeformer::eSkin));
        if (!skin)
            continue;
        // One filter serves both the skin's own blend weights and its clusters, which differ only
        // in how weights are read and added.
        auto filter = [&](auto* holder, auto getWeights, auto add) {
            const int n = holder->GetControlPointIndicesCount();
            const int* idx = holder->GetControlPointIndices();
            const double* w = getWeights(holder);
            std::vector<std::pair<int, double>> kept;
            // The surviving pairs are collected before the count is set to 0, since idx and w
            // point into the holder's own arrays, which that call empties.
            for (int i = 0; i < n && idx && w; ++i)
                if (const int j = keep(idx[i]); j >= 0)
                    kept.emplace_back(j, w[i]);
            holder->SetControlPointIWCount(0);
            for (const auto& [j, weight] : kept)
                add(holder, j, weight);
        };
        filter(
            skin, [](DezSkin* s) { return s->GetControlPointBlendWeights(); },
            [](DezSkin* s, int j, double w) { s->AddControlPointIndex(j, w); });
        for (int c = 0; c < skin->GetClusterCount(); ++c)
            if (DezCluster* cluster = skin->GetCluster(c))
                filter(
                    cluster, [](DezCluster* x) { return x->GetControlPointWeights(); },
                    [](DezCluster* x, int j, double w) { x->AddControlPointIndex(j, w); });
    }
}

// The part's target shapes keep the points (and the values per corner) of the part:
// oldPoint and oldCorner give each new point's and corner's source, keep renumbers a
// source point (-1: not in the part).
template <class Keep>
void KeepShapePoints(DezMesh& part, const std::vector<int>& oldPoint, const std::vector<int>& oldCorner,
                     const Keep& keep)
{
    for (int d = 0; d < part.GetDeformerCount(DezDeformer::eBlendShape); ++d)
    {
        auto* blend = static_cast<DezBlendShape*>(part.GetDeformer(d, DezDeformer::eBlendShape));
        // The null tests on blend and channel sit in the loop conditions, so a missing one just
        // gives no rounds.
        for (int c = 0; blend && c < blend->GetBlendShapeChannelCount(); ++c)
        {
            DezBlendShapeChannel* channel = blend->GetBlendShapeChannel(c);
            for (int t = 0; channel && t < channel->GetTargetShapeCount(); ++t)
            {
                DezShape* shape = channel->GetTargetShape(t);
                if (!shape)
                    continue;
                // The old positions are copied out because InitControlPoints resizes the very
                // array they are in.
                const std::vector<DezVector4> old(shape->GetControlPoints(),
                                                  shape->GetControlPoints() + shape->GetControlPointsCount());
                shape->InitControlPoints(static_cast<int>(oldPoint.size()));
                // The shape gets one position for each point of the part, in the part's order, so
                // shape and part stay matched point by point.
                for (size_t i = 0; i < oldPoint.size(); ++i)
                    shape->GetControlPoints()[i] = geometryconversion::ValueAt(old, oldPoint[i]);
                if (DezLayer* layer = shape->GetLayer(0))
                {
                    RebuildShapeElement<DezVector4>(layer->GetNormals(), oldPoint, oldCorner);
                    RebuildShapeElement<DezVector4>(layer->GetTangents(), oldPoint, oldCorner);
                    RebuildShapeElement<DezVector4>(layer->GetBinormals(), oldPoint, oldCorner);
                    RebuildShapeElement<DezColor>(layer->GetVertexColors(), oldPoint, oldCorner);
                    RebuildShapeElement<DezVector2>(layer->GetUVs(), oldPoint, oldCorner);
                }
                // Sparse indices keep the points present in the part, renumbered.
                std::vector<int> sparse;
                for (int i = 0; i < shape->GetControlPointIndicesCount(); ++i)
                    if (const int j = keep(shape->GetControlPointIndices()[i]); j >= 0)
                        sparse.push_back(j);
                // The renumbered list is complete before the shape's array is resized and
                // overwritten, as the loop above still reads from that array.
                shape->SetControlPointIndicesCount(static_cast<int>(sparse.size()));
                std::copy(sparse.begin(), sparse.end(), shape->GetControlPointIndices());
            }
        }
    }
}

} // namespace

// Makes one mesh per material slot in use and attaches it to the nodes holding the source. True
// also covers the cases with nothing to split: no by-polygon material, or fewer than two slots.
// False means the mesh has no node with geometry, or has material elements on more than one layer.
bool DezGeometryConverter::SplitMeshPerMaterial(DezMesh* mesh, bool replace)
{
    if (!mesh)
        return false;
    const std::vector<DezNode*> holders = geometryconversion::NodesOf(*mesh);
    DezNode* node = mesh->GetNode(0);
    if (holders.empty() || !node || !node->GetGeometry() || mesh->GetLayerCount(E::eMaterial) > 1)
        return false;
    DezLayer* materialLayer = mesh->GetLayer(0, E::eMaterial);
    DezLayerElementMaterial* materials = materialLayer ? materialLayer->GetMaterials() : nullptr;
    if (!materials || materials->GetMappingMode() != E::eByPolygon)
        return true;
    const int m = node->GetMaterialCount();
    const int polygons = mesh->GetPolygonCount();
    const std::vector<int> index = ReadAll(materials->GetIndexArray());
    std::vector<int> slotOf(static_cast<size_t>(std::max(polygons, 0)));
    std::vector<std::vector<int>> polygonsOf(static_cast<size_t>(std::max(m, 0)) + 1);
    for (int p = 0; p < polygons; ++p)
    {
        const int k = geometryconversion::ValueAt(index, p);
        // Slot m, one past the node's materials, collects the polygons whose index names none of
        // them. With two materials, the indices 0, 1, 5 and -1 go to slots 0, 1, 2 and 2.
        slotOf[size_t(p)] = k >= 0 && k < m ? k : m;
        polygonsOf[size_t(slotOf[size_t(p)])].push_back(p);
    }
    // Counts the node's materials, used or not, plus the extra slot if it holds polygons. Slots
    // without polygons are skipped later and give no mesh.
    const int slotCount = m + (polygonsOf[size_t(m)].empty() ? 0 : 1);
    if (slotCount < 2)
        return true;

    const int points = mesh->GetControlPointsCount();
    const int corners = mesh->GetPolygonVertexCount();
    const int* vertices = mesh->GetPolygonVertices();
    const DezVector4* positions = mesh->GetControlPoints();
    // CreateAndCopyLayerElement does not carry tangents over, so their presence is noted here and
    // they are generated for each part once it is complete.
    const bool tangents = mesh->GetLayer(0) && mesh->GetLayer(0)->GetTangents();
    std::vector<int> newOf(static_cast<size_t>(std::max(points, 0)), -1);
    // Holds the last slot that used a point. An entry of newOf counts only while the stamp equals
    // the current slot, which saves clearing both arrays for each part.
    std::vector<int> stamp(static_cast<size_t>(std::max(points, 0)), -1);
    std::vector<DezMesh*> made;
    for (int k = 0; k <= m; ++k)
    {
        const std::vector<int>& list = polygonsOf[size_t(k)];
        if (list.empty())
            continue;
        const std::string name = std::string(node->GetName()) + "_Material" + std::to_string(k);
        DezMesh* part = DezMesh::Create(mManager, name.c_str());
        if (!part)
            continue;
        if (DezScene* scene = mesh->GetScene())
            scene->ConnectSrcObject(part);
        // Nodes sharing the source all receive the part, so instances keep showing the same
        // geometry.
        for (DezNode* holder : holders)
            holder->AddNodeAttribute(part);
        // The empty elements have to exist before the corners are added, because SetLayerElements
        // appends values only to elements it finds.
        CreateAndCopyLayerElement(part, mesh);
        // The part keeps the slot number k, as the node's material list does not change. For the
        // extra slot this is m, which names no material.
        if (DezLayer* layer = part->GetLayer(0))
            if (DezLayerElementMaterial* own = layer->GetMaterials())
                WriteAll(own->GetIndexArray(), std::vector<int>{k});

        // Points in order of first use; the map back to the old points serves skins and shapes.
        std::vector<int> oldPoint;
        // Records the source position of each corner kept, so that KeepShapePoints can pick the
        // shapes' per-corner values in the same order.
        std::vector<int> oldCorner;
        for (int p : list)
        {
            const int first = mesh->GetPolygonVertexIndex(p);
            part->BeginPolygon(-1, -1, -1, false);
            bool any = false;
            for (int j = 0, size = mesh->GetPolygonSize(p); j < size; ++j)
            {
                const long long position = static_cast<long long>(first) + j;
                const int c = first >= 0 && position < corners ? vertices[position] : -1;
                if (c < 0 || c >= points)
                    continue; // a corner naming no point is skipped
                // Taken before the stamp is updated: it tells SetLayerElements whether the point's
                // values were already appended for this part.
                const bool done = stamp[size_t(c)] == k;
                if (!done)
                {
                    stamp[size_t(c)] = k;
                    // The next free number is the count of points so far. If a part's polygons
                    // name points 7, 3, 7 and 9 in turn, these become 0, 1, 0 and 2.
                    newOf[size_t(c)] = static_cast<int>(oldPoint.size());
                    oldPoint.push_back(c);
                    part->SetControlPointAt(positions[c], newOf[size_t(c)]);
                }
                part->AddPolygon(newOf[size_t(c)]);
                oldCorner.push_back(static_cast<int>(position));
                // The corner's own position in the source, so a skipped corner shifts nothing.
                SetLayerElements(part, mesh, p, j, static_cast<int>(position), done, false);
                any = true;
            }
            part->EndPolygon();
            // By-polygon values follow once the corners are done; a polygon that kept no corner
            // gets none.
            if (any)
                SetLayerElements(part, mesh, p, 0, first, true, true);
        }
        // Waits until all polygons and UVs are in place, since the tangents are generated from
        // them.
        if (tangents)
            part->GenerateTangentsDataForAllUVSets();

        // Deformers: copies of the source's, keeping only the points of this part.
        part->CopyDeformers(mesh);
        // Built from this part's points alone. newOf cannot be used here, because it still holds
        // numbers from earlier parts for points this one does not use.
        std::vector<int> newOfOld(static_cast<size_t>(std::max(points, 0)), -1);
        for (size_t i = 0; i < oldPoint.size(); ++i)
            newOfOld[size_t(oldPoint[i])] = static_cast<int>(i);
        auto keep = [&](int old) { return old >= 0 && old < points ? newOfOld[size_t(old)] : -1; };
        KeepSkinPoints(*part, keep);
        CopyShapeCurves(mesh->GetScene(), mesh, part);
        KeepShapePoints(*part, oldPoint, oldCorner, keep);
        made.push_back(part);
    }

    if (replace)
    {
        // The source is taken off each node that held it before it is destroyed, and the node's
        // default attribute goes back to the first one left.
        for (DezNode* holder : holders)
        {
            holder->RemoveNodeAttribute(mesh);
            holder->DefaultAttributeIndex.Set(0);
        }
        // Goes before the mesh is destroyed, as the shapes are reached through it.
        DestroyShapes(mesh, true);
        mesh->Destroy();
    }
    return true;
}

// ---- Scene clean-up

bool DezGeometryConverter::RecenterSceneToWorldCenter(DezScene* scene, double threshold)
{
    DezNode* root = scene ? scene->GetRootNode() : nullptr;
    if (!root || root->GetChildCount() == 0)
        return false;
    // The box is computed before anything is created or moved, so a false result, here or for a
    // centre nearer than the threshold, leaves the scene unchanged.
    DezVector4 min, max, center;
    if (!scene->ComputeBoundingBoxMinMaxCenter(min, max, center, false, DezTimeInfinite))
        return false;
    if (center.Length() < threshold)
        return false;
    DezNode* holder = DezNode::Create(scene, "Re-center Root Node");
    if (!holder)
        return false;
    // The new node moves its children by the opposite of the centre: (10, 0, -4) gives a
    // translation of (-10, 0, 4). The children's own transforms stay untouched.
    holder->LclTranslation.Set(DezDouble3(-center[0], -center[1], -center[2]));
    std::vector<DezNode*> children;
    // The children are listed first because removing one while walking the root's list would shift
    // the rest and skip some.
    for (int i = 0; i < root->GetChildCount(); ++i)
        children.push_back(root->GetChild(i));
    for (DezNode* child : children)
    {
        root->RemoveChild(child);
        holder->AddChild(child);
    }
    // Attached after the children have moved, so the new node is not in the list and cannot be put
    // under itself.
    root->AddChild(holder);
    return true;
}

// Walks the node tree and reports the nodes whose meshes lost polygons. The list is optional; when
// given, it is cleared even if the scene is null, so old entries do not remain.
void DezGeometryConverter::RemoveBadPolygonsFromMeshes(DezScene* scene, DezArray<DezNode*>* nodes)
{
    if (nodes)
        nodes->Clear();
    if (!scene || !scene->GetRootNode())
        return;
    // An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack. Children
    // are pushed last to first and thus come off in their own order.
    std::vector<DezNode*> stack{scene->GetRootNode()};
    while (!stack.empty())
    {
        DezNode* node = stack.back();
        stack.pop_back();
        for (int i = node->GetChildCount() - 1; i >= 0; --i)
            stack.push_back(node->GetChild(i));
        DezMesh* mesh = node->GetMesh();
        if (!mesh || mesh->RemoveBadPolygons() <= 0)
            continue;
        // The node is recorded before the mesh may be destroyed below, so a listed node can be
        // left without its mesh.
        if (nodes)
            nodes->Add(node);
        bool empty = mesh->GetPolygonCount() == 0;
        for (int p = 0; !empty && p < mesh->GetPolygonCount(); ++p)
            empty = mesh->GetPolygonSize(p) < 3;
        if (empty)
            mesh->Destroy();
    }
}

} // namespace diviva
