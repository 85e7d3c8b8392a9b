/*
 * Checks what DezIO's field writer puts into a project by writing fields into a MemoryProject and
 * comparing the text or bytes that result. Text cases go through AsciiOf. Binary cases note the
 * position before the first field and read record and array heads at fixed offsets from it. The
 * later cases compare two routes to the same file, such as bulk and single writes, or arrays
 * deflated ahead and in place, and require equal bytes. There, arrays are announced before they
 * are written, and the announcements are dropped before the bytes are read. DezDeflateAhead and
 * DezIOFieldZlib are also run on their own.
 */
#include "dezwritefixture.h"
#include "diviva/fileio/dezcontainer/dezdeflateaheadimpl.h"
#include "diviva/fileio/dezcontainer/dezfieldzlib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <zlib.h>

using namespace diviva;
using namespace diviva::testing;

namespace
{
/// Text written by `body` into the main section of an ASCII project.
std::string AsciiOf(const std::function<void(DezIO&)>& body, bool dez7 = false,
                    DezStatus::EStatusCode expect = DezStatus::eSuccess)
{
    // The binary flag is false, so the project is text whatever the binary type says; `dez7`
    // decides whether arrays may be written and how long a line of values may grow.
    MemoryProject p(DezIO::eBinary32, false, 7400, dez7);
    EXPECT_TRUE(p.created);
    // Creating the project already writes a header, so the text is measured before `body` runs and
    // only what comes after it is returned.
    std::string before = p.Text();
    body(p.io);
    EXPECT_EQ(p.status.GetCode(), expect) << p.status.GetErrorString();
    return p.Text().substr(before.size());
}

/// Opens one level of blocks so that fields are written at depth 1.
void AtDepth(DezIO& io, int depth)
{
    // The blocks are left open on purpose of the expected texts: a case at depth 1 begins with "L:
    // {" and shows no brace closing it. Depth 0 writes nothing.
    for (int i = 0; i < depth; ++i)
    {
        io.FieldWriteBegin("L");
        io.FieldWriteBlockBegin();
    }
}

// Inflates one stored stream. The 16 spare bytes let a stream slightly longer than `expected`
// inflate whole, so that it shows up as a wrong size in the caller's check. The check on the zlib
// result does not stop the function, so callers compare the size before they compare the contents.
Bytes Inflate(const Bytes& in, size_t expected)
{
    Bytes out(expected + 16);
    uLongf len = static_cast<uLongf>(out.size());
    int rc = uncompress(out.data(), &len, in.data(), static_cast<uLong>(in.size()));
    EXPECT_EQ(rc, Z_OK);
    out.resize(len);
    return out;
}
} // namespace

TEST(DezAsciiSyntax, FieldLinesValuesAndEscapes)
{
    EXPECT_EQ(AsciiOf(
                  [](DezIO& io)
                  {
                      AtDepth(io, 1);
                      io.FieldWriteI("Version", 232);
                  }),
              "L:  {\n\tVersion: 232\n");

    EXPECT_EQ(AsciiOf(
                  [](DezIO& io)
                  {
                      // Float text drops what lies below its precision: 0.1f gives 0.1 without the
                      // digits of its binary error, and 1e-7f gives 0. The sign survives that
                      // rounding, so -1e-7f gives -0.
                      io.FieldWriteBegin("F");
                      for (float f : {1.5f, 2.0f, 0.0f, -0.25f, 0.1f, 1e-7f, -1e-7f})
                          io.FieldWriteF(f);
                      io.FieldWriteEnd();
                  }),
              "F: 1.5,2,0,-0.25,0.1,0,-0\n");

    EXPECT_EQ(AsciiOf(
                  [](DezIO& io)
                  {
                      // Doubles keep 15 significant digits, so a third ends after fifteen 3s and
                      // does not read back to the same bits. Whole numbers lose the decimal point,
                      // and 1e20 goes to exponent form.
                      io.FieldWriteBegin("D");
                      for (double d : {3.0, 0.1, 1e20, 1.0 / 3.0})
                          io.FieldWriteD(d);
                      io.FieldWriteEnd();
                  }),
              "D: 3,0.1,1e+20,0.333333333333333\n");

    EXPECT_EQ(AsciiOf(
                  [](DezIO& io)
                  {
                      // Quotes, line feeds and carriage returns become &quot;, &lf; and &cr;,
                      // since raw ones would end the string or the line. A later string is
                      // preceded by a comma and a space, a later number or character by a comma
                      // alone, and a character gets no quotes around it.
                      io.FieldWriteBegin("S");
                      io.FieldWriteC("a\"b");
                      io.FieldWriteC("x\ny\r");
                      io.FieldWriteI(1);
                      io.FieldWriteCH('"');
                      io.FieldWriteEnd();
                  }),
              "S: \"a&quot;b\", \"x&lf;y&cr;\",1,&quot;\n");

    EXPECT_EQ(AsciiOf(
                  [](DezIO& io)
                  {
                      // Values at the edge of their types show that each call keeps its own width
                      // and sign: 65535 and 4294967295 must not turn negative, and -9000000000
                      // does not fit in 32 bits. A bool is written as 1.
                      io.FieldWriteBegin("I");
                      io.FieldWriteByte(-3);
                      io.FieldWriteUByte(250);
                      io.FieldWriteShort(-7);
                      io.FieldWriteUShort(65535);
                      io.FieldWriteUI(4294967295u);
                      io.FieldWriteLL(-9000000000LL);
                      io.FieldWriteULL(18446744073709551615ULL);
                      io.FieldWriteB(true);
                      io.FieldWriteEnd();
                  }),
              "I: -3,250,-7,65535,4294967295,-9000000000,18446744073709551615,1\n");
}

