/*
 * Checks the value types behind the runtime type tags and the functions that size, create, compare
 * and release a value by its tag. The tag functions also get numbers that name no type, and values
 * kept either in a caller's small buffer or on the heap. The remaining tests pin down rules of
 * single types: clamped colours, half floats compared with the processor's own conversion, blobs
 * that share a buffer until one is modified, dates read from text and distances held in inches.
 */
#include "diviva/objects/deztypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cpuid.h>
#include <cstring>
#include <immintrin.h>
#include <limits>
#include <string>

using namespace diviva;

TEST(DezTypes, SizesAndComponents)
{
    EXPECT_EQ(DezTypeSizeOf(eDezStringList), 4u);
    EXPECT_EQ(DezTypeSizeOf(eDezDateTime), 10u);
    EXPECT_EQ(DezTypeSizeOf(eDezDouble4x4), 128u);
    EXPECT_EQ(DezTypeSizeOf(eDezBlob), 24u);
    EXPECT_EQ(DezTypeSizeOf(static_cast<EDezType>(-5)), 0u);
    EXPECT_EQ(DezTypeSizeOf(static_cast<EDezType>(24)), 0u);
    EXPECT_EQ(DezTypeComponentCount(eDezDouble4x4), 16);
    EXPECT_EQ(DezTypeComponentCount(eDezStringList), 1);
    EXPECT_EQ(DezTypeComponentCount(eDezString), 0);
    EXPECT_EQ(DezTypeComponentCount(eDezUndefined), 0);
}

TEST(DezTypes, AllocateEveryTypeAndCompare)
{
    for (int t = -17; t <= 24; ++t)
    {
        EDezType type = static_cast<EDezType>(t);
        void* a = DezTypeAllocate(type);
        void* b = DezTypeAllocate(type);
        // A tag names a type exactly when its size is above zero; for the other numbers in the
        // loop, allocation must give null.
        const bool isType = DezTypeSizeOf(type) > 0;
        EXPECT_EQ(a != nullptr, isType) << t;
        if (isType && type != eDezReference)
        {
            EXPECT_TRUE(DezTypeCompare(a, b, type)) << "zero values equal for " << t;
        }
        if (type == eDezReference)
        {
            EXPECT_FALSE(DezTypeCompare(a, a, type)); // references never compare equal
        }
        EXPECT_EQ(DezTypeDeallocate(type, a), isType || a == nullptr);
        DezTypeDeallocate(type, b);
    }
    EXPECT_TRUE(DezTypeDeallocate(eDezDouble, nullptr));
}

TEST(DezTypes, SmallBufferAllocation)
{
    // storage is both a pointer and an 8-byte buffer. The 128-byte matrix does not fit, so storage
    // receives a heap pointer; a double fits and is built in the bytes of storage itself. Release
    // must be given the same size again, as that tells which of the two happened.
    void* storage = nullptr;
    ASSERT_TRUE(DezTypeAllocate(eDezDouble4x4, storage, 8));
    ASSERT_NE(storage, nullptr); // heap pointer
    EXPECT_EQ(static_cast<DezDouble4x4*>(storage)->mData[3].mData[3], 0.0);
    EXPECT_TRUE(DezTypeDeallocate(eDezDouble4x4, storage, 8));

    // Filled with junk first, so the 0.0 read back must have been written by the allocation.
    std::memset(&storage, 0xAB, sizeof storage);
    ASSERT_TRUE(DezTypeAllocate(eDezDouble, storage, 8));
    double d;
    std::memcpy(&d, &storage, sizeof d);
    EXPECT_EQ(d, 0.0);
    EXPECT_TRUE(DezTypeDeallocate(eDezDouble, storage, 8));

    ASSERT_TRUE(DezTypeAllocate(eDezString, storage, 8));
    EXPECT_TRUE(reinterpret_cast<DezString*>(&storage)->IsEmpty());
    EXPECT_TRUE(DezTypeDeallocate(eDezString, storage, 8));
    EXPECT_FALSE(DezTypeAllocate(eDezUndefined, storage, 8));
    EXPECT_FALSE(DezTypeDeallocate(static_cast<EDezType>(30), storage, 8));
}

TEST(DezTypes, CompareRules)
{
    DezHalfFloat pz(0.0f), nz(-0.0f);
    EXPECT_FALSE(DezTypeCompare(&pz, &nz, eDezHalfFloat)); // bit patterns differ
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(DezTypeCompare(&nan, &nan, eDezDouble));
    DezDouble3 a(1, 2, 3), b(1, 2, 3);
    EXPECT_TRUE(DezTypeCompare(&a, &b, eDezDouble3));
    b[2] = 4;
    EXPECT_FALSE(DezTypeCompare(&a, &b, eDezDouble3));
    DezString s1("abc"), s2("abc");
    EXPECT_TRUE(DezTypeCompare(&s1, &s2, eDezString));
}

