// The statement reader and number scanning shared by the OBJ and MTL readers.
//
// A statement is a keyword of at most 20 non-blank characters and the rest of its
// line with leading and trailing white space removed, joined with the following
// lines while a line ends in a backslash. Lines end at a line feed only (a lone
// carriage return does not end a line). The reader pulls the file in large blocks
// and joins continued lines in a loop, so neither the length of a line nor the
// number of continued lines costs stack or more than the statement's own bytes.
// A file that starts with a byte-order mark is read as the UTF-8 text it holds: a
// UTF-8 mark is passed over, a UTF-16 file (either byte order) is converted block by
// block as it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace diviva
{

class DezFile;

/// The longest keyword a statement keeps; the remainder starts its rest.
constexpr size_t kDezObjKeywordLength = 20;

/// Reads statements from a DezFile (not owned) through a private block buffer.
class DezObjStatementReader
{
public:
    /// Reads from `file`, which must stay open while the reader is used, in blocks of
    /// `blockSize` bytes (allocated at the first read).
    explicit DezObjStatementReader(DezFile* file, size_t blockSize = 1 << 20);

    /// Reads the next statement. False, with an empty keyword and the rest left as it
    /// was, when no keyword is left before the end of the file.
    bool ReadLine();
    /// Whether a read has met the end of the file (set by the read that met it).
    bool EndOfFile() const { return mEndOfFile; }
    /// The keyword of the last statement read (empty after a failed read).
    std::string_view Keyword() const { return std::string_view(mKeyword, mKeywordLength); }
    /// The rest of the last statement read.
    std::string_view Rest() const { return mRest; }
    /// Whether the keyword is exactly `word`.
    bool Is(std::string_view word) const { return Keyword() == word; }
    /// The 1-based line on which the last statement read starts.
    size_t Line() const { return mLine; }

private:
    /// How the file's bytes become text, known at the first read.
    enum class EEncoding
    {
        eUndecided,
        eUtf8,
        eUtf16LE,
        eUtf16BE
    };

    /// The next byte without taking it; -1 at the end of the file (which sets the flag).
    int Peek();
    /// Appends the rest of the physical line (through its line feed) to mRest,
    /// skipping its leading white space when asked; false when nothing was left.
    bool ReadToNewline(bool skipLeading);
    /// Puts the next bytes of text in mBlock (mPos < mEnd); false at the end.
    bool Fill();
    /// The first block: looks for a byte-order mark and decides the encoding.
    bool FillFirst();
    /// The next block of a UTF-16 file, converted to UTF-8.
    bool FillUtf16();

    DezFile* mFile;
    size_t mBlockSize;
    std::vector<char> mBlock;
    size_t mPos = 0;
    size_t mEnd = 0;
    EEncoding mEncoding = EEncoding::eUndecided;
    /// UTF-16 bytes read and not converted yet (a split pair or an odd byte).
    std::vector<unsigned char> mRaw;
    bool mRawEnded = false;
    bool mEndOfFile = false;
    char mKeyword[kDezObjKeywordLength + 1] = {};
    size_t mKeywordLength = 0;
    std::string mRest;
    size_t mLineEnds = 0; ///< line feeds taken so far
    size_t mLine = 0;
};

/// C-locale white space: blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool DezObjIsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/// Scans a decimal number as "%lf" does, independently of the locale: white space
/// skipped, then sign, digits, fraction, exponent, "inf" or "nan". Moves `text`
/// past it and returns true; false (text unchanged) when no number starts there.
bool DezObjScanDouble(std::string_view& text, double& value);
/// Scans an integer as "%d" does; out-of-range values saturate.
bool DezObjScanInt(std::string_view& text, int& value);
/// Scans up to `count` numbers in a row; returns how many were read.
int DezObjScanDoubles(std::string_view text, double* values, int count);
/// Scans one word of at most `maxLength` non-blank characters as "%Ns" does.
bool DezObjScanWord(std::string_view& text, std::string& word, size_t maxLength);

/// The text split at blanks (only ' ' separates; empty pieces are dropped).
void DezObjSplitAtSpaces(std::string_view text, std::vector<std::string_view>& tokens);

/// One corner of a face or one control point of a surface: the numbers as written
/// (0 when absent), or after conversion 0-based indices or -1.
struct DezObjIndexGroup
{
    int mVertexIndex = 0;
    int mTextureIndex = 0;
    int mNormalIndex = 0;

    bool operator==(const DezObjIndexGroup& other) const = default;
};

/// Reads a corner token ("7", "7/3", "7/3/2", "7//2"); true when the vertex number
/// is not 0.
bool ParseVertexGroup(DezObjIndexGroup& group, std::string_view token);
/// A 1-based or negative (from the end) number against a list of `count` items:
/// the 0-based index, or -1 outside the list.
int ConvertIndex(int index, int count);

} // namespace diviva
