// Values of one field occurrence: getters, conversions, and arrays whose
// counts, lengths or streams do not fit the bytes that hold them.
#include "diviva/fileio/dezcontainer/dezfieldvalue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <locale.h>
#include <string>
#include <vector>
#include <zlib.h>

using namespace diviva;

namespace
{
/// Builds a binary value list.
struct Values
{
    std::vector<char> bytes;
    int count = 0;

    template <typename T> Values& Scalar(char code, T v)
    {
        bytes.push_back(code);
        const char* p = reinterpret_cast<const char*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
        ++count;
        return *this;
    }
    Values& Array(char code, int32_t n, int32_t encoding, const std::vector<unsigned char>& stored)
    {
        bytes.push_back(code);
        auto put = [&](int32_t v)
        { bytes.insert(bytes.end(), reinterpret_cast<char*>(&v), reinterpret_cast<char*>(&v) + 4); };
        put(n);
        put(encoding);
        put(static_cast<int32_t>(stored.size()));
        bytes.insert(bytes.end(), stored.begin(), stored.end());
        ++count;
        return *this;
    }
    bool Into(DezIOFieldInstance& in) const
    {
        return in.SetBufferValues(count, static_cast<int>(bytes.size()), bytes.data(), false, false);
    }
};

std::vector<unsigned char> Deflate(const void* data, size_t size)
{
    uLongf room = compressBound(static_cast<uLong>(size));
    std::vector<unsigned char> out(room);
    compress(out.data(), &room, static_cast<const Bytef*>(data), static_cast<uLong>(size));
    out.resize(room);
    return out;
}
} // namespace

TEST(DezFieldValue, ScalarConversions)
{
    Values v;
    v.Scalar('L', static_cast<long long>(0x123456789ALL))
        .Scalar('I', 7)
        .Scalar('F', 1e-38f)
        .Scalar('F', 1e-37f)
        .Scalar('D', 1e-308)
        .Scalar('C', 'k');
    DezIOFieldInstance in;
    ASSERT_TRUE(v.Into(in));
    EXPECT_EQ(in.GetValueCount(), 6);
    EXPECT_EQ(in.GetValueI(0, false), 0x3456789A); // the low 32 bits
    EXPECT_EQ(in.GetValueD(1, false), 0.0);        // an int is no double
    EXPECT_EQ(in.GetValueF(2, false), 0.0f);       // below 2^-125
    EXPECT_EQ(in.GetValueF(3, false), 1e-37f);
    EXPECT_EQ(in.GetValueD(4, false), 0.0);
    EXPECT_EQ(in.GetValueCH(5, false), 'k');
    EXPECT_EQ(in.GetValueCH(1, false), 0);
    EXPECT_EQ(in.GetValueType(6), 'S');
    EXPECT_EQ(in.GetValueI(6, false), 0);
    EXPECT_EQ(in.GetValueLL(5, false), 0); // 8 bytes from a one-byte value at the end: not read
    EXPECT_STREQ(in.GetValueC(1, false), "");
}

TEST(DezFieldValue, OffsetsForManyValues)
{
    for (int n : {1, 8, 9, 60})
    {
        Values v;
        for (int k = 0; k < n; ++k)
            v.Scalar('I', k * 3);
        v.Array('i', 1, 0, {1, 0, 0, 0});
        v.Scalar('I', 99);
        DezIOFieldInstance in;
        ASSERT_TRUE(v.Into(in));
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(in.GetValueI(k, false), k * 3);
        EXPECT_EQ(in.GetValueType(n), 'i');
        EXPECT_EQ(in.GetValueI(n + 1, false), 99); // found after the array's bytes
    }
}

TEST(DezFieldValue, MalformedValueListsAreRefused)
{
    Values unknown;
    unknown.Scalar('Q', 1);
    DezIOFieldInstance a;
    EXPECT_FALSE(unknown.Into(a));
    // A count the bytes cannot hold: refused before anything is sized by it.
    DezIOFieldInstance b;
    char two[2] = {'C', 1};
    EXPECT_FALSE(b.SetBufferValues(1000000000, 2, two, false, false));
    // A value starting past the list.
    Values cut;
    cut.Scalar('I', 1);
    DezIOFieldInstance c;
    EXPECT_FALSE(c.SetBufferValues(2, static_cast<int>(cut.bytes.size()), cut.bytes.data(), false, false));
}

