/*
 * Checks typed property values and property flag sets. Counting allocation handlers let the first
 * test prove how many heap blocks a value takes and that each one is given back, whether by the
 * last DecRef or by Destroy. The second test moves data through Set, Get and Clone across types,
 * including conversions that are refused. The last covers how a flag set's own bits and mask
 * combine with inherited flags.
 */
#include "diviva/objects/dezpropertyvalue.h"

#include <gtest/gtest.h>

#include <cstring>

#include "diviva/objects/dezalloc.h"

using namespace diviva;

namespace
{
// Meaningful only while both handlers are installed: a block allocated under one pair and freed
// under another would skew the count.
int gLiveBlocks = 0;
void* CountingMalloc(size_t n)
{
    ++gLiveBlocks;
    return std::malloc(n);
}
void CountingFree(void* p)
{
    // Freeing null is legal and had no matching allocation, so it must not lower the count.
    if (p)
        --gLiveBlocks;
    std::free(p);
}
} // namespace

TEST(DezPropertyValue, StorageAndLifetime)
{
    // Installed before the first Create so that every allocation below is paired with a counted
    // free. The inner scope ends before the handlers are reset.
    DezSetMallocHandler(CountingMalloc);
    DezSetFreeHandler(CountingFree);
    {
        DezPropertyValue* d = DezPropertyValue::Create(nullptr, eDezDouble);
        EXPECT_EQ(gLiveBlocks, 1); // the value itself, nothing else
        double x = 2.5;
        EXPECT_TRUE(d->Set(&x, eDezDouble));
        double y = 0;
        EXPECT_TRUE(d->Get(&y, eDezDouble));
        EXPECT_EQ(y, 2.5);
        d->IncRef();
        d->IncRef();
        d->DecRef();
        // A created value starts at zero references, so the count goes 0, 1, 2, 1 here.
        EXPECT_EQ(d->GetRef(), 1);
        d->DecRef(); // last release frees it
        EXPECT_EQ(gLiveBlocks, 0);

        DezDouble3 v(1, 2, 3);
        DezPropertyValue* m = DezPropertyValue::Create(nullptr, eDezDouble4x4);
        EXPECT_EQ(gLiveBlocks, 2); // a matrix lives on the heap beside the value
        m->Destroy();
        DezPropertyValue* v3 = DezPropertyValue::Create(&v, eDezDouble3);
        DezDouble3 out;
        EXPECT_TRUE(v3->Get(&out, eDezDouble3));
        EXPECT_EQ(out, v);
        // Three doubles of 8 bytes each.
        EXPECT_EQ(v3->GetSizeOf(), 24u);
        EXPECT_EQ(v3->GetComponentCount(), 3);
        v3->Destroy();
        EXPECT_EQ(gLiveBlocks, 0);
    }
    DezSetMallocHandler(nullptr);
    DezSetFreeHandler(nullptr);
}

TEST(DezPropertyValue, ConversionAndClone)
{
    DezPropertyValue s(nullptr, eDezString);
    int i = 42;
    EXPECT_TRUE(s.Set(&i, eDezInt));
    DezString text;
    EXPECT_TRUE(s.Get(&text, eDezString));
    EXPECT_STREQ(text.Buffer(), "42");

    DezPropertyValue iv(nullptr, eDezInt);
    DezDouble4x4 m;
    m[0][0] = 5;
    EXPECT_FALSE(iv.Set(&m, eDezDouble4x4));
    // Starts at -1 so that reading 0 proves Get wrote it; the refused matrix left the integer at
    // its initial 0 and did not pass on the 5.
    int back = -1;
    EXPECT_TRUE(iv.Get(&back, eDezInt));
    EXPECT_EQ(back, 0);

    DezPropertyValue* c = s.Clone();
    // References are not copied: a clone starts at zero and is released with Destroy.
    EXPECT_EQ(c->GetRef(), 0);
    DezString other("changed");
    c->Set(&other, eDezString);
    EXPECT_TRUE(s.Get(&text, eDezString));
    EXPECT_STREQ(text.Buffer(), "42");
    c->Destroy();

    void* p = &i;
    DezPropertyValue ref(&p, eDezReference); // a reference always starts null
    EXPECT_EQ(*static_cast<void* const*>(ref.GetValuePtr()), nullptr);

    DezPropertyValue undefined;
    EXPECT_EQ(undefined.GetType(), eDezUndefined);
    EXPECT_FALSE(undefined.Get(&i, eDezInt));
    EXPECT_FALSE(undefined.Set(&i, eDezInt));

    DezBlob blob("abc", 3);
    DezPropertyValue bv(&blob, eDezBlob);
    DezPropertyValue* bc = bv.Clone();
    DezBlob got;
    EXPECT_TRUE(bc->Get(&got, eDezBlob));
    EXPECT_TRUE(got == blob);
    bc->Destroy();
}

TEST(DezPropertyFlags, MergeAndInherit)
{
    DezPropertyFlags f;
    f.ModifyFlags(DezPropertyFlags::eAnimatable, true);
    EXPECT_EQ(f.GetFlags(), 0x2u);
    EXPECT_EQ(f.GetMask(), 0x2u);
    // Bits in the mask come from f, the rest from the argument: (0x21 & ~0x2) | 0x2 = 0x23.
    EXPECT_EQ(f.GetMergedFlags(0x21), 0x23u);

    DezPropertyFlags g;
    g.SetMask(0x20);
    // The mask claims 0x20 while g's own flag there is clear, so that bit is dropped from 0x21.
    EXPECT_EQ(g.GetMergedFlags(0x21), 0x1u);

    DezPropertyFlags h;
    EXPECT_EQ(h.GetFlagsInheritType(DezPropertyFlags::eHidden), DezPropertyFlags::eInherit);
    // Clearing a flag still sets its mask bit, which makes it an explicit override and not an
    // inherited value.
    h.ModifyFlags(DezPropertyFlags::eHidden, false);
    EXPECT_EQ(h.GetFlagsInheritType(DezPropertyFlags::eHidden), DezPropertyFlags::eOverride);
    EXPECT_EQ(h.GetMergedFlags(DezPropertyFlags::eAllFlags) & DezPropertyFlags::eHidden, 0u);

    DezPropertyFlags s;
    s.SetFlags(0x1, 0x3); // bits of flags outside the mask are set too
    EXPECT_EQ(s.GetFlags(), 0x3u);
    EXPECT_EQ(s.GetMask(), 0x1u);
    s.UnsetMask(0x1);
    EXPECT_EQ(s.GetMask(), 0u);
    // Dropping the mask bit left the flag values at 0x3, and Equal compares those.
    EXPECT_TRUE(s.Equal(DezPropertyFlags(0x3), 0x3));
    EXPECT_FALSE(s.Equal(DezPropertyFlags(0x1), 0x3));

    DezPropertyFlags* c = f.Clone();
    EXPECT_EQ(c->GetFlags(), 0u);
    EXPECT_EQ(c->GetMask(), 0u);
    DezDelete(c);
    EXPECT_EQ(DezPropertyFlags(DezPropertyFlags::eStatic).GetMask(), 0x1u);
}
