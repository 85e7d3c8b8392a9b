/*
 * Collects notifications as entries, each with an id, a class, a name, a description and a list of
 * details, and writes them out on request. Adding a detail unmutes its entry and appends a record
 * to a sequence, so the same data can be output by entry or in order of occurrence. Output goes to
 * the SendToExtraDevices hooks and, unless that is turned off, to the log text and a message
 * emitter. Entries must be registered before details refer to them, and sequence records point to
 * entries, so records are deleted first. The filtered iterator works on its own copies.
 */
#include "diviva/objects/dezusernotification.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezmessage.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezpath.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

namespace diviva
{

namespace
{

// The class labels by AEClassToIndex, all seven characters wide.
const char* const sAEClassStr[] = {"ERROR  ", "WARNING", "INFO   "};

// The id map's key of an entry id (negative ids keep distinct keys).
unsigned long long KeyOf(int id)
{
    return static_cast<unsigned long long>(static_cast<long long>(id));
}

struct PredefinedEntry
{
    int id;
    DezAccumulatorEntry::EClass cls;
    const char* name;
    const char* description;
};

// In registration order.
const PredefinedEntry kPredefinedEntries[] = {
    {DezUserNotification::eBindPoseInvalidObject, DezAccumulatorEntry::eError, "BindPose - Invalid BindPose",
     "This object is not a BindPose."},
    {DezUserNotification::eBindPoseInvalidRoot, DezAccumulatorEntry::eError, "BindPose - Invalid Argument",
     "The pRoot pointer is NULL."},
    {DezUserNotification::eBindPoseNotAllAncestorsNodes, DezAccumulatorEntry::eWarning,
     "BindPose - Incomplete BindPose [nodes parents]",
     "The following parent and/or ancestor node(s) is/are not part of the BindPose definition."},
    {DezUserNotification::eBindPoseNotAllDeformingNodes, DezAccumulatorEntry::eWarning,
     "BindPose - Incomplete BindPose [link nodes]",
     "The following Link node(s) is/are not part of the BindPose definition."},
    {DezUserNotification::eBindPoseNotAllAncestorsDefinitionNodes, DezAccumulatorEntry::eWarning,
     "BindPose - Incomplete BindPose [link nodes parents]",
     "The following parent and/or ancestor node of the Link(s) is/are not part of the BindPose definition."},
    {DezUserNotification::eBindPoseRelativeMatrix, DezAccumulatorEntry::eWarning,
     "BindPose - Mismatched Matrices",
     "The relative matrix of the following link(s) do not match the one stored in the BindPose definition."},
    {DezUserNotification::eFileIONotify, DezAccumulatorEntry::eWarning, "Reading or writing file.",
     "While reading or writing a file the following notifications have been raised."},
    {DezUserNotification::eEmbedMediaNotify, DezAccumulatorEntry::eWarning, "Embed Media:",
     "The following texture(s) will not be embedded in your scene, as the plug-in cannot locate them:"},
};

// Shared by all notification objects. The file listener is requested only inside InitAccumulator,
// so sinks installed later give an already initialised object messages but no log file.
DezUserNotificationLogSinks gsLogSinks;

// A log message of the entry class, or null while no sinks are installed.
DezMessage* LogMessage(DezAccumulatorEntry::EClass cls, const char* text)
{
    return gsLogSinks.mCreateMessage ? gsLogSinks.mCreateMessage(cls, text) : nullptr;
}

} // namespace

void DezSetUserNotificationLogSinks(const DezUserNotificationLogSinks* sinks)
{
    gsLogSinks = sinks ? *sinks : DezUserNotificationLogSinks();
}

int AEClassToIndex(int cls)
{
    // The lowest set bit of the three decides: 6 (2 and 4) gives 1. Values with none of them give
    // 0, so the result is always a valid index into sAEClassStr.
    if (cls & 1)
        return 0;
    if (cls & 2)
        return 1;
    if (cls & 4)
        return 2;
    return 0;
}

// ---------------------------------------------------------------------------------------
// DezAccumulatorEntry

DezAccumulatorEntry::DezAccumulatorEntry(EClass cls, const DezString& name, const DezString& description,
                                         DezString detail, bool muted)
    : mMuted(muted), mClass(cls), mName(name), mDescription(description)
{
    // Empty text is not stored, so an entry without details reports a count of 0 rather than one
    // blank detail.
    if (!detail.IsEmpty())
        mDetails.Add(DezNew<DezString>(detail));
}

// Each detail is duplicated, so the copy and the source can be destroyed independently. The hash
// index is not taken over.
DezAccumulatorEntry::DezAccumulatorEntry(const DezAccumulatorEntry& other, bool noDetails)
    : mMuted(other.mMuted), mClass(other.mClass), mName(other.mName), mDescription(other.mDescription)
{
    if (noDetails)
        return;
    mDetails.Reserve(other.mDetails.GetCount());
    for (int i = 0; i < other.mDetails.GetCount(); ++i)
        mDetails.Add(DezNew<DezString>(*other.mDetails[i]));
}

DezAccumulatorEntry::~DezAccumulatorEntry()
{
    for (int i = 0; i < mDetails.GetCount(); ++i)
        DezDelete(mDetails[i]);
    mDetails.Clear();
}

namespace
{
uint64_t DetailHash(const DezString& detail)
{
    return std::hash<std::string_view>()(std::string_view(detail.Buffer(), detail.GetLen()));
}
} // namespace

void DezAccumulatorEntry::ClearDetailIndex()
{
    mDetailHashes.clear();
    mDetailSlots.clear();
    mIndexed = 0;
}

// Adds one detail to an open-addressing table whose slots hold the detail's index plus one, with 0
// meaning empty. Details must be passed in index order, because mDetailHashes is addressed by
// detail index.
void DezAccumulatorEntry::IndexDetail(int index, uint64_t hash)
{
    // Keeps at least half the slots empty, so probing always meets a 0 and ends. Sixteen slots
    // serve eight details; the ninth makes it 32. Sizes stay powers of two, which the mask relies
    // on.
    if ((mDetailHashes.size() + 1) * 2 > mDetailSlots.size())
    {
        // Twice the slots; the indexed details move by their stored hashes.
        std::vector<int> slots(std::max<size_t>(16, mDetailSlots.size() * 2), 0);
        const size_t mask = slots.size() - 1;
        for (const int held : mDetailSlots)
            if (held)
            {
                size_t slot = mDetailHashes[static_cast<size_t>(held - 1)] & mask;
                while (slots[slot])
                    slot = (slot + 1) & mask;
                slots[slot] = held;
            }
        mDetailSlots.swap(slots);
    }
    // Stored even when the detail turns out to be a duplicate below, to keep hashes and details in
    // step.
    mDetailHashes.push_back(hash);
    const size_t mask = mDetailSlots.size() - 1;
    size_t slot = hash & mask;
    for (; mDetailSlots[slot]; slot = (slot + 1) & mask)
    {
        const int held = mDetailSlots[slot] - 1;
        // An equal text already has a slot, so the lower index stays the one that FindDetail
        // reports.
        if (mDetailHashes[static_cast<size_t>(held)] == hash && *mDetails[held] == *mDetails[index])
            return;
    }
    mDetailSlots[slot] = index + 1;
}

int DezAccumulatorEntry::FindDetail(const DezString& detail, uint64_t& hash)
{
    const int count = mDetails.GetCount();
    // Fewer details than were indexed means some were removed, so the stored indexes no longer
    // hold.
    if (mIndexed > count)
        ClearDetailIndex();
    // Catches up on details that did not come through IndexAdded, such as the one the constructor
    // adds.
    for (; mIndexed < count; ++mIndexed)
        IndexDetail(mIndexed, DetailHash(*mDetails[mIndexed]));
    hash = DetailHash(detail);
    if (mDetailSlots.empty())
        return -1;
    const size_t mask = mDetailSlots.size() - 1;
    for (size_t slot = hash & mask; mDetailSlots[slot]; slot = (slot + 1) & mask)
    {
        const int held = mDetailSlots[slot] - 1;
        if (mDetailHashes[static_cast<size_t>(held)] != hash)
            continue;
        if (*mDetails[held] == detail)
            return held;
        // The details were changed through GetDetails: search them and index them anew.
        ClearDetailIndex();
        // mIndexed is 0 from here, so the next call builds the index again from the first detail.
        for (int i = 0; i < count; ++i)
            if (*mDetails[i] == detail)
                return i;
        return -1;
    }
    return -1;
}

void DezAccumulatorEntry::IndexAdded(int index, uint64_t hash)
{
    // After the index was dropped, the new detail does not follow on from it; it is left for the
    // next FindDetail to pick up.
    if (index != mIndexed)
        return;
    IndexDetail(index, hash);
    ++mIndexed;
}

const DezString* DezAccumulatorEntry::GetDetail(int index) const
{
    // Also gives null for -1, the value a sequence record holds when it has no detail.
    if (index < 0 || index >= mDetails.GetCount())
        return nullptr;
    return mDetails[index];
}

// ---------------------------------------------------------------------------------------
// DezUserNotification

DezUserNotification::DezUserNotification(DezManager* manager, const DezString& logFileName,
                                         const DezString& logHeading)
    : mLogFileName(logFileName), mLogHeading(logHeading), mEntriesById(20), mManager(manager)
{
}

// Does not delete the entries, records or log text itself; Destroy calls ClearAccumulator for that
// beforehand.
DezUserNotification::~DezUserNotification() = default;

DezUserNotification* DezUserNotification::Create(DezManager* manager, const DezString& logFileName,
                                                 const DezString& logHeading)
{
    if (!manager)
        return nullptr;
    // One object per manager: a second call returns the first one and ignores the new file name
    // and heading.
    if (DezUserNotification* existing = manager->GetUserNotification())
        return existing;
    // The constructor is protected; DezNew cannot reach it.
    void* block = DezMalloc(sizeof(DezUserNotification));
    DezUserNotification* notification;
    try
    {
        notification = new (block) DezUserNotification(manager, logFileName, logHeading);
    }
    catch (...)
    {
        DezFree(block);
        throw;
    }
    // Initialised before the manager learns of it, so GetUserNotification does not return a
    // half-built object.
    notification->InitAccumulator();
    manager->SetUserNotification(notification);
    return notification;
}

void DezUserNotification::Destroy(DezManager* manager)
{
    if (!manager)
        return;
    DezUserNotification* notification = manager->GetUserNotification();
    if (!notification)
        return;
    // Clearing comes first because the hooks and the listener still need a live object. The
    // manager then drops its pointer before the memory goes, and the explicit destructor call
    // matches the placement new in Create.
    notification->ClearAccumulator();
    manager->SetUserNotification(nullptr);
    notification->~DezUserNotification();
    DezFree(notification);
}

void DezUserNotification::InitAccumulator()
{
    // Running it again on a live object would leak the log text and the file listener.
    if (mInitialized)
        ClearAccumulator();

    mLog = DezNew<DezString>();
    DezString folder;
    GetLogFilePath(folder);
    if (!mLogFileName.IsEmpty())
    {
        ReleaseLogFile();
        DezString path = folder;
        path += "\\";
        path += mLogFileName;
        path = DezPathUtils::Clean(path.Buffer());
        DezPathUtils::Create(DezPathUtils::GetFolderName(path.Buffer()).Buffer());
        mLogFile = gsLogSinks.mCreateFileListener ? gsLogSinks.mCreateFileListener(path.Buffer()) : nullptr;
        // Without a file listener there is no emitter either, and SendToLog then only extends the
        // log text.
        mLogMessageEmitter = mManager && mLogFile ? &mManager->GetMessageEmitter() : nullptr;
        if (mLogMessageEmitter)
        {
            // Added before the heading is sent, so that the heading reaches the file listener too.
            mLogMessageEmitter->AddListener(*mLogFile);
            mLogMessageEmitter->LogMessage(
                LogMessage(DezAccumulatorEntry::eInformation, mLogHeading.Buffer()));
        }
    }
    // Records point to entries, so they go before the entries they name.
    ResetSequence();
    ResetAccumulator();
    FillWithSdkMessages();
    AccumulatorInit();
    OpenExtraDevices();
    // Set last: the hooks above can already register entries with AddEntry, while the getters and
    // Output still act as uninitialised.
    mInitialized = true;
}

// The file listener is always taken off the emitter and destroyed, also when the
// emitter has lost its listeners some other way, so that it never outlives the object.
void DezUserNotification::ReleaseLogFile()
{
    if (!mLogFile)
        return;
    if (mLogMessageEmitter)
        mLogMessageEmitter->RemoveListener(*mLogFile);
    if (gsLogSinks.mDestroyFileListener)
        gsLogSinks.mDestroyFileListener(mLogFile);
    mLogFile = nullptr;
    mLogMessageEmitter = nullptr;
}

void DezUserNotification::ClearAccumulator()
{
    if (!mInitialized)
        return;
    // These two hooks run while entries and sequence still exist; PostTerminate is called after
    // all of it is gone.
    CloseExtraDevices();
    AccumulatorClear();
    ResetSequence();
    ResetAccumulator();
    DezDelete(mLog);
    mLog = nullptr;
    ReleaseLogFile();
    PostTerminate();
    mInitialized = false;
}

void DezUserNotification::SetLogMessageEmitter(DezMessageEmitter* emitter)
{
    mLogMessageEmitter = emitter;
}

void DezUserNotification::FillWithSdkMessages()
{
    for (const PredefinedEntry& entry : kPredefinedEntries)
        AddEntry(entry.id, DezString(entry.name), DezString(entry.description), entry.cls);
}

DezAccumulatorEntry* DezUserNotification::FindEntry(int id) const
{
    // The map stores the entry's address as an integer; the entries are deleted through mEntries,
    // not through the map.
    const DezMultiMap::Pair* pair = mEntriesById.FindEqual(KeyOf(id));
    return pair ? reinterpret_cast<DezAccumulatorEntry*>(static_cast<uintptr_t>(pair->mItem)) : nullptr;
}

int DezUserNotification::AddEntry(int id, const DezString& name, const DezString& description,
                                  DezAccumulatorEntry::EClass cls)
{
    // The first registration wins; a later name, description or class for the same id is dropped.
    if (FindEntry(id))
        return id;
    // Entries start muted, so a registered text stays out of the log until AddDetail reports that
    // it occurred.
    DezAccumulatorEntry* entry = DezNew<DezAccumulatorEntry>(cls, name, description, DezString(""), true);
    mEntriesById.Add(KeyOf(id), static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(entry)));
    mEntries.Add(entry);
    return id;
}

