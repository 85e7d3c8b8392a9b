// What the reader and writer tests of the DEZ generations share: a manager with its
// settings tree and a scratch folder of the test's own, removed afterwards.
#pragma once

#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace diviva::testing
{

class DezScratchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mManager = DezManager::Create();
        mSettings = DezIOSettings::Create(mManager, "IOSRoot");
        std::string patternText = ::testing::TempDir() + "dezscratchXXXXXX";
        char* pattern = patternText.data();
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
    }

    void TearDown() override
    {
        mManager->Destroy();
        std::error_code ignored;
        std::filesystem::remove_all(mDir, ignored);
    }

    /// A file of the scratch folder.
    std::string Path(const std::string& name) const { return mDir + "/" + name; }

    /// The direct child of the scene's root node with that name; null when none.
    static DezNode* Child(DezScene* scene, const char* name)
    {
        DezNode* root = scene->GetRootNode();
        for (int i = 0; i < root->GetChildCount(); ++i)
            if (std::string(root->GetChild(i)->GetName()) == name)
                return root->GetChild(i);
        return nullptr;
    }

    DezManager* mManager = nullptr;
    DezIOSettings* mSettings = nullptr;
    std::string mDir;
};

} // namespace diviva::testing
