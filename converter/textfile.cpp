// Scene text file: string functions, number text, buffered writer, Node and FrameRate
// sections and the read loop with its section table.
#include "converter/textfile.h"
#include "diviva/objects/dezfileutils.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "converter/animextract.h"
#include "converter/blockreader.h"
#include "converter/cameras.h"
#include "converter/customproperty.h"
#include "converter/ikchains.h"
#include "converter/meshtext.h"
#include "converter/nodeextract.h"
#include "converter/poses.h"
#include "converter/shapes.h"
#include "converter/skins.h"
#include "converter/vertexcaches.h"
#include "diviva/objects/deznumbertext.h"

namespace scenebridge
{

// ---- String functions

std::vector<std::string> split(std::string_view s, std::string_view sep)
{
    std::vector<std::string> pieces;
    if (s.empty())
        return pieces;
    if (sep.empty())
    {
        pieces.emplace_back(s);
        return pieces;
    }
    size_t start = 0;
    while (start < s.size())
    {
        size_t at = s.find(sep, start);
        if (at == std::string_view::npos)
        {
            pieces.emplace_back(s.substr(start));
            break;
        }
        pieces.emplace_back(s.substr(start, at - start));
        start = at + sep.size();
    }
    return pieces;
}

std::string lstrip(std::string_view s, std::string_view chars)
{
    size_t first = s.find_first_not_of(chars);
    return first == std::string_view::npos ? std::string() : std::string(s.substr(first));
}

std::string rstrip(std::string_view s, std::string_view chars)
{
    size_t last = s.find_last_not_of(chars);
    return last == std::string_view::npos ? std::string() : std::string(s.substr(0, last + 1));
}

std::string strip(std::string_view s, std::string_view chars)
{
    return rstrip(lstrip(s, chars), chars);
}

void replace(std::string& s, std::string_view from, std::string_view to)
{
    if (from.empty())
        return;
    size_t at = s.find(from);
    if (at == std::string::npos)
        return;
    std::string result;
    result.reserve(s.size());
    size_t start = 0;
    while (at != std::string::npos)
    {
        result.append(s, start, at - start);
        result.append(to);
        start = at + from.size();
        at = s.find(from, start);
    }
    result.append(s, start, std::string::npos);
    s.swap(result);
}

std::string ensure_utf8_string(std::string_view s)
{
    // A character that ends a line for a line-based reader (NUL and every other
    // control character, NEL, the Unicode line and paragraph separators) would end
    // the record inside a field: each becomes "_".
    std::string result;
    result.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ',')
            result += "\\;";
        else if (c < 0x20 || c == 0x7F)
            result += '_';
        else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85)
        {
            result += '_';
            ++i;
        }
        else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
        {
            result += '_';
            i += 2;
        }
        else
            result += static_cast<char>(c);
    }
    return result;
}

MyTextWriter& field_utf8(MyTextWriter& out, std::string_view s)
{
    // Only text holding a byte ensure_utf8_string() may change is copied through it.
    for (const char c : s)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == ',' || u < 0x20 || u == 0x7F || u == 0xC2 || u == 0xE2)
            return out.field(ensure_utf8_string(s));
    }
    return out.field(s);
}

// ---- Numbers

namespace
{

// The notes of the text whose record is being read on this thread (null outside a
// record): a number field that is not wholly one number is noted there.
thread_local MyTextReadNotes* tRecordNotes = nullptr;

// Sets tRecordNotes while one record is read.
class MyRecordNotesScope
{
public:
    explicit MyRecordNotesScope(MyTextReadNotes& notes) : mOuter(tRecordNotes) { tRecordNotes = &notes; }
    ~MyRecordNotesScope() { tRecordNotes = mOuter; }
    MyRecordNotesScope(const MyRecordNotesScope&) = delete;
    MyRecordNotesScope& operator=(const MyRecordNotesScope&) = delete;

private:
    MyTextReadNotes* mOuter;
};

// Notes a number text that was not read whole, when a record is being read.
void note_number(bool whole)
{
    if (!whole && tRecordNotes) [[unlikely]]
        tRecordNotes->note(MyTextFault::eNumber);
}

} // namespace

