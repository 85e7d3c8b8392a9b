// Collecting the nodes of a scene conversion and their transform curve nodes.
#include "diviva/scenegraph/dezobjectscontainer.h"

#include <vector>

#include "diviva/math/deztransform.h"
#include "diviva/scenegraph/dezcamera.h"
#include "sceneconverttesthelpers.h"

using namespace diviva;

namespace
{

// Checks which nodes and which translation, rotation and scaling curve nodes a container gathers
// from a scene. The tests build a small hierarchy with the inherited helpers, run
// ExtractSceneObjects in one of its depth modes and compare the resulting lists in order. A
// container carries state from one extraction to the next, so a new one is used wherever a result
// must not depend on an earlier run.
struct ObjectsContainer : diviva::testing::SceneFixture
{
};

// Copies the list into a vector so that one EXPECT_EQ covers count and order together.
std::vector<DezNode*> Nodes(const DezObjectsContainer& container)
{
    std::vector<DezNode*> nodes;
    for (int i = 0; i < container.mNodeList.GetCount(); ++i)
        nodes.push_back(container.mNodeList[i]);
    return nodes;
}

std::vector<DezAnimCurveNode*> CurveNodes(const DezArray<DezAnimCurveNode*>& list)
{
    std::vector<DezAnimCurveNode*> nodes;
    for (int i = 0; i < list.GetCount(); ++i)
        nodes.push_back(list[i]);
    return nodes;
}

} // namespace

TEST_F(ObjectsContainer, CollectsByDepth)
{
    DezNode* a = AddNode("A");
    DezNode* b = AddNode("B");
    DezNode* c = AddNode("C", a);
    DezAnimCurveNode* curveNodes[3];
    DezNode* animated[3] = {a, b, c};
    for (int i = 0; i < 3; ++i)
    {
        Animate(animated[i]->LclTranslation, mLayer, "X", 0, 1);
        curveNodes[i] = animated[i]->LclTranslation.GetCurveNode(mLayer);
    }
    // Rotation is animated on A alone and scaling on B alone, so each of those lists must hold a
    // single entry: a channel without animation adds nothing.
    Animate(a->LclRotation, mLayer, "Y", 0, 1);
    Animate(b->LclScaling, mLayer, "Z", 0, 1);
    const DezArray<DezNodeAttribute::EType> none;

    DezObjectsContainer children;
    children.ExtractSceneObjects(mScene, DezObjectsContainer::eChildOnly, none);
    EXPECT_EQ(children.mRootNode, Root());
    EXPECT_EQ(Nodes(children), (std::vector<DezNode*>{a, b}));
    EXPECT_EQ(CurveNodes(children.mTranslationCurveNodes), (std::vector<DezAnimCurveNode*>{curveNodes[0], curveNodes[1]}));
    EXPECT_EQ(CurveNodes(children.mRotationCurveNodes),
              (std::vector<DezAnimCurveNode*>{a->LclRotation.GetCurveNode(mLayer)}));
    EXPECT_EQ(CurveNodes(children.mScalingCurveNodes),
              (std::vector<DezAnimCurveNode*>{b->LclScaling.GetCurveNode(mLayer)}));

    DezObjectsContainer all;
    all.ExtractSceneObjects(Root(), DezObjectsContainer::eChildAndSubChild, none);
    // A subtree is finished before the next sibling: C, below A, comes ahead of B, and the
    // translation curve nodes follow in the same order, 0, 2, 1.
    EXPECT_EQ(Nodes(all), (std::vector<DezNode*>{a, c, b}));
    EXPECT_EQ(CurveNodes(all.mTranslationCurveNodes),
              (std::vector<DezAnimCurveNode*>{curveNodes[0], curveNodes[2], curveNodes[1]}));

    // A node whose attribute type is skipped hides its subtree.
    a->SetNodeAttribute(DezCamera::Create(mScene, "camera"));
    DezArray<DezNodeAttribute::EType> cameras;
    cameras.Add(DezNodeAttribute::eCamera);
    DezObjectsContainer skipping;
    // C has no attribute of its own; it drops out only because the walk does not go below the
    // camera node A.
    skipping.ExtractSceneObjects(mScene, DezObjectsContainer::eChildAndSubChild, cameras);
    EXPECT_EQ(Nodes(skipping), (std::vector<DezNode*>{b}));
}

TEST_F(ObjectsContainer, TakesEveryStackOnceAndEachCurveNodeOnce)
{
    DezNode* a = AddNode("A");
    DezNode* b = AddNode("B");
    // A second stack, and a third with the name of the second.
    DezAnimLayer* layers[3] = {mLayer, AddStack("walk"), AddStack("walk")};
    std::vector<DezAnimCurveNode*> expected;
    for (DezAnimLayer* layer : layers)
    {
        Animate(a->LclTranslation, layer, "X", 0, 1);
        expected.push_back(a->LclTranslation.GetCurveNode(layer));
    }
    // B's translation shares A's curve node of the first stack.
    b->LclTranslation.ConnectSrcObject(expected[0]);
    // Makes sure that B really resolves to A's curve node; otherwise the check for duplicates
    // below would have nothing to catch.
    ASSERT_EQ(b->LclTranslation.GetCurveNode(mLayer), expected[0]);

    DezObjectsContainer container;
    container.ExtractSceneObjects(mScene, DezObjectsContainer::eChildOnly, DezArray<DezNodeAttribute::EType>());
    // Three entries, one per stack and in stack order. B adds no fourth, and the two stacks that
    // share a name are still told apart.
    EXPECT_EQ(CurveNodes(container.mTranslationCurveNodes), expected);

    // Emptied, the container hands out none of them again.
    container.Clear();
    container.ExtractSceneObjects(mScene, DezObjectsContainer::eChildOnly, DezArray<DezNodeAttribute::EType>());
    // What is remembered across Clear concerns the curve nodes; the nodes themselves are listed
    // again.
    EXPECT_EQ(Nodes(container), (std::vector<DezNode*>{a, b}));
    EXPECT_EQ(container.mTranslationCurveNodes.GetCount(), 0);
}

TEST_F(ObjectsContainer, FindsNodesThatDoNotInheritScaling)
{
    DezNode* top = AddNode("top");
    DezNode* rrs = AddNode("rrs", top);
    DezNode* plain = AddNode("plain", top);
    DezNode* deepRrs = AddNode("deepRrs", plain);
    DezNode* loose = DezNode::Create(mManager, "loose");
    for (DezNode* node : {top, rrs, deepRrs, loose})
        node->SetTransformationInheritType(DezTransform::eInheritRrs);

    DezObjectsContainer container;
    EXPECT_FALSE(container.InheritsScale(loose));
    EXPECT_FALSE(container.InheritsScale(rrs));
    EXPECT_TRUE(container.InheritsScale(plain));
    container.ExtractSceneObjects(mScene, DezObjectsContainer::eNonScaleInheritingSubChild,
                                  DezArray<DezNodeAttribute::EType>());
    // The search goes on below nodes that do inherit scaling, which is how deepRrs under plain is
    // found. The node top, right under the root, is left out although it has the same inherit
    // type.
    EXPECT_EQ(Nodes(container), (std::vector<DezNode*>{rrs, deepRrs}));
}
