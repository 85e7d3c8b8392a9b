// Blend-shape targets of a DEZ 7 read: shape records in the legacy and extended
// layouts, old-style shapes kept inside a geometry block, and the rebuild of
// every target into a full copy of its base once the connections are known.
#include "diviva/fileio/dez7/dezreaderdez7.h"
#include "diviva/fileio/dezkit/dezgeometryreading.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace diviva
{

namespace
{

// Magnitudes up to and including this value count as zero throughout the shape code.
constexpr double kTiny = 1e-6;

// Removes noise from stored values: 1e-7 becomes 0.0 while -0.5 passes unchanged. A NaN fails the
// comparison and so becomes 0.0 as well.
double Snap(double value)
{
    return std::fabs(value) > kTiny ? value : 0.0;
}

bool NearZero(const DezVector4& v)
{
    return std::fabs(v[0]) <= kTiny && std::fabs(v[1]) <= kTiny && std::fabs(v[2]) <= kTiny &&
           std::fabs(v[3]) <= kTiny;
}

/// Layer 0 of the geometry and its normal element, made when missing.
DezLayerElementNormal* LayerZeroNormals(DezGeometryBase& geometry);

/// The shape's layer-0 normals, one per stored point, and the triples of the
/// current field's array (`count` of them).
DezLayerElementNormal* StoredNormals(DezShape& shape, DezIO& io, const double*& values, int& count)
{
    // The modes are set before the values are fetched, so both callers find an element mapped per
    // point with direct values. They finish with `values` before closing the field it came from.
    DezLayerElementNormal* normals = LayerZeroNormals(shape);
    normals->SetMappingMode(DezLayerElement::eByControlPoint);
    normals->SetReferenceMode(DezLayerElement::eDirect);
    int n = 0;
    values = io.FieldReadArrayD(n);
    // Incomplete triples are dropped: 10 doubles give a count of 3. A null or empty array gives 0,
    // so callers can loop without testing the pointer.
    count = values && n > 0 ? n / 3 : 0;
    return normals;
}

DezLayerElementNormal* LayerZeroNormals(DezGeometryBase& geometry)
{
    // Layer 0 is created on demand, which lets callers use the result without a null test.
    DezLayer* layer = geometry.GetLayer(0);
    if (!layer)
        layer = geometry.GetLayer(geometry.CreateLayer());
    DezLayerElementNormal* normals = layer->GetNormals();
    if (!normals)
    {
        normals = DezLayerElementNormal::Create(&geometry, "");
        layer->SetNormals(normals);
    }
    return normals;
}

/// The array's items, copied in bulk under a read lock (item by item when no lock is given).
std::vector<DezVector4> CopyOf(const DezLayerElementArrayTemplate<DezVector4>& array)
{
    std::vector<DezVector4> out(size_t(std::max(array.GetCount(), 0)));
    // The const_cast is there to take the lock; the items are only read. A successful lock has to
    // be released before returning.
    auto& source = const_cast<DezLayerElementArrayTemplate<DezVector4>&>(array);
    DezVector4* items = out.empty() ? nullptr
                                    : source.GetLocked(static_cast<DezVector4*>(nullptr), DezLayerElementArray::eReadLock);
    if (items)
    {
        std::copy_n(items, out.size(), out.begin());
        source.Release(reinterpret_cast<void**>(&items), eDezDouble4);
        return out;
    }
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = array.GetAt(int(i));
    return out;
}

// Declared without a body, so only the three types specialised below can be used with it.
template <class T> T Add(const T& a, const T& b);
template <> DezVector4 Add(const DezVector4& a, const DezVector4& b)
{
    return DezVector4(a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]);
}
template <> DezVector2 Add(const DezVector2& a, const DezVector2& b)
{
    return DezVector2(a[0] + b[0], a[1] + b[1]);
}
template <> DezColor Add(const DezColor& a, const DezColor& b)
{
    return DezColor(a.mRed + b.mRed, a.mGreen + b.mGreen, a.mBlue + b.mBlue, a.mAlpha + b.mAlpha);
}

// The value for items that store nothing, used when ExpandShapeAttribute is told to fill; for a
// color, alpha is zero too.
template <class T> T DefaultValue();
template <> DezVector4 DefaultValue() { return DezVector4(0, 0, 0, 0); }
template <> DezVector2 DefaultValue() { return DezVector2(0, 0); }
template <> DezColor DefaultValue() { return DezColor(0, 0, 0, 0); }

} // namespace

