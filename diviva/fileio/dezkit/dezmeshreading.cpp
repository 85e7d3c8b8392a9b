// Mesh fields every DEZ geometry reader reads alike: subdivision settings, control
// points, polygons and edges, and the value-array routines the geometry readers
// share (the fixed-length double read, the checked index read and the expected counts).
#include "diviva/fileio/dezkit/dezgeometryreading.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/sceneutils/dezscenecheckutility.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace diviva
{

namespace
{

const char* const kElementMessageNames[] = {
    nullptr,       "NormalsIndex", "BinormalsIndex",    "TangentsIndex", "Materials", "PolygonGroup", "UVIndex",
    "VertexColorsIndex", "Smoothing", "VertexCrease", "EdgeCrease",   "Hole",      "UserData",     "Visibility",
    "Texture"};

} // namespace

const char* R7CMSG_MakeErrorString(int type, bool countError)
{
    // Message texts stay alive for the whole run: one table per kind of error.
    static const auto build = [](bool count) {
        std::array<DezString, 15> texts;
        for (int t = 1; t < 15; ++t)
            texts[size_t(t)] = count ? DezString("[LayerElement] Bad number of elements in array (") +
                                           kElementMessageNames[t] + ")"
                                     : DezString("[LayerElement] Bad value in array (") + kElementMessageNames[t] +
                                           ") would cause an out of bounds access";
        return texts;
    };
    static const std::array<DezString, 15> counts = build(true);
    static const std::array<DezString, 15> values = build(false);
    if (type < 1 || type > 14)
        return nullptr;
    return (countError ? counts : values)[size_t(type)].Buffer();
}

// ---- Value arrays -------------------------------------------------------

bool DezCheckedGeometry(bool check, const DezGeometryBase* geometry)
{
    // A shape's base is unknown until the connections are read: its elements are
    // read in full and checked when the targets are rebuilt.
    return check && geometry && geometry->Is<DezGeometry>();
}

int DezExpectedCount(const DezGeometryBase* geometry, const DezLayerElement* element, int directCount)
{
    if (!geometry || !element)
        return -1;
    if (element->GetReferenceMode() == DezLayerElement::eIndexToDirect)
        return directCount;
    // Only a geometry's elements are checked against their counts (see DezCheckedGeometry).
    return geometry->Is<DezGeometry>()
               ? DezSceneCheckUtility::ExpectedNbItems(static_cast<const DezGeometry*>(geometry),
                                                       element->GetMappingMode())
               : 0;
}

void DezReadValuesZeroFilled(DezIO& io, int count, double* values)
{
    // An array of the expected length goes straight into place.
    std::vector<double> spill;
    auto room = [&](int m) -> double* {
        if (m == count)
            return values;
        spill.resize(size_t(m));
        return spill.data();
    };
    const int m = DezReadValuesInto<double>(io, room);
    int copied = 0;
    if (m > 0)
    {
        copied = std::min(m, count);
        if (!spill.empty())
            std::memcpy(values, spill.data(), sizeof(double) * size_t(std::max(copied, 0)));
    }
    for (int i = std::max(copied, 0); i < count; ++i)
        values[i] = 0.0;
}

int DezReadIndexArray(DezIO& io, DezStatus& status, bool check, const char* field,
                      DezLayerElementArrayTemplate<int>& indices, DezGeometryBase* geometry, DezLayerElement* element,
                      int type, int directCount, bool textureIds)
{
    if (check && (!geometry || !element))
        return 0;
    if (!DezCheckedGeometry(check, geometry))
    {
        if (!io.FieldReadBegin(field))
            return 0;
        const int n = std::max(ReadItemsInto<int>(io, indices, 1), 0);
        io.FieldReadEnd();
        return n;
    }
    const DezLayerElement::EMappingMode mapping = element->GetMappingMode();
    const int expected = DezSceneCheckUtility::ExpectedNbItems(static_cast<const DezGeometry*>(geometry), mapping);
    const int lowest = mapping == DezLayerElement::eByPolygonVertex || mapping == DezLayerElement::eByPolygon ||
                               mapping == DezLayerElement::eByEdge
                           ? -1
                           : 0;
    const int upper = textureIds ? (mapping == DezLayerElement::eAllSame ? INT_MAX : expected)
                      : element->GetReferenceMode() != DezLayerElement::eDirect ? directCount
                                                                                 : expected;
    if (!io.FieldReadBegin(field))
        return 0;
    // The array is only sized by what the file delivered; a failed check empties
    // the element again.
    const int n = std::max(ReadItemsInto<int>(io, indices, 1), 0);
    bool failed = false;
    if (n != expected)
    {
        status.SetCode(DezStatus::eInvalidParameter, "%s", R7CMSG_MakeErrorString(type, true));
        failed = true;
    }
    int* values = n > 0 ? indices.GetLocked(static_cast<int*>(nullptr), DezLayerElementArray::eReadLock) : nullptr;
    if (values)
    {
        if (std::any_of(values, values + n, [&](int v) { return v < lowest || v >= upper; }))
        {
            status.SetCode(DezStatus::eIndexOutOfRange, "%s", R7CMSG_MakeErrorString(type, false));
            failed = true;
        }
        indices.Release(reinterpret_cast<void**>(&values), DezLayerElementArrayTemplate<int>::kType);
    }
    io.FieldReadEnd();
    if (failed)
    {
        element->Clear();
        return 0;
    }
    return n;
}

bool DezReadMeshSmoothness(DezIO& io, DezMesh& mesh)
{
    if (!io.FieldReadBegin("Smoothness"))
        return true;
    mesh.SetMeshSmoothness(static_cast<DezMesh::ESmoothness>(io.FieldReadI()));
    io.FieldReadEnd();
    auto readInt = [&io](const char* name, auto apply) {
        if (io.FieldReadBegin(name))
        {
            apply(io.FieldReadI());
            io.FieldReadEnd();
        }
    };
    readInt("PreviewDivisionLevels", [&](int v) { mesh.SetMeshPreviewDivisionLevels(v); });
    readInt("RenderDivisionLevels", [&](int v) { mesh.SetMeshRenderDivisionLevels(v); });
    readInt("DisplaySubdivisions", [&](int v) { mesh.SetDisplaySubdivisions(v != 0); });
    readInt("BoundaryRule", [&](int v) { mesh.SetBoundaryRule(static_cast<DezMesh::EBoundaryRule>(v)); });
    readInt("PreserveBorders", [&](int v) { mesh.SetPreserveBorders(v != 0); });
    readInt("PreserveHardEdges", [&](int v) { mesh.SetPreserveHardEdges(v != 0); });
    readInt("PropagateEdgeHardness", [&](int v) { mesh.SetPropagateEdgeHardness(v != 0); });
    return true;
}

namespace
{

/// The control point of a stored corner: a polygon's last corner is stored as -(point + 1).
int CornerPoint(int v)
{
    return v >= 0 ? v : (v == INT_MIN ? INT_MAX - 1 : -v - 1);
}

/// Makes the `n` stored corners from `firstCorner` on control points and appends
/// their polygons, in one pass, as BeginPolygon and AddPolygon would one by one on a
/// mesh whose first layer takes no per-polygon values.
void AppendPolygons(DezMesh& mesh, int firstCorner, int n)
{
    if (!mesh.GetLayer(0))
        mesh.CreateLayer();
    int* corners = mesh.mPolygonVertices.GetArray() + firstCorner;
    const int polygons =
        int(std::count_if(corners, corners + n, [](int v) { return v < 0; })) + (corners[n - 1] >= 0 ? 1 : 0);
    const int firstPolygon = mesh.mPolygons.GetCount();
    mesh.mPolygons.Resize(firstPolygon + polygons);
    DezMesh::PolygonDef* polygon = mesh.mPolygons.GetArray() + firstPolygon;
    int start = 0;
    for (int i = 0; i < n; ++i)
    {
        const int v = corners[i];
        corners[i] = CornerPoint(v);
        if (v < 0)
        {
            *polygon++ = DezMesh::PolygonDef{firstCorner + start, i + 1 - start, -1};
            start = i + 1;
        }
    }
    if (start < n)
        *polygon = DezMesh::PolygonDef{firstCorner + start, n - start, -1};
}

} // namespace

bool DezReadMeshVertices(DezIO& io, DezMesh& mesh)
{
    if (!io.FieldReadBegin("Vertices"))
        return true;
    // Points of a mesh that has none yet are filled from the end of their own storage;
    // others go through a buffer.
    const bool fresh = mesh.GetControlPointsCount() == 0;
    std::vector<double> spill;
    bool inPlace = false;
    auto room = [&](int n) -> double* {
        if (fresh && n % 3 == 0)
        {
            mesh.SetControlPointCount(n / 3);
            inPlace = true;
            return StoredValues<double>(mesh.mControlPoints.GetArray(), n, 3);
        }
        spill.resize(size_t(n));
        return spill.data();
    };
    const int n = DezReadValuesInto<double>(io, room);
    const int count = n > 0 ? n / 3 : 0;
    if (inPlace && count > 0)
        SpreadItems<double>(mesh.mControlPoints.GetArray(), n, 3);
    else
    {
        const double* values = spill.data();
        mesh.SetControlPointCount(count);
        DezVector4* points = mesh.mControlPoints.GetArray();
        for (int i = 0; i < count; ++i)
        {
            points[i][0] = values[3 * i];
            points[i][1] = values[3 * i + 1];
            points[i][2] = values[3 * i + 2];
        }
    }
    io.FieldReadEnd();
    return true;
}

bool DezMeshHasFace(const DezMesh& mesh)
{
    // The first polygon answers for nearly every mesh.
    for (int i = 0, n = mesh.GetPolygonCount(); i < n; ++i)
        if (mesh.GetPolygonSize(i) >= 3)
            return true;
    return false;
}

bool DezReadMeshPolygonIndex(DezIO& io, DezStatus& status, DezMesh& mesh, bool strict, bool* present)
{
    if (!io.FieldReadBegin("PolygonVertexIndex"))
        return true;
    if (present)
        *present = true;
    // Corners are read straight into the mesh's corner array unless the first layer
    // takes per-polygon values that each new polygon extends.
    const int firstCorner = mesh.mPolygonVertices.GetCount();
    const DezLayer* layer = mesh.GetLayer(0);
    const bool direct = !layer || (!layer->GetMaterials() && !layer->GetTextures(DezLayerElement::eTextureDiffuse));
    std::vector<int> spill;
    bool inPlace = false;
    auto room = [&](int n) -> int* {
        if (direct && firstCorner <= INT_MAX - n)
        {
            mesh.mPolygonVertices.Resize(firstCorner + n);
            inPlace = true;
            return mesh.mPolygonVertices.GetArray() + firstCorner;
        }
        spill.resize(size_t(n));
        return spill.data();
    };
    const int n = DezReadValuesInto<int>(io, room);
    if (n <= 0)
    {
        if (inPlace)
            mesh.mPolygonVertices.Resize(firstCorner);
        io.FieldReadEnd();
        return true;
    }
    const int points = mesh.GetControlPointsCount();
    const int* values = inPlace ? mesh.mPolygonVertices.GetArray() + firstCorner : spill.data();
    const bool valid =
        !strict || std::none_of(values, values + n, [points](int v) { return CornerPoint(v) >= points; });
    if (inPlace && valid)
    {
        AppendPolygons(mesh, firstCorner, n);
        io.FieldReadEnd();
        return true;
    }
    if (inPlace)
    {
        spill.assign(values, values + n);
        values = spill.data();
        mesh.mPolygonVertices.Resize(firstCorner);
    }
    // One growth for the corners: the file delivered n values.
    mesh.mPolygonVertices.Reserve(mesh.mPolygonVertices.GetCount() + n);
    mesh.BeginPolygon(-1, -1, -1, true);
    for (int i = 0; i < n; ++i)
    {
        const int v = values[i];
        const int point = CornerPoint(v);
        if (strict && point >= points)
        {
            io.FieldReadEnd();
            status.SetCode(DezStatus::eIndexOutOfRange,
                             "[Mesh] Bad value in array (PolygonVertexIndex) would cause an out of bounds access");
            return false;
        }
        mesh.AddPolygon(point, -1);
        if (v < 0)
        {
            mesh.EndPolygon();
            if (i + 1 < n)
                mesh.BeginPolygon(-1, -1, -1, true);
        }
    }
    io.FieldReadEnd();
    return true;
}

bool DezReadMeshEdges(DezIO& io, DezStatus& status, DezMesh& mesh)
{
    if (!io.FieldReadBegin("Edges"))
        return true;
    // Edges of a mesh that has none yet are read into place and checked there (a bad
    // one is left 0); others go through a buffer.
    const bool fresh = mesh.mEdgeArray.GetCount() == 0;
    std::vector<int> spill;
    auto room = [&](int n) -> int* {
        if (fresh)
        {
            mesh.SetMeshEdgeCount(n);
            return mesh.mEdgeArray.GetArray();
        }
        spill.resize(size_t(n));
        return spill.data();
    };
    const int n = std::max(DezReadValuesInto<int>(io, room), 0);
    if (n == 0 || !spill.empty())
        mesh.SetMeshEdgeCount(n);
    bool result = true;
    const int corners = mesh.GetPolygonVertexCount();
    int* edges = mesh.mEdgeArray.GetArray();
    const int* values = spill.empty() ? edges : spill.data();
    for (int i = 0; i < n && i < mesh.mEdgeArray.GetCount(); ++i)
    {
        const int v = values[i];
        if (v >= 0 && v < corners)
            edges[i] = v;
        else
        {
            if (spill.empty())
                edges[i] = 0;
            result = false;
        }
    }
    if (!result)
        status.SetCode(DezStatus::eIndexOutOfRange,
                         "[Mesh] Bad value in array (Edges) would cause an out of bounds access");
    io.FieldReadEnd();
    return result;
}

} // namespace diviva
