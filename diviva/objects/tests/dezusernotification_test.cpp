/*
 * Tests the object that collects notifications for one manager and sends them to a log and to
 * extra devices. Entries are registered under an id, and the predefined ones start muted;
 * AddDetail unmutes an entry, stores a new text once and adds a record to a sequence each time it
 * accepts a call. Output then walks either the entries or that sequence. Recorder listens to the
 * manager's message emitter and shows what reached the log, while Devices overrides the device
 * hooks and shows what reached them.
 */
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezmessage.h"
#include "diviva/objects/dezpath.h"
#include "diviva/objects/dezusernotification.h"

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

// Records the text and class of every message the emitter passes on.
class Recorder : public DezMessageListener
{
public:
    // Stores class and text as one string, for example "DezLogMsg:Info|[INFO   ] Once - only", so
    // a test checks severity and wording in one comparison.
    void ReceiveLogMessage(DezMessage* message) override
    {
        DezString text, cls;
        message->Get("DezLogMsgRawMessage", text);
        message->Get(DezMessage::sClassName, cls);
        mLines.push_back(std::string(cls.Buffer()) + "|" + text.Buffer());
    }
    std::vector<std::string> mLines;
};

// Gives each test its own manager with a listening recorder. The tests hold a plain pointer to the
// notification and do not delete it, as it is registered with the manager that TearDown destroys.
class NotificationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mManager = DezManager::Create();
        mManager->GetMessageEmitter().AddListener(mRecorder);
    }
    // Runs before the members are destroyed, so mRecorder still exists while the manager shuts
    // down.
    void TearDown() override { mManager->Destroy(); }
    // Without a log file name the emitter stays unset; the tests hand it over to see the messages.
    DezUserNotification* Make()
    {
        DezUserNotification* notification =
            DezUserNotification::Create(mManager, DezString(""), DezString(""));
        notification->SetLogMessageEmitter(&mManager->GetMessageEmitter());
        return notification;
    }

    DezManager* mManager = nullptr;
    Recorder mRecorder;
};

// Counts what reaches the extra devices and lets one entry fail.
class Devices : public DezUserNotification
{
public:
    // Builds the object in place in a DezMalloc block. InitAccumulator has to come after
    // construction: during the base constructor a virtual call would not reach this class, and
    // mOpened would stay 0. Registering then makes it the manager's notification, the role an
    // object from Create has in the other tests.
    static Devices* Install(DezManager* manager)
    {
        void* block = DezMalloc(sizeof(Devices));
        Devices* devices = new (block) Devices(manager);
        devices->InitAccumulator();
        manager->SetUserNotification(devices);
        return devices;
    }
    std::vector<std::string> mSeen;
    std::string mFailing;
    int mOpened = 0;
    int mClosed = 0;

protected:
    explicit Devices(DezManager* manager) : DezUserNotification(manager, DezString(""), DezString("")) {}
    void OpenExtraDevices() override { ++mOpened; }
    void CloseExtraDevices() override { ++mClosed; }
    // Notes each call as "name#detail", where -1 means no detail text, and returns false for the
    // entry named in mFailing. The using declaration below brings back the base overloads that
    // this override would otherwise hide.
    bool SendToExtraDevices(bool, const DezAccumulatorEntry* entry, int detail) override
    {
        const std::string name = entry ? entry->GetName().Buffer() : "(null)";
        mSeen.push_back(name + "#" + std::to_string(detail));
        return name != mFailing;
    }
    using DezUserNotification::SendToExtraDevices;
};

} // namespace

