#include "components/aw/Base/Utility/tests/processscratchfolder.h"
#include "dezwritefixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

using namespace diviva;
using namespace diviva::testing;

namespace
{
const std::string& ScratchFolder()
{
    return ProcessScratchFolder("dezwrap");
}

struct Width
{
    DezIO::BinaryType type;
    int w;
};
const Width kWidths[] = {{DezIO::eBinary32, 4}, {DezIO::eBinary64, 8}};
} // namespace

TEST(DezBinaryRecord, IntRecordGoldenBytes)
{
    for (const Width& width : kWidths)
    {
        MemoryProject p(width.type, true);
        ASSERT_TRUE(p.created);
        const size_t P = static_cast<size_t>(p.Tell());
        p.io.FieldWriteI("A", 5);
        p.io.FieldWriteBegin("B"); // completes A
        Bytes b = p.Peek();
        const int w = width.w;
        const size_t size = static_cast<size_t>(3 * w + 1 + 1 + 5);
        EXPECT_EQ(size, w == 4 ? 19u : 31u);
        EXPECT_EQ(ReadLE(b, P, w), P + size);
        EXPECT_EQ(ReadLE(b, P + w, w), 1u);
        EXPECT_EQ(ReadLE(b, P + 2 * w, w), 5u);
        EXPECT_EQ(Slice(b, P + 3 * w, 7), (Bytes{0x01, 0x41, 0x49, 0x05, 0x00, 0x00, 0x00}));
        EXPECT_EQ(p.status.GetCode(), DezStatus::eSuccess);
    }
}

TEST(DezBinaryRecord, NestedListsAndNullRecords)
{
    for (const Width& width : kWidths)
    {
        const int w = width.w;
        MemoryProject p(width.type, true);
        const size_t P = static_cast<size_t>(p.Tell());
        // A record with neither values nor nested list.
        p.io.FieldWriteBegin("Empty");
        p.io.FieldWriteEnd();
        const size_t Q = static_cast<size_t>(p.Tell());
        // A record whose nested list is empty: only the null record.
        p.io.FieldWriteBegin("P");
        p.io.FieldWriteBlockBegin();
        p.io.FieldWriteBlockEnd();
        p.io.FieldWriteEnd();
        const size_t R = static_cast<size_t>(p.Tell());
        // A parent with one child and no values.
        p.io.FieldWriteBegin("Q");
        p.io.FieldWriteBlockBegin();
        p.io.FieldWriteI("C", 1);
        p.io.FieldWriteBlockEnd();
        p.io.FieldWriteEnd();
        const size_t S = static_cast<size_t>(p.Tell());
        p.io.FieldWriteBegin("Z");
        Bytes b = p.Peek();

        EXPECT_EQ(ReadLE(b, P, w), P + 3 * w + 1 + 5);
        EXPECT_EQ(ReadLE(b, P + w, w), 0u);
        EXPECT_EQ(ReadLE(b, P + 2 * w, w), 0u);

        const size_t nullStart = Q + 3 * w + 1 + 1;
        EXPECT_EQ(R - nullStart, static_cast<size_t>(3 * w + 1)); // 13 or 25 bytes
        EXPECT_EQ(Slice(b, nullStart, R - nullStart), Bytes(R - nullStart, 0));
        EXPECT_EQ(ReadLE(b, Q, w), R);

        // The child begins right after the parent's name; the parent ends after the null record.
        const size_t child = R + 3 * w + 1 + 1;
        EXPECT_EQ(ReadLE(b, R, w), S);
        EXPECT_EQ(ReadLE(b, R + w, w), 0u);
        EXPECT_EQ(b[child + 3 * w + 1], 'C');
        EXPECT_EQ(ReadLE(b, child, w), child + 3 * w + 2 + 5);
        EXPECT_EQ(S - ReadLE(b, child, w), static_cast<size_t>(3 * w + 1));
    }
}