int32_t text_to_int(std::string_view text)
{
    const auto scan = diviva::DezScanInteger<long long>(text);
    note_number(scan.found() && scan.used == text.size());
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(scan.value)));
}

double text_to_double(std::string_view text)
{
    const auto scan = diviva::DezScanReal(text);
    note_number(scan.found() && scan.used == text.size());
    return scan.value;
}

double round_micro_units_tie(double value, double scaled, double rounded)
{
    // The product itself was rounded: its exact error (value split into two halves
    // whose products with 10^6 are exact) decides a seeming tie.
    const double rest = scaled - rounded;
    const double split = 134217729.0 * value;
    const double high = split - (split - value);
    const double low = value - high;
    const double error = (high * 1e6 - scaled) + low * 1e6;
    if (rest == 0.5 && error > 0.0)
        return rounded + 1.0;
    if (rest == -0.5 && error < 0.0)
        return rounded - 1.0;
    return rounded;
}

char* format_wide_double(char* out, double value)
{
    // A value out of range (an overflowed product, a NaN) is noted: the file writer
    // refuses to keep a file holding one.
    if (!std::isfinite(value)) [[unlikely]]
        diviva::DezNoteNonFiniteOutput(nullptr);
    return std::to_chars(out, out + 400, value, std::chars_format::fixed, 6).ptr;
}

std::string double_to_text(double value)
{
    char buffer[400];
    return std::string(buffer, format_double(buffer, value));
}

// ---- Writer

MyTextWriter::MyTextWriter() : mBlock(kBlockSize) {}

bool MyTextWriter::open(const std::string& path)
{
    discard();
    mText.clear();
    mUsed = 0;
    mFailed = false;
    mError = 0;
    // A unique name beside the target: the rename at close stays in one folder, and a
    // target that is a link is replaced rather than written through.
    // The finished file gets the permissions the old one had, or those a newly
    // created file would get.
    std::string temp;
    const int fd = diviva::CreateFileBeside(path, temp);
    if (fd < 0)
        return false;
    mFile = ::fdopen(fd, "wb");
    if (!mFile)
    {
        const int error = errno;
        ::close(fd);
        std::remove(temp.c_str());
        errno = error;
        return false;
    }
    mPath = path;
    mTempPath = std::move(temp);
    mNonFiniteSeen = diviva::DezNonFiniteOutputCount();
    mNonFinite = false;
    mNonFiniteRecord.clear();
    mSectionCarried.clear();
    // The writer does its own buffering; the stream's buffer would only copy again.
    std::setvbuf(mFile, nullptr, _IONBF, 0);
    return true;
}

namespace
{

// Where a field of the text starts that is an infinity or NaN as the number formats
// write them ("inf", "-inf", "nan", "-nan" between "," and "," or "]"); null if none.
const char* find_non_finite_field(const char* begin, const char* end)
{
    for (const char* at = begin; at < end; ++at)
    {
        if (*at != ',')
            continue;
        const char* word = at + 1;
        if (word < end && *word == '-')
            ++word;
        if (end - word < 4)
            continue;
        if ((std::memcmp(word, "inf", 3) == 0 || std::memcmp(word, "nan", 3) == 0) &&
            (word[3] == ',' || word[3] == ']'))
            return at;
    }
    return nullptr;
}

// The section of the record that starts at `line` ("[" section ","), at most 64 bytes.
std::string section_at(const char* line, const char* end)
{
    if (line >= end || *line != '[')
        return std::string();
    const char* stop = line + 1;
    while (stop < end && stop - line <= 64 && *stop != ',' && *stop != ']' && *stop != '\n')
        ++stop;
    return std::string(line + 1, stop);
}

} // namespace

void MyTextWriter::check_finite() const
{
    const uint64_t seen = diviva::DezNonFiniteOutputCount();
    if (seen == mNonFiniteSeen || !mFile)
        return;
    mNonFiniteSeen = seen;
    const char* begin = mBlock.data();
    const char* end = begin + mUsed;
    if (!mNonFinite)
    {
        mNonFinite = true;
        if (const char* field = find_non_finite_field(begin, end))
        {
            const char* line = field;
            while (line > begin && line[-1] != '\n')
                --line;
            mNonFiniteRecord = line == begin && !mSectionCarried.empty() && *line != '[' ? mSectionCarried
                                                                                        : section_at(line, end);
        }
        fail();
    }
}

