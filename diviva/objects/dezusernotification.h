// DezUserNotification: notes for the user collected while files are read and written.
//
// A notification object holds a fixed set of predefined entries (bind-pose problems,
// media that cannot be embedded, remarks raised while a file is read or written) and
// the entries callers register, each entry collecting detail lines. On demand it
// writes them as lines to an in-memory log text and, as log messages, to the
// manager's message emitter, whose log-file listener appends them to a file in the
// temporary folder; and to extra devices, hooks that a derived class implements.
//
// A manager holds at most one notification object (Create, Destroy); nothing in a
// conversion creates one, so its users normally find none and add nothing.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezmultimap.h"
#include "diviva/objects/dezstring.h"

#include <cstdint>
#include <vector>

namespace diviva
{

class DezManager;
class DezMessage;
class DezMessageEmitter;
class DezMessageListener;
class DezObject;

/// One notification entry: class, name, description and its detail lines.
class DezAccumulatorEntry
{
public:
    /// Class bits; filters combine them. Any int is a valid value (callers may pass other bits).
    enum EClass : int
    {
        eError = 1,
        eWarning = 2,
        eInformation = 4
    };

    /// Stores the values; a non-empty `detail` becomes the first detail.
    DezAccumulatorEntry(EClass cls, const DezString& name, const DezString& description,
                        DezString detail = DezString(""), bool muted = true);
    /// Copies mute flag, class, name and description, and the details unless `noDetails`.
    DezAccumulatorEntry(const DezAccumulatorEntry& other, bool noDetails);
    DezAccumulatorEntry& operator=(const DezAccumulatorEntry&) = delete;
    /// Frees every detail.
    ~DezAccumulatorEntry();

    EClass GetClass() const { return mClass; }
    DezString GetName() const { return mName; }
    DezString GetDescription() const { return mDescription; }
    int GetDetailsCount() const { return mDetails.GetCount(); }
    /// The detail at `index`; null outside 0 to count - 1.
    const DezString* GetDetail(int index) const;
    /// The details themselves (owned by the entry).
    DezArray<DezString*>& GetDetails() { return mDetails; }
    void Mute(bool muted) { mMuted = muted; }
    bool IsMuted() const { return mMuted; }

private:
    friend class DezUserNotification;

    /// The index of the first detail equal to `detail`, or -1; hashed, so that adding
    /// many details to one entry stays linear. `hash` is set to the detail's hash.
    int FindDetail(const DezString& detail, uint64_t& hash);
    /// Indexes the detail just added at `index` under the hash FindDetail gave, when the
    /// index held every detail before it (otherwise the next search indexes it).
    void IndexAdded(int index, uint64_t hash);
    /// Enters detail `index` of hash `hash` in the index, unless an equal detail is there.
    void IndexDetail(int index, uint64_t hash);
    /// Empties the index.
    void ClearDetailIndex();

    bool mMuted;
    EClass mClass;
    DezString mName;
    DezString mDescription;
    DezArray<DezString*> mDetails;
    // Details 0 to mIndexed - 1 by text (first index of a text): open addressing over
    // their hashes, a slot holding a detail's index + 1 (0: empty), at most half full.
    // Flat, so that a look-up among a hundred thousand details touches two places in
    // memory rather than a chain of nodes spread over the heap.
    std::vector<uint64_t> mDetailHashes; ///< the hash of each detail indexed
    std::vector<int> mDetailSlots;       ///< a power of two in size, or empty
    int mIndexed = 0;
};

class DezUserNotificationFilteredIterator;

class DezUserNotification
{
public:
    /// The predefined entries, registered by FillWithSdkMessages. Ids are plain integers:
    /// callers may register further ones.
    enum EEntryID
    {
        eBindPoseInvalidObject = 0,
        eBindPoseInvalidRoot,
        eBindPoseNotAllAncestorsNodes,
        eBindPoseNotAllDeformingNodes,
        eBindPoseNotAllAncestorsDefinitionNodes,
        eBindPoseRelativeMatrix,
        eEmbedMediaNotify,
        eFileIONotify
    };

