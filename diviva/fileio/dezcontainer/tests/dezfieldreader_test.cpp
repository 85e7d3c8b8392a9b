// Round trips through the field writer and the field reader in every form.
#include "diviva/fileio/dezcontainer/dezfieldlist.h"
#include "diviva/fileio/dezcontainer/tests/dezreadfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <unistd.h>

using namespace diviva;
using namespace diviva::testing;

namespace
{
// Tests that loop over this array run one write script and one set of expectations through both
// binary widths and text, so a difference between the forms shows as a failure. A test that
// patches or measures binary bytes names its own forms instead. The loops put FormName into
// SCOPED_TRACE, because otherwise a failure would not tell which pass it came from.
const Form kForms[] = {Form::Binary32, Form::Binary64, Form::Ascii};

// The integers sit where a narrower or signed type would lose them: 4000000000 is above the int
// limit of 2147483647, 18000000000000000000 above the long long limit of 9223372036854775807,
// 65000 above 32767 and 200 above 127. The test that reads this back repeats names and values by
// hand, so a change here needs the same change there.
void WriteScalars(DezIO& io)
{
    io.FieldWriteCH("Ch", 'x');
    io.FieldWriteC("Text", "hello world");
    io.FieldWriteC("Class", "Model::Cube");
    // Quote marks and line breaks belong to the value and must not end it, which matters most in
    // the text form.
    io.FieldWriteC("Quoted", "a \"quote\"\nline\rend");
    io.FieldWriteC("Empty", "");
    io.FieldWriteI("Int", -123456);
    io.FieldWriteUI("UInt", 4000000000u);
    io.FieldWriteB("Bool", true);
    io.FieldWriteLL("LL", -1234567890123LL);
    io.FieldWriteULL("ULL", 18000000000000000000ULL);
    io.FieldWriteShort("Short", -1234);
    io.FieldWriteUShort("UShort", 65000);
    io.FieldWriteByte("Byte", -100);
    io.FieldWriteUByte("UByte", 200);
    io.FieldWriteF("Float", 1.5f);
    io.FieldWriteD("Double", 3.141592653589793);
    const double v3[3] = {1.25, -2.5, 1e10};
    io.FieldWrite3D("Vec", v3);
    const float f4[4] = {0.5f, 1.5f, 2.5f, -3.5f};
    io.FieldWrite4F("Vec4", f4);
    // One name, two records: the first holds the values 1 and 2, the second holds 3. That
    // separates counting instances of a name, which gives 2, from counting the values of one
    // instance, which for the first also gives 2 but for the second gives 1.
    io.FieldWriteBegin("Two");
    io.FieldWriteI(1);
    io.FieldWriteI(2);
    io.FieldWriteEnd();
    io.FieldWriteI("Two", 3);
}
} // namespace

// The scalar reads pass a default that differs from the written value, so a field that is not
// found shows up as a wrong result instead of passing by luck.
TEST(DezFieldReader, ScalarsRoundTripInEveryForm)
{
    for (Form form : kForms)
    {
        SCOPED_TRACE(FormName(form));
        Bytes bytes = WriteFile(form, WriteScalars);
        ReadProject r(bytes, WidthOf(form));
        ASSERT_TRUE(r.opened) << r.status.GetErrorString();
        DezIO& io = r.io;
        EXPECT_EQ(io.FieldReadCH("Ch", 0), 'x');
        EXPECT_STREQ(io.FieldReadC("Text", "?"), "hello world");
        EXPECT_STREQ(io.FieldReadC("Class", "?"), "Model::Cube");
        EXPECT_STREQ(io.FieldReadC("Quoted", "?"), "a \"quote\"\nline\rend");
        EXPECT_STREQ(io.FieldReadC("Empty", "?"), "");
        EXPECT_EQ(io.FieldReadI("Int", 0), -123456);
        EXPECT_EQ(io.FieldReadUI("UInt", 0), 4000000000u);
        EXPECT_TRUE(io.FieldReadB("Bool", false));
        EXPECT_EQ(io.FieldReadLL("LL", 0), -1234567890123LL);
        EXPECT_EQ(io.FieldReadULL("ULL", 0), 18000000000000000000ULL);
        EXPECT_EQ(io.FieldReadShort("Short", 0), -1234);
        EXPECT_EQ(io.FieldReadUShort("UShort", 0), 65000);
        EXPECT_EQ(io.FieldReadByte("Byte", 0), -100);
        EXPECT_EQ(io.FieldReadUByte("UByte", 0), 200);
        EXPECT_EQ(io.FieldReadF("Float", 0), 1.5f);
        // This number has no exact binary value and a long decimal expansion, so a small tolerance
        // is allowed. Values such as 1.5, 1.25, -2.5 and 1e10 are exact in binary and are compared
        // with plain equality.
        EXPECT_NEAR(io.FieldReadD("Double", 0), 3.141592653589793, 1e-14);
        double v3[3] = {};
        io.FieldRead3D("Vec", v3);
        EXPECT_EQ(v3[0], 1.25);
        EXPECT_EQ(v3[1], -2.5);
        EXPECT_EQ(v3[2], 1e10);
        float f4[4] = {};
        io.FieldRead4F("vec4", f4); // any letter case
        EXPECT_EQ(f4[3], -3.5f);

        // Two instances in file order, then the default; positions untouched by a miss.
        EXPECT_EQ(io.FieldGetInstanceCount("Two"), 2);
        ASSERT_TRUE(io.FieldReadBegin("TWO"));
        EXPECT_EQ(io.FieldReadGetCount(), 2);
        EXPECT_EQ(io.FieldReadI(), 1);
        EXPECT_EQ(io.FieldReadI(), 2);
        // A read past the last value gives 0 but still moves the position. With two values, the
        // remaining count goes 2, 1, 0 and then -1 after this third read.
        EXPECT_EQ(io.FieldReadI(), 0);
        EXPECT_EQ(io.FieldReadGetRemain(), -1);
        io.FieldReadEnd();
        // FieldReadBegin already used up the first instance, so the read by name goes on with the
        // second and gets 3. The next one finds no instance left and returns its default of 5.
        EXPECT_EQ(io.FieldReadI("Two", 5), 3);
        EXPECT_EQ(io.FieldReadI("Two", 5), 5);
        EXPECT_EQ(io.FieldReadI("Missing", 5), 5);
        // The two vector reads of a missing field differ in their defaults. With a null pointer
        // the caller's array keeps its nines; with an array of defaults those are copied over it,
        // so the last element changes from 9 to 3.
        float untouched[3] = {9, 9, 9};
        io.FieldReadFn("Missing", untouched, nullptr, 3);
        EXPECT_EQ(untouched[0], 9);
        const float defaults[3] = {1, 2, 3};
        io.FieldRead3F("Missing", untouched, defaults);
        EXPECT_EQ(untouched[2], 3);
        // Missing fields, used up instances and reads past the end are ordinary outcomes and must
        // not leave an error in the status.
        EXPECT_EQ(r.status.GetCode(), DezStatus::eSuccess);
    }
}