void MyTextWriter::flush_block() const
{
    if (mUsed == 0)
        return;
    if (!mFile)
        mText.append(mBlock.data(), mUsed);
    else
    {
        check_finite();
        if (!mNonFinite)
        {
            // The section of a record this block ends inside, for a number the next one holds.
            const char* begin = mBlock.data();
            const char* last = begin + mUsed;
            while (last > begin && last[-1] != '\n')
                --last;
            mSectionCarried = last < begin + mUsed ? section_at(last, begin + mUsed) : mSectionCarried;
        }
        ++mWriteCalls;
        if (std::fwrite(mBlock.data(), 1, mUsed, mFile) != mUsed)
            fail();
    }
    mUsed = 0;
}

MyTextWriter& MyTextWriter::put_long(std::string_view text)
{
    flush_block();
    if (!mFile)
        mText.append(text);
    else
    {
        ++mWriteCalls;
        if (std::fwrite(text.data(), 1, text.size(), mFile) != text.size())
            fail();
    }
    return *this;
}

const std::string& MyTextWriter::text() const
{
    if (!mFile)
        flush_block();
    return mText;
}

void MyTextWriter::fail() const
{
    if (!mFailed)
        mError = errno;
    mFailed = true;
}

bool MyTextWriter::close()
{
    if (!mFile)
        return !mFailed;
    flush_block();
    check_finite();
    if (std::fclose(mFile) != 0)
        fail();
    mFile = nullptr;
    if (!mFailed && std::rename(mTempPath.c_str(), mPath.c_str()) != 0)
        fail();
    if (mFailed)
        std::remove(mTempPath.c_str());
    mTempPath.clear();
    errno = mError;
    return !mFailed;
}

void MyTextWriter::discard()
{
    if (!mFile)
        return;
    std::fclose(mFile);
    mFile = nullptr;
    std::remove(mTempPath.c_str());
    mTempPath.clear();
}

MyListHead::MyListHead(std::string_view section, long long index, size_t count)
{
    // Twenty characters hold every position a size_t can give.
    constexpr size_t kRoom = 20;
    std::string head(1, '[');
    head.append(section).append(1, ',').append(std::to_string(index)).append(1, ',');
    std::string tail(1, ',');
    tail.append(std::to_string(count));
    mText.assign(kRoom + head.size() + 1, ' ');
    mStart = kRoom;
    mText.replace(mStart, head.size(), head);
    mDigits = mStart + head.size();
    mText[mDigits] = '0';
    mTail = mDigits + 1;
    mText += tail;
    mEnd = mText.size();
    mText.append(kCopy, ' ');
}

void MyListHead::grow()
{
    // Every digit was a 9 and is now a 0: a 1 goes in front, the rest moves left.
    std::memmove(mText.data() + mStart - 1, mText.data() + mStart, mDigits - mStart);
    --mStart;
    --mDigits;
    mText[mDigits] = '1';
}

// ---- Node and FrameRate sections

const MyNode* first_node_entry(const MyNodeEntries* entries, std::string_view entry)
{
    if (!entries)
        return nullptr;
    // An object has a handful of entries, of names mostly of different lengths: a walk
    // along them comparing lengths first costs less than a binary search, which
    // compares text at every step.
    constexpr size_t kWalkLimit = 8;
    auto found = entries->end();
    if (entries->size() <= kWalkLimit)
    {
        for (auto at = entries->begin(); at != entries->end(); ++at)
            if (at->first.size() == entry.size() && std::memcmp(at->first.data(), entry.data(), entry.size()) == 0)
            {
                found = at;
                break;
            }
    }
    else
        found = entries->find(entry);
    return found == entries->end() || found->second.empty() ? nullptr : &found->second.front();
}

const MyNode* find_node_entry(const MyNodeDic& nodes, std::string_view key, std::string_view entry)
{
    auto object = nodes.find(key);
    return first_node_entry(object == nodes.end() ? nullptr : &object->second, entry);
}

