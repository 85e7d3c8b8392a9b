// The single-file reader base: what every choice of opening does with a file that
// does not open, with a second file opened over the first, and with closing twice.
#include "diviva/fileio/dezsinglefilereader.h"

#include "diviva/fileio/tests/dezscratchtest.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace diviva;
using namespace diviva::testing;

namespace
{

// Counts the hooks and shows what the base holds.
class ProbeReader : public DezSingleFileReader
{
public:
    ProbeReader(DezManager& manager, DezStatus& status, const Choices& choices)
        : DezSingleFileReader(manager, 1, status, choices)
    {
    }
    // Shows the outcome of SceneToRead, so the tests can check how it treats a closed reader or a
    // null document.
    bool Read(DezDocument* document) override { return SceneToRead(document) != nullptr; }

    std::string Name() const { return mFileName.Buffer(); }
    // Built from a range, so NUL bytes are kept and counted.
    std::string Bytes() const { return std::string(mBytes.begin(), mBytes.end()); }
    // Looks at the file object, unlike IsFileOpen, which stays true when the bytes were read whole
    // and the file is already closed.
    bool FileItselfOpen() const { return mFile.IsOpen(); }

    int mOpened = 0;
    int mClosed = 0;
    int mFailures = 0;

protected:
    // Always succeeds, so a failed open in these tests comes from the file and not from this hook.
    bool OpenContent(const char*) override { return ++mOpened, true; }
    void CloseContent() override { ++mClosed; }
    void ReportOpenFailure() override
    {
        // Counts first, then lets the base report, so the status text can be checked as well.
        ++mFailures;
        DezSingleFileReader::ReportOpenFailure();
    }
};

using Choices = DezSingleFileReader::Choices;

// The name goes into the failure trace, which tells the choices apart inside the loops.
struct NamedChoices
{
    const char* name;
    Choices choices;
};

const NamedChoices kChoices[] = {
    {"text, kept open", Choices{}},
    {"binary, kept open", Choices{.mBinary = true}},
    {"binary, read whole at open", Choices{.mBinary = true, .mWholeFileAtOpen = true}},
    {"closing a closed reader fails", Choices{.mClosingClosedFails = true}},
};

using SingleFileReader = DezScratchTest;

TEST_F(SingleFileReader, AFileThatDoesNotOpenFailsTheOpenAndNothingIsHeld)
{
    std::filesystem::create_directory(Path("folder"));
    std::ofstream(Path("file")) << "x";
    // A missing file, a folder, a path that runs through a plain file, and an empty entry that
    // stands for a null name.
    const std::string paths[] = {Path("missing"), Path("folder"), Path("file/below"), ""};
    for (const NamedChoices& c : kChoices)
        for (const std::string& path : paths)
        {
            SCOPED_TRACE(std::string(c.name) + ": \"" + path + "\"");
            DezStatus status;
            ProbeReader reader(*mManager, status, c.choices);
            // FileOpen takes a char pointer that is not const, so it gets a copy that may be
            // written to.
            std::string name = path;
            // The cast picks the overload for names; a plain nullptr would fit the other pointer
            // overloads too.
            EXPECT_FALSE(path.empty() ? reader.FileOpen(static_cast<char*>(nullptr)) : reader.FileOpen(name.data()));
            EXPECT_STREQ(status.GetErrorString(), "File not opened");
            EXPECT_EQ(reader.mFailures, 1);
            // The content hook must not run for a file that did not open.
            EXPECT_EQ(reader.mOpened, 0);
            EXPECT_FALSE(reader.IsFileOpen());
            EXPECT_EQ(reader.Name(), "");
            EXPECT_EQ(reader.Bytes(), "");
        }
}

TEST_F(SingleFileReader, ASecondOpenClosesTheFirstAndClosingTwiceIsAsChosen)
{
    // Bytes a text reading could change: a line end of two, a NUL, no final line end.
    const std::string first("one\r\n\0two", 9);
    // Binary mode keeps the line end as it is. All nine bytes are written, because first was built
    // with its length and does not stop at the NUL.
    std::ofstream(Path("first"), std::ios::binary) << first;
    std::ofstream(Path("second"), std::ios::binary) << "second";
    std::string firstName = Path("first"), secondName = Path("second");
    for (const NamedChoices& c : kChoices)
    {
        SCOPED_TRACE(c.name);
        const bool whole = c.choices.mWholeFileAtOpen;
        DezStatus status;
        ProbeReader reader(*mManager, status, c.choices);
        ASSERT_TRUE(reader.FileOpen(firstName.data()));
        EXPECT_EQ(reader.Name(), firstName);
        EXPECT_EQ(reader.Bytes(), whole ? first : "");
        // Read whole, the file itself is closed at once; the reader holds its bytes.
        EXPECT_EQ(reader.FileItselfOpen(), !whole);
        EXPECT_TRUE(reader.IsFileOpen());

        // No FileClose comes before this, so the reader has to let go of the first file by itself.
        ASSERT_TRUE(reader.FileOpen(secondName.data()));
        EXPECT_EQ(reader.mOpened, 2);
        // The first file was closed before the second opened.
        EXPECT_EQ(reader.mClosed, 1);
        EXPECT_EQ(reader.Name(), secondName);
        EXPECT_EQ(reader.Bytes(), whole ? "second" : "");

        DezScene* scene = DezScene::Create(mManager, "scene");
        // Must also work when the file was read whole and is closed by now.
        EXPECT_TRUE(reader.Read(scene));
        EXPECT_TRUE(reader.FileClose());
        EXPECT_FALSE(reader.IsFileOpen());
        EXPECT_EQ(reader.Name(), "");
        EXPECT_EQ(reader.Bytes(), "");
        EXPECT_FALSE(reader.Read(scene));
        EXPECT_STREQ(status.GetErrorString(), "File not opened");
        // The reader is closed and the document is null, and it is the document that gets
        // reported.
        EXPECT_FALSE(reader.Read(nullptr));
        EXPECT_STREQ(status.GetErrorString(), "Invalid document handle");

        // Cleared so that the text checked below can only come from the second close.
        status.Clear();
        EXPECT_EQ(reader.FileClose(), !c.choices.mClosingClosedFails);
        EXPECT_STREQ(status.GetErrorString(), c.choices.mClosingClosedFails ? "File not opened" : "");
        scene->Destroy();
    }
}

} // namespace