TEST(DezFieldValue, ArraysRawCompressedAndHostile)
{
    std::vector<int> ints = {1, -2, 3, 40000};
    std::vector<unsigned char> raw(reinterpret_cast<unsigned char*>(ints.data()),
                                   reinterpret_cast<unsigned char*>(ints.data()) + 16);
    std::vector<unsigned char> z = Deflate(ints.data(), 16);
    std::vector<unsigned char> empty = Deflate("", 0);
    Values v;
    v.Array('i', 4, 0, raw)          // 0 raw
        .Array('i', 4, 1, z)         // 1 zlib
        .Array('i', 5, 0, raw)       // 2 raw, length != count * size
        .Array('i', 8, 1, z)         // 3 stream shorter than the count needs
        .Array('i', 2, 1, z)         // 4 stream longer than the count allows
        .Array('i', 0, 0, {})        // 5 raw, count 0
        .Array('i', 0, 1, empty)     // 6 zlib inflating to nothing
        .Array('i', 500000000, 1, z) // 7 a count far beyond what the stream can inflate to
        .Array('i', 4, 2, raw);      // 8 unknown encoding
    DezIOFieldInstance in;
    ASSERT_TRUE(v.Into(in));
    auto a = in.GetValueArrayI(0, false, nullptr);
    ASSERT_EQ(a.mCount, 4);
    EXPECT_EQ(std::vector<int>(a.mValues, a.mValues + 4), ints);
    a = in.GetValueArrayI(1, false, nullptr);
    ASSERT_EQ(a.mCount, 4);
    EXPECT_EQ(std::vector<int>(a.mValues, a.mValues + 4), ints);
    // A stored count that differs from the elements held keeps those both give and
    // says so; the count stored and the count kept are handed to the field reader.
    struct Case
    {
        int index;
        int count;
        bool null;
        long long declared; ///< -2: the counts agree
    } cases[] = {{2, 4, false, 5}, {3, 4, false, 8},  {4, 2, false, 2},         {5, 0, false, -2},
                 {6, 0, false, -2}, {7, 4, false, 500000000}, {8, 0, false, -2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        in.mCountMismatch = false;
        a = in.GetValueArrayI(c.index, false, nullptr);
        EXPECT_EQ(a.mCount, c.count);
        EXPECT_EQ(a.mValues == nullptr, c.null);
        EXPECT_EQ(in.mCountMismatch, c.declared != -2);
        if (c.declared != -2)
        {
            EXPECT_EQ(in.mDeclaredCount, c.declared);
            EXPECT_EQ(in.mHeldCount, c.index == 4 ? 4 : c.count);
        }
        if (!c.null)
        {
            EXPECT_EQ(std::vector<int>(a.mValues, a.mValues + c.count),
                      std::vector<int>(ints.begin(), ints.begin() + c.count));
            if (c.count == 0)
            {
                EXPECT_EQ(a.mValues[0], 0);
            }
        }
    }
    // A broken stream is still refused.
    std::vector<unsigned char> broken = z;
    broken[2] ^= 0x06; // a block of the reserved type
    Values spoilt;
    spoilt.Array('i', 4, 1, broken);
    DezIOFieldInstance bad;
    ASSERT_TRUE(spoilt.Into(bad));
    EXPECT_EQ(bad.GetValueArrayI(0, false, nullptr).mValues, nullptr);
    // Big-endian lists reverse every element.
    Values be;
    std::vector<unsigned char> swapped = {0, 0, 0, 1, 0, 0, 1, 0};
    be.bytes = {'i', 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 8};
    be.bytes.insert(be.bytes.end(), swapped.begin(), swapped.end());
    be.count = 1;
    DezIOFieldInstance bin;
    ASSERT_TRUE(bin.SetBufferValues(1, static_cast<int>(be.bytes.size()), be.bytes.data(), true, false));
    a = bin.GetValueArrayI(0, true, nullptr);
    ASSERT_EQ(a.mCount, 2);
    EXPECT_EQ(a.mValues[0], 1);
    EXPECT_EQ(a.mValues[1], 256);
}

TEST(DezFieldValue, StringsAndRawValues)
{
    std::vector<char> list;
    auto addString = [&](const std::string& s, char code)
    {
        list.push_back(code);
        int32_t n = static_cast<int32_t>(s.size());
        list.insert(list.end(), reinterpret_cast<char*>(&n), reinterpret_cast<char*>(&n) + 4);
        list.insert(list.end(), s.begin(), s.end());
    };
    addString(std::string("Cube\0\1Model", 11), 'S');
    addString(std::string("abc\0def", 7), 'S');
    addString("xyz", 'R');
    DezIOFieldInstance in;
    ASSERT_TRUE(in.SetBufferValues(3, static_cast<int>(list.size()), list.data(), false, false));
    EXPECT_STREQ(in.GetValueC(0, false), "Model::Cube");
    EXPECT_STREQ(in.GetValueC(1, false), "abc");
    int size = 0;
    const void* raw = in.GetValueR(2, false, &size);
    ASSERT_EQ(size, 3);
    EXPECT_EQ(std::memcmp(raw, "xyz", 3), 0);

    // A raw length running past the list hands out only the bytes present.
    std::vector<char> cut = {'R', 100, 0, 0, 0, 'a', 'b'};
    DezIOFieldInstance c;
    ASSERT_TRUE(c.SetBufferValues(1, 7, cut.data(), false, false));
    raw = c.GetValueR(0, false, &size);
    EXPECT_EQ(size, 2);
    EXPECT_STREQ(c.GetValueC(0, false), ""); // not a string
}

// Short results are kept in the instance, longer ones in an allocated block: one
// instance read in turn across that boundary, strings and arrays, hands out each
// value whole every time.
TEST(DezFieldValue, ResultsShortAndLongAlternate)
{
    Values v;
    std::vector<std::string> strings;
    for (size_t length : {0, 1, 46, 47, 48, 49, 200})
    {
        std::string s(length, 'a');
        for (size_t k = 0; k < length; ++k)
            s[k] = static_cast<char>('a' + k % 26);
        strings.push_back(s);
        v.bytes.push_back('S');
        const int32_t n = static_cast<int32_t>(s.size());
        const char* head = reinterpret_cast<const char*>(&n);
        v.bytes.insert(v.bytes.end(), head, head + 4);
        v.bytes.insert(v.bytes.end(), s.begin(), s.end());
        ++v.count;
    }
    // Big-endian arrays are always copied out: 4 and 40 doubles, either side of the boundary.
    std::vector<double> shortArray{1, 2, 3, 4};
    std::vector<double> longArray(40);
    for (size_t k = 0; k < longArray.size(); ++k)
        longArray[k] = 0.5 * static_cast<double>(k);
    Values be;
    for (const std::vector<double>* a : {&shortArray, &longArray})
    {
        be.bytes.push_back('d');
        auto put = [&](uint32_t x)
        {
            for (int b = 3; b >= 0; --b)
                be.bytes.push_back(static_cast<char>((x >> (8 * b)) & 0xFF));
        };
        put(static_cast<uint32_t>(a->size()));
        put(0);
        put(static_cast<uint32_t>(a->size() * 8));
        for (double d : *a)
        {
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            for (int b = 7; b >= 0; --b)
                be.bytes.push_back(static_cast<char>((bits >> (8 * b)) & 0xFF));
        }
        ++be.count;
    }
    DezIOFieldInstance in;
    ASSERT_TRUE(v.Into(in));
    DezIOFieldInstance arrays;
    const int beSize = static_cast<int>(be.bytes.size());
    ASSERT_TRUE(arrays.SetBufferValues(be.count, beSize, be.bytes.data(), true, false));
    for (int round = 0; round < 2; ++round)
    {
        for (int i : {6, 0, 5, 1, 4, 2, 3, 6, 1})
            EXPECT_EQ(std::string(in.GetValueC(i, false)), strings[static_cast<size_t>(i)]) << i;
        for (int i : {1, 0, 1, 0})
        {
            const std::vector<double>& want = i ? longArray : shortArray;
            DezIOFieldArray<double> got = arrays.GetValueArrayD(i, true, nullptr);
            ASSERT_EQ(got.mCount, static_cast<int>(want.size()));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(got.mValues) % 16, 0u);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), got.mValues)) << i;
        }
    }
}