// ---- Reading ------------------------------------------------------------

bool DezReaderDez7_Impl::ReadShape(DezShape& shape)
{
    // A missing version counts as 100 and so selects the legacy layout.
    const int version = mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&shape);
    if (version <= 100)
    {
        const bool points = ReadShapeControlPoints(shape);
        // The attributes come first in the expression so that they are read whatever happened to
        // the points. The result is false only when the vertices were refused and there is no
        // "Normals" field.
        return ReadLegacyShapeAttributes(shape) || points;
    }
    // In the extended layout a refused vertex array shows only in the status; the layer elements
    // are read regardless.
    ReadShapeControlPoints(shape);
    ReadLayerElements(shape);
    return true;
}

bool DezReaderDez7_Impl::ReadShapeControlPoints(DezShape& shape)
{
    // The indices fix the number of stored points, so they must be read before the vertices, which
    // are checked against that number. Index values are kept as read here; RebuildTargetShape
    // skips those outside the base.
    if (mIO->FieldReadBegin("Indexes"))
    {
        int n = 0;
        const int* indices = mIO->FieldReadArrayI(n);
        n = indices && n > 0 ? n : 0;
        shape.SetControlPointIndicesCount(n);
        std::copy_n(indices, n, shape.GetControlPointIndices());
        shape.InitControlPoints(n);
        mIO->FieldReadEnd();
    }
    if (!mIO->FieldReadBegin("Vertices"))
        return true;
    int n = 0;
    const double* values = mIO->FieldReadArrayD(n);
    const int k = values && n > 0 ? n / 3 : 0;
    // More triples than indices refuse the whole array: 4 indices with 15 doubles give 5 points
    // against 4. Fewer triples are accepted and fill only the first points.
    if (k > shape.GetControlPointsCount())
    {
        mStatus->SetCode(DezStatus::eInvalidParameter, "Invalid parameter while reading shape vertices");
        mIO->FieldReadEnd();
        return false;
    }
    DezVector4* points = shape.GetControlPoints();
    for (int i = 0; i < k; ++i)
        points[i] = DezVector4(Snap(values[3 * i]), Snap(values[3 * i + 1]), Snap(values[3 * i + 2]), 0.0);
    mIO->FieldReadEnd();
    return true;
}

bool DezReaderDez7_Impl::ReadLegacyShapeAttributes(DezShape& shape)
{
    if (!mIO->FieldReadBegin("Normals"))
        return false;
    const double* values = nullptr;
    int k = 0;
    DezLayerElementNormal* normals = StoredNormals(shape, *mIO, values, k);
    if (DezLayerElementArrayTemplate<DezVector4>* direct = DirectArrayOf(normals))
    {
        // New normals are appended to those already there, so the existing ones are copied out
        // first: StoreItems rewrites the array from the combined list.
        const int old = direct->GetCount();
        std::vector<DezVector4> items = CopyOf(*direct);
        for (int i = 0; i < k; ++i)
            items.emplace_back(Snap(values[3 * i]), Snap(values[3 * i + 1]), Snap(values[3 * i + 2]), 0.0);
        StoreItems(*direct, old + k, [&](int i) { return items[size_t(i)]; });
    }
    mIO->FieldReadEnd();
    return true;
}

bool DezReaderDez7_Impl::ReadGeometryShapes(DezGeometryBase& base)
{
    if (!GetOption(kImportDezShape, true) || !base.Is<DezGeometry>())
        return true;
    // This only tests whether there is a "Shape" record. The position is then reset so that the
    // helper meets the records from the start.
    if (!mIO->FieldReadBegin("Shape"))
        return true;
    mIO->FieldReadEnd();
    mIO->FieldReadResetPosition();
    if (!mScene)
        return false;
    // The helper walks the records and calls back to ReadShapeOld to fill a shape from the current
    // record.
    return DezReadGeometryShapes(*mIO, *mScene, static_cast<DezGeometry&>(base),
                                 [this](DezShape& shape, DezGeometry& geometry) { ReadShapeOld(shape, geometry); });
}

