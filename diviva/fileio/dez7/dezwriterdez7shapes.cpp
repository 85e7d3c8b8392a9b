// Blend-shape targets written as differences from their base geometry: the legacy
// form (moved points and normal offsets), the extended form (points relative or
// absolute, layer elements as differences), and the channel weights of the oldest
// target moved onto the base geometry.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezscene.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace diviva
{

namespace
{
// Largest difference per component at which vectors and colours count as equal, also handed to the
// search for moved points. A normal component off by 5e-7 is unchanged, one off by 2e-6 is not.
// UVs don't use it; they are compared exactly.
constexpr double kPointTolerance = 1e-6;

/// The items of an element array as raw doubles (`width` per item), copied out.
std::vector<double> ReadDoubles(DezLayerElementArray& array, EDezType type, int width)
{
    const int count = array.GetCount();
    std::vector<double> values;
    if (count <= 0)
        return values;
    void* data = array.GetLocked(DezLayerElementArray::eReadLock, type);
    // A failed lock gives the same empty result as an empty array. ConvertLayerElementToDeltas
    // then finds every source index out of range and treats the items as unchanged.
    if (!data)
        return values;
    const double* d = static_cast<const double*>(data);
    // The copy must outlive the lock, because Replace later clears the very array the shape's
    // values came from. Three items of width 4 give 12 doubles.
    values.assign(d, d + static_cast<size_t>(count) * static_cast<size_t>(width));
    array.Release(&data, type);
    return values;
}

/// The direct and index arrays of an element of a shape value kind.
DezLayerElementArray& DirectArray(DezLayerElement* e, EShapeValueKind kind)
{
    // The kind alone picks the template type for the cast and nothing checks it at run time, so
    // the caller must pass the kind that fits the element. Vectors are the fallback for anything
    // that is neither UV nor colour.
    if (kind == EShapeValueKind::eUV)
        return static_cast<DezLayerElementTemplate<DezVector2>*>(e)->GetDirectArray();
    if (kind == EShapeValueKind::eColor)
        return static_cast<DezLayerElementTemplate<DezColor>*>(e)->GetDirectArray();
    return static_cast<DezLayerElementTemplate<DezVector4>*>(e)->GetDirectArray();
}

DezLayerElementArray& IndexArray(DezLayerElement* e, EShapeValueKind kind)
{
    if (kind == EShapeValueKind::eUV)
        return static_cast<DezLayerElementTemplate<DezVector2>*>(e)->GetIndexArray();
    if (kind == EShapeValueKind::eColor)
        return static_cast<DezLayerElementTemplate<DezColor>*>(e)->GetIndexArray();
    return static_cast<DezLayerElementTemplate<DezVector4>*>(e)->GetIndexArray();
}

// Integer counterpart of ReadDoubles, used for index arrays: one value per item, and an empty
// vector when there are no items or the lock fails.
std::vector<int> ReadInts(DezLayerElementArray& array)
{
    const int count = array.GetCount();
    std::vector<int> values;
    if (count <= 0)
        return values;
    void* data = array.GetLocked(DezLayerElementArray::eReadLock, eDezInt);
    if (!data)
        return values;
    const int* d = static_cast<const int*>(data);
    values.assign(d, d + count);
    array.Release(&data, eDezInt);
    return values;
}

// Swaps the whole content of an array. Here count is in items while values holds single
// components, so the two differ for direct arrays: two normals are 8 doubles with a count of 2,
// and 64 bytes are copied. The caller must keep values.size() equal to count times the item width,
// since the copy length comes from the vector.
template <class T> void Replace(DezLayerElementArray& array, EDezType type, const std::vector<T>& values, int count)
{
    array.Clear();
    // With nothing to store the array stays cleared, which happens to the direct array when no
    // item of the shape differs from its base.
    if (count == 0)
        return;
    array.SetCount(count);
    void* data = array.GetLocked(DezLayerElementArray::eReadWriteLock, type);
    if (!data)
        return;
    std::memcpy(data, values.data(), values.size() * sizeof(T));
    array.Release(&data, type);
}
} // namespace

// Picks the form of the target. A shape without a base geometry has nothing to be compared with
// and is refused before any field is written.
bool DezWriterDez7_Impl::WriteShape(DezShape& shape)
{
    DezGeometry* base = shape.GetBaseGeometry();
    if (!base)
        return false;
    // Either condition is enough: target 201800 gets the legacy form for any shape, while target
    // 202000 gets it only for a shape flagged as legacy style.
    if (mTargetVersion <= 201899 || shape.IsLegacyStyle())
        return WriteLegacyShape(*base, shape, mTargetVersion);
    return WriteExtendedShape(*base, shape);
}

// Finds the moved points once and passes the same list to the points and the normals, so both
// sections describe the same points in the same order.
bool DezWriterDez7_Impl::WriteLegacyShape(DezGeometry& base, DezShape& shape, int version)
{
    // For 201100 the shape is nested in its own named Shape block. Other versions write a version
    // field straight into whatever record is open.
    if (version == 201100)
    {
        mIO->FieldWriteBegin("Shape");
        mIO->FieldWriteC(shape.GetName());
        mIO->FieldWriteBlockBegin();
    }
    else
        mIO->FieldWriteI("Version", 100);
    std::vector<int> list;
    FindShapeValidIndices(base, shape, list);
    // The last argument keeps the legacy form relative, even for a shape that is in absolute mode.
    WriteShapeControlPoints(base, shape, list, false);
    WriteShapeLegacyAttributes(base, shape, list);
    // Has to mirror the condition at the top, or the block would be left open or closed without
    // having been opened.
    if (version == 201100)
    {
        mIO->FieldWriteBlockEnd();
        mIO->FieldWriteEnd();
    }
    return true;
}

// Differs from the legacy form in its version number, in honouring the shape's absolute mode, and
// in writing whole layer elements in place of offsets for the listed points.
bool DezWriterDez7_Impl::WriteExtendedShape(DezGeometry& base, DezShape& shape)
{
    mIO->FieldWriteI("Version", 101);
    std::vector<int> list;
    FindShapeValidIndices(base, shape, list);
    WriteShapeControlPoints(base, shape, list, shape.IsAbsoluteMode());
    // The result is ignored on purpose of the flow: a shape without layer elements, or on a base
    // that is not a mesh, is still complete with its points alone.
    WriteShapeAttributes(base, shape);
    return true;
}

bool DezWriterDez7_Impl::FindShapeValidIndices(DezGeometry& base, DezShape& shape, std::vector<int>& list)
{
    return DezFindShapeValidIndices(base, shape, list, kPointTolerance);
}

bool DezWriterDez7_Impl::WriteShapeControlPoints(DezGeometry& base, DezShape& shape, const std::vector<int>& list,
                                                 bool absolute)
{
    DezWriteShapeControlPoints(*mIO, base, shape, list, absolute);
    return true;
}

// Looks up the table by the mesh's address and fills it on a miss. A later change to the mesh's
// polygons would not reach a table already stored, so the base must stay unchanged during the
// write.
const std::vector<int>& DezWriterDez7_Impl::FirstCornerOfPoints(DezMesh& mesh)
{
    // Built once per base geometry and write: shapes of one base share it.
    auto found = mFirstCorners.find(&mesh);
    if (found != mFirstCorners.end())
        return found->second;
    std::vector<int>& table = mFirstCorners[&mesh];
    DezFirstCornerOfPoints(mesh, table);
    return table;
}

void DezWriterDez7_Impl::WriteShapeLegacyAttributes(DezGeometry& base, DezShape& shape, const std::vector<int>& list)
{
    // Hands over the whole cache, not one table, so the helper can share entries between shapes of
    // one base.
    DezWriteShapeLegacyNormals(*mIO, base, shape, list, mFirstCorners);
}

// Rewrites one kind of layer element in the copy so that only items differing from the base keep a
// value. Each layer's element ends up index-to-direct, with -1 for unchanged items. With three
// items of which the first equals the base, the index becomes -1, 0, 1 and the direct array holds
// two values. The copy is edited in place, so it must never be the scene's own shape.
bool DezWriterDez7_Impl::ConvertLayerElementToDeltas(EShapeValueKind kind, DezLayerElement::EType type, bool strict,
                                                      DezGeometry& base, DezShape& copy, bool pivotSpace,
                                                      bool skipDefault)
{
    if (!base.Is<DezMesh>())
        return true;
    const int width = kind == EShapeValueKind::eUV ? 2 : 4;
    const EDezType valueType = kind == EShapeValueKind::eUV ? eDezDouble2 : eDezDouble4;
    DezAMatrix pivot;
    base.GetPivot(pivot);
    const bool absolute = copy.IsAbsoluteMode();
    for (int i = 0; i < copy.GetLayerCount(); ++i)
    {
        DezLayer* copyLayer = copy.GetLayer(i, type);
        // The first layer index without this element ends the conversion successfully; higher
        // indices are not visited.
        if (!copyLayer)
            return true;
        DezLayer* baseLayer = base.GetLayer(i, type);
        // Strict decides whether an element that the base lacks is a failure. Either way the
        // copy's element keeps its original values from this layer on.
        if (!baseLayer)
            return !strict;
        DezLayerElement* mine = copyLayer->GetLayerElementOfType(type);
        DezLayerElement* theirs = baseLayer->GetLayerElementOfType(type);
        if (!mine || !theirs)
            return !strict;
        DezLayerElementArray& mineDirect = DirectArray(mine, kind);
        DezLayerElementArray& theirDirect = DirectArray(theirs, kind);
        // Counts mapped items, not stored values: an indexed element with 24 indices into 6
        // normals has 24 items.
        auto items = [kind](DezLayerElement* e) {
            return e->GetReferenceMode() != DezLayerElement::eDirect ? IndexArray(e, kind).GetCount()
                                                                      : DirectArray(e, kind).GetCount();
        };
        const int count = items(mine);
        const DezLayerElement::EMappingMode mapping = mine->GetMappingMode();
        // Items are paired by position, so both elements need the same count and mapping, and only
        // mappings by control point or polygon vertex are handled. A mismatch fails regardless of
        // strict.
        if (count != items(theirs) || mapping != theirs->GetMappingMode() ||
            (mapping != DezLayerElement::eByControlPoint && mapping != DezLayerElement::eByPolygonVertex))
            return false;

        // Everything needed from both elements is read up front, because the shape's arrays are
        // replaced at the end of this pass.
        const std::vector<double> values = ReadDoubles(mineDirect, valueType, width);
        const std::vector<double> baseValues = ReadDoubles(theirDirect, valueType, width);
        const bool mineIndexed = mine->GetReferenceMode() == DezLayerElement::eIndexToDirect;
        const std::vector<int> oldIndex = mineIndexed ? ReadInts(IndexArray(mine, kind)) : std::vector<int>();
        const bool baseIndexed = theirs->GetReferenceMode() != DezLayerElement::eDirect;
        const std::vector<int> baseIndex = baseIndexed ? ReadInts(IndexArray(theirs, kind)) : std::vector<int>();
        const int valueCount = static_cast<int>(values.size()) / width;
        const int baseCount = static_cast<int>(baseValues.size()) / width;

        std::vector<double> direct;
        // Starting from -1 means that each continue in the loop below leaves its item marked as
        // unchanged.
        std::vector<int> index(static_cast<size_t>(count), -1);
        for (int j = 0; j < count; ++j)
        {
            // Resolves item j to a position in the direct array. With old indices 2, 0 the first
            // item reads value 2; an index array that is too short yields -1.
            const int source = mineIndexed ? (j < static_cast<int>(oldIndex.size()) ? oldIndex[j] : -1) : j;
            const int from = baseIndexed ? (j < static_cast<int>(baseIndex.size()) ? baseIndex[j] : -1) : j;
            // An entry outside its array counts as unchanged.
            if (source < 0 || source >= valueCount || from < 0 || from >= baseCount)
                continue;
            const double* v = &values[static_cast<size_t>(source) * width];
            const double* b = &baseValues[static_cast<size_t>(from) * width];
            bool equal = true;
            // The fourth component of a vector takes no part in the comparison, so a difference in
            // it alone does not count as a change.
            const int compared = kind == EShapeValueKind::eVector ? 3 : width;
            for (int c = 0; c < compared && equal; ++c)
                equal = kind == EShapeValueKind::eUV ? v[c] == b[c] : std::fabs(v[c] - b[c]) <= kPointTolerance;
            if (equal)
                continue;
            // In absolute mode these values are stored as they are; unchanged items have already
            // been dropped above.
            double out[4] = {v[0], v[1], width > 2 ? v[2] : 0, width > 3 ? v[3] : 0};
            if (!absolute)
            {
                // A relative item whose components are all near zero is dropped when skipDefault
                // is set, even though it differs from the base. A colour of 0, 0, 0, 0 over a base
                // of 1, 0, 0, 1 therefore keeps index -1.
                bool isDefault = skipDefault;
                for (int c = 0; c < width && isDefault; ++c)
                    isDefault = std::fabs(v[c]) <= kPointTolerance;
                if (isDefault)
                    continue;
                // Both vectors go through the base's pivot matrix before the subtraction. Only
                // three components are replaced, so the fourth keeps the shape's value and is not
                // a difference.
                if (pivotSpace)
                {
                    const DezVector4 a = pivot.MultT(DezVector4(v[0], v[1], v[2], v[3]));
                    const DezVector4 c = pivot.MultT(DezVector4(b[0], b[1], b[2], b[3]));
                    out[0] = a[0] - c[0];
                    out[1] = a[1] - c[1];
                    out[2] = a[2] - c[2];
                }
                else
                    for (int c = 0; c < width; ++c)
                        out[c] = v[c] - b[c];
            }
            // Must run before the insert: the current size divided by the width is the slot the
            // new item is about to take.
            index[static_cast<size_t>(j)] = static_cast<int>(direct.size()) / width;
            direct.insert(direct.end(), out, out + width);
        }
        // The mode has to change along with the arrays, since the values are now packed and can
        // only be reached through the index.
        mine->SetReferenceMode(DezLayerElement::eIndexToDirect);
        Replace(mineDirect, valueType, direct, static_cast<int>(direct.size()) / width);
        Replace(IndexArray(mine, kind), eDezInt, index, count);
    }
    return true;
}

// Converts a clone and writes its elements, leaving the scene's shape untouched. Returns false,
// with no layers written, when the base is not a mesh, the clone fails or no element was recorded.
bool DezWriterDez7_Impl::WriteShapeAttributes(DezGeometry& base, DezShape& shape)
{
    if (base.GetAttributeType() != DezNodeAttribute::eMesh)
        return false;
    DezObject* clone = shape.Clone(DezObject::eDeepClone);
    // The copy is destroyed however the write leaves.
    struct Destroyer
    {
        DezObject* mObject;
        ~Destroyer()
        {
            if (mObject)
                mObject->Destroy();
        }
    } guard{clone};
    // The guard already exists here, so a clone of an unexpected type is destroyed as well, and a
    // null one is skipped by its destructor.
    if (!clone || !clone->Is<DezShape>())
        return false;
    DezShape& copy = static_cast<DezShape&>(*clone);
    // Normals, binormals and tangents are directions and are differenced in pivot space; colours
    // and UVs are subtracted directly. Only colours skip near-zero values. Results are ignored, so
    // an element that could not be converted is written with its original values.
    ConvertLayerElementToDeltas(EShapeValueKind::eVector, DezLayerElement::eNormal, false, base, copy, true, false);
    ConvertLayerElementToDeltas(EShapeValueKind::eVector, DezLayerElement::eBiNormal, false, base, copy, true, false);
    ConvertLayerElementToDeltas(EShapeValueKind::eVector, DezLayerElement::eTangent, false, base, copy, true, false);
    ConvertLayerElementToDeltas(EShapeValueKind::eColor, DezLayerElement::eVertexColor, false, base, copy, false,
                                true);
    ConvertLayerElementToDeltas(EShapeValueKind::eUV, DezLayerElement::eUV, false, base, copy, false, false);
    // The element writers fill this map and WriteLayers reads it, so they must all run first.
    KLayerElementMap map;
    map.reserve(20);
    WriteDezLayerElementNormals(copy, map);
    WriteDezLayerElementBinormals(copy, map);
    WriteDezLayerElementTangents(copy, map);
    WriteDezLayerElementVertexColors(copy, map);
    WriteDezLayerElementUVs(copy, map);
    if (map.empty())
        return false;
    WriteLayers(copy, map);
    return true;
}

void DezWriterDez7_Impl::WriteGeometryShapes(DezGeometry& geometry)
{
    const int blendShapes = geometry.GetDeformerCount(DezDeformer::eBlendShape);
    for (int b = 0; b < blendShapes; ++b)
    {
        auto* blendShape = static_cast<DezBlendShape*>(geometry.GetDeformer(b, DezDeformer::eBlendShape));
        if (!blendShape)
            continue;
        for (int c = 0; c < blendShape->GetBlendShapeChannelCount(); ++c)
        {
            DezBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
            // Only the first target of a channel is written; further targets on the same channel
            // are passed over.
            if (DezShape* target = channel ? channel->GetTargetShape(0) : nullptr)
                WriteShape(*target);
        }
    }
}

// Entry point for a generic attribute: anything that is not a shape is silently ignored.
void DezWriterDez7_Impl::WriteShapeAttribute(DezNodeAttribute& shape)
{
    if (shape.Is<DezShape>())
        WriteShape(static_cast<DezShape&>(shape));
}

// Moves each channel's weight, with its curve, to a property on the geometry named after the
// channel's first target, then removes the channel's own property. This alters the scene itself.
// Only the first layer of the first stack is considered, and a scene without a stack is left as it
// is.
void DezWriterDez7_Impl::ConvertShapePropertyToOldStyle(DezScene& scene)
{
    DezAnimStack* stack = scene.GetSrcObject<DezAnimStack>(0);
    if (!stack)
        return;
    DezAnimLayer* layer = stack->GetSrcObject<DezAnimLayer>(0);
    const DezCriteria geometries = DezCriteria::ObjectType(DezGeometry::ClassId);
    for (int g = 0, count = scene.GetSrcObjectCount(geometries); g < count; ++g)
    {
        auto* geometry = static_cast<DezGeometry*>(scene.GetSrcObject(geometries, g));
        for (int b = 0; b < geometry->GetDeformerCount(DezDeformer::eBlendShape); ++b)
        {
            auto* blendShape = static_cast<DezBlendShape*>(geometry->GetDeformer(b, DezDeformer::eBlendShape));
            for (int c = 0; blendShape && c < blendShape->GetBlendShapeChannelCount(); ++c)
            {
                DezBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
                if (!channel || !channel->DeformPercent.IsValid())
                    continue;
                // Both are fetched before anything is destroyed, as the channel's property is the
                // way to reach them. Without a layer they stay null and only the static weight is
                // moved.
                DezAnimCurveNode* oldNode = layer ? channel->DeformPercent.GetCurveNode(layer, false) : nullptr;
                DezAnimCurve* oldCurve = layer ? channel->DeformPercent.GetCurve(layer, false) : nullptr;
                if (DezShape* target = channel->GetTargetShape(0))
                {
                    DezString name = target->GetName();
                    geometry->CreateShapeChannelProperties(name);
                    // The property is looked up again by the target's name, so that name is what
                    // links the new weight to its shape.
                    DezProperty weight = geometry->FindProperty(name.Buffer());
                    if (weight.IsValid())
                    {
                        weight.CopyValue(channel->DeformPercent);
                        if (oldCurve && layer)
                        {
                            // The true passed to GetCurve asks for a curve on the new property;
                            // the keys must be copied before the old curve is destroyed just
                            // below.
                            if (DezAnimCurve* newCurve = weight.GetCurve(layer, true))
                                newCurve->CopyFrom(*oldCurve, true);
                            oldCurve->Destroy();
                        }
                    }
                }
                if (oldNode)
                    oldNode->Destroy();
                // Comes last, after value and curve have been taken from it. It also runs for a
                // channel without a target, whose weight is dropped.
                channel->DeformPercent.Destroy();
            }
        }
    }
}

} // namespace diviva
