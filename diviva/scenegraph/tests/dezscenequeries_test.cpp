// Whole-scene conversions and queries: scale compensation made plain (static and
// animated), normals, NURBS curves, instanced visibility and the scene's box.
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/dezoptionpaths.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbscurve.h"
#include "diviva/geometry/deznurbssurface.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"

using namespace diviva;

namespace
{


// Each test starts with a fresh manager, scene and settings object. TearDown destroys just the
// manager and the tests delete nothing themselves, so the raw pointers kept here and handed out by
// the helpers are good for one test only.
struct SceneQueries : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "scene");
        mSettings = DezIOSettings::Create(mManager, "IOSRoot");
        ASSERT_NE(mSettings, nullptr);
    }
    void TearDown() override { mManager->Destroy(); }

    // A null parent puts the node under the scene's root. The default inherit type is one that
    // scale compensation leaves alone, so a test has to pass eInheritRrs for a node that should be
    // converted.
    DezNode* Node(DezNode* parent, const char* name, DezDouble3 scale,
                  DezTransform::EInheritType type = DezTransform::eInheritRrSs)
    {
        DezNode* node = DezNode::Create(mScene, name);
        (parent ? parent : mScene->GetRootNode())->AddChild(node);
        node->LclScaling.Set(scale);
        node->SetTransformationInheritType(type);
        return node;
    }
    // The node's getter writes to an out parameter; returning the value lets a test compare it
    // inside EXPECT_EQ.
    static DezTransform::EInheritType Type(const DezNode* node)
    {
        DezTransform::EInheritType type;
        node->GetTransformationInheritType(type);
        return type;
    }
    // Returns the layer and not the stack, because the curve calls need the layer. The stack is
    // never passed to the conversion, which has to find it through the scene.
    DezAnimLayer* Stack()
    {
        DezAnimStack* stack = DezAnimStack::Create(mScene, "take");
        DezAnimLayer* layer = DezAnimLayer::Create(mScene, "base");
        stack->AddMember(layer);
        return layer;
    }
    // The node's scaling curve of an axis in the layer with one key of the value.
    static DezAnimCurve* Keyed(DezNode* node, DezAnimLayer* layer, const char* axis, float value)
    {
        // The last argument true creates the curve, and with it the animation of that axis, when
        // the node has none yet; lookups that must not create anything pass false.
        DezAnimCurve* curve = node->LclScaling.GetCurve(layer, axis, true);
        curve->KeyModifyBegin();
        const int key = curve->KeyAdd(DezTime(0));
        curve->KeySet(key, DezTime(0), value);
        curve->KeyModifyEnd();
        return curve;
    }
    // A triangle mesh node spanning (0,0,0)..(2,4,6) shifted by x.
    DezNode* BoxNode(const char* name, double x)
    {
        DezNode* node = DezNode::Create(mScene, name);
        mScene->GetRootNode()->AddChild(node);
        DezMesh* mesh = DezMesh::Create(mScene, name);
        // No single point is the far corner: the largest x and z come from point 1 and the largest
        // y from point 2. For x = 10 the box is (10,0,0)..(12,4,6), so a box built from one point
        // alone would fail.
        mesh->SetControlPointAt(DezVector4(x, 0, 0), 0);
        mesh->SetControlPointAt(DezVector4(x + 2, 0, 6), 1);
        mesh->SetControlPointAt(DezVector4(x, 4, 0), 2);
        mesh->BeginPolygon();
        for (int i = 0; i < 3; ++i)
            mesh->AddPolygon(i);
        mesh->EndPolygon();
        node->SetNodeAttribute(mesh);
        return node;
    }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
    DezIOSettings* mSettings = nullptr;
};

// Prints the node's name on failure, since a test calls this for several nodes in a row.
void ExpectScale(const DezNode* node, double x, double y, double z)
{
    const DezDouble3 s = node->LclScaling.Get();
    EXPECT_DOUBLE_EQ(s[0], x) << node->GetName();
    EXPECT_DOUBLE_EQ(s[1], y) << node->GetName();
    EXPECT_DOUBLE_EQ(s[2], z) << node->GetName();
}

} // namespace

