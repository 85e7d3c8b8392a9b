/*
 * Manages the pixel buffer of a thumbnail together with its format and size, all held in a heap
 * record that Construct makes and Destruct releases. SetSize allocates the buffer,
 * SetThumbnailImage fills it, and Copy passes the source's values through the same setters. The
 * accessors test the record for null and then report no size and no image.
 */
#include "diviva/scenegraph/dezthumbnail.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezdatatypes.h"

namespace diviva
{

uint64_t DezThumbnailMembers::GetPixelCount() const
{
    switch (mSize)
    {
    case DezThumbnail::e64x64:
        return 64 * 64;
    case DezThumbnail::e128x128:
        return 128 * 128;
    case DezThumbnail::eCustomSize:
        // A negative dimension describes no image (and no huge unsigned product).
        if (mCustomHeight <= 0 || mCustomWidth <= 0)
            return 0;
        {
            // Widening both sides before the product avoids int overflow: 100000 by 100000 gives
            // 10000000000, which is above the limit of 16777216 and so counts as 0 pixels.
            const uint64_t pixels = static_cast<uint64_t>(mCustomHeight) * static_cast<uint64_t>(mCustomWidth);
            return pixels > kMaxCustomPixels ? 0 : pixels;
        }
    default:
        return 0;
    }
}

uint64_t DezThumbnailMembers::GetSizeInByte() const
{
    // A 64 by 64 image takes 4096 * 3 = 12288 bytes as eRGB_24 and 16384 as eRGBA_32.
    return GetPixelCount() * (mFormat == DezThumbnail::eRGB_24 ? 3 : 4);
}

DEZ_OBJECT_IMPLEMENT(DezThumbnail)

DezThumbnail::DezThumbnail(DezManager& manager, const char* name) : DezObject(manager, name) {}

void DezThumbnail::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mMembers = DezNew<DezThumbnailMembers>();
}

void DezThumbnail::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    CustomHeight.StaticInit(this, "CustomHeight", DezIntDT, 100, forceSet);
    CustomWidth.StaticInit(this, "CustomWidth", DezIntDT, 100, forceSet);
}

void DezThumbnail::Destruct(bool recursive)
{
    if (mMembers)
    {
        // The buffer goes first, as its only owning pointer lives in the record deleted next.
        DezFree(mMembers->mImage);
        DezDelete(mMembers);
        mMembers = nullptr;
    }
    ParentClass::Destruct(recursive);
}

DezThumbnail::EDataFormat DezThumbnail::GetDataFormat() const
{
    return mMembers ? static_cast<EDataFormat>(mMembers->mFormat) : eRGB_24;
}

void DezThumbnail::SetDataFormat(EDataFormat format)
{
    if (mMembers && (format == eRGB_24 || format == eRGBA_32))
        mMembers->mFormat = format;
}

DezThumbnail::EImageSize DezThumbnail::GetSize() const
{
    return mMembers ? static_cast<EImageSize>(mMembers->mSize) : eNotSet;
}

void DezThumbnail::SetSize(EImageSize size)
{
    if (!mMembers)
        return;
    // Any call drops the current image, even one that repeats the present size, so the image has
    // to be set again afterwards.
    DezFree(mMembers->mImage);
    mMembers->mImage = nullptr;
    mMembers->mSize = eNotSet;
    if (size == e64x64 || size == e128x128)
    {
        mMembers->mSize = size;
    }
    else if (size == eCustomSize)
    {
        mMembers->mSize = size;
        // Captured values keep the byte count in step with the buffer; reading the live properties
        // later would let an edit change the count without a new allocation.
        mMembers->mCustomHeight = CustomHeight.Get();
        mMembers->mCustomWidth = CustomWidth.Get();
    }
    else
    {
        return;
    }
    const uint64_t bytes = mMembers->GetBufferBytes();
    if (bytes > SIZE_MAX)
        throw std::bad_alloc();
    if (bytes != 0)
        mMembers->mImage = static_cast<unsigned char*>(DezMalloc(static_cast<size_t>(bytes)));
}

uint64_t DezThumbnail::GetSizeInBytes() const
{
    return mMembers ? mMembers->GetSizeInByte() : 0;
}

bool DezThumbnail::SetThumbnailImage(const unsigned char* image)
{
    if (!mMembers || mMembers->mSize == eNotSet)
        return false;
    // A custom size of no pixels has no buffer and nothing to copy.
    if (!mMembers->mImage || !image)
        return false;
    // The caller's image must hold at least this many bytes, as its length is not passed in.
    const uint64_t bytes = mMembers->GetSizeInByte();
    std::memcpy(mMembers->mImage, image, static_cast<size_t>(bytes));
    return true;
}

unsigned char* DezThumbnail::GetThumbnailImage() const
{
    return mMembers ? mMembers->mImage : nullptr;
}

DezObject& DezThumbnail::Copy(const DezObject& source)
{
    if (!Copyable(source))
        return *this;
    // The properties come first because SetSize below reads this object's custom height and width.
    ParentClass::Copy(source);
    const DezThumbnail& other = static_cast<const DezThumbnail&>(source);
    SetDataFormat(other.GetDataFormat());
    // If the source was sized at 100 by 100 and its height property later became 200, this eRGB_24
    // copy needs 60000 bytes while the source buffer holds 40000, so the image is not copied.
    SetSize(other.GetSize());
    // The source's buffer was sized when its size was last set; copy no more than it holds.
    if (other.mMembers && other.mMembers->mImage && GetSizeInBytes() <= other.mMembers->GetBufferBytes())
        SetThumbnailImage(other.mMembers->mImage);
    return *this;
}

} // namespace diviva
