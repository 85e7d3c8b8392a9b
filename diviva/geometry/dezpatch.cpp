/*
 * Keeps a patch's grid description and moves it to and from a stream as a block placed ahead of
 * the geometry base's own. Creating, copying and reading all pass their counts through StoreGrid,
 * which keeps both as given or sets both to 0. The points belong to the base, so Copy and
 * ContentReadFrom settle the grid first and leave the points to the base call that ends them. The
 * block carries no field tags, so the writing and reading methods must list the fields in the same
 * order.
 */
#include "diviva/geometry/dezpatch.h"

#include <cstdint>
#include <type_traits>

#include "diviva/objects/dezstream.h"

namespace diviva
{

namespace
{

// The block's fields are little-endian whatever the host.
bool WriteField(DezStream& stream, int32_t value)
{
    const auto u = static_cast<uint32_t>(value);
    // Shifting the unsigned value puts the low byte first without depending on the host's byte
    // order: 258 is written as 02 01 00 00.
    const unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                    static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    return stream.Write(bytes, 4) == 4;
}

// Flags pick this one-byte overload, while values cast to int32_t pick the four-byte one. The
// patch block is thus 7 x 4 + 6 x 1 = 34 bytes.
bool WriteField(DezStream& stream, bool value)
{
    const unsigned char byte = value ? 1 : 0;
    return stream.Write(&byte, 1) == 1;
}

// The member's type decides the width, so changing a member's type changes the layout that is
// read. On a short read the value is left as it was.
template <class T> bool ReadField(const DezStream& stream, T& value)
{
    unsigned char bytes[4] = {};
    const int width = sizeof(T) == 1 ? 1 : 4;
    if (stream.Read(bytes, width) != width)
        return false;
    // Any non-zero byte reads as true. For wider fields the bytes become uint32_t before shifting,
    // so a high top byte never shifts into an int's sign bit; FF FF FF FF reads back as -1.
    if constexpr (std::is_same_v<T, bool>)
        value = bytes[0] != 0;
    else
        value = static_cast<T>(static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 |
                                                    uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24));
    return true;
}

} // namespace

DEZ_OBJECT_IMPLEMENT(DezPatch)

DezPatch::DezPatch(DezManager& manager, const char* name) : DezGeometry(manager, name) {}

void DezPatch::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    Reset();
}

void DezPatch::Destruct(bool recursive)
{
    Reset();
    ParentClass::Destruct(recursive);
}

void DezPatch::Reset()
{
    mUType = mVType = eLinear;
    mUCount = mVCount = 0;
    mUStep = mVStep = 0;
    mUClosed = mVClosed = false;
    mUCappedFirst = mUCappedSecond = false;
    mVCappedFirst = mVCappedSecond = false;
    mSurfaceMode = DezGeometry::eSurfaceModeDefault;
}

bool DezPatch::StoreGrid(int uCount, EType uType, int vCount, EType vType)
{
    mUType = uType;
    mVType = vType;
    // The product is taken in 64 bits: 4096 x 4096 is exactly the limit and accepted, while 65536
    // x 65536 is 2^32 and refused instead of overflowing an int.
    const int64_t points = int64_t(uCount) * int64_t(vCount);
    const bool fits = uCount >= 0 && vCount >= 0 && points <= kSizeLimit;
    mUCount = fits ? uCount : 0;
    mVCount = fits ? vCount : 0;
    return fits;
}

void DezPatch::InitControlPoints(int uCount, EType uType, int vCount, EType vType)
{
    const bool fits = StoreGrid(uCount, uType, vCount, vType);
    // The int product cannot overflow here, since an accepted grid has at most 2^24 points. A
    // refused one asks the base for 0 points, in step with the zero counts.
    DezGeometry::InitControlPoints(fits ? uCount * vCount : 0);
}

void DezPatch::InitControlPoints(int count)
{
    DezGeometry::InitControlPoints(count);
}

void DezPatch::SetControlPointAt(const DezVector4& point, int index)
{
    DezGeometry::SetControlPointAt(point, index);
}

void DezPatch::SetStep(int uStep, int vStep)
{
    mUStep = uStep;
    mVStep = vStep;
}

void DezPatch::SetClosed(bool u, bool v)
{
    mUClosed = u;
    mVClosed = v;
}

void DezPatch::SetUCapped(bool first, bool second)
{
    mUCappedFirst = first;
    mUCappedSecond = second;
}

void DezPatch::SetVCapped(bool first, bool second)
{
    mVCappedFirst = first;
    mVCappedSecond = second;
}

DezObject& DezPatch::Copy(const DezObject& other)
{
    if (!Copyable(other))
        return *this;
    const auto& patch = static_cast<const DezPatch&>(other);
    Reset();
    SetSurfaceMode(patch.mSurfaceMode);
    SetStep(patch.mUStep, patch.mVStep);
    SetClosed(patch.mUClosed, patch.mVClosed);
    SetUCapped(patch.mUCappedFirst, patch.mUCappedSecond);
    SetVCapped(patch.mVCappedFirst, patch.mVCappedSecond);
    // The geometry copy below replaces the points; only the grid is needed here.
    StoreGrid(patch.mUCount, patch.mUType, patch.mVCount, patch.mVType);
    return ParentClass::Copy(other);
}

bool DezPatch::ContentWriteTo(DezStream& stream) const
{
    // The && chain ends at the first failed field, so neither later fields nor the base block are
    // written; bytes already sent stay in the stream.
    const bool written = WriteField(stream, int32_t(mUType)) && WriteField(stream, int32_t(mVType)) &&
                         WriteField(stream, int32_t(mUCount)) && WriteField(stream, int32_t(mVCount)) &&
                         WriteField(stream, int32_t(mUStep)) && WriteField(stream, int32_t(mVStep)) &&
                         WriteField(stream, mUClosed) && WriteField(stream, mVClosed) &&
                         WriteField(stream, mUCappedFirst) && WriteField(stream, mUCappedSecond) &&
                         WriteField(stream, mVCappedFirst) && WriteField(stream, mVCappedSecond) &&
                         WriteField(stream, int32_t(mSurfaceMode));
    return written && DezGeometryBase::ContentWriteTo(stream);
}

bool DezPatch::ContentReadFrom(const DezStream& stream)
{
    // Fields land directly in the members, so until StoreGrid has run below, the counts are raw
    // stream values.
    const bool read = ReadField(stream, mUType) && ReadField(stream, mVType) && ReadField(stream, mUCount) &&
                      ReadField(stream, mVCount) && ReadField(stream, mUStep) && ReadField(stream, mVStep) &&
                      ReadField(stream, mUClosed) && ReadField(stream, mVClosed) &&
                      ReadField(stream, mUCappedFirst) && ReadField(stream, mUCappedSecond) &&
                      ReadField(stream, mVCappedFirst) && ReadField(stream, mVCappedSecond) &&
                      ReadField(stream, mSurfaceMode);
    if (!read)
        return false;
    // The points come from the geometry block that follows, so the grid is not
    // allocated from the counts here: a block never allocates what it does not hold.
    // A grid that cannot exist fails the read.
    if (!StoreGrid(mUCount, mUType, mVCount, mVType))
        return false;
    // The former points go before the base block is read, so they do not linger beside the new
    // counts if that read fails.
    mControlPoints.Clear();
    return DezGeometryBase::ContentReadFrom(stream);
}

} // namespace diviva