TEST_F(NotificationTest, CreateRegistersTheMutedPredefinedEntriesOnce)
{
    DezUserNotification* notification = Make();
    ASSERT_NE(notification, nullptr);
    EXPECT_EQ(mManager->GetUserNotification(), notification);
    // A second Create hands back the existing object, whatever file name and heading it is given.
    EXPECT_EQ(DezUserNotification::Create(mManager, DezString("other.log"), DezString("h")), notification);
    ASSERT_EQ(notification->GetNbEntries(), 8);
    // Position and id differ: id 7 sits at position 6 and id 6 at position 7, so GetEntryAt and
    // GetEntry are not interchangeable.
    EXPECT_EQ(notification->GetEntryAt(6), notification->GetEntry(7));
    EXPECT_EQ(notification->GetEntryAt(7), notification->GetEntry(6));
    EXPECT_EQ(notification->GetEntryAt(8), nullptr);
    EXPECT_EQ(notification->GetEntryAt(-1), nullptr);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(notification->GetEntryAt(i)->IsMuted()) << i;
    EXPECT_STREQ(notification->GetEntry(7)->GetName().Buffer(), "Reading or writing file.");
    EXPECT_EQ(notification->GetEntry(0)->GetClass(), DezAccumulatorEntry::eError);

    // An id already in use is returned as if added, but the old entry keeps its name.
    EXPECT_EQ(notification->AddEntry(7, DezString("Other"), DezString("d"), DezAccumulatorEntry::eError), 7);
    EXPECT_STREQ(notification->GetEntry(7)->GetName().Buffer(), "Reading or writing file.");
    EXPECT_EQ(notification->AddEntry(9, DezString("Unsupported NURBS"), DezString(""),
                                     DezAccumulatorEntry::eWarning),
              9);
    EXPECT_EQ(notification->GetNbEntries(), 9);
    EXPECT_EQ(notification->GetEntryAt(8), notification->GetEntry(9));
}

TEST_F(NotificationTest, DetailsAreStoredOnceAndSequencedEveryTime)
{
    DezUserNotification* notification = Make();
    // The return value is the number of the new record, not of the stored text: the repeated "node
    // A" gets record 1 though the entry keeps one copy.
    EXPECT_EQ(notification->AddDetail(2, DezString("node A")), 0);
    EXPECT_EQ(notification->AddDetail(2, DezString("node A")), 1);
    EXPECT_EQ(notification->AddDetail(2, DezString("node B")), 2);
    EXPECT_EQ(notification->AddDetail(-1, DezString("x")), -1);
    EXPECT_EQ(notification->AddDetail(42, DezString("x")), -1);
    const DezAccumulatorEntry* entry = notification->GetEntry(2);
    EXPECT_FALSE(entry->IsMuted());
    EXPECT_EQ(entry->GetDetailsCount(), 2);
    EXPECT_EQ(notification->GetNbDetails(), 3);

    const DezAccumulatorEntry* found = nullptr;
    // Maps a record to its entry and to the position of the text in that entry. Records 0 and 1
    // both lead to text 0, record 2 to text 1. A number outside the sequence gives -2 and sets the
    // pointer to null.
    EXPECT_EQ(notification->GetDetail(0, found), 0);
    EXPECT_EQ(found, entry);
    EXPECT_EQ(notification->GetDetail(1, found), 0);
    EXPECT_EQ(notification->GetDetail(2, found), 1);
    EXPECT_EQ(notification->GetDetail(3, found), -2);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(notification->GetDetail(-1, found), -2);
}

TEST_F(NotificationTest, ManyDetailsAreEachStoredOnce)
{
    // Enough details to grow the index several times, each added twice, the second
    // round in the opposite order: every record names the detail stored first.
    DezUserNotification* notification = Make();
    const int count = 1000;
    auto text = [](int i)
    { return DezString("Warning: node \"n") + DezString(std::to_string(i).c_str()) + "\""; };
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(notification->AddDetail(7, text(i)), i);
    for (int i = count - 1; i >= 0; --i)
        notification->AddDetail(7, text(i));
    EXPECT_EQ(notification->GetEntry(7)->GetDetailsCount(), count);
    const DezAccumulatorEntry* entry = nullptr;
    for (int i = 0; i < count; ++i)
    {
        ASSERT_EQ(notification->GetDetail(i, entry), i);
        // The second round ran backwards from record 1000, so text i has its second record at 1999
        // - i: text 999 at 1000, text 0 at 1999.
        ASSERT_EQ(notification->GetDetail(2 * count - 1 - i, entry), i);
    }
}