TEST(DezBinaryRecord, StringsRawAndQuotedNames)
{
    MemoryProject p(DezIO::eBinary32, true);
    const size_t P = static_cast<size_t>(p.Tell());
    p.io.FieldWriteBegin("\"My Name\"");
    p.io.FieldWriteC("Model::Scene");
    p.io.FieldWriteC("SceneInfo::GlobalInfo");
    p.io.FieldWriteC("a::b::c");
    p.io.FieldWriteC("");
    p.io.FieldWriteR("xyz", 3);
    p.io.FieldWriteCH('q');
    p.io.FieldWriteEnd();
    p.io.FieldWriteBegin("Next");
    Bytes b = p.Peek();
    EXPECT_EQ(b[P + 12], 7u); // quotes dropped
    size_t at = P + 13;
    EXPECT_EQ(std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 7),
              "My Name");
    at += 7;
    auto expectString = [&](const std::string& stored)
    {
        EXPECT_EQ(b[at], 'S');
        EXPECT_EQ(ReadLE(b, at + 1, 4), stored.size());
        EXPECT_EQ(std::string(b.begin() + static_cast<long>(at) + 5,
                              b.begin() + static_cast<long>(at + 5 + stored.size())),
                  stored);
        at += 5 + stored.size();
    };
    expectString(std::string("Scene\0\1Model", 12));
    expectString(std::string("GlobalInfo\0\1SceneInfo", 21));
    expectString(std::string("b::c\0\1a", 7));
    expectString("");
    EXPECT_EQ(b[at], 'R');
    EXPECT_EQ(ReadLE(b, at + 1, 4), 3u);
    at += 8;
    EXPECT_EQ(Slice(b, at, 2), (Bytes{'C', 'q'}));
    at += 2;
    EXPECT_EQ(ReadLE(b, P + 4, 4), 6u);
    EXPECT_EQ(ReadLE(b, P + 8, 4), at - (P + 13 + 7));
}

TEST(DezBinaryRecord, ScalarCodesAndWidths)
{
    MemoryProject p(DezIO::eBinary64, true);
    const size_t P = static_cast<size_t>(p.Tell());
    p.io.FieldWriteBegin("V");
    p.io.FieldWriteByte(-2);
    p.io.FieldWriteUByte(200);
    p.io.FieldWriteShort(-3);
    p.io.FieldWriteUShort(65535);
    p.io.FieldWriteB(true);
    p.io.FieldWriteUI(0xDEADBEEF);
    p.io.FieldWriteLL(-5);
    p.io.FieldWriteULL(7);
    p.io.FieldWriteF(1.5f);
    p.io.FieldWriteD(0.25);
    p.io.FieldWriteEnd();
    p.io.FieldWriteBegin("W");
    Bytes b = p.Peek();
    size_t at = P + 25 + 1;
    const Bytes expect = {'Z',  0xFE, 'Z',  200,  'Y',  0xFD, 0xFF, 'Y', 0xFF, 0xFF, 'I',  1,    0,
                          0,    0,    'I',  0xEF, 0xBE, 0xAD, 0xDE, 'L', 0xFB, 0xFF, 0xFF, 0xFF, 0xFF,
                          0xFF, 0xFF, 0xFF, 'L',  7,    0,    0,    0,   0,    0,    0,    0,    'F',
                          0,    0,    0xC0, 0x3F, 'D',  0,    0,    0,   0,    0,    0,    0xD0, 0x3F};
    EXPECT_EQ(Slice(b, at, expect.size()), expect);
    EXPECT_EQ(ReadLE(b, P + 8, 8), 10u);
    EXPECT_EQ(ReadLE(b, P + 16, 8), expect.size());
}

TEST(DezBinaryRecord, ThirtyTwoBitPositionsNeverWrap)
{
    for (const Width& width : kWidths)
    {
        std::string path = ScratchFolder() + "/dezwrap_" + std::to_string(width.w) + ".dez";
        DezStatus status;
        DezIO io(width.type, status);
        ASSERT_TRUE(io.ProjectCreate(path.c_str(), nullptr, true, false, nullptr));
        // Jump past 4 GiB (the file stays sparse) and begin a record there.
        io.GetImpl()->Top()->Seek(0x100000010LL, DezFile::eBegin);
        io.FieldWriteI("Far", 1);
        if (width.w == 4)
        {
            EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
            EXPECT_STREQ(status.GetErrorString(), "File too large for 32-bit records");
        }
        else
        {
            EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
        }
        status.SetCode(DezStatus::eFailure, "stop"); // abandon: nothing replaces the target
        io.ProjectClose();
        EXPECT_NE(::access(path.c_str(), F_OK), 0);
    }
}

TEST(DezBinaryRecord, BigEndianFilesGetBigEndianNumbers)
{
    // Records added to an opened big-endian file (an extension section) are
    // written most significant byte first; arrays are refused there.
    MemoryProject p(DezIO::eBinary32, true, 7400);
    p.io.GetImpl()->mBigEndian = true;
    const size_t P = static_cast<size_t>(p.Tell());
    p.io.FieldWriteBegin("V");
    p.io.FieldWriteI(0x01020304);
    p.io.FieldWriteC("ab");
    p.io.FieldWriteEnd();
    p.io.FieldWriteBegin("W");
    Bytes b = p.Peek();
    const size_t end = P + 13 + 1 + 5 + 7;
    EXPECT_EQ(Slice(b, P, 12),
              (Bytes{static_cast<uint8_t>(end >> 24), static_cast<uint8_t>(end >> 16),
                     static_cast<uint8_t>(end >> 8), static_cast<uint8_t>(end), 0, 0, 0, 2, 0, 0, 0, 12}));
    EXPECT_EQ(Slice(b, P + 14, 12), (Bytes{'I', 1, 2, 3, 4, 'S', 0, 0, 0, 2, 'a', 'b'}));
    const int one[] = {1};
    p.io.FieldWriteArrayI(1, one);
    EXPECT_EQ(p.status.GetCode(), DezStatus::eFailure);
}

