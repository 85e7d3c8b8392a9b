// The scene text file: one record per line, "[" section "," fields "]".
//
// Writing goes through MyTextWriter, which keeps the whole output in a buffer that
// is handed to the file in large blocks and at close. Numbers are written and read
// without looking at the process locale: floating-point values in fixed notation with
// six decimals, integers in plain decimal.
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/records.h"

namespace scenebridge
{

// ---- String functions of the format

/// The pieces of `s` between the separators; none for an empty `s`, and no empty
/// last piece after a trailing separator.
std::vector<std::string> split(std::string_view s, std::string_view sep);
/// `s` without the leading / trailing / both characters found in `chars`.
std::string lstrip(std::string_view s, std::string_view chars);
std::string rstrip(std::string_view s, std::string_view chars);
std::string strip(std::string_view s, std::string_view chars);
/// Replaces every `from` by `to` in place, never rescanning inserted text.
void replace(std::string& s, std::string_view from, std::string_view to);
/// The free-text field escape: every "," becomes "\;"; NUL, every other control
/// character and the Unicode line ends become "_", so a field never ends its record.
std::string ensure_utf8_string(std::string_view s);

// ---- Numbers, independent of the locale

/// Base-10 integer as strtol reads it (leading blanks, sign, trailing text ignored;
/// 0 for no number), cut to 32 bits. Text other than one number is noted as a fault
/// of the record being read, if any.
int32_t text_to_int(std::string_view text);
/// Decimal number as strtod reads it in the "C" locale (0.0 for no number); noted as
/// text_to_int() notes.
double text_to_double(std::string_view text);
/// Fixed notation with six decimals, as "%f" writes it in the "C" locale.
std::string double_to_text(double value);
/// format_double() of a value outside (-4e9, 4e9), an infinity or NaN.
char* format_wide_double(char* out, double value);
/// The rounding of value * 10^6 to an integer when it lies exactly at a half: the
/// rounded product `scaled` and its nearest integer `rounded` corrected by the
/// product's own rounding error.
double round_micro_units_tie(double value, double scaled, double rounded);

/// "00" to "99".
inline constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                      "8081828384858687888990919293949596979899";

/// Writes `value` as double_to_text() does into `out`, which has room for 400
/// characters; returns the end of the text.
inline char* format_double(char* out, double value)
{
    if (!(value < 4e9 && value > -4e9))
        return format_wide_double(out, value);
    // value * 10^6 rounded to the nearest integer, ties to even, computed exactly for
    // |value| < 4e9 (the product stays below 2^52, where every half-integer is a
    // double). Adding and taking away 2^52 rounds in the default rounding mode.
    const double scaled = value * 1e6;
    const double magic = std::copysign(4503599627370496.0, scaled);
    double rounded = (scaled + magic) - magic;
    if (std::fabs(scaled - rounded) == 0.5) [[unlikely]]
        rounded = round_micro_units_tie(value, scaled, rounded);
    *out = '-';
    out += std::signbit(value) ? 1 : 0;
    const uint64_t magnitude = static_cast<uint64_t>(std::fabs(rounded));
    const uint32_t whole = static_cast<uint32_t>(magnitude / 1000000);
    const uint32_t fraction = static_cast<uint32_t>(magnitude - uint64_t(whole) * 1000000);
    if (whole < 10)
        *out++ = static_cast<char>('0' + whole);
    else
        out = std::to_chars(out, out + 10, whole).ptr;
    // Six decimals, two at a time, from one fixed-point product: fraction / 10^4 with
    // 32 bits below the point (429497 = 2^32 / 10^4 rounded up; its error stays below
    // the last digit for every fraction under 10^6), each next pair the part below the
    // point times 100.
    out[0] = '.';
    uint64_t digits = uint64_t(fraction) * 429497;
    std::memcpy(out + 1, kDigitPairs + 2 * (digits >> 32), 2);
    digits = (digits & 0xFFFFFFFFu) * 100;
    std::memcpy(out + 3, kDigitPairs + 2 * (digits >> 32), 2);
    digits = (digits & 0xFFFFFFFFu) * 100;
    std::memcpy(out + 5, kDigitPairs + 2 * (digits >> 32), 2);
    return out + 7;
}

/// Room format_double_field() needs.
inline constexpr size_t kDoubleFieldRoom = 401;
/// "," and `value` as format_double() writes it; returns the end of the text.
inline char* format_double_field(char* out, double value)
{
    *out = ',';
    return format_double(out + 1, value);
}
/// "," and one matrix element as format_double_field() writes it, a NaN of either sign
/// as the positive one (the text shows "nan", never "-nan"); needs kDoubleFieldRoom.
inline char* format_matrix_field(char* out, double value)
{
    // Most elements of a scene's matrices are exactly 0 or 1 (every matrix's last
    // column, and the nodes neither rotated nor scaled): those are copied whole, a
    // fraction of the cost of the number's formatting. +0.0 only: -0.0 keeps its sign.
    static constexpr char kZero[] = ",0.000000";
    static constexpr char kOne[] = ",1.000000";
    static constexpr size_t kLength = sizeof kZero - 1;
    if (std::bit_cast<uint64_t>(value) == 0)
    {
        std::memcpy(out, kZero, kLength);
        return out + kLength;
    }
    if (value == 1.0)
    {
        std::memcpy(out, kOne, kLength);
        return out + kLength;
    }
    return format_double_field(out, std::isnan(value) ? std::numeric_limits<double>::quiet_NaN() : value);
}
/// Room format_int_field() needs.
inline constexpr size_t kIntFieldRoom = 25;
/// "," and `value` in plain decimal; returns the end of the text.
inline char* format_int_field(char* out, long long value)
{
    *out = ',';
    return std::to_chars(out + 1, out + kIntFieldRoom, value).ptr;
}

/// A record's fields as views into the line being read; valid during the parse call.
using MyFields = std::span<const std::string_view>;

// ---- Buffered output

/// Collects text and writes it to its file in large blocks. Without a file (an
/// in-memory writer) the text is kept whole. The text goes to a new file beside the
/// target, which takes the target's name only when close() finds every write done: a
/// failed or abandoned writer leaves the target as it was.
class MyTextWriter
{
public:
    MyTextWriter();
    ~MyTextWriter() { discard(); }
    MyTextWriter(const MyTextWriter&) = delete;
    MyTextWriter& operator=(const MyTextWriter&) = delete;