TEST(DezFieldReader, VectorsOfDoublesReadAsValueByValue)
{
    // Doubles among other kinds and a vector asked past its values: a vector read
    // gives what reading each value gives, and leaves the same position behind.
    for (Form form : kForms)
    {
        SCOPED_TRACE(FormName(form));
        Bytes bytes = WriteFile(form,
                                [](DezIO& io)
                                {
                                    // Just the first and last of these five values are doubles. A
                                    // vector read therefore cannot copy the record as one run of
                                    // doubles and has to treat each value by its kind, as the
                                    // single reads do.
                                    io.FieldWriteBegin("Mix");
                                    io.FieldWriteD(1.5);
                                    io.FieldWriteF(2.5f);
                                    io.FieldWriteI(7);
                                    io.FieldWriteC("x");
                                    io.FieldWriteD(-4.25);
                                    io.FieldWriteEnd();
                                    // The negative zero is here for the byte comparison below: it
                                    // equals 0.0 under ==, but its sign bit differs, so a lost
                                    // sign would be noticed.
                                    const double plain[3] = {0.5, -0.0, 1e300};
                                    io.FieldWrite3D("Plain", plain);
                                });
        ReadProject r(bytes, WidthOf(form));
        ASSERT_TRUE(r.opened) << r.status.GetErrorString();
        DezIO& io = r.io;
        // The combinations cover reads that stay inside the record, end at its last value or run
        // past it. From 3 with a count of 7, the read goes five values beyond the five of "Mix"
        // and seven beyond the three of "Plain".
        for (const char* name : {"Mix", "Plain"})
            for (int first : {0, 1, 3})
                for (unsigned int count : {1u, 3u, 7u})
                {
                    SCOPED_TRACE(std::string(name) + " from " + std::to_string(first) + " count " +
                                 std::to_string(count));
                    // Seven is the largest count in the loop above. Both arrays start
                    // uninitialized, so the comparison below may cover just the first count
                    // elements.
                    double one[7], many[7];
                    // The explicit index 0 opens the first instance again on each pass. Without an
                    // index the call would move on to the next instance, and these names have just
                    // one.
                    ASSERT_TRUE(io.FieldReadBegin(name, 0));
                    for (int k = 0; k < first; ++k)
                        io.FieldReadD();
                    for (unsigned int k = 0; k < count; ++k)
                        one[k] = io.FieldReadD();
                    const int remainOne = io.FieldReadGetRemain();
                    ASSERT_TRUE(io.FieldReadBegin(name, 0));
                    for (int k = 0; k < first; ++k)
                        io.FieldReadD();
                    io.FieldReadDn(many, count);
                    EXPECT_EQ(io.FieldReadGetRemain(), remainOne);
                    // Comparing bytes is stricter than comparing doubles: 0.0 and -0.0 count as
                    // different, and a NaN matches only the same NaN pattern.
                    EXPECT_EQ(std::memcmp(one, many, count * sizeof(double)), 0);
                }
        // A missing field leaves the values alone or gives the defaults, as before.
        double kept[3] = {9, 9, 9};
        io.FieldReadDn("Missing", kept, nullptr, 3);
        EXPECT_EQ(kept[1], 9);
    }
}

TEST(DezFieldReader, BlocksNestedThreeDeepAndFieldNamesInSortedOrder)
{
    for (Form form : kForms)
    {
        SCOPED_TRACE(FormName(form));
        Bytes bytes = WriteFile(form,
                                [](DezIO& io)
                                {
                                    io.FieldWriteBegin("Outer");
                                    // "Outer" carries a plain string before its block, so the
                                    // block is the second value of the record. The reader has to
                                    // consume the string first; only then does FieldReadIsBlock
                                    // report true.
                                    io.FieldWriteC("first");
                                    io.FieldWriteBlockBegin();
                                    io.FieldWriteI("Zeta", 1);
                                    io.FieldWriteBegin("Middle");
                                    io.FieldWriteBlockBegin();
                                    io.FieldWriteBegin("Inner");
                                    io.FieldWriteBlockBegin();
                                    // The braces are part of the string. A reader that looked for
                                    // block limits without regard to quoting would lose its place
                                    // in the text form here.
                                    io.FieldWriteC("Deep", "{not a block}");
                                    io.FieldWriteBlockEnd();
                                    io.FieldWriteEnd();
                                    io.FieldWriteBlockEnd();
                                    io.FieldWriteEnd();
                                    io.FieldWriteI("alpha", 2);
                                    io.FieldWriteBlockEnd();
                                    io.FieldWriteEnd();
                                    io.FieldWriteI("After", 7);
                                });
        ReadProject r(bytes, WidthOf(form));
        ASSERT_TRUE(r.opened) << r.status.GetErrorString();
        DezIO& io = r.io;
        ASSERT_TRUE(io.FieldReadBegin("Outer"));
        EXPECT_STREQ(io.FieldReadC(), "first");
        ASSERT_TRUE(io.FieldReadIsBlock());
        ASSERT_TRUE(io.FieldReadBlockBegin());
        // The count covers the fields directly inside the entered block: "Zeta", "Middle" and
        // "alpha". "Deep" lies further down and "After" outside, so neither is included.
        ASSERT_EQ(io.FieldGetCount(), 3);
        // The sorting ignores letter case. By plain character codes "alpha" would come last, since
        // capital letters precede small ones. An index equal to the count gives null instead of a
        // name.
        EXPECT_STREQ(io.FieldGetName(0), "alpha");
        EXPECT_STREQ(io.FieldGetName(1), "Middle");
        EXPECT_STREQ(io.FieldGetName(2), "Zeta");
        EXPECT_EQ(io.FieldGetName(3), nullptr);
        EXPECT_EQ(io.FieldReadI("Zeta", 0), 1);
        ASSERT_TRUE(io.FieldReadBegin("Middle"));
        // This holds when the block was entered. Being an EXPECT, it records a failure without
        // ending the test, unlike the ASSERT lines around it.
        EXPECT_FALSE(io.FieldReadBlockBegin() == false);
        ASSERT_TRUE(io.FieldReadBegin("Inner"));
        ASSERT_TRUE(io.FieldReadBlockBegin());
        EXPECT_STREQ(io.FieldReadC("Deep", "?"), "{not a block}");
        // The ends mirror the begins from the inside out, each block closed before the record that
        // holds it. Back in the outer block the reader finds "Alpha" again, so walking the nested
        // blocks has not disturbed the parent's fields.
        io.FieldReadBlockEnd();
        io.FieldReadEnd();
        io.FieldReadBlockEnd();
        io.FieldReadEnd();
        EXPECT_EQ(io.FieldReadI("Alpha", 0), 2);
        io.FieldReadBlockEnd();
        io.FieldReadEnd();
        EXPECT_EQ(io.FieldReadI("After", 0), 7);
        // At the section's root nothing happens; an instance without block refuses.
        io.FieldReadBlockEnd();
        // The only instance of "After" was consumed above, hence the default. The extra
        // FieldReadBlockEnd at the root has therefore not rewound any positions.
        EXPECT_EQ(io.FieldReadI("after", 1), 1);
        // Index 0 reaches the used up instance again. It holds a plain 7, so there is no block to
        // enter, and refusing must not count as an error in the status.
        ASSERT_TRUE(io.FieldReadBegin("After", 0));
        EXPECT_FALSE(io.FieldReadBlockBegin());
        EXPECT_EQ(r.status.GetCode(), DezStatus::eSuccess);
    }
}

