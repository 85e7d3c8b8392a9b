// The DXF reader's entities: POLYLINE polyface meshes with their VERTEX records,
// 3DFACEs, and the meshes built from them, by layer or by entity.
#include "diviva/fileio/deznametext.h"
#include "diviva/fileio/dxf/dezdxfnumbers.h"
#include "diviva/fileio/dxf/dezreaderdxf.h"

#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/deznamehandler.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

namespace diviva
{

namespace
{

DezVector4 MapPoint(double x, double y, double z)
{
    return DezVector4(x, z, -y, 1.0);
}

// The colour of an entity whose own group 62 is `own` on a layer of colour `layer`.
int ResolveColour(int own, int layer)
{
    if (own != 0)
        return own;
    return layer == INT_MIN ? INT_MAX : std::abs(layer);
}

// |face index| + base - 1, or -1 when that leaves the range of int.
int FaceCorner(int index, int base)
{
    const long long value = std::llabs(static_cast<long long>(index)) + base - 1;
    return value > INT_MAX ? -1 : static_cast<int>(value);
}

// Appends a VERTEX record: a point (flags 192) or a face (flags 128) whose corners
// count from `base`, coloured `colour` unless it has its own. False for a face left
// out: one of its first three corners missing, or fewer than three different vertices.
bool AddVertex(DezDxfArrays& arrays, const DezDxfVertex& vertex, int base, int colour)
{
    if (vertex.mFlags == 192)
    {
        arrays.mVertices.push_back(MapPoint(vertex.mPoint[0], vertex.mPoint[1], vertex.mPoint[2]));
        return true;
    }
    if (vertex.mFlags != 128)
        return true;
    const int faceColour = vertex.mHasColour ? vertex.mColour : colour;
    if (faceColour > 0)
        arrays.mIndices[0] = 1;
    // The face's corners without repeats: a triangle is often stored with one
    // corner given twice, in any position (a negative index is the same corner).
    const int* corners = vertex.mCorners;
    int distinct[4];
    int count = 0;
    const bool present = corners[0] != 0 && corners[1] != 0 && corners[2] != 0;
    for (int k = 0; present && k < 4; ++k)
    {
        if (corners[k] == 0)
            continue;
        const int corner = FaceCorner(corners[k], base);
        if (std::find(distinct, distinct + count, corner) == distinct + count)
            distinct[count++] = corner;
    }
    if (count >= 3)
    {
        std::vector<int>& out = arrays.mIndices;
        out.push_back(count);
        out.push_back(faceColour);
        for (int k = count - 1; k >= 0; --k)
            out.push_back(distinct[k]);
    }
    return count >= 3;
}

} // namespace

// ---- POLYLINE and VERTEX

int DezReaderDxf::EntityColour(const DezDxfEntity& entity, const std::string& layer) const
{
    return ResolveColour(entity.mColour, LayerColor(layer));
}

bool DezReaderDxf::AddVertices(DezDxfEntityWalk& walk, DezDxfEntity& scratch, DezDxfArrays& arrays, int colour)
{
    const int base = static_cast<int>(std::min<size_t>(arrays.mVertices.size(), INT_MAX));
    while (walk.Next(scratch))
    {
        assert(scratch.mType == DezDxfEntity::eVertex);
        if (!AddVertex(arrays, scratch.mVertex, base, colour))
            ++mPolyfaceFacesLeftOut;
        KeepPassedOver(scratch);
        if (scratch.mLastVertex)
            return true;
    }
    return false;
}

// ---- 3DFACE

namespace
{

// Whether two corners are the same point: equal coordinates (a NaN coordinate matching
// any). Corners a little apart stay apart, so a thin face keeps its area.
bool SameCorner(const DezVector4& a, const DezVector4& b)
{
    for (int i = 0; i < 3; ++i)
        if (!(a[i] == b[i] || std::isnan(a[i]) || std::isnan(b[i])))
            return false;
    return true;
}

// Whether three corners lie on one line. Their edges' cross product is compared with
// the rounding error the doubles of the file allow: a tolerance relative to the
// longest edge times the larger of that edge and the largest coordinate (a few units
// in the last place of each product). So a face a millionth wide or a millionth long
// keeps its area wherever it lies, while three corners that the file's decimals put
// on one line have none. Corners whose products overflow, or that are not finite, are
// never on a line: such faces stay as they were.
bool OnOneLine(const DezVector4& a, const DezVector4& b, const DezVector4& c)
{
    double e1[3];
    double e2[3];
    double edge = 0.0;
    double extent = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        e1[i] = b[i] - a[i];
        e2[i] = c[i] - a[i];
        edge = std::max({edge, std::fabs(e1[i]), std::fabs(e2[i]), std::fabs(c[i] - b[i])});
        extent = std::max({extent, std::fabs(a[i]), std::fabs(b[i]), std::fabs(c[i])});
    }
    const double cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
    const double tolerance = 16.0 * std::numeric_limits<double>::epsilon() * edge * std::max(edge, extent);
    // Numbers past what the products hold decide nothing: the face stays.
    if (!std::isfinite(tolerance))
        return false;
    for (const double component : cross)
        if (!(std::fabs(component) <= tolerance))
            return false;
    return true;
}

} // namespace

