// The options pass: the "Summary" extension section, the main section's counts,
// the take list with its current take, the scene information, and nested documents.
#include "diviva/fileio/dez5/tests/dez5readfixture.h"

#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/deztakeinfo.h"
#include "diviva/scenegraph/dezthumbnail.h"

namespace diviva::testing
{

namespace
{

// Prefix of the option names; the tests append the last part, such as "Model_Count".
constexpr const char* kDez5Options = "Import|AdvOptGrp|FileFormat|Dez|";

// Builds a scene information block whose title is the one part that varies, so a test can tell
// from which section the block was read.
Dez6Record SceneInfo5(const char* title)
{
    return B("SceneInfo", {"SceneInfo::GlobalInfo"},
             {R("Type", {"UserData"}), R("Version", {100}),
              B("MetaData", {}, {R("Version", {100}), R("Title", {title})})});
}

// Builds a take list. "Current" holds a name that need not be in the list, and each take's comment
// is made from its name, for example "about walk".
Dez6Record Takes5(const char* current, const std::vector<std::string>& names)
{
    std::vector<Dez6Record> records{R("Version", {101}), R("Current", {current})};
    for (const std::string& name : names)
        records.push_back(B("Take", {name}, {R("Comments", {"about " + name})}));
    return B("Takes", {}, std::move(records));
}

} // namespace

// Reads the options of the same main section twice, once without and once with a "Summary"
// extension. The two sources disagree in their counts, takes and titles, so each expected value
// shows which one was used.
TEST_F(Dez5ReaderTest, OptionsFromTheSummarySectionOrTheMainSection)
{
    // The counts need different handling: "CHARACTER" appears twice and gives 2, constraints are
    // added up over the groups, 2 + 1 = 3, and media comes to 1 although two "Video" records of
    // different types are nested there. Both models count, "~dezexport~" included.
    const std::vector<Dez6Record> main = {
        Model5("a", {R("Type", {"Null"})}), Model5("~dezexport~", {R("Type", {"Null"})}),
        R("Device", {1}), R("CHARACTER", {1}), R("CHARACTER", {2}), R("ACTOR", {1}),
        B("Constraints", {}, {B("Group", {}, {R("Constraint", {1}), R("Constraint", {2})}),
                              B("Group", {}, {R("Constraint", {3})})}),
        B("Media", {}, {B("Video", {}, {B("Video", {}, {R("Type", {"Clip"})}), B("Video", {}, {R("Type", {"Still"})})})}),
        Takes5("nothing", {"walk", "run"}),
        B("SceneGenericPersistence", {}, {SceneInfo5("from main")})};
    // The summary claims 7 models where the main section has 2. It gives no count for devices,
    // characters, actors or constraints, so those must be 0 and not be filled from the main
    // section.
    const Dez6Record summary =
        B("Summary", {},
          {R("Version", {101}), SceneInfo5("from summary"), R("Template", {false}), R("PasswordProtection", {false}),
           B("ContentCount", {}, {R("Version", {"100"}), R("Model", {7}), R("Media", {3})}), Takes5("run", {"run"})});
    struct Case
    {
        const char* name;
        bool withSummary;
        int models, devices, characters, actors, constraints, media;
        bool templateMark;
        std::vector<std::string> takes;
        const char* current;
        const char* title;
    };
    // The main section's current take is "nothing", which is not in its list, so the first take,
    // "walk", is expected instead. The summary's current take "run" is in its list and is kept.
    const Case cases[] = {
        {"main section", false, 2, 1, 2, 1, 3, 1, true, {"walk", "run"}, "walk", "from main"},
        {"summary section", true, 7, 0, 0, 0, 0, 3, false, {"run"}, "run", "from summary"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = Path(std::string(c.name) + ".dez");
        Dez6FileExtras extras;
        extras.version = 5800;
        // The summary is written as an extension section beside the main one, so the main records
        // are the same in both cases.
        if (c.withSummary)
            extras.extensions.push_back({summary});
        ASSERT_TRUE(WriteDez6File(path, main, true, extras));
        DezReaderDez5* reader = OpenReader(path);
        ASSERT_NE(reader, nullptr);
        mReadStatus.Clear();
        ASSERT_TRUE(reader->GetReadOptions(true));
        // The file is only read: no write-back is tried, no error stays behind.
        EXPECT_EQ(mReadStatus.GetCode(), DezStatus::eSuccess) << mReadStatus.GetErrorString();
        const std::pair<const char*, int> counts[] = {{"Model_Count", c.models},         {"Device_Count", c.devices},
                                                      {"Character_Count", c.characters}, {"Actor_Count", c.actors},
                                                      {"Constraint_Count", c.constraints}, {"Media_Count", c.media}};
        // The default of -1 tells an option that was never set from one set to 0, which several
        // counts of the summary case are.
        for (const auto& [option, count] : counts)
            EXPECT_EQ(mSettings->GetIntProp((std::string(kDez5Options) + option).c_str(), -1), count) << option;
        // The default is the opposite of the expected value, so a missing option fails the check.
        EXPECT_EQ(mSettings->GetBoolProp((std::string(kDez5Options) + "Template").c_str(), !c.templateMark),
                  c.templateMark);
        std::vector<std::string> takes;
        for (int i = 0; i < reader->GetTakeInfo()->GetCount(); ++i)
            takes.emplace_back((*reader->GetTakeInfo())[i]->mName.Buffer());
        EXPECT_EQ(takes, c.takes);
        EXPECT_STREQ((*reader->GetTakeInfo())[0]->mDescription.Buffer(), ("about " + c.takes[0]).c_str());
        // "?" is no take name, so it shows up if the option was not set.
        EXPECT_STREQ(mSettings->GetStringProp((std::string(kDez5Options) + "Current_Take_Name").c_str(), "?").Buffer(),
                     c.current);
        ASSERT_NE(reader->GetSceneInfo(), nullptr);
        EXPECT_STREQ(reader->GetSceneInfo()->mTitle.Buffer(), c.title);
    }
}

// A nested document lies in a block of a container that the caller has opened. The reader has to
// work on that container for the call and then return to its own.
TEST_F(Dez5ReaderTest, OptionsOfANestedDocumentComeFromTheCallersBlockOnlyWhenParsing)
{
    const std::string path = Write({B("Pose", {}, {Model5("a", {R("Type", {"Null"})}), Takes5("", {"t"})})});
    DezReaderDez5* reader = OpenReader(path);
    ASSERT_NE(reader, nullptr);
    DezStatus status;
    // This is a second container on the same file, separate from the one the reader opened for
    // itself.
    DezIO io(DezIO::eBinary32, status);
    ASSERT_TRUE(io.ProjectOpen(path.c_str(), nullptr, false, true, nullptr));
    // The document's records lie inside "Pose", so the caller enters the block before handing the
    // container over.
    ASSERT_TRUE(io.FieldReadBegin("Pose"));
    ASSERT_TRUE(io.FieldReadBlockBegin());
    // Without parsing the call reports false and leaves the take list empty.
    EXPECT_FALSE(reader->GetReadOptions(&io, false));
    EXPECT_EQ(reader->GetTakeInfo()->GetCount(), 0);
    // The same block now gives one take and one model, so the refused call before it has not
    // spoiled the position.
    EXPECT_TRUE(reader->GetReadOptions(&io, true));
    EXPECT_EQ(reader->GetTakeInfo()->GetCount(), 1);
    EXPECT_EQ(mSettings->GetIntProp((std::string(kDez5Options) + "Model_Count").c_str(), -1), 1);
    // The reader's own file is untouched: its container is back.
    EXPECT_EQ(reader->GetImpl()->mIO->ProjectGetCurrentSection(), -1);
    EXPECT_TRUE(io.ProjectClose());
}

TEST_F(Dez5ReaderTest, ThumbnailFormatAndSizeAreTakenOnlyWhenTheyNameAValue)
{
    // A format or size naming no value of its kind leaves the thumbnail's own.
    struct Case
    {
        // Format and size are judged apart from each other: format 99 leaves RGB 24 but size 64 is
        // still taken, and size 77 leaves the size unset while format 1 still gives RGBA 32.
        int format, size;
        DezThumbnail::EDataFormat expectedFormat;
        DezThumbnail::EImageSize expectedSize;
    } cases[] = {{1, 64, DezThumbnail::eRGBA_32, DezThumbnail::e64x64},
                 {99, 64, DezThumbnail::eRGB_24, DezThumbnail::e64x64},
                 {1, 77, DezThumbnail::eRGBA_32, DezThumbnail::eNotSet}};
    int file = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.size));
        // The thumbnail sits inside the scene information block, with three bytes of image data
        // that are not checked here.
        const Dez6Record info =
            B("SceneInfo", {"SceneInfo::GlobalInfo"},
              {R("Type", {"UserData"}), R("Version", {100}),
               B("Thumbnail", {}, {R("Version", {100}), R("Format", {c.format}), R("Size", {c.size}),
                                   R("ImageEncoding", {0}), R("ImageData", {1, 2, 3})})});
        // There is no summary section in this file, so the scene information has to come from the
        // main section.
        DezReaderDez5* reader = OpenReader(Write({Model5("a", {R("Type", {"Null"})}),
                                                  B("SceneGenericPersistence", {}, {info})},
                                                 5800, true, "t" + std::to_string(file++) + ".dez"));
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(reader->GetReadOptions(true));
        ASSERT_NE(reader->GetSceneInfo(), nullptr);
        const DezThumbnail* thumbnail = reader->GetSceneInfo()->GetSceneThumbnail();
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_EQ(thumbnail->GetDataFormat(), c.expectedFormat);
        EXPECT_EQ(thumbnail->GetSize(), c.expectedSize);
    }
}

} // namespace diviva::testing