// Few names are found by a look along the fields, many through an index: every
// count around the switches finds each name in any letter case, keeps each
// name's instances in file order and lists the names sorted.
TEST(DezFieldReader, BlocksOfFewAndManyNamesFindEveryField)
{
    for (Form form : kForms)
        for (int names : {1, 4, 5, 8, 9, 30})
        {
            SCOPED_TRACE(std::string(FormName(form)) + " names " + std::to_string(names));
            // The letter repeats after 26 names, but the number keeps each name unique: 0 gives
            // "FieldA0", 26 gives "FieldA26". All names share the same pattern of capitals, so the
            // plain std::sort below yields the same order as a sort that ignores case.
            auto name = [](int i)
            { return "Field" + std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i); };
            Bytes bytes = WriteFile(form,
                                    [&](DezIO& io)
                                    {
                                        io.FieldWriteBegin("Block");
                                        io.FieldWriteBlockBegin();
                                        // Names first met from the last to the first; name i
                                        // stands i % 3 + 1 times, the records interleaved.
                                        for (int round = 0; round < 3; ++round)
                                            for (int i = names - 1; i >= 0; --i)
                                                if (round <= i % 3)
                                                    io.FieldWriteI(name(i).c_str(), i * 10 + round);
                                        io.FieldWriteBlockEnd();
                                        io.FieldWriteEnd();
                                    });
            ReadProject r(bytes, WidthOf(form));
            ASSERT_TRUE(r.opened) << r.status.GetErrorString();
            DezIO& io = r.io;
            ASSERT_TRUE(io.FieldReadBegin("Block"));
            ASSERT_TRUE(io.FieldReadBlockBegin());
            // Repeated records count once. With four names the block holds 1 + 2 + 3 + 1 = 7
            // records, yet the field count is 4.
            ASSERT_EQ(io.FieldGetCount(), names);
            std::vector<std::string> sorted;
            for (int i = 0; i < names; ++i)
                sorted.push_back(name(i));
            std::sort(sorted.begin(), sorted.end());
            for (int i = 0; i < names; ++i)
                EXPECT_EQ(io.FieldGetName(i), sorted[static_cast<size_t>(i)]);
            for (int i = 0; i < names; ++i)
            {
                std::string lower = name(i);
                std::transform(lower.begin(), lower.end(), lower.begin(),
                               [](char c) { return static_cast<char>(std::tolower(c)); });
                // Asking for the number of instances must not consume any, since the reads that
                // follow still start at the first one.
                EXPECT_EQ(io.FieldGetInstanceCount(lower.c_str()), i % 3 + 1);
                // Name 5 is stored three times, so its reads give 50, 51 and 52, and the read
                // after the loop gives the default -1. Odd names are asked for in small letters
                // and even ones as written, so both spellings go through the lookup.
                for (int round = 0; round <= i % 3; ++round)
                    EXPECT_EQ(io.FieldReadI(i % 2 ? lower.c_str() : name(i).c_str(), -1), i * 10 + round);
                EXPECT_EQ(io.FieldReadI(name(i).c_str(), -1), -1);
            }
            // "FieldA" is the beginning of "FieldA0", which is always present here. The lookup has
            // to match whole names, so it finds nothing.
            EXPECT_EQ(io.FieldGetInstanceCount("FieldA"), 0);
            EXPECT_EQ(io.FieldReadI("Missing", -1), -1);
            io.FieldReadBlockEnd();
            io.FieldReadEnd();
            EXPECT_EQ(r.status.GetCode(), DezStatus::eSuccess);
        }
}