TEST(DezAsciiSyntax, FieldNamesBlocksAndComments)
{
    EXPECT_EQ(AsciiOf(
                  [](DezIO& io)
                  {
                      // A name with a space is put in quotes. A name that has a quote on one side
                      // only ends up with one on both, and a name already quoted is not quoted
                      // again.
                      io.FieldWriteI("Scene Info", 1);
                      io.FieldWriteI("ab\"", 2);
                      io.FieldWriteI("\"cd", 3);
                      io.FieldWriteI("\"ok\"", 4);
                  }),
              "\"Scene Info\": 1\n\"ab\": 2\n\"cd\": 3\n\"ok\": 4\n");

    EXPECT_EQ(AsciiOf(
                  [](DezIO& io)
                  {
                      AtDepth(io, 1);
                      // A block opened after values continues their line, and its fields go one
                      // tab deeper. The FieldWriteEnd after FieldWriteBlockEnd adds no text,
                      // because the closing brace has already ended the line.
                      io.FieldWriteBegin("Model");
                      io.FieldWriteLL(12345);
                      io.FieldWriteC("Model::Scene");
                      io.FieldWriteC("Null");
                      io.FieldWriteBlockBegin();
                      io.FieldWriteC("Type", "Null");
                      io.FieldWriteBlockEnd();
                      io.FieldWriteEnd();
                  }),
              "L:  {\n\tModel: 12345, \"Model::Scene\", \"Null\" {\n\t\tType: \"Null\"\n\t}\n");

    EXPECT_EQ(AsciiOf(
                  [](DezIO& io)
                  {
                      // An empty comment writes a bare line break without the semicolon, while a
                      // comment with text is indented to the current depth and starts with one.
                      io.WriteComments("");
                      AtDepth(io, 1);
                      io.WriteComments("abc");
                  }),
              "\nL:  {\n\t;abc\n");

    EXPECT_EQ(AsciiOf(
                  [](DezIO& io)
                  {
                      // The third argument of FieldWriteObjectBegin becomes a Type field inside
                      // the block, and a null one leaves that line out. The last call opens a
                      // block while no field is open: it adds no text, and the status must still
                      // be success, as AsciiOf checks it.
                      io.FieldWriteObjectBegin("Model", "Model::Scene", "Null");
                      io.FieldWriteObjectEnd();
                      io.FieldWriteObjectBegin("Obj", "X", nullptr);
                      io.FieldWriteObjectEnd();
                      io.FieldWriteBlockBegin("ignored");
                  }),
              "Model: \"Model::Scene\" {\n\tType: \"Null\"\n}\nObj: \"X\" {\n}\n");
}

TEST(DezAsciiSyntax, ArraysAndRawValues)
{
    const int ints[] = {1, 2, 3};
    EXPECT_EQ(AsciiOf(
                  [&](DezIO& io)
                  {
                      // An array's text form opens a block of its own after the element count,
                      // with the values in a field "a" one level deeper. The closing brace is
                      // followed by a space before the line break.
                      AtDepth(io, 2);
                      io.FieldWriteBegin("Indexes");
                      io.FieldWriteArrayI(3, ints);
                      io.FieldWriteEnd();
                  },
                  true),
              "L:  {\n\tL:  {\n\t\tIndexes: *3 {\n\t\t\ta: 1,2,3\n\t\t} \n");

    const double pts[] = {1, 2, 3, 4.5, 5, 6};
    EXPECT_EQ(AsciiOf(
                  [&](DezIO& io)
                  {
                      // The number after the star counts single values, not items: 2 items of 3
                      // doubles give *6.
                      io.FieldWriteBegin("P");
                      io.FieldWriteArrayD(2, pts, 3);
                      io.FieldWriteEnd();
                  },
                  true),
              "P: *6 {\n\ta: 1,2,3,4.5,5,6\n} \n");

    EXPECT_EQ(AsciiOf(
                  [&](DezIO& io)
                  {
                      // A null pointer is accepted when the count is 0, and the block is still
                      // written with an empty "a" field. With a count above 0 the same pointer is
                      // an error, as the error table below shows.
                      io.FieldWriteBegin("E");
                      io.FieldWriteArrayF(0, nullptr);
                      io.FieldWriteEnd();
                  },
                  true),
              "E: *0 {\n\ta: \n} \n");

    EXPECT_EQ(AsciiOf(
                  [](DezIO& io)
                  {
                      // Each raw call becomes a base64 string of its own, with the next one on a
                      // new line after the comma. Three bytes fill four characters, TWFu; a single
                      // byte is padded, TQ==.
                      io.FieldWriteBegin("R");
                      io.FieldWriteR("Man", 3);
                      io.FieldWriteR("M", 1);
                      io.FieldWriteEnd();
                  }),
              "R: \"TWFu\",\n \"TQ==\"\n");
}

TEST(DezAsciiSyntax, LongValueListsBreakAfterTheLineWidth)
{
    // Writes 100 numbers of 7 digits, so that each value after the first adds 8 characters with
    // its comma and the place of the break can be computed.
    auto list = [](int depth, bool dez7)
    {
        return AsciiOf(
            [&](DezIO& io)
            {
                AtDepth(io, depth);
                io.FieldWriteBegin("V");
                for (int i = 0; i < 100; ++i)
                    io.FieldWriteI(1000000 + i);
                io.FieldWriteEnd();
            },
            dez7);
    };
    // Depth 0: "V: " counts as 4; each later value 8 characters. The value that
    // passes 120 is followed by a break and 4 spaces before the next comma.
    std::string flat = list(0, false);
    size_t brk = flat.find('\n');
    // With 14 values the line counts 4 + 7 + 13 * 8 = 115, still within 120; the 15th brings it to
    // 123 and the break follows it. The comma of the 16th value comes after the break, which
    // leaves 14 commas before it.
    ASSERT_NE(brk, std::string::npos);
    EXPECT_EQ(flat.substr(brk, 6), "\n    ,");
    EXPECT_EQ(std::count(flat.begin(), flat.begin() + static_cast<long>(brk), ','), 14);

    std::string deep = list(2, false);
    // The search starts at the field itself, because the lines of the two enclosing blocks contain
    // line breaks of their own. At depth 2 the continuation is indented by 8 spaces instead of 4.
    size_t line = deep.find("V: ");
    size_t brk2 = deep.find('\n', line);
    EXPECT_EQ(deep.substr(brk2, 10), "\n        ,");

    // With DEZ 7 support the line may grow longer: by the same count the 31st value ends at 251
    // without a break, and the 32nd ends at 259 and is followed by one.
    std::string wide = list(0, true);
    size_t brk3 = wide.find('\n');
    EXPECT_EQ(std::count(wide.begin(), wide.begin() + static_cast<long>(brk3), ','), 31);
}

