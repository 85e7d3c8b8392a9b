// Scenes for the converter tests: nodes with nulls and bones under a scene's root.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/exportrun.h"
#include "converter/importrun.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{
class DezMesh;
}

namespace scenebridge::testing
{

/// The bytes of a file; empty when it cannot be read.
std::string Slurp(const std::string& path);

struct SceneFixture : ::testing::Test
{
    void SetUp() override;
    void TearDown() override;

    /// A node under the parent (the root when null) carrying the attribute kind:
    /// 'n' null, 'b' limb-node skeleton, '-' none.
    diviva::DezNode* Add(const char* name, char kind, diviva::DezNode* parent = nullptr);
    /// The scene text an import run writes for the scene; the dictionaries in `out`.
    std::string Extract(diviva::DezScene* scene, MyImportOptions options = {}, MyDictionaries* out = nullptr);
    /// A new scene built from scene text as the export run builds it.
    diviva::DezScene* Build(const std::string& text, MyExportOptions options = {});
    /// Sets the node's local translation.
    static void Move(diviva::DezNode* node, double x, double y, double z);
    /// A mesh of one triangle with points (i, 0, 0), carried by the node (a new
    /// node named after the mesh under the root when null).
    diviva::DezMesh* Triangle(const char* name, diviva::DezNode* node = nullptr);
    /// A new empty folder, deleted with everything in it when the test ends.
    std::string TempFolder();

    diviva::DezManager* mManager = nullptr;
    diviva::DezScene* mScene = nullptr;
    std::vector<std::string> mTempFolders;
};

} // namespace scenebridge::testing