// Sibling blocks are parsed one after the other into the same emptied list: each
// shows only its own fields, whatever its predecessor held, also when nested lists
// read from the file record by record.
TEST(DezFieldReader, SiblingBlocksShowOnlyTheirOwnFields)
{
    std::vector<int> values(100);
    std::iota(values.begin(), values.end(), 0);
    // Four records named "Object" follow one another with 4, 1, 12 and 2 distinct field names.
    // Growing and shrinking in turn makes left-over entries visible, and "A" and "Inner" return in
    // the last block with other contents than in the first.
    auto write = [&](DezIO& io)
    {
        io.FieldWriteBegin("Object");
        io.FieldWriteBlockBegin();
        io.FieldWriteI("A", 1);
        io.FieldWriteI("B", 2);
        io.FieldWriteI("B", 3);
        io.FieldWriteBegin("Values");
        io.FieldWriteArrayI(100, values.data());
        io.FieldWriteEnd();
        io.FieldWriteBegin("Inner");
        io.FieldWriteBlockBegin();
        io.FieldWriteI("X", 4);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        io.FieldWriteBegin("Object");
        io.FieldWriteBlockBegin();
        io.FieldWriteI("C", 5);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        io.FieldWriteBegin("Object");
        io.FieldWriteBlockBegin();
        for (int i = 0; i < 12; ++i)
            io.FieldWriteI(("N" + std::to_string(i)).c_str(), 100 + i);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        io.FieldWriteBegin("Object");
        io.FieldWriteBlockBegin();
        io.FieldWriteI("A", 7);
        io.FieldWriteBegin("Inner");
        io.FieldWriteBlockBegin();
        io.FieldWriteI("Y", 8);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
    };
    // Each form is read once with the default threshold and once with 16, which is far below the
    // size of the 100 element array. The expectations are the same for both, as the threshold may
    // change how lists are loaded but not what they show.
    for (long long threshold : {DezIOFieldList::kPerRecordThreshold, 16LL})
        for (Form form : kForms)
        {
            SCOPED_TRACE(std::string(FormName(form)) + " threshold " + std::to_string(threshold));
            // The threshold is static and so shared by all field lists in the process. It has to
            // be in place before ReadProject opens the bytes, because loading depends on it.
            DezIOFieldList::SetPerRecordThreshold(threshold);
            Bytes bytes = WriteFile(form, write);
            ReadProject r(bytes, WidthOf(form));
            ASSERT_TRUE(r.opened) << r.status.GetErrorString();
            DezIO& io = r.io;
            // Expects the caller to have opened the first "Object" record, walks its block
            // completely and leaves the closing FieldReadEnd to the caller. It runs at the start
            // and again at the end, so the same expectations hold for a fresh list and a reused
            // one. The ASSERT macros return without a value, which is why the lambda must return
            // void.
            auto first = [&]
            {
                ASSERT_TRUE(io.FieldReadBlockBegin());
                EXPECT_EQ(io.FieldGetCount(), 4);
                EXPECT_EQ(io.FieldReadI("A", -1), 1);
                EXPECT_EQ(io.FieldGetInstanceCount("B"), 2);
                EXPECT_EQ(io.FieldReadI("B", -1), 2);
                EXPECT_EQ(io.FieldReadI("B", -1), 3);
                ASSERT_TRUE(io.FieldReadBegin("Values"));
                int n = 0;
                const int* got = io.FieldReadArrayI(n);
                ASSERT_EQ(n, 100);
                EXPECT_EQ(std::vector<int>(got, got + n), values);
                io.FieldReadEnd();
                ASSERT_TRUE(io.FieldReadBegin("Inner"));
                ASSERT_TRUE(io.FieldReadBlockBegin());
                EXPECT_EQ(io.FieldGetCount(), 1);
                EXPECT_EQ(io.FieldReadI("X", -1), 4);
                io.FieldReadBlockEnd();
                io.FieldReadEnd();
                io.FieldReadBlockEnd();
            };
            ASSERT_TRUE(io.FieldReadBegin("Object"));
            first();
            io.FieldReadEnd();
            ASSERT_TRUE(io.FieldReadBegin("Object"));
            ASSERT_TRUE(io.FieldReadBlockBegin());
            EXPECT_EQ(io.FieldGetCount(), 1);
            // "A" and "B" stood in the block before this one. A count other than 0 would mean that
            // entries survived when the list was emptied.
            EXPECT_EQ(io.FieldGetInstanceCount("A"), 0);
            EXPECT_EQ(io.FieldGetInstanceCount("B"), 0);
            EXPECT_EQ(io.FieldReadI("C", -1), 5);
            io.FieldReadBlockEnd();
            io.FieldReadEnd();
            ASSERT_TRUE(io.FieldReadBegin("Object"));
            ASSERT_TRUE(io.FieldReadBlockBegin());
            EXPECT_EQ(io.FieldGetCount(), 12);
            EXPECT_EQ(io.FieldGetInstanceCount("C"), 0);
            // Reading from the last name to the first, in small letters, shows that a lookup
            // depends neither on the order in the file nor on the spelling of the name.
            for (int i = 11; i >= 0; --i)
                EXPECT_EQ(io.FieldReadI(("n" + std::to_string(i)).c_str(), -1), 100 + i);
            io.FieldReadBlockEnd();
            io.FieldReadEnd();
            ASSERT_TRUE(io.FieldReadBegin("Object"));
            ASSERT_TRUE(io.FieldReadBlockBegin());
            EXPECT_EQ(io.FieldGetCount(), 2);
            EXPECT_EQ(io.FieldGetInstanceCount("N0"), 0);
            EXPECT_EQ(io.FieldReadI("A", -1), 7);
            ASSERT_TRUE(io.FieldReadBegin("Inner"));
            ASSERT_TRUE(io.FieldReadBlockBegin());
            // "X" belongs to the "Inner" of the first object. This "Inner" has the same name and
            // depth but holds only "Y", so a stale nested list would give 4 here instead of the
            // default.
            EXPECT_EQ(io.FieldReadI("X", -1), -1);
            EXPECT_EQ(io.FieldReadI("Y", -1), 8);
            io.FieldReadBlockEnd();
            io.FieldReadEnd();
            io.FieldReadBlockEnd();
            io.FieldReadEnd();
            // The first block again, after its list was emptied and filled three times.
            ASSERT_TRUE(io.FieldReadBegin("Object", 0));
            first();
            io.FieldReadEnd();
            EXPECT_EQ(r.status.GetCode(), DezStatus::eSuccess);
        }
    // The setting outlives the test, so the default is put back. Otherwise later tests in the same
    // process would read with a threshold of 16.
    DezIOFieldList::SetPerRecordThreshold(DezIOFieldList::kPerRecordThreshold);
}