bool DezReaderDez7_Impl::ReadShapeOld(DezShape& shape, DezGeometry& base)
{
    // Bad data met in here is reported through the status while reading goes on; the result is
    // true on all paths.
    if (!mIO->FieldReadBlockBegin())
        return true;
    if (mIO->FieldReadBegin("Indexes"))
    {
        int n = 0;
        const int* indices = mIO->FieldReadArrayI(n);
        n = indices && n > 0 ? n : 0;
        const int points = base.GetControlPointsCount();
        shape.SetControlPointIndicesCount(n);
        int* out = shape.GetControlPointIndices();
        for (int i = 0; i < n; ++i)
        {
            // An index outside the base is replaced by 0, not dropped, so that the later entries
            // still match their vertices. With 100 base points, 5, 900, 7 becomes 5, 0, 7.
            int value = indices[i];
            if (value < 0 || value >= points)
            {
                mStatus->SetCode(DezStatus::eIndexOutOfRange,
                                 "Bad value in array (Shape) would cause an out of bounds access");
                value = 0;
            }
            out[i] = value;
        }
        // Points and normals are both sized by the index count; the two loops below are bounded by
        // these sizes.
        shape.InitControlPoints(n);
        shape.InitNormals(n);
        mIO->FieldReadEnd();
    }
    if (mIO->FieldReadBegin("Vertices"))
    {
        int n = 0;
        const double* values = mIO->FieldReadArrayD(n);
        int k = values && n > 0 ? n / 3 : 0;
        if (k > shape.GetControlPointsCount())
        {
            mStatus->SetCode(DezStatus::eInvalidParameter, "[Shape] Bad number of elements in array (Control Points)");
            // Surplus vertices are cut off here, where the newer layout refuses the array.
            k = shape.GetControlPointsCount();
        }
        DezVector4* points = shape.GetControlPoints();
        for (int i = 0; i < k; ++i)
            for (int c = 0; c < 3; ++c)
                points[i][c] = values[3 * i + c];
        mIO->FieldReadEnd();
    }
    if (mIO->FieldReadBegin("Normals"))
    {
        const double* values = nullptr;
        int k = 0;
        DezLayerElementNormal* normals = StoredNormals(shape, *mIO, values, k);
        if (DezLayerElementArrayTemplate<DezVector4>* direct = DirectArrayOf(normals))
            for (int i = 0; i < k && i < direct->GetCount(); ++i)
            {
                DezVector4 normal = direct->GetAt(i);
                for (int c = 0; c < 3; ++c)
                    normal[c] = values[3 * i + c];
                direct->SetAt(i, normal);
            }
        mIO->FieldReadEnd();
    }
    mIO->FieldReadBlockEnd();
    return true;
}

// ---- Rebuilding the targets ----------------------------------------------

/// The work mesh and maps of one rebuild, made again for every new base.
struct DezShapeRebuild
{
    // Created and destroyed by RebuildTargetShapes; the functions in between only borrow it.
    DezMesh* work = nullptr;
    const DezGeometry* base = nullptr; ///< the base the work mesh and maps describe
    // The polygon corners using a control point. Its count also tells whether the maps have been
    // built for the current base.
    DezMesh::ControlPointToVerticesMap corners;
    // Control points joined by an edge, entered from both ends and filled together with the corner
    // map.
    std::vector<std::vector<int>> neighbours;
    bool edgesChecked = false;
};

// Must run after the connections are made, because a shape finds its base through its channel and
// that channel's deformer. One work mesh serves all shapes, which saves copying the base again for
// consecutive shapes of the same one.
void DezReaderDez7_Impl::RebuildTargetShapes(DezScene& scene)
{
    const DezCriteria shapes = DezCriteria::ObjectType(DezShape::ClassId);
    const int count = scene.GetSrcObjectCount(shapes);
    if (count == 0)
        return;
    // The shapes are listed before any is handled, so that changes made to the scene while moving
    // properties cannot shift the indices being walked.
    std::vector<DezShape*> list;
    for (int i = 0; i < count; ++i)
        list.push_back(static_cast<DezShape*>(scene.GetSrcObject(shapes, i)));
    // A reader whose caller takes targets as stored leaves every shape that stores
    // fewer points than its base as read: no full copy of the base, no normals made
    // for it. Its old-style property still moves onto the channel.
    const bool asStored = GetOption(kImportDezShapeTargetsAsStored, false);
    DezShapeRebuild rebuild;
    rebuild.work = DezMesh::Create(mManager, "tempWork");
    for (DezShape* shape : list)
    {
        DezBlendShapeChannel* channel = shape ? shape->GetBlendShapeChannel() : nullptr;
        DezBlendShape* blendShape = channel ? channel->GetBlendShapeDeformer() : nullptr;
        DezGeometry* base = blendShape ? blendShape->GetGeometry() : nullptr;
        // A shape not connected all the way to a geometry stays as it was read.
        if (!base)
            continue;
        // Even with the option set, a shape storing as many points as its base goes through the
        // full rebuild.
        if (asStored && shape->GetControlPointIndicesCount() != base->GetControlPointsCount())
            MoveShapeProperty(scene, *shape, *channel, *base);
        else
            RebuildTargetShape(scene, *shape, *channel, *base, rebuild);
    }
    rebuild.work->Destroy();
}

