// A scene with a current take and layer, a mesh node and bones, for the tests of
// the shape names and the deformation evaluator.
#pragma once

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace diviva::testing
{

struct DeformationScene : ::testing::Test
{
    DeformationScene()
        : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene")),
          stack(DezAnimStack::Create(scene, "Take")), layer(DezAnimLayer::Create(scene, "base")),
          node(DezNode::Create(scene, "body")), mesh(DezMesh::Create(scene, "mesh"))
    {
        stack->AddMember(layer);
        scene->SetCurrentAnimationStack(stack);
        scene->GetRootNode()->AddChild(node);
        node->SetNodeAttribute(mesh);
    }
    ~DeformationScene() override { manager->Destroy(); }

    // A channel of a new blend shape on the geometry, with targets at the full
    // weights; target k has every point at x = 10 (k + 1).
    DezBlendShapeChannel* Channel(DezGeometry* geometry, std::initializer_list<double> fullWeights,
                                  int points = -1)
    {
        DezBlendShape* blend = DezBlendShape::Create(scene, "blend");
        geometry->AddDeformer(blend);
        DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(scene, "channel");
        blend->AddBlendShapeChannel(channel);
        int k = 0;
        for (double full : fullWeights)
        {
            DezShape* shape = DezShape::Create(scene, "target");
            const int count = points < 0 ? geometry->GetControlPointsCount() : points;
            ++k;
            for (int p = 0; p < count; ++p)
                shape->SetControlPointAt(DezVector4(10.0 * k, 0, 0, 1), p);
            channel->AddTargetShape(shape, full);
        }
        return channel;
    }

    // A constant key at time 0 on the curve.
    static void Key(DezAnimCurve* curve, double value)
    {
        ASSERT_NE(curve, nullptr);
        curve->KeyModifyBegin();
        const int key = curve->KeyAdd(DezTime(0));
        curve->KeySet(key, DezTime(0), static_cast<float>(value), DezAnimCurveDef::eInterpolationConstant);
        curve->KeyModifyEnd();
    }

    // A bone under the root at a translation and Z rotation (degrees).
    DezNode* Bone(const char* name, double x, double rotationZ = 0.0)
    {
        DezNode* bone = DezNode::Create(scene, name);
        scene->GetRootNode()->AddChild(bone);
        bone->LclTranslation.Set(DezDouble3(x, 0, 0));
        bone->LclRotation.Set(DezDouble3(0, 0, rotationZ));
        return bone;
    }

    DezManager* manager;
    DezScene* scene;
    DezAnimStack* stack;
    DezAnimLayer* layer;
    DezNode* node;
    DezMesh* mesh;
};

} // namespace diviva::testing
