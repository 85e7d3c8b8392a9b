// A scene with curves and curve nodes for the curve-filter tests.
#pragma once

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace diviva::test
{

// Builds animation data in memory for the filter tests and reads it back for comparison.
// Hand-written curves and curve nodes both get their keys through Fill, with times in seconds
// converted by Seconds. Values and Times then copy a curve's keys into plain vectors, so that a
// whole curve can be compared in one expectation. Everything is created under one manager, which
// the fixture destroys at the end, so tests never delete what they create.
inline DezTime Seconds(double s)
{
    DezTime t;
    t.SetSecondDouble(s);
    return t;
}

struct CurveFilterTest : ::testing::Test
{
    CurveFilterTest() : manager(DezManager::Create()), scene(DezScene::Create(manager, "scene")) {}
    ~CurveFilterTest() override { manager->Destroy(); }

    // A curve with keys (seconds, value) of one interpolation.
    DezAnimCurve* Curve(std::vector<std::pair<double, float>> keys,
                        DezAnimCurveDef::EInterpolationType interpolation = DezAnimCurveDef::eInterpolationLinear,
                        DezAnimCurveDef::ETangentMode tangent = DezAnimCurveDef::eTangentAuto)
    {
        DezAnimCurve* curve = DezAnimCurve::Create(scene, "");
        Fill(curve, keys, interpolation, tangent);
        return curve;
    }
    static void Fill(DezAnimCurve* curve, const std::vector<std::pair<double, float>>& keys,
                     DezAnimCurveDef::EInterpolationType interpolation = DezAnimCurveDef::eInterpolationLinear,
                     DezAnimCurveDef::ETangentMode tangent = DezAnimCurveDef::eTangentAuto)
    {
        for (const auto& [seconds, value] : keys)
        {
            // The index KeyAdd answers is used at once, before another insertion could move the
            // key to a different position.
            const DezTime t = Seconds(seconds);
            const int index = curve->KeyAdd(t);
            curve->KeySet(index, t, value, interpolation, tangent);
        }
    }
    static std::vector<float> Values(DezAnimCurve* curve)
    {
        std::vector<float> values;
        for (int i = 0; i < curve->KeyGetCount(); ++i)
            values.push_back(curve->KeyGetValue(i));
        return values;
    }
    static std::vector<double> Times(DezAnimCurve* curve)
    {
        std::vector<double> times;
        for (int i = 0; i < curve->KeyGetCount(); ++i)
            times.push_back(curve->KeyGetTime(i).GetSecondDouble());
        return times;
    }

    // The curve node of a node's local property with one curve per channel, each
    // filled with keys at seconds 0, 1, 2 ... from the given value columns.
    DezAnimCurveNode* TransformNode(DezPropertyT<DezDouble3>& property, std::vector<DezVector4> triples,
                                    DezAnimCurveDef::EInterpolationType interpolation =
                                        DezAnimCurveDef::eInterpolationLinear)
    {
        // Triple i becomes the keys at second i, one component per channel: {{0, 0, 0}, {0, 0,
        // 20}} gives the third curve the keys (0, 0) and (1, 20). The helper does not connect the
        // node to the property; a test that needs the driven node to be found calls
        // ConnectSrcObject itself.
        DezAnimCurveNode* node = DezAnimCurveNode::CreateTypedCurveNode(property, scene);
        for (unsigned axis = 0; axis < 3; ++axis)
        {
            DezAnimCurve* curve = DezAnimCurve::Create(scene, "");
            std::vector<std::pair<double, float>> keys;
            for (size_t i = 0; i < triples.size(); ++i)
                keys.emplace_back(static_cast<double>(i), static_cast<float>(triples[i][static_cast<int>(axis)]));
            Fill(curve, keys, interpolation);
            node->ConnectToChannel(curve, axis);
        }
        return node;
    }
    // Created on first use and then shared by later calls in the same test. A test that needs
    // separate nodes creates its own.
    DezNode* Node() { return sceneNode ? sceneNode : (sceneNode = DezNode::Create(scene, "node")); }

    // Must stay declared before scene: members are initialised in declaration order, and creating
    // the scene takes the manager.
    DezManager* manager;
    DezScene* scene;
    DezNode* sceneNode = nullptr;
};

} // namespace diviva::test
