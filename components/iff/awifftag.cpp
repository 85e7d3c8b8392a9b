#include "components/iff/awifftag.h"

#include <iterator>

const awIffTag awIffTag::kFORM('F', 'O', 'R', 'M');
const awIffTag awIffTag::kCAT('C', 'A', 'T', ' ');
const awIffTag awIffTag::kLIST('L', 'I', 'S', 'T');
const awIffTag awIffTag::kPROP('P', 'R', 'O', 'P');
const awIffTag awIffTag::kZERO(0, 0, 0, 0);
const awIffTag awIffTag::kFOR4('F', 'O', 'R', '4');
const awIffTag awIffTag::kFOR8('F', 'O', 'R', '8');
const awIffTag awIffTag::kCAT4('C', 'A', 'T', '4');
const awIffTag awIffTag::kCAT8('C', 'A', 'T', '8');
const awIffTag awIffTag::kLIS4('L', 'I', 'S', '4');
const awIffTag awIffTag::kLIS8('L', 'I', 'S', '8');
const awIffTag awIffTag::kPRO4('P', 'R', 'O', '4');
const awIffTag awIffTag::kPRO8('P', 'R', 'O', '8');
const awIffTag awIffTag::kPATH('P', 'A', 'T', 'H');
const awIffTag awIffTag::kINCL('I', 'N', 'C', 'L');
const awIffTag awIffTag::kGEND('G', 'E', 'N', 'D');
const awIffTag awIffTag::kEOVC('E', 'O', 'V', 'C');
const awIffTag awIffTag::kAIFF('A', 'I', 'F', 'F');
const awIffTag awIffTag::kAIFC('A', 'I', 'F', 'C');
const awIffTag awIffTag::kAUTH('A', 'U', 'T', 'H');
const awIffTag awIffTag::kNAME('N', 'A', 'M', 'E');
const awIffTag awIffTag::kCPRT('(', 'c', ')', ' ');
const awIffTag awIffTag::kANNO('A', 'N', 'N', 'O');
const awIffTag awIffTag::kCOMM('C', 'O', 'M', 'M');
const awIffTag awIffTag::kSSND('S', 'S', 'N', 'D');
const awIffTag awIffTag::kCOMT('C', 'O', 'M', 'T');
const awIffTag awIffTag::kDATE('D', 'A', 'T', 'E');
const awIffTag awIffTag::kBODY('B', 'O', 'D', 'Y');
const awIffTag awIffTag::kFVER('F', 'V', 'E', 'R');
const awIffTag awIffTag::kFILE('F', 'I', 'L', 'E');
const awIffTag awIffTag::kDATA('D', 'A', 'T', 'A');
const awIffTag awIffTag::kMANY('M', 'A', 'N', 'Y');
const awIffTag awIffTag::kUSER('U', 'S', 'E', 'R');
const awIffTag awIffTag::kWDGT('W', 'D', 'G', 'T');
const awIffTag awIffTag::kCIMG('C', 'I', 'M', 'G');
const awIffTag awIffTag::kTBHD('T', 'B', 'H', 'D');
const awIffTag awIffTag::kFLDS('F', 'L', 'D', 'S');
const awIffTag awIffTag::kCMAP('C', 'M', 'A', 'P');
const awIffTag awIffTag::kRAYT('R', 'A', 'Y', 'T');
const awIffTag awIffTag::kTBMP('T', 'B', 'M', 'P');
const awIffTag awIffTag::kRGBA('R', 'G', 'B', 'A');
const awIffTag awIffTag::kZBUF('Z', 'B', 'U', 'F');
const awIffTag awIffTag::kABUF('A', 'B', 'U', 'F');
const awIffTag awIffTag::kICON('I', 'C', 'O', 'N');
const awIffTag awIffTag::kRGB2('R', 'G', 'B', '2');
const awIffTag awIffTag::kFONT('F', 'O', 'N', 'T');
const awIffTag awIffTag::kFHDR('F', 'H', 'D', 'R');
const awIffTag awIffTag::kFCHR('F', 'C', 'H', 'R');
const awIffTag awIffTag::kMDLF('M', 'D', 'L', 'F');
const awIffTag awIffTag::kMHDR('M', 'H', 'D', 'R');
const awIffTag awIffTag::kSGRP('S', 'G', 'R', 'P');
const awIffTag awIffTag::kPGSH('P', 'G', 'S', 'H');
const awIffTag awIffTag::kSHEL('S', 'H', 'E', 'L');
const awIffTag awIffTag::kSHDR('S', 'H', 'D', 'R');
const awIffTag awIffTag::kVRTX('V', 'R', 'T', 'X');
const awIffTag awIffTag::kEDGE('E', 'D', 'G', 'E');
const awIffTag awIffTag::kPOLY('P', 'O', 'L', 'Y');
const awIffTag awIffTag::kCURV('C', 'U', 'R', 'V');
const awIffTag awIffTag::kSURF('S', 'U', 'R', 'F');
const awIffTag awIffTag::kTBUF('T', 'B', 'U', 'F');
const awIffTag awIffTag::kRPBM('R', 'P', 'B', 'M');
const awIffTag awIffTag::kGPBM('G', 'P', 'B', 'M');
const awIffTag awIffTag::kBPBM('B', 'P', 'B', 'M');
const awIffTag awIffTag::kAPBM('A', 'P', 'B', 'M');
const awIffTag awIffTag::kHTXT('H', 'T', 'X', 'T');
const awIffTag awIffTag::kPATN('P', 'A', 'T', 'N');
const awIffTag awIffTag::kPBGD('P', 'B', 'G', 'D');
const awIffTag awIffTag::kPAGE('P', 'A', 'G', 'E');
const awIffTag awIffTag::kPDEF('P', 'D', 'E', 'F');
const awIffTag awIffTag::kSHOW('S', 'H', 'O', 'W');
const awIffTag awIffTag::kSTYL('S', 'T', 'Y', 'L');
const awIffTag awIffTag::kFTXT('F', 'T', 'X', 'T');
const awIffTag awIffTag::kRECT('R', 'E', 'C', 'T');
const awIffTag awIffTag::kCIRC('C', 'I', 'R', 'C');
const awIffTag awIffTag::kCARC('C', 'A', 'R', 'C');
const awIffTag awIffTag::kRCRV('R', 'C', 'R', 'V');
const awIffTag awIffTag::kSIMG('S', 'I', 'M', 'G');
const awIffTag awIffTag::kLINK('L', 'I', 'N', 'K');
const awIffTag awIffTag::kASDG('A', 'S', 'D', 'G');
const awIffTag awIffTag::kPROJ('P', 'R', 'O', 'J');
const awIffTag awIffTag::kGUIO('G', 'U', 'I', 'O');
const awIffTag awIffTag::kMRPH('M', 'R', 'P', 'H');
const awIffTag awIffTag::kPREV('P', 'R', 'E', 'V');
const awIffTag awIffTag::kOUTP('O', 'U', 'T', 'P');
const awIffTag awIffTag::kCOLR('C', 'O', 'L', 'R');
const awIffTag awIffTag::kGRUP('G', 'R', 'U', 'P');
const awIffTag awIffTag::kFRAM('F', 'R', 'A', 'M');
const awIffTag awIffTag::kSHAP('S', 'H', 'A', 'P');
const awIffTag awIffTag::kGMSK('\xFF', '\xFF', '\xFF', 0);
const awIffTag awIffTag::kFORx('F', 'O', 'R', 0);
const awIffTag awIffTag::kCATx('C', 'A', 'T', 0);
const awIffTag awIffTag::kLISx('L', 'I', 'S', 0);
const awIffTag awIffTag::kPROx('P', 'R', 'O', 0);

