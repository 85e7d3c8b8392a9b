#include "diviva/sceneutils/dezprocessor.h"

#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezfileutils.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezmessage.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/dezcollection.h"
#include "diviva/scenegraph/dezlibrary.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/sceneutils/dezlogmsg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace diviva;
namespace fs = std::filesystem;

namespace
{

class MessageList : public DezMessageListener
{
public:
    void ReceiveLogMessage(DezMessage* message) override
    {
        char buffer[1024] = {};
        static_cast<DezLogMsg*>(message)->Format(buffer, sizeof buffer, nullptr);
        mTexts.emplace_back(buffer);
    }
    std::vector<std::string> mTexts;
};

class XRefCopyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string patternText = ::testing::TempDir() + "dezprocXXXXXX";
        char* pattern = patternText.data();
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mRoot = pattern;
        mSource = mRoot + "/src";
        mOutput = mRoot + "/out";
        fs::create_directories(mSource + "/tex");
        fs::create_directories(mRoot + "/abs/dir");
        Write(mSource + "/a.png", "aaa");
        Write(mSource + "/tex/wood.png", "wood");
        Write(mRoot + "/abs/dir/b.png", "bbbb");
        fs::create_directories(mRoot + "/p/q");
        Write(mRoot + "/escaped.txt", "outside");
        mManager = DezManager::Create();
        mManager->GetMessageEmitter().AddListener(mMessages);
        mManager->GetXRefManager().AddXRefProject("src", mSource.c_str());
        mManager->GetXRefManager().AddXRefProject("deep", (mRoot + "/p/q").c_str());
        mScene = DezScene::Create(mManager, "scene");
        mObject = DezObject::Create(mScene, "clip");
        mUrl = DezProperty::Create(mObject, DezXRefUrlDT, "Path");
        mProcessor = DezProcessorXRefCopy::Create(mManager, "copy");
        ASSERT_NE(mProcessor, nullptr);
        mProcessor->OutputDirectory.Set(DezString(mOutput.c_str()));
    }
    void TearDown() override
    {
        mManager->GetMessageEmitter().RemoveListener(mMessages);
        mManager->Destroy();
        fs::remove_all(mRoot);
    }
    static void Write(const std::string& path, const char* text) { std::ofstream(path) << text; }
    void SetUrl(const std::string& value)
    {
        const DezString text(value.c_str());
        mUrl.Set(&text, eDezString, true);
    }
    std::string Url() const
    {
        DezString text;
        mUrl.Get(&text, eDezString);
        return text.Buffer();
    }

    std::string mRoot, mSource, mOutput;
    DezManager* mManager = nullptr;
    DezScene* mScene = nullptr;
    DezObject* mObject = nullptr;
    DezProperty mUrl;
    DezProcessorXRefCopy* mProcessor = nullptr;
    MessageList mMessages;
};

// Each URL is copied into the output folder and the value names the copies there: a
// relative URL keeps its folders, an absolute one becomes its file name, an
// unresolved one stays as written, one that climbs out of the folder is not copied.
TEST_F(XRefCopyTest, CopiesAndRewritesEachUrl)
{
    const struct
    {
        std::string value;
        std::string rewritten;
        std::vector<std::string> copies;
        int messages;
    } cases[] = {
        {"a.png|" + mRoot + "/abs/dir/b.png", "a.png|b.png", {"a.png", "b.png"}, 0},
        {"tex/wood.png", "tex/wood.png", {"tex/wood.png"}, 0},
        {"missing.png|a.png", "missing.png|a.png", {"a.png"}, 0},
        {"../../escaped.txt", "../../escaped.txt", {}, 1}, // would land beside mRoot
    };
    for (const auto& c : cases)
    {
        fs::remove_all(mOutput);
        mMessages.mTexts.clear();
        SetUrl(c.value);
        EXPECT_TRUE(mProcessor->ProcessCollection(mScene)) << c.value;
        EXPECT_EQ(Url(), c.rewritten) << c.value;
        for (const std::string& copy : c.copies)
            EXPECT_TRUE(fs::exists(mOutput + "/" + copy)) << c.value << " " << copy;
        EXPECT_EQ(int(mMessages.mTexts.size()), c.messages) << c.value;
        EXPECT_FALSE(fs::exists(fs::path(mRoot).parent_path() / "escaped.txt")) << c.value;
    }
}