void DezReaderDez7_Impl::RebuildTargetShape(DezScene& scene, DezShape& shape, DezBlendShapeChannel& channel,
                                            const DezGeometry& base, DezShapeRebuild& rebuild)
{
    // Offsets and indices are copied out first, because InitControlPoints below replaces the
    // stored points with a full-size array.
    const int k = shape.GetControlPointIndicesCount();
    std::vector<DezVector4> stored(size_t(std::max(k, 0)));
    std::vector<int> indices(stored.size());
    std::unordered_map<int, int> positions;
    for (int j = 0; j < k; ++j)
    {
        stored[size_t(j)] = shape.GetControlPointAt(j);
        indices[size_t(j)] = shape.GetControlPointIndices()[j];
        // With a repeated index the first position wins, since emplace does not overwrite: 7, 3, 7
        // gives 7 at 0 and 3 at 1.
        positions.emplace(indices[size_t(j)], j);
    }
    const int e = base.GetControlPointsCount();
    // The target starts as an exact copy of the base, so points the shape does not mention end up
    // unmoved.
    shape.InitControlPoints(e);
    if (e > 0)
        std::copy_n(base.GetControlPoints(), e, shape.GetControlPoints());
    const bool absolute = shape.IsAbsoluteMode();
    // A single near-zero offset on point 0 of a relative shape is not applied, which keeps the
    // copy identical to the base.
    const bool negligible = k == 1 && indices[0] == 0 && !absolute && std::fabs(stored[0][0]) <= kTiny &&
                            std::fabs(stored[0][1]) <= kTiny && std::fabs(stored[0][2]) <= kTiny;
    if (!negligible)
        for (int j = 0; j < k; ++j)
        {
            const int t = indices[size_t(j)];
            // Stored indices come from the file: those outside the base are skipped.
            if (t < 0 || t >= e)
                continue;
            // The current point is read back on purpose: offsets for a repeated index add up in
            // relative mode, so x = 1.0 with offsets 0.5 and 0.25 gives 1.75. In absolute mode the
            // last one stays.
            DezVector4 point = shape.GetControlPointAt(t);
            for (int c = 0; c < 3; ++c)
                point[c] = absolute ? stored[size_t(j)][c] : point[c] + stored[size_t(j)][c];
            shape.SetControlPointAt(point, t);
        }
    const bool mesh = base.GetAttributeType() == DezNodeAttribute::eMesh;
    // Legacy normals are regenerated from polygons, so they need a mesh base. The other branch
    // tests for a mesh itself.
    if (shape.IsLegacyStyle())
    {
        if (mesh)
            RebuildLegacyShapeNormals(shape, static_cast<const DezMesh&>(base), indices, positions, rebuild);
    }
    else
        RebuildTargetShapeAttributes(base, shape);
    MoveShapeProperty(scene, shape, channel, base);
}

