#include "diviva/geometry/dezlayerstreamimpl.h"

#include "diviva/geometry/dezlayerelementarray.h"
#include "diviva/objects/dezstream.h"

#include <algorithm>

namespace diviva
{

namespace DezLayerStream
{

namespace
{

// Largest transfer handed to the stream at once (its sizes are int).
constexpr int64_t kMaxTransfer = int64_t(1) << 30;
// Items read before the storage grows again: a count read from a stream is trusted
// only as far as the bytes behind it arrive.
constexpr int kFirstReadItems = 1 << 14;

} // namespace
bool WriteBytes(DezStream& stream, const void* data, int64_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const int chunk = int(std::min(size, kMaxTransfer));
        if (stream.Write(bytes, chunk) != chunk)
            return false;
        bytes += chunk;
        size -= chunk;
    }
    return true;
}

bool ReadBytes(const DezStream& stream, void* data, int64_t size)
{
    char* bytes = static_cast<char*>(data);
    while (size > 0)
    {
        const int chunk = int(std::min(size, kMaxTransfer));
        if (stream.Read(bytes, chunk) != chunk)
            return false;
        bytes += chunk;
        size -= chunk;
    }
    return true;
}

bool WriteInt(DezStream& stream, int32_t value)
{
    return WriteBytes(stream, &value, sizeof(value));
}

bool ReadInt(const DezStream& stream, int32_t& value)
{
    return ReadBytes(stream, &value, sizeof(value));
}

// Count, then the items as raw bytes.
bool WriteArray(DezStream& stream, DezLayerElementArray* array)
{
    const int32_t count = array ? array->GetCount() : 0;
    if (!WriteInt(stream, count))
        return false;
    if (count <= 0)
        return true;
    void* data = array->GetLocked(DezLayerElementArray::eReadWriteLock, array->GetDataType());
    if (!data)
        return false;
    const bool written =
        WriteBytes(stream, data, int64_t(count) * int64_t(DezTypeSizeOf(array->GetDataType())));
    array->Release(&data, array->GetDataType());
    return written;
}

// Reads a count and that many items; the storage grows geometrically with the
// bytes that actually arrive.
bool ReadArray(const DezStream& stream, DezLayerElementArray* array)
{
    int32_t count = 0;
    if (!ReadInt(stream, count))
        return false;
    if (!array)
        return count <= 0;
    if (count <= 0)
    {
        array->Resize(0);
        return true;
    }
    const int64_t itemSize = int64_t(DezTypeSizeOf(array->GetDataType()));
    int done = 0;
    while (done < count)
    {
        const int step = std::min(count - done, std::max(kFirstReadItems, done));
        array->Resize(done + step);
        void* data = array->GetLocked(DezLayerElementArray::eReadWriteLock, array->GetDataType());
        if (!data)
            return false;
        const bool read =
            ReadBytes(stream, static_cast<char*>(data) + int64_t(done) * itemSize, int64_t(step) * itemSize);
        array->Release(&data, array->GetDataType());
        if (!read)
        {
            array->Resize(done);
            return false;
        }
        done += step;
    }
    return true;
}

} // namespace DezLayerStream

} // namespace diviva