void make_node(MyNodeDic& nodes, const std::string& key, const std::string& entry, const std::string& text,
               int32_t value, const MyContextObject& context)
{
    nodes[key][entry].push_back(MyNode{text, value, context});
}

void make_node(MyNodeEntries& entries, std::string_view entry, std::string_view text, int32_t value,
               const MyContextObject& context)
{
    entries[entry].push_back(MyNode{std::string(text), value, context});
}

void parse_node_dic(MyDictionaries& d, MyFields fields)
{
    MyContextObject none;
    none.armature_index = 0;
    MyRecentNodeKey* recent = d.recent_node_key;
    MyNodeEntries* entries = nullptr;
    if (recent && recent->entries && recent->key == fields[1])
        entries = recent->entries;
    else
    {
        entries = &place_key(d.nodes, fields[1], recent ? &recent->nodes_next : nullptr)->second;
        if (recent)
        {
            recent->key.assign(fields[1]);
            recent->entries = entries;
        }
    }
    make_node(*entries, fields[2], fields[3], read_int(fields[4]), none);
}

void save_node_dic(MyTextWriter& out, const MyNodeDic& nodes)
{
    for (const auto& [key, entries] : nodes)
    {
        for (const auto& [entry, records] : entries)
            for (const MyNode& node : records)
            {
                out.begin("Node").field(key).field(entry);
                field_utf8(out, node.text).field_int(node.value).end();
            }
        out.blank();
    }
}

void save_frame_rate(MyTextWriter& out, float rate)
{
    out.begin("FrameRate").field_double(static_cast<double>(rate)).end().blank();
}

// ---- Read loop