namespace
{
// Walks the record list at `pos` up to its null record and returns the position after
// it, or 0 when a head's end offset, value size or nested list does not add up.
size_t WalkList(const Bytes& b, size_t pos, int w, int& records)
{
    for (;;)
    {
        const uint64_t end = ReadLE(b, pos, w);
        if (end == 0)
            return pos + static_cast<size_t>(3 * w + 1);
        const size_t nested = pos + static_cast<size_t>(3 * w + 1) + b.at(pos + static_cast<size_t>(3 * w)) +
                              static_cast<size_t>(ReadLE(b, pos + static_cast<size_t>(2 * w), w));
        ++records;
        if (nested > end || (nested < end && WalkList(b, nested, w, records) != end))
            return 0;
        pos = static_cast<size_t>(end);
    }
}
} // namespace

// Record heads are completed in memory while they are near the write position and in
// the file when a long list or a large value has moved the writing on: both must give
// the same consistent heads.
TEST(DezBinaryRecord, HeadsCompletedNearAndFarFromTheWritePosition)
{
    struct Case
    {
        const char* what;
        int children;
        size_t stringBytes;
    };
    const Case cases[] = {
        {"a short nested list", 3, 0},
        {"a nested list longer than the write buffer", 20000, 0},
        {"a string value larger than the write buffer", 2, 200000},
        {"a string value just under the write buffer", 2, DezIO::InternalImpl::kStageSize - 100},
    };
    for (const Width& width : kWidths)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            MemoryProject p(width.type, true);
            const size_t P = static_cast<size_t>(p.Tell());
            p.io.FieldWriteI("First", 1);
            p.io.FieldWriteBegin("Parent");
            p.io.FieldWriteC(std::string(c.stringBytes, 'x').c_str());
            p.io.FieldWriteBlockBegin();
            for (int i = 0; i < c.children; ++i)
            {
                p.io.FieldWriteBegin("Child");
                p.io.FieldWriteI(i);
                p.io.FieldWriteD(0.5 * i);
                p.io.FieldWriteEnd();
            }
            p.io.FieldWriteBlockEnd();
            p.io.FieldWriteEnd();
            p.io.FieldWriteI("Last", 2);
            ASSERT_EQ(p.status.GetCode(), DezStatus::eSuccess);
            const Bytes b = p.Close();
            int records = 0;
            EXPECT_NE(WalkList(b, P, width.w, records), 0u);
            EXPECT_EQ(records, c.children + 3);
            const size_t last = Find(b, "Last", P);
            ASSERT_NE(last, std::string::npos);
            // The parent ends where the last record begins.
            const size_t parent = static_cast<size_t>(ReadLE(b, P, width.w));
            EXPECT_EQ(ReadLE(b, parent, width.w), last - 1 - static_cast<size_t>(3 * width.w));
            EXPECT_EQ(ReadLE(b, parent + static_cast<size_t>(width.w), width.w), 1u);
            EXPECT_EQ(ReadLE(b, parent + static_cast<size_t>(2 * width.w), width.w), 5 + c.stringBytes);
        }
}

