// A small scene for the whole-scene conversion tests: a manager, a scene with one
// stack and layer, and helpers that add nodes and animate their properties.
#pragma once

#include <initializer_list>

#include <gtest/gtest.h>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva::testing
{

struct SceneFixture : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "scene");
        mStack = DezAnimStack::Create(mScene, "take");
        mLayer = DezAnimLayer::Create(mScene, "base");
        mStack->AddMember(mLayer);
    }
    void TearDown() override { mManager->Destroy(); }

    DezNode* Root() { return mScene->GetRootNode(); }

    /// A node under parent (the root when null) with a translation.
    DezNode* AddNode(const char* name, DezNode* parent = nullptr, DezDouble3 t = DezDouble3(0, 0, 0))
    {
        DezNode* node = DezNode::Create(mScene, name);
        (parent ? parent : Root())->AddChild(node);
        node->LclTranslation.Set(t);
        return node;
    }

    /// A new pose of the scene.
    DezPose* AddPose(const char* name)
    {
        DezPose* pose = DezPose::Create(mScene, name);
        mScene->AddPose(pose);
        return pose;
    }

    /// A new stack with one layer.
    DezAnimLayer* AddStack(const char* name)
    {
        DezAnimStack* stack = DezAnimStack::Create(mScene, name);
        DezAnimLayer* layer = DezAnimLayer::Create(mScene, name);
        stack->AddMember(layer);
        return layer;
    }

    /// A mesh with a skin of one cluster whose four matrices are `placed`.
    DezMesh* SkinnedMesh(const DezAMatrix& placed, DezCluster*& cluster)
    {
        DezMesh* mesh = DezMesh::Create(mScene, "mesh");
        DezSkin* skin = DezSkin::Create(mScene, "skin");
        mesh->AddDeformer(skin);
        cluster = DezCluster::Create(mScene, "cluster");
        skin->AddCluster(cluster);
        cluster->SetTransformMatrix(placed);
        cluster->SetTransformLinkMatrix(placed);
        cluster->SetTransformAssociateModelMatrix(placed);
        cluster->SetTransformParentMatrix(placed);
        return mesh;
    }

    /// Each attribute shared by a child of the root and a node one level deeper.
    void Instance(std::initializer_list<DezNodeAttribute*> attributes)
    {
        for (DezNodeAttribute* attribute : attributes)
        {
            AddNode("first")->SetNodeAttribute(attribute);
            AddNode("second", AddNode("group"))->SetNodeAttribute(attribute);
        }
    }

    /// A curve on a channel of a property, keys (0 s, v0) and (1 s, v1); the first key
    /// has a user slope of v1 - v0 on its right.
    static DezAnimCurve* Animate(DezProperty& property, DezAnimLayer* layer, const char* channel, float v0,
                                 float v1)
    {
        DezAnimCurve* curve = property.GetCurve(layer, channel, true);
        if (!curve)
            return nullptr;
        const int first = curve->KeyAdd(DezTime(0));
        curve->KeySetValue(first, v0);
        const int last = curve->KeyAdd(DezTime(DezTime::sTicksPerSecond));
        curve->KeySetValue(last, v1);
        curve->KeySetTangentMode(first, DezAnimCurveDef::eTangentUser);
        curve->KeySetRightDerivative(first, v1 - v0);
        return curve;
    }

    static void ExpectNear(const DezDouble3& actual, const DezDouble3& expected, double tolerance = 1e-9)
    {
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
    }

    static void ExpectNear(const DezVector4& actual, const DezDouble3& expected, double tolerance = 1e-9)
    {
        ExpectNear(DezDouble3(actual[0], actual[1], actual[2]), expected, tolerance);
    }

    static void ExpectNear(const DezDouble4x4& actual, const DezDouble4x4& expected, double tolerance = 1e-9)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << "element " << r << "," << c;
    }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
    DezAnimStack* mStack = nullptr;
    DezAnimLayer* mLayer = nullptr;
};

} // namespace diviva::testing
