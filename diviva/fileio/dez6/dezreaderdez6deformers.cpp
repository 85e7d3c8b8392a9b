// Skins, clusters and vertex-cache deformers of a DEZ 6 read, and the cluster
// links and shapes kept inside geometry blocks. The cluster fields read as in the
// DEZ 7 reader, through the same shared reads.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/fileio/dezkit/dezgeometryreading.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezkit/dezkitoptionpaths.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/dezstatus.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace diviva
{

bool DezReaderDez6_Impl::ReadSkin(DezSkin& skin)
{
    // The version is read but not used; 100 is the value for a file without the field.
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&skin, true);
    // Without this field the skin keeps the accuracy it already has.
    if (mIO->FieldReadBegin("Link_DeformAcuracy"))
    {
        skin.SetDeformAccuracy(mIO->FieldReadD());
        mIO->FieldReadEnd();
    }
    return true;
}

bool DezReaderDez6_Impl::ReadCluster(DezCluster& cluster)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&cluster, true);
    DezReadClusterFields(*mIO, cluster);
    return true;
}

bool DezReaderDez6_Impl::ReadVertexCacheDeformer(DezVertexCacheDeformer& deformer)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&deformer, true);
    return true;
}

bool DezReaderDez6_Impl::ReadGeometryLinks(DezGeometryBase& geometry)
{
    // The links are read unless the option turns them off. The type test must come before the
    // cast, as other kinds of DezGeometryBase are no DezGeometry.
    if (GetOption(kImportDezLink, true) && geometry.Is<DezGeometry>())
        DezReadGeometryLinks(*mIO, *mManager, static_cast<DezGeometry&>(geometry));
    return true;
}

bool DezReaderDez6_Impl::ReadGeometryShapes(DezGeometryBase& geometry)
{
    if (!GetOption(kImportDezShape, true) || !geometry.Is<DezGeometry>() ||
        mIO->FieldGetInstanceCount("Shape") <= 0)
        return true;
    // The shared read walks the shapes and hands each one back to ReadShape for its contents.
    return DezReadGeometryShapes(*mIO, *mManager, static_cast<DezGeometry&>(geometry),
                                 [this](DezShape& shape, DezGeometry& base) { ReadShape(shape, base); });
}

// Reads one shape, which the file stores as offsets from the base geometry. "Indexes" must come
// first: entry i names the point that offset triple i moves, for the vertices and the normals
// alike.
bool DezReaderDez6_Impl::ReadShape(DezShape& shape, DezGeometry& base)
{
    if (!mIO->FieldReadBlockBegin())
        return true;
    auto readAll = [this](auto& values) {
        using V = typename std::decay_t<decltype(values)>::value_type;
        // Called with the number of values to come, it makes the room and returns where to store
        // them.
        auto room = [&values](int n) -> V* {
            values.resize(size_t(n));
            return values.data();
        };
        // Cuts the vector to the number really read; a negative result leaves it empty.
        values.resize(size_t(std::max(DezReadValuesInto<V>(*mIO, room), 0)));
    };
    // The moved points, each within the base's points (0 stands in for one outside).
    std::vector<int> index;
    if (mIO->FieldReadBegin("Indexes"))
    {
        readAll(index);
        const int points = base.GetControlPointsCount();
        for (int& v : index)
            if (v < 0 || v >= points)
            {
                // The entry is replaced and not dropped, so later entries still line up with their
                // offsets. With 8 base points, 8 and -1 both become 0.
                mStatus->SetCode(DezStatus::eIndexOutOfRange,
                                 "Bad value in array (Shape) would cause an out of bounds access");
                v = 0;
            }
        mIO->FieldReadEnd();
    }
    if (mIO->FieldReadBegin("Vertices"))
    {
        const int points = base.GetControlPointsCount();
        // The shape starts as a full copy of the base, so points that "Indexes" does not name stay
        // where the base has them.
        shape.InitControlPoints(points);
        for (int i = 0; i < points; ++i)
            shape.SetControlPointAt(base.GetControlPointAt(i), i);
        std::vector<double> offsets;
        readAll(offsets);
        // Three doubles make one offset, and an incomplete last one is dropped: 10 values give 3
        // offsets.
        size_t n = offsets.size() / 3;
        const char* const kCount = "[Shape] Bad number of elements in array (Control Points)";
        if (points == 0 || n > size_t(points))
        {
            mStatus->SetCode(DezStatus::eInvalidParameter, "%s", kCount);
            // With 8 points, 30 values give 10 offsets, cut to 8. With no points n becomes 0, so
            // the zeros put into `index` above are never used to reach a point.
            n = std::min(n, size_t(points));
        }
        if (n > index.size())
        {
            mStatus->SetCode(DezStatus::eInvalidParameter, "%s", kCount);
            // Without "Indexes" this is 0 and the shape stays a copy of the base. More indexes
            // than offsets is no error: the surplus points just do not move.
            n = index.size();
        }
        for (size_t i = 0; i < n; ++i)
        {
            // Read from the shape and not from the base, so a point named twice takes both
            // offsets. A point at (1, 2, 3) with offset (0, 0.5, 0) moves to (1, 2.5, 3); the
            // fourth component is not touched.
            DezVector4 point = shape.GetControlPointAt(index[i]);
            for (int c = 0; c < 3; ++c)
                point[c] += offsets[3 * i + size_t(c)];
            shape.SetControlPointAt(point, index[i]);
        }
        mIO->FieldReadEnd();
    }
    // Must run before the block is closed, since "Normals" is a field of this same block.
    if (base.GetAttributeType() == DezNodeAttribute::eMesh)
        ReadShapeNormals(shape, base, index);
    mIO->FieldReadBlockEnd();
    return true;
}

