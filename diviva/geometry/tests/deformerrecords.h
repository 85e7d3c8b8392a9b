// A geometry with skins and blend shapes for the geometry tests.
#pragma once

#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/dezmanager.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace diviva::testing
{

struct DeformerRecords : ::testing::Test
{
    DeformerRecords() : manager(DezManager::Create()), geometry(DezGeometry::Create(manager, "geometry")) {}
    ~DeformerRecords() override { manager->Destroy(); }

    DezSkin* Skin(const char* name) { return DezSkin::Create(manager, name); }

    // A blend shape whose channels hold the given numbers of targets.
    DezBlendShape* BlendShape(std::initializer_list<int> targets)
    {
        DezBlendShape* blend = DezBlendShape::Create(manager, "blend");
        for (int count : targets)
        {
            DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(manager, "channel");
            blend->AddBlendShapeChannel(channel);
            for (int i = 0; i < count; ++i)
                channel->AddTargetShape(DezShape::Create(manager, "shape"));
        }
        return blend;
    }

    DezManager* manager;
    DezGeometry* geometry;
};

} // namespace diviva::testing
