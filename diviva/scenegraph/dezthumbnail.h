// Thumbnails: a small raw image of three or four bytes per pixel.
//
// The size is 64 by 64, 128 by 128 or a custom size taken from "CustomHeight" and
// "CustomWidth" at the moment SetSize(eCustomSize) runs. The pixel buffer is sized
// for the format current at SetSize: callers set the format first, then the size,
// then the image. The buffer holds four bytes per pixel whatever the format, so a
// format changed after the size still fits. No row or channel order is imposed on
// the bytes.
#pragma once

#include <cstdint>

#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"

namespace diviva
{

/// The thumbnail's image state, kept on the heap beside the object.
struct DezThumbnailMembers
{
    int mFormat = 0;                 ///< DezThumbnail::EDataFormat
    int mSize = 0;                   ///< DezThumbnail::EImageSize
    unsigned char* mImage = nullptr; ///< pixel buffer, owned; null when no size is set
    int mCustomHeight = 0;           ///< captured from "CustomHeight" by SetSize(eCustomSize)
    int mCustomWidth = 0;            ///< captured from "CustomWidth" by the same call

    /// The largest custom image, in pixels (4096 by 4096): a larger "CustomWidth"
    /// times "CustomHeight", as a damaged file may hold, describes no image.
    static constexpr uint64_t kMaxCustomPixels = uint64_t(4096) * 4096;

    /// Bytes of the image for the current format and size; 0 when no size is set.
    uint64_t GetSizeInByte() const;
    /// Pixels of the image for the current size; 0 when no size is set, and for a
    /// custom size that is not positive or exceeds kMaxCustomPixels.
    uint64_t GetPixelCount() const;
    /// Bytes the buffer holds: four per pixel, so that a format set after the size
    /// never makes the image larger than its buffer.
    uint64_t GetBufferBytes() const { return GetPixelCount() * 4; }
};

class DezThumbnail : public DezObject
{
    DEZ_OBJECT_DECLARE(DezThumbnail, DezObject)

public:
    enum EDataFormat
    {
        eRGB_24 = 0, ///< three bytes per pixel
        eRGBA_32 = 1 ///< four bytes per pixel
    };
    enum EImageSize
    {
        eNotSet = 0,
        e64x64 = 64,
        e128x128 = 128,
        eCustomSize = -1
    };

    EDataFormat GetDataFormat() const;
    /// Stores 0 or 1 and ignores any other value; the buffer is left as it is.
    void SetDataFormat(EDataFormat format);
    EImageSize GetSize() const;
    /// Frees the buffer, then stores a known size and allocates its buffer (content
    /// not initialised); any other value leaves the thumbnail without size. A custom
    /// size beyond kMaxCustomPixels gets no buffer and 0 bytes.
    void SetSize(EImageSize size);
    /// Bytes of the image for the current format and size.
    uint64_t GetSizeInBytes() const;
    /// Copies GetSizeInBytes() bytes from `image`; false without size or buffer.
    bool SetThumbnailImage(const unsigned char* image);
    /// The pixel buffer; null when no size is set.
    unsigned char* GetThumbnailImage() const;

    /// Properties, then format, size and image of a thumbnail of the same class.
    DezObject& Copy(const DezObject& source) override;

    DezPropertyT<int> CustomHeight; ///< height of a custom-size image
    DezPropertyT<int> CustomWidth;  ///< width of a custom-size image

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
    /// Frees the buffer and the record, then the object's own destruction.
    void Destruct(bool recursive) override;

private:
    DezThumbnailMembers* mMembers = nullptr;
};

} // namespace diviva
