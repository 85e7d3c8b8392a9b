// Scenes for the converter tests: nodes with nulls and bones under a scene's root.
#pragma once

#include <gtest/gtest.h>

#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"

namespace scenebridge::testing
{

struct SceneFixture : ::testing::Test
{
    void SetUp() override;
    void TearDown() override;

    /// A node under the parent (the root when null) carrying the attribute kind:
    /// 'n' null, 'b' limb-node skeleton, '-' none.
    diviva::DezNode* Add(const char* name, char kind, diviva::DezNode* parent = nullptr);
    /// Sets the node's local translation.
    static void Move(diviva::DezNode* node, double x, double y, double z);

    diviva::DezManager* mManager = nullptr;
    diviva::DezScene* mScene = nullptr;
};

} // namespace scenebridge::testing