// Turns stored normal differences into full normals. RebuildTargetShape must have expanded the
// points first, as the work mesh takes its positions from the shape. `positions` maps a control
// point to its place among the stored entries.
void DezReaderDez7_Impl::RebuildLegacyShapeNormals(DezShape& shape, const DezMesh& base, std::vector<int>& indices,
                                                   std::unordered_map<int, int>& positions,
                                                   DezShapeRebuild& rebuild)
{
    const int e = base.GetControlPointsCount();
    const int k = int(indices.size());
    DezLayerElementNormal* target = LayerZeroNormals(shape);
    const DezLayer* baseLayer = base.GetLayer(0);
    const DezLayerElementNormal* baseNormals = baseLayer ? baseLayer->GetNormals() : nullptr;
    // The result follows the base's mapping, with one normal per control point when the base has
    // no normals.
    const DezLayerElement::EMappingMode mapping =
        baseNormals ? baseNormals->GetMappingMode() : DezLayerElement::eByControlPoint;
    target->SetMappingMode(mapping);
    target->SetReferenceMode(DezLayerElement::eDirect);
    DezLayerElementArrayTemplate<DezVector4>* direct = DirectArrayOf(target);
    if (!direct)
        return;
    // A copy is needed because the same array receives the finished normals at the end.
    const std::vector<DezVector4> differences = CopyOf(*direct);
    bool hasDifferences = false;
    for (const DezVector4& n : differences)
        hasDifferences = hasDifferences || !NearZero(n);
    // The work mesh and maps describe the shape's own base: made again whenever the base changes.
    if (rebuild.base != &base)
    {
        rebuild.work->Copy(base);
        rebuild.base = &base;
        // Emptying the corner map is what makes the count test further down build both maps again.
        rebuild.corners.Clear();
        rebuild.neighbours.clear();
        rebuild.edgesChecked = false;
    }
    // Placing the shape's points on the base's polygons makes the generated normals follow the
    // deformed surface. This must come before GenerateNormals, and it also overwrites what the
    // previous shape left.
    if (rebuild.work->GetControlPointsCount() == e)
        std::copy_n(shape.GetControlPoints(), e, rebuild.work->GetControlPoints());
    rebuild.work->GenerateNormals(true, mapping == DezLayerElement::eByControlPoint, false);
    const DezLayer* workLayer = rebuild.work->GetLayer(0);
    const DezLayerElementNormal* workNormals = workLayer ? workLayer->GetNormals() : nullptr;
    const DezLayerElementArrayTemplate<DezVector4>* generatedArray = DirectArrayOf(workNormals);
    const std::vector<DezVector4> generated = generatedArray ? CopyOf(*generatedArray) : std::vector<DezVector4>();
    const DezLayerElementArrayTemplate<DezVector4>* baseArray = DirectArrayOf(baseNormals);
    // Without base normals, the generated ones stand in as the base the differences are added to.
    const std::vector<DezVector4> baseValues = baseArray ? CopyOf(*baseArray) : generated;
    // Positions outside the list read as a zero vector, so lists of different lengths can be
    // combined.
    auto at = [](const std::vector<DezVector4>& list, int i) {
        return i >= 0 && size_t(i) < list.size() ? list[size_t(i)] : DezVector4(0, 0, 0, 0);
    };
    // Adds stored difference j to base normal p and brings the sum back to unit length: (0, 0, 1)
    // plus (1, 0, 0) gives about (0.707, 0, 0.707).
    auto blended = [&](int p, int j) {
        DezVector4 sum = Add(at(baseValues, p), at(differences, j));
        sum.Normalize();
        return sum;
    };
    // Differences are looked up by stored position, bounded by what was stored.
    const int storedNormals = int(differences.size());
    if (mapping == DezLayerElement::eByControlPoint)
    {
        // Generated normals are the starting point; only control points with a stored entry are
        // replaced by base plus difference. If all differences are near zero, the generated
        // normals stand as they are.
        std::vector<DezVector4> result = generated;
        if (hasDifferences)
            for (int j = 0; j < k && j < storedNormals; ++j)
            {
                const int t = indices[size_t(j)];
                if (t >= 0 && size_t(t) < result.size())
                    result[size_t(t)] = blended(t, j);
            }
        StoreItems(*direct, int(result.size()), [&](int i) { return result[size_t(i)]; });
        return;
    }
    // The normals are copied again after this call, so the comparison below uses the work mesh's
    // state after conforming. The result decides which list the final normals start from.
    const bool conformed = rebuild.work->ConformNormalsTo(&base);
    const std::vector<DezVector4> conformedValues =
        generatedArray ? CopyOf(*DirectArrayOf(rebuild.work->GetLayer(0)->GetNormals())) : std::vector<DezVector4>();
    // The maps depend on the base's polygons and not on point positions, so shapes sharing a base
    // reuse them.
    if (rebuild.corners.GetCount() != e)
    {
        rebuild.corners.Clear();
        rebuild.work->ComputeControlPointToVerticesMap(rebuild.corners);
        rebuild.neighbours.assign(size_t(std::max(e, 0)), {});
        // Edge vertices are queried between the begin and end calls; the break below still reaches
        // the end call.
        rebuild.work->BeginGetMeshEdgeVertices();
        for (int edge = 0; edge < rebuild.work->GetMeshEdgeCount(); ++edge)
        {
            int a = -1, b = -1;
            rebuild.work->GetMeshEdgeVertices(edge, a, b);
            // A bad edge ends the collection but not the rebuild, which goes on with the
            // neighbours found so far.
            if (a < 0 || b < 0 || a >= e || b >= e)
            {
                mStatus->SetCode(DezStatus::eIndexOutOfRange,
                                 "Bad value in array (EdgeVertices) would cause an out of bounds access");
                break;
            }
            rebuild.neighbours[size_t(a)].push_back(b);
            rebuild.neighbours[size_t(b)].push_back(a);
        }
        rebuild.work->EndGetMeshEdgeVertices();
    }
    // Moving a point also turns the faces around it, so the normals at its direct neighbours may
    // change too. With point 4 stored and edges 4-5 and 4-9, the list becomes 4, 5, 9. Only the
    // stored indices are expanded, so it stops at one ring.
    std::vector<int> extended = indices;
    // Marks points already in the list, so that a neighbour shared by several stored points is
    // added once.
    std::vector<char> listed(size_t(std::max(e, 0)), 0);
    for (int t : indices)
        if (t >= 0 && t < e)
            listed[size_t(t)] = 1;
    for (int j = 0; j < k; ++j)
    {
        const int t = indices[size_t(j)];
        if (t < 0 || t >= e)
            continue;
        for (int n : rebuild.neighbours[size_t(t)])
            if (!listed[size_t(n)])
            {
                listed[size_t(n)] = 1;
                extended.push_back(n);
            }
    }
    // From control points to polygon corners, since in this branch the normals are addressed by
    // corner.
    std::vector<int> corners;
    for (int t : extended)
        if (DezArray<int>* list = t >= 0 && t < e ? rebuild.corners.GetVerticesArray(t) : nullptr)
            for (int i = 0; i < list->GetCount(); ++i)
                corners.push_back((*list)[i]);
    const int* baseCorners = base.GetPolygonVertices();
    const int cornerCount = base.GetPolygonVertexCount();
    // After a successful conform the base normals are kept wherever nothing changed; otherwise the
    // work mesh's normals are the starting point.
    std::vector<DezVector4> result = conformed ? baseValues : conformedValues;
    auto set = [&](int p, const DezVector4& v) {
        if (p >= 0 && size_t(p) < result.size())
            result[size_t(p)] = v;
    };
    for (int p : corners)
    {
        const int c = p >= 0 && p < cornerCount ? baseCorners[p] : -1;
        const auto found = positions.find(c);
        // When conformed, a corner is touched only if its normal differs from the base's.
        // Otherwise only corners with a stored difference are changed.
        if (conformed)
        {
            const DezVector4 g = at(conformedValues, p), b = at(baseValues, p);
            bool differs = false;
            for (int i = 0; i < 4; ++i)
                differs = differs || std::fabs(g[i] - b[i]) > kTiny;
            // Differences up to the tolerance in all four components leave the base normal in
            // place.
            if (!differs)
                continue;
            set(p, g);
            // The new normal has been set already. A point the shape did not store is now added to
            // its indices; for a stored point with a usable difference, base plus difference
            // replaces the generated normal.
            if (found == positions.end())
            {
                shape.AddControlPointIndex(c);
                // The -1 marks a point with no stored difference. It keeps further corners of the
                // same point from adding the index twice and from looking up a difference.
                positions.emplace(c, -1);
            }
            else if (found->second >= 0 && found->second < storedNormals && hasDifferences &&
                     !NearZero(differences[size_t(found->second)]))
                set(p, blended(p, found->second));
        }
        else if (hasDifferences && found != positions.end() && found->second >= 0 && found->second < storedNormals)
            set(p, blended(p, found->second));
    }
    StoreItems(*direct, int(result.size()), [&](int i) { return result[size_t(i)]; });
}

