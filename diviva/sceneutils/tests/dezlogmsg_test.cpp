/*
 * Checks how log messages are built, given a prefix and turned into text. The creation functions
 * store the raw text, the id and extra values as named fields; Format later reads them, takes a
 * localized text if it is given a localization, fills the {name} placeholders and cuts the result
 * to the caller's buffer. Prefixes are looked up by class name at the time of the call, so a
 * change shows at once on messages that already exist. Registrations outlast a single message, so
 * the tests that expect "LOG" depend on none being left for that class.
 */
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezlocalization.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstatus.h"
#include "diviva/sceneutils/dezlogmsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace diviva;

namespace
{

struct MessageDeleter
{
    void operator()(DezLogMsg* message) const { message->Destroy(); }
};
using MessagePtr = std::unique_ptr<DezLogMsg, MessageDeleter>;

// A missing field is reported with its name, but the test goes on with the text the string then
// holds.
std::string Field(const DezMessage& message, const char* name)
{
    DezString value;
    EXPECT_TRUE(message.Get(name, value)) << name;
    return value.Buffer();
}

// The size is what Format is told about the buffer and includes the terminating zero; a false
// result goes with text that had to be cut.
struct FormatCase
{
    const char* text;
    int size;
    bool result;
    const char* expected;
};

} // namespace

TEST(DezLogMsg, FormatFillsPlaceholdersEscapesAndCutsToTheBuffer)
{
    // "abcdef" needs 7 bytes: size 6 leaves "abcde" and returns false, size 7 fits. Filled-in
    // values are cut the same way: "ab{name}" with size 5 keeps "ab" and the first two letters of
    // "cube". An unknown or empty placeholder stays as written, braces included. A backslash
    // before a brace is dropped and makes the brace literal, while other backslashes stay.
    const FormatCase cases[] = {
        {"{name} is {value}", 64, true, "cube is 7"},
        {"{missing} stays", 64, true, "{missing} stays"},
        {"\\{name} is literal", 64, true, "{name} is literal"},
        {"a\\b \\n", 64, true, "a\\b \\n"},
        {"open { brace", 64, true, "open { brace"},
        {"{} empty", 64, true, "{} empty"},
        {"abcdef", 5, false, "abcd"},
        {"abcdef", 6, false, "abcde"},
        {"abcdef", 7, true, "abcdef"},
        {"x", 1, false, ""},
        {"ab{name}", 5, false, "abcu"},
        {"ab{missing}", 6, false, "ab{mi"},
    };
    for (const FormatCase& c : cases)
    {
        MessagePtr message(DezLogMsg::CreateInfoLogMsg(c.text, "id"));
        message->Add("name", "cube");
        message->Add("value", 7);
        char buffer[64];
        // Filling with a non-zero byte means the comparison can only succeed if Format writes its
        // own terminator, even when size 1 leaves room for nothing else.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(message->Format(buffer, c.size, nullptr), c.result) << c.text << " size " << c.size;
        EXPECT_STREQ(buffer, c.expected) << c.text << " size " << c.size;
    }
}

TEST(DezLogMsg, FormatOfTheFileCopyError)
{
    MessagePtr message(DezLogMsg::CreateErrorLogMsg(
        "{object}.{property}: Unable to copy copy \"{source}\" to \"{dest}\".", nullptr));
    // Fields are matched to placeholders by name, so the order of adding them does not matter. Add
    // returns the message, which allows the chain.
    message->Add("object", "Material1")
        .Add("property", "Diffuse")
        .Add("source", "/a/b.png")
        .Add("dest", "/c/b.png");
    char buffer[256];
    ASSERT_TRUE(message->Format(buffer, sizeof buffer, nullptr));
    EXPECT_STREQ(buffer, "Material1.Diffuse: Unable to copy copy \"/a/b.png\" to \"/c/b.png\".");
}

TEST(DezLogMsg, FormatRefusesMissingTextAndBadBuffers)
{
    MessagePtr empty(DezLogMsg::CreateWarningLogMsg("", "id"));
    // Create sets the class but no raw text; Format refuses this just as it refuses an empty text.
    MessagePtr none(DezLogMsg::Create(DezLogMsg::sWarningClassName));
    char buffer[8] = "keep";
    EXPECT_FALSE(empty->Format(buffer, sizeof buffer, nullptr));
    EXPECT_FALSE(none->Format(buffer, sizeof buffer, nullptr));
    // A refusal leaves the buffer untouched, without even writing a terminator.
    EXPECT_STREQ(buffer, "keep");

    MessagePtr text(DezLogMsg::CreateWarningLogMsg("text", "id"));
    // A null buffer and a zero or negative size are refused although the message has a text.
    EXPECT_FALSE(text->Format(nullptr, 8, nullptr));
    EXPECT_FALSE(text->Format(buffer, 0, nullptr));
    EXPECT_FALSE(text->Format(buffer, -3, nullptr));
    EXPECT_STREQ(buffer, "keep");
}

