// Test helpers for DEZ take blocks: legacy channel records made from keyed curves
// of a scene of their own, and look-ups of the stacks, layers and key times a
// read gives.
#pragma once

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/fileio/dez6/tests/dez6filegen.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezscene.h"

#include <utility>
#include <vector>

namespace diviva::testing
{

using U = DezAnimUtilities;

inline DezTime Seconds(double s)
{
    DezTime t;
    t.SetSecondDouble(s);
    return t;
}

/// Legacy channel trees made from curves of a scene of their own.
class ChannelMaker
{
public:
    explicit ChannelMaker(DezManager* manager)
    {
        mScene = DezScene::Create(manager, "channels");
        DezAnimStack* stack = DezAnimStack::Create(mScene, "stack");
        mLayer = DezAnimLayer::Create(mScene, "layer");
        stack->AddMember(mLayer);
    }

    /// The property's curve node with keys (seconds, value) on channel 0.
    DezAnimCurveNode* Keyed(DezProperty& property, std::vector<std::pair<double, float>> keys)
    {
        DezAnimCurveNode* node = property.GetCurveNode(mLayer, true);
        DezAnimCurve* curve = node->CreateCurve(node->GetName(), 0u);
        for (const auto& [seconds, value] : keys)
        {
            const int index = curve->KeyAdd(Seconds(seconds));
            curve->KeySet(index, Seconds(seconds), value, DezAnimCurveDef::eInterpolationLinear);
        }
        return node;
    }

    /// A "Channel" record of the curve node's legacy tree.
    static Dez6Record Channel(DezAnimCurveNode* node)
    {
        Dez6Record record;
        record.write = [node](DezIO& io)
        {
            U::CurveNodeIntfce legacy = U::GrabCurveNode(node);
            U::StoreCurveNode(legacy, &io);
            U::ReleaseCurveNode(node);
        };
        return record;
    }

    /// A "Transform" channel holding the nodes' trees.
    static Dez6Record Transform(std::vector<DezAnimCurveNode*> nodes)
    {
        Dez6Record record;
        record.write = [nodes](DezIO& io)
        {
            io.FieldWriteBegin("Channel");
            io.FieldWriteC("Transform");
            io.FieldWriteBlockBegin();
            for (DezAnimCurveNode* node : nodes)
            {
                U::CurveNodeIntfce legacy = U::GrabCurveNode(node);
                U::StoreCurveNode(legacy, &io);
                U::ReleaseCurveNode(node);
            }
            io.FieldWriteBlockEnd();
            io.FieldWriteEnd();
        };
        return record;
    }

    DezScene* mScene;
    DezAnimLayer* mLayer;
};

inline DezAnimStack* StackOf(DezScene* scene, const char* name)
{
    return static_cast<DezAnimStack*>(
        scene->FindSrcObject(DezCriteria::ObjectType(DezAnimStack::ClassId), name));
}

inline DezAnimLayer* LayerOf(DezAnimStack* stack, int index)
{
    return static_cast<DezAnimLayer*>(
        stack->GetSrcObject(DezCriteria::ObjectType(DezAnimLayer::ClassId), index));
}

/// Key times (seconds) of the property's channel-0 curve in the layer; empty without one.
inline std::vector<double> KeyTimes(DezProperty& property, DezAnimLayer* layer)
{
    std::vector<double> times;
    DezAnimCurveNode* node = layer ? property.GetCurveNode(layer, false) : nullptr;
    DezAnimCurve* curve = node ? node->GetCurve(0u) : nullptr;
    for (int i = 0; curve && i < curve->KeyGetCount(); ++i)
        times.push_back(curve->KeyGetTime(i).GetSecondDouble());
    return times;
}

} // namespace diviva::testing
