// Values of a Maya-cache channel kept in memory: `awCacheData` is one stored
// sample at a time, a single number (`awNumericCacheData`) or an array
// (`awPtrCacheData`). Neither frees its array; the channel does when it owns it.
#pragma once

#include <cstddef>

class awCacheData
{
public:
    /// Kinds of channel values; an array's length counts elements (triples for 3 and 6).
    enum awCacheDataType : int
    {
        kUnknownData = 0,       ///< unknown
        kDouble = 1,            ///< one double
        kDoubleArray = 2,       ///< doubles
        kDoubleVectorArray = 3, ///< triples of doubles
        kInt32Array = 4,        ///< signed 32-bit integers
        kFloatArray = 5,        ///< floats
        kFloatVectorArray = 6   ///< triples of floats
    };

    explicit awCacheData(int time) : fTime(time) {} ///< a sample at a time
    virtual ~awCacheData() = default;               ///< frees nothing of the values
    awCacheData(const awCacheData&) = delete;
    awCacheData& operator=(const awCacheData&) = delete;

    virtual void* cacheData() const = 0;                 ///< the array, or null for a single number
    virtual double cacheValue() const = 0;               ///< the single number, or 0.0 for an array
    virtual unsigned cacheLength() const { return 0; }  ///< the array's element count
    int time() const { return fTime; }                   ///< the sample time in ticks

    /// Bytes of one element of an array type (8, 24, 4, 4, 12 for 2 to 6), 0 otherwise.
    static size_t elementSize(int type);
    /// Scalars in one element: 3 for the vector types, 1 for the other array types, 0 otherwise.
    static unsigned elementScalars(int type);
    /// True for the array types 2 to 6.
    static bool isArrayType(int type) { return type >= kDoubleArray && type <= kFloatVectorArray; }

private:
    int fTime;
};

/// One number stored at a time.
class awNumericCacheData : public awCacheData
{
public:
    awNumericCacheData(double value, int time) : awCacheData(time), fValue(value) {} ///< a number at a time
    void* cacheData() const override { return nullptr; }     ///< null
    double cacheValue() const override { return fValue; }    ///< the number

private:
    double fValue;
};

/// An array stored at a time; the pointer is not freed here.
class awPtrCacheData : public awCacheData
{
public:
    awPtrCacheData(void* data, unsigned length, int time) : awCacheData(time), fData(data), fLength(length) {} ///< an array at a time
    void* cacheData() const override { return fData; }          ///< the array
    double cacheValue() const override { return 0.0; }          ///< 0.0
    unsigned cacheLength() const override { return fLength; }   ///< its element count

private:
    void* fData;
    unsigned fLength;
};