// Arrays of each element type go through all three forms, with and without compression. Long and
// very short arrays are mixed, and the results are compared exactly, so neither the encoding nor
// the element count may alter a value.
TEST(DezFieldReader, ArraysRawAndCompressed)
{
    std::vector<double> d(3000);
    std::iota(d.begin(), d.end(), 0.5);
    std::vector<int> i(2000);
    std::iota(i.begin(), i.end(), -1000);
    // 3e-5f has no exact binary value. It is compared for equality in the text form too, so the
    // text must carry enough digits to give back the same float.
    std::vector<float> f = {1.5f, -2.25f, 3e-5f};
    // 1LL << 40 is 1099511627776, which does not fit in 32 bits, so a detour through int would
    // change it.
    std::vector<long long> l = {1LL << 40, -5};
    // A plain array is used because std::vector<bool> packs its elements and cannot hand out a
    // pointer to bool.
    const bool b[4] = {true, false, true, true};
    // 128 and 255 do not fit in a signed char, so a signed conversion on the way would show.
    const unsigned char bytes8[3] = {0, 128, 255};
    const short s[2] = {-3, 30000};
    for (bool compress : {false, true})
        for (Form form : kForms)
        {
            SCOPED_TRACE(std::string(FormName(form)) + (compress ? " zlib" : " raw"));
            Bytes file = WriteFile(
                form,
                [&](DezIO& io)
                {
                    io.FieldWriteBegin("D");
                    io.FieldWriteArrayD(static_cast<int>(d.size()), d.data());
                    io.FieldWriteI(42);
                    io.FieldWriteEnd();
                    io.FieldWriteBegin("I");
                    io.FieldWriteArrayI(static_cast<int>(i.size()), i.data());
                    io.FieldWriteEnd();
                    io.FieldWriteBegin("F");
                    io.FieldWriteArrayF(3, f.data());
                    io.FieldWriteEnd();
                    io.FieldWriteBegin("L");
                    io.FieldWriteArrayLL(2, l.data());
                    io.FieldWriteEnd();
                    io.FieldWriteBegin("B");
                    io.FieldWriteArrayB(4, b);
                    io.FieldWriteEnd();
                    io.FieldWriteBegin("C");
                    io.FieldWriteArrayBytes(3, bytes8);
                    io.FieldWriteEnd();
                    io.FieldWriteBegin("H");
                    io.FieldWriteArrayShort(2, s);
                    io.FieldWriteEnd();
                },
                0, compress);
            ReadProject r(file, WidthOf(form));
            ASSERT_TRUE(r.opened) << r.status.GetErrorString();
            DezIO& io = r.io;
            // Starts at -1 so that a getter which fails to set the count cannot pass for one that
            // reported an empty array.
            int n = -1;
            ASSERT_TRUE(io.FieldReadBegin("D"));
            const double* dv = io.FieldReadArrayD(n);
            ASSERT_EQ(n, 3000);
            EXPECT_EQ(std::vector<double>(dv, dv + n), d);
            // A whole array is a single value of its record. After the 3000 doubles the position
            // has moved by one, and the next value is the 42 written behind them.
            EXPECT_EQ(io.FieldReadI(), 42);
            io.FieldReadEnd();
            ASSERT_TRUE(io.FieldReadBegin("I"));
            const int* iv = io.FieldReadArrayI(n);
            ASSERT_EQ(n, 2000);
            EXPECT_EQ(std::vector<int>(iv, iv + n), i);
            // No FieldReadEnd precedes this call or the ones for the following records. Beginning
            // a record by name selects it even while another is still open.
            ASSERT_TRUE(io.FieldReadBegin("F"));
            const float* fv = io.FieldReadArrayF(n);
            ASSERT_EQ(n, 3);
            EXPECT_EQ(std::vector<float>(fv, fv + n), f);
            ASSERT_TRUE(io.FieldReadBegin("L"));
            if (form != Form::Ascii)
            {
                // An int array read of a long-long array: count 0, a zero element, index unchanged.
                const int* none = io.FieldReadArrayI(n);
                EXPECT_EQ(n, 0);
                ASSERT_NE(none, nullptr);
                EXPECT_EQ(*none, 0);
                EXPECT_EQ(io.FieldReadGetRemain(), 1);
            }
            // The refused int read above left the position alone, so in the binary forms this
            // matching getter still finds the array.
            const long long* lv = io.FieldReadArrayLL(n);
            ASSERT_EQ(n, 2);
            EXPECT_EQ(lv[0], 1LL << 40);
            EXPECT_EQ(lv[1], -5);
            ASSERT_TRUE(io.FieldReadBegin("B"));
            const bool* bv = io.FieldReadArrayB(n);
            ASSERT_EQ(n, 4);
            EXPECT_TRUE(bv[0] && !bv[1] && bv[2] && bv[3]);
            ASSERT_TRUE(io.FieldReadBegin("C"));
            const unsigned char* cv = io.FieldReadArrayBytes(n);
            ASSERT_EQ(n, 3);
            EXPECT_EQ(cv[1], 128);
            EXPECT_EQ(cv[2], 255);
            ASSERT_TRUE(io.FieldReadBegin("H"));
            const short* hv = io.FieldReadArrayShort(n);
            ASSERT_EQ(n, 2);
            EXPECT_EQ(hv[1], 30000);
        }
}

TEST(DezFieldReader, ArraysReadIntoTheCallersStorage)
{
    std::vector<double> d(3000);
    std::iota(d.begin(), d.end(), 0.5);
    std::vector<int> i(2000);
    std::iota(i.begin(), i.end(), -1000);
    const long long l[2] = {1LL << 40, -5};
    // "I" holds the same array twice. The second copy serves for the refused read below, and
    // further down as the undamaged value that must still be readable after a damaged one.
    auto write = [&](DezIO& io) {
        io.FieldWriteBegin("D");
        io.FieldWriteArrayD(static_cast<int>(d.size()), d.data());
        io.FieldWriteEnd();
        io.FieldWriteBegin("I");
        io.FieldWriteArrayI(static_cast<int>(i.size()), i.data());
        io.FieldWriteArrayI(static_cast<int>(i.size()), i.data());
        io.FieldWriteEnd();
        io.FieldWriteBegin("L");
        io.FieldWriteArrayLL(2, l);
        io.FieldWriteEnd();
    };
    // Stands for a caller that owns the destination. calls counts how often the reader asks for
    // storage, and refuse lets the callback return null, so a test can tell a request that was
    // turned down from one that was never made.
    struct Room
    {
        std::vector<int> ints;
        std::vector<double> doubles;
        int calls = 0;
        bool refuse = false;
    };
    for (bool compress : {false, true})
        for (Form form : kForms)
        {
            SCOPED_TRACE(std::string(FormName(form)) + (compress ? " zlib" : " raw"));
            ReadProject r(WriteFile(form, write, 0, compress), WidthOf(form));
            ASSERT_TRUE(r.opened) << r.status.GetErrorString();
            DezIO& io = r.io;
            Room room;
            // The reader passes the element count and fills whatever the callback returns. The
            // resize has to come before data(), since growing a vector may move its elements.
            auto doubles = [&room](int n) -> double* {
                ++room.calls;
                room.doubles.resize(size_t(n));
                return room.refuse ? nullptr : room.doubles.data();
            };
            auto ints = [&room](int n) -> int* {
                ++room.calls;
                room.ints.resize(size_t(n));
                return room.refuse ? nullptr : room.ints.data();
            };
            ASSERT_TRUE(io.FieldReadBegin("D"));
            EXPECT_EQ(io.FieldReadArrayInto<double>(doubles), 3000);
            EXPECT_EQ(room.doubles, d);
            ASSERT_TRUE(io.FieldReadBegin("I"));
            EXPECT_EQ(io.FieldReadArrayInto<int>(ints), 2000);
            EXPECT_EQ(room.ints, i);
            // The refusal costs the value: the position moves past it and the remaining count
            // drops to 0, although nothing was stored. The callback was asked all the same, which
            // makes three calls: one for the doubles and two for the ints.
            room.refuse = true; // storage refused: nothing stored, the value is passed
            EXPECT_EQ(io.FieldReadArrayInto<int>(ints), 0);
            EXPECT_EQ(io.FieldReadGetRemain(), 0);
            EXPECT_EQ(room.calls, 3);
            ASSERT_TRUE(io.FieldReadBegin("L"));
            if (form != Form::Ascii)
            {
                // Not an int array: nothing asked for, the value stays to be read.
                EXPECT_EQ(io.FieldReadArrayInto<int>(ints), 0);
                EXPECT_EQ(room.calls, 3);
                EXPECT_EQ(io.FieldReadGetRemain(), 1);
            }
        }

    // A broken stream gives -1, as the getters give null; a count its stream cannot
    // hold is refused before any storage is asked for.
    for (Form form : {Form::Binary32, Form::Binary64})
        for (bool countTooLarge : {false, true})
        {
            SCOPED_TRACE(std::string(FormName(form)) + (countTooLarge ? " count" : " stream"));
            Bytes file = WriteFile(form, write, 0, true);
            // Finds the start of record "I" in the bytes: the name's length 1, the name itself,
            // and the letter 'i' that marks its first value as an int array. Two bytes further on
            // is that letter, and the patches below count their offsets from it. The check for 1
            // five bytes past it makes sure that the array is stored compressed.
            const Bytes name = {1, 'I', 'i'};
            const auto at = std::search(file.begin(), file.end(), name.begin(), name.end());
            ASSERT_NE(at, file.end());
            const size_t value = size_t(at - file.begin()) + 2;
            ASSERT_EQ(file[value + 5], 1);
            if (countTooLarge)
            {
                // 400000000 ints would take 1.6 GB, while the real array has 2000 elements in 8000
                // bytes. Deflate expands by little more than a factor of 1000 at best, so the
                // reader can tell from the stream's length alone that the count is impossible.
                const uint32_t count = 400000000;
                std::memcpy(&file[value + 1], &count, 4);
            }
            else
                file[value + 13 + 2] = 7;
            ReadProject r(file, WidthOf(form));
            ASSERT_TRUE(r.opened) << r.status.GetErrorString();
            int calls = 0;
            std::vector<int> out;
            auto ints = [&](int n) -> int* {
                ++calls;
                out.resize(size_t(n));
                return out.data();
            };
            ASSERT_TRUE(r.io.FieldReadBegin("I"));
            EXPECT_EQ(r.io.FieldReadArrayInto<int>(ints), -1);
            // A broken stream is noticed only while inflating, after storage was requested, hence
            // one call. The impossible count is rejected before that, hence none.
            EXPECT_EQ(calls, countTooLarge ? 0 : 1);
            // The failed read still passed its value, so the second, intact copy comes next and
            // fills the caller's vector.
            EXPECT_EQ(r.io.FieldReadArrayInto<int>(ints), 2000);
            EXPECT_EQ(out, i);
        }
}