// The child's 1 becomes 1 / 2 = 0.5 on each axis and its type moves from Rrs to RSrs. The sibling
// with the default type and the parent keep their scaling, so it is the inherit type that selects
// the nodes to change.
TEST_F(SceneQueries, ScaleCompensateDividesByTheParentScaling)
{
    // A Rrs child of a node scaled 2 under the root.
    DezNode* parent = Node(nullptr, "parent", DezDouble3(2, 2, 2));
    DezNode* child = Node(parent, "child", DezDouble3(1, 1, 1), DezTransform::eInheritRrs);
    DezNode* plain = Node(parent, "plain", DezDouble3(1, 1, 1));
    mScene->UpdateScaleCompensate(parent, *mSettings);
    ExpectScale(child, 0.5, 0.5, 0.5);
    EXPECT_EQ(Type(child), DezTransform::eInheritRSrs);
    // The type can be read from the node and from its transform; both have to report the change.
    EXPECT_EQ(child->GetTransform().GetInheritType(), DezTransform::eInheritRSrs);
    ExpectScale(plain, 1, 1, 1);
    ExpectScale(parent, 2, 2, 2);

    // A Rrs node right under the root is left alone.
    DezNode* top = Node(nullptr, "top", DezDouble3(3, 3, 3), DezTransform::eInheritRrs);
    mScene->UpdateScaleCompensate(top, *mSettings);
    ExpectScale(top, 3, 3, 3);
    EXPECT_EQ(Type(top), DezTransform::eInheritRrs);
    // A null node is accepted and simply has to return.
    mScene->UpdateScaleCompensate(nullptr, *mSettings);
}

TEST_F(SceneQueries, ScaleCompensateAppliesTheUnitsBelowANonRrsGrandparent)
{
    // With units of 2 and a parent scaled 4, each component is multiplied by 2 / 4: (1, 2, 3)
    // becomes (0.5, 1, 1.5).
    mSettings->SetDoubleProp(kImportUnitsScale, 2.0);
    DezNode* grand = Node(nullptr, "grand", DezDouble3(1, 1, 1));
    DezNode* parent = Node(grand, "parent", DezDouble3(4, 4, 4));
    DezNode* child = Node(parent, "child", DezDouble3(1, 2, 3), DezTransform::eInheritRrs);
    mScene->UpdateScaleCompensate(grand, *mSettings);
    ExpectScale(child, 0.5, 1, 1.5);

    // A units scale within 1e-6 of 0 counts as 1.
    mSettings->SetDoubleProp(kImportUnitsScale, 1e-7);
    // The first pass left the child as RSrs with a changed scaling. Without resetting both, the
    // second pass would skip it and prove nothing.
    child->SetTransformationInheritType(DezTransform::eInheritRrs);
    child->LclScaling.Set(DezDouble3(4, 4, 4));
    // The walk starts at the child itself here, so the starting node is converted too and its
    // parent is still consulted: 4 * 1 / 4 = 1. Using the 1e-7 directly would have given 1e-7.
    mScene->UpdateScaleCompensate(child, *mSettings);
    ExpectScale(child, 1, 1, 1);
}

TEST_F(SceneQueries, ScaleCompensateByAZeroParentScaleStaysFinite)
{
    // Divisors closer to 0 than 1e-6 are replaced by 1e-6 with their sign kept, and 0 counts as
    // positive. That gives 1 / 1e-6 = 1e6, 2 / -1e-6 = -2e6 and 3 / 1e-6 = 3e6.
    DezNode* parent = Node(nullptr, "parent", DezDouble3(0, -1e-9, 1e-7));
    DezNode* child = Node(parent, "child", DezDouble3(1, 2, 3), DezTransform::eInheritRrs);
    mScene->UpdateScaleCompensate(parent, *mSettings);
    ExpectScale(child, 1e6, -2e6, 3e6);
}

TEST_F(SceneQueries, ScaleCompensateHandlesChildrenBeforeTheirParent)
{
    // Both b and c are Rrs, so the order of the walk shows in the numbers. Bottom up, c becomes 1
    // / 4 = 0.25 and then b becomes 4 / 2 = 2; top down, c would be divided by the new 2 and end
    // at 0.5.
    DezNode* a = Node(nullptr, "a", DezDouble3(2, 2, 2));
    DezNode* b = Node(a, "b", DezDouble3(4, 4, 4), DezTransform::eInheritRrs);
    DezNode* c = Node(b, "c", DezDouble3(1, 1, 1), DezTransform::eInheritRrs);
    mScene->UpdateScaleCompensate(a, *mSettings);
    // c is divided by b's scaling before b itself is changed.
    ExpectScale(c, 0.25, 0.25, 0.25);
    ExpectScale(b, 2, 2, 2);
}