TEST_F(NotificationTest, SendToLogWritesOneLinePerEntryOrDetail)
{
    DezUserNotification* notification = Make();
    // Even without a text the entry is unmuted and gets a record, which the next output with -1,
    // meaning all records, writes as one line.
    EXPECT_EQ(notification->AddDetail(3), 0);
    EXPECT_FALSE(notification->GetEntry(3)->IsMuted());
    notification->SendToLog(DezUserNotification::eSequencedDetails, -1);
    const std::string line3 =
        "[WARNING] BindPose - Incomplete BindPose [link nodes] - The following Link node(s) "
        "is/are not part of the BindPose definition.";
    EXPECT_EQ(notification->GetLogText().Buffer(), line3);
    ASSERT_EQ(mRecorder.mLines.size(), 1u);
    EXPECT_EQ(mRecorder.mLines[0], "DezLogMsg:Warning|" + line3);

    notification->AddEntry(20, DezString("Odd"), DezString("class 8"),
                           static_cast<DezAccumulatorEntry::EClass>(8));
    notification->AddEntry(21, DezString("Note"), DezString("info"), DezAccumulatorEntry::eInformation);
    notification->AddDetail(20, DezString("a"));
    notification->AddDetail(20, DezString("b"));
    notification->AddDetail(21, DezString("i"));
    mRecorder.mLines.clear();
    notification->SendToLog(DezUserNotification::eAccumulatorEntry, -1);
    ASSERT_EQ(mRecorder.mLines.size(), 3u); // muted entries stay silent
    // In entry mode the texts of an entry follow its description on one line, separated by spaces.
    // The unknown class 8 is logged as an error.
    EXPECT_EQ(mRecorder.mLines[1], "DezLogMsg:Error|[ERROR  ] Odd - class 8 a b");
    EXPECT_EQ(mRecorder.mLines[2], "DezLogMsg:Info|[INFO   ] Note - info i");

    mRecorder.mLines.clear();
    // The records so far are 0 for entry 3, 1 for "a", 2 for "b" and 3 for "i". The numbers out of
    // range and the unknown source below write nothing, so one line results.
    notification->SendToLog(DezUserNotification::eSequencedDetails, 2); // the record of detail "b"
    notification->SendToLog(DezUserNotification::eSequencedDetails, 99);
    notification->SendToLog(DezUserNotification::eAccumulatorEntry, 99);
    notification->SendToLog(static_cast<DezUserNotification::EOutputSource>(2), -1);
    ASSERT_EQ(mRecorder.mLines.size(), 1u);
    EXPECT_EQ(mRecorder.mLines[0], "DezLogMsg:Error|[ERROR  ] Odd - class 8 b");

    // 6 contains the bit 4, which alone has index 2, but is sorted under 1; 8 falls back to 0.
    EXPECT_EQ(AEClassToIndex(6), 1);
    EXPECT_EQ(AEClassToIndex(8), 0);
    EXPECT_EQ(AEClassToIndex(4), 2);
}