TEST(DezFieldValue, ValuesReadInBulkAsOneByOne)
{
    // Lists of one fixed-size kind keep no offsets; any other list does. Every list
    // reads alike value by value and in bulk, little- and big-endian.
    const double tiny = 0x1p-1021; // the smallest magnitude kept
    const std::vector<double> doubles = {0.0, -0.0, 1.5, tiny, -tiny, std::nextafter(tiny, 0.0), 0x1p-1022,
                                         0x1p-1074, 1e300, HUGE_VAL, -HUGE_VAL, std::nan(""), 3.0};
    std::vector<std::pair<const char*, Values>> lists;
    Values uniformD;
    for (double d : doubles)
        uniformD.Scalar('D', d);
    lists.emplace_back("doubles", uniformD);
    Values uniformI;
    for (int i = 0; i < 12; ++i)
        uniformI.Scalar('I', i * 1000 - 5000);
    lists.emplace_back("ints", uniformI);
    Values mixed = uniformD;
    mixed.Scalar('I', 42).Scalar('L', 7LL).Scalar('F', 0.5f).Scalar('C', 'x').Scalar('Y', int16_t(-3));
    mixed.Scalar('D', 2.5).Scalar('D', -1.0);
    lists.emplace_back("mixed", mixed);
    Values sameWidth = uniformD; // one value of the same width but another kind
    sameWidth.bytes[9 * 4] = 'L';
    lists.emplace_back("same width, other kind", sameWidth);
    // Other kinds whose widths add up to the same total: "I" and a string of 8 bytes
    // in place of two doubles (the string's length only reads little-endian).
    Values sameTotal;
    for (int k = 0; k < 13; ++k)
    {
        if (k == 4)
        {
            sameTotal.Scalar('I', 9).Scalar('S', int32_t(8));
            sameTotal.bytes.insert(sameTotal.bytes.end(), {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
            ++k;
            continue;
        }
        sameTotal.Scalar('D', k * 1.0);
    }
    ASSERT_EQ(sameTotal.bytes.size(), 13u * 9u);
    lists.emplace_back("same total", sameTotal);
    Values trailing = uniformD; // a byte after the last value
    trailing.bytes.push_back('D');
    lists.emplace_back("trailing byte", trailing);
    // Arrays as DEZ 5 files keep them: every value with its own code, doubles, ints,
    // and floats or long ints where a writer chose them.
    Values uniformF;
    for (double d : doubles)
        uniformF.Scalar('F', static_cast<float>(d));
    lists.emplace_back("floats", uniformF);
    Values uniformL;
    for (int i = 0; i < 12; ++i)
        uniformL.Scalar('L', (0x3ffLL << 52) + i); // the bits of doubles near 1, yet read as 0
    lists.emplace_back("long ints", uniformL);
    Values lastOther = uniformD; // the last value of another kind
    lastOther.Scalar('I', 17);
    lists.emplace_back("last value an int", lastOther);

    auto same = [](double a, double b)
    { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); };
    for (const auto& [name, list] : lists)
        for (bool bigEndian : {false, true})
        {
            if (bigEndian && std::string(name) == "same total")
                continue;
            SCOPED_TRACE(std::string(name) + (bigEndian ? " big-endian" : ""));
            DezIOFieldInstance in;
            ASSERT_TRUE(in.SetBufferValues(list.count, static_cast<int>(list.bytes.size()), list.bytes.data(),
                                           bigEndian, false));
            const int n = in.GetValueCount();
            ASSERT_EQ(n, list.count);
            // Whole lists, tails and runs that stop before the end.
            for (auto [first, last] : {std::pair{0, n}, {3, n}, {2, n - 2}, {n - 1, n}})
            {
                std::vector<double> d(size_t(last - first));
                std::vector<int> i(size_t(last - first));
                in.GetValuesInto(first, last - first, bigEndian, d.data());
                in.GetValuesInto(first, last - first, bigEndian, i.data());
                for (int k = first; k < last; ++k)
                {
                    EXPECT_TRUE(same(d[size_t(k - first)], in.GetValueD(k, bigEndian))) << first << ": " << k;
                    EXPECT_EQ(i[size_t(k - first)], in.GetValueI(k, bigEndian)) << first << ": " << k;
                }
            }
        }

    // The list of other kinds keeps its own offsets.
    DezIOFieldInstance other;
    ASSERT_TRUE(sameTotal.Into(other));
    EXPECT_EQ(other.GetValueI(4, false), 9);
    EXPECT_STREQ(other.GetValueC(5, false), "abcdefgh");
    std::vector<double> tail(7);
    other.GetValuesInto(6, 7, false, tail.data());
    EXPECT_EQ(tail, (std::vector<double>{6, 7, 8, 9, 10, 11, 12}));

    // What the little-endian doubles read as: magnitudes below 2^-1021 are zero.
    DezIOFieldInstance in;
    ASSERT_TRUE(uniformD.Into(in));
    std::vector<double> d(doubles.size());
    in.GetValuesInto(0, static_cast<int>(d.size()), false, d.data());
    const std::vector<double> expected = {0.0, -0.0, 1.5, tiny, -tiny, 0.0, 0.0, 0.0, 1e300, HUGE_VAL, -HUGE_VAL};
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(d[k], expected[k]) << k;
    EXPECT_TRUE(std::isnan(d[11]));
    EXPECT_EQ(in.GetValueType(12), 'D');
    EXPECT_EQ(in.GetValueType(13), 'S');
}

// ASCII values read as the C library reads them in the "C" locale, whatever locale the
// calling thread has: a decimal comma locale must not cut "1.5" to 1.
TEST(DezFieldValue, AsciiNumbersIgnoreTheLocale)
{
    struct Case
    {
        const char* token;
        double real;
        long long integer;
    };
    const Case cases[] = {
        {"1.5", 1.5, 1},        {"+1.5", 1.5, 1},       {"  7", 7.0, 7}, {"7abc", 7.0, 7}, {"0x10", 16.0, 0},
        {"-2.5e2", -250.0, -2}, {"1e999", HUGE_VAL, 1}, {"abc", 0.0, 0}, {"-1", -1.0, -1}, {"1e-400", 0.0, 1},
    };
    DezIOFieldInstance in;
    for (const Case& c : cases)
        in.AddValue(c.token);
    locale_t comma = static_cast<locale_t>(nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (!comma)
            comma = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
    const locale_t previous = comma ? uselocale(comma) : static_cast<locale_t>(nullptr);
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
    {
        const Case& c = cases[i];
        EXPECT_EQ(in.GetValueD(i, false), c.real) << c.token;
        EXPECT_EQ(in.GetValueF(i, false), static_cast<float>(c.real)) << c.token;
        EXPECT_EQ(in.GetValueLL(i, false), c.integer) << c.token;
        EXPECT_EQ(in.GetValueI(i, false), static_cast<int>(c.integer)) << c.token;
        // strtoull's way: a minus negates modulo 2^64.
        EXPECT_EQ(in.GetValueULL(i, false), static_cast<unsigned long long>(c.integer)) << c.token;
    }
    if (comma)
    {
        uselocale(previous);
        freelocale(comma);
    }
}

// Record heads are loaded whole when stored in the machine's order: every width, in
// both orders, gives the number the bytes spell, most significant byte first for
// big-endian and last for little-endian.
TEST(DezFieldValue, UnsignedNumbersOfEveryWidthAndOrder)
{
    const unsigned char bytes[8] = {0x01, 0x82, 0x03, 0xF4, 0x05, 0x96, 0x07, 0xE8};
    for (int width = 1; width <= 8; ++width)
        for (bool bigEndian : {false, true})
        {
            SCOPED_TRACE(std::to_string(width) + (bigEndian ? " big" : " little"));
            uint64_t expected = 0;
            for (int i = 0; i < width; ++i)
            {
                const uint64_t byte = bytes[i];
                expected |= bigEndian ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
            }
            EXPECT_EQ(DezLoadUnsigned(bytes, width, bigEndian), expected);
        }
}
