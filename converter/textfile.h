// The scene text file: one record per line, "[" section "," fields "]".
//
// Writing goes through MyTextWriter, which keeps the whole output in a buffer that
// is handed to the file in large blocks and at close. Numbers are written and read
// without looking at the process locale: floating-point values in fixed notation with
// six decimals, integers in plain decimal.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
/// The free-text field escape: every "," becomes "\;".
std::string ensure_utf8_string(std::string_view s);

// ---- Numbers, independent of the locale

/// Base-10 integer as strtol reads it (leading blanks, sign, trailing text ignored;
/// 0 for no number), cut to 32 bits.
int32_t text_to_int(const std::string& text);
/// Decimal number as strtod reads it in the "C" locale (0.0 for no number).
double text_to_double(const std::string& text);
/// Fixed notation with six decimals, as "%f" writes it in the "C" locale.
std::string double_to_text(double value);
/// Writes `value` as double_to_text() does into `out`, which has room for 400
/// characters; returns the end of the text.
char* format_double(char* out, double value);

/// A record's fields as views into the line being read; valid during the parse call.
using MyFields = std::span<const std::string_view>;

// ---- Buffered output

/// Collects text and writes it to its file in large blocks. Without a file (an
/// in-memory writer) the text is kept whole.
class MyTextWriter
{
public:
    MyTextWriter();
    ~MyTextWriter() { close(); }
    MyTextWriter(const MyTextWriter&) = delete;
    MyTextWriter& operator=(const MyTextWriter&) = delete;

    /// Creates or truncates the file; false when it cannot be opened.
    bool open(const std::string& path);
    /// Hands what is left to the file and closes it; false when a write or the close failed.
    bool close();
    /// The text of an in-memory writer.
    const std::string& text() const;
    /// Number of blocks handed to the file so far.
    uint64_t write_calls() const { return mWriteCalls; }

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

    /// "[" and the section name.
    MyTextWriter& begin(std::string_view section) { return put('[').put(section); }
    /// "," and a field.
    MyTextWriter& field(std::string_view text) { return put(',').put(text); }
    MyTextWriter& field_int(long long value) { return put(',').put_int(value); }
    MyTextWriter& field_double(double value) { return put(',').put_double(value); }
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

    static constexpr size_t kBlockSize = size_t(1) << 20;
    static constexpr size_t kSlack = 4096;

    // The block being filled; a full block goes to the file, or to mText in memory.
    mutable std::vector<char> mBlock;
    mutable size_t mUsed = 0;
    mutable std::string mText;
    std::FILE* mFile = nullptr;
    mutable uint64_t mWriteCalls = 0;
    mutable bool mFailed = false;
};

// ---- Node and FrameRate sections

/// Appends a Node record under (key, entry).
void make_node(MyNodeDic& nodes, const std::string& key, const std::string& entry, const std::string& text,
               int32_t value, const MyContextObject& context);
/// Reads one Node record (five fields).
void parse_node_dic(MyNodeDic& nodes, const std::vector<std::string>& fields);
/// Writes the Node section.
void save_node_dic(MyTextWriter& out, const MyNodeDic& nodes);
/// Writes the FrameRate section.
void save_frame_rate(MyTextWriter& out, float rate);

// ---- Read loop

/// Reads one line of the file into the dictionaries: line ends stripped, escapes
/// undone, the record handed to its section's parser when its field count fits.
/// Lines and records that do not fit are skipped without a message.
void parse_scene_text_line(std::string_view line, MyDictionaries& dictionaries);
/// Reads a whole scene text file; false when it cannot be opened.
bool read_scene_text_file(const std::string& path, MyDictionaries& dictionaries);

} // namespace scenebridge