TEST(DezFieldWriter, ErrorTableStopsEveryLaterWrite)
{
    const int one[] = {1};
    // One faulty sequence of calls with the code and message it must leave. `dez7` and `binary`
    // choose the project it runs in, since some faults exist in one mode only: arrays are refused
    // without DEZ 7, and the raw size limits are tested in text.
    struct Case
    {
        const char* message;
        DezStatus::EStatusCode code;
        std::function<void(DezIO&)> fault;
        bool dez7;
        bool binary;
    };
    const Case cases[] = {
        {"Begin Field error: last field not closed", DezStatus::eFailure,
         [](DezIO& io)
         {
             io.FieldWriteBegin("A");
             io.FieldWriteBegin("B");
         },
         true, true},
        {"Write field error : Field not opened", DezStatus::eInvalidParameter,
         [](DezIO& io) { io.FieldWriteI(1); }, true, true},
        {"Write field error : NULL value", DezStatus::eInvalidParameter,
         [](DezIO& io)
         {
             io.FieldWriteBegin("A");
             io.FieldWriteC(static_cast<const char*>(nullptr));
         },
         true, true},
        {"Write Array Count : negative count", DezStatus::eInvalidParameter,
         [&](DezIO& io)
         {
             // A negative count is refused even though the pointer is valid, and with a message of
             // its own.
             io.FieldWriteBegin("A");
             io.FieldWriteArrayI(-1, one);
         },
         true, true},
        {"Write Field Error : NULL pointer received", DezStatus::eInvalidParameter,
         [](DezIO& io)
         {
             io.FieldWriteBegin("A");
             io.FieldWriteArrayD(2, nullptr);
         },
         true, true},
        {"Write field error : Arrays are not supported in DEZ files versions prior to 7.0",
         DezStatus::eInvalidParameter,
         [&](DezIO& io)
         {
             // The int array serves here only as a pointer that is not null. The refusal must come
             // from the missing DEZ 7 support, so its contents do not matter.
             io.FieldWriteBegin("A");
             io.FieldWriteArrayD(1, reinterpret_cast<const double*>(one));
         },
         false, true},
        {"Write Array Error : Size must be at least one", DezStatus::eInvalidParameter,
         [&](DezIO& io)
         {
             io.FieldWriteBegin("A");
             io.FieldWriteArrayI(1, one, 0);
         },
         true, true},
        {"Write Array Error : Attempt to write too many entries in the array", DezStatus::eInvalidParameter,
         [&](DezIO& io)
         {
             // `one` holds a single int, so the refusal has to come before any element is read.
             // The product of count and size must be taken in more than 32 bits, or this write
             // would pass for an empty array.
             io.FieldWriteBegin("A");
             io.FieldWriteArrayI(1 << 16, one, 1 << 16); // wraps to 0 in 32 bits
         },
         true, true},
        {"Write Array Error : Attempt to write too many entries in the array", DezStatus::eInvalidParameter,
         [&](DezIO& io)
         {
             // Here the number of entries still fits an int, but 2^29 * 8 = 2^32 bytes does not
             // fit the 4-byte length in an array head. The limit therefore has to hold for bytes
             // as well as for entries.
             io.FieldWriteBegin("A");
             // 2^29 doubles: few enough entries, but 4 GiB of bytes.
             io.FieldWriteArrayD(1 << 28, reinterpret_cast<const double*>(one), 2);
         },
         true, true},
        {"Raw data size too large for current file mode", DezStatus::eFailure,
         [](DezIO& io)
         {
             static char big[3000];
             io.FieldWriteBegin("A");
             io.FieldWriteR(big, 3000);
         },
         true, false},
        {"Raw data size too large for current file mode", DezStatus::eFailure,
         [](DezIO& io)
         {
             // One byte past the limit of 762 that applies without DEZ 7 support. The loop after
             // the table writes exactly 762 and must succeed.
             static char big[763];
             io.FieldWriteBegin("A");
             io.FieldWriteR(big, 763);
         },
         false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        MemoryProject p(DezIO::eBinary64, c.binary, 7500, c.dez7);
        ASSERT_TRUE(p.created);
        c.fault(p.io);
        EXPECT_EQ(p.status.GetCode(), c.code);
        EXPECT_STREQ(p.status.GetErrorString(), c.message);
        // The bytes are taken after the fault, because the calls before it may already have
        // written the start of field "A". From here on nothing may be added.
        Bytes after = p.Peek();
        // Closing the field, a whole new field, an array and a comment are tried in turn. None may
        // change the bytes or replace the first message, so a caller can write a long sequence and
        // check the status once at its end.
        p.io.FieldWriteEnd();
        p.io.FieldWriteI("Later", 1);
        p.io.FieldWriteArrayI(1, one);
        p.io.WriteComments("x");
        EXPECT_EQ(p.Peek(), after);
        EXPECT_STREQ(p.status.GetErrorString(), c.message);
    }
    // The raw limits themselves pass.
    for (bool dez7 : {true, false})
    {
        // Both limits are multiples of 3, so the base64 text has no padding: 2688 bytes give 3584
        // characters and 762 give 1016.
        MemoryProject p(DezIO::eBinary32, false, 7400, dez7);
        static char raw[2688];
        p.io.FieldWriteR("R", raw, dez7 ? 2688 : 762);
        EXPECT_EQ(p.status.GetCode(), DezStatus::eSuccess);
        EXPECT_EQ(p.io.GetFieldRMaxChunkSize(), dez7 ? 2688 : 762);
    }
}

TEST(DezFieldWriter, BinaryArraysRawStridedAndEmpty)
{
    MemoryProject p(DezIO::eBinary32, true, 7400);
    const size_t P = static_cast<size_t>(p.Tell());
    double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Two items of three doubles lie 32 bytes apart, so the -1 after each item is a gap that must
    // not reach the file.
    double strided[8] = {1, 2, 3, -1, 4, 5, 6, -1};
    p.io.FieldWriteBegin("M");
    p.io.FieldWriteArrayD(3, m, 3);
    p.io.FieldWriteArrayD(2, strided, 3, 32);
    p.io.FieldWriteArrayI(0, nullptr);
    p.io.FieldWriteEnd();
    // The counts in the head of "M" are read only after the next field has begun. Cases that look
    // at array heads alone do without this step.
    p.io.FieldWriteBegin("N");
    Bytes b = p.Peek();
    // With 32-bit records the head takes 13 bytes and the name "M" one more. An array then has a
    // head of 13 bytes: its type code, the element count, the encoding (0 plain, 1 zlib) and the
    // stored length, 4 bytes each for the last three.
    size_t at = P + 13 + 1;
    EXPECT_EQ(b[at], 'd');
    EXPECT_EQ(ReadLE(b, at + 1, 4), 9u);
    EXPECT_EQ(ReadLE(b, at + 5, 4), 0u);
    EXPECT_EQ(ReadLE(b, at + 9, 4), 72u);
    EXPECT_EQ(std::memcmp(b.data() + at + 13, m, 72), 0);
    // The first array takes 13 + 9 * 8 = 85 bytes, the second 13 + 6 * 8 = 61. An offset wrong
    // here would shift the checks that follow.
    at += 85;
    EXPECT_EQ(ReadLE(b, at + 1, 4), 6u);
    EXPECT_EQ(ReadLE(b, at + 9, 4), 48u);
    const double packed[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(b.data() + at + 13, packed, 48), 0);
    at += 61;
    // An array without elements still writes its whole head, with count, encoding and length all
    // 0, and counts as a value of the field.
    EXPECT_EQ(Slice(b, at, 13), (Bytes{'i', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadLE(b, P + 4, 4), 3u);
    EXPECT_EQ(ReadLE(b, P + 8, 4), 85u + 61u + 13u);
}

TEST(DezFieldWriter, CompressedArraysFollowTheThresholds)
{
    std::vector<int> ints(512);
    for (int i = 0; i < 512; ++i)
        ints[static_cast<size_t>(i)] = i * 7 - 300;
    MemoryProject p(DezIO::eBinary64, true, 7500);
    p.io.CompressArrays(true);
    EXPECT_EQ(p.io.CompressMinimumSize(), 1024);
    const size_t P = static_cast<size_t>(p.Tell());
    p.io.FieldWriteBegin("A");
    // 255 ints are 1020 bytes, just under the minimum of 1024, and stay plain. 256 ints are
    // exactly 1024 bytes and are compressed, so the minimum itself is included.
    p.io.FieldWriteArrayI(255, ints.data());
    p.io.FieldWriteArrayI(256, ints.data());
    p.io.FieldWriteEnd();
    p.io.FieldWriteBegin("B");
    Bytes b = p.Peek();
    // With 64-bit records the numbers in the head take 8 bytes each, which makes it 25 bytes
    // instead of 13. The array head keeps its 4-byte numbers.
    size_t at = P + 25 + 1;
    EXPECT_EQ(ReadLE(b, at + 1, 4), 255u);
    EXPECT_EQ(ReadLE(b, at + 5, 4), 0u);
    EXPECT_EQ(ReadLE(b, at + 9, 4), 1020u);
    at += 13 + 1020;
    EXPECT_EQ(b[at], 'i');
    EXPECT_EQ(ReadLE(b, at + 1, 4), 256u);
    EXPECT_EQ(ReadLE(b, at + 5, 4), 1u);
    size_t stored = ReadLE(b, at + 9, 4);
    EXPECT_LT(stored, 1024u);
    Bytes plain = Inflate(Slice(b, at + 13, stored), 1024);
    ASSERT_EQ(plain.size(), 1024u);
    EXPECT_EQ(std::memcmp(plain.data(), ints.data(), 1024), 0);
    // The length in the record head covers the array heads and the bytes as stored, so it counts
    // the compressed size of the second array and not its 1024 bytes.
    EXPECT_EQ(ReadLE(b, P + 16, 8), 13u + 1020u + 13u + stored);

    // Minimum size above the array, or below 1024: stored plain.
    for (int minimum : {4096, 100})
    {
        MemoryProject q(DezIO::eBinary64, true, 7500);
        q.io.CompressArrays(true);
        q.io.CompressMinimumSize(minimum);
        const size_t Q = static_cast<size_t>(q.Tell());
        q.io.FieldWriteBegin("A");
        // 500 ints are 2000 bytes, below the raised minimum of 4096. 250 ints are 1000 bytes:
        // above the requested 100 but below 1024, so a smaller setting does not bring compression
        // to smaller arrays.
        q.io.FieldWriteArrayI(minimum == 4096 ? 500 : 250, ints.data());
        q.io.FieldWriteEnd();
        EXPECT_EQ(ReadLE(q.Peek(), Q + 26 + 5, 4), 0u);
    }
}

TEST(DezFieldWriter, CompressionLevelsAndStridedStreams)
{
    // Out-of-range levels keep level 3: the stream equals the one written at level 3,
    // and zlib inflates it to the array.
    std::vector<int> ramp(4096);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<int>(i * i % 1000);
    // Returns only the compressed bytes of one array written at the given level, without its head,
    // so that streams of different levels can be compared directly.
    auto stream = [&](int level) {
        MemoryProject q(DezIO::eBinary64, true, 7500);
        q.io.CompressArrays(true);
        q.io.CompressLevel(level);
        const size_t Q = static_cast<size_t>(q.Tell());
        q.io.FieldWriteBegin("A");
        q.io.FieldWriteArrayI(4096, ramp.data());
        q.io.FieldWriteEnd();
        Bytes b = q.Peek();
        return Slice(b, Q + 26 + 13, ReadLE(b, Q + 26 + 9, 4));
    };
    const Bytes three = stream(3);
    Bytes unpacked = Inflate(three, 16384);
    ASSERT_EQ(unpacked.size(), 16384u);
    EXPECT_EQ(std::memcmp(unpacked.data(), ramp.data(), 16384), 0);
    EXPECT_LT(three.size(), 16384u);
    // Shows that the level really reaches zlib. If it were ignored, the comparison of levels 12
    // and -1 with level 3 below would pass without proving anything.
    EXPECT_NE(stream(1), stream(9));
    // To zlib itself -1 means its default level, but here it is treated like 12, as a value out of
    // range that leaves the level at 3.
    for (int level : {12, -1})
        EXPECT_EQ(stream(level), three) << level;

    DezIOFieldZlib zlib;
    zlib.CompressionLevel(12);
    // zlib refuses to start a stream at level 12, so a stream that does start shows that the value
    // was not passed on.
    EXPECT_NE(zlib.StartCompressBuffer(), nullptr);
    EXPECT_EQ(zlib.StartCompressBuffer(), nullptr); // one stream at a time

    // Level 0 and a strided float array still give a valid stream of packed elements.
    std::vector<float> xyzw(4 * 400);
    // Each fourth float is filler between the points; it must not appear among the 1200 packed
    // values.
    for (size_t i = 0; i < xyzw.size(); ++i)
        xyzw[i] = static_cast<float>(i % 4 == 3 ? -99 : i);
    MemoryProject p(DezIO::eBinary64, true, 7500);
    p.io.CompressArrays(true);
    // At level 0 zlib only wraps the data in stored blocks, so the stream is longer than the 4800
    // bytes it holds. The array must still be marked as compressed.
    p.io.CompressLevel(0);
    const size_t P = static_cast<size_t>(p.Tell());
    p.io.FieldWriteBegin("F");
    p.io.FieldWriteArrayF(400, xyzw.data(), 3, 16);
    p.io.FieldWriteEnd();
    Bytes b = p.Peek();
    size_t at = P + 26;
    EXPECT_EQ(ReadLE(b, at + 1, 4), 1200u);
    EXPECT_EQ(ReadLE(b, at + 5, 4), 1u);
    Bytes plain = Inflate(Slice(b, at + 13, ReadLE(b, at + 9, 4)), 4800);
    ASSERT_EQ(plain.size(), 4800u);
    for (size_t e = 0; e < 400; ++e)
        EXPECT_EQ(std::memcmp(plain.data() + e * 12, &xyzw[e * 4], 12), 0);

    // Without DEZ 7 support the setting reads false.
    p.io.Dez7Support(false);
    // Compression was switched on earlier in this project, so the getter has to take DEZ 7 support
    // into account and not just return the setting.
    EXPECT_FALSE(p.io.CompressArrays());
}

TEST(DezFieldWriter, RepeatedLargeArraysKeepTheStreamsOfAFreshDeflate)
{
    // Arrays from 1 MB on that equal one already deflated are written with its
    // stream: every stream must still be the one a file of that array alone holds.
    constexpr int kCount = 300000;
    std::vector<int> a(kCount);
    // The product is computed in unsigned arithmetic, where overflow wraps in a defined way, so
    // the array has the same contents on each platform with 32-bit ints.
    for (int i = 0; i < kCount; ++i)
        a[static_cast<size_t>(i)] = (i * 2654435761u) % 5000 - (i % 7 == 0 ? 9000 : 0);
    // Same size and same Adler-32 checksum, other bytes: +1, -2, +1 on three bytes.
    std::vector<int> twin = a;
    // Adler-32 keeps the sum of the bytes and the sum of its running totals. Adding 1, -2, 1 to
    // neighbours leaves the first unchanged, and the second too: with weights n, n-1 and n-2 the
    // change is n - 2(n-1) + (n-2) = 0. A lookup that trusts size and checksum alone would take
    // the twin for `a`.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(twin.data()) + 1000;
    // Looks for three bytes that can take the change without wrapping. A byte going from 255 to 0
    // would change the sums by 256 and the checksums would no longer agree.
    while (bytes[0] == 255 || bytes[1] < 2 || bytes[2] == 255)
        bytes += 3;
    ++bytes[0];
    bytes[1] = static_cast<unsigned char>(bytes[1] - 2);
    ++bytes[2];
    std::vector<int> wide(2 * size_t(kCount), -1); // a as every other int
    for (size_t i = 0; i < a.size(); ++i)
        wide[2 * i] = a[i];

    struct Write
    {
        const int* values;
        int stride;
        int level;
    };
    // In order: the array, its exact repeat, the twin, a strided array that packs to the bytes of
    // `a`, `a` at another level, and the twin again after other streams have been written. Reuse
    // is right only when both the packed bytes and the level agree.
    const Write writes[] = {{a.data(), 0, 1},     {a.data(), 0, 1}, {twin.data(), 0, 1},
                            {wide.data(), 8, 1},  {a.data(), 0, 6}, {twin.data(), 0, 1}};
    // Writes the first `n` entries of the list into one field of a new project and cuts the
    // streams out again. Each stored length leads to the next array head, so the loop depends on
    // the arrays lying back to back.
    auto streams = [&](const Write* list, size_t n) {
        MemoryProject p(DezIO::eBinary64, true, 7500);
        p.io.CompressArrays(true);
        const size_t P = static_cast<size_t>(p.Tell());
        p.io.FieldWriteBegin("A");
        for (size_t w = 0; w < n; ++w)
        {
            p.io.CompressLevel(list[w].level);
            p.io.FieldWriteArrayI(kCount, list[w].values, 1, list[w].stride);
        }
        p.io.FieldWriteEnd();
        EXPECT_EQ(p.status.GetCode(), DezStatus::eSuccess);
        Bytes b = p.Peek();
        std::vector<Bytes> out;
        for (size_t w = 0, at = P + 26; w < n; ++w)
        {
            EXPECT_EQ(ReadLE(b, at + 5, 4), 1u);
            const size_t stored = ReadLE(b, at + 9, 4);
            out.push_back(Slice(b, at + 13, stored));
            at += 13 + stored;
        }
        return out;
    };
    const std::vector<Bytes> together = streams(writes, std::size(writes));
    for (size_t w = 0; w < std::size(writes); ++w)
    {
        // The reference is a project holding this one write, where there is no earlier stream to
        // reuse.
        EXPECT_EQ(together[w], streams(&writes[w], 1)[0]) << w;
        const std::vector<int>& expected = writes[w].values == twin.data() ? twin : a;
        Bytes plain = Inflate(together[w], sizeof(int) * kCount);
        ASSERT_EQ(plain.size(), sizeof(int) * kCount) << w;
        EXPECT_EQ(std::memcmp(plain.data(), expected.data(), plain.size()), 0) << w;
    }
    // The twin and level 6 must give streams that differ from the first one. Otherwise a wrongly
    // reused stream would pass the comparison in the loop unnoticed.
    EXPECT_NE(together[0], together[2]);
    EXPECT_NE(together[0], together[4]);
}

namespace
{
/// `count` items of `size` values, `stride` bytes apart (0: packed).
template <typename T> struct ValueList
{
    const char* what;
    const T* values;
    int count;
    int size = 1;
    int stride = 0;
};

/// The file a project holds after the list went into two fields "V" (one at depth
/// 2 after a first value, one at depth 0), in one bulk call each or one call per
/// value; `open` false writes the list without opening a field.
template <typename T, typename One>
std::pair<Bytes, DezStatus::EStatusCode> ValuesFile(DezIO::BinaryType type, bool binary, bool bigEndian, bool bulk,
                                                    const ValueList<T>& list, One one, bool open = true)
{
    MemoryProject p(type, binary, 7400, false);
    EXPECT_TRUE(p.created);
    // The header holds the creation time, which differs between two files: only what
    // follows it is compared.
    const size_t header = p.Peek().size();
    // The byte order is changed only now, after the header has been written, so it affects just
    // the fields that are compared.
    p.io.GetImpl()->mBigEndian = bigEndian;
    auto write = [&] {
        if (bulk)
        {
            p.io.FieldWriteValues(list.values, list.count, list.size, list.stride);
            return;
        }
        // Without a stride the items lie directly after one another. With size 2 and a stride of
        // 12, ints 0 and 1 are written, then 3 and 4, and so on.
        const size_t step = list.stride > 0 ? size_t(list.stride) : sizeof(T) * size_t(list.size);
        const char* item = reinterpret_cast<const char*>(list.values);
        for (int i = 0; i < list.count; ++i, item += step)
            for (int k = 0; k < list.size; ++k)
                one(p.io, reinterpret_cast<const T*>(item)[k]);
    };
    if (!open)
        write();
    else
    {
        AtDepth(p.io, 2);
        p.io.FieldWriteBegin("V");
        // A value before the list makes the bulk call start in the middle of a field, so it has to
        // add to a count and a text line already begun. The second "V" covers the list as a
        // field's first values.
        p.io.FieldWriteI(7);
        write();
        p.io.FieldWriteEnd();
        for (int level = 0; level < 2; ++level)
        {
            p.io.FieldWriteBlockEnd();
            p.io.FieldWriteEnd();
        }
        p.io.FieldWriteBegin("V");
        write();
        p.io.FieldWriteEnd();
    }
    // If the file were shorter than the header measured before, the minimum gives an empty range
    // instead of a start past the end.
    const Bytes all = p.Peek();
    return {Bytes(all.begin() + static_cast<std::ptrdiff_t>(std::min(header, all.size())), all.end()),
            p.status.GetCode()};
}

/// Bulk against one call per value, in every file mode and byte order.
template <typename T, typename One> void ExpectBulkAsOneByOne(const ValueList<T>& list, One one)
{
    struct Mode
    {
        DezIO::BinaryType type;
        bool binary;
        bool bigEndian;
    };
    for (const Mode& m : {Mode{DezIO::eBinary32, true, false}, Mode{DezIO::eBinary32, true, true},
                          Mode{DezIO::eBinary64, true, false}, Mode{DezIO::eBinary64, true, true},
                          Mode{DezIO::eBinary32, false, false}})
    {
        const auto single = ValuesFile(m.type, m.binary, m.bigEndian, false, list, one);
        const auto bulk = ValuesFile(m.type, m.binary, m.bigEndian, true, list, one);
        // Success is asked for separately because two files that both stopped at the same error
        // would also have equal bytes.
        EXPECT_EQ(bulk.second, DezStatus::eSuccess) << list.what;
        EXPECT_TRUE(bulk.first == single.first)
            << list.what << (m.binary ? ", binary " : ", text ") << (m.bigEndian ? "big" : "little") << " endian, "
            << (m.type == DezIO::eBinary64 ? 64 : 32) << "-bit records";
    }
    // Without an open field the first value fails as its own call does.
    const auto single = ValuesFile(DezIO::eBinary32, true, false, false, list, one, false);
    const auto bulk = ValuesFile(DezIO::eBinary32, true, false, true, list, one, false);
    // The whole pair is compared here, so the error code must agree as well as the bytes. For an
    // empty list no single call is made, and the bulk call must likewise report nothing.
    EXPECT_TRUE(bulk == single) << list.what << " without an open field";
}
} // namespace

// A bulk write of plain values gives the bytes of one call per value: empty, single,
// strided and long lists (text lines break, the write buffer fills many times), with
// extreme values, in binary files of both byte orders and record widths and in text.
TEST(DezFieldWriter, BulkValuesAreTheBytesOfOneCallPerValue)
{
    std::vector<int> ints = {0, -1, 1, INT_MIN, INT_MAX, 123456789};
    for (int i = 0; i < 30000; ++i)
        ints.push_back(i * 7919 - 100000);
    std::vector<double> doubles = {0.0, -0.0, 1.0 / 3.0, -1e300, 5e-324, 1e20, 0.1, 123456789.125};
    for (int i = 0; i < 20000; ++i)
        doubles.push_back(i / 7.0 - 1000.0);
    std::vector<float> floats = {0.0f, -0.25f, 1e-7f, 3.4e38f, 0.1f};
    for (int i = 0; i < 20000; ++i)
        floats.push_back(static_cast<float>(i) / 3.0f);
    // A std::vector<bool> packs its flags into bits and has no bool array to point to, which the
    // bulk call needs.
    std::unique_ptr<bool[]> flags(new bool[10001]);
    for (int i = 0; i < 10001; ++i)
        flags[size_t(i)] = i % 3 == 0;
    std::vector<unsigned char> bytes;
    for (int i = 0; i < 70000; ++i)
        bytes.push_back(static_cast<unsigned char>(i * 31));

    auto writeI = [](DezIO& io, int v) { io.FieldWriteI(v); };
    auto writeD = [](DezIO& io, double v) { io.FieldWriteD(v); };
    const int all = static_cast<int>(ints.size());
    for (const ValueList<int>& list : {ValueList<int>{"ints", ints.data(), all}, ValueList<int>{"one int", ints.data(), 1},
                                       ValueList<int>{"no int", ints.data(), 0},
                                       ValueList<int>{"ints 2 of each 3", ints.data(), all / 3, 2, 12}})
        ExpectBulkAsOneByOne(list, writeI);
    const int points = static_cast<int>(doubles.size()) / 4;
    for (const ValueList<double>& list :
         {ValueList<double>{"doubles", doubles.data(), 4 * points}, ValueList<double>{"doubles in pairs", doubles.data(), 2 * points, 2},
          ValueList<double>{"doubles 3 of each 4", doubles.data(), points, 3, 4 * int(sizeof(double))}})
        ExpectBulkAsOneByOne(list, writeD);
    ExpectBulkAsOneByOne(ValueList<float>{"floats", floats.data(), static_cast<int>(floats.size())},
                         [](DezIO& io, float v) { io.FieldWriteF(v); });
    ExpectBulkAsOneByOne(ValueList<bool>{"flags", flags.get(), 10001}, [](DezIO& io, bool v) { io.FieldWriteB(v); });
    ExpectBulkAsOneByOne(ValueList<unsigned char>{"bytes", bytes.data(), static_cast<int>(bytes.size())},
                         [](DezIO& io, unsigned char v) { io.FieldWriteUByte(v); });
}

namespace
{

// Arrays written to the project are deflated at the fastest level; with workers, the
// arrays announced are deflated ahead on that many threads.
void DeflateArrays(MemoryProject& p, int workers)
{
    p.io.CompressArrays(true);
    p.io.CompressLevel(1);
    // The pool is put into the project directly, so the number of threads does not depend on the
    // machine the test runs on. With 0 workers this helper installs none.
    if (workers > 0)
        p.io.GetImpl()->mDeflateAhead = std::make_unique<DezDeflateAhead>(workers);
}

// The bytes written from `from` on, once the announcements are dropped; the writes
// must have succeeded.
Bytes WrittenSince(MemoryProject& p, size_t from)
{
    p.io.FieldWriteArraysAheadDrop();
    EXPECT_EQ(p.status.GetCode(), DezStatus::eSuccess);
    Bytes b = p.Peek();
    return Bytes(b.begin() + static_cast<long>(from), b.end());
}

// Past the count from which deflated streams are kept: values that spread over a
// large range, so that each array deflates to a stream of its own.
std::vector<int> KeptStreamValues()
{
    // 300000 ints are 1.2 MB, past the 1 MB from which streams are kept.
    std::vector<int> values(300000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int>(i * 7919 % 100003);
    return values;
}

} // namespace

// Arrays announced ahead are deflated on worker threads; the file holds the same
// bytes as when every array is deflated where it is written: packed and strided
// arrays, an array written twice, an announcement that no write matches (other count,
// other stride, other level) and an array never written; on one processor too.
TEST(DezFieldWriter, ArraysDeflatedAheadAreTheBytesDeflatedInPlace)
{
    constexpr int kPoints = 20000;
    std::vector<double> points(4 * kPoints);
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = static_cast<double>((i * 7919) % 1000) / 7.0;
    std::vector<int> corners(3 * kPoints);
    for (size_t i = 0; i < corners.size(); ++i)
        corners[i] = static_cast<int>(i * i % kPoints);
    auto file = [&](int workers, bool announce) {
        MemoryProject p(DezIO::eBinary64, true, 7500);
        DeflateArrays(p, workers);
        const size_t P = static_cast<size_t>(p.Tell());
        if (announce)
        {
            // Matches the "Vertices" write below in pointer, count, size and stride. The arrays
            // must stay unchanged from here until the announcements are dropped, since workers
            // read them in the meantime.
            p.io.FieldWriteArrayAheadD(kPoints, points.data(), 3, 32);
            p.io.FieldWriteArrayAheadI(kPoints * 3, corners.data());
            // Covers 40000 of the ints, a number no write below uses, so this stream must not be
            // used for a longer write from the same address.
            p.io.FieldWriteArrayAheadI(kPoints, corners.data(), 2);
            p.io.FieldWriteArrayAheadD(kPoints, points.data(), 2, 16);
            p.io.FieldWriteArrayAheadI(kPoints * 2, corners.data());
            p.io.FieldWriteArrayAheadD(kPoints * 2, points.data() + 4);
        }
        p.io.FieldWriteBegin("Vertices");
        p.io.FieldWriteArrayD(kPoints, points.data(), 3, 32);
        p.io.FieldWriteEnd();
        p.io.FieldWriteBegin("Corners");
        p.io.FieldWriteArrayI(kPoints * 3, corners.data());
        // The same array again, though it was announced once. At 240000 bytes it is too small for
        // the streams kept from 1 MB on, and the second write must still come out whole.
        p.io.FieldWriteArrayI(kPoints * 3, corners.data());
        p.io.FieldWriteArrayI(kPoints, corners.data(), 3);
        // The pairs of doubles were announced while the level was 1 and are written at level 6, so
        // the stream made ahead must not be used.
        p.io.CompressLevel(6);
        p.io.FieldWriteArrayD(kPoints, points.data(), 2, 16);
        p.io.FieldWriteEnd();
        return WrittenSince(p, P);
    };
    const Bytes in_place = file(0, false);
    ASSERT_GT(in_place.size(), 1000u);
    for (int workers : {1, 3})
        EXPECT_EQ(file(workers, true), in_place) << workers << " workers";
    EXPECT_EQ(file(0, true), in_place) << "announced as on one processor";
}

// An announced array whose packed bytes equal those of one announced before it is
// not deflated again but written with that one's stream: a copy, a strided array
// packing to the same bytes, an array that differs only in its last item (not one),
// and a copy written before the array it copies; the file holds the bytes of every
// array deflated where it is written.
TEST(DezFieldWriter, ArraysAnnouncedTwiceAreDeflatedOnce)
{
    const std::vector<int> original = KeptStreamValues();
    const int kCount = static_cast<int>(original.size());
    const std::vector<int> copy = original;
    std::vector<int> interleaved(2 * kCount, -1);
    for (size_t i = 0; i < original.size(); ++i)
        interleaved[2 * i] = original[i];
    // Only the last int differs, so a comparison that stops early, or looks at size and first
    // values alone, would wrongly take this array for a copy.
    std::vector<int> lookalike = original;
    lookalike.back() += 1;
    std::vector<int> later(kCount);
    for (size_t i = 0; i < later.size(); ++i)
        later[i] = static_cast<int>(i % 977);
    const std::vector<int> later_copy = later;
    size_t twins = 0;
    auto file = [&](int workers, bool announce) {
        MemoryProject p(DezIO::eBinary64, true, 7500);
        DeflateArrays(p, workers);
        const size_t P = static_cast<size_t>(p.Tell());
        if (announce)
        {
            p.io.FieldWriteArrayAheadI(kCount, original.data());
            p.io.FieldWriteArrayAheadI(kCount, interleaved.data(), 1, 8);
            p.io.FieldWriteArrayAheadI(kCount, copy.data());
            p.io.FieldWriteArrayAheadI(kCount, lookalike.data());
            p.io.FieldWriteArrayAheadI(kCount, later.data());
            p.io.FieldWriteArrayAheadI(kCount, later_copy.data());
        }
        // Read after the announcements and before the first write. The value left for the checks
        // below is that of the latest call of `file`.
        twins = p.io.GetImpl()->mAheadTwins.size();
        p.io.FieldWriteBegin("Arrays");
        p.io.FieldWriteArrayI(kCount, original.data());
        p.io.FieldWriteArrayI(kCount, interleaved.data(), 1, 8);
        p.io.FieldWriteArrayI(kCount, copy.data());
        p.io.FieldWriteArrayI(kCount, lookalike.data());
        // The announcement order is reversed here: the copy is written first, so it needs the
        // stream of an array that has not been written yet.
        p.io.FieldWriteArrayI(kCount, later_copy.data());
        p.io.FieldWriteArrayI(kCount, later.data());
        p.io.FieldWriteEnd();
        Bytes written = WrittenSince(p, P);
        EXPECT_TRUE(p.io.GetImpl()->mAheadTwins.empty()) << "dropped with the announcements";
        // Kept streams outlast the drop, but the caller may free or change the arrays afterwards,
        // so the pointer to the announced array must be cleared.
        for (const DezDeflatedArray& kept : p.io.GetImpl()->mDeflatedArrays)
            EXPECT_EQ(kept.announced.src, nullptr) << "no kept stream names a dropped array";
        return written;
    };
    const Bytes in_place = file(0, false);
    for (int workers : {1, 3})
    {
        EXPECT_EQ(file(workers, true), in_place) << workers << " workers";
        EXPECT_EQ(twins, 3u) << workers << " workers: the copy, the strided array and the later copy";
    }
}

namespace
{
// An allocator of the library's own: each block carries a header the C library's
// blocks lack, so a block of one freed by the other is caught.
constexpr size_t kHookHeader = 16;
constexpr uint64_t kHookMark = 0x5ca1ab1e0ddba11ull;
int gHookBlocks = 0;
// Returns the address after the header. 16 bytes keep the alignment malloc gives on platforms that
// align to 16, although the mark itself needs only 8.
void* hook_malloc(size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHookHeader));
    if (!block)
        return nullptr;
    std::memcpy(block, &kHookMark, sizeof kHookMark);
    ++gHookBlocks;
    return block + kHookHeader;
}
void hook_free(void* data)
{
    if (!data)
        return;
    auto* block = static_cast<unsigned char*>(data) - kHookHeader;
    uint64_t mark = 0;
    std::memcpy(&mark, block, sizeof mark);
    // ASSERT_EQ leaves the function on a mismatch, so a foreign block is reported and not handed
    // to std::free at an address 16 bytes before its start.
    ASSERT_EQ(mark, kHookMark) << "a block the hooks did not make";
    --gHookBlocks;
    std::free(block);
}
void* hook_realloc(void* data, size_t size)
{
    if (!data)
        return hook_malloc(size);
    auto* block = static_cast<unsigned char*>(data) - kHookHeader;
    uint64_t mark = 0;
    std::memcpy(&mark, block, sizeof mark);
    // ASSERT_EQ works only in functions returning void, so this check reports and goes on. The
    // mark moves along with the contents, and the block count stays as it is because one block
    // replaces another.
    EXPECT_EQ(mark, kHookMark) << "a block the hooks did not make";
    auto* moved = static_cast<unsigned char*>(std::realloc(block, size + kHookHeader));
    return moved ? moved + kHookHeader : nullptr;
}
} // namespace

// With allocator hooks of its own the library keeps copies of the streams its
// workers deflate (their blocks are the C library's) and frees only its own blocks;
// the file is the same. The hooks are process-wide: the case runs alone.
TEST(DezFieldWriterHooks, StreamsDeflatedAheadAreKeptInTheLibrarysBlocks)
{
    const std::vector<int> values = KeptStreamValues();
    const int kCount = static_cast<int>(values.size());
    const std::vector<int> copy = values;
    auto file = [&](bool announce) {
        MemoryProject p(DezIO::eBinary64, true, 7500);
        DeflateArrays(p, announce ? 2 : 0);
        if (announce)
        {
            p.io.FieldWriteArrayAheadI(kCount, values.data());
            p.io.FieldWriteArrayAheadI(kCount, copy.data());
        }
        const size_t P = static_cast<size_t>(p.Tell());
        p.io.FieldWriteBegin("Arrays");
        p.io.FieldWriteArrayI(kCount, values.data());
        p.io.FieldWriteArrayI(kCount, copy.data());
        p.io.FieldWriteEnd();
        return WrittenSince(p, P);
    };
    // The reference file is made before the hooks are set, with neither workers nor announcements.
    const Bytes in_place = file(false);
    DezSetMallocHandler(&hook_malloc);
    DezSetReallocHandler(&hook_realloc);
    DezSetFreeHandler(&hook_free);
    // The project is created and destroyed inside `file`, so its blocks are made and freed while
    // the same hooks are in place. A project outliving the switch back would hand hook blocks to
    // the default free.
    const Bytes ahead = file(true);
    DezSetMallocHandler(DezGetDefaultMallocHandler());
    DezSetReallocHandler(DezGetDefaultReallocHandler());
    DezSetFreeHandler(DezGetDefaultFreeHandler());
    EXPECT_EQ(ahead, in_place);
    // A count above 0 means a hook block was leaked or released some other way; a mismatch in the
    // other direction is caught by the mark.
    EXPECT_EQ(gHookBlocks, 0) << "every block of the hooks freed by them";
}

// The pool on its own: a queued array is deflated by whoever needs it first, an
// array not queued is left to the caller, and after a drop nothing is queued.
TEST(DezDeflateAhead, TakesQueuedArraysOnly)
{
    std::vector<unsigned char> bytes(100000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 131 % 7);
    const DezDeflateAhead::Array first{bytes.data(), 50000, 1, 1, 1};
    // 25000 elements of 2 bytes cover the last 50000 bytes, which is the size the inflated stream
    // must have.
    const DezDeflateAhead::Array second{bytes.data() + 50000, 25000, 2, 2, 1};
    DezDeflateAhead pool(2);
    pool.Add(first);
    pool.Add(second);
    DezMallocBlock stream;
    size_t length = 0;
    // The array queued second is asked for first, so taking does not depend on the order of the
    // queue or on whether a worker has reached the array yet.
    ASSERT_TRUE(pool.Take(second, stream, length));
    EXPECT_EQ(Inflate(Bytes(stream.get(), stream.get() + length), 50000),
              Bytes(bytes.begin() + 50000, bytes.end()));
    EXPECT_FALSE(pool.Take(second, stream, length)) << "taken once";
    pool.Drop();
    // The first array was queued but never taken, so the refusal here comes from the drop, whether
    // or not a worker had already deflated it.
    EXPECT_FALSE(pool.Take(first, stream, length)) << "dropped";
    EXPECT_LE(DezDeflateAhead::SpareProcessors(), 3);
}

TEST(DezFieldZlib, DecompressRejectsTruncatedStreams)
{
    struct Sink : DezIOFieldZlibConsumer
    {
        Bytes data;
        // Returning `n` reports that the whole piece was accepted.
        int Write(const void* d, int n) override
        {
            data.insert(data.end(), static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + n);
            return n;
        }
    };
    Bytes input(5000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<uint8_t>(i * 31 % 251);
    Sink packed;
    DezIOFieldZlib z;
    int n = z.CompressBuffer(packed, input.data(), static_cast<int>(input.size()), 1, 0, 1);
    ASSERT_GT(n, 0);
    EXPECT_EQ(static_cast<size_t>(n), packed.data.size());
    Sink back;
    DezIOFieldZlib u;
    // The result counts the compressed bytes consumed, not the 5000 bytes produced, so it must
    // equal what CompressBuffer returned.
    EXPECT_EQ(u.DecompressBuffer(back, packed.data.data(), n), n);
    EXPECT_EQ(back.data, input);
    Sink cut;
    DezIOFieldZlib t;
    // A zlib stream ends with a 4-byte checksum, so cutting 5 bytes also removes the last byte of
    // the deflated data. The result must be -1 even though part of the output may already have
    // reached the sink.
    EXPECT_EQ(t.DecompressBuffer(cut, packed.data.data(), n - 5), -1);
}

TEST(DezFieldWriter, TimesFollowTheSectionVersion)
{
    MemoryProject p(DezIO::eBinary64, true, 7700);
    const size_t P = static_cast<size_t>(p.Tell());
    // A time span is stored as two values, start and stop, each a code 'L' and 8 bytes, so the
    // second code lies 9 bytes after the first.
    p.io.FieldWriteTS("T", DezTimeSpan(DezTime(141120000), DezTime(2)));
    p.io.FieldWriteBegin("N");
    Bytes b = p.Peek();
    size_t at = P + 25 + 1;
    EXPECT_EQ(b[at], 'L');
    long long ticks = static_cast<long long>(ReadLE(b, at + 1, 8));
    // The stored ticks depend on whether the section version needs the legacy time unit, so the
    // expected number is chosen by asking the project.
    EXPECT_EQ(ticks, p.io.NeedTCConversion() ? DezTCToLegacy(141120000) : 141120000);
    EXPECT_EQ(b[at + 9], 'L');
    EXPECT_EQ(ReadLE(b, P + 8, 8), 2u);
}