// Returns the position in the sequence, not the detail's index. Adding the same text twice to an
// entry stores one detail but two records, both with that detail's index.
int DezUserNotification::AddDetail(int id, DezString detail)
{
    if (id < 0)
        return -1;
    DezAccumulatorEntry* entry = FindEntry(id);
    if (!entry)
        return -1;
    entry->Mute(false);

    // -1 in the record means the entry as a whole, without a particular detail.
    int detailIndex = -1;
    if (!detail.IsEmpty())
    {
        // A new detail is indexed with the hash its search made: one hashing per detail.
        uint64_t hash = 0;
        detailIndex = entry->FindDetail(detail, hash);
        if (detailIndex < 0)
        {
            detailIndex = entry->mDetails.Add(DezNew<DezString>(std::move(detail)));
            entry->IndexAdded(detailIndex, hash);
        }
    }
    AESequence* record = DezNew<AESequence>(AESequence{entry, detailIndex});
    return mSequence.Add(record);
}

int DezUserNotification::AddDetail(int id)
{
    return AddDetail(id, DezString(""));
}

int DezUserNotification::AddDetail(int id, const DezObject* object)
{
    return AddDetail(id, DezString(object ? object->GetName() : ""));
}

int DezUserNotification::GetNbEntries() const
{
    return mInitialized ? mEntries.GetCount() : -1;
}