    /// What an output walks: the registered entries, or the details in the order added.
    enum EOutputSource
    {
        eAccumulatorEntry = 0,
        eSequencedDetails = 1
    };

    /// One record of the detail sequence: the entry and a detail index (-1: none).
    struct AESequence
    {
        DezAccumulatorEntry* mEntry;
        int mDetail;
    };

    /// The manager's notification object; made (and initialised) when it has none, in
    /// which case `logFileName` (empty: no log file) and `logHeading` are used.
    static DezUserNotification* Create(DezManager* manager, const DezString& logFileName,
                                       const DezString& logHeading);
    /// Clears and ends the manager's notification object, if any, and empties its slot.
    static void Destroy(DezManager* manager);

    DezUserNotification(const DezUserNotification&) = delete;
    DezUserNotification& operator=(const DezUserNotification&) = delete;

    /// Opens the log file (when named), registers the predefined entries, runs the hooks.
    void InitAccumulator();
    /// Closes the devices, frees entries, records and log text and the log file listener.
    void ClearAccumulator();
    /// The emitter log messages go to (the manager passes its own on change).
    void SetLogMessageEmitter(DezMessageEmitter* emitter);

    /// Registers an entry (muted, no details) unless `id` exists; returns `id`.
    int AddEntry(int id, const DezString& name, const DezString& description,
                 DezAccumulatorEntry::EClass cls = DezAccumulatorEntry::eWarning);
    /// Unmutes entry `id`, stores `detail` once and records it in the sequence; the new
    /// record's index, or -1 for a negative or unregistered id.
    int AddDetail(int id, DezString detail);
    /// AddDetail with an empty text.
    int AddDetail(int id);
    /// AddDetail with the object's name (callers pass their nodes).
    int AddDetail(int id, const DezObject* object);

    /// Number of entries; -1 when not initialised.
    int GetNbEntries() const;
    /// The entry of `id`; null when none or not initialised.
    const DezAccumulatorEntry* GetEntry(int id) const;
    /// The entry at `index` in registration order; null outside the range or when not initialised.
    const DezAccumulatorEntry* GetEntryAt(int index) const;
    /// Number of sequence records; -1 when not initialised.
    int GetNbDetails() const;
    /// Sets `entry` to the record's entry and returns its detail index; 0 (entry null) when
    /// not initialised, -2 for an index outside the records.
    int GetDetail(int index, const DezAccumulatorEntry*& entry) const;

    /// Sends the source's item `index` (-1: all) to the extra devices and, unless
    /// `extraDevicesOnly`, to the log; the extra devices' result.
    bool Output(EOutputSource source = eAccumulatorEntry, int index = -1, bool extraDevicesOnly = false);
    /// The same for the entry `id` (all its records for eSequencedDetails).
    bool OutputById(int id, EOutputSource source = eAccumulatorEntry, bool extraDevicesOnly = false);
    /// A one-off entry, not registered.
    bool Output(const DezString& name, const DezString& description, DezAccumulatorEntry::EClass cls,
                bool extraDevicesOnly = false);
    /// Every item of the iterator; the OR of the extra devices' results, false when empty.
    bool Output(DezUserNotificationFilteredIterator& iterator, bool extraDevicesOnly = false);

    /// Logs the source's item `index` (-1: all).
    void SendToLog(EOutputSource source, int index);
    /// Logs one line for the entry with all its details (`detail` -1) or one of them.
    void SendToLog(const DezAccumulatorEntry* entry, int detail);

    /// The lines logged so far, one after another; empty when not initialised.
    DezString GetLogText() const;

    /// Destroys every entry.
    void ResetAccumulator();
    /// Destroys every sequence record.
    void ResetSequence();

protected:
    DezUserNotification(DezManager* manager, const DezString& logFileName, const DezString& logHeading);
    /// Frees the storage only; entries and records are ended by ClearAccumulator (Destroy).
    virtual ~DezUserNotification();

