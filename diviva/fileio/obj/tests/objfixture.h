// Shared pieces of the OBJ tests: a private folder for files, a manager with a scene,
// and reading OBJ text into the scene.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "diviva/fileio/deziosettings.h"
#include "diviva/fileio/obj/dezreaderobj.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva::testing
{

struct ObjFixture : ::testing::Test
{
    ObjFixture()
    {
        // A fresh folder of the case's own under the environment's temporary folder.
        std::string pattern = ::testing::TempDir() + "obj_XXXXXX";
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "no scratch folder under " << ::testing::TempDir();
        folder = pattern;
        manager = DezManager::Create();
        settings = DezIOSettings::Create(manager, "IOSRoot");
        scene = DezScene::Create(manager, "myScene");
    }
    ~ObjFixture() override
    {
        manager->Destroy();
        std::filesystem::remove_all(folder);
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }

    std::string Write(const std::string& name, const std::string& text) const
    {
        std::filesystem::create_directories((folder / name).parent_path());
        std::ofstream(Path(name), std::ios::binary) << text;
        return Path(name);
    }

    std::string ReadText(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    /// Reads the text as `name` into the scene with a fresh reader; the Read result.
    bool Import(const std::string& text, const std::string& name = "scene.obj")
    {
        std::string path = Write(name, text);
        DezReaderObj reader(*manager, 2, status);
        reader.SetIOSettings(settings);
        if (!reader.FileOpen(path.data()))
            return false;
        const bool read = reader.Read(scene);
        reader.FileClose();
        return read;
    }

    /// The mesh nodes under the reference node "scene_root".
    DezNode* Reference() { return scene->GetRootNode()->GetChildCount() ? Last(scene->GetRootNode()) : nullptr; }
    static DezNode* Last(DezNode* node) { return node->GetChild(node->GetChildCount() - 1); }
    DezMesh* MeshAt(int index)
    {
        DezNode* reference = Reference();
        return reference && index < reference->GetChildCount() ? reference->GetChild(index)->GetMesh() : nullptr;
    }
    /// The control points of each polygon, "0 1 2|2 3 0".
    static std::string Polygons(DezMesh* mesh)
    {
        std::string text;
        for (int p = 0; p < mesh->GetPolygonCount(); ++p)
        {
            if (p)
                text += "|";
            for (int k = 0; k < mesh->GetPolygonSize(p); ++k)
                text += (k ? " " : "") + std::to_string(mesh->GetPolygonVertex(p, k));
        }
        return text;
    }

    std::filesystem::path folder;
    DezManager* manager = nullptr;
    DezIOSettings* settings = nullptr;
    DezScene* scene = nullptr;
    DezStatus status;
};

} // namespace diviva::testing