const DezAccumulatorEntry* DezUserNotification::GetEntry(int id) const
{
    return mInitialized ? FindEntry(id) : nullptr;
}

const DezAccumulatorEntry* DezUserNotification::GetEntryAt(int index) const
{
    if (!mInitialized || index < 0 || index >= mEntries.GetCount())
        return nullptr;
    return mEntries[index];
}

int DezUserNotification::GetNbDetails() const
{
    return mInitialized ? mSequence.GetCount() : -1;
}

int DezUserNotification::GetDetail(int index, const DezAccumulatorEntry*& entry) const
{
    // Callers should test the entry rather than the number: it is null for both 0 (not
    // initialised) and -2 (bad index), while a valid record may return 0 or -1.
    entry = nullptr;
    if (!mInitialized)
        return 0;
    if (index < 0 || index >= mSequence.GetCount())
        return -2;
    entry = mSequence[index]->mEntry;
    return mSequence[index]->mDetail;
}

bool DezUserNotification::Output(EOutputSource source, int index, bool extraDevicesOnly)
{
    if (!mInitialized || index < -1 || (source != eAccumulatorEntry && source != eSequencedDetails))
        return false;
    bool result;
    if (source == eSequencedDetails)
    {
        if (index == -1)
        {
            result = SendToExtraDevices(true, mSequence);
        }
        else
        {
            if (index >= mSequence.GetCount())
                return false;
            const AESequence& record = *mSequence[index];
            // Skips a record whose detail has been removed from the entry since; -1 passes this
            // test and stands for the whole entry.
            result = record.mDetail < record.mEntry->GetDetailsCount() &&
                     SendToExtraDevices(true, record.mEntry, record.mDetail);
        }
    }
    else
    {
        if (index == -1)
        {
            result = SendToExtraDevices(true, mEntries);
        }
        else
        {
            if (index >= mEntries.GetCount())
                return false;
            result = SendToExtraDevices(true, GetEntryAt(index), -1);
        }
    }
    if (!extraDevicesOnly)
        SendToLog(source, index);
    return result;
}