TEST(DezFieldReader, RawDataAcrossChunkLimitsAndTimes)
{
    for (Form form : kForms)
    {
        SCOPED_TRACE(FormName(form));
        // The pattern k * 7 + 3 is cut to a byte and runs through all 256 values before it
        // repeats, because 7 is odd. A piece that is lost, doubled or swapped would therefore
        // normally show in the comparison.
        std::vector<unsigned char> raw(70000);
        for (size_t k = 0; k < raw.size(); ++k)
            raw[k] = static_cast<unsigned char>(k * 7 + 3);
        // Set inside the write lambda, because the limit is asked from the DezIO that does the
        // writing.
        int chunk = 0;
        Bytes file = WriteFile(form,
                               [&](DezIO& io)
                               {
                                   // Raw data goes in values of at most the chunk limit each.
                                   chunk = io.GetFieldRMaxChunkSize();
                                   io.FieldWriteBegin("Raw");
                                   // Every piece but the last has the full chunk size. With a
                                   // limit of 30000, for example, the 70000 bytes would go out as
                                   // 30000, 30000 and 10000.
                                   for (size_t at = 0; at < raw.size(); at += static_cast<size_t>(chunk))
                                   {
                                       int n = static_cast<int>(std::min<size_t>(chunk, raw.size() - at));
                                       io.FieldWriteR(raw.data() + at, n);
                                   }
                                   io.FieldWriteEnd();
                                   io.FieldWriteR("One", raw.data(), 1);
                                   // The product is formed before the division, so the value is
                                   // exactly 211680000.
                                   io.FieldWriteT("Time", DezTime(141120000LL * 3 / 2));
                                   io.FieldWriteTS("Span", DezTimeSpan(DezTime(5), DezTime(141120000LL)));
                               });
        ReadProject r(file, WidthOf(form));
        ASSERT_TRUE(r.opened) << r.status.GetErrorString();
        int size = 0;
        std::vector<unsigned char> back;
        ASSERT_TRUE(r.io.FieldReadBegin("Raw"));
        // The loop ends by the number of values left, not by a known number of pieces. Each read
        // returns one value with its own size, and joined in file order they must give back the
        // original bytes.
        while (r.io.FieldReadGetRemain() > 0)
        {
            const unsigned char* piece = static_cast<const unsigned char*>(r.io.FieldReadR(&size));
            ASSERT_NE(piece, nullptr);
            back.insert(back.end(), piece, piece + size);
        }
        r.io.FieldReadEnd();
        EXPECT_EQ(back, raw);
        const void* got = nullptr;
        got = r.io.FieldReadR("One", &size);
        ASSERT_EQ(size, 1);
        EXPECT_EQ(*static_cast<const unsigned char*>(got), raw[0]);
        EXPECT_EQ(r.io.FieldReadT("Time").Get(), 141120000LL * 3 / 2);
        DezTimeSpan span = r.io.FieldReadTS("Span");
        EXPECT_EQ(span.GetStart().Get(), 5);
        EXPECT_EQ(span.GetStop().Get(), 141120000LL);
        // size still holds 1 from the read of "One", so the 0 expected below shows that a missing
        // field resets it as well as returning null.
        EXPECT_EQ(r.io.FieldReadR("Missing", &size), nullptr);
        EXPECT_EQ(size, 0);
    }
}

TEST(DezFieldReader, TimesInOldSectionsAreSeconds)
{
    for (Form form : {Form::Binary32, Form::Ascii})
    {
        SCOPED_TRACE(FormName(form));
        Bytes bytes = WriteFile(form,
                                [](DezIO& io)
                                {
                                    // A section of version 2000 stores seconds.
                                    io.GetImpl()->mSectionVersions[0] = 2000;
                                    io.FieldWriteT("Time", DezTime(141120000LL * 3 / 2));
                                });
        DezIO::BinaryType type = WidthOf(form);
        // The text header still names the newer version, so the reader would take the seconds for
        // the newer unit. Both places are replaced by text of the same length, 5 and 16
        // characters, so nothing after them moves. If either were absent, replace would throw
        // because find gives npos.
        if (form == Form::Ascii)
        {
            std::string text(bytes.begin(), bytes.end());
            text.replace(text.find("7.7.0"), 5, "2.0.0");
            text.replace(text.find("DEZVersion: 7700"), 16, "DEZVersion: 2000");
            bytes.assign(text.begin(), text.end());
            type = DezIO::eBinary32;
        }
        ReadProject r(bytes, type);
        ASSERT_TRUE(r.opened) << r.status.GetErrorString();
        ASSERT_TRUE(r.io.FieldReadBegin("Time"));
        // The type is asked before the value is read, as reading moves the position on. The two
        // forms report different letters for the stored value, yet the same time has to come out
        // of both.
        EXPECT_EQ(r.io.FieldReadGetType(), form == Form::Ascii ? 'S' : 'D');
        EXPECT_EQ(r.io.FieldReadT().Get(), 141120000LL * 3 / 2);
    }
}

