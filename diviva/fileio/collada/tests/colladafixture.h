// Helpers of the COLLADA tests: a manager with a user notification object that
// collects the reader's and writer's messages, a scene, and a scratch folder.
#pragma once

#include "diviva/fileio/collada/dezreadercollada.h"
#include "diviva/fileio/collada/dezwritercollada.h"
#include "diviva/fileio/collada/dezformatcollada.h"
#include "diviva/fileio/deziosettings.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace diviva::testing
{

class ColladaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mStatus.Clear();
        mManager = DezManager::Create();
        mSettings = DezIOSettings::Create(mManager, "IOSRoot");
        DezUserNotification::Create(mManager, "", "");
        std::string patternText = ::testing::TempDir() + "colladaXXXXXX";
        char* pattern = patternText.data();
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mDir = pattern;
        mScene = DezScene::Create(mManager, "myScene");
    }
    void TearDown() override
    {
        DezUserNotification::Destroy(mManager);
        mManager->Destroy();
        std::string command = "rm -rf '" + mDir + "'";
        [[maybe_unused]] int rc = std::system(command.c_str());
    }

    std::string Path(const char* name) const { return mDir + "/" + name; }

    void WriteText(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    /// A document: the asset (inside "asset") and the visual scene's content, with
    /// `libraries` between them.
    static std::string Document(const std::string& scene, const std::string& asset = "",
                                const std::string& libraries = "", const char* version = "1.4.1")
    {
        return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"") +
               version + "\">\n<asset>" + asset + "</asset>\n" + libraries +
               "<library_visual_scenes><visual_scene id=\"VS\" name=\"VS\">" + scene +
               "</visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#VS\"/></scene>\n"
               "</COLLADA>\n";
    }

    /// Parses the text from memory, as the document of a file "in.dae" of the
    /// scratch folder, and reads it into the scene; the result of Read (false when
    /// the text did not parse).
    bool ReadDocument(const std::string& text)
    {
        DezReaderCollada reader(*mManager, 4, mStatus);
        if (!reader.OpenMemory(text.data(), text.size(), Path("in.dae").c_str()))
            return false;
        return reader.Read(mScene);
    }

    /// Writes the scene to "out.dae" with the decomposed transforms and the given
    /// triangulate option; the document's text.
    std::string WriteDocument(bool triangulate = true)
    {
        FillColladaWriterIOSettings(*mSettings);
        mSettings->SetBoolProp("Export|AdvOptGrp|Collada|SingleMatrix", false);
        mSettings->SetBoolProp("Export|AdvOptGrp|Collada|Triangulate", triangulate);
        DezWriterCollada writer(*mManager, 8, mStatus);
        writer.SetIOSettings(mSettings);
        std::string path = Path("out.dae");
        EXPECT_TRUE(writer.FileCreate(path.data()));
        EXPECT_TRUE(writer.Write(mScene));
        writer.FileClose();
        return ReadText(path);
    }

    /// Reads a .dae file into a new scene that replaces the current one; the result of
    /// Read (false when the file did not open).
    bool ReadFileIntoNewScene(const std::string& path)
    {
        mScene->Destroy();
        mScene = DezScene::Create(mManager, "myScene");
        DezReaderCollada reader(*mManager, 4, mStatus);
        std::string name = path;
        if (!reader.FileOpen(name.data()))
            return false;
        const bool ok = reader.Read(mScene);
        reader.FileClose();
        return ok;
    }

    /// The text between the first `open` and the next `close` after it; empty when
    /// `open` is not there.
    static std::string Between(const std::string& text, const std::string& open, const std::string& close)
    {
        const size_t start = text.find(open);
        if (start == std::string::npos)
            return "";
        const size_t from = start + open.size();
        return text.substr(from, text.find(close, from) - from);
    }

    /// Every notification detail so far, one a line.
    std::string Notes() const
    {
        std::string all;
        DezUserNotification* notification = mManager->GetUserNotification();
        const DezAccumulatorEntry* entry = notification->GetEntry(DezUserNotification::eFileIONotify);
        for (int i = 0; entry && i < entry->GetDetailsCount(); ++i)
            all += std::string(entry->GetDetail(i)->Buffer()) + "\n";
        return all;
    }

    /// The node of that name under the scene's root (depth first); null when none.
    DezNode* Find(const char* name) const { return mScene->GetRootNode()->FindChild(name, true); }

    DezManager* mManager = nullptr;
    DezIOSettings* mSettings = nullptr;
    DezScene* mScene = nullptr;
    DezStatus mStatus;
    std::string mDir;
};

} // namespace diviva::testing