TEST(DezColor, ClampAndCompare)
{
    DezColor c(1.5, -0.2, 0.5, 2);
    EXPECT_EQ(c.mRed, 1.0);
    EXPECT_EQ(c.mGreen, 0.0);
    EXPECT_EQ(c.mBlue, 0.5);
    EXPECT_EQ(c.mAlpha, 1.0);
    // Components count as equal within a tolerance: 0.0000005 apart passes, 0.000002 apart does
    // not.
    EXPECT_TRUE(DezColor(0.5, 0.5, 0.5, 1) == DezColor(0.5000005, 0.5, 0.5, 1));
    EXPECT_FALSE(DezColor(0.5, 0.5, 0.5, 1) == DezColor(0.500002, 0.5, 0.5, 1));
    // NaN passes through the clamping unchanged and makes a colour invalid and unequal even to
    // itself.
    DezColor n(std::nan(""), 0, 0, 1);
    EXPECT_TRUE(std::isnan(n.mRed));
    EXPECT_FALSE(n.IsValid());
    EXPECT_FALSE(n == n);
    DezColor d;
    EXPECT_EQ(d[3], 1.0);
    d.Set(0.2, 0.2, 0.2, 0.3);
    d = DezDouble3(0.1, 2.0, 0.3);
    EXPECT_EQ(d.mGreen, 1.0);
    EXPECT_EQ(d.mAlpha, 0.3); // alpha kept
    d = DezDouble4(0, 0, 0, -1);
    EXPECT_EQ(d.mAlpha, 0.0);
}

TEST(DezHalfFloat, KnownValues)
{
    EXPECT_EQ(DezHalfFloat(1.0f).internal_value(), 0x3C00);
    // 65504 is the largest finite half, and 65536 needs an exponent that a half lacks, so it
    // becomes infinity.
    EXPECT_EQ(DezHalfFloat(65536.0f).internal_value(), 0x7C00);
    EXPECT_EQ(DezHalfFloat(-65536.0f).internal_value(), 0xFC00);
    EXPECT_EQ(DezHalfFloat(65504.0f).internal_value(), 0x7BFF);
    EXPECT_EQ(DezHalfFloat(65535.0f).internal_value(), 0x7BFF); // truncated, keeps exponent 30
    // 2^-15 is below the smallest normal half and is kept as a subnormal: 0x0200 is 512 steps of
    // 2^-24. 2^-30 is far smaller than one step and becomes a zero that keeps its sign.
    EXPECT_EQ(DezHalfFloat(std::ldexp(1.0f, -15)).internal_value(), 0x0200);
    EXPECT_EQ(DezHalfFloat(std::ldexp(1.0f, -30)).internal_value(), 0);
    EXPECT_EQ(DezHalfFloat(-std::ldexp(1.0f, -30)).internal_value(), 0x8000);
    EXPECT_EQ(DezHalfFloat(std::numeric_limits<float>::quiet_NaN()).internal_value(), 0x7FFF);
    EXPECT_EQ(DezHalfFloat(1.0f).value(), 1.0f);
    EXPECT_TRUE(std::isnan(DezHalfFloat::HFtoF(0x7E00)));
}

// Only this function is compiled for F16C, so the other tests still run on processors without it.
// It may be called only after the cpuid check in the test below.
__attribute__((target("f16c"))) static float HardwareHalfToFloat(unsigned short h)
{
    return _cvtsh_ss(h);
}

TEST(DezHalfFloat, AllHalvesAgreeWithHardware)
{
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_F16C))
        GTEST_SKIP() << "no F16C on this processor";
    for (unsigned int h = 0; h < 65536; ++h)
    {
        float mine = DezHalfFloat::HFtoF(static_cast<unsigned short>(h));
        float hw = HardwareHalfToFloat(static_cast<unsigned short>(h));
        // NaN bits are not compared with each other; it is enough that both are NaN and have the
        // same sign.
        if (std::isnan(hw))
        {
            ASSERT_TRUE(std::isnan(mine)) << h;
            ASSERT_EQ(std::signbit(mine), std::signbit(hw)) << h;
            continue;
        }
        // Compared as bits, since a float comparison would take +0 and -0 for equal.
        uint32_t a, b;
        std::memcpy(&a, &mine, 4);
        std::memcpy(&b, &hw, 4);
        ASSERT_EQ(a, b) << "half bits " << h;
        // Every finite half survives the way back exactly.
        if (!std::isinf(hw))
        {
            ASSERT_EQ(DezHalfFloat(mine).internal_value(), h);
        }
    }
}