namespace
{

void parse_frame_rate(MyDictionaries& d, const std::vector<std::string>& f)
{
    d.frame_rate = static_cast<float>(text_to_double(f[1]));
}

// A section's field-count rule and its parser. Sections whose records no part of the
// converter builds from yet have no parser: their records are checked and dropped.
// The bulk sections read their fields as views into the line; the others get strings.
struct MySection
{
    using StringParser = void (*)(MyDictionaries&, const std::vector<std::string>&);
    using FieldParser = void (*)(MyDictionaries&, MyFields);
    constexpr MySection(const char* n, size_t least, size_t most, std::nullptr_t)
        : name(n), min_fields(least), max_fields(most)
    {
    }
    constexpr MySection(const char* n, size_t least, size_t most, StringParser p)
        : name(n), min_fields(least), max_fields(most), parse(p)
    {
    }
    constexpr MySection(const char* n, size_t least, size_t most, FieldParser p)
        : name(n), min_fields(least), max_fields(most), parse_fields(p)
    {
    }
    const char* name;
    size_t min_fields;
    size_t max_fields;
    StringParser parse = nullptr;
    FieldParser parse_fields = nullptr;
};

constexpr size_t kUnbounded = static_cast<size_t>(-1);

const MySection kSections[] = {
    {"FrameRate", 2, 2, parse_frame_rate},
    {"Hierarchy", 5, 5,
     [](MyDictionaries& d, MyFields f) {
         parse_hierarchy_dic(d.hierarchy, f, d.recent_node_key ? &d.recent_node_key->hierarchy_next : nullptr);
     }},
    {"Node", 5, 5, parse_node_dic},
    {"DefaultPose", 18, 18, [](MyDictionaries& d, MyFields f) { parse_default_pose_dic(d.default_poses, f); }},
    {"BindPose", 18, 18, [](MyDictionaries& d, MyFields f) { parse_default_pose_dic(d.bind_poses, f); }},
    {"PoseKey", 21, 21, parse_pose_key_dic},
    {"ShapeKey", 5, kUnbounded, parse_shape_key_dic},
    {"CameraKey", 5, kUnbounded, parse_camera_key_dic},
    {"Vertex", 7, 7, parse_vertex_dic},
    {"Weight", 4, kUnbounded, parse_weight_dic},
    {"Shape", 2, kUnbounded, parse_shape_dic},
    {"Polygon", 4, kUnbounded, parse_polygon_dic},
    {"UV", 4, kUnbounded, parse_uv_dic},
    {"Tangent", 4, kUnbounded, parse_tangent_dic},
    {"Normal", 4, kUnbounded, parse_normal_dic},
    {"Color", 4, kUnbounded, parse_color_dic},
    {"PolygonMaterial", 5, 5, parse_polygon_material_dic},
    {"Texture", 3, 3, parse_texture_dic},
    {"Material", 44, 44, parse_material_dic},
    {"MeshMaterial", 2, kUnbounded, parse_mesh_material_dic},
    {"Camera", 16, 16, [](MyDictionaries& d, const std::vector<std::string>& f) { parse_camera_dic(d.cameras, f); }},
    {"Light", 7, 7, [](MyDictionaries& d, const std::vector<std::string>& f) { parse_light_dic(d.lights, f); }},
    {"VertexPoseKey", 13, 13, parse_vertex_pose_key_dic},
    {"CustomProperty", 7, 10,
     [](MyDictionaries& d, const std::vector<std::string>& f) { parse_custom_property_dic(d.custom_properties, f); }},
    {"EdgeCrease", 7, 7, parse_edge_crease_dic},
    {"EdgeSmoothing", 6, 6, parse_edge_smoothing_dic},
    {"IK", 5, 5, [](MyDictionaries& d, const std::vector<std::string>& f) { parse_ik_dic(d.iks, f); }},
};

// The section of a record's name; null for a name that is no section. Records of
// one section come in long runs, so the last section found is tried first.
const MySection* find_section(std::string_view name)
{
    static const std::unordered_map<std::string_view, const MySection*> table = [] {
        std::unordered_map<std::string_view, const MySection*> sections;
        for (const MySection& section : kSections)
            sections.emplace(section.name, &section);
        return sections;
    }();
    static thread_local const MySection* last = nullptr;
    static thread_local std::string_view last_name;
    if (last && name == last_name)
        return last;
    auto found = table.find(name);
    if (found == table.end())
        return nullptr;
    last = found->second;
    last_name = found->first;
    return last;
}

// The record's fields with "\;" turned into "," and "nan(ind)" into "0.0", kept in
// strings reused from record to record.
MyFields unescaped_fields(MyFields fields)
{
    static thread_local std::vector<std::string> texts;
    static thread_local std::vector<std::string_view> views;
    if (texts.size() < fields.size())
        texts.resize(fields.size());
    views.clear();
    for (size_t i = 0; i < fields.size(); ++i)
    {
        texts[i].assign(fields[i]);
        replace(texts[i], "\\;", ",");
        replace(texts[i], "nan(ind)", "0.0");
        views.emplace_back(texts[i]);
    }
    return views;
}

} // namespace

namespace
{

// Hands a record, split into its fields, to its section's parser when the field
// count fits. `body` is the text between "[" and "]"; `escaped` tells whether it may
// hold escapes.
void dispatch_record(const MySection* section, std::string_view body, MyFields pieces, bool escaped,
                     MyDictionaries& dictionaries)
{
    MyTextReadNotes& notes = dictionaries.read_notes;
    if (!section)
    {
        notes.note(MyTextFault::eUnknownSection);
        return;
    }
    if (pieces.size() < section->min_fields || pieces.size() > section->max_fields)
    {
        notes.note(MyTextFault::eFieldCount);
        return;
    }
    ++notes.records;
    if (!section->parse && !section->parse_fields)
        return;
    const MyRecordNotesScope scope(notes);
    MyFields fields = pieces;
    if (escaped && (body.find('\\') != std::string_view::npos || body.find("nan(ind)") != std::string_view::npos))
        fields = unescaped_fields(fields);
    if (section->parse_fields)
    {
        section->parse_fields(dictionaries, fields);
        return;
    }
    // The sections read from strings take the record's fields only.
    static thread_local std::vector<std::string> strings;
    strings.resize(fields.size());
    for (size_t i = 0; i < fields.size(); ++i)
        strings[i].assign(fields[i]);
    section->parse(dictionaries, strings);
}

} // namespace

