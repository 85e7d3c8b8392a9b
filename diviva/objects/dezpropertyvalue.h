// Property values and property flags.
//
// DezPropertyValue is a reference-counted holder of one value of one EDezType,
// read and written with conversion (DezTypeCopy). DezPropertyFlags is the flag
// word of a property entry with its override mask: bits outside the mask are
// taken from the inherited flags.
#pragma once

#include <cstdint>
#include <cstring>

#include "diviva/objects/deztypes.h"

namespace diviva
{

class DezPropertyPage;

/// Reference-counted typed value of a property entry.
class DezPropertyValue
{
public:
    /// Count 0, type undefined, no value.
    DezPropertyValue();
    /// Count 0, the zero value of `type`, then Set(data, type) unless `data` is null or
    /// the type is a reference (a reference value always starts null).
    DezPropertyValue(const void* data, EDezType type);
    ~DezPropertyValue();
    DezPropertyValue(const DezPropertyValue&) = delete;
    DezPropertyValue& operator=(const DezPropertyValue&) = delete;

    /// A heap value built as by the constructor (library allocator).
    static DezPropertyValue* Create(const void* data, EDezType type);
    /// Destroys and frees a value made by Create; nothing for null.
    void Destroy();
    /// An independent copy with count 0 (the page is not used).
    DezPropertyValue* Clone(DezPropertyPage* page = nullptr) const;

    void IncRef() { ++mRef; }
    /// The last release destroys the value.
    void DecRef();
    int GetRef() const { return mRef; }

    EDezType GetType() const { return mType; }
    size_t GetSizeOf() const { return DezTypeSizeOf(mType); }
    int GetComponentCount() const { return DezTypeComponentCount(mType); }

    /// Converts the held value into `dst` of `dstType`; false for a refused pair.
    bool Get(void* dst, EDezType dstType) const
    {
        // Same plain type held inline: a straight copy, the common case of every reader.
        // Sized by the caller's type, so a type known where it is inlined copies a
        // constant size in place rather than calling memcpy.
        if (dstType == mType)
            if (const size_t n = PlainInlineSize(dstType))
            {
                std::memcpy(dst, mInline, n);
                return true;
            }
        return GetConverted(dst, dstType);
    }
    /// Converts `src` of `srcType` into the held value; false (and no change) for a refused pair.
    bool Set(const void* src, EDezType srcType)
    {
        if (srcType == mType)
            if (const size_t n = PlainInlineSize(srcType))
            {
                std::memcpy(mInline, src, n);
                return true;
            }
        return SetConverted(src, srcType);
    }

    /// Whether values of the type are held in place and read by a byte copy (Get of
    /// the same type then gives exactly the bytes GetValuePtr points at).
    static bool IsPlainInline(EDezType type) { return PlainInlineSize(type) != 0; }

    /// The held value (null for undefined).
    const void* GetValuePtr() const;
    void* GetValuePtr();

    /// Values up to this size are held in the value itself, larger ones on the heap.
    static constexpr size_t kInlineSize = 32;

private:
    bool IsInline() const { return GetSizeOf() <= kInlineSize; }
    bool GetConverted(void* dst, EDezType dstType) const;
    bool SetConverted(const void* src, EDezType srcType);
    /// Size of a type copied byte for byte and held inline; 0 for every other type.
    static size_t PlainInlineSize(EDezType type)
    {
        static constexpr unsigned char kSizes[eDezTypeCount] = {0, 1,  1,  2,  2, 4, 8, 8, 2, 1, 4, 4,
                                                                8, 16, 24, 32, 0, 4, 0, 8, 0, 0, 0, 10};
        return (type > eDezUndefined && type < eDezTypeCount) ? kSizes[type] : 0;
    }

    int mRef;
    EDezType mType;
    union
    {
        alignas(8) unsigned char mInline[kInlineSize];
        void* mHeap;
    };
};

/// Flag bits of a property entry and the mask of the bits it sets itself.
class DezPropertyFlags
{
public:
    enum EFlags : uint32_t
    {
        eNone = 0,
        eStatic = 1 << 0,
        eAnimatable = 1 << 1,
        eAnimated = 1 << 2,
        eImported = 1 << 3,
        eUserDefined = 1 << 4,
        eHidden = 1 << 5,
        eNotSavable = 1 << 6,
        eLockedMember0 = 1 << 7,
        eLockedMember1 = 1 << 8,
        eLockedMember2 = 1 << 9,
        eLockedMember3 = 1 << 10,
        eLockedAll = eLockedMember0 | eLockedMember1 | eLockedMember2 | eLockedMember3,
        eMutedMember0 = 1 << 11,
        eMutedMember1 = 1 << 12,
        eMutedMember2 = 1 << 13,
        eMutedMember3 = 1 << 14,
        eMutedAll = eMutedMember0 | eMutedMember1 | eMutedMember2 | eMutedMember3,
        eUIDisabled = 1 << 15,
        eUIGroup = 1 << 16,
        eUIBoolGroup = 1 << 17,
        eUIExpanded = 1 << 18,
        // 1 << 19 (unnamed): set on the "Import" and "Export" settings groups; nothing reads it.
        eUIPanel = 1 << 20,
        // 1 << 21 (unnamed): set on the "DynamicScaleConversion" settings; nothing reads it.
        eUIHidden = 1 << 22,
        eAllFlags = 0x7FFFFF
    };

    /// Where a property's item comes from.
    enum EInheritType
    {
        eOverride = 0, ///< held by this page
        eInherit = 1,  ///< taken from the parent instance chain
        eDeleted = 2
    };

    DezPropertyFlags() : mFlags(0), mMask(0) {}
    explicit DezPropertyFlags(uint32_t flags) : mFlags(0), mMask(0) { ModifyFlags(flags, true); }

    /// A new empty record (not a copy): an override starts by inheriting every bit.
    DezPropertyFlags* Clone(DezPropertyPage* page = nullptr) const;

    uint32_t GetFlags() const { return mFlags; }
    uint32_t GetMask() const { return mMask; }
    /// Adds the bits to the mask.
    bool SetMask(uint32_t bits)
    {
        mMask |= bits;
        return true;
    }
    /// Removes the bits from the mask.
    bool UnsetMask(uint32_t bits)
    {
        mMask &= ~bits;
        return true;
    }
    /// Overrides the bits and sets or clears them.
    bool ModifyFlags(uint32_t bits, bool value)
    {
        mMask |= bits;
        mFlags = value ? (mFlags | bits) : (mFlags & ~bits);
        return true;
    }
    /// mFlags = flags | (mFlags & ~mask), and the mask bits become overridden.
    bool SetFlags(uint32_t mask, uint32_t flags)
    {
        mFlags = flags | (mFlags & ~mask);
        mMask |= mask;
        return true;
    }
    /// The inherited bits outside the mask, with this record's own bits.
    uint32_t GetMergedFlags(uint32_t inherited) const { return (inherited & ~mMask) | mFlags; }
    /// eInherit when none of the bits is overridden, else eOverride.
    EInheritType GetFlagsInheritType(uint32_t bits) const { return (mMask & bits) ? eOverride : eInherit; }
    /// Whether both records agree on the given bits.
    bool Equal(const DezPropertyFlags& other, uint32_t bits) const
    {
        return ((mFlags ^ other.mFlags) & bits) == 0;
    }

private:
    uint32_t mFlags;
    uint32_t mMask;
};

} // namespace diviva
