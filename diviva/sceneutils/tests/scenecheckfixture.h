// A scene for scene-check tests, with the status and detail list the check reports to.
#pragma once

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezscenecheckutility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace diviva
{

// Gives each test its own manager and a scene created in it. Validate runs a new check utility on
// that scene, but the status and detail list it reports to are members, and nothing here empties
// them between calls. Details copies the messages into standard strings, which stay valid after
// teardown deletes the originals.
class SceneCheckFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mManager = DezManager::Create();
        mScene = DezScene::Create(mManager, "myScene");
    }
    void TearDown() override
    {
        // The list holds bare pointers, so the strings must be deleted before Clear drops them.
        for (int i = 0; i < mDetails.GetCount(); ++i)
            DezDelete(mDetails[i]);
        mDetails.Clear();
        mManager->Destroy();
    }
    bool Validate(int mode, bool reset = false)
    {
        DezSceneCheckUtility check(mScene, &mStatus, &mDetails);
        return check.Validate(mode, reset);
    }
    std::vector<std::string> Details()
    {
        std::vector<std::string> details;
        for (int i = 0; i < mDetails.GetCount(); ++i)
            details.emplace_back(mDetails[i]->Buffer());
        return details;
    }

    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
    DezStatus mStatus;
    DezArray<DezString*> mDetails;
};

} // namespace diviva
