// A four-character IFF identifier in one unsigned 32-bit value, the first
// character in the most significant byte (so it reads naturally when stored
// big-endian), with the table of well-known tags.
#pragma once

#include <cstdint>

class awIffTag
{
public:
    constexpr awIffTag() = default;                                ///< the zero tag
    constexpr explicit awIffTag(uint32_t value) : fValue(value) {} ///< from a value
    constexpr awIffTag(char a, char b, char c, char d)             ///< from four bytes, first to last
        : fValue((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d))
    {
    }
    explicit awIffTag(const char* text); ///< from the first four characters of a text (missing ones zero)

    constexpr uint32_t value() const { return fValue; }     ///< the stored value
    void setValue(uint32_t v) { fValue = v; }               ///< replaces the value
    constexpr bool operator==(const awIffTag& o) const { return fValue == o.fValue; } ///< same value
    constexpr bool operator!=(const awIffTag& o) const { return fValue != o.fValue; } ///< different value
    char* valueTchar() { return reinterpret_cast<char*>(&fValue); } ///< the value's bytes in host order
    uint32_t swapBytes();                                   ///< reverses the stored byte order; returns it

    static const awIffTag kFORM, kCAT, kLIST, kPROP, kZERO, kFOR4, kFOR8, kCAT4, kCAT8, kLIS4, kLIS8, kPRO4, kPRO8,
        kPATH, kINCL, kGEND, kEOVC, kAIFF, kAIFC, kAUTH, kNAME, kCPRT, kANNO, kCOMM, kSSND, kCOMT, kDATE, kBODY,
        kFVER, kFILE, kDATA, kMANY, kUSER, kWDGT, kCIMG, kTBHD, kFLDS, kCMAP, kRAYT, kTBMP, kRGBA, kZBUF, kABUF,
        kICON, kRGB2, kFONT, kFHDR, kFCHR, kMDLF, kMHDR, kSGRP, kPGSH, kSHEL, kSHDR, kVRTX, kEDGE, kPOLY, kCURV,
        kSURF, kTBUF, kRPBM, kGPBM, kBPBM, kAPBM, kHTXT, kPATN, kPBGD, kPAGE, kPDEF, kSHOW, kSTYL, kFTXT, kRECT,
        kCIRC, kCARC, kRCRV, kSIMG, kLINK, kASDG, kPROJ, kGUIO, kMRPH, kPREV, kOUTP, kCOLR, kGRUP, kFRAM, kSHAP,
        kGMSK, kFORx, kCATx, kLISx, kPROx; ///< the well-known tags (93)

    /// Every tag of the table, in the order built.
    static const awIffTag* const* table(int* count);

private:
    uint32_t fValue = 0;
};
