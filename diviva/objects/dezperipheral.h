// Peripherals: places where an object can put its content away and get it back.
//
// DezOffloadStore keeps offloaded contents in one private temporary file as a
// sequence of blocks, one per offload: a marker byte (0xFF current, 0xFE
// superseded) followed by what the content writer wrote. A re-offloaded object
// appends a new block and marks its old one superseded; the file only grows
// until Reset.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezmap.h"
#include "diviva/objects/dezstream.h"

namespace diviva
{

class DezObject;

/// Where object contents go when they are unloaded.
class DezPeripheral
{
public:
    virtual ~DezPeripheral();
    /// Forgets every stored content.
    virtual void Reset() = 0;
    /// Puts the object's content away; true on success.
    virtual bool UnloadContentOf(DezObject* object) = 0;
    /// Gives the object its stored content back; true on success.
    virtual bool LoadContentOf(DezObject* object) = 0;
    /// True when the object's content can be put away.
    virtual bool CanUnloadContentOf(DezObject* object) = 0;
    /// True when the object's content can be given back.
    virtual bool CanLoadContentOf(DezObject* object) = 0;
    /// Called when the object's connections are set up.
    virtual void InitializeConnectionsOf(DezObject* object) = 0;
    /// Called when the object's connections are torn down.
    virtual void UninitializeConnectionsOf(DezObject* object) = 0;
};

/// A peripheral that keeps nothing: unloading succeeds, loading fails.
class NullPeripheral : public DezPeripheral
{
public:
    ~NullPeripheral() override;
    void Reset() override {}
    bool UnloadContentOf(DezObject* /*object*/) override { return true; }
    bool LoadContentOf(DezObject* /*object*/) override { return false; }
    bool CanUnloadContentOf(DezObject* object) override { return object != nullptr; }
    bool CanLoadContentOf(DezObject* /*object*/) override { return false; }
    void InitializeConnectionsOf(DezObject* /*object*/) override {}
    void UninitializeConnectionsOf(DezObject* /*object*/) override {}
};

/// Where one object's current block lies in the offload file.
struct DezOffloadRecord
{
    DezObject* mObject;
    long long mReserved0; ///< 0, not used by the store
    long long mReserved1; ///< 0, not used by the store
    long long mOffset;    ///< the block's offset; -1 when none
};

/// The offload file of a temporary-file peripheral: one record per object,
/// found by object pointer, pointing at the object's current block.
class DezOffloadStore
{
public:
    /// Writes or reads one content through the store's stream.
    using ContentProc = bool (*)(void* context, DezStream& stream);

    DezOffloadStore();
    /// Closes and deletes the temporary file and frees every record.
    ~DezOffloadStore();

    /// Creates the temporary file when none is open; true when one is open.
    bool Open();
    /// Supersedes the object's old block and appends a new one written by
    /// `write`; the file is flushed. False when the file cannot be opened or
    /// the block could not be written (the object then keeps no new record).
    bool Unload(DezObject* object, ContentProc write, void* context);
    /// Reads the object's current block with `read`; false when the object has
    /// no current block or the file cannot be opened. The file is flushed.
    bool Load(DezObject* object, ContentProc read, void* context);
    /// Deletes the file and every record, then opens a fresh file.
    void Reset();

    /// The object's record; null when it has none.
    const DezOffloadRecord* GetRecord(DezObject* object) const;
    /// Number of records.
    int GetRecordCount() const { return mRecords.GetCount(); }
    /// The stream over the temporary file.
    DezTempFileStream& GetStream() { return mStream; }

    DezOffloadStore(const DezOffloadStore&) = delete;
    DezOffloadStore& operator=(const DezOffloadStore&) = delete;

private:
    bool WriteBlock(DezOffloadRecord* record, ContentProc write, void* context);
    bool ReadBlock(DezOffloadRecord* record, ContentProc read, void* context);
    bool InvalidateBlock(DezOffloadRecord* record);
    void FreeRecords();
    void FlushToDisk();

    DezTempFileStream mStream;
    DezArray<DezOffloadRecord*> mRecords;
    DezMap<DezObject*, int> mIndex;
};

} // namespace diviva