TEST(DezLogMsg, CreationFunctionsSetClassTextIdAndFields)
{
    struct Case
    {
        DezLogMsg* message;
        const char* className;
    };
    DezStatus status;
    // The status text is built printf-style, and it is the finished "disk gone" that
    // CreateErrorLogMsg picks up below.
    status.SetCode(DezStatus::eFailure, "%s", "disk gone");
    const Case cases[] = {
        {DezLogMsg::CreateDebugLogMsg("t", "i"), "DezLogMsg:Debug"},
        {DezLogMsg::CreateInfoLogMsg("t", "i"), "DezLogMsg:Info"},
        {DezLogMsg::CreateWarningLogMsg("t", "i"), "DezLogMsg:Warning"},
        {DezLogMsg::CreateFatalLogMsg("t", "i"), "DezLogMsg:Fatal"},
        {DezLogMsg::CreateErrorLogMsg("t", "i"), "DezLogMsg:Error"},
        {DezLogMsg::CreateDezOOPCrashErrorLogMsg("t", "i"), "DezLogMsg:DezOOPRendererCrash"},
        {DezLogMsg::CreateInsufficientDiskErrorLogMsg("t", "i"), "DezLogMsg:InsufficientDisk"},
        {DezLogMsg::CreateInsufficientMemoryErrorLogMsg("t", "i"), "DezLogMsg:InsufficientMemory"},
        {DezLogMsg::CreateEndOperationLogMsg("t", "i"), "DezLogMsg:EndOp"},
        {DezLogMsg::CreateJournalLogMsg("t", "i"), "DezLogMsg:Journal"},
        {DezLogMsg::CreateInvalidImageFilesLogMsg("t", "i"), "DezLogMsg:InvalidImages"},
    };
    for (const Case& c : cases)
    {
        // The table holds raw pointers; each message gets its owner here and is released at the
        // end of its turn.
        MessagePtr message(c.message);
        EXPECT_EQ(Field(*message, DezMessage::sClassName), c.className);
        EXPECT_EQ(Field(*message, "DezLogMsgRawMessage"), "t");
        EXPECT_EQ(Field(*message, "DezLogMsgID"), "i");
        EXPECT_TRUE(message->IsClass("DezLogMsg"));
        // The class field holds the full "DezLogMsg:Debug" form, while GetClassName gives only the
        // part before the colon.
        EXPECT_STREQ(message->GetClassName().Buffer(), "DezLogMsg");
    }

    MessagePtr fromStatus(DezLogMsg::CreateErrorLogMsg(status, "s"));
    EXPECT_EQ(Field(*fromStatus, "DezLogMsgRawMessage"), "disk gone");

    MessagePtr progress(DezLogMsg::CreateProgressLogMsg("p", 0.25, "i"));
    double value = 0;
    EXPECT_TRUE(progress->Get("progress", value));
    // 0.25, like 0.5 and 0.125 below, is exact in binary, so comparing doubles for equality is
    // sound.
    EXPECT_EQ(value, 0.25);
    EXPECT_EQ(Field(*progress, DezMessage::sClassName), "DezLogMsg:Progress");

    MessagePtr begin(DezLogMsg::CreateBeginOperationLogMsg("b", "i", 0.5, 0.125));
    EXPECT_TRUE(begin->Get("granularity", value));
    EXPECT_EQ(value, 0.5);
    EXPECT_TRUE(begin->Get("initial_completeness", value));
    EXPECT_EQ(value, 0.125);

    MessagePtr plugin(DezLogMsg::CreatePluginErrorLogMsg("e", 42, "i"));
    int code = 0;
    EXPECT_TRUE(plugin->Get("DezLogMsgMessageCode", code));
    EXPECT_EQ(code, 42);
    EXPECT_EQ(Field(*plugin, DezMessage::sClassName), "DezLogMsg:PluginError");

    // A null id leaves the field out altogether instead of storing an empty one, so Get returns
    // false.
    MessagePtr noId(DezLogMsg::CreateInfoLogMsg("t", nullptr));
    DezString id;
    EXPECT_FALSE(noId->Get("DezLogMsgID", id));
}