bool DezUserNotification::OutputById(int id, EOutputSource source, bool extraDevicesOnly)
{
    if (!mInitialized || (source != eAccumulatorEntry && source != eSequencedDetails))
        return false;
    DezAccumulatorEntry* entry = FindEntry(id);
    bool result = false;
    if (source == eSequencedDetails)
    {
        for (int i = 0; i < mSequence.GetCount(); ++i)
        {
            const AESequence& record = *mSequence[i];
            // The result is that of the last matching record. The log below gets the entry once
            // with all its details, not once per record.
            if (entry && record.mEntry == entry && record.mDetail < entry->GetDetailsCount())
                result = SendToExtraDevices(true, entry, record.mDetail);
        }
    }
    else
    {
        // An unknown id passes a null entry on to the hook; SendToLog ignores null.
        result = SendToExtraDevices(true, entry, -1);
    }
    if (!extraDevicesOnly)
        SendToLog(entry, -1);
    return result;
}

bool DezUserNotification::Output(const DezString& name, const DezString& description,
                                 DezAccumulatorEntry::EClass cls, bool extraDevicesOnly)
{
    if (!mInitialized)
        return false;
    // A temporary entry that never joins the accumulator; it must be unmuted, or SendToLog would
    // skip it.
    DezAccumulatorEntry entry(cls, name, description, DezString(""), false);
    const bool result = SendToExtraDevices(true, &entry, -1);
    if (!extraDevicesOnly)
        SendToLog(&entry, -1);
    return result;
}

