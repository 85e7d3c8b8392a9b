/*
 * Exercises the allocation helpers: size arithmetic, replaceable malloc and free hooks, string
 * duplication, and creation of arrays and objects that run constructors and destructors. A hook
 * stays set after the test that installed it, so the hook test puts the defaults back before it
 * ends; otherwise later tests would allocate through the stub.
 */
#include "diviva/objects/dezalloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using namespace diviva;

namespace
{
void* null_malloc(size_t) { return nullptr; }
int gFreed = 0;
void counting_free(void* p)
{
    ++gFreed;
    std::free(p);
}
int gDestroyed = 0;
struct Tracked
{
    std::string text = "x";
    ~Tracked() { ++gDestroyed; }
};
} // namespace

TEST(Alloc, SizeComputationRefusesOverflow)
{
    EXPECT_EQ(DezAllocSize(3, 8), 24u);
    EXPECT_EQ(DezAllocSize(0, 8), 0u);
    // 2^62 * 8 is 2^65, which wraps to 0 in a 64-bit size_t, so an unchecked product would pass
    // for a tiny request.
    EXPECT_THROW(DezAllocSize(size_t(1) << 62, 8), std::bad_alloc);
}

TEST(Alloc, NullHookThrowsAndNullHandlerFallsBack)
{
    DezSetMallocHandler(&null_malloc);
    EXPECT_THROW(DezMalloc(1), std::bad_alloc);
    DezSetMallocHandler(nullptr);
    void* p = DezMalloc(4);
    EXPECT_NE(p, nullptr);
    DezSetFreeHandler(nullptr);
    DezFree(p); // still released through the C library (the leak checker would see otherwise)
    DezSetMallocHandler(DezGetDefaultMallocHandler());
    DezSetFreeHandler(DezGetDefaultFreeHandler());
    EXPECT_EQ(DezGetMallocHandler(), DezGetDefaultMallocHandler());

    DezSetFreeHandler(&counting_free);
    DezFree(DezMalloc(8));
    EXPECT_EQ(gFreed, 1);
    DezSetFreeHandler(DezGetDefaultFreeHandler());
}

TEST(Alloc, StrDup)
{
    EXPECT_EQ(DezStrDup(nullptr), nullptr);
    char* empty = DezStrDup("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    DezFree(empty);
    wchar_t* wide = DezStrDupWC(L"ab");
    EXPECT_EQ(std::wcscmp(wide, L"ab"), 0);
    DezFree(wide);
}

TEST(Alloc, ArraysOfTypesWithDestructorsCarryTheirCount)
{
    gDestroyed = 0;
    Tracked* items = DezNewArray<Tracked>(3);
    uint32_t count;
    // The 32-bit count is read 16 bytes before the first item.
    std::memcpy(&count, reinterpret_cast<char*>(items) - 16, 4);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(items[2].text, "x");
    // The pointer alone does not tell how many destructors to run; the stored count does.
    DezDeleteArray(items);
    EXPECT_EQ(gDestroyed, 3);

    double* plain = DezNewArray<double>(4);
    plain[3] = 1.0;
    DezDeleteArray(plain);
    DezDeleteArray<Tracked>(nullptr);
}

TEST(Alloc, NewAndDeleteRunConstructorAndDestructor)
{
    gDestroyed = 0;
    Tracked* t = DezNew<Tracked>();
    EXPECT_EQ(t->text, "x");
    DezDelete(t);
    EXPECT_EQ(gDestroyed, 1);
    DezDelete<Tracked>(nullptr);
}
