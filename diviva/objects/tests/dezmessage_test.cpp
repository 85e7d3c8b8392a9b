/*
 * Tests messages as named values stored in Base64, and the emitter that hands a message to its
 * listeners and then destroys it. Adding encodes a value and reading decodes it into the requested
 * type, with a false result and an unchanged target where that fails. The emitter tests count
 * destructions and collect the received texts in one log, which shows both the ownership and the
 * order of delivery.
 */
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace diviva;

namespace
{
// Several collectors write to the same log, which must outlive them. The tag in front of each text
// tells who received it.
class Collector : public DezMessageListener
{
public:
    explicit Collector(std::vector<std::string>& log, const char* tag) : mLog(log), mTag(tag) {}
    void ReceiveLogMessage(DezMessage* message) override
    {
        DezString text;
        message->Get("text", text);
        mLog.push_back(mTag + text.Buffer());
    }

private:
    std::vector<std::string>& mLog;
    std::string mTag;
};

// Counts destructions so the emitter's ownership of messages can be checked.
int gDestroyed = 0;
class CountedMessage : public DezMessage
{
public:
    using DezMessage::DezMessage;
    // Overrides a virtual destructor, so the count also rises when the emitter destroys the
    // message through a base pointer.
    ~CountedMessage() override { ++gDestroyed; }
};
} // namespace

TEST(DezMessage, TextValuesAreBase64WithTheirNulAndFirstAddWins)
{
    DezMessage m;
    m.Add("k", "a").Add("k", "b");
    DezString text;
    ASSERT_TRUE(m.Get("k", text));
    EXPECT_STREQ(text.Buffer(), "a");
    // Two bytes, 'a' and NUL.
    EXPECT_STREQ(DezMessage::Serialize(DezString("a")).Buffer(), "YQA=");
    void* bytes = nullptr;
    int count = -1;
    ASSERT_TRUE(m.Get("k", bytes, count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::memcmp(bytes, "a", 2), 0);
    // The raw form of Get allocates the bytes, and the caller has to release them with DezFree.
    DezFree(bytes);
    EXPECT_FALSE(m.Get("absent", text));
    EXPECT_FALSE(m.Get("absent", bytes, count));

    // The leading zero shows that the length given, not a NUL, decides how much is stored.
    const unsigned char raw[] = {0, 1, 2, 255};
    m.Add("raw", raw, 4);
    ASSERT_TRUE(m.Get("raw", bytes, count));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::memcmp(bytes, raw, 4), 0);
    DezFree(bytes);
}

TEST(DezMessage, NumbersAndFlagsReadBackAsStored)
{
    DezMessage m;
    m.Add("i", -42).Add("d", 0.1).Add("t", true).Add("f", false).Add("s", " 17abc");
    int i = 0;
    double d = 0;
    // Each flag starts as the opposite of what is expected, so a Get that writes nothing is
    // caught.
    bool t = false, f = true;
    ASSERT_TRUE(m.Get("i", i));
    ASSERT_TRUE(m.Get("d", d));
    ASSERT_TRUE(m.Get("t", t));
    ASSERT_TRUE(m.Get("f", f));
    EXPECT_EQ(i, -42);
    // Compared exactly, so the stored form must not lose digits of a double.
    EXPECT_EQ(d, 0.1);
    EXPECT_TRUE(t);
    EXPECT_FALSE(f);
    // Text parsing: leading blanks skipped, trailing characters ignored.
    ASSERT_TRUE(m.Get("s", i));
    EXPECT_EQ(i, 17);
    ASSERT_TRUE(m.Get("s", t));
    // The same text that reads as 17 for an int reads as false for a bool, and Get still reports
    // success.
    EXPECT_FALSE(t);
    EXPECT_FALSE(m.Get("absent", i));
}