bool DezUserNotification::Output(DezUserNotificationFilteredIterator& iterator, bool extraDevicesOnly)
{
    DezAccumulatorEntry* entry = iterator.First();
    if (!entry)
        return false;
    bool result = false;
    for (; entry; entry = iterator.Next())
    {
        // The call comes first in the expression so that every entry is sent; one success is
        // enough for true.
        result = SendToExtraDevices(true, entry, -1) || result;
        if (!extraDevicesOnly)
            SendToLog(entry, -1);
    }
    iterator.Reset();
    return result;
}

void DezUserNotification::SendToLog(EOutputSource source, int index)
{
    if (!mInitialized || index < -1)
        return;
    if (source == eSequencedDetails)
    {
        // The range is half open: -1 gives all records, while 2 gives first 2 and end 3.
        const int first = index == -1 ? 0 : index;
        const int end = index == -1 ? mSequence.GetCount() : index + 1;
        if (end > mSequence.GetCount())
            return;
        for (int i = first; i < end; ++i)
        {
            const AESequence& record = *mSequence[i];
            if (record.mDetail < record.mEntry->GetDetailsCount())
                SendToLog(record.mEntry, record.mDetail);
        }
    }
    else if (source == eAccumulatorEntry)
    {
        const int first = index == -1 ? 0 : index;
        const int end = index == -1 ? mEntries.GetCount() : index + 1;
        if (end > mEntries.GetCount())
            return;
        for (int i = first; i < end; ++i)
            SendToLog(mEntries[i], -1);
    }
}