// An empty or uncreatable output folder refuses the walk before any member is visited.
TEST_F(XRefCopyTest, BeginStepNeedsTheOutputFolder)
{
    SetUrl("a.png");
    for (const std::string& folder : {std::string(), mRoot + "/escaped.txt/sub"})
    {
        mProcessor->OutputDirectory.Set(DezString(folder.c_str()));
        EXPECT_FALSE(mProcessor->ProcessCollection(mScene)) << folder;
        EXPECT_EQ(Url(), "a.png") << folder;
    }
    EXPECT_FALSE(DezProcessor::Create(mManager, "base")->ProcessObject(mObject));
}

// Without ForceCopy an up-to-date target is kept; the property is rewritten anyway.
TEST_F(XRefCopyTest, UpToDateTargetIsNotCopiedAgain)
{
    mProcessor->ForceCopy.Set(false);
    SetUrl(mSource + "/a.png");
    ASSERT_TRUE(mProcessor->ProcessCollection(mScene));
    const std::string copy = mOutput + "/a.png";
    ASSERT_TRUE(fs::exists(copy));
    EXPECT_EQ(DezFileUtils::GetLastDate(copy.c_str()), DezFileUtils::GetLastDate((mSource + "/a.png").c_str()));
    Write(copy, "zzz"); // same size; the time is set back to the source's
    DezFileUtils::SetLastDate(copy.c_str(), DezFileUtils::GetLastDate((mSource + "/a.png").c_str()));
    SetUrl(mSource + "/a.png");
    ASSERT_TRUE(mProcessor->ProcessObject(mObject));
    EXPECT_EQ(std::ifstream(copy).get(), 'z');
    EXPECT_EQ(Url(), "a.png");
    mProcessor->ForceCopy.Set(true);
    SetUrl(mSource + "/a.png");
    ASSERT_TRUE(mProcessor->ProcessObject(mObject));
    EXPECT_EQ(std::ifstream(copy).get(), 'a');
}

// Tracking keeps the value from before the first rewrite, which Revert restores.
TEST_F(XRefCopyTest, RevertRestoresTheValueBeforeTheFirstRewrite)
{
    mProcessor->TrackUpdatedProperties.Set(true);
    const std::string original = mRoot + "/abs/dir/b.png";
    SetUrl(original);
    ASSERT_TRUE(mProcessor->ProcessCollection(mScene));
    ASSERT_TRUE(mProcessor->ProcessCollection(mScene));
    EXPECT_EQ(Url(), "b.png");
    ASSERT_EQ(mProcessor->GetUpdatedProperties().GetCount(), 1);
    EXPECT_EQ(mProcessor->GetUpdatedProperties().GetFirst()->GetValue().GetCount(), 1);
    mProcessor->RevertPropertyChanges();
    EXPECT_EQ(Url(), original);

    // without UpdateProperties nothing changes and nothing is recorded
    mProcessor->UpdateProperties.Set(false);
    mProcessor->GetUpdatedProperties().Clear();
    ASSERT_TRUE(mProcessor->ProcessCollection(mScene));
    EXPECT_EQ(Url(), original);
    EXPECT_TRUE(mProcessor->GetUpdatedProperties().Empty());
}

// A failed copy says which and keeps the URL as written, never naming a missing copy.
TEST_F(XRefCopyTest, FailedCopyIsReportedAndKeepsTheUrl)
{
    fs::create_directories(mOutput + "/a.png/blocker"); // a folder where the copy would go
    SetUrl("a.png");
    ASSERT_TRUE(mProcessor->ProcessCollection(mScene));
    ASSERT_EQ(mMessages.mTexts.size(), 1u);
    EXPECT_EQ(mMessages.mTexts[0], "clip.Path: Unable to copy copy \"" + mSource + "/a.png\" to \"" + mOutput +
                                       "/a.png\".");
    EXPECT_EQ(Url(), "a.png");
    SetUrl(mRoot + "/abs/dir/b.png");
    fs::create_directories(mOutput + "/b.png/blocker");
    ASSERT_TRUE(mProcessor->ProcessCollection(mScene));
    EXPECT_EQ(Url(), mRoot + "/abs/dir/b.png");
}

