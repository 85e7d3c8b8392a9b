// Byte-level helpers of the stream images of layer elements, layers and geometries.
// Private to the geometry folder.
#pragma once

#include <cstdint>

namespace diviva
{

class DezStream;
class DezLayerElementArray;

namespace DezLayerStream
{

/// Writes the bytes in chunks the stream accepts; false on a short write.
bool WriteBytes(DezStream& stream, const void* data, int64_t size);
/// Reads exactly `size` bytes; false on a short read.
bool ReadBytes(const DezStream& stream, void* data, int64_t size);
bool WriteInt(DezStream& stream, int32_t value);
bool ReadInt(const DezStream& stream, int32_t& value);
/// Item count, then the items as raw bytes of the array's value type.
bool WriteArray(DezStream& stream, DezLayerElementArray* array);
/// Reads what WriteArray wrote; the storage grows with the bytes that arrive, so a
/// count read from a stream never allocates more than the stream holds.
bool ReadArray(const DezStream& stream, DezLayerElementArray* array);

} // namespace DezLayerStream

} // namespace diviva
