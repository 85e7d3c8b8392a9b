#include "diviva/objects/dezbase64.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using namespace diviva;

namespace
{

struct Vector
{
    const char* plain;
    const char* encoded;
};

// The test vectors of the Base64 standard plus the classic three-letter word.
const Vector kVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"Man", "TWFu"},
    {"Ma", "TWE="},
    {"M", "TQ=="},
};

} // namespace

TEST(DezBase64, StandardVectorsRoundTrip)
{
    for (const Vector& v : kVectors)
    {
        SCOPED_TRACE(v.plain);
        const int size = static_cast<int>(std::strlen(v.plain));
        const int length = static_cast<int>(std::strlen(v.encoded));

        char text[32];
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(DezBase64Encoder::Encode(v.plain, size, text, sizeof text), length);
        EXPECT_EQ(std::string(text, length), v.encoded);
        EXPECT_EQ(text[length], '#'); // no terminating NUL, nothing beyond

        DezString str("old");
        EXPECT_EQ(DezBase64Encoder::Encode(v.plain, size, str), length);
        EXPECT_STREQ(str.Buffer(), v.encoded);

        unsigned char bytes[32];
        std::memset(bytes, '#', sizeof bytes);
        EXPECT_EQ(DezBase64Decoder::Decode(v.encoded, bytes, sizeof bytes), size);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), v.plain);
        EXPECT_EQ(bytes[size], '#');
    }
}

TEST(DezBase64, AllByteValuesRoundTrip)
{
    std::vector<unsigned char> data(256 * 3 + 1);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + (i >> 8));
    for (int size : {254, 255, 256, 769})
    {
        DezString text;
        const int length = DezBase64Encoder::Encode(data.data(), size, text);
        ASSERT_EQ(length, (size + 2) / 3 * 4);
        ASSERT_EQ(static_cast<int>(text.GetLen()), length);
        std::vector<unsigned char> back(size + 2, 0xAA);
        ASSERT_EQ(DezBase64Decoder::Decode(text.Buffer(), back.data(), static_cast<int>(back.size())), size);
        EXPECT_EQ(std::memcmp(back.data(), data.data(), size), 0);
    }
}

TEST(DezBase64, EncoderSizeRules)
{
    char out[16];
    // Nothing to encode.
    EXPECT_EQ(DezBase64Encoder::Encode("M", 0, out, sizeof out), 0);
    EXPECT_EQ(DezBase64Encoder::Encode("M", -5, out, sizeof out), 0);
    EXPECT_EQ(DezBase64Encoder::Encode(nullptr, 0, out, sizeof out), 0);
    EXPECT_EQ(DezBase64Encoder::Encode(nullptr, 1, out, sizeof out), -1);
    EXPECT_EQ(DezBase64Encoder::Encode("M", 1, nullptr, sizeof out), -1);
    // The room asked is max(4, (4 * size + 8) / 3), a little more than is written.
    EXPECT_EQ(DezBase64Encoder::Encode("M", 1, out, 3), -1);
    EXPECT_EQ(DezBase64Encoder::Encode("M", 1, out, 4), 4);
    EXPECT_EQ(DezBase64Encoder::Encode("Ma", 2, out, 4), -1);
    EXPECT_EQ(DezBase64Encoder::Encode("Ma", 2, out, 5), 4);
    EXPECT_EQ(DezBase64Encoder::Encode("Man", 3, out, 6), 4);

    DezString str("keep");
    EXPECT_EQ(DezBase64Encoder::Encode(nullptr, 3, str), -1);
    EXPECT_STREQ(str.Buffer(), "keep");
    EXPECT_EQ(DezBase64Encoder::Encode(nullptr, 0, str), 0);
    EXPECT_TRUE(str.IsEmpty());
    str = "x";
    EXPECT_EQ(DezBase64Encoder::Encode("M", -1, str), 0);
    EXPECT_TRUE(str.IsEmpty());
}

// Sizes whose room or text length does not fit in an int are refused before any
// byte is read or written (in 32-bit arithmetic these wrapped to a small room).
TEST(DezBase64, SizesThatCannotFitAreRefused)
{
    char out[8];
    std::memset(out, '#', sizeof out);
    // (4 * 1700000000 + 8) / 3 passes INT_MAX, so no int output size can hold it.
    EXPECT_EQ(DezBase64Encoder::Encode("M", 1700000000, out, INT_MAX), -1);
    EXPECT_EQ(DezBase64Encoder::Encode("M", INT_MAX, out, INT_MAX), -1);
    DezString str("x");
    EXPECT_EQ(DezBase64Encoder::Encode("M", 1700000000, str), -1);
    EXPECT_EQ(DezBase64Encoder::Encode("M", INT_MAX, str), -1);
    EXPECT_TRUE(str.IsEmpty());

    // 3 * length / 4 of a near-INT_MAX length needs far more room than offered.
    const int hugeLength = INT_MAX - 3; // a multiple of 4
    EXPECT_EQ(DezBase64Decoder::Decode("TWFu", hugeLength, out, 1000000), -1);
    EXPECT_EQ(DezBase64Decoder::Decode("TWFu", hugeLength, out, INT_MAX / 2), -1);
    for (char c : out)
        EXPECT_EQ(c, '#');
}

TEST(DezBase64, DecoderRules)
{
    struct Case
    {
        const char* text;
        int outSize;
        int result;
        const char* bytes; // expected leading bytes of the output
    };
    const Case cases[] = {
        {"TWFu", 3, 3, "Man"},
        {"TQ==", 3, 1, "M"},
        {"TQ==", 2, -1, ""},    // room for 3 * 4 / 4 bytes is required
        {"TQ", 8, -1, ""},      // not a multiple of 4
        {"TWFuTQ=", 8, -1, ""}, // likewise
        {"====", 8, 0, ""},     // a leading pad decodes nothing
        {"=AAA", 8, 0, ""},
        {"T===", 8, 0, ""}, // stops at the first pad: 6 bits make no byte
        {"TWFu====", 8, 3, "Man"},
        {"TQ==TWFu", 8, 1, "M"}, // nothing after the first pad is read
        {"TW\nu", 8, -1, "M"},   // white space is outside the alphabet; bytes so far stay
        {"TWFu TQ=", 8, -1, "Man"},
        {" TWF", 8, -1, ""},
        {"TWF*", 8, -1, "Ma"},
        {"\xffWFu", 8, -1, ""},
        {"", 8, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        unsigned char out[8];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(DezBase64Decoder::Decode(c.text, out, c.outSize), c.result);
        const size_t n = std::strlen(c.bytes);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes);
        for (size_t i = n; i < sizeof out; ++i)
            EXPECT_EQ(out[i], '#') << i;
    }

    unsigned char out[4];
    EXPECT_EQ(DezBase64Decoder::Decode("TWFu", 0, out, 4), 0);
    EXPECT_EQ(DezBase64Decoder::Decode("TWFu", -4, out, 4), 0);
    EXPECT_EQ(DezBase64Decoder::Decode(static_cast<const char*>(nullptr), out, 4), 0);
    EXPECT_EQ(DezBase64Decoder::Decode(static_cast<const void*>(nullptr), 4, out, 4), -1);
    EXPECT_EQ(DezBase64Decoder::Decode("TWFu", nullptr, 4), -1);
    // An explicit length reads only that many characters.
    EXPECT_EQ(DezBase64Decoder::Decode("TWFuTQ==", 4, out, 3), 3);
}