int DezReaderDxf::FaceCorners(const DezDxfEntity& face, DezVector4* corners)
{
    // Repeated corners go, wherever they stand: three distinct corners make a
    // triangle, four a quad, fewer nothing.
    int count = 0;
    for (int i = 0; i < 4; ++i)
    {
        const DezVector4 corner = MapPoint(face.mPoints[i][0], face.mPoints[i][1], face.mPoints[i][2]);
        auto same = [&](const DezVector4& kept) { return SameCorner(kept, corner); };
        if (std::none_of(corners, corners + count, same))
            corners[count++] = corner;
    }
    // A face whose corners all lie on one line encloses no area: it goes too. A quad
    // has an area when any three of its corners do.
    bool area = false;
    for (int skip = count == 4 ? 0 : 3; count >= 3 && !area && skip < 4; ++skip)
    {
        const DezVector4* three[3];
        int k = 0;
        for (int i = 0; i < count; ++i)
            if (i != skip)
                three[k++] = &corners[i];
        area = !OnOneLine(*three[0], *three[1], *three[2]);
    }
    if (!area)
    {
        ++mFacesWithoutArea;
        return 0;
    }
    return count;
}

void DezReaderDxf::Add3DFace(DezDxfArrays& arrays, const DezVector4* corners, int count, int colour)
{
    if (colour > 0)
        arrays.mIndices[0] = 1;
    arrays.mIndices.push_back(count);
    arrays.mIndices.push_back(colour);
    for (int k = count - 1; k >= 0; --k)
    {
        if (mWeldVertices)
        {
            // Corners of one face closer than the welding tolerance stay apart: the
            // face keeps its corners.
            int index = arrays.FindOrAppend(corners[k]);
            const size_t first = arrays.mIndices.size() - static_cast<size_t>(count - 1 - k);
            if (std::find(arrays.mIndices.begin() + static_cast<std::ptrdiff_t>(first), arrays.mIndices.end(),
                          index) != arrays.mIndices.end())
            {
                arrays.mVertices.push_back(corners[k]);
                index = static_cast<int>(arrays.mVertices.size()) - 1;
            }
            arrays.mIndices.push_back(index);
        }
        else
        {
            arrays.mVertices.push_back(corners[k]);
            arrays.mIndices.push_back(static_cast<int>(arrays.mVertices.size()) - 1);
        }
    }
}

// ---- meshes

DezMesh* DezReaderDxf::Build3DFace(const DezDxfEntity& face, DezNode* node)
{
    if (face.mHasLayer)
        mCurrentLayer = face.mLayer;
    DezVector4 corners[4];
    const int count = FaceCorners(face, corners);
    const int colour = EntityColour(face, mCurrentLayer);
    if (count == 0)
        return nullptr;
    DezMesh* mesh = DezMesh::Create(mScene, "");
    if (!mesh)
        return nullptr;
    mesh->InitControlPoints(count);
    DezVector4* points = mesh->GetControlPoints();
    for (int k = 0; k < count; ++k)
        points[k] = corners[count - 1 - k];
    int material = 0;
    if (colour >= 1 && colour <= 255)
    {
        if (DezSurfaceLambert* lambert = ColorMaterial(colour))
        {
            mesh->InitMaterialIndices(DezLayerElement::eByPolygon);
            material = std::max(0, mesh->AM(lambert, 0, node, false));
        }
    }
    mesh->BeginPolygon(material, -1, -1, true);
    for (int k = 0; k < count; ++k)
        mesh->AddPolygon(k);
    mesh->EndPolygon();
    return mesh;
}