    /// Starts the file beside `path`; false when it cannot be created (errno tells why).
    bool open(const std::string& path);
    /// Hands what is left to the file and gives it the target's name; false when a
    /// write, the close or the rename failed (errno tells why), the target then untouched.
    bool close();
    /// Drops the file being written; the target stays as it was.
    void discard();
    /// The text of an in-memory writer.
    const std::string& text() const;
    /// Number of blocks handed to the file so far.
    uint64_t write_calls() const { return mWriteCalls; }
    /// The section of the first record found holding a number that is not finite (an
    /// infinity or NaN) when that made close() fail; empty otherwise, or when the record
    /// could not be told.
    const std::string& non_finite_record() const { return mNonFiniteRecord; }
    /// Whether close() failed for a number that is not finite.
    bool failed_non_finite() const { return mNonFinite; }

    MyTextWriter& put(std::string_view text)
    {
        if (text.size() > kSlack)
            return put_long(text);
        std::memcpy(room(text.size()), text.data(), text.size());
        mUsed += text.size();
        return *this;
    }
    MyTextWriter& put(char c)
    {
        *room(1) = c;
        ++mUsed;
        return *this;
    }
    MyTextWriter& put_int(long long value)
    {
        char* at = room(24);
        mUsed = static_cast<size_t>(std::to_chars(at, at + 24, value).ptr - mBlock.data());
        return *this;
    }
    MyTextWriter& put_uint(unsigned long long value)
    {
        char* at = room(24);
        mUsed = static_cast<size_t>(std::to_chars(at, at + 24, value).ptr - mBlock.data());
        return *this;
    }
    MyTextWriter& put_double(double value)
    {
        mUsed = static_cast<size_t>(format_double(room(400), value) - mBlock.data());
        return *this;
    }

    /// Room for `n` characters (at most 4096) at the end of the text, written in
    /// place and handed back with commit().
    char* reserve(size_t n) { return room(n); }
    /// Ends a reserve(): `end` is one past the last character written.
    void commit(const char* end) { mUsed = static_cast<size_t>(end - mBlock.data()); }

