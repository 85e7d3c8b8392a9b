// A manager and scene for the conversion tests, with small meshes (a unit cube among
// them), nodes carrying them, per-corner normals, blend-shape targets and plain
// copies of arrays to compare.
#pragma once

#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <vector>

namespace diviva::testing
{

// Base fixture that gives every test its own manager and a scene created through it. The helpers
// build objects in that scene and hand back raw pointers; the destructor releases nothing but the
// manager. A typical test builds a mesh, hangs it on a node under the root, runs a conversion,
// then compares plain vectors copied out of the result.
struct ConversionScene : ::testing::Test
{
    ConversionScene() : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene")) {}
    ~ConversionScene() override { manager->Destroy(); }

    // Each inner list is one polygon with its corners in order. Indices are not checked against
    // `points`, so a test can build polygons that name an absent point, such as 8 or -1.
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
    /// Per-corner normals on the geometry's layer 0: corner j has normal (j, 0, 0).
    static DezLayerElementNormal* CornerNormals(DezGeometryBase* geometry, int corners)
    {
        // Layer 0 is reused when present, so elements already on it stay beside the normals.
        if (!geometry->GetLayer(0))
            geometry->CreateLayer();
        auto* normals = DezLayerElementNormal::Create(geometry, "");
        normals->SetMappingMode(DezLayerElement::eByPolygonVertex);
        normals->SetReferenceMode(DezLayerElement::eDirect);
        // The x value records the source corner, so it can be traced after corners are reordered:
        // on the cube, corner 1 of face 2 has x = 4 * 2 + 1 = 9.
        for (int j = 0; j < corners; ++j)
            normals->GetDirectArray().Add(DezVector4(j, 0, 0, 1));
        geometry->GetLayer(0)->SetNormals(normals);
        return normals;
    }
    /// A blend-shape target of `points` zero points, in a new blend shape of the mesh.
    DezShape* Target(DezMesh* mesh, int points)
    {
        // A second call for the same mesh adds another deformer rather than another target in the
        // first.
        DezBlendShape* blend = DezBlendShape::Create(scene, "blend");
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, "channel");
        blend->AddBlendShapeChannel(channel);
        DezShape* shape = DezShape::Create(scene, "target");
        shape->InitControlPoints(points);
        channel->AddTargetShape(shape);
        mesh->AddDeformer(blend);
        return shape;
    }
    DezMesh* Cube(const char* name = "mesh") { return Mesh(kCubePoints, kCubeFaces, name); }
    // Passing one attribute to several calls makes the nodes share it.
    DezNode* Carry(DezNodeAttribute* attribute, const char* name)
    {
        DezNode* node = DezNode::Create(scene, name);
        scene->GetRootNode()->AddChild(node);
        node->AddNodeAttribute(attribute);
        return node;
    }
    static std::vector<int> Corners(const DezMesh* mesh)
    {
        // The corners of all polygons run together without boundaries; in a pure triangle mesh,
        // corner k of triangle t is at 3 * t + k.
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
    // Neighbouring faces run their shared edge in opposite directions, so the winding is
    // consistent: face 0 goes 0 to 1, face 2 goes 1 to 0.
    const std::vector<std::vector<int>> kCubeFaces{{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1},
                                                   {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
    // Must stay declared before `scene`: members are initialised in declaration order, and
    // creating the scene reads the manager.
    DezManager* manager;
    DezScene* scene;
};

} // namespace diviva::testing