// Gives the shape a copy of the base's normals and adds the file's offsets to those that `index`
// names. Without usable offsets the plain copy stays.
void DezReaderDez6_Impl::ReadShapeNormals(DezShape& shape, DezGeometry& base, const std::vector<int>& index)
{
    if (!shape.GetLayer(0))
        shape.CreateLayer();
    DezLayer* layer = shape.GetLayer(0);
    DezLayerElementNormal* normals = layer->GetNormals();
    if (!normals)
    {
        normals = DezLayerElementNormal::Create(&shape, "");
        layer->SetNormals(normals);
    }
    // These modes hold when the base has no normals; otherwise the base's own modes replace them
    // below.
    normals->SetMappingMode(DezLayerElement::eByControlPoint);
    normals->SetReferenceMode(DezLayerElement::eDirect);
    DezLayerElementArrayTemplate<DezVector4>* direct = DirectArrayOf(normals);
    // The base's normals come with how they map, so the copy describes the same data.
    const DezLayer* baseLayer = base.GetLayer(0);
    const DezLayerElementNormal* baseNormals = baseLayer ? baseLayer->GetNormals() : nullptr;
    const DezLayerElementArrayTemplate<DezVector4>* baseDirect = DirectArrayOf(baseNormals);
    // The last test keeps an array from being copied onto itself.
    if (direct && baseDirect && baseDirect != direct)
    {
        normals->SetMappingMode(baseNormals->GetMappingMode());
        normals->SetReferenceMode(baseNormals->GetReferenceMode());
        StoreItems(*direct, baseDirect->GetCount(), [baseDirect](int i) { return baseDirect->GetAt(i); });
        const DezLayerElementArrayTemplate<int>* baseIndex = IndexArrayOf(baseNormals);
        if (DezLayerElementArrayTemplate<int>* ownIndex = IndexArrayOf(normals); ownIndex && baseIndex)
            StoreItems(*ownIndex, baseIndex->GetCount(), [baseIndex](int i) { return baseIndex->GetAt(i); });
    }
    // Offsets are per control point: only normals stored that way take them.
    if (!direct || direct->GetCount() == 0 || normals->GetMappingMode() != DezLayerElement::eByControlPoint ||
        normals->GetReferenceMode() != DezLayerElement::eDirect || !mIO->FieldReadBegin("Normals"))
        return;
    // "Normals" is open from here on: opening it is the last condition above, so the early return
    // leaves no field to close.
    std::vector<double> offsets;
    auto room = [&offsets](int n) -> double* {
        offsets.resize(size_t(n));
        return offsets.data();
    };
    offsets.resize(size_t(std::max(DezReadValuesInto<double>(*mIO, room), 0)));
    // Surplus offsets or indexes are passed over here without setting the status, unlike for the
    // vertices.
    const size_t n = std::min(offsets.size() / 3, index.size());
    const int count = direct->GetCount();
    for (size_t i = 0; i < n; ++i)
    {
        // The indexes were checked against the number of points, not of normals: with 8 points but
        // 6 normals, index 7 is skipped.
        if (index[i] >= count)
            continue;
        DezVector4 normal = direct->GetAt(index[i]);
        for (int c = 0; c < 3; ++c)
            normal[c] += offsets[3 * i + size_t(c)];
        // The sum is stored as it is, not scaled to unit length: (0, 0, 1) plus (0.5, 0, 0) gives
        // (0.5, 0, 1).
        direct->SetAt(index[i], normal);
    }
    mIO->FieldReadEnd();
}

} // namespace diviva