    /// "[" and the section name.
    MyTextWriter& begin(std::string_view section) { return put('[').put(section); }
    /// "," and a field.
    MyTextWriter& field(std::string_view text) { return put(',').put(text); }
    MyTextWriter& field_int(long long value) { return put(',').put_int(value); }
    MyTextWriter& field_double(double value)
    {
        commit(format_double_field(room(kDoubleFieldRoom), value));
        return *this;
    }
    /// "]" and the line end.
    MyTextWriter& end() { return put("]\n"); }
    /// An empty line.
    MyTextWriter& blank() { return put('\n'); }

private:
    /// Room for `n` more characters (at most kSlack) at the end of the block.
    char* room(size_t n)
    {
        if (mUsed + n > mBlock.size())
            flush_block();
        return mBlock.data() + mUsed;
    }
    MyTextWriter& put_long(std::string_view text);
    void flush_block() const;
    /// Marks the file failed, keeping the errno of the first failure.
    void fail() const;
    /// A file writer that saw non-finite numbers formatted since the last look fails,
    /// naming the record it finds holding one in the block.
    void check_finite() const;

    static constexpr size_t kBlockSize = size_t(1) << 20;
    static constexpr size_t kSlack = 4096;

    // The block being filled; a full block goes to the file, or to mText in memory.
    mutable std::vector<char> mBlock;
    mutable size_t mUsed = 0;
    mutable std::string mText;
    std::FILE* mFile = nullptr;
    std::string mPath;     ///< the target
    std::string mTempPath; ///< the file written beside it
    mutable uint64_t mWriteCalls = 0;
    mutable bool mFailed = false;
    mutable int mError = 0; ///< errno of the first failed write
    mutable uint64_t mNonFiniteSeen = 0;  ///< the process's count of non-finite numbers at the last look
    mutable bool mNonFinite = false;       ///< a non-finite number went into the file
    mutable std::string mNonFiniteRecord;  ///< the record holding the first
    mutable std::string mSectionCarried;   ///< the section of a record a block ended inside
};

/// The fields every record of one list starts with: "[" section "," index ","
/// position "," count, the position counted up in text from record to record.
class MyListHead
{
public:
    /// The head of the list's first record (position 0).
    MyListHead(std::string_view section, long long index, size_t count);
    std::string_view text() const { return {mText.data() + mStart, mEnd - mStart}; }
    /// Room put() needs.
    size_t room() const { return mEnd - mStart + kCopy; }
    /// Writes the head into `at`, which has room(); returns the end of the text.
    char* put(char* at) const
    {
        // Short heads go as one copy of a fixed size, which needs no library call.
        if (mEnd - mStart <= kCopy)
            std::memcpy(at, mText.data() + mStart, kCopy);
        else
            std::memcpy(at, mText.data() + mStart, mEnd - mStart);
        return at + (mEnd - mStart);
    }
    /// Moves on to the next position.
    void next()
    {
        size_t i = mTail;
        while (i > mDigits && mText[i - 1] == '9')
            mText[--i] = '0';
        if (i > mDigits)
            ++mText[i - 1];
        else
            grow();
    }

private:
    void grow();

    static constexpr size_t kCopy = 32;

    std::string mText; // room for the digits to grow into, the head's text, kCopy spare
    size_t mStart = 0;  // the head's "["
    size_t mDigits = 0; // the position's first digit
    size_t mTail = 0;   // the "," before the count
    size_t mEnd = 0;    // the end of the head's text
};

/// "," and a free-text field escaped as ensure_utf8_string() escapes it.
MyTextWriter& field_utf8(MyTextWriter& out, std::string_view s);

// ---- Node and FrameRate sections

/// Appends a Node record under (key, entry).
void make_node(MyNodeDic& nodes, const std::string& key, const std::string& entry, const std::string& text,
               int32_t value, const MyContextObject& context);
/// The same under an object's node entries, found once for all of its records.
void make_node(MyNodeEntries& entries, std::string_view entry, std::string_view text, int32_t value,
               const MyContextObject& context);
/// Reads one Node record (five fields).
void parse_node_dic(MyDictionaries& d, MyFields fields);
/// Writes the Node section.
void save_node_dic(MyTextWriter& out, const MyNodeDic& nodes);
/// Writes the FrameRate section.
void save_frame_rate(MyTextWriter& out, float rate);

// ---- Read loop

/// Reads the next line of the file into the dictionaries: line ends stripped, escapes
/// undone, the record handed to its section's parser when its field count fits.
/// Lines and records that do not fit are skipped, and counted with what the parsers
/// could not read in `dictionaries.read_notes`.
void parse_scene_text_line(std::string_view line, MyDictionaries& dictionaries);
/// Reads a whole scene text file, counting in `dictionaries.read_notes` the records
/// taken and what was skipped; false when it cannot be opened or read (errno tells why).
bool read_scene_text_file(const std::string& path, MyDictionaries& dictionaries);

} // namespace scenebridge