namespace
{
// A file whose large arrays sit two blocks deep and after another value, with
// records before and after them.
struct LargeArrays
{
    // The elements take 320000 bytes as doubles and 360000 bytes as ints, so records behind the
    // first array lie beyond offset 300000 when it is stored raw. The tests that damage files use
    // that number to pick out words that may point there.
    std::vector<double> doubles = std::vector<double>(40000);
    std::vector<int> ints = std::vector<int>(90000);
    LargeArrays()
    {
        // Steps of a quarter from -7 up to 9992.75 are exact in binary, so both the elements and
        // their sum can be compared without a tolerance.
        for (size_t i = 0; i < doubles.size(); ++i)
            doubles[i] = static_cast<double>(i) * 0.25 - 7.0;
        std::iota(ints.begin(), ints.end(), -5);
    }
    Bytes Write(Form form) const
    {
        return WriteFile(form,
                         [&](DezIO& io)
                         {
                             io.FieldWriteI("A", 1);
                             io.FieldWriteBegin("Block");
                             io.FieldWriteBlockBegin();
                             io.FieldWriteI("Before", 7);
                             io.FieldWriteBegin("Inner");
                             io.FieldWriteBlockBegin();
                             io.FieldWriteBegin("Values");
                             io.FieldWriteArrayD(static_cast<int>(doubles.size()), doubles.data());
                             io.FieldWriteEnd();
                             io.FieldWriteBlockEnd();
                             io.FieldWriteEnd();
                             io.FieldWriteBegin("Tail");
                             io.FieldWriteI(3);
                             io.FieldWriteArrayI(static_cast<int>(ints.size()), ints.data());
                             io.FieldWriteEnd();
                             io.FieldWriteC("After", "x");
                             io.FieldWriteBlockEnd();
                             io.FieldWriteEnd();
                             io.FieldWriteI("Z", 9);
                         });
    }
};

// Reads every field of a LargeArrays file the way a reader walks it; the sum of
// what it got.
double ReadAll(DezIO& io)
{
    // Parts that cannot be opened are skipped with plain ifs instead of asserted, so the walk also
    // works on damaged files, and an end is called only for a begin that succeeded. An intact file
    // gives 1 + 7 + 199715000 + 3 + 4049505000 + 1 + 9 = 4249220021, which is beyond int but exact
    // in a double.
    double sum = io.FieldReadI("A", 0);
    int n = 0;
    if (io.FieldReadBegin("Block"))
    {
        if (io.FieldReadBlockBegin())
        {
            sum += io.FieldReadI("Before", 0);
            if (io.FieldReadBegin("Inner"))
            {
                if (io.FieldReadBlockBegin())
                {
                    if (io.FieldReadBegin("Values"))
                    {
                        const double* values = io.FieldReadArrayD(n);
                        for (int i = 0; i < n; ++i)
                            sum += values[i];
                        io.FieldReadEnd();
                    }
                    io.FieldReadBlockEnd();
                }
                io.FieldReadEnd();
            }
            if (io.FieldReadBegin("Tail"))
            {
                sum += io.FieldReadI();
                // n still holds the count of the doubles at this point. The loop relies on the
                // getter to set it to 0 when it has no array to give.
                const int* values = io.FieldReadArrayI(n);
                for (int i = 0; i < n; ++i)
                    sum += values[i];
                io.FieldReadEnd();
            }
            // The default must not be null, because strlen needs a string. An intact file adds 1
            // here for "x".
            sum += std::strlen(io.FieldReadC("After", ""));
            io.FieldReadBlockEnd();
        }
        io.FieldReadEnd();
    }
    return sum + io.FieldReadI("Z", 0);
}

// Reads the "Tail" record of the outer block and what follows it to the file's end.
void ExpectTailToTheEnd(DezIO& io, const LargeArrays& data)
{
    // The caller must have entered "Block" and not yet left it; this function closes both the
    // block and its record. The fields before "Tail" may have been read or skipped.
    ASSERT_TRUE(io.FieldReadBegin("Tail"));
    EXPECT_EQ(io.FieldReadI(), 3);
    int n = 0;
    const int* tail = io.FieldReadArrayI(n);
    ASSERT_EQ(n, static_cast<int>(data.ints.size()));
    // The array follows another value in its record, so its place in the file need not be aligned.
    // The pointer handed out must be a multiple of 16 all the same.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tail) % 16, 0u);
    EXPECT_EQ(std::vector<int>(tail, tail + n), data.ints);
    io.FieldReadEnd();
    EXPECT_STREQ(io.FieldReadC("After", ""), "x");
    io.FieldReadBlockEnd();
    io.FieldReadEnd();
    EXPECT_EQ(io.FieldReadI("Z", 0), 9);
}
} // namespace

TEST(DezFieldReader, LargeArraysDeepInsideBlocksReadWhole)
{
    // Large value lists are read apart from the rest of their section; the records
    // around them, a large array after another value and one two blocks deep all
    // read back, and the elements are 16-byte aligned.
    const LargeArrays data;
    for (Form form : {Form::Binary32, Form::Binary64})
    {
        SCOPED_TRACE(FormName(form));
        ReadProject r(data.Write(form), WidthOf(form));
        ASSERT_TRUE(r.opened) << r.status.GetErrorString();
        DezIO& io = r.io;
        EXPECT_EQ(io.FieldReadI("A", 0), 1);
        ASSERT_TRUE(io.FieldReadBegin("Block"));
        ASSERT_TRUE(io.FieldReadBlockBegin());
        EXPECT_EQ(io.FieldReadI("Before", 0), 7);
        ASSERT_TRUE(io.FieldReadBegin("Inner"));
        ASSERT_TRUE(io.FieldReadBlockBegin());
        ASSERT_TRUE(io.FieldReadBegin("Values"));
        int n = 0;
        const double* got = io.FieldReadArrayD(n);
        ASSERT_EQ(n, static_cast<int>(data.doubles.size()));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(got) % 16, 0u);
        EXPECT_EQ(std::vector<double>(got, got + n), data.doubles);
        io.FieldReadEnd();
        io.FieldReadBlockEnd();
        io.FieldReadEnd();
        ExpectTailToTheEnd(io, data);
    }
}

