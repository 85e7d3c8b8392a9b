// Password record and the source check that ties a section footer to its
// "FileId" and "CreationTime" records.
#include "diviva/fileio/dezcontainer/dezcrcfile.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/fileio/dezcontainer/dezioimpl.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace diviva
{

const unsigned char kDezCompanyIdentifier[16] = {0x3C, 0xA1, 0x52, 0x07, 0xE9, 0x6D, 0x18, 0xB4,
                                                 0x8F, 0x21, 0x5E, 0xC0, 0x74, 0x9B, 0x33, 0xD6};

namespace
{
/// Key of the middle pass of the footer source check.
constexpr unsigned char kEncryptionCode[16] = {0xA5, 0x0E, 0x77, 0xC2, 0x19, 0x4B, 0xD0, 0x63,
                                               0x8A, 0xF1, 0x2C, 0x95, 0x5F, 0x06, 0xBE, 0x48};
constexpr unsigned char kPasswordStartByte = 0x5A;
constexpr unsigned char kSourceCheckStartByte = 0xC3;

void TimeKey(const DezIO& io, unsigned char key[16])
{
    DezString text = io.GetMangledCreationTime();
    std::memset(key, '0', 16);
    std::memcpy(key, text.Buffer(), std::min<size_t>(16, text.GetLen()));
}
} // namespace

void DezIO::EncryptSourceCheck(unsigned char* block, unsigned char* key) const
{
    unsigned char previous = kSourceCheckStartByte;
    for (int i = 0; i < 16; ++i)
    {
        block[i] = static_cast<unsigned char>(block[i] ^ key[i] ^ previous);
        previous = block[i];
    }
}

void DezIO::DecryptSourceCheck(unsigned char* block, const unsigned char* key) const
{
    unsigned char previous = kSourceCheckStartByte;
    for (int i = 0; i < 16; ++i)
    {
        unsigned char stored = block[i];
        block[i] = static_cast<unsigned char>(stored ^ key[i] ^ previous);
        previous = stored;
    }
}

void DezIO::CreateSourceCheck(unsigned char* block) const
{
    unsigned char key[16];
    TimeKey(*this, key);
    unsigned char code[16];
    std::memcpy(code, kEncryptionCode, 16);
    std::memcpy(block, kDezCompanyIdentifier, 16);
    EncryptSourceCheck(block, key);
    EncryptSourceCheck(block, code);
    EncryptSourceCheck(block, key);
}

bool DezIO::TestSourceCheck(unsigned char* footer, unsigned char* fileId) const
{
    unsigned char key[16];
    TimeKey(*this, key);
    DecryptSourceCheck(footer, key);
    DecryptSourceCheck(footer, kEncryptionCode);
    DecryptSourceCheck(footer, key);
    DecryptSourceCheck(fileId, key);
    return std::memcmp(footer, fileId, 16) == 0;
}

void DezIO::SetPasswordKey(const char* key)
{
    // The scramble needs exactly five characters; anything else keeps the key.
    if (key && std::strlen(key) == 5)
        std::memcpy(mImpl->mPasswordKey, key, 6);
}

const char* DezIO::GetPasswordKey() const
{
    return mImpl->mPasswordKey;
}

namespace
{
/// The scramble as bytes; it may hold zero bytes, which a DezString cannot.
std::string Scramble(const char* key, const char* p, size_t len)
{
    std::string out;
    if (len == 0)
        return std::string(1, static_cast<char>(kPasswordStartByte));
    out += static_cast<char>(static_cast<unsigned char>(p[0]) ^ kPasswordStartByte);
    for (size_t i = 1; i < len; ++i)
        out += static_cast<char>(key[i % 5] ^ p[i] ^ out[i - 1]);
    return out;
}
} // namespace

void DezIO::EncryptPasswordV1(DezString plain, DezString& scrambled) const
{
    std::string out = Scramble(mImpl->mPasswordKey, plain.Buffer(), plain.GetLen());
    scrambled = DezString(out.data(), out.size());
}

void DezIO::DecryptPasswordV1(DezString scrambled, DezString& plain) const
{
    const char* key = mImpl->mPasswordKey;
    const char* s = scrambled.Buffer();
    size_t len = scrambled.GetLen();
    std::string out;
    // A lone start byte is the scramble of the empty password.
    if (len == 1 && static_cast<unsigned char>(s[0]) == kPasswordStartByte)
    {
        plain = DezString("");
        return;
    }
    if (len > 0)
    {
        out += static_cast<char>(static_cast<unsigned char>(s[0]) ^ kPasswordStartByte);
        for (size_t i = 1; i < len; ++i)
            out += static_cast<char>(key[i % 5] ^ s[i] ^ s[i - 1]);
    }
    plain = DezString(out.data(), out.size());
}

bool DezIO::WritePassword(const char* password)
{
    InternalImpl& d = *mImpl;
    if (d.mPasswordProtected || !d.mBinary || !password || d.mLevel != 0 || d.mFieldOpen != 0)
        return false;
    std::string scrambled = Scramble(d.mPasswordKey, password, std::strlen(password));
    // A scramble holding a zero byte would be cut short as a string value and
    // could never be matched again; refuse such a password instead.
    if (scrambled.find('\0') != std::string::npos)
        return false;
    FieldWriteC("NodeId", scrambled.c_str());
    if (DezStatusFailed(mStatus))
        return false;
    d.mPasswordProtected = true;
    return true;
}

bool DezIO::CheckPassword(const char* password)
{
    InternalImpl& d = *mImpl;
    if (!d.mPasswordProtected)
        return true;
    DezString plain;
    DecryptPasswordV1(d.mPassword, plain);
    if (password && std::strcmp(plain.Buffer(), password) == 0)
    {
        d.mPasswordProtected = false;
        return true;
    }
    return false;
}

bool DezIO::CheckCRC()
{
    InternalImpl& d = *mImpl;
    if (d.mAccess != 0)
        return true;
    if (d.mInnermost && d.mInnermost->IsOpen() && d.mBinary && d.mEncrypted)
    {
        // Reads the raw, still enciphered bytes below any decrypting layer.
        DezCRCFile crc(0, d.mInnermost, DezFile::eReadOnly, false);
        if (!crc.CheckCrc())
        {
            mStatus.SetCode(DezStatus::eFailure, "CRC check failed");
            return false;
        }
    }
    return true;
}

bool DezIO::IsPasswordProtected() const
{
    return mImpl->mPasswordProtected;
}

} // namespace diviva