// Builds one line such as "[WARNING] name - description detail1 detail2"; a detail of -1 takes all
// details, another value just that one. Lines are appended to the log text without a line break.
void DezUserNotification::SendToLog(const DezAccumulatorEntry* entry, int detail)
{
    if (!mInitialized || !mLog || !entry || entry->IsMuted())
        return;
    DezString line("[");
    line += sAEClassStr[AEClassToIndex(entry->GetClass())];
    line += "] ";
    line += entry->mName;
    line += " - ";
    line += entry->mDescription;
    const int count = entry->GetDetailsCount();
    if (count > 0)
    {
        for (int i = 0; i < count; ++i)
        {
            if (detail != -1 && detail != i)
                continue;
            line += " ";
            line += *entry->mDetails[i];
        }
    }
    *mLog += line;

    // The text has been kept by now; without an emitter or installed sinks nothing more happens.
    if (!mLogMessageEmitter)
        return;
    if (DezMessage* message = LogMessage(entry->GetClass(), line.Buffer()))
        mLogMessageEmitter->LogMessage(message);
}

DezString DezUserNotification::GetLogText() const
{
    return mLog ? *mLog : DezString();
}

// Map and array hold the same addresses, so both are emptied together; a map entry left behind
// would dangle.
void DezUserNotification::ResetAccumulator()
{
    for (int i = 0; i < mEntries.GetCount(); ++i)
        DezDelete(mEntries[i]);
    mEntries.Clear();
    mEntriesById.Clear();
}

void DezUserNotification::ResetSequence()
{
    for (int i = 0; i < mSequence.GetCount(); ++i)
        DezDelete(mSequence[i]);
    mSequence.Clear();
}

void DezUserNotification::GetLogFilePath(DezString& path)
{
    path = DezGetSystemTempPath();
}

bool DezUserNotification::PostTerminate()
{
    return true;
}

void DezUserNotification::AccumulatorInit() {}

void DezUserNotification::AccumulatorClear() {}

void DezUserNotification::OpenExtraDevices() {}

bool DezUserNotification::SendToExtraDevices(bool output, DezArray<DezAccumulatorEntry*>& entries)
{
    if (!output)
        return true;
    bool result = true;
    // Calling before the test of the old result means a failure does not stop the remaining
    // entries; an empty array counts as success.
    for (int i = 0; i < entries.GetCount(); ++i)
        result = SendToExtraDevices(true, entries[i], -1) && result;
    return result;
}