void DezReaderDez7_Impl::RebuildTargetShapeAttributes(const DezGeometry& base, DezShape& shape)
{
    if (base.GetAttributeType() != DezNodeAttribute::eMesh)
        return;
    // Only vertex colors ask for zero values where nothing is stored; the other kinds fall back to
    // the base value.
    ExpandShapeAttribute<DezVector4>(DezLayerElement::eNormal, base, shape, false);
    ExpandShapeAttribute<DezVector4>(DezLayerElement::eBiNormal, base, shape, false);
    ExpandShapeAttribute<DezVector4>(DezLayerElement::eTangent, base, shape, false);
    ExpandShapeAttribute<DezColor>(DezLayerElement::eVertexColor, base, shape, true);
    ExpandShapeAttribute<DezVector2>(DezLayerElement::eUV, base, shape, false);
}

template <class T>
void DezReaderDez7_Impl::ExpandShapeAttribute(int type, const DezGeometry& base, DezShape& shape, bool fillDefault)
{
    const auto kind = static_cast<DezLayerElement::EType>(type);
    const bool uv = kind == DezLayerElement::eUV;
    // UV sets are looked up through the diffuse texture channel with the UV flag set, the other
    // kinds by their own type.
    const auto channel = uv ? DezLayerElement::eTextureDiffuse : kind;
    // Shape and base layers are paired by number; a layer lacking on either side is skipped.
    for (int i = 0; i < shape.GetLayerCount(); ++i)
    {
        DezLayer* shapeLayer = shape.GetLayer(i, channel, uv);
        const DezLayer* baseLayer = base.GetLayer(i, channel, uv);
        if (!shapeLayer || !baseLayer)
            continue;
        auto* target = static_cast<DezLayerElementTemplate<T>*>(shapeLayer->GetLayerElementOfType(channel, uv));
        const auto* source =
            static_cast<const DezLayerElementTemplate<T>*>(baseLayer->GetLayerElementOfType(channel, uv));
        // Only an indexed target is in the compact form expanded here: its index array has one
        // entry per base item, pointing to a stored value or, with -1, to none.
        if (!target || !source || target->GetReferenceMode() != DezLayerElement::eIndexToDirect)
            continue;
        DezLayerElementArrayTemplate<T>* targetDirect = DirectArrayOf(target);
        DezLayerElementArrayTemplate<int>* targetIndex = IndexArrayOf(target);
        const DezLayerElementArrayTemplate<T>* sourceDirect = DirectArrayOf(source);
        const DezLayerElementArrayTemplate<int>* sourceIndex = IndexArrayOf(source);
        if (!targetDirect || !targetIndex || !sourceDirect || !sourceIndex)
            continue;
        // An indexed base has as many items as its index array, a direct one as many as its
        // values. The target's index array must match that number, or the element stays as read.
        const bool indexed = source->GetReferenceMode() == DezLayerElement::eIndexToDirect;
        const int items = indexed ? sourceIndex->GetCount() : sourceDirect->GetCount();
        if (targetIndex->GetCount() != items)
            continue;
        target->SetMappingMode(source->GetMappingMode());
        target->SetReferenceMode(source->GetReferenceMode());
        // Values and positions are copied out because StoreItems overwrites the array they come
        // from.
        std::vector<T> values(size_t(targetDirect->GetCount()));
        for (size_t v = 0; v < values.size(); ++v)
            values[v] = targetDirect->GetAt(int(v));
        std::vector<int> positions(static_cast<size_t>(items));
        for (int l = 0; l < items; ++l)
            positions[size_t(l)] = targetIndex->GetAt(l);
        const bool absolute = shape.IsAbsoluteMode();
        // For relative normals with base values A, B, base indices 0, 1, 0, target indices -1, 0,
        // -1 and one stored value v, the result is A, B + v, A. For a color, the two -1 items
        // would be zero instead.
        StoreItems(*targetDirect, items, [&](int l) {
            const int d = indexed ? sourceIndex->GetAt(l) : l;
            const T baseValue = sourceDirect->GetAt(d);
            const int q = positions[size_t(l)];
            // A stored position outside the stored values keeps the base value.
            if (q < 0 || size_t(q) >= values.size())
                return q == -1 && fillDefault ? DefaultValue<T>() : baseValue;
            return absolute ? values[size_t(q)] : Add(baseValue, values[size_t(q)]);
        });
        // There is now one value per item, so the indices simply count up: 0, 1, 2 in that
        // example. For a direct base the index array is emptied, matching the reference mode
        // copied above.
        if (indexed)
            StoreItems(*targetIndex, items, [](int l) { return l; });
        else
            targetIndex->Clear();
    }
}
void DezReaderDez7_Impl::MoveShapeProperty(DezScene& scene, DezShape& shape, DezBlendShapeChannel& channel,
                                           const DezGeometry& base)
{
    DezMoveShapeProperty(scene, shape, channel, base, false);
}

} // namespace diviva