TEST(DezFieldReader, DamagedRecordsAroundLargeArraysAreSafe)
{
    // Record offsets and lengths near and inside the large value lists, changed:
    // reading never reads outside what it holds (the sanitizers watch) and never
    // crashes.
    const LargeArrays data;
    for (Form form : {Form::Binary32, Form::Binary64})
    {
        SCOPED_TRACE(FormName(form));
        const Bytes bytes = data.Write(form);
        // The intact file is read once for reference. The check at the end that this sum is not 0
        // shows that ReadAll really reaches the contents and that the damaged reads below exercise
        // more than a failed open.
        const double whole = [&] {
            ReadProject r(bytes, WidthOf(form));
            return ReadAll(r.io);
        }();
        // The positions of the records' offset and length words: every place where a
        // little-endian word could point at a record, found by value.
        std::vector<size_t> places;
        // The search moves byte by byte because records start at any offset. Words near either end
        // of the file qualify by their range alone, while those in between must also exceed
        // 300000. The limit of 150 places with three changes each keeps it to 450 damaged copies
        // per form.
        for (size_t at = 0; at + 4 <= bytes.size() && places.size() < 150; ++at)
        {
            uint32_t word = 0;
            std::memcpy(&word, bytes.data() + at, 4);
            if (word > 64 && word < bytes.size() && (at < 4096 || bytes.size() - at < 4096 || word > 300000))
                places.push_back(at);
        }
        ASSERT_FALSE(places.empty());
        for (size_t place : places)
            for (uint32_t change : {1u, 17u, 0x10000u})
            {
                Bytes damaged = bytes;
                uint32_t word = 0;
                std::memcpy(&word, damaged.data() + place, 4);
                // The accepted words are above 64, so subtracting 1 or 17 leaves a plausible but
                // slightly wrong number. Subtracting 0x10000 wraps for small words: 100 becomes
                // 4294901860, far beyond the file.
                word -= change;
                std::memcpy(damaged.data() + place, &word, 4);
                ReadProject r(damaged, WidthOf(form));
                // Refusing the file is as good an outcome as reading part of it, so the sum is not
                // checked.
                if (r.opened)
                    ReadAll(r.io);
            }
        EXPECT_NE(whole, 0.0);
    }
}

TEST(DezFieldReader, AFileByPathReadsLikeTheSameBytesInMemory)
{
    // A file opened by path has its section mapped rather than read: every field,
    // the alignment of large arrays, and what a damaged file gives (or refuses) are
    // the same as from the bytes in memory.
    std::string patternText = ::testing::TempDir() + "dezfieldreadXXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's writable buffer,
    // and the path can be built only after the call.
    char* pattern = patternText.data();
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/f.dez";
    // Each call overwrites the same path. The file is closed before anyone opens it for reading,
    // as buffered bytes might otherwise not have reached it yet.
    auto save = [&](const Bytes& bytes) {
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
        std::fclose(out);
    };
    // What a read gives: NaN when the file does not open.
    auto fromFile = [&](DezIO::BinaryType width) {
        DezStatus status;
        DezIO io(width, status);
        io.Dez7Support(true);
        double sum = std::numeric_limits<double>::quiet_NaN();
        if (io.ProjectOpen(path.c_str(), nullptr, false, true))
            sum = ReadAll(io);
        // Closing comes before the next save, which truncates the file. Touching pages of a
        // mapping past the new end would otherwise raise a bus error.
        io.ProjectClose();
        return sum;
    };
    auto fromMemory = [](const Bytes& bytes, DezIO::BinaryType width) {
        ReadProject r(bytes, width);
        return r.opened ? ReadAll(r.io) : std::numeric_limits<double>::quiet_NaN();
    };
    // NaN never equals itself, so two refusals need their own test. If just one side opens the
    // file, a number is compared with NaN and the result is false.
    auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    const LargeArrays data;
    for (Form form : {Form::Binary32, Form::Binary64})
    {
        SCOPED_TRACE(FormName(form));
        const Bytes bytes = data.Write(form);
        save(bytes);
        {
            DezStatus status;
            DezIO io(WidthOf(form), status);
            io.Dez7Support(true);
            ASSERT_TRUE(io.ProjectOpen(path.c_str(), nullptr, false, true)) << status.GetErrorString();
            ASSERT_TRUE(io.FieldReadBegin("Block"));
            ASSERT_TRUE(io.FieldReadBlockBegin());
            // "Before" and "Inner" were not read, so "Tail" has to be found beyond the large array
            // of doubles without that array having been asked for.
            ExpectTailToTheEnd(io, data);
            io.ProjectClose();
        }
        const double whole = fromFile(WidthOf(form));
        EXPECT_EQ(whole, fromMemory(bytes, WidthOf(form)));
        // Offsets and lengths changed where they point at records, and the file cut short.
        int compared = 0;
        // Candidate words are chosen by the same rule as in the test for damaged records, but just
        // 40 of them and with one change each, since every damaged copy is also written to disk
        // and read twice.
        for (size_t at = 0; at + 4 <= bytes.size() && compared < 40; ++at)
        {
            uint32_t word = 0;
            std::memcpy(&word, bytes.data() + at, 4);
            if (!(word > 64 && word < bytes.size() && (at < 4096 || bytes.size() - at < 4096 || word > 300000)))
                continue;
            ++compared;
            Bytes damaged = bytes;
            word -= 17;
            std::memcpy(damaged.data() + at, &word, 4);
            save(damaged);
            EXPECT_TRUE(same(fromFile(WidthOf(form)), fromMemory(damaged, WidthOf(form)))) << "at " << at;
        }
        EXPECT_GT(compared, 0);
        // Keeps the first half of the bytes, so the end of the file is missing. Whether such a
        // file is refused or read in part is left open; both ways of opening have to agree.
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
        save(cut);
        EXPECT_TRUE(same(fromFile(WidthOf(form)), fromMemory(cut, WidthOf(form))));
    }
    // The file goes first, because rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(pattern);
}

TEST(DezFieldReader, LargeListsReadRecordByRecord)
{
    // Above the threshold each record's values get a block of their own and
    // nested lists read from the file; the results are the same.
    DezIOFieldList::SetPerRecordThreshold(16);
    for (Form form : {Form::Binary32, Form::Binary64})
    {
        SCOPED_TRACE(FormName(form));
        std::vector<int> values(100);
        std::iota(values.begin(), values.end(), 0);
        Bytes bytes = WriteFile(form,
                                [&](DezIO& io)
                                {
                                    io.FieldWriteI("A", 1);
                                    io.FieldWriteBegin("Block");
                                    io.FieldWriteBlockBegin();
                                    io.FieldWriteC("Name", "x");
                                    io.FieldWriteBegin("Values");
                                    io.FieldWriteArrayI(100, values.data());
                                    io.FieldWriteEnd();
                                    io.FieldWriteBlockEnd();
                                    io.FieldWriteEnd();
                                });
        ReadProject r(bytes, WidthOf(form));
        ASSERT_TRUE(r.opened) << r.status.GetErrorString();
        // A field outside the block is read first, then a string and an array inside it, so both
        // the section's own list and a nested one are covered.
        EXPECT_EQ(r.io.FieldReadI("A", 0), 1);
        ASSERT_TRUE(r.io.FieldReadBegin("Block"));
        ASSERT_TRUE(r.io.FieldReadBlockBegin());
        EXPECT_STREQ(r.io.FieldReadC("Name", ""), "x");
        ASSERT_TRUE(r.io.FieldReadBegin("Values"));
        int n = 0;
        const int* got = r.io.FieldReadArrayI(n);
        ASSERT_EQ(n, 100);
        EXPECT_EQ(std::vector<int>(got, got + n), values);
    }
    // Puts the shared default back for the tests that run afterwards in this process.
    DezIOFieldList::SetPerRecordThreshold(DezIOFieldList::kPerRecordThreshold);
}