namespace
{

// Reads one line, counted already, into the dictionaries.
void parse_counted_line(std::string_view line, MyDictionaries& dictionaries)
{
    const size_t first = line.find_first_not_of("\r\n");
    if (first == std::string_view::npos)
        return;
    line = line.substr(first, line.find_last_not_of("\r\n") - first + 1);
    if (line.size() < 3 || line.front() != '[' || line.back() != ']')
    {
        dictionaries.read_notes.note(MyTextFault::eOutsideRecord);
        return;
    }
    std::string_view body = line.substr(1, line.size() - 2);
    // Pieces as split() gives them, as views into the line; a separator at the very
    // end adds no piece.
    static thread_local std::vector<std::string_view> pieces;
    pieces.clear();
    bool escaped = false; // a backslash or "(" seen: the record may hold escapes
    const char* piece = body.data();
    for (const char* p = body.data(); p != body.data() + body.size(); ++p)
    {
        if (*p == ',')
        {
            pieces.emplace_back(piece, static_cast<size_t>(p - piece));
            piece = p + 1;
        }
        else if (*p == '\\' || *p == '(')
            escaped = true;
    }
    if (piece != body.data() + body.size())
        pieces.emplace_back(piece, static_cast<size_t>(body.data() + body.size() - piece));
    dispatch_record(find_section(pieces.front()), body, pieces, escaped, dictionaries);
}

} // namespace

void parse_scene_text_line(std::string_view line, MyDictionaries& dictionaries)
{
    ++dictionaries.read_notes.line;
    parse_counted_line(line, dictionaries);
}