TEST_F(NotificationTest, FilteredIteratorCopiesMatchingUnmutedItems)
{
    DezUserNotification* notification = Make();
    {
        // The entries are still muted, so nothing matches and Output has nothing to send and
        // reports false.
        DezUserNotificationFilteredIterator errors(*notification, DezAccumulatorEntry::eError);
        EXPECT_EQ(errors.GetNbItems(), 0);
        EXPECT_EQ(errors.First(), nullptr);
        EXPECT_FALSE(notification->Output(errors));
    }
    notification->AddDetail(0, DezString("pose1"));
    notification->AddDetail(0, DezString("pose2"));
    notification->AddDetail(2);
    notification->AddDetail(7, DezString("missing.mtl"));

    // The last argument leaves the texts out of the copies, which is why the detail count is 0
    // below.
    DezUserNotificationFilteredIterator entries(*notification,
                                                DezAccumulatorEntry::eError | DezAccumulatorEntry::eWarning,
                                                DezUserNotification::eAccumulatorEntry, true);
    ASSERT_EQ(entries.GetNbItems(), 3);
    EXPECT_EQ(entries.Next(), nullptr); // iteration starts with First
    DezAccumulatorEntry* first = entries.First();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetName().Buffer(), "BindPose - Invalid BindPose");
    EXPECT_EQ(first->GetDetailsCount(), 0);
    EXPECT_NE(first, notification->GetEntry(0));
    EXPECT_NE(entries.Next(), nullptr);
    EXPECT_STREQ(entries.Next()->GetName().Buffer(), "Reading or writing file.");
    // The cursor stops one step past either end even when moved again, so Previous after the end
    // gives the last item, not the one before it.
    EXPECT_EQ(entries.Next(), nullptr);
    EXPECT_EQ(entries.Next(), nullptr);
    EXPECT_STREQ(entries.Previous()->GetName().Buffer(), "Reading or writing file.");
    entries.First();
    EXPECT_EQ(entries.Previous(), nullptr);
    EXPECT_EQ(entries.Previous(), nullptr);

    // In sequence mode there is one item per matching record, and each copy has that record's text
    // at position 0.
    DezUserNotificationFilteredIterator details(*notification, DezAccumulatorEntry::eError,
                                                DezUserNotification::eSequencedDetails);
    ASSERT_EQ(details.GetNbItems(), 2);
    EXPECT_STREQ(details.First()->GetDetail(0)->Buffer(), "pose1");
    EXPECT_STREQ(details.Next()->GetDetail(0)->Buffer(), "pose2");
    EXPECT_FALSE(details.First()->IsMuted());

    mRecorder.mLines.clear();
    // Output moves the iterator through its items and leaves it reset, so a caller must use First
    // again before Next.
    EXPECT_TRUE(notification->Output(details));
    ASSERT_EQ(mRecorder.mLines.size(), 2u);
    EXPECT_EQ(mRecorder.mLines[1],
              "DezLogMsg:Error|[ERROR  ] BindPose - Invalid BindPose - This object is not a "
              "BindPose. pose2");
    EXPECT_EQ(details.Next(), nullptr); // reset at the end
}

TEST_F(NotificationTest, OutputsReachTheExtraDevicesAndTheLog)
{
    Devices* devices = Devices::Install(mManager);
    devices->SetLogMessageEmitter(&mManager->GetMessageEmitter());
    EXPECT_EQ(devices->mOpened, 1);
    devices->AddDetail(7, DezString("a.png"));
    devices->AddDetail(7, DezString("b.png"));
    devices->AddDetail(6);

    EXPECT_TRUE(devices->Output(DezUserNotification::eSequencedDetails, -1));
    EXPECT_EQ(devices->mSeen, (std::vector<std::string>{"Reading or writing file.#0",
                                                        "Reading or writing file.#1", "Embed Media:#-1"}));
    devices->mSeen.clear();
    devices->mFailing = "Embed Media:";
    // One failing entry makes the whole result false, even though the others are sent without
    // error.
    EXPECT_FALSE(devices->Output(DezUserNotification::eAccumulatorEntry, -1, true));
    EXPECT_EQ(devices->mSeen.size(), 8u); // muted entries included
    EXPECT_TRUE(devices->Output(DezUserNotification::eAccumulatorEntry, 0, true));
    EXPECT_FALSE(devices->Output(DezUserNotification::eAccumulatorEntry, 8));
    EXPECT_FALSE(devices->Output(DezUserNotification::eSequencedDetails, -2));
    EXPECT_FALSE(devices->Output(static_cast<DezUserNotification::EOutputSource>(5), -1));

    devices->mSeen.clear();
    mRecorder.mLines.clear();
    // The devices get one call per text, while the log gets a single line with both texts.
    EXPECT_TRUE(devices->OutputById(7, DezUserNotification::eSequencedDetails));
    EXPECT_EQ(devices->mSeen,
              (std::vector<std::string>{"Reading or writing file.#0", "Reading or writing file.#1"}));
    ASSERT_EQ(mRecorder.mLines.size(), 1u);
    EXPECT_NE(mRecorder.mLines[0].find("raised. a.png b.png"), std::string::npos) << mRecorder.mLines[0];
    EXPECT_FALSE(devices->OutputById(6, DezUserNotification::eSequencedDetails, true)); // no detail to show

    mRecorder.mLines.clear();
    const std::string before = devices->GetLogText().Buffer();
    // Sends a one-time message: it reaches the log and is appended to the log text without a
    // separator, but no entry is registered, so the count stays 8.
    EXPECT_TRUE(devices->Output(DezString("Once"), DezString("only"), DezAccumulatorEntry::eInformation));
    EXPECT_EQ(devices->GetNbEntries(), 8);
    ASSERT_EQ(mRecorder.mLines.size(), 1u);
    EXPECT_EQ(mRecorder.mLines[0], "DezLogMsg:Info|[INFO   ] Once - only");
    EXPECT_EQ(devices->GetLogText().Buffer(), before + "[INFO   ] Once - only");
}

