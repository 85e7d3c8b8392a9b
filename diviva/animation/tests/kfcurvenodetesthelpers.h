// Test helpers for layered curve nodes: a fixture owning the key-frame pools and
// the nodes a test makes, and builders of layered trees with constant or keyed
// channels.
#pragma once

#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/animation/tests/kfcurvetesthelpers.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace diviva::kftest
{

/// A key at seconds of the given interpolation (linear by default).
inline void Key(KFCurve* curve, double seconds, float value, int flags = 0x4)
{
    KFCurveKey key{};
    key.mTime = Seconds(seconds);
    key.mValue = value;
    key.mFlags = flags;
    key.mWeight[0] = key.mWeight[1] = 3333;
    curve->KeyAdd(key.mTime, key);
}

class KFNodeTest : public ::testing::Test
{
protected:
    void SetUp() override { KFCurve::AllocateGlobals(); }
    void TearDown() override
    {
        for (auto it = mNodes.rbegin(); it != mNodes.rend(); ++it)
            (*it)->Destroy();
        KFCurve::FreeGlobals();
    }
    KFCurveNode* Keep(KFCurveNode* node)
    {
        mNodes.push_back(node);
        return node;
    }

    /// A node of layer type with one curve child per entry, default values as given.
    KFCurveNode* Node(int layerType, std::initializer_list<double> values, const char* name = "N")
    {
        KFCurveNode* node = Keep(KFCurveNodeCreate(name, static_cast<KDataType*>(nullptr), 0, 0));
        int i = 0;
        for (double v : values)
        {
            const std::string child(1, char('A' + i++));
            node->FindOrCreate(child.c_str(), true)->FCurveGet()->SetValue(static_cast<float>(v));
        }
        node->SetLayerType(layerType, node);
        return node;
    }

    /// Creates layer id on node and gives its channels the default values.
    static KFCurveNode* Layer(KFCurveNode* node, int id, std::initializer_list<double> values)
    {
        node->CreateLayerAt(id);
        KFCurveNode* layer = node->LayerGet(id);
        int i = 0;
        for (double v : values)
            layer->Get(i++)->FCurveGet()->SetValue(static_cast<float>(v));
        return layer;
    }

    /// Values of a single channel node (own curve, no children).
    KFCurveNode* Single(int layerType, double value, const char* name = "S")
    {
        KFCurveNode* node = Keep(KFCurveNodeCreate(name, static_cast<KDataType*>(nullptr), layerType, 0));
        node->FCurveSet(KFCurveCreate(), false);
        node->FCurveGet()->SetValue(static_cast<float>(value));
        return node;
    }

    std::vector<KFCurveNode*> mNodes;
};

} // namespace diviva::kftest