TEST(DezLogMsg, PrefixesAreRegisteredReplacedAndRemoved)
{
    MessagePtr info(DezLogMsg::CreateInfoLogMsg("t", nullptr));
    // A message created without a class name has nothing to look up and gets the default prefix.
    MessagePtr bare(DezLogMsg::Create(nullptr));
    EXPECT_STREQ(info->GetMessagePrefix(), "LOG");
    EXPECT_STREQ(bare->GetMessagePrefix(), "LOG");

    DezLogMsg::RegisterMessagePrefix("DezLogMsg:Info", "INFO");
    EXPECT_STREQ(info->GetMessagePrefix(), "INFO");
    // Registering a class again replaces its prefix, so one removal is enough to return to "LOG".
    DezLogMsg::RegisterMessagePrefix("DezLogMsg:Info", "NOTE");
    EXPECT_STREQ(info->GetMessagePrefix(), "NOTE");
    DezLogMsg::UnregisterMessagePrefix("DezLogMsg:Info");
    EXPECT_STREQ(info->GetMessagePrefix(), "LOG");
    // Removing an absent or null class and registering a null one change nothing.
    DezLogMsg::UnregisterMessagePrefix("DezLogMsg:Info");
    DezLogMsg::UnregisterMessagePrefix(nullptr);
    DezLogMsg::RegisterMessagePrefix(nullptr, "X");
    EXPECT_STREQ(info->GetMessagePrefix(), "LOG");
}

// The built-in prefixes live from the registration of the built-in classes by the
// manager to their release.
TEST(DezLogMsg, ManagerRegistersAndReleasesTheBuiltInPrefixes)
{
    // These messages are made before the manager exists and are asked again at every stage, which
    // shows that the prefix is not stored in them.
    MessagePtr warning(DezLogMsg::CreateWarningLogMsg("t", nullptr));
    MessagePtr begin(DezLogMsg::CreateBeginOperationLogMsg("t", nullptr, 1, 0));
    MessagePtr disk(DezLogMsg::CreateInsufficientDiskErrorLogMsg("t", nullptr));
    EXPECT_STREQ(warning->GetMessagePrefix(), "LOG");

    DezManager* manager = DezManager::Create();
    ASSERT_NE(manager, nullptr);
    EXPECT_STREQ(warning->GetMessagePrefix(), "WARNING");
    EXPECT_STREQ(begin->GetMessagePrefix(), "BEGIN-OP");
    // Not every built-in class brings a prefix: the disk error stays at "LOG" while the manager is
    // alive.
    EXPECT_STREQ(disk->GetMessagePrefix(), "LOG");
    // Registered by the caller, not by the manager, so it has to survive the manager's release.
    DezLogMsg::RegisterMessagePrefix("DezLogMsg:Custom", "CUSTOM");

    manager->Destroy();
    EXPECT_STREQ(warning->GetMessagePrefix(), "LOG");
    EXPECT_STREQ(begin->GetMessagePrefix(), "LOG");
    MessagePtr custom(DezLogMsg::Create("DezLogMsg:Custom"));
    EXPECT_STREQ(custom->GetMessagePrefix(), "CUSTOM");
}

TEST(DezLogMsg, FormatTakesTheLocalizedTextAndFields)
{
    DezLocalization* localization = DezLocalization::Create("fr");
    // The arguments are the id, the original text and the translation.
    localization->AddLocalizedMessage("MSG_HELLO", "Hello {who}", "Bonjour {who}");
    localization->AddLocalizedMessage("world", "world", "monde");
    localization->AddLocalizedMessage("Plain text", "Plain text", "Texte simple");

    char buffer[64];
    MessagePtr byId(DezLogMsg::CreateInfoLogMsg("Hello {who}", "MSG_HELLO"));
    // The field value is translated too: {who} holds "world", which becomes "monde" inside
    // "Bonjour {who}".
    byId->Add("who", "world");
    ASSERT_TRUE(byId->Format(buffer, sizeof buffer, localization));
    EXPECT_STREQ(buffer, "Bonjour monde");
    ASSERT_TRUE(byId->Format(buffer, sizeof buffer, nullptr));
    EXPECT_STREQ(buffer, "Hello world");

    // The id is not known, so the raw text itself serves as the key.
    MessagePtr byText(DezLogMsg::CreateInfoLogMsg("Plain text", "UNKNOWN_ID"));
    ASSERT_TRUE(byText->Format(buffer, sizeof buffer, localization));
    EXPECT_STREQ(buffer, "Texte simple");

    // Neither an id nor a known text, so the raw text is used unchanged.
    MessagePtr unknown(DezLogMsg::CreateInfoLogMsg("Other", nullptr));
    ASSERT_TRUE(unknown->Format(buffer, sizeof buffer, localization));
    EXPECT_STREQ(buffer, "Other");
    DezDelete(localization);
}
