/*
 * Builds small scenes with known defects in meshes, skins, shapes and selection nodes, runs the
 * scene check over them, and compares the verdict, the detail texts in order and what a repairing
 * run leaves behind. Each test starts from the sound mesh that SetUp hangs on a node under the
 * root. The first argument of Validate selects what is looked at, and the second allows bad data
 * to be emptied or destroyed. Tests that loop over cases call TearDown and SetUp before each one,
 * so that neither findings nor repairs carry over.
 */
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezsurfacematerial.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/sceneutils/dezscenecheckutility.h"
#include "diviva/sceneutils/tests/scenecheckfixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace diviva;

namespace
{

using Mapping = DezLayerElement::EMappingMode;
using Reference = DezLayerElement::EReferenceMode;

// A node "Box" holding a mesh "Box" of 8 control points and two quads.
class GeometryCheck : public SceneCheckFixture
{
protected:
    // The base set-up comes first because everything after it is created in mScene. Polygon p
    // takes the points p * 4 to p * 4 + 3, so the quads use 0 to 3 and 4 to 7. That gives 8
    // control points, 8 polygon vertices and 2 polygons, the numbers the expected counts below
    // rest on.
    void SetUp() override
    {
        SceneCheckFixture::SetUp();
        mMesh = DezMesh::Create(mScene, "Box");
        mMesh->InitControlPoints(8);
        for (int p = 0; p < 2; ++p)
        {
            mMesh->BeginPolygon();
            for (int k = 0; k < 4; ++k)
                mMesh->AddPolygon(p * 4 + k);
            mMesh->EndPolygon();
        }
        mNode = DezNode::Create(mScene, "BoxNode");
        mNode->SetNodeAttribute(mMesh);
        mScene->GetRootNode()->AddChild(mNode);
        // An empty layer 0, ready for a test to attach its element to.
        mMesh->CreateLayer();
    }
    // Makes an element whose modes, value count and indices need not agree, which is how the table
    // gets its defects. The direct values are only counted, so resizing is enough. The element is
    // not yet on a layer; the caller attaches it.
    template <class E> E* Element(Mapping mapping, Reference reference, int values, std::vector<int> indices)
    {
        E* element = E::Create(mMesh, "");
        element->SetMappingMode(mapping);
        element->SetReferenceMode(reference);
        element->GetDirectArray().Resize(values);
        for (int index : indices)
            element->GetIndexArray().Add(index);
        return element;
    }
    // Adds one skin to the mesh, with one cluster for each inner list. Skins are numbered in the
    // findings by the order they were added, clusters by their place in the list.
    DezSkin* Skin(std::vector<std::vector<int>> clusters)
    {
        DezSkin* skin = DezSkin::Create(mScene, "skin");
        for (const auto& indices : clusters)
        {
            DezCluster* cluster = DezCluster::Create(mScene, "cluster");
            // Written in place: the adding call refuses negative indices, a file may not.
            cluster->SetControlPointIWCount(static_cast<int>(indices.size()));
            for (size_t k = 0; k < indices.size(); ++k)
                cluster->GetControlPointIndices()[k] = indices[k];
            skin->AddCluster(cluster);
        }
        mMesh->AddDeformer(skin);
        return skin;
    }