TEST_F(SceneQueries, ScaleCompensateWalksADeepChainWithoutRecursion)
{
    // Deep enough that a function calling itself once per level would be likely to exhaust the
    // call stack. Checking the last node shows that the walk got all the way down.
    constexpr int kDepth = 100000;
    DezNode* top = Node(nullptr, "top", DezDouble3(1, 1, 1));
    DezNode* last = top;
    for (int i = 0; i < kDepth; ++i)
    {
        DezNode* node = DezNode::Create(mScene, "n");
        last->AddChild(node);
        node->SetTransformationInheritType(DezTransform::eInheritRrs);
        last = node;
    }
    mScene->UpdateScaleCompensate(top, *mSettings);
    EXPECT_EQ(Type(last), DezTransform::eInheritRSrs);
}

TEST_F(SceneQueries, ScaleCompensateStopsAtAStackWithoutLayer)
{
    DezNode* parent = Node(nullptr, "parent", DezDouble3(2, 2, 2));
    DezNode* child = Node(parent, "child", DezDouble3(1, 1, 1), DezTransform::eInheritRrs);
    // Created directly instead of through Stack(), which would add a layer. The static scaling is
    // still divided, but the type stays Rrs: the scaling is written before the animation is looked
    // at, and the type is switched only after that.
    DezAnimStack::Create(mScene, "empty take");
    mScene->UpdateScaleCompensate(parent, *mSettings);
    ExpectScale(child, 0.5, 0.5, 0.5);
    EXPECT_EQ(Type(child), DezTransform::eInheritRrs);
}

TEST_F(SceneQueries, ScaleCompensateSetsTheChannelsOfAnUnanimatedCurveNode)
{
    // Three different divisors give 1/2, 1/4 and 1/8, so a mix-up of axes would show.
    DezNode* parent = Node(nullptr, "parent", DezDouble3(2, 4, 8));
    DezNode* child = Node(parent, "child", DezDouble3(1, 1, 1), DezTransform::eInheritRrs);
    DezAnimLayer* layer = Stack();
    // Creates the curve node without any curve, so there are channel values to set but no keys to
    // scale.
    DezAnimCurveNode* curveNode = child->LclScaling.GetCurveNode(layer, true);
    ASSERT_NE(curveNode, nullptr);
    mScene->UpdateScaleCompensate(parent, *mSettings);
    EXPECT_DOUBLE_EQ(curveNode->GetChannelValue<double>(0, 0.0), 0.5);
    EXPECT_DOUBLE_EQ(curveNode->GetChannelValue<double>(1, 0.0), 0.25);
    EXPECT_DOUBLE_EQ(curveNode->GetChannelValue<double>(2, 0.0), 0.125);
    // Writing the channel value must not create a curve as a side effect.
    EXPECT_EQ(curveNode->GetCurveCount(0), 0);
    EXPECT_EQ(Type(child), DezTransform::eInheritRSrs);
}

// Zero, ordinary and tiny negative parent components scale the child's own curves.
TEST_F(SceneQueries, ScaleCompensateScalesAnimatedChildCurves)
{
    // The same 1e-6 limit holds for keys: X becomes 1 / 1e-6 = 1e6 and Z becomes 1 / -1e-6 = -1e6.
    // Y is keyed at 3 while the child's static value is 1, so 3 / 2 = 1.5 proves that the key
    // itself was scaled; the static value would give 0.5.
    DezNode* parent = Node(nullptr, "parent", DezDouble3(0, 2, -1e-9));
    DezNode* child = Node(parent, "child", DezDouble3(1, 1, 1), DezTransform::eInheritRrs);
    DezAnimLayer* layer = Stack();
    DezAnimCurve* x = Keyed(child, layer, "X", 1.0f);
    DezAnimCurve* y = Keyed(child, layer, "Y", 3.0f);
    DezAnimCurve* z = Keyed(child, layer, "Z", 1.0f);
    mScene->UpdateScaleCompensate(parent, *mSettings);
    EXPECT_FLOAT_EQ(x->KeyGetValue(0), 1e6f);
    EXPECT_FLOAT_EQ(y->KeyGetValue(0), 1.5f);
    EXPECT_FLOAT_EQ(z->KeyGetValue(0), -1e6f);
    EXPECT_EQ(Type(child), DezTransform::eInheritRSrs);
}