DezNodeAttribute* DezReaderDxf::BuildMesh(const DezDxfArrays& arrays, DezNode* node, bool keepStoredOrder)
{
    const std::vector<DezVector4>& vertices = arrays.mVertices;
    const std::vector<int>& indices = arrays.mIndices;
    DezMesh* mesh = DezMesh::Create(mScene, "");
    if (!mesh)
        return nullptr;
    const int vertexCount = static_cast<int>(vertices.size());
    mesh->InitControlPoints(vertexCount);
    if (indices[0])
        mesh->InitMaterialIndices(DezLayerElement::eByPolygon);
    DezVector4* points = mesh->GetControlPoints();
    for (int i = 0; i < vertexCount; ++i)
        points[i] = vertices[static_cast<size_t>(i)];

    // The material index of each colour in this mesh, found by its first face: later
    // faces of the colour take it without walking the node's materials again.
    constexpr int kNotYet = INT_MIN;
    int recorded[256];
    std::fill(std::begin(recorded), std::end(recorded), kNotYet);
    std::vector<int> corners;
    // The first face's material index goes in as it is appended (it may make the
    // element, as a polygon begun with it does); the other faces' at once, at the end.
    std::vector<int> materials;
    size_t p = 2;
    while (p + 2 <= indices.size())
    {
        const int n = indices[p];
        const int colour = indices[p + 1];
        if (n <= 1 || p + 2 + static_cast<size_t>(n) > indices.size())
        {
            mesh->Destroy();
            return nullptr;
        }
        const size_t first = p + 2;
        const size_t next = first + static_cast<size_t>(n);

        int material = -1;
        if (colour >= 0 && colour <= 255)
        {
            if (recorded[colour] == kNotYet)
            {
                // By entity, colour 0 makes no material and takes index 0.
                DezSurfaceLambert* lambert = (keepStoredOrder && colour == 0) ? nullptr : ColorMaterial(colour);
                const int added = lambert ? mesh->AM(lambert, 0, node, false) : -1;
                recorded[colour] = std::max(added, 0);
            }
            material = recorded[colour];
        }

        // Every corner must name a vertex of the mesh.
        for (size_t k = first; k < next; ++k)
            if (indices[k] < 0 || indices[k] >= vertexCount)
            {
                mStatus.SetCode(DezStatus::eIndexOutOfRange, "Face refers to a missing vertex");
                // The whole mesh goes, so the note names it and what was wrong.
                if (DezUserNotification* notification = mManager.GetUserNotification())
                    notification->AddDetail(
                        DezUserNotification::eFileIONotify,
                        ("The mesh of \"" + std::string(node ? node->GetName() : "") +
                         "\" is not read: a face names a vertex it does not have (" +
                         (indices[k] < 0 ? std::string("past the largest index") : std::to_string(indices[k] + 1)) +
                         " of " + std::to_string(vertexCount) +
                         "; a VERTEX record that is neither a point, flags 192, nor a face, flags 128, is "
                         "left out)")
                            .c_str());
                mesh->Destroy();
                return nullptr;
            }

        corners.clear();
        for (size_t k = first; k < next; ++k)
            corners.push_back(indices[k]);
        if (!keepStoredOrder)
        {
            if (corners.size() > 1 && corners.front() == corners.back())
                corners.pop_back();
            if (corners.size() == 2)
                corners.push_back(indices[next - 2]);
            const DezVector4& v0 = vertices[static_cast<size_t>(corners[0])];
            const DezVector4& v1 = vertices[static_cast<size_t>(corners[1])];
            const DezVector4& vL = vertices[static_cast<size_t>(corners.back())];
            const DezVector4 e1 = v1 - v0;
            const DezVector4 e2 = v0 - vL;
            const double d = e2.DotProduct(e1.CrossProduct(e1.CrossProduct(e2)));
            if (!(d >= 0.0))
                std::reverse(corners.begin(), corners.end());
        }
        mesh->AppendPolygon(corners.data(), static_cast<int>(corners.size()));
        if (mesh->GetPolygonCount() == 1)
            mesh->StorePolygonIndices(&material, nullptr, 1, true);
        else
            materials.push_back(material);
        p = next;
    }
    mesh->StorePolygonIndices(materials.data(), nullptr, static_cast<int>(materials.size()), true);
    return mesh;
}

