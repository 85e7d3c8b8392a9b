/*
 * Turns a file's bytes into keyword-and-rest statements, then picks numbers, words and face
 * corners out of the rest. Text flows one way: Fill puts UTF-8 in mBlock, Peek hands out its bytes
 * and refills it when mPos reaches mEnd, ReadToNewline copies the remainder of a line to mRest,
 * and ReadLine joins these into one statement. The first Fill settles the encoding, and later ones
 * rely on it. The scanning functions below the reader keep no state; those taking the text by
 * reference move it past what they accept, so calls can be chained.
 */
#include "diviva/fileio/obj/dezobjstatements.h"

#include "diviva/objects/dezfile.h"
#include "diviva/objects/deznumbertext.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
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

// A block size of 0 is raised to 1, because a read of no bytes would look like the end of the
// file.
DezObjStatementReader::DezObjStatementReader(DezFile* file, size_t blockSize)
    : mFile(file), mBlockSize(blockSize > 0 ? blockSize : 1)
{
    assert(file);
}

namespace
{

// Appends the UTF-8 bytes of a code point to `out`; returns the new end.
char* PutUtf8(char* out, unsigned code)
{
    // Writes one to four bytes without a bounds check, so the caller must provide the room. For
    // example 0xE9 takes the second branch and gives 0xC3 0xA9.
    if (code < 0x80)
    {
        *out++ = static_cast<char>(code);
    }
    else if (code < 0x800)
    {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    else if (code < 0x10000)
    {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    else
    {
        *out++ = static_cast<char>(0xF0 | (code >> 18));
        *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// The replacement character, for a surrogate without its partner.
constexpr unsigned kReplacement = 0xFFFD;

} // namespace

bool DezObjStatementReader::Fill()
{
    // Overwrites the whole block, so it may run only once everything up to mEnd has been taken.
    if (mBlock.empty())
        mBlock.resize(mBlockSize);
    mPos = 0;
    switch (mEncoding)
    {
    case EEncoding::eUndecided:
        return FillFirst();
    case EEncoding::eUtf8:
        mEnd = mFile->Read(mBlock.data(), mBlock.size());
        return mEnd > 0;
    default:
        return FillUtf16();
    }
}

bool DezObjStatementReader::FillFirst()
{
    // The mark is looked for in the first bytes, however small the blocks.
    if (mBlock.size() < 4)
        mBlock.resize(4);
    mEnd = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the longest mark,
    // three bytes, can be compared or the file ends.
    while (mEnd < 3)
    {
        const size_t got = mFile->Read(mBlock.data() + mEnd, mBlock.size() - mEnd);
        if (got == 0)
            break;
        mEnd += got;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(mBlock.data());
    mEncoding = EEncoding::eUtf8;
    if (mEnd >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    {
        mPos = 3;
        // When the mark used up all that was read, the next block is fetched at once. mEncoding is
        // already set, so this Fill takes the UTF-8 branch and does not come back here.
        return mPos < mEnd || Fill();
    }
    const bool little = mEnd >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool big = mEnd >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    if (!little && !big)
        return mEnd > 0;
    mEncoding = little ? EEncoding::eUtf16LE : EEncoding::eUtf16BE;
    // The bytes after the mark must move to mRaw first: FillUtf16 uses mBlock for its output and
    // may reallocate it.
    mRaw.assign(bytes + 2, bytes + mEnd);
    mEnd = 0;
    return FillUtf16();
}

bool DezObjStatementReader::FillUtf16()
{
    // Each pair of bytes becomes at most three, a surrogate pair's four become four.
    const size_t rawBlock = std::max<size_t>(mBlockSize, 4);
    if (mBlock.size() < rawBlock / 2 * 3 + 8)
        mBlock.resize(rawBlock / 2 * 3 + 8);
    const bool little = mEncoding == EEncoding::eUtf16LE;
    for (;;)
    {
        // At most three bytes stay behind after a conversion (a first surrogate and an odd byte),
        // and rawBlock is at least 4. The read therefore asks for at least one byte, and a result
        // of 0 means the end.
        if (!mRawEnded && mRaw.size() < rawBlock)
        {
            const size_t had = mRaw.size();
            mRaw.resize(rawBlock);
            const size_t got = mFile->Read(mRaw.data() + had, rawBlock - had);
            mRaw.resize(had + got);
            mRawEnded = got == 0;
        }
        const unsigned char* raw = mRaw.data();
        auto unit = [&](size_t at) {
            return little ? unsigned(raw[at]) | unsigned(raw[at + 1]) << 8 : unsigned(raw[at]) << 8 | unsigned(raw[at + 1]);
        };
        char* out = mBlock.data();
        size_t used = 0;
        while (used + 2 <= mRaw.size())
        {
            const unsigned first = unit(used);
            if (first >= 0xD800 && first <= 0xDBFF)
            {
                if (used + 4 > mRaw.size() && !mRawEnded)
                    break; // its partner comes with the next block
                const unsigned second = used + 4 <= mRaw.size() ? unit(used + 2) : 0;
                if (second >= 0xDC00 && second <= 0xDFFF)
                {
                    // For example 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    out = PutUtf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
                    used += 4;
                    continue;
                }
                // Only the lone surrogate's two bytes are used up; the unit after it is converted
                // on its own in the next round.
                out = PutUtf8(out, kReplacement);
            }
            else
            {
                out = PutUtf8(out, first >= 0xDC00 && first <= 0xDFFF ? kReplacement : first);
            }
            used += 2;
        }
        mRaw.erase(mRaw.begin(), mRaw.begin() + static_cast<std::ptrdiff_t>(used));
        // A last odd byte is half a character: nothing to convert.
        if (mRawEnded)
            mRaw.clear();
        mEnd = static_cast<size_t>(out - mBlock.data());
        assert(mEnd <= mBlock.size());
        // No output before the end means that too few bytes arrived for a whole character, so the
        // loop reads more instead of reporting the end.
        if (mEnd > 0)
            return true;
        if (mRawEnded)
            return false;
    }
}

int DezObjStatementReader::Peek()
{
    if (mPos == mEnd && !Fill())
    {
        mEndOfFile = true;
        return -1;
    }
    // The cast keeps bytes from 0x80 up from turning negative and being taken for the end.
    return static_cast<unsigned char>(mBlock[mPos]);
}

// False means that the file ended before a line feed; text may have been appended to mRest all the
// same.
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
    // Taken before the rest is read, since continued lines raise mLineEnds further.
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
        // Also removes the line feed and any carriage return before it, so the backslash test
        // works for both kinds of line ending.
        while (!mRest.empty() && DezObjIsSpace(mRest.back()))
            mRest.pop_back();
        if (mRest.empty() || mRest.back() != '\\')
            break;
        // The blank keeps the joined lines apart: "1\" followed by "2" becomes "1 2", not "12".
        mRest.back() = ' ';
    }
    return true;
}

bool DezObjScanDouble(std::string_view& text, double& value)
{
    // Too large gives infinity, too small zero, as strtod does.
    const DezNumberScan<double> number = DezScanReal(text, kObjNumberForm);
    // On failure both arguments stay as they were, so a default set by the caller survives.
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
    // Stops at the first piece that is not a number: "1 2 x" with a count of 3 returns 2 and
    // leaves values[2] untouched.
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
    // A longer word is cut at maxLength, and its remainder is what the next scan starts with.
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
    // The tokens are views into the caller's text, which must outlive them. A tab does not
    // separate, so it stays inside its token.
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
    // Runs of slashes are skipped above, so "7//2" yields just the pieces 7 and 2; the second must
    // then go to the normal. The loop stops at two pieces here, as a third would overwrite that
    // normal.
    if (token.find("//") != std::string_view::npos)
        targets[1] = &group.mNormalIndex;
    for (int k = 0; k < count && k < (targets[1] == &group.mNormalIndex ? 2 : 3); ++k)
    {
        std::string_view piece = pieces[k];
        int value = 0;
        if (DezObjScanInt(piece, value))
            *targets[k] = value;
    }
    // Negative numbers count as present; they are resolved later against the list size by
    // ConvertIndex.
    return group.mVertexIndex != 0;
}

int ConvertIndex(int index, int count)
{
    // With a count of 8, 1 gives 0, 8 gives 7, -1 gives 7 and -8 gives 0, while 0, 9 and -9 give
    // -1. The index itself is not negated, so a number saturated at the smallest int cannot
    // overflow.
    if (index >= 1 && index <= count)
        return index - 1;
    if (index < 0 && index >= -count)
        return count + index;
    return -1;
}

} // namespace diviva