// Which URLs the user-library variant copies: absolute ones only on request, every one
// with CopyAllAssets, none of an object living in a system library, and with
// CopyExternalAssets off none found only through the manager's projects.
TEST_F(XRefCopyTest, UserLibrarySelection)
{
    DezProcessorXRefCopyUserLibrary* library = DezProcessorXRefCopyUserLibrary::Create(mManager, "");
    ASSERT_NE(library, nullptr);
    library->OutputDirectory.Set(DezString(mOutput.c_str()));
    const std::string absolute = mRoot + "/abs/dir/b.png";
    DezLibrary* system = DezLibrary::Create(mManager, "system");
    system->SystemLibrary(true);
    DezObject* inSystem = DezObject::Create(system, "asset");
    DezProperty systemUrl = DezProperty::Create(inSystem, DezXRefUrlDT, "Path");
    const DezString relative("a.png");
    systemUrl.Set(&relative, eDezString, true);

    const struct
    {
        const char* option;
        std::string value;
        bool copied;
    } cases[] = {
        {nullptr, absolute, false},
        {"CopyAbsoluteUrlAssets", absolute, true},
        {"CopyAllAssets", absolute, true},
        {nullptr, "a.png", true},
        {"-CopyExternalAssets", "a.png", false}, // only the manager's projects know it
    };
    for (const auto& c : cases)
    {
        for (const char* name : {"CopyAbsoluteUrlAssets", "CopyAllAssets"})
            library->FindProperty(name).Set(false);
        library->CopyExternalAssets.Set(true);
        if (c.option)
            library->FindProperty(c.option[0] == '-' ? c.option + 1 : c.option).Set(c.option[0] != '-');
        fs::remove_all(mOutput);
        SetUrl(c.value);
        ASSERT_TRUE(library->ProcessCollection(mScene));
        EXPECT_EQ(fs::exists(mOutput + "/" + fs::path(c.value).filename().string()), c.copied) << c.option;
        EXPECT_EQ(Url() == c.value, !c.copied || c.value == "a.png") << c.option;
    }
    library->CopyExternalAssets.Set(true);
    fs::remove_all(mOutput);
    EXPECT_TRUE(library->ProcessCollection(system));
    EXPECT_FALSE(fs::exists(mOutput + "/a.png"));
    library->CopyAllAssets.Set(true);
    EXPECT_TRUE(library->ProcessCollection(system));
    EXPECT_TRUE(fs::exists(mOutput + "/a.png"));
}

// The accumulator lists each existing file once by its absolute path, with every
// object and property position using it; it descends into nested collections once,
// even one that contains itself.
TEST_F(XRefCopyTest, AccumulatorListsFilesAndTheirUsers)
{
    DezObject* other = DezObject::Create(mScene, "other");
    DezProperty otherUrl = DezProperty::Create(other, DezXRefUrlDT, "Path");
    DezProperty skipped = DezProperty::Create(other, DezXRefUrlDT, "Skipped");
    const DezString viaFolder((mSource + "/tex/../a.png").c_str());
    otherUrl.Set(&viaFolder, eDezString, true);
    const DezString skippedText("tex/wood.png");
    skipped.Set(&skippedText, eDezString, true);
    SetUrl("a.png|a.png|missing.png");
    DezCollection* nested = DezCollection::Create(mScene, "nested");
    nested->AddMember(nested); // contains itself
    nested->AddMember(mObject);

    DezSet<DezString> skip;
    skip.Insert(DezString("Skipped"));
    DezEmbeddedFilesAccumulator accumulator(*mManager, "", skip);
    EXPECT_TRUE(accumulator.ProcessCollection(mScene));
    ASSERT_EQ(accumulator.mEmbeddedFiles.GetCount(), 1);
    const auto* entry = accumulator.mEmbeddedFiles.GetFirst();
    EXPECT_STREQ(entry->GetKey().Buffer(), (mSource + "/a.png").c_str());
    const auto& consumers = entry->GetValue().mConsumers;
    ASSERT_EQ(consumers.GetCount(), 2);
    ASSERT_NE(consumers.Find(mObject), nullptr);
    EXPECT_EQ(consumers.Find(mObject)->GetValue().GetCount(), 2); // positions 0 and 1, visited twice
    ASSERT_NE(consumers.Find(other), nullptr);
    EXPECT_EQ(consumers.Find(other)->GetValue().GetCount(), 1);
}

} // namespace
