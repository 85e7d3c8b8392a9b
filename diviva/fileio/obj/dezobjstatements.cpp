#include "diviva/fileio/obj/dezobjstatements.h"

#include "diviva/objects/dezfile.h"
#include "diviva/objects/deznumbertext.h"

#include <cassert>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace diviva
{

namespace
{

// The first piece of a line in which leading white space is skipped; the rest of a
// line of blanks longer than that is kept.
constexpr size_t kLeadingPiece = 1023;

// "%lf" and "%d" as OBJ and MTL numbers are read: white space, one sign, decimal digits
// or the words inf and nan; out-of-range values saturate.
constexpr DezNumberForm kObjNumberForm{DezNumberSpace::eC, true, false, true, DezNumberScale::eNearest};

} // namespace

DezObjStatementReader::DezObjStatementReader(DezFile* file, size_t blockSize)
    : mFile(file), mBlockSize(blockSize > 0 ? blockSize : 1)
{
    assert(file);
}

bool DezObjStatementReader::Fill()
{
    if (mBlock.empty())
        mBlock.resize(mBlockSize);
    mBlockStart += static_cast<long long>(mEnd);
    mPos = 0;
    mEnd = mFile->Read(mBlock.data(), mBlock.size());
    return mEnd > 0;
}

int DezObjStatementReader::Peek()
{
    if (mPos == mEnd && !Fill())
    {
        mEndOfFile = true;
        return -1;
    }
    return static_cast<unsigned char>(mBlock[mPos]);
}

void DezObjStatementReader::SeekTo(long long offset)
{
    mFile->Seek(offset, DezFile::eBegin);
    mBlockStart = offset;
    mPos = mEnd = 0;
    mEndOfFile = false;
}

bool DezObjStatementReader::ReadToNewline(bool skipLeading)
{
    if (skipLeading)
    {
        for (size_t skipped = 0; skipped < kLeadingPiece; ++skipped)
        {
            const int c = Peek();
            if (c < 0)
                return false;
            if (!DezObjIsSpace(static_cast<char>(c)))
                break;
            ++mPos;
            if (c == '\n')
            {
                ++mLineEnds;
                return true;
            }
        }
    }
    for (;;)
    {
        if (Peek() < 0)
            return false;
        const char* start = mBlock.data() + mPos;
        const size_t available = mEnd - mPos;
        const void* feed = std::memchr(start, '\n', available);
        const size_t take = feed ? static_cast<size_t>(static_cast<const char*>(feed) - start) + 1 : available;
        mRest.append(start, take);
        mPos += take;
        if (feed)
        {
            ++mLineEnds;
            return true;
        }
    }
}

bool DezObjStatementReader::ReadLine()
{
    mKeywordLength = 0;
    int c = Peek();
    while (c >= 0 && DezObjIsSpace(static_cast<char>(c)))
    {
        mLineEnds += c == '\n' ? 1 : 0;
        ++mPos;
        c = Peek();
    }
    if (c < 0)
        return false;
    mLine = mLineEnds + 1;
    while (mKeywordLength < kDezObjKeywordLength)
    {
        c = Peek();
        if (c < 0 || DezObjIsSpace(static_cast<char>(c)))
            break;
        mKeyword[mKeywordLength++] = static_cast<char>(c);
        ++mPos;
    }
    mRest.clear();
    // Continued lines are joined in a loop: a file of many of them needs no stack.
    for (;;)
    {
        const bool ended = ReadToNewline(true);
        // A last line without line feed keeps its trailing blanks and is never continued.
        if (!ended || mRest.empty())
            break;
        while (!mRest.empty() && DezObjIsSpace(mRest.back()))
            mRest.pop_back();
        if (mRest.empty() || mRest.back() != '\\')
            break;
        mRest.back() = ' ';
    }
    return true;
}

bool DezObjScanDouble(std::string_view& text, double& value)
{
    // Too large gives infinity, too small zero, as strtod does.
    const DezNumberScan<double> number = DezScanReal(text, kObjNumberForm);
    if (!number.found())
        return false;
    value = number.value;
    text.remove_prefix(number.used);
    return true;
}

bool DezObjScanInt(std::string_view& text, int& value)
{
    const DezNumberScan<int> number = DezScanInteger<int>(text, kObjNumberForm);
    if (!number.found())
        return false;
    value = number.value;
    text.remove_prefix(number.used);
    return true;
}

int DezObjScanDoubles(std::string_view text, double* values, int count)
{
    int read = 0;
    while (read < count && DezObjScanDouble(text, values[read]))
        ++read;
    return read;
}

bool DezObjScanWord(std::string_view& text, std::string& word, size_t maxLength)
{
    size_t i = 0;
    while (i < text.size() && DezObjIsSpace(text[i]))
        ++i;
    const size_t start = i;
    while (i < text.size() && i - start < maxLength && !DezObjIsSpace(text[i]))
        ++i;
    if (i == start)
        return false;
    word.assign(text.data() + start, i - start);
    text.remove_prefix(i);
    return true;
}

void DezObjSplitAtSpaces(std::string_view text, std::vector<std::string_view>& tokens)
{
    tokens.clear();
    size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && text[i] == ' ')
            ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ')
            ++i;
        if (i > start)
            tokens.push_back(text.substr(start, i - start));
    }
}

bool ParseVertexGroup(DezObjIndexGroup& group, std::string_view token)
{
    group = DezObjIndexGroup();
    std::string_view pieces[3];
    int count = 0;
    size_t i = 0;
    while (i < token.size() && count < 3)
    {
        while (i < token.size() && token[i] == '/')
            ++i;
        const size_t start = i;
        while (i < token.size() && token[i] != '/')
            ++i;
        if (i > start)
            pieces[count++] = token.substr(start, i - start);
    }
    int* targets[3] = {&group.mVertexIndex, &group.mTextureIndex, &group.mNormalIndex};
    if (token.find("//") != std::string_view::npos)
        targets[1] = &group.mNormalIndex;
    for (int k = 0; k < count && k < (targets[1] == &group.mNormalIndex ? 2 : 3); ++k)
    {
        std::string_view piece = pieces[k];
        int value = 0;
        if (DezObjScanInt(piece, value))
            *targets[k] = value;
    }
    return group.mVertexIndex != 0;
}

int ConvertIndex(int index, int count)
{
    if (index >= 1 && index <= count)
        return index - 1;
    if (index < 0 && index >= -count)
        return count + index;
    return -1;
}

} // namespace diviva