// Writes a record `name` whose values `writeValues` writes, after a pad that starts it
// at each of the last `reach` places of the write buffer: the values must read
// `expected` (`values` of them) and the head before them give the record's end, value
// count and value-list length, whether the record fits the buffer or runs across its
// end; some place must run across it.
template <class WriteValues>
void ExpectSameAcrossTheWriteBuffer(const char* name, size_t reach, const std::string& expected, size_t values,
                                    WriteValues writeValues)
{
    const size_t valueBytes = expected.size();
    const size_t stage = DezIO::InternalImpl::kStageSize;
    int across = 0;
    for (size_t pad = stage - reach; pad < stage; ++pad)
    {
        MemoryProject p(DezIO::eBinary64, true);
        p.io.CompressArrays(false);
        p.io.FieldWriteBegin("Pad");
        p.io.FieldWriteC(std::string(pad, '-').c_str());
        p.io.FieldWriteEnd();
        p.io.FieldWriteBegin(name);
        const size_t staged = p.io.GetImpl()->mStaged;
        across += staged != 0 && staged + valueBytes > stage && staged < stage;
        const size_t head = static_cast<size_t>(p.io.GetImpl()->Here());
        writeValues(p.io);
        p.io.FieldWriteEnd();
        p.io.FieldWriteI("After", 1);
        ASSERT_EQ(p.status.GetCode(), DezStatus::eSuccess);
        const Bytes b = p.Close();
        const Bytes want(expected.begin(), expected.end());
        const auto found = std::search(b.begin(), b.end(), want.begin(), want.end());
        ASSERT_NE(found, b.end()) << "pad " << pad;
        // The head before the values: end, value count, value-list length.
        ASSERT_EQ(static_cast<size_t>(found - b.begin()), head);
        EXPECT_EQ(ReadLE(b, head - 32, 8), head + valueBytes) << "pad " << pad;
        EXPECT_EQ(ReadLE(b, head - 24, 8), values) << "pad " << pad;
        EXPECT_EQ(ReadLE(b, head - 16, 8), valueBytes) << "pad " << pad;
    }
    EXPECT_GT(across, 0);
}

// A string value is stored as its name, 0x00, 0x01 and its "Class" when it reads
// "Class::Name" (the first "::" counts). A record is composed in the write buffer when
// it has room and written in pieces when it runs across the buffer's end: the bytes
// must be the same both ways, for every place of colons, and so must a vector of
// doubles and the record's value count and length.
TEST(DezBinaryRecord, ClassPrefixedStringsSameInAndAcrossTheWriteBuffer)
{
    const char* const strings[] = {"",      ":",       "::",      ":::", "a:b",          "a::",
                                   "::b",   "Model::", "x:::y",   "a:b::c::d", "Model::Scene", "p:q:r"};
    std::string expected;
    for (const char* text : strings)
    {
        const std::string s(text);
        const size_t sep = s.find("::");
        const std::string stored =
            sep == std::string::npos ? s : s.substr(sep + 2) + std::string("\0\1", 2) + s.substr(0, sep);
        expected += 'S';
        for (int i = 0; i < 4; ++i)
            expected += static_cast<char>((stored.size() >> (8 * i)) & 0xFF);
        expected += stored;
    }
    const double vector[4] = {1.5, -2.0, 1e300, 0.25};
    for (const double v : vector)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &v, 8);
        expected += 'D';
        for (int i = 0; i < 8; ++i)
            expected += static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
    ExpectSameAcrossTheWriteBuffer("Strings", 700, expected, std::size(strings) + std::size(vector),
                                   [&](DezIO& io)
                                   {
                                       for (const char* text : strings)
                                           io.FieldWriteC(text);
                                       io.FieldWrite3D(vector);
                                       io.FieldWriteD(vector[3]);
                                   });
}

// A packed array that fits the write buffer is composed there in one piece; one that
// runs across the buffer's end is written in pieces, and a strided one element by
// element: the bytes (code, entry count, raw encoding, byte length, values) and the
// record's value count and length must be the same every way.
TEST(DezBinaryRecord, ArraysSameInAndAcrossTheWriteBuffer)
{
    const double matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2.5, -3, 1e-300, 1};
    const int ints[3] = {7, -1, 0x01020304};
    const double points[4][4] = {{1, 2, 3, 9}, {4, 5, 6, 9}, {7, 8, 9, 9}, {-1, -2, -3, 9}};
    std::string expected;
    auto add = [&expected](char code, size_t entries, const void* bytes, size_t size)
    {
        expected += code;
        for (const size_t v : {entries, size_t(0), size})
            for (int i = 0; i < 4; ++i)
                expected += static_cast<char>((v >> (8 * i)) & 0xFF);
        expected.append(static_cast<const char*>(bytes), size);
    };
    add('d', 16, matrix, sizeof matrix);
    add('i', 3, ints, sizeof ints);
    add('i', 0, nullptr, 0);
    double packed[12];
    for (int i = 0; i < 4; ++i)
        std::memcpy(packed + 3 * i, points[i], 3 * sizeof(double));
    add('d', 12, packed, sizeof packed);
    ExpectSameAcrossTheWriteBuffer("Vectors", 400, expected, 4,
                                   [&](DezIO& io)
                                   {
                                       io.FieldWriteArrayD(16, matrix);
                                       io.FieldWriteArrayI(3, ints);
                                       io.FieldWriteArrayI(0, ints);
                                       io.FieldWriteArrayD(4, points[0], 3, static_cast<int>(sizeof points[0]));
                                   });
}
