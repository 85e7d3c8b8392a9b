/*
 * Checks how a status holds an error code, its message and an optional history of messages.
 * SetCode formats a message or falls back to a default text for the code, and with the history on
 * it also records that text. The tests then follow the history through success, Clear, copying,
 * assignment and accumulation, reading it with a helper that returns plain strings newest first.
 * The last test looks at the one status shared by the whole process.
 */
#include "diviva/objects/dezutils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{
// Takes the history copies out of a status and frees them.
std::vector<std::string> History(const DezStatus& status)
{
    // The array receives heap copies owned by the caller, so the status keeps its own entries and
    // can be read again later.
    DezArray<DezString*> copies;
    status.GetErrorStringHistory(copies);
    std::vector<std::string> texts;
    for (int i = 0; i < copies.GetCount(); ++i)
    {
        // The text must be copied out before the DezString holding it is deleted.
        texts.emplace_back(copies[i]->Buffer());
        DezDelete(copies[i]);
    }
    return texts;
}
} // namespace

TEST(Status, DefaultMessagesOfEveryCode)
{
    const struct
    {
        DezStatus::EStatusCode code;
        const char* text;
    } cases[] = {
        {DezStatus::eFailure, "Unknown error"},
        {DezStatus::eInsufficientMemory, "Insufficient memory"},
        {DezStatus::eInvalidParameter, "Invalid parameter"},
        {DezStatus::eIndexOutOfRange, "Index out of range"},
        {DezStatus::eInvalidPassword, "Invalid password"},
        {DezStatus::eUnsupportedFileVersion, "Unsupported file version"},
        {DezStatus::eInvalidFile, "Invalid file"},
        {DezStatus::eMalformedScene, "Malformed scene"},
    };
    for (const auto& c : cases)
    {
        // A new status for each row, so a message left from the previous code cannot satisfy the
        // check.
        DezStatus status;
        status.SetCode(c.code);
        EXPECT_EQ(status.GetCode(), c.code);
        EXPECT_STREQ(status.GetErrorString(), c.text);
    }
}

TEST(Status, FormattedMessageAndEmptyFormat)
{
    DezStatus status;
    status.SetCode(DezStatus::eInvalidFile, "File is corrupted %s", "a.dez");
    EXPECT_EQ(status.GetCode(), DezStatus::eInvalidFile);
    EXPECT_STREQ(status.GetErrorString(), "File is corrupted a.dez");

    // Messages that are not literals on purpose: an empty one and none at all.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-security"
#endif
    const char* empty = "";
    status.SetCode(DezStatus::eInvalidFile, empty);
    EXPECT_STREQ(status.GetErrorString(), "Invalid file");
    const char* none = nullptr;
    // The code changes along with the null format, so the "Invalid file" text from the previous
    // call cannot pass for this result.
    status.SetCode(DezStatus::eFailure, none);
    EXPECT_STREQ(status.GetErrorString(), "Unknown error");
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
}

TEST(Status, LongMessageIsCutTo4096Characters)
{
    std::string longText(5000, 'x');
    DezStatus status;
    // Passed through "%s" so the long text is an argument and not the format. The last 904 of the
    // 5000 characters are dropped without changing the code.
    status.SetCode(DezStatus::eFailure, "%s", longText.c_str());
    EXPECT_EQ(std::string(status.GetErrorString()), std::string(4096, 'x'));
}

TEST(Status, ConstructedWithCodeHasNoMessage)
{
    DezStatus status(DezStatus::eFailure);
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    // Unlike SetCode, the constructor does not fill in the default text for the code.
    EXPECT_STREQ(status.GetErrorString(), "");
    DezStatus fresh;
    EXPECT_EQ(fresh.GetCode(), DezStatus::eSuccess);
    // With no error set the message pointer is still not null.
    EXPECT_NE(fresh.GetErrorString(), nullptr);
}

TEST(Status, SuccessAlwaysLeavesTheStatusAtSuccess)
{
    DezStatus off;
    off.SetCode(DezStatus::eInvalidFile);
    off.SetCode(DezStatus::eSuccess);
    EXPECT_EQ(off.GetCode(), DezStatus::eSuccess);
    EXPECT_STREQ(off.GetErrorString(), "");

    // With the history on, success still clears the code and the message; the
    // history keeps the earlier entry.
    DezStatus on;
    on.KeepErrorStringHistory(true);
    on.SetCode(DezStatus::eInvalidFile, "File is corrupted %s", "x");
    on.SetCode(DezStatus::eSuccess);
    EXPECT_EQ(on.GetCode(), DezStatus::eSuccess);
    EXPECT_STREQ(on.GetErrorString(), "");
    // Success adds no entry of its own, so only the earlier error is listed.
    EXPECT_EQ(History(on), std::vector<std::string>{"File is corrupted x"});
}