    // Both pointers are assigned anew by each SetUp, so a loop must read them after that call and
    // keep no copy from the case before.
    DezMesh* mMesh = nullptr;
    DezNode* mNode = nullptr;
};

// Puts one element on layer 0 per row and runs the check twice: first only reporting, then
// repairing. The mesh expects 8 items by control point or polygon vertex and 2 by polygon.
TEST_F(GeometryCheck, LayerElementTable)
{
    enum EKind
    {
        eNormal,
        eUV,
        eMaterial,
        eSmoothing
    };
    struct Case
    {
        EKind kind;
        Mapping mapping;
        Reference reference;
        int values;
        std::vector<int> indices;
        const char* problem; // null: passes
    };
    // Rows that use this pointer are compared by the end of the text only, since the start names
    // the element and array and differs between rows.
    const char* bad = "Bad value in index array";
    // With 4 direct values the valid indices are 0 to 3. An index of -1 passes by polygon vertex
    // but not by control point, and -2 fails in either case. Of the direct arrays, 5 values
    // against 8 expected is too short, while an empty array and one with 9 values both pass.
    // Material indices are bounded by the node's two materials, so 1 passes and 2 does not, and -1
    // is accepted.
    const Case cases[] = {
        {eNormal, DezLayerElement::eByControlPoint, DezLayerElement::eDirect, 5, {},
         "Mesh(Box) [LayerElementNormal(0)]: Reference mode is eDirect but normals number of elements in the "
         "DirectArray (5) is less than expected (8)."},
        {eNormal, DezLayerElement::eByControlPoint, DezLayerElement::eDirect, 0, {}, nullptr},
        {eNormal, DezLayerElement::eByControlPoint, DezLayerElement::eDirect, 9, {}, nullptr},
        {eUV, DezLayerElement::eByPolygonVertex, DezLayerElement::eIndexToDirect, 4, {-1, 3, 0, 0, 0, 0, 0, 0},
         nullptr},
        {eUV, DezLayerElement::eByPolygonVertex, DezLayerElement::eIndexToDirect, 4, {-2, 0, 0, 0, 0, 0, 0, 0}, bad},
        {eUV, DezLayerElement::eByPolygonVertex, DezLayerElement::eIndexToDirect, 4, {4, 0, 0, 0, 0, 0, 0, 0}, bad},
        {eUV, DezLayerElement::eByControlPoint, DezLayerElement::eIndexToDirect, 4, {-1, 0, 0, 0, 0, 0, 0, 0}, bad},
        // An empty direct array bounds every index, and a short index array is bad.
        {eUV, DezLayerElement::eByPolygonVertex, DezLayerElement::eIndexToDirect, 0, {0, 0, 0, 0, 0, 0, 0, 0}, bad},
        {eUV, DezLayerElement::eByPolygonVertex, DezLayerElement::eIndexToDirect, 4, {0, 1},
         "Mesh(Box) [LayerElementUV(0)]: Reference mode is eIndexToDirect but uv number of elements in the "
         "IndexArray (2) is less than expected (8)."},
        {eNormal, static_cast<Mapping>(7), DezLayerElement::eDirect, 1, {},
         "Mesh(Box) [LayerElementNormal(0)]: Invalid mapping mode(7)"},
        {eMaterial, DezLayerElement::eByPolygon, DezLayerElement::eIndexToDirect, 0, {-1, 1}, nullptr},
        {eMaterial, DezLayerElement::eByPolygon, DezLayerElement::eIndex, 0, {0, 2}, bad},
        {eMaterial, DezLayerElement::eByPolygon, DezLayerElement::eDirect, 0, {},
         "Mesh(Box) [LayerElementMaterial(0)]: Reference mode is not eIndexToDirect."},
        {eSmoothing, DezLayerElement::eByPolygon, DezLayerElement::eIndexToDirect, 2, {0, 1},
         "Mesh(Box) [LayerElementSmoothing(0)]: Reference mode is not eDirect."},
    };
    for (const Case& c : cases)
    {
        TearDown();
        SetUp();
        // The status code is asserted below, so a code from the case before must not linger.
        mStatus.Clear();
        // Two materials on the node make 0 and 1 the valid material indices, whatever the size of
        // the element's direct array.
        mNode->ConnectSrcObject(DezSurfaceMaterial::Create(mScene, "m0"));
        mNode->ConnectSrcObject(DezSurfaceMaterial::Create(mScene, "m1"));
        DezLayer* layer = mMesh->GetLayer(0);
        DezLayerElement* element = nullptr;
        std::function<int()> arrayCounts; // direct plus index entries
        // Keeps the element under its base type for the mapping mode test, and a counter that
        // still knows the concrete type. The counter captures the pointer by value because it
        // outlives this call and its parameter.
        auto hold = [&](auto* typed) {
            element = typed;
            arrayCounts = [typed] { return typed->GetDirectArray().GetCount() + typed->GetIndexArray().GetCount(); };
            return typed;
        };
        switch (c.kind)
        {
        case eNormal:
            layer->SetNormals(hold(Element<DezLayerElementNormal>(c.mapping, c.reference, c.values, c.indices)));
            break;
        case eUV:
            layer->SetUVs(hold(Element<DezLayerElementUV>(c.mapping, c.reference, c.values, c.indices)));
            break;
        case eMaterial:
        {
            // hold sets arrayCounts itself, so it has to run before the replacement below.
            auto* materials = hold(Element<DezLayerElementMaterial>(c.mapping, c.reference, c.values, c.indices));
            layer->SetMaterials(materials);
            // The material values mirror the node's materials: only the indices go.
            arrayCounts = [materials] { return materials->GetIndexArray().GetCount(); };
            break;
        }
        case eSmoothing:
            layer->SetSmoothing(hold(Element<DezLayerElementSmoothing>(c.mapping, c.reference, c.values, c.indices)));
            break;
        }
        const std::string label = std::to_string(c.kind) + "/" + std::to_string(c.values);
        // An out-of-range mapping mode is reported, yet the element is not looked at.
        const bool invalidMapping = c.mapping == static_cast<Mapping>(7);
        // The verdict is false for each row with a problem except the invalid mapping mode, which
        // writes its detail and still passes.
        EXPECT_EQ(Validate(0x10, false), c.problem == nullptr || invalidMapping) << label;
        // An assertion that stops the test, because the first detail is read just below and must
        // exist.
        ASSERT_EQ(Details().size(), c.problem ? 1u : 0u) << label << (Details().empty() ? "" : Details()[0]);
        if (!c.problem)
            continue;
        const std::string detail = Details()[0];
        // The pointers are compared, not the texts, which works because the rows hold this very
        // pointer.
        if (c.problem == bad)
            EXPECT_EQ(detail.substr(detail.size() - std::string(bad).size()), bad) << label;
        else
            EXPECT_EQ(detail, c.problem) << label;
        EXPECT_EQ(mStatus.GetCode(), DezStatus::eMalformedScene);
        // The status carries the same text as the single detail.
        EXPECT_STREQ(mStatus.GetErrorString(), detail.c_str());

        // The repairing run empties the element and passes; the status keeps code 8.
        if (invalidMapping)
            continue;
        // The first run was not allowed to change anything, so the same defect is still there to
        // be found. Emptying the element settles the problem and the verdict becomes true, though
        // the status still records the malformed scene.
        EXPECT_TRUE(Validate(0x10, true)) << label;
        EXPECT_EQ(mStatus.GetCode(), DezStatus::eMalformedScene);
        const std::string repaired(mStatus.GetErrorString());
        EXPECT_NE(repaired.find(" LayerElement has been emptied because of unexpected bad data."), std::string::npos);
        EXPECT_EQ(arrayCounts(), 0) << label;
        // Only the arrays are emptied; the element stays on the mesh and keeps its mapping mode.
        EXPECT_EQ(element->GetMappingMode(), c.mapping);
    }
}

// By polygon vertex, the two quads give 2 x 4 = 8. A single shared value counts as 1, and a mode
// outside the known ones expects 0 items.
TEST_F(GeometryCheck, ExpectedItemCounts)
{
    EXPECT_EQ(DezSceneCheckUtility::ExpectedNbItems(mMesh, DezLayerElement::eByControlPoint), 8);
    EXPECT_EQ(DezSceneCheckUtility::ExpectedNbItems(mMesh, DezLayerElement::eByPolygonVertex), 8);
    EXPECT_EQ(DezSceneCheckUtility::ExpectedNbItems(mMesh, DezLayerElement::eByPolygon), 2);
    EXPECT_EQ(DezSceneCheckUtility::ExpectedNbItems(mMesh, DezLayerElement::eAllSame), 1);
    EXPECT_EQ(DezSceneCheckUtility::ExpectedNbItems(mMesh, static_cast<Mapping>(9)), 0);
}

// The first mode leaves the polygon vertices alone and passes. The second looks at them and finds
// the index 8, one past the last of the points 0 to 7.
TEST_F(GeometryCheck, PolygonVerticesOnlyUnderTheirBit)
{
    mMesh->BeginPolygon();
    mMesh->AddPolygon(8);
    EXPECT_TRUE(Validate(0xf0000, true));
    EXPECT_FALSE(Validate(0x8, false));
    EXPECT_EQ(Details(), std::vector<std::string>{"Mesh(Box) [PolygonVertices]: Bad value in index array"});
}

// Only the middle skin is bad. Its cluster {-1, 3, -2} has two negative indices but gives one
// finding, and the second cluster is still examined after the first has failed. Under reset the
// whole skin goes, so 3 skins become 2.
TEST_F(GeometryCheck, BadSkinsAreDestroyedOnlyUnderReset)
{
    for (bool reset : {false, true})
    {
        TearDown();
        SetUp();
        Skin({{0, 1}});
        Skin({{-1, 3, -2}, {-5}});
        Skin({{2}});
        // Destroying the skin does not turn the verdict to true, unlike the emptying of a layer
        // element.
        EXPECT_EQ(Validate(0xf0000, reset), false);
        EXPECT_EQ(Details(), (std::vector<std::string>{"Mesh(Box) [Skin(1) Cluster(0)]: Bad value in index array",
                                                        "Mesh(Box) [Skin(1) Cluster(1)]: Bad value in index array"}));
        EXPECT_EQ(mMesh->GetDeformerCount(DezDeformer::eSkin), reset ? 2 : 3);
    }
}

// Geometries are visited in member order, each once, then shapes, then selection nodes,
// whatever their place among the members. A bad skin listed before its geometry is
// destroyed by the repairing run while the members are walked: the geometry listed after
// it must still be checked.
TEST_F(GeometryCheck, EveryGeometryOnceWhenASkinBeforeItIsDestroyed)
{
    for (bool reset : {false, true})
    {
        TearDown();
        SetUp();
        // Created before the meshes so that it precedes them among the scene's members; it is tied
        // to mesh A only further down.
        DezSkin* skin = DezSkin::Create(mScene, "early");
        DezCluster* cluster = DezCluster::Create(mScene, "cluster");
        cluster->SetControlPointIWCount(1);
        cluster->GetControlPointIndices()[0] = -1;
        skin->AddCluster(cluster);
        DezSelectionNode* selection = DezSelectionNode::Create(mScene, "Sel");
        selection->SetSelectionObject(mNode);
        // Vertex 8 is one past the mesh's last point. The node is created before the meshes, yet
        // its finding is expected last.
        selection->mVertexIndexArray.Add(8);
        std::vector<DezMesh*> meshes;
        for (const char* name : {"A", "B", "C"})
        {
            DezMesh* mesh = DezMesh::Create(mScene, name);
            mesh->InitControlPoints(4);
            mesh->BeginPolygon();
            // Mesh A gets the valid corner 2 and so fails through its skin alone, while B and C
            // get -1 and fail through their polygon vertices.
            for (int k : {0, 1, name[0] == 'A' ? 2 : -1})
                mesh->AddPolygon(k);
            mesh->EndPolygon();
            meshes.push_back(mesh);
        }
        meshes[0]->AddDeformer(skin);
        // This shape has no base geometry to index into, so even index 0 is bad.
        DezShape* shape = DezShape::Create(mScene, "Smile");
        shape->AddControlPointIndex(0);
        EXPECT_FALSE(Validate(0xf0008, reset));
        // The mesh from SetUp is visited as well but is sound, so it has no line here. The list is
        // the same with and without reset: destroying the skin of A must neither skip B nor report
        // C twice.
        EXPECT_EQ(Details(), (std::vector<std::string>{
                                 "Mesh(A) [Skin(0) Cluster(0)]: Bad value in index array",
                                 "Mesh(B) [PolygonVertices]: Bad value in index array",
                                 "Mesh(C) [PolygonVertices]: Bad value in index array",
                                 "Shape(Smile) [EndPointIndex]: Bad value in index array",
                                 "SelectionNode(Sel) [VertexIndex]: Bad value in index array"}))
            << reset;
        EXPECT_EQ(meshes[0]->GetDeformerCount(DezDeformer::eSkin), reset ? 0 : 1);
    }
}

// Members of many kinds, more than the walk remembers as holding no geometry, around
// and between the geometries: each geometry, shape and selection node is still found.
TEST_F(GeometryCheck, GeometriesAmongMembersOfManyKinds)
{
    // Adds five members that are not geometries, of four classes. The tag keeps the names of the
    // four calls apart, and the skins belong to no mesh, so they add no finding.
    auto others = [this](const char* tag)
    {
        const std::string name(tag);
        DezNode::Create(mScene, (name + "node").c_str());
        DezSkin::Create(mScene, (name + "skin").c_str());
        DezCluster::Create(mScene, (name + "cluster").c_str());
        DezSurfaceMaterial::Create(mScene, (name + "material").c_str());
        DezNode::Create(mScene, (name + "node2").c_str());
    };
    // With two points only 0 and 1 are valid, so the corner 5 is the defect. The mesh hangs on no
    // node; it is found because the walk goes over the scene's members.
    auto badMesh = [this](const char* name)
    {
        DezMesh* mesh = DezMesh::Create(mScene, name);
        mesh->InitControlPoints(2);
        mesh->BeginPolygon();
        for (int k : {0, 1, 5})
            mesh->AddPolygon(k);
        mesh->EndPolygon();
    };
    others("a");
    badMesh("M1");
    others("b");
    // Placed between M1 and M2, yet its finding is expected after both, since shapes have their
    // turn after the geometries.
    DezShape* shape = DezShape::Create(mScene, "Smile");
    shape->AddControlPointIndex(0);
    others("c");
    badMesh("M2");
    DezSelectionNode* selection = DezSelectionNode::Create(mScene, "Sel");
    selection->SetSelectionObject(mNode);
    selection->mVertexIndexArray.Add(8);
    others("d");
    EXPECT_FALSE(Validate(0xf0008));
    EXPECT_EQ(Details(), (std::vector<std::string>{"Mesh(M1) [PolygonVertices]: Bad value in index array",
                                                   "Mesh(M2) [PolygonVertices]: Bad value in index array",
                                                   "Shape(Smile) [EndPointIndex]: Bad value in index array",
                                                   "SelectionNode(Sel) [VertexIndex]: Bad value in index array"}));
}

// The index 0 is valid in every row, so only the settings can fail. Skinning type 3 passes and 4
// is unknown; link mode 3 is invalid. An associated model is accepted with link mode 1 but not
// with 0 or 2.
TEST_F(GeometryCheck, SkinAndClusterSettings)
{
    struct Case
    {
        // Plain integers, cast when they are set, so that a row can hold values outside the
        // enumerations.
        int skinningType;
        int linkMode;
        bool associate;
        std::vector<std::string> details;
    };
    const Case cases[] = {
        {3, 1, true, {}},
        {4, 1, false, {"Mesh(Box) [Skin(0) Unknown Type (4)]: "}},
        {0, 3, false, {"Mesh(Box) [Skin(0) Cluster(0)]: Invalid LinkMode (3)"}},
        {0, 0, true, {"Mesh(Box) [Skin(0) Cluster(0)]: AssociatedModel not expected for the current LinkMode (0)"}},
        {0, 2, true,
         {"Mesh(Box) [Skin(0) Cluster(0)]: AssociatedModel not expected for the current LinkMode (2)"}},
    };
    for (const Case& c : cases)
    {
        TearDown();
        SetUp();
        DezSkin* skin = Skin({{0}});
        skin->SetSkinningType(static_cast<DezSkin::EType>(c.skinningType));
        DezCluster* cluster = skin->GetCluster(0);
        cluster->SetLinkMode(static_cast<DezCluster::ELinkMode>(c.linkMode));
        if (c.associate)
            cluster->SetAssociateModel(mNode);
        EXPECT_EQ(Validate(0xf0000, true), c.details.empty()) << c.skinningType << c.linkMode;
        EXPECT_EQ(Details(), c.details);
        // A bad setting costs the mesh its skin just as a bad index does: the repairing run leaves
        // 0 skins instead of 1.
        EXPECT_EQ(mMesh->GetDeformerCount(DezDeformer::eSkin), c.details.empty() ? 1 : 0);
    }
}

TEST_F(GeometryCheck, ShapesAndSelectionNodes)
{
    // A shape without base geometry fails at its first index; its short normal
    // element is emptied by the repairing run although no layer bit is set.
    DezShape* shape = DezShape::Create(mScene, "Smile");
    // The control points added next are the shape's own and do not make this index valid. They set
    // the count for the normals: 4 are expected by control point and 2 are given.
    shape->AddControlPointIndex(0);
    shape->InitControlPoints(4);
    shape->CreateLayer();
    DezLayerElementNormal* normals = DezLayerElementNormal::Create(shape, "");
    normals->SetMappingMode(DezLayerElement::eByControlPoint);
    normals->SetReferenceMode(DezLayerElement::eDirect);
    normals->GetDirectArray().Resize(2);
    shape->GetLayer(0)->SetNormals(normals);
    // Selection nodes: one past the polygons of the mesh, one empty (skipped).
    DezSelectionNode* selection = DezSelectionNode::Create(mScene, "Sel");
    selection->SetSelectionObject(mNode);
    // The mesh has the polygons 0 and 1, so 2 is the first index out of range.
    selection->mPolygonIndexArray.Add(2);
    DezSelectionNode::Create(mScene, "Empty")->SetSelectionObject(mNode);

    // The normals are repaired, but the verdict stays false because the shape's index and the
    // selection node are still bad.
    EXPECT_FALSE(Validate(0xf0000, true));
    EXPECT_EQ(Details(), (std::vector<std::string>{
                             "Shape(Smile) [EndPointIndex]: Bad value in index array",
                             "Shape(Smile) [LayerElementNormal(0)]: Reference mode is eDirect but normals number of "
                             "elements in the DirectArray (2) is less than expected (4). LayerElement has been "
                             "emptied because of unexpected bad data.",
                             "SelectionNode(Sel) [PolygoIndex]: Bad value in index array"}));
    // The element is emptied in place and not destroyed, so the pointer can still be read.
    EXPECT_EQ(normals->GetDirectArray().GetCount(), 0);
}

// The name ends up inside a message. Were that text ever used as a format string, the percent sign
// would start a conversion and the name would come out changed.
TEST_F(GeometryCheck, PercentInANameIsKeptVerbatim)
{
    mMesh->SetName("50% Box");
    mMesh->BeginPolygon();
    // The bad index is there only to provoke a finding that carries the name.
    mMesh->AddPolygon(-1);
    EXPECT_FALSE(Validate(0x8, false));
    EXPECT_STREQ(mStatus.GetErrorString(), "Mesh(50% Box) [PolygonVertices]: Bad value in index array");
}

} // namespace