// A keyed parent axis makes the child compensate it.
TEST_F(SceneQueries, ScaleCompensateFollowsAKeyedParent)
{
    // The parent's static X is 2 but its curve says 4. The child's X has to follow the curve, 1 /
    // 4 = 0.25, while the axes without keys use the static value, 1 / 2 = 0.5.
    DezNode* parent = Node(nullptr, "parent", DezDouble3(2, 2, 2));
    DezNode* child = Node(parent, "child", DezDouble3(1, 1, 1), DezTransform::eInheritRrs);
    DezAnimLayer* layer = Stack();
    DezAnimCurve* parentX = Keyed(parent, layer, "X", 4.0f);
    parentX->KeyModifyBegin();
    // A second key with the same value gives the curve a length in time while the parent's X stays
    // at 4 throughout. KeyAdd returns the index that KeySet needs.
    parentX->KeySet(parentX->KeyAdd(DezTime(141120000)), DezTime(141120000), 4.0f);
    parentX->KeyModifyEnd();
    mScene->UpdateScaleCompensate(parent, *mSettings);
    // Passing false only looks the curve node up. The child had none before the call, so a result
    // here was made by the conversion.
    DezAnimCurveNode* curveNode = child->LclScaling.GetCurveNode(layer, false);
    ASSERT_NE(curveNode, nullptr);
    // The keyed axis keeps the child's own value on its channel; the others take n.
    EXPECT_DOUBLE_EQ(curveNode->GetChannelValue<double>(0, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(curveNode->GetChannelValue<double>(1, 0.0), 0.5);
    DezAnimCurve* x = child->LclScaling.GetCurve(layer, "X", false);
    ASSERT_NE(x, nullptr);
    // The number of keys is left open; the check only makes sure that key 0 exists before it is
    // read.
    ASSERT_GT(x->KeyGetCount(), 0);
    EXPECT_FLOAT_EQ(x->KeyGetValue(0), 0.25f);
}

TEST_F(SceneQueries, ConvertMeshNormalsRegeneratesOnlyPolygonVertexNormals)
{
    DezNode* a = BoxNode("a", 0);
    DezNode* b = BoxNode("b", 0);
    DezMesh* byVertex = a->GetMesh();
    DezMesh* byPoint = b->GetMesh();
    byVertex->InitNormals(5); // neither 0 nor the point count: by polygon vertex
    byPoint->InitNormals(0);
    ASSERT_EQ(byVertex->GetLayer(0)->GetNormals()->GetMappingMode(), DezLayerElement::eByPolygonVertex);
    mScene->ConvertMeshNormals();
    // Fetched again from the layer, so the checks hold whether the conversion edits the element or
    // replaces it.
    const DezLayerElementNormal* regenerated = byVertex->GetLayer(0)->GetNormals();
    EXPECT_EQ(regenerated->GetMappingMode(), DezLayerElement::eByControlPoint);
    // Tells a computed normal from a zero one without fixing its direction.
    EXPECT_GT(regenerated->GetDirectArray().GetAt(0).Length(), 0.5);
    // InitNormals left these normals at zero length, and they still are: a mesh whose normals are
    // not by polygon vertex is skipped, even when their values are of no use.
    EXPECT_EQ(byPoint->GetLayer(0)->GetNormals()->GetDirectArray().GetAt(0).Length(), 0.0);
}

TEST_F(SceneQueries, NurbsCurveNodesLoseTheirAttribute)
{
    DezNode* curveNode = DezNode::Create(mScene, "curve");
    mScene->GetRootNode()->AddChild(curveNode);
    // Only the attribute may go: the node has to keep its place under the root and its
    // translation, since children or animation may depend on them.
    curveNode->LclTranslation.Set(DezDouble3(1, 2, 3));
    curveNode->SetNodeAttribute(DezNurbsCurve::Create(mScene, "wire"));
    DezNode* nullNode = DezNode::Create(mScene, "null");
    nullNode->SetNodeAttribute(DezNull::Create(mScene, "null"));
    mScene->ConvertNurbsCurvesToNulls();
    EXPECT_EQ(curveNode->GetNodeAttribute(), nullptr);
    EXPECT_EQ(curveNode->GetParent(), mScene->GetRootNode());
    EXPECT_EQ(curveNode->LclTranslation.Get()[2], 3.0);
    EXPECT_NE(nullNode->GetNodeAttribute(), nullptr);
}

// The geometry converter, wired in by the composition root, does the conversion.
TEST_F(SceneQueries, NurbsSurfacesBecomeOlderKindNurbs)
{
    DezNode* node = DezNode::Create(mScene, "surface");
    mScene->GetRootNode()->AddChild(node);
    DezNurbsSurface* surface = DezNurbsSurface::Create(mScene, "skin");
    surface->SetOrder(2, 2);
    surface->InitControlPoints(2, DezNurbsSurface::eOpen, 2, DezNurbsSurface::eOpen);
    // Two points of order 2 need 2 + 2 = 4 knots in each direction. Only the last two are set
    // here; the first two keep what InitControlPoints gave them.
    for (double* knots : {surface->GetUKnotVector(), surface->GetVKnotVector()})
    {
        knots[2] = 1;
        knots[3] = 1;
    }
    node->SetNodeAttribute(surface);
    mScene->ConvertNurbsSurfaceToNurbs();
    ASSERT_NE(node->GetNodeAttribute(), nullptr);
    EXPECT_EQ(node->GetNodeAttribute()->GetAttributeType(), DezNodeAttribute::eNurbs);
    // The 2 by 2 grid has to arrive with all 4 control points.
    EXPECT_EQ(node->GetNurbs()->GetControlPointsCount(), 4);
}

TEST_F(SceneQueries, SharedAttributesShowOnlyWhenAllTheirNodesDo)
{
    DezMesh* shared = DezMesh::Create(mScene, "shared");
    DezNull* single = DezNull::Create(mScene, "single");
    DezNode* nodes[3];
    // The loop variable is a reference to the pointer, so the assignment fills the array.
    for (DezNode*& node : nodes)
    {
        node = DezNode::Create(mScene, "instance");
        node->SetNodeAttribute(shared);
    }
    // One hidden node out of three is enough to hide the other two, because they share the mesh.
    // The nodes with an attribute of their own keep the setting they had.
    nodes[1]->Show.Set(false);
    DezNode* alone = DezNode::Create(mScene, "alone");
    alone->SetNodeAttribute(single);
    alone->Show.Set(false);
    DezNode* other = DezNode::Create(mScene, "other");
    other->SetNodeAttribute(DezNull::Create(mScene, "third"));
    mScene->SyncShowPropertyForInstance();
    for (DezNode* node : nodes)
        EXPECT_FALSE(node->Show.Get());
    EXPECT_FALSE(alone->Show.Get());
    EXPECT_TRUE(other->Show.Get());
}

TEST_F(SceneQueries, SceneBoxCoversTheShownNodes)
{
    // Distinct starting values make an untouched output recognisable, down to the fourth
    // component.
    DezVector4 min(7, 7, 7, 7), max(8, 8, 8, 8), center(9, 9, 9, 9);
    // Nothing shown: false, outputs untouched.
    mScene->GetRootNode()->Show.Set(false);
    DezNode* a = BoxNode("a", 0);
    a->Show.Set(false);
    EXPECT_FALSE(mScene->ComputeBoundingBoxMinMaxCenter(min, max, center, false, DezTimeInfinite));
    EXPECT_EQ(min[0], 7.0);
    EXPECT_EQ(max[3], 8.0);
    EXPECT_EQ(center[1], 9.0);

    a->Show.Set(true);
    // Only a is shown, so the box is that of its triangle and the center is halfway: (0 + 2) / 2 =
    // 1, then 2 and 3.
    ASSERT_TRUE(mScene->ComputeBoundingBoxMinMaxCenter(min, max, center, false, DezTimeInfinite));
    EXPECT_EQ(min, DezVector4(0, 0, 0));
    EXPECT_EQ(max, DezVector4(2, 4, 6));
    EXPECT_EQ(center, DezVector4(1, 2, 3));
    // The fourth component held 9 before the call, so it is written as well.
    EXPECT_EQ(center[3], 0.0);

    // A second box further along x widens it; with `selected` only selected nodes count.
    DezNode* b = BoxNode("b", 10);
    ASSERT_TRUE(mScene->ComputeBoundingBoxMinMaxCenter(min, max, center, false, DezTimeInfinite));
    EXPECT_EQ(max, DezVector4(12, 4, 6));
    b->SetSelected(true);
    // Node a is still shown but not selected, so it drops out and the smallest x moves from 0 to
    // 10.
    ASSERT_TRUE(mScene->ComputeBoundingBoxMinMaxCenter(min, max, center, true, DezTimeInfinite));
    EXPECT_EQ(min, DezVector4(10, 0, 0));

    // Shown nodes without meshes: false with the extreme values.
    a->Show.Set(false);
    b->Show.Set(false);
    mScene->GetRootNode()->Show.Set(true);
    // The shown root has no mesh, so no point ever replaces the starting extremes. Unlike the case
    // with nothing shown, the outputs are overwritten; the center is 0, which is also the midpoint
    // of DBL_MAX and -DBL_MAX. Callers have to check the result before using the box.
    EXPECT_FALSE(mScene->ComputeBoundingBoxMinMaxCenter(min, max, center, false, DezTimeInfinite));
    EXPECT_EQ(min[0], DBL_MAX);
    EXPECT_EQ(max[0], -DBL_MAX);
    EXPECT_EQ(center, DezVector4(0, 0, 0));
}