TEST(DezBlob, SharingAndCopyOnWrite)
{
    DezBlob neg(-3);
    EXPECT_EQ(neg.Size(), 0); // never a negative size
    EXPECT_EQ(neg.Access(), nullptr);
    DezBlob zero(0);
    EXPECT_EQ(zero.Size(), 0);
    EXPECT_TRUE(neg == zero);

    DezBlob a("abcd", 4);
    DezBlob b(a);
    EXPECT_EQ(a.Access(), b.Access());
    // Modify gives b a buffer of its own before the write, so a still reads abcd.
    static_cast<char*>(b.Modify())[0] = 'X';
    EXPECT_NE(a.Access(), b.Access());
    EXPECT_EQ(std::memcmp(a.Access(), "abcd", 4), 0);
    EXPECT_EQ(std::memcmp(b.Access(), "Xbcd", 4), 0);
    EXPECT_TRUE(a != b);
    b = a;
    EXPECT_TRUE(a == b);
    const auto& same = b; // assignment to itself
    b = same;
    EXPECT_EQ(b.Size(), 4);
    void* own = a.Modify(); // a and b share: a gets its own copy
    EXPECT_NE(own, b.Access());
    a.Clear();
    EXPECT_EQ(a.Size(), 0);
    DezBlob c;
    c.Assign("xy", -1);
    EXPECT_EQ(c.Size(), 0);
}

TEST(DezDateTime, TextAndValidity)
{
    DezDateTime t;
    EXPECT_FALSE(t.isValid());
    EXPECT_TRUE(t.toString().IsEmpty());
    ASSERT_TRUE(t.fromString("05/11/2020 13:07:09.042"));
    EXPECT_EQ(t.mDay, 5);
    EXPECT_EQ(t.mMonth, 11);
    EXPECT_EQ(t.mYear, 2020);
    EXPECT_EQ(t.mMillisecond, 42);
    EXPECT_STREQ(t.toString().Buffer(), "05/11/2020 13:07:09.042");
    DezDateTime keep = t;
    EXPECT_TRUE(t.fromString("31/02/2020 00:00:00.000")); // days are not checked against the month
    // A failed parse leaves the earlier value, which is why mDay is still 31 afterwards.
    EXPECT_FALSE(t.fromString("00/01/2020 00:00:00.000"));
    EXPECT_EQ(t.mDay, 31);
    EXPECT_FALSE(t.fromString(nullptr));
    EXPECT_FALSE(t.fromString("05/11/2020"));
    // 261 is 256 + 5 and would turn into day 5 in a single byte, so the range has to be checked
    // before storing.
    EXPECT_FALSE(t.fromString("261/11/2020 00:00:00.000")); // not cut into day 5
    EXPECT_FALSE(t.fromString("99999999999999999999/1/2020 0:0:0.0"));
    EXPECT_FALSE(t.fromString("05-11-2020 13:07:09.042"));
    // Spaces before a number are skipped and short fields are allowed. The part after the point is
    // a plain count, so .4 means 4 milliseconds, not 400.
    EXPECT_TRUE(t.fromString(" 5/ 6/2021   1:2:3.4"));
    EXPECT_EQ(t.mMonth, 6);
    EXPECT_EQ(t.mMillisecond, 4);
    t = keep;
    // An invalid hour resets the whole value to the default, date included.
    t.setTime(24, 0, 0, 0);
    EXPECT_FALSE(t.isValid());
    EXPECT_EQ(t, DezDateTime());
    DezDateTime y(1, 1, 40000, 0, 0, 0, 0); // year beyond the signed 16-bit field
    EXPECT_FALSE(y.isValid());
    EXPECT_TRUE(DezDateTime::currentDateTimeGMT().isValid());
}

TEST(DezDistance, UnitsByName)
{
    // Unit names ignore case and the internal value is in inches: 2 * 12 = 24. An unknown or null
    // name falls back to cm.
    EXPECT_FLOAT_EQ(DezDistance(2, "FEET").internalValue(), 24.0f);
    EXPECT_EQ(DezDistance(1, "parsec").unit(), DezSystemUnit::cm);
    EXPECT_EQ(DezDistance(1, nullptr).unit(), DezSystemUnit::cm);
    EXPECT_EQ(DezDistance(1, "\"").unit(), DezSystemUnit::Inch);
    EXPECT_EQ(DezDistance(1, "Kilometres").unit(), DezSystemUnit::km);
    EXPECT_STREQ(DezDistance(1, "yards").unitName(), "yd");
    EXPECT_FLOAT_EQ(DezDistance(2.54f, "cm").internalValue(), 1.0f);
    EXPECT_FLOAT_EQ(DezDistance(1, DezSystemUnit::m).valueAs(DezSystemUnit::cm), 100.0f);
    EXPECT_TRUE(DezDistance(1, "m") == DezDistance(1, DezSystemUnit::m));
    EXPECT_TRUE(DezDistance(1, "m") != DezDistance(1, "cm"));
    EXPECT_EQ(DezDistance().value(), 0.0f);
}
