/*
 * Stores object contents as marked blocks in a temporary file and finds them again by object
 * pointer. mIndex maps an object to a position in mRecords, and the record there holds the offset
 * of its current block. Unload retires the old block, moves to the end of the file and lets a
 * callback write the new content; Load goes to the offset, checks the marker and lets a callback
 * read. The operations share one stream position, so each one seeks before it reads or writes.
 */
#include "diviva/objects/dezperipheral.h"

#include "diviva/objects/dezalloc.h"

#include <cstdio>

namespace diviva
{

namespace
{
constexpr unsigned char kCurrentBlock = 0xFF;
// Markers above this are block markers; the lowest bit tells current (1) from
// superseded (0).
constexpr unsigned char kHighestNonMarker = 253;
} // namespace

DezPeripheral::~DezPeripheral() = default;

NullPeripheral::~NullPeripheral() = default;

DezOffloadStore::DezOffloadStore() = default;

DezOffloadStore::~DezOffloadStore()
{
    mStream.Flush();
    FreeRecords();
}

bool DezOffloadStore::Open()
{
    // An open file is kept, because the offsets in the records refer to it.
    return mStream.GetState() == DezStream::eOpen || mStream.Open(nullptr);
}

// The record stays the store's property; Reset and the destructor free it.
const DezOffloadRecord* DezOffloadStore::GetRecord(DezObject* object) const
{
    auto* entry = mIndex.Find(object);
    return entry ? mRecords[entry->GetValue()] : nullptr;
}

bool DezOffloadStore::Unload(DezObject* object, ContentProc write, void* context)
{
    if (!write || !Open())
        return false;
    auto* entry = mIndex.Find(object);
    DezOffloadRecord* record = entry ? mRecords[entry->GetValue()] : nullptr;
    // Has to come before the seek to the end, since it moves the stream to the old block.
    if (record)
        InvalidateBlock(record);
    long long end = 0;
    DezFile::ESeekPos origin = DezFile::eEnd;
    mStream.Seek(end, origin);

    bool isNew = record == nullptr;
    if (isNew)
    {
        record = static_cast<DezOffloadRecord*>(DezMalloc(sizeof(DezOffloadRecord)));
        *record = DezOffloadRecord{object, 0, 0, -1};
    }
    bool ok = WriteBlock(record, write, context);
    if (!ok)
    {
        // A block cut short must never be read back as current.
        InvalidateBlock(record);
        // InvalidateBlock leaves the offset in place when it cannot rewrite the marker. Clearing
        // it here makes a later Load fail even then.
        record->mOffset = -1;
    }
    if (isNew)
    {
        if (ok)
        {
            try
            {
                // The position stays valid as an index because records are only added at the end,
                // and all are freed together.
                int index = mRecords.Add(record);
                if (index < 0)
                    throw std::bad_alloc();
                mIndex.Insert(object, index);
            }
            catch (...)
            {
                // Insert may throw after Add has succeeded; the array would then keep a pointer to
                // the record freed below.
                if (mRecords.GetCount() > 0 && mRecords.GetLast() == record)
                    mRecords.RemoveLast();
                DezFree(record);
                throw;
            }
        }
        else
        {
            DezFree(record);
        }
    }
    FlushToDisk();
    return ok;
}

bool DezOffloadStore::Load(DezObject* object, ContentProc read, void* context)
{
    if (!read || !Open())
        return false;
    auto* entry = mIndex.Find(object);
    if (!entry)
        return false;
    bool ok = ReadBlock(mRecords[entry->GetValue()], read, context);
    FlushToDisk();
    return ok;
}

void DezOffloadStore::Reset()
{
    mStream.Flush();
    FreeRecords();
    mStream.Open(nullptr);
}

// Expects the stream at the end of the file, where Unload has put it. No length is stored, so the
// reading callback must know by itself where its content ends.
bool DezOffloadStore::WriteBlock(DezOffloadRecord* record, ContentProc write, void* context)
{
    record->mOffset = mStream.GetPosition();
    if (record->mOffset < 0)
        return false;
    const unsigned char marker = kCurrentBlock;
    if (mStream.Write(&marker, 1) != 1)
        return false;
    return write(context, mStream);
}

bool DezOffloadStore::ReadBlock(DezOffloadRecord* record, ContentProc read, void* context)
{
    if (record->mOffset < 0)
        return false;
    long long offset = record->mOffset;
    DezFile::ESeekPos origin = DezFile::eBegin;
    mStream.Seek(offset, origin);
    unsigned char marker = 0;
    if (mStream.Read(&marker, 1) != 1)
        return false;
    // Only an odd value above 253 is current: 0xFF passes, and the superseded 0xFE fails on its
    // lowest bit.
    if (marker <= kHighestNonMarker || (marker & 1) == 0)
        return false;
    return read(context, mStream);
}

bool DezOffloadStore::InvalidateBlock(DezOffloadRecord* record)
{
    if (!record || record->mOffset < 0)
        return true;
    long long offset = record->mOffset;
    DezFile::ESeekPos origin = DezFile::eBegin;
    mStream.Seek(offset, origin);
    unsigned char marker = 0;
    // A byte that isn't a marker is left alone, so a wrong offset cannot damage other data.
    if (mStream.Read(&marker, 1) != 1 || marker <= kHighestNonMarker)
        return false;
    // Clearing the lowest bit turns 0xFF into 0xFE. The read moved the stream past the marker,
    // hence the second seek.
    marker = static_cast<unsigned char>(marker & ~1u);
    mStream.Seek(offset, origin);
    if (mStream.Write(&marker, 1) != 1)
        return false;
    record->mOffset = -1;
    return true;
}

// Both containers are cleared together, because mIndex holds positions in mRecords.
void DezOffloadStore::FreeRecords()
{
    for (int i = 0, n = mRecords.GetCount(); i < n; ++i)
        DezFree(mRecords[i]);
    mRecords.Clear();
    mIndex.Clear();
}

void DezOffloadStore::FlushToDisk()
{
    // fflush hands the buffered bytes to the system; it does not wait until they reach the disk.
    if (FILE* file = mStream.GetFile())
        fflush(file);
}

} // namespace diviva