bool DezUserNotification::SendToExtraDevices(bool output, DezArray<AESequence*>& sequence)
{
    if (!output)
        return true;
    bool result = true;
    for (int i = 0; i < sequence.GetCount(); ++i)
        result = SendToExtraDevices(true, sequence[i]->mEntry, sequence[i]->mDetail) && result;
    return result;
}

// Accepts everything and sends nothing. Muted entries arrive here as well, since only SendToLog
// and the iterator test for muting.
bool DezUserNotification::SendToExtraDevices(bool, const DezAccumulatorEntry*, int)
{
    return true;
}

void DezUserNotification::CloseExtraDevices() {}

// ---------------------------------------------------------------------------------------
// DezUserNotificationFilteredIterator

DezUserNotificationFilteredIterator::DezUserNotificationFilteredIterator(
    DezUserNotification& notification, int classFilter, DezUserNotification::EOutputSource source,
    bool noDetails)
    : mFilter(classFilter), mNoDetails(noDetails), mSource(source)
{
    // A virtual call from the constructor reaches this class's own list builder.
    DezUserNotificationFilteredIterator::BuildFilteredList(notification);
}

DezUserNotificationFilteredIterator::~DezUserNotificationFilteredIterator()
{
    for (int i = 0; i < mItems.GetCount(); ++i)
        DezDelete(mItems[i]);
    mItems.Clear();
}

// Fills mItems with copies of unmuted entries, so later changes to the notification do not show in
// the iterator.
void DezUserNotificationFilteredIterator::BuildFilteredList(DezUserNotification& notification)
{
    if (mSource == DezUserNotification::eSequencedDetails)
    {
        const int count = notification.GetNbDetails();
        for (int i = 0; i < count; ++i)
        {
            const DezAccumulatorEntry* entry = nullptr;
            const int detail = notification.GetDetail(i, entry);
            if (!entry || !(entry->GetClass() & mFilter) || entry->IsMuted())
                continue;
            const DezString* text = entry->GetDetail(detail);
            // One copy per record with at most its own detail; mNoDetails plays no part in this
            // branch.
            mItems.Add(DezNew<DezAccumulatorEntry>(entry->GetClass(), entry->GetName(),
                                                   entry->GetDescription(), text ? *text : DezString(""),
                                                   false));
        }
    }
    else if (mSource == DezUserNotification::eAccumulatorEntry)
    {
        for (int i = 0; i < notification.mEntries.GetCount(); ++i)
        {
            const DezAccumulatorEntry* entry = notification.mEntries[i];
            if ((entry->GetClass() & mFilter) && !entry->IsMuted())
                mItems.Add(DezNew<DezAccumulatorEntry>(*entry, mNoDetails));
        }
    }
}

DezAccumulatorEntry* DezUserNotificationFilteredIterator::First()
{
    if (mItems.GetCount() == 0)
        return nullptr;
    mCurrent = 0;
    return mItems[0];
}

DezAccumulatorEntry* DezUserNotificationFilteredIterator::Next()
{
    const int count = mItems.GetCount();
    // -1 means there is no current item, so First has to be called before stepping.
    if (mCurrent == -1 || count == 0 || mCurrent == count)
        return nullptr;
    // With two items, the second Next moves to 2 and returns null and further calls stay there, so
    // Previous from that point gives item 1.
    ++mCurrent;
    return mCurrent < count ? mItems[mCurrent] : nullptr;
}

DezAccumulatorEntry* DezUserNotificationFilteredIterator::Previous()
{
    if (mCurrent == -1 || mItems.GetCount() == 0)
        return nullptr;
    // Stepping before the first item leaves -1, after which Next and Previous return null until
    // First makes an item current again.
    --mCurrent;
    return mCurrent >= 0 ? mItems[mCurrent] : nullptr;
}

} // namespace diviva