TEST(DezMessage, RawValueSerialisationAndShortInputRefused)
{
    int i = 0;
    double d = 0;
    bool b = false;
    EXPECT_TRUE(DezMessage::Unserialize(DezMessage::Serialize(123456).Buffer(), i));
    EXPECT_TRUE(DezMessage::Unserialize(DezMessage::Serialize(2.5).Buffer(), d));
    EXPECT_TRUE(DezMessage::Unserialize(DezMessage::Serialize(true).Buffer(), b));
    EXPECT_EQ(i, 123456);
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(b);
    // Too few bytes, not Base64, or no text: the value is left alone.
    EXPECT_FALSE(DezMessage::Unserialize("YQA=", d));
    EXPECT_FALSE(DezMessage::Unserialize("", i));
    EXPECT_FALSE(DezMessage::Unserialize("@@@", i));
    EXPECT_FALSE(DezMessage::Unserialize(nullptr, i));
    EXPECT_EQ(i, 123456);
    EXPECT_EQ(d, 2.5);
    DezString s("keep");
    EXPECT_FALSE(DezMessage::Unserialize("not base64!", s));
    EXPECT_STREQ(s.Buffer(), "keep");
}

TEST(DezMessage, ClassNameAndItsPieces)
{
    DezMessage info("DezLogMsg:Info");
    // The full name matches, and so does each whole piece between colons. Part of a piece, such as
    // "Inf", does not.
    for (const char* yes : {"DezLogMsg:Info", "DezLogMsg", "Info"})
        EXPECT_TRUE(info.IsClass(yes)) << yes;
    for (const char* no : {"Msg", "", "DezLogMsg:", "Inf"})
        EXPECT_FALSE(info.IsClass(no)) << no;
    DezMessage plain;
    // A message created without a name matches the empty name, although GetClassName reports
    // "DezMessage" for it.
    EXPECT_TRUE(plain.IsClass(""));
    EXPECT_FALSE(plain.IsClass("DezMessage"));
    EXPECT_STREQ(plain.GetClassName().Buffer(), "DezMessage");
    DezMessage odd("::a::");
    EXPECT_TRUE(odd.IsClass("a"));
    // Leading, doubled and trailing colons do not produce empty pieces that could match.
    EXPECT_FALSE(odd.IsClass(""));
}

TEST(DezMessageEmitter, DispatchInOrderThenDestroy)
{
    std::vector<std::string> log;
    Collector a(log, "a:"), b(log, "b:");
    DezMessageEmitter emitter;

    // Without listeners the message is destroyed at once.
    emitter.LogMessage(DezNew<CountedMessage>("X"));
    EXPECT_EQ(gDestroyed, 1);
    emitter.LogMessage(nullptr);

    emitter.AddListener(a);
    emitter.AddListener(b);
    // The same listener may be added twice and then receives each message twice.
    emitter.AddListener(a);
    EXPECT_EQ(emitter.GetListenerCount(), 3);
    CountedMessage* m = DezNew<CountedMessage>("X");
    m->Add("text", "hi");
    // The emitter takes over the message and destroys it after the last listener, so m must not be
    // used from here on.
    emitter.LogMessage(m);
    EXPECT_EQ(gDestroyed, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"a:hi", "b:hi", "a:hi"}));

    // Removes only the first matching entry: a, b, a becomes b, a.
    emitter.RemoveListener(a);
    EXPECT_EQ(emitter.GetListenerCount(), 2);
    EXPECT_EQ(emitter.GetListener(0), &b);
    EXPECT_EQ(emitter.GetListener(1), &a);
    EXPECT_EQ(emitter.GetListener(2), nullptr);
    EXPECT_EQ(emitter.GetListener(-1), nullptr);
    Collector stranger(log, "s:");
    emitter.RemoveListener(stranger);
    EXPECT_EQ(emitter.GetListenerCount(), 2);

    DezMessage* created = DezMessage::Create("DezLogMsg:Error");
    EXPECT_TRUE(created->IsClass("Error"));
    // Never given to an emitter, so the test has to destroy it itself.
    created->Destroy();
}

TEST(DezMessageListener, TimeStampFormatAndSmallBuffer)
{
    char buffer[32];
    DezMessageListener::GetTimeStamp(buffer, sizeof buffer);
    // Ten characters of date, a blank and eight of time.
    ASSERT_EQ(std::strlen(buffer), 19u);
    EXPECT_EQ(buffer[4], '-');
    EXPECT_EQ(buffer[10], ' ');
    EXPECT_EQ(buffer[13], ':');
    char small[5];
    DezMessageListener::GetTimeStamp(small, sizeof small);
    // A buffer of five takes four characters and the closing NUL; longer text is cut.
    EXPECT_EQ(std::strlen(small), 4u);
    // The two calls read the clock separately, so only the first two digits of the year are
    // compared.
    EXPECT_EQ(std::strncmp(small, buffer, 2), 0);
}
