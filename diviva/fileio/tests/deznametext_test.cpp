// Names of other programs' files as UTF-8: UTF-8 kept, anything else read as
// Windows-1252.
#include "diviva/fileio/deznametext.h"

#include <gtest/gtest.h>

using namespace diviva;

namespace
{

TEST(NameText, Utf8IsKeptOtherBytesAreWindows1252)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"Box01", "Box01"},
        {"Caf\xc3\xa9", "Caf\xc3\xa9"},                   // UTF-8
        {"\xf0\x9f\x99\x82", "\xf0\x9f\x99\x82"},         // four bytes
        {"D\xe9" "cor", "D\xc3\xa9" "cor"},               // Windows-1252 e acute
        {"\x80\x9f\xff", "\xe2\x82\xac\xc5\xb8\xc3\xbf"}, // euro sign, Y diaeresis, y diaeresis
        {"\x81\x8d", "\xc2\x81\xc2\x8d"},                 // undefined in the code page
        {"\xc3\xa9\xe9", "\xc3\x83\xc2\xa9\xc3\xa9"},     // one bad byte: every byte decoded
        {"Caf\xc3", "Caf\xc3\x83"},                       // cut sequence
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},                 // overlong form
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"}, // surrogate
        {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac"}, // beyond U+10FFFF
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(DezNameToUTF8(c.in), c.out);
    }
}

// Every byte decodes to UTF-8, so decoding twice changes nothing.
TEST(NameText, DecodedNamesAreUtf8)
{
    for (int byte = 1; byte < 256; ++byte)
    {
        const std::string name = "a" + std::string(1, static_cast<char>(byte)) + "z";
        const std::string decoded = DezNameToUTF8(name);
        EXPECT_TRUE(DezIsUTF8(decoded)) << byte;
        EXPECT_EQ(DezNameToUTF8(decoded), decoded) << byte;
        EXPECT_EQ(decoded == name, byte < 0x80) << byte;
    }
}

} // namespace