TEST(Status, HistoryKeepsDistinctMessagesNewestFirst)
{
    DezStatus status;
    // The return value is the previous setting: false here, true when the history is switched off
    // at the end.
    EXPECT_FALSE(status.KeepErrorStringHistory(true));
    status.SetCode(DezStatus::eFailure, "first %d", 1);
    status.SetCode(DezStatus::eFailure, "second");
    // A repeated text is neither added again nor moved to the front, so "first 1" stays the oldest
    // entry.
    status.SetCode(DezStatus::eFailure, "first %d", 1);
    // Default texts are recorded in the history just like formatted ones.
    status.SetCode(DezStatus::eInvalidFile);
    EXPECT_EQ(History(status), (std::vector<std::string>{"Invalid file", "second", "first 1"}));

    // Many distinct messages go through the hash index; duplicates stay out.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 100; ++i)
            status.SetCode(DezStatus::eFailure, "message %d", i);
    std::vector<std::string> texts = History(status);
    // The 3 entries from above plus 100 new ones; the second round repeats the same texts and adds
    // nothing.
    ASSERT_EQ(texts.size(), 103u);
    EXPECT_EQ(texts.front(), "message 99");

    EXPECT_TRUE(status.KeepErrorStringHistory(false));
    // Switching the history off also empties it.
    EXPECT_TRUE(History(status).empty());
}

TEST(Status, ClearKeepsTheHistoryFlag)
{
    DezStatus status;
    status.KeepErrorStringHistory(true);
    status.SetCode(DezStatus::eFailure, "x");
    status.Clear();
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    EXPECT_TRUE(History(status).empty());
    // Recorded without calling KeepErrorStringHistory again, which shows that Clear emptied the
    // entries but left the setting on.
    status.SetCode(DezStatus::eFailure, "y");
    EXPECT_EQ(History(status), std::vector<std::string>{"y"});
}

TEST(Status, CopyAssignAndAccumulate)
{
    DezStatus a;
    a.KeepErrorStringHistory(true);
    a.SetCode(DezStatus::eInvalidFile, "a1");
    DezStatus b(a);
    EXPECT_EQ(b.GetCode(), DezStatus::eInvalidFile);
    EXPECT_STREQ(b.GetErrorString(), "a1");
    EXPECT_EQ(History(b), std::vector<std::string>{"a1"});

    DezStatus c;
    c.KeepErrorStringHistory(true);
    c.SetCode(DezStatus::eFailure, "c1");
    c.SetCode(DezStatus::eFailure, "c2");
    // Assignment replaces the history instead of merging it, so "a1" is gone from b.
    b = c;
    EXPECT_EQ(History(b), (std::vector<std::string>{"c2", "c1"}));

    // An error already held is kept; the other's history is appended.
    a += c;
    EXPECT_EQ(a.GetCode(), DezStatus::eInvalidFile);
    EXPECT_STREQ(a.GetErrorString(), "a1");
    // The entries taken from c go in front of a's own and keep their order.
    EXPECT_EQ(History(a), (std::vector<std::string>{"c2", "c1", "a1"}));

    // A successful status takes over the other's code and message.
    DezStatus ok;
    ok += c;
    EXPECT_EQ(ok.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(ok.GetErrorString(), "c2");
    // The history was never switched on for this status, yet it lists the entries that came with
    // the accumulation.
    EXPECT_EQ(History(ok), (std::vector<std::string>{"c2", "c1"}));

    // Accumulating into itself doubles the entries but lists each text once.
    c += c;
    EXPECT_EQ(History(c), (std::vector<std::string>{"c2", "c1"}));
}

TEST(Status, GlobalStatusIsOneObject)
{
    DezStatus* s = DezStatusGlobal::GetStatus();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s, DezStatusGlobal::GetStatus());
    // Holds only if nothing run earlier in this process left an error in the shared status; the
    // other tests here use local objects.
    EXPECT_EQ(s->GetCode(), DezStatus::eSuccess);
}
