// Hashes (against the tables and by hand-worked chunks), formatting limits, errors
// and the initialiser registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>

#include "components/aw/Base/Utility/awformat.h"
#include "components/aw/Base/Utility/awhashfunction.h"
#include "components/aw/Base/Utility/awutilerror.h"
#include "components/aw/Base/Utility/awutilinitializer.h"

TEST(AwHash, TablesAreTheCastSBoxes)
{
    // First, middle and last entries of S1 to S4 as RFC 2144 prints them.
    EXPECT_EQ(aw::kHashTable1[0], 0x30fb40d4u);
    EXPECT_EQ(aw::kHashTable1[255], 0x5c8165bfu);
    EXPECT_EQ(aw::kHashTable2[0], 0x1f201094u);
    EXPECT_EQ(aw::kHashTable2[255], 0x4523ecf1u);
    EXPECT_EQ(aw::kHashTable3[0], 0x8defc240u);
    EXPECT_EQ(aw::kHashTable3[255], 0xee353783u);
    EXPECT_EQ(aw::kHashTable4[0], 0x9db30420u);
    EXPECT_EQ(aw::kHashTable4[255], 0x0aef7ed2u);
}

TEST(AwHash, WorkedValues)
{
    const unsigned char b[2] = {200, 17};
    EXPECT_EQ(aw::hashfunction(b, 0), 0u);
    EXPECT_EQ(aw::hashfunction(b, 1), aw::kHashTable3[200]);
    // The last byte goes through table 3 and the one before it is subtracted through table 2, so a
    // byte's table depends on its distance from the end. Starting from 0u makes the subtraction
    // wrap modulo 2^32.
    EXPECT_EQ(aw::hashfunction(b, 2), (0u - aw::kHashTable2[200]) + aw::kHashTable3[17]);
    const unsigned v = 0x12345678u;
    EXPECT_EQ(aw::hashfunction(&v, 1), v ^ aw::kHashTable3[0]);
    EXPECT_EQ(aw::hashfunction(""), 0u);
    // The string form starts at table 1, while a single counted byte uses table 3. The two forms
    // give different hashes for the same text and cannot be mixed as keys.
    EXPECT_EQ(aw::hashfunction("a"), aw::kHashTable1[97]);
    EXPECT_EQ(aw::hashfunction("abcd"),
              ((aw::kHashTable1['a'] + aw::kHashTable2['b']) - aw::kHashTable3['c']) ^ aw::kHashTable4['d']);
    // A full 15-byte chunk followed by one byte: the chunks fold independently.
    unsigned char sixteen[16];
    for (int i = 0; i < 16; ++i)
        sixteen[i] = static_cast<unsigned char>(i * 7);
    // The sixteenth byte, 15 * 7 = 105, is hashed as a one-byte input of its own and joined by
    // exclusive or.
    EXPECT_EQ(aw::hashfunction(sixteen, 16), aw::hashfunction(sixteen, 15) ^ aw::kHashTable3[sixteen[15]]);
    const char* text = "range";
    EXPECT_EQ(aw::hashfunction(text, text + 5), aw::hashfunction(reinterpret_cast<const unsigned char*>(text), 5));
    const wchar_t wide[2] = {L'x', L'y'};
    const unsigned values[2] = {L'x', L'y'};
    // Wide text hashes by character value, as an array of unsigned would, not by its bytes.
    EXPECT_EQ(aw::hashfunction(wide, 2), aw::hashfunction(values, 2));
}

TEST(AwHash, HasherFoldsBuffers)
{
    aw::Hasher h;
    EXPECT_EQ(h.getHash(), 0u);
    // 136 bytes are one full 128-byte buffer and 8 left over. The expected value hashes the two
    // parts separately, so getHash must include the bytes still waiting in the buffer.
    unsigned char bytes[8 * 17] = {};
    for (int i = 0; i < 8 * 17; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    h.add(bytes, sizeof bytes);
    EXPECT_EQ(h.getHash(), aw::hashfunction(bytes, 128) ^ aw::hashfunction(bytes + 128, 8));
}

TEST(AwFormat, ResultRule)
{
    char buffer[4];
    // "abc" and its NUL would just fit in four places, yet the result is -1: a text counts as
    // fitting only if one place stays spare. "ab" leaves that place and returns its length, 2.
    EXPECT_EQ(AL_snprintf(buffer, 4, "%s", "abc"), -1);
    EXPECT_EQ(AL_snprintf(buffer, 4, "%s", "ab"), 2);
    EXPECT_STREQ(buffer, "ab");
    wchar_t wbuffer[4];
    EXPECT_EQ(AL_swprintf(wbuffer, 4, L"%ls", L"abc"), -1);
    EXPECT_EQ(AL_swprintf(wbuffer, 4, L"%ls", L"ab"), 2);
    wchar_t* copy = AL_convert_string_format(L"%d");
    EXPECT_STREQ(copy, L"%d");
    // The converted format belongs to the caller and is released with free.
    std::free(copy);
}

TEST(AwError, MessagesAndEquality)
{
    const awUtil::Error none;
    EXPECT_EQ(none.fCode, 0);
    EXPECT_STREQ(none.message(), "");
    const awUtil::Error empty(4, "");
    EXPECT_FALSE(empty.hasMessage());
    EXPECT_STREQ(empty.message(), "");
    const awUtil::Error a(4, "bad %s %d", "thing", 2);
    // The same text built from a wide format must compare equal, whichever form the message came
    // from.
    const awUtil::Error b(4, L"bad %ls %d", L"thing", 2);
    EXPECT_STREQ(a.message(), "bad thing 2");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == awUtil::Error(4));
    EXPECT_FALSE(a == awUtil::Error(5, "bad thing 2"));
    awUtil::Error c;
    c = a;
    EXPECT_TRUE(c == a);
    const awUtil::Error withEmpty(4, awString::IString());
    EXPECT_TRUE(withEmpty.hasMessage());
    // Same code, but one message is present and empty while the other is absent, which makes the
    // errors unequal.
    EXPECT_FALSE(withEmpty == empty);
}

TEST(AwInitializer, SecondInitializeAllFails)
{
    // The registry lasts as long as the process, so this must be the first initializeAll call in
    // the test program.
    EXPECT_EQ(awUtil::Initializer::initializeAll().fCode, 0);
    const awUtil::Error again = awUtil::Initializer::initializeAll();
    EXPECT_EQ(again.fCode, 1);
    EXPECT_STREQ(again.message(), "Initializer::initializeAll() already called");
    awUtil::Initializer::finalizeAll();
}