awIffTag::awIffTag(const char* text)
{
    char c[4] = {0, 0, 0, 0};
    for (int i = 0; text && i < 4 && text[i]; ++i)
        c[i] = text[i];
    *this = awIffTag(c[0], c[1], c[2], c[3]);
}

uint32_t awIffTag::swapBytes()
{
    fValue = __builtin_bswap32(fValue);
    return fValue;
}

const awIffTag* const* awIffTag::table(int* count)
{
    static const awIffTag* const tags[] = {
        &kFORM, &kCAT, &kLIST, &kPROP, &kZERO, &kFOR4, &kFOR8, &kCAT4, &kCAT8, &kLIS4, &kLIS8, &kPRO4, &kPRO8, &kPATH, &kINCL, &kGEND, &kEOVC, &kAIFF, &kAIFC, &kAUTH, &kNAME, &kCPRT, &kANNO, &kCOMM, &kSSND, &kCOMT, &kDATE, &kBODY, &kFVER, &kFILE, &kDATA, &kMANY, &kUSER, &kWDGT, &kCIMG, &kTBHD, &kFLDS, &kCMAP, &kRAYT, &kTBMP, &kRGBA, &kZBUF, &kABUF, &kICON, &kRGB2, &kFONT, &kFHDR, &kFCHR, &kMDLF, &kMHDR, &kSGRP, &kPGSH, &kSHEL, &kSHDR, &kVRTX, &kEDGE, &kPOLY, &kCURV, &kSURF, &kTBUF, &kRPBM, &kGPBM, &kBPBM, &kAPBM, &kHTXT, &kPATN, &kPBGD, &kPAGE, &kPDEF, &kSHOW, &kSTYL, &kFTXT, &kRECT, &kCIRC, &kCARC, &kRCRV, &kSIMG, &kLINK, &kASDG, &kPROJ, &kGUIO, &kMRPH, &kPREV, &kOUTP, &kCOLR, &kGRUP, &kFRAM, &kSHAP, &kGMSK, &kFORx, &kCATx, &kLISx, &kPROx};
    static_assert(std::size(tags) == 93, "tag table");
    if (count)
        *count = static_cast<int>(std::size(tags));
    return tags;
}
