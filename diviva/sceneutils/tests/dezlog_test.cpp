/*
 * Feeds hand-built messages straight into the file, console and callback log sinks and checks what
 * each one writes or hands on. The tests own the messages and lend them to a sink as raw pointers.
 * File output goes to a temporary path, is read back as lines and is compared after the time stamp
 * has been cut off. Prefixes are registered through static calls rather than on a sink, so they
 * are set before the message that needs them is received.
 */
#include "diviva/sceneutils/dezlog.h"
#include "diviva/sceneutils/dezlogmsg.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace diviva;

namespace
{

// Messages are released through their own Destroy(), so the smart pointer calls that instead of
// delete.
struct MessageDeleter
{
    void operator()(DezMessage* message) const { message->Destroy(); }
};
using MessagePtr = std::unique_ptr<DezMessage, MessageDeleter>;

class TempPath
{
public:
    // mkstemp overwrites the six X in place and creates the file, so the path exists and is empty
    // before a sink opens it. The descriptor is closed at once because only the name is used.
    TempPath()
    {
        std::string patternText = ::testing::TempDir() + "dezlogXXXXXX";
        char* pattern = patternText.data();
        const int fd = mkstemp(pattern);
        EXPECT_GE(fd, 0);
        close(fd);
        mPath = pattern;
    }
    ~TempPath() { std::remove(mPath.c_str()); }
    const char* c_str() const { return mPath.c_str(); }

private:
    std::string mPath;
};

// Binary mode keeps line ends as they were written. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// getline drops the line break, and a break at the very end adds no empty entry: "a\nb\n" gives
// two lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "YYYY-MM-DD HH:MM:SS: " then the rest.
std::string AfterTimeStamp(const std::string& line)
{
    // The stamp takes 19 characters and the separator two, so the rest starts at index 21.
    EXPECT_GT(line.size(), 21u) << line;
    EXPECT_EQ(line.substr(19, 2), ": ") << line;
    return line.size() > 21 ? line.substr(21) : std::string();
}

} // namespace

TEST(DezLogFile, WritesPrefixedLinesAndSplitsEscapedLineBreaks)
{
    DezLogMsg::RegisterMessagePrefix("DezLogMsg:Warning", "WARNING");
    // Declared before the sink, so the sink is destroyed first and the file is removed after it.
    TempPath path;
    DezLogFile sink("unused");
    EXPECT_FALSE(sink.IsOpen());
    sink.SetFile(path.c_str(), true);
    ASSERT_TRUE(sink.IsOpen());

    // The literal holds a backslash and an n, not a line break. The file sink turns the pair into
    // a real break, so this message fills two lines, the second without stamp or prefix.
    MessagePtr warning(DezLogMsg::CreateWarningLogMsg("first\\nsecond {name}", nullptr));
    warning->Add("name", "cube");
    sink.ReceiveLogMessage(warning.get());
    // No prefix is registered here for this class, so its line falls back to "LOG".
    MessagePtr disk(DezLogMsg::CreateInsufficientDiskErrorLogMsg("full", nullptr));
    sink.ReceiveLogMessage(disk.get());
    MessagePtr empty(DezLogMsg::CreateInfoLogMsg("", nullptr));
    sink.ReceiveLogMessage(empty.get());
    MessagePtr other(DezMessage::Create("Other"));
    other->Add("DezLogMsgRawMessage", "not a log message");
    sink.ReceiveLogMessage(other.get());
    sink.ReceiveLogMessage(nullptr);
    // A plain message carrying a log-message class is written like one.
    MessagePtr plain(DezMessage::Create("DezLogMsg:Warning"));
    plain->Add("DezLogMsgRawMessage", "plain");
    sink.ReceiveLogMessage(plain.get());
    sink.CloseFile();

    const std::vector<std::string> lines = Lines(ReadFile(path.c_str()));
    // Six calls give four lines: two from the warning, one each from disk and plain, none from the
    // empty, foreign and null ones.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(AfterTimeStamp(lines[0]), "WARNING: first");
    EXPECT_EQ(lines[1], "second cube");
    EXPECT_EQ(AfterTimeStamp(lines[2]), "LOG: full");
    EXPECT_EQ(AfterTimeStamp(lines[3]), "WARNING: plain");
}

TEST(DezLogFile, AppendsOrTruncatesAndDropsMessagesWithoutFile)
{
    TempPath path;
    MessagePtr message(DezLogMsg::CreateInfoLogMsg("line", nullptr));
    {
        // The inner block ends the sink's life before the file is read back.
        DezLogFile sink(nullptr);
        sink.ReceiveLogMessage(message.get()); // no file: dropped
        sink.SetFile(path.c_str(), false);
        sink.ReceiveLogMessage(message.get());
        // Opening the same path again without truncation keeps the line already there, so the two
        // messages sent after the first SetFile both remain.
        sink.SetFile(path.c_str(), false);
        sink.ReceiveLogMessage(message.get());
    }
    EXPECT_EQ(Lines(ReadFile(path.c_str())).size(), 2u);
    {
        DezLogFile sink(nullptr);
        sink.SetFile(path.c_str(), true);
        sink.ReceiveLogMessage(message.get());
    }
    EXPECT_EQ(Lines(ReadFile(path.c_str())).size(), 1u);

    DezLogFile failing(nullptr);
    // The parent folder does not exist, so opening fails, the sink stays closed and the next
    // message is dropped.
    failing.SetFile("/nonexistent-folder/sub/log.txt", false);
    EXPECT_FALSE(failing.IsOpen());
    failing.ReceiveLogMessage(message.get());
    failing.SetFile(nullptr, true);
    EXPECT_FALSE(failing.IsOpen());
}

TEST(DezLogConsole, WritesToStandardErrorWithEscapesUnchanged)
{
    DezLogMsg::RegisterMessagePrefix("DezLogMsg:Error", "ERROR");
    DezLogConsole sink("unused");
    MessagePtr error(DezLogMsg::CreateErrorLogMsg("a\\nb", nullptr));
    MessagePtr other(DezMessage::Create("Other"));
    testing::internal::CaptureStderr();
    sink.ReceiveLogMessage(error.get());
    sink.ReceiveLogMessage(other.get());
    sink.ReceiveLogMessage(nullptr);
    const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 1u);
    // Unlike the file sink, the console keeps the backslash and n as two characters, so the
    // message stays on one line.
    EXPECT_EQ(AfterTimeStamp(lines[0]), "ERROR: a\\nb");
}

TEST(DezLogCallback, PassesEveryMessageWithTheUserData)
{
    DezLogCallback sink(nullptr);
    MessagePtr other(DezMessage::Create("Other"));
    sink.ReceiveLogMessage(other.get()); // no callback: nothing

    struct Seen
    {
        std::vector<DezMessage*> messages;
    } seen;
    // A lambda without captures converts to a plain function pointer, so the list has to reach it
    // through the user data.
    sink.SetCallback([](DezMessage* message, void* data)
                     { static_cast<Seen*>(data)->messages.push_back(message); },
                     &seen);
    MessagePtr info(DezLogMsg::CreateInfoLogMsg("i", nullptr));
    sink.ReceiveLogMessage(other.get());
    sink.ReceiveLogMessage(info.get());
    ASSERT_EQ(seen.messages.size(), 2u);
    // The callback gets the very same message object, and "Other" is passed on although the file
    // and console sinks skip it.
    EXPECT_EQ(seen.messages[0], other.get());
    EXPECT_EQ(seen.messages[1], info.get());
}