DezNodeAttribute* DezReaderDxf::CreateMeshFromArrays(const DezDxfArrays& arrays, DezNode* node)
{
    return BuildMesh(arrays, node, false);
}

// ---- the ENTITIES section

bool DezReaderDxf::BuildEntitiesByLayer(DezNode* parent, DezDxfEntityWalk& walk)
{
    struct Layer
    {
        std::string mName;
        DezDxfArrays mArrays;
    };
    // Lower-cased name -> arrays; the map order is the case-blind name order.
    std::map<std::string, std::unique_ptr<Layer>> layers;
    auto arraysOf = [&](const std::string& name) -> DezDxfArrays& {
        std::unique_ptr<Layer>& layer = layers[DezDxfLower(name)];
        if (!layer)
        {
            layer = std::make_unique<Layer>();
            layer->mName = name;
        }
        return layer->mArrays;
    };

    DezDxfEntity entity;
    while (walk.Next(entity))
    {
        if (entity.mType == DezDxfEntity::eInsert)
        {
            BuildInsert(parent, entity);
            continue;
        }
        // An entity without a layer of its own lies on the layer of the one before.
        if (entity.mHasLayer)
            mCurrentLayer = entity.mLayer;
        if (entity.mType == DezDxfEntity::ePolyline)
        {
            KeepPassedOver(entity);
            DezDxfArrays& arrays = arraysOf(mCurrentLayer);
            if (entity.mVertexFollows)
                AddVertices(walk, entity, arrays, EntityColour(entity, mCurrentLayer));
            continue;
        }
        DezVector4 corners[4];
        const int count = FaceCorners(entity, corners);
        if (count > 0)
            Add3DFace(arraysOf(mCurrentLayer), corners, count, EntityColour(entity, mCurrentLayer));
    }
    if (walk.Failed())
    {
        NoteBadCode(walk.BadCode());
        return false;
    }

    for (auto& [key, layer] : layers)
    {
        DezNameHandler name(DezNameToUTF8(layer->mName).c_str());
        mRenamer.Rename(name);
        DezNode* node = DezNode::Create(mScene, name.GetCurrentName());
        if (!node)
            continue;
        DezNodeAttribute* mesh = CreateMeshFromArrays(layer->mArrays, node);
        if (!mesh)
        {
            node->Destroy();
            continue;
        }
        node->SetNodeAttribute(mesh);
        if (LayerColor(layer->mName) < 0)
        {
            node->SetVisibility(false);
            node->Show.Set(false);
        }
        parent->AddChild(node);
        layer.reset();
    }
    return true;
}

bool DezReaderDxf::BuildEntities(DezNode* parent, DezDxfEntityWalk& walk)
{
    DezDxfEntity entity;
    while (walk.Next(entity))
    {
        if (entity.mType == DezDxfEntity::eInsert)
        {
            BuildInsert(parent, entity);
            continue;
        }
        const bool polyline = entity.mType == DezDxfEntity::ePolyline;
        DezNameHandler name(polyline ? "POLYLINE" : "3DFACE");
        mRenamer.Rename(name);
        DezNode* node = DezNode::Create(mScene, name.GetCurrentName());
        if (!node)
            return false;
        if (DezMesh* mesh = polyline ? BuildPolyline(walk, entity, node) : Build3DFace(entity, node))
        {
            node->SetNodeAttribute(mesh);
            parent->AddChild(node);
        }
        else
        {
            node->Destroy();
        }
    }
    if (walk.Failed())
    {
        NoteBadCode(walk.BadCode());
        return false;
    }
    return true;
}

DezMesh* DezReaderDxf::BuildPolyline(DezDxfEntityWalk& walk, DezDxfEntity& polyline, DezNode* node)
{
    KeepPassedOver(polyline);
    if (!polyline.mVertexFollows)
        return nullptr;
    // Read by entity, a POLYLINE's layer is its own.
    const int colour = EntityColour(polyline, polyline.mHasLayer ? polyline.mLayer : std::string());
    DezDxfArrays arrays;
    if (!AddVertices(walk, polyline, arrays, colour))
        return nullptr;
    return static_cast<DezMesh*>(BuildMesh(arrays, node, true));
}

} // namespace diviva