namespace
{

// Bytes past the data that the line scanner may load (and ignore).
constexpr size_t kScanSlack = 32;

// Reads a DefaultPose or BindPose record in the writers' own form that fills the line
// at `line` ("\r" aside) into its dictionary, as the general route would; returns
// where the next line starts, or null, with nothing read or counted, for any other
// line and for one that the data's end cuts.
const char* read_usual_pose_line(const char* line, const char* end, MyDictionaries& dictionaries)
{
    MyPoseDic* poses = nullptr;
    const char* fields = nullptr;
    if (std::memcmp(line, "[DefaultPose,", 13) == 0)
    {
        poses = &dictionaries.default_poses;
        fields = line + 13;
    }
    else if (std::memcmp(line, "[BindPose,", 10) == 0)
    {
        poses = &dictionaries.bind_poses;
        fields = line + 10;
    }
    else
        return nullptr;
    int32_t index = 0;
    diviva::DezAMatrix matrix;
    const char* after = read_usual_pose_fields(fields, index, matrix);
    if (!after)
        return nullptr;
    while (after != end && *after == '\r')
        ++after;
    if (after == end || *after != '\n')
        return nullptr;
    ++dictionaries.read_notes.line;
    ++dictionaries.read_notes.records;
    poses->insert_or_assign(index, matrix);
    return after + 1;
}

// Reads the lines of data[0, size), each ended by "\n", into the dictionaries;
// kScanSlack zero bytes past the end are readable. Without `final` a last line without
// its "\n" is left; returns where it starts (size when none is left).
// A line of the usual form, "[" fields "]" with nothing but "\r" after it, is split
// while its end is searched: 32 characters at a time, a mask each of line ends,
// separators and characters that may start an escape. Other lines take the general
// route.
size_t parse_scene_text_lines(const char* data, size_t size, bool final, std::vector<std::string_view>& pieces,
                              MyDictionaries& dictionaries)
{
    const char* const end = data + size;
    const char* line = data;
#if defined(__SSE2__)
    // The section of the last record, by its name's characters zero-padded to
    // sixteen: the next record's name is checked against it in one step.
    static constexpr unsigned char kKeep[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const MySection* recent = nullptr;
    size_t recent_size = 0;
    __m128i recent_name = _mm_setzero_si128();
#endif
    while (line != end)
    {
        // The pose records, most of the text of a scene of many objects, are split and
        // read in one pass when in the writers' own form: no scan, no pieces.
        if (*line == '[' && (line[1] == 'D' || line[1] == 'B'))
            if (const char* next = read_usual_pose_line(line, end, dictionaries))
            {
                line = next;
                continue;
            }
        pieces.clear();
        // A line of the usual form starts with "[": its first piece follows it. (A
        // separator as the first character makes the line no record.)
        const char* piece = *line == ',' ? line : line + 1;
        bool escaped = false;
        const char* line_end = nullptr;
        for (const char* p = line;; p += 32)
        {
            const size_t left = static_cast<size_t>(end - p);
            const uint32_t valid = left >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << left) - 1;
            uint32_t ends = 0;
            uint32_t separators = 0;
            uint32_t escapes = 0;
#if defined(__SSE2__)
            const auto masks = [&](const char* at, unsigned shift) {
                const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                const auto mask = [&](__m128i found) {
                    return static_cast<uint32_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << shift;
                };
                ends |= mask(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')));
                separators |= mask(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(',')));
                escapes |= mask(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\')),
                                             _mm_cmpeq_epi8(chunk, _mm_set1_epi8('('))));
            };
            masks(p, 0);
            masks(p + 16, 16);
#else
            for (unsigned i = 0; i < 32; ++i)
            {
                ends |= uint32_t(p[i] == '\n') << i;
                separators |= uint32_t(p[i] == ',') << i;
                escapes |= uint32_t(p[i] == '\\' || p[i] == '(') << i;
            }
#endif
            ends &= valid;
            // Only what lies before the line end belongs to the line.
            const uint32_t before = ends ? (ends & (0u - ends)) - 1 : valid;
            separators &= before;
            escaped |= (escapes & before) != 0;
            for (; separators; separators &= separators - 1)
            {
                const char* at = p + std::countr_zero(separators);
                pieces.emplace_back(piece, static_cast<size_t>(at - piece));
                piece = at + 1;
            }
            if (ends)
            {
                line_end = p + std::countr_zero(ends);
                break;
            }
            if (left <= 32)
                break;
        }
        if (!line_end)
        {
            if (!final)
                return static_cast<size_t>(line - data);
            line_end = end;
        }
        ++dictionaries.read_notes.line;
        const char* last = line_end;
        while (last != line && last[-1] == '\r')
            --last;
        if (last - line >= 2 && *line == '[' && last[-1] == ']')
        {
            const char* const body_end = last - 1;
            if (body_end != line + 1)
            {
                if (piece != body_end)
                    pieces.emplace_back(piece, static_cast<size_t>(body_end - piece));
                const std::string_view name = pieces.front();
                const MySection* section = nullptr;
#if defined(__SSE2__)
                if (name.size() < 16)
                {
                    // The name lies inside the data, so its sixteen bytes can be loaded.
                    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + 16 - name.size()));
                    const __m128i text =
                        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(name.data())), keep);
                    if (recent && recent_size == name.size() &&
                        _mm_movemask_epi8(_mm_cmpeq_epi8(text, recent_name)) == 0xFFFF)
                        section = recent;
                    else if ((section = find_section(name)) != nullptr)
                    {
                        recent = section;
                        recent_size = name.size();
                        recent_name = text;
                    }
                }
                else
#endif
                    section = find_section(name);
                dispatch_record(section, std::string_view(line + 1, static_cast<size_t>(body_end - line - 1)),
                                pieces, escaped, dictionaries);
            }
            else
                dictionaries.read_notes.note(MyTextFault::eOutsideRecord);
        }
        else if (line_end != line)
            parse_counted_line(std::string_view(line, static_cast<size_t>(line_end - line)), dictionaries);
        line = line_end == end ? end : line_end + 1;
    }
    return size;
}

} // namespace