TEST_F(NotificationTest, ClearedObjectAnswersNeutrally)
{
    DezUserNotification* notification = Make();
    notification->ClearAccumulator();
    EXPECT_EQ(notification->GetNbEntries(), -1);
    EXPECT_EQ(notification->GetNbDetails(), -1);
    EXPECT_EQ(notification->GetEntry(7), nullptr);
    EXPECT_EQ(notification->GetEntryAt(0), nullptr);
    const DezAccumulatorEntry* entry = notification->GetEntry(0);
    // On a cleared object GetDetail returns 0, not the -2 of a bad number, so only the null entry
    // shows that nothing was found.
    EXPECT_EQ(notification->GetDetail(0, entry), 0);
    EXPECT_EQ(entry, nullptr);
    EXPECT_FALSE(notification->Output(DezUserNotification::eAccumulatorEntry, -1));
    EXPECT_FALSE(notification->OutputById(7));
    EXPECT_FALSE(notification->Output(DezString("n"), DezString("d"), DezAccumulatorEntry::eError));
    EXPECT_EQ(notification->AddDetail(7, DezString("x")), -1);

    // The same object can be set up again and has its eight predefined entries back.
    notification->InitAccumulator();
    EXPECT_EQ(notification->GetNbEntries(), 8);
    // Destroy also unregisters the object, and its pointer must not be used afterwards. A second
    // call and one with a null manager have nothing to destroy and must simply return.
    DezUserNotification::Destroy(mManager);
    EXPECT_EQ(mManager->GetUserNotification(), nullptr);
    DezUserNotification::Destroy(mManager);
    DezUserNotification::Destroy(nullptr);
}

TEST(DezUserNotification, LogFileInTheTemporaryFolderReceivesHeadingAndLines)
{
    // mkdtemp replaces the X letters in place, so it needs the string's own writable buffer.
    std::string folderText = ::testing::TempDir() + "deznotifyXXXXXX";
    char* folder = folderText.data();
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Has to come before Create, as the relative log name is resolved against this temporary
    // folder.
    ASSERT_TRUE(DezSetSystemTempPath(folder));
    const std::string name = "sub/notes.log";
    const std::string path =
        DezPathUtils::Clean((std::string(DezGetSystemTempPath().Buffer()) + "/" + name).c_str()).Buffer();

    DezManager* manager = DezManager::Create();
    DezUserNotification* notification =
        DezUserNotification::Create(manager, DezString(name.c_str()), DezString("Conversion log"));
    notification->AddDetail(7, DezString("texture.png"));
    notification->OutputById(7);
    // A replaced emitter keeps the log flowing.
    manager->SetMessageEmitter(nullptr);
    notification->Output(DezString("After"), DezString("swap"), DezAccumulatorEntry::eError);
    // The manager goes first so that the log is finished before the file is read.
    manager->Destroy();

    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    // Each search for a level starts at the colon before it, leaving whatever the line begins with
    // unchecked.
    EXPECT_NE(text.find(": INFO: Conversion log\n"), std::string::npos) << path << "\n" << text;
    EXPECT_NE(text.find(": WARNING: [WARNING] Reading or writing file. - "), std::string::npos) << text;
    EXPECT_NE(text.find("raised. texture.png\n"), std::string::npos) << text;
    EXPECT_NE(text.find(": ERROR: [ERROR  ] After - swap\n"), std::string::npos) << text;
    DezPathUtils::Delete(folder);
}
