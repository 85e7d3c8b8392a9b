#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezsymbol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace diviva;

// Each test runs in its own process, so the symbol numbering starts afresh here.
TEST(DezSymbol, NumbersStartAtOneAndFollowThePair)
{
    DezSymbol first("UVChannel_1", "UVMapName");
    EXPECT_EQ(first.GetID(), 1u);
    DezSymbol again("UVChannel_1", "UVMapName");
    EXPECT_EQ(again.GetID(), 1u);
    EXPECT_TRUE(first == again);

    DezSymbol second("UVChannel_2", "UVMapName");
    EXPECT_EQ(second.GetID(), 2u);
    EXPECT_TRUE(first != second);

    // The same name in another realm is another symbol; names are case-sensitive.
    EXPECT_EQ(DezSymbol("UVChannel_1", "Other").GetID(), 3u);
    EXPECT_EQ(DezSymbol("uvchannel_1", "UVMapName").GetID(), 4u);
    // Null texts count as empty ones.
    EXPECT_EQ(DezSymbol(nullptr, nullptr).GetID(), 5u);
    EXPECT_EQ(DezSymbol("", "").GetID(), 5u);
    // Splitting the same characters differently between name and realm is another pair.
    EXPECT_NE(DezSymbol("ab", "c").GetID(), DezSymbol("a", "bc").GetID());
}

TEST(DezSymbol, ManySymbolsKeepTheirNumbers)
{
    const unsigned base = DezSymbol("base", "").GetID();
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(DezSymbol(std::to_string(i).c_str(), "r").GetID(), base + 1 + unsigned(i));
    for (int i = 9999; i >= 0; --i)
        ASSERT_EQ(DezSymbol(std::to_string(i).c_str(), "r").GetID(), base + 1 + unsigned(i));
}

TEST(DezStringSymbol, NullBeforeTheTableExists)
{
    DezStringSymbol none;
    EXPECT_EQ(static_cast<const char*>(none), nullptr);
    EXPECT_EQ(static_cast<const char*>(DezStringSymbol(nullptr)), nullptr);
    EXPECT_EQ(static_cast<const char*>(DezStringSymbol("Lcl Translation")), nullptr);
    DezStringSymbol s;
    s = "Lcl Translation";
    EXPECT_EQ(static_cast<const char*>(s), nullptr);
}

TEST(DezStringSymbol, EqualTextsShareOneRecord)
{
    DezStringSymbol::AllocateGlobalStringSymbolMap();
    DezStringSymbol::AllocateGlobalStringSymbolMap(); // a second call keeps the table

    std::string text = "Lcl Translation";
    DezStringSymbol a(text.c_str());
    text[0] = 'X'; // the symbol holds its own copy
    DezStringSymbol b("Lcl Translation");
    EXPECT_STREQ(a, "Lcl Translation");
    EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));

    DezStringSymbol c("lcl translation");
    EXPECT_NE(static_cast<const char*>(a), static_cast<const char*>(c));

    DezStringSymbol copy(a);
    EXPECT_EQ(static_cast<const char*>(copy), static_cast<const char*>(a));

    // A null text makes the empty text when constructing, a null symbol when assigning.
    DezStringSymbol empty(nullptr);
    EXPECT_STREQ(empty, "");
    EXPECT_EQ(static_cast<const char*>(empty), static_cast<const char*>(DezStringSymbol("")));
    copy = static_cast<const char*>(nullptr);
    EXPECT_EQ(static_cast<const char*>(copy), nullptr);
    copy = "Lcl Translation";
    EXPECT_EQ(static_cast<const char*>(copy), static_cast<const char*>(a));

    // Records stay put while the table grows.
    const char* before = a;
    for (int i = 0; i < 5000; ++i)
        DezStringSymbol(std::to_string(i).c_str());
    EXPECT_EQ(static_cast<const char*>(DezStringSymbol("Lcl Translation")), before);

    DezStringSymbol::FreeGlobalStringSymbolMap();
    EXPECT_EQ(static_cast<const char*>(DezStringSymbol("Lcl Translation")), nullptr);
    // The table can be made again, as by a manager created after the last one.
    DezStringSymbol::AllocateGlobalStringSymbolMap();
    EXPECT_STREQ(DezStringSymbol("Lcl Translation"), "Lcl Translation");
    DezStringSymbol::FreeGlobalStringSymbolMap();
    DezStringSymbol::FreeGlobalStringSymbolMap(); // freeing twice is harmless
}

namespace
{
int gHookedAllocations = 0;
void* CountingMalloc(size_t size)
{
    ++gHookedAllocations;
    return std::malloc(size);
}
} // namespace

TEST(DezStringSymbol, RecordsComeFromTheAllocationHooks)
{
    DezStringSymbol::AllocateGlobalStringSymbolMap();
    DezSetMallocHandler(CountingMalloc);
    DezStringSymbol s("Diffuse");
    DezSymbol sym("UVChannel_1", "UVMapName");
    DezSetMallocHandler(nullptr);
    EXPECT_GT(gHookedAllocations, 1);
    DezStringSymbol::FreeGlobalStringSymbolMap();
}