// The lines of a file longer than two blocks, its blocks read ahead on a helper
// thread; false when no helper can be made, before anything is read. Sets `failed`
// (and errno) where a read fails.
bool read_lines_ahead(int fd, MyDictionaries& dictionaries, bool& failed)
{
    static_assert(MyBlockReader::kBack >= kScanSlack);
    MyBlockReader reader(fd);
    if (!reader.start())
        return false;
    std::vector<std::string_view> pieces;
    // The unfinished line at the end of the block before, and where a line longer than
    // a block's front room is gathered, its room growing by doubling.
    const char* tail = nullptr;
    size_t tail_size = 0;
    std::unique_ptr<char[]> joined;
    size_t joined_room = 0;
    for (;;)
    {
        const MyBlockReader::Block block = reader.next();
        if (block.size == 0 && block.error != 0)
        {
            failed = true;
            errno = block.error;
            return true;
        }
        char* start = block.data - tail_size;
        size_t size = tail_size + block.size;
        if (tail_size <= MyBlockReader::kFront)
        {
            if (tail_size > 0)
                std::memcpy(start, tail, tail_size);
        }
        else
        {
            if (joined_room < size)
            {
                const size_t room = std::max(2 * joined_room, size);
                std::unique_ptr<char[]> grown(new char[room + kScanSlack]);
                std::memcpy(grown.get(), tail, tail_size);
                joined = std::move(grown);
                joined_room = room;
            }
            else if (tail != joined.get())
                std::memmove(joined.get(), tail, tail_size);
            std::memcpy(joined.get() + tail_size, block.data, block.size);
            start = joined.get();
        }
        // What the block before held is in place: it can be filled again.
        reader.release();
        std::memset(start + size, 0, kScanSlack);
        const size_t done = parse_scene_text_lines(start, size, block.size == 0, pieces, dictionaries);
        if (block.size == 0)
            return true;
        tail = start + done;
        tail_size = size - done;
    }
}

bool read_scene_text_file(const std::string& path, MyDictionaries& dictionaries)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    // The file is read in large blocks and its lines handed over in place; a line
    // longer than the block grows it.
    std::setvbuf(file, nullptr, _IONBF, 0);
    struct stat status;
    const bool sized = fstat(fileno(file), &status) == 0 && status.st_size > 0;
    if (sized)
        dictionaries.text_room += static_cast<size_t>(status.st_size);
    // Ends (dropping what it has not reached) before the file is closed, whatever way
    // the reading ends; the lists stay in the dictionaries.
    MyPageToucher toucher;
    dictionaries.page_toucher = &toucher;
    MyRecentNodeKey recent_node_key;
    recent_node_key.nodes_next = dictionaries.nodes.end();
    recent_node_key.hierarchy_next = dictionaries.hierarchy.end();
    dictionaries.recent_node_key = &recent_node_key;
    struct Forget
    {
        MyDictionaries& d;
        ~Forget()
        {
            d.page_toucher = nullptr;
            d.recent_node_key = nullptr;
        }
    } forget{dictionaries};
    // A large regular file is read ahead; a small one is read in one block here.
    if (sized && S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) > 2 * MyBlockReader::kData)
    {
        bool failed = false;
        if (read_lines_ahead(fileno(file), dictionaries, failed))
        {
            const int error = errno;
            std::fclose(file);
            errno = error;
            return !failed;
        }
    }
    // The block is not zero-filled: a small file touches only the pages it fills, and
    // the bytes after what was read are set before the lines are scanned.
    size_t capacity = size_t(1) << 22;
    std::unique_ptr<char[]> block(new char[capacity + kScanSlack]);
    std::vector<std::string_view> pieces;
    size_t held = 0; // the start of an unfinished line, moved to the block's front
    for (;;)
    {
        if (held == capacity)
        {
            std::unique_ptr<char[]> grown(new char[2 * capacity + kScanSlack]);
            std::memcpy(grown.get(), block.get(), held);
            block = std::move(grown);
            capacity *= 2;
        }
        const size_t got = std::fread(block.get() + held, 1, capacity - held, file);
        if (got == 0 && std::ferror(file))
        {
            // A file that opens but cannot be read (a folder, an I/O error) is not read at all.
            const int error = errno;
            std::fclose(file);
            errno = error;
            return false;
        }
        const size_t end = held + got;
        std::memset(block.get() + end, 0, kScanSlack);
        const size_t start = parse_scene_text_lines(block.get(), end, got == 0, pieces, dictionaries);
        if (got == 0)
            break;
        std::memmove(block.get(), block.get() + start, end - start);
        held = end - start;
    }
    std::fclose(file);
    return true;
}

} // namespace scenebridge