    /// The folder of the log file: the system temporary folder.
    virtual void GetLogFilePath(DezString& path);
    /// Runs at the end of ClearAccumulator; true.
    virtual bool PostTerminate();
    virtual void AccumulatorInit();
    virtual void AccumulatorClear();
    virtual void OpenExtraDevices();
    /// True when `output` is false; otherwise the AND of the single-entry form over all.
    virtual bool SendToExtraDevices(bool output, DezArray<DezAccumulatorEntry*>& entries);
    virtual bool SendToExtraDevices(bool output, DezArray<AESequence*>& sequence);
    /// Presents one entry (or one of its details); nothing and true here.
    virtual bool SendToExtraDevices(bool output, const DezAccumulatorEntry* entry, int detail);
    virtual void CloseExtraDevices();

private:
    friend class DezUserNotificationFilteredIterator;

    void FillWithSdkMessages();
    DezAccumulatorEntry* FindEntry(int id) const;
    void ReleaseLogFile();

    DezString mLogFileName;
    DezString* mLog = nullptr;
    DezMessageListener* mLogFile = nullptr;
    DezMessageEmitter* mLogMessageEmitter = nullptr;
    bool mInitialized = false;
    DezString mLogHeading;
    DezMultiMap mEntriesById;
    DezArray<DezAccumulatorEntry*> mEntries;
    DezArray<AESequence*> mSequence;
    DezManager* mManager;
};

/// The log sinks a notification writes through. They live above the object system,
/// so the library's start-up installs them; until then a notification keeps its log
/// text but opens no log file and emits no log messages.
struct DezUserNotificationLogSinks
{
    /// A listener appending log lines to the file at `path` (opened, created when missing).
    DezMessageListener* (*mCreateFileListener)(const char* path) = nullptr;
    /// Destroys a listener made by mCreateFileListener.
    void (*mDestroyFileListener)(DezMessageListener* listener) = nullptr;
    /// A log message of the entry class (error, warning or information) with the text.
    DezMessage* (*mCreateMessage)(DezAccumulatorEntry::EClass cls, const char* text) = nullptr;
};

/// Installs the log sinks (null removes them).
void DezSetUserNotificationLogSinks(const DezUserNotificationLogSinks* sinks);

/// Copies of the entries (or of the sequence's details) whose class matches a filter.
class DezUserNotificationFilteredIterator
{
public:
    /// Collects the items at once; `classFilter` is a mask of DezAccumulatorEntry::EClass bits.
    DezUserNotificationFilteredIterator(
        DezUserNotification& notification, int classFilter,
        DezUserNotification::EOutputSource source = DezUserNotification::eAccumulatorEntry,
        bool noDetails = false);
    DezUserNotificationFilteredIterator(const DezUserNotificationFilteredIterator&) = delete;
    DezUserNotificationFilteredIterator& operator=(const DezUserNotificationFilteredIterator&) = delete;
    /// Destroys the copies.
    virtual ~DezUserNotificationFilteredIterator();

    int GetNbItems() const { return mItems.GetCount(); }
    /// Before the first item again.
    void Reset() { mCurrent = -1; }
    /// The first item; null when there is none.
    DezAccumulatorEntry* First();
    /// The item after the current one; null at the end and right after Reset.
    DezAccumulatorEntry* Next();
    /// The item before the current one; null before the first.
    DezAccumulatorEntry* Previous();

protected:
    /// Appends the matching items of the notification.
    virtual void BuildFilteredList(DezUserNotification& notification);

private:
    int mCurrent = -1;
    int mFilter;
    bool mNoDetails;
    DezUserNotification::EOutputSource mSource;
    DezArray<DezAccumulatorEntry*> mItems;
};

/// The label index of a class: 0 (error), 1 (warning) or 2 (information).
int AEClassToIndex(int cls);

} // namespace diviva
