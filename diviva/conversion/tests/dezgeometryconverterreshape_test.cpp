// Meshes reshaped by the geometry converter: per-corner normals given control points
// of their own, meshes merged into one and split per material, the scene re-centred
// and bad polygons removed.
#include "diviva/conversion/dezgeometryconverter.h"

#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <vector>

using namespace diviva;

namespace
{

using E = DezLayerElement;

struct MeshReshape : ::testing::Test
{
    MeshReshape() : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene")) {}
    ~MeshReshape() override { manager->Destroy(); }

    DezMesh* Mesh(const std::vector<DezVector4>& points, const std::vector<std::vector<int>>& polygons,
                  const char* name = "mesh")
    {
        DezMesh* mesh = DezMesh::Create(scene, name);
        mesh->InitControlPoints(static_cast<int>(points.size()));
        for (size_t i = 0; i < points.size(); ++i)
            mesh->GetControlPoints()[i] = points[i];
        for (const auto& polygon : polygons)
        {
            mesh->BeginPolygon(-1, -1, -1, false);
            for (int corner : polygon)
                mesh->AddPolygon(corner);
            mesh->EndPolygon();
        }
        return mesh;
    }
    DezMesh* Cube(const char* name = "cube") { return Mesh(kCubePoints, kCubeFaces, name); }
    DezNode* Carry(DezNodeAttribute* attribute, const char* name)
    {
        DezNode* node = DezNode::Create(scene, name);
        scene->GetRootNode()->AddChild(node);
        node->AddNodeAttribute(attribute);
        return node;
    }
    /// Per-corner normals on the geometry's layer 0: corner j has normal (j, 0, 0).
    static DezLayerElementNormal* CornerNormals(DezGeometryBase* geometry, int corners)
    {
        if (!geometry->GetLayer(0))
            geometry->CreateLayer();
        auto* normals = DezLayerElementNormal::Create(geometry, "");
        normals->SetMappingMode(E::eByPolygonVertex);
        normals->SetReferenceMode(E::eDirect);
        for (int j = 0; j < corners; ++j)
            normals->GetDirectArray().Add(DezVector4(j, 0, 0, 1));
        geometry->GetLayer(0)->SetNormals(normals);
        return normals;
    }
    static std::vector<int> Corners(const DezMesh* mesh)
    {
        return std::vector<int>(mesh->GetPolygonVertices(), mesh->GetPolygonVertices() + mesh->GetPolygonVertexCount());
    }
    template <class T> static std::vector<T> Values(const DezLayerElementArrayTemplate<T>& a)
    {
        std::vector<T> out;
        for (int i = 0; i < a.GetCount(); ++i)
            out.push_back(a.GetAt(i));
        return out;
    }

    const std::vector<DezVector4> kCubePoints{{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1},
                                              {0, 0, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}, {0, 1, 1, 1}};
    const std::vector<std::vector<int>> kCubeFaces{{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1},
                                                   {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
    DezManager* manager;
    DezScene* scene;
};

TEST_F(MeshReshape, CornerNormalsGiveEveryCornerItsOwnPointAndSkinWeightsFollow)
{
    DezMesh* cube = Cube();
    Carry(cube, "n");
    CornerNormals(cube, 24);
    DezSkin* skin = DezSkin::Create(scene, "skin");
    DezCluster* cluster = DezCluster::Create(scene, "cluster");
    cluster->AddControlPointIndex(0, 0.25);
    cluster->AddControlPointIndex(6, 0.75);
    cluster->AddControlPointIndex(99, 1.0); // names no control point
    skin->AddCluster(cluster);
    cube->AddDeformer(skin);
    const std::vector<int> before = Corners(cube);

    DezGeometryConverter converter(manager);
    ASSERT_TRUE(converter.EmulateNormalsByPolygonVertex(cube));
    ASSERT_EQ(cube->GetControlPointsCount(), 24);
    std::vector<int> identity(24);
    for (int j = 0; j < 24; ++j)
    {
        identity[size_t(j)] = j;
        EXPECT_EQ(cube->GetControlPointAt(j), kCubePoints[size_t(before[size_t(j)])]) << j;
    }
    EXPECT_EQ(Corners(cube), identity);
    DezLayerElementNormal* normals = cube->GetLayer(0)->GetNormals();
    EXPECT_EQ(normals->GetMappingMode(), E::eByControlPoint);
    EXPECT_EQ(normals->GetDirectArray().GetCount(), 24);

    ASSERT_EQ(skin->GetClusterCount(), 1);
    DezCluster* fresh = skin->GetCluster(0);
    EXPECT_NE(fresh, cluster);
    // Old points 0 and 6 each sit on three corners.
    std::vector<std::pair<int, double>> weights;
    for (int i = 0; i < fresh->GetControlPointIndicesCount(); ++i)
        weights.emplace_back(fresh->GetControlPointIndices()[i], fresh->GetControlPointWeights()[i]);
    ASSERT_EQ(weights.size(), 6u);
    for (const auto& [j, w] : weights)
        EXPECT_EQ(w, before[size_t(j)] == 0 ? 0.25 : 0.75) << j;
}

TEST_F(MeshReshape, CornerNormalsRefuseMismatchedCountsAndLeaveTheMeshAlone)
{
    struct Case
    {
        const char* what;
        int normals;
        int shapePoints; // -1: no blend shape
        bool shapeNormals;
    };
    const Case cases[] = {
        {"normals by control point", 8, -1, false},
        {"shape with fewer points", 24, 7, true},
        {"shape without normals", 24, 8, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DezMesh* cube = Cube();
        CornerNormals(cube, c.normals);
        if (c.shapePoints >= 0)
        {
            DezBlendShape* blend = DezBlendShape::Create(scene, "blend");
            DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, "channel");
            blend->AddBlendShapeChannel(channel);
            DezShape* shape = DezShape::Create(scene, "target");
            shape->InitControlPoints(c.shapePoints);
            if (c.shapeNormals)
                CornerNormals(shape, 24);
            channel->AddTargetShape(shape);
            cube->AddDeformer(blend);
        }
        const std::vector<int> before = Corners(cube);
        EXPECT_FALSE(DezGeometryConverter(manager).EmulateNormalsByPolygonVertex(cube));
        EXPECT_EQ(cube->GetControlPointsCount(), 8);
        EXPECT_EQ(Corners(cube), before);
    }
}

TEST_F(MeshReshape, CornerNormalsRebuildBlendShapeTargets)
{
    DezMesh* cube = Cube();
    CornerNormals(cube, 24);
    DezBlendShape* blend = DezBlendShape::Create(scene, "blend");
    DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, "channel");
    blend->AddBlendShapeChannel(channel);
    DezShape* shape = DezShape::Create(scene, "target");
    shape->InitControlPoints(8);
    for (int i = 0; i < 8; ++i)
        shape->GetControlPoints()[i] = DezVector4(i, 0, 0, 1);
    CornerNormals(shape, 24);
    channel->AddTargetShape(shape);
    cube->AddDeformer(blend);
    const std::vector<int> before = Corners(cube);

    ASSERT_TRUE(DezGeometryConverter(manager).EmulateNormalsByPolygonVertex(cube));
    ASSERT_EQ(shape->GetControlPointsCount(), 24);
    for (int j = 0; j < 24; ++j)
        EXPECT_EQ(shape->GetControlPointAt(j)[0], before[size_t(j)]) << j;
    EXPECT_EQ(shape->GetLayer(0)->GetNormals()->GetMappingMode(), E::eByControlPoint);
}

} // namespace
