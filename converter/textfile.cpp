// Scene text file: string functions, number text, buffered writer, Node and FrameRate
// sections and the read loop with its section table.
#include "converter/textfile.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <unordered_map>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

#include "converter/animation.h"
#include "converter/cameras.h"
#include "converter/customproperty.h"
#include "converter/hierarchy.h"
#include "converter/ikchains.h"
#include "converter/meshtext.h"
#include "converter/shapes.h"
#include "converter/vertexcaches.h"
#include "converter/skins.h"
#include "converter/poses.h"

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
    std::string result(s);
    replace(result, ",", "\\;");
    return result;
}

// ---- Numbers

namespace
{

// The "C" locale, made once, so that reading numbers never depends on LC_NUMERIC.
locale_t c_locale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

int32_t text_to_int(const std::string& text)
{
    long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(value)));
}

double text_to_double(const std::string& text)
{
    return strtod_l(text.c_str(), nullptr, c_locale());
}

std::string double_to_text(double value)
{
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return std::string(buffer, result.ptr);
}

// ---- Writer

namespace
{
constexpr size_t kBlockSize = 1 << 20;
}

bool MyTextWriter::open(const std::string& path)
{
    close();
    mBuffer.clear();
    mFailed = false;
    mFile = std::fopen(path.c_str(), "wb");
    if (!mFile)
        return false;
    // The writer does its own buffering; the stream's buffer would only copy again.
    std::setvbuf(mFile, nullptr, _IONBF, 0);
    mBuffer.reserve(kBlockSize + 4096);
    return true;
}

void MyTextWriter::flush_block()
{
    if (!mFile || mBuffer.empty())
        return;
    ++mWriteCalls;
    if (std::fwrite(mBuffer.data(), 1, mBuffer.size(), mFile) != mBuffer.size())
        mFailed = true;
    mBuffer.clear();
}

bool MyTextWriter::close()
{
    if (!mFile)
        return !mFailed;
    flush_block();
    if (std::fclose(mFile) != 0)
        mFailed = true;
    mFile = nullptr;
    return !mFailed;
}

MyTextWriter& MyTextWriter::put(std::string_view text)
{
    mBuffer.append(text);
    if (mFile && mBuffer.size() >= kBlockSize)
        flush_block();
    return *this;
}

MyTextWriter& MyTextWriter::put(char c)
{
    mBuffer.push_back(c);
    if (mFile && mBuffer.size() >= kBlockSize)
        flush_block();
    return *this;
}

MyTextWriter& MyTextWriter::put_int(long long value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return put(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

MyTextWriter& MyTextWriter::put_uint(unsigned long long value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return put(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

MyTextWriter& MyTextWriter::put_double(double value)
{
    // Up to 309 integer digits, the point and six decimals.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    return put(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

// ---- Node and FrameRate sections

const MyNode* find_node_entry(const MyNodeDic& nodes, const std::string& key, const std::string& entry)
{
    auto object = nodes.find(key);
    if (object == nodes.end())
        return nullptr;
    auto found = object->second.find(entry);
    if (found == object->second.end() || found->second.empty())
        return nullptr;
    return &found->second.front();
}

void make_node(MyNodeDic& nodes, const std::string& key, const std::string& entry, const std::string& text,
               int32_t value, const MyContextObject& context)
{
    nodes[key][entry].push_back(MyNode{text, value, context});
}

void parse_node_dic(MyNodeDic& nodes, const std::vector<std::string>& fields)
{
    MyContextObject none;
    none.armature_index = 0;
    make_node(nodes, fields[1], fields[2], fields[3], text_to_int(fields[4]), none);
}

void save_node_dic(MyTextWriter& out, const MyNodeDic& nodes)
{
    for (const auto& [key, entries] : nodes)
    {
        for (const auto& [entry, records] : entries)
            for (const MyNode& node : records)
                out.begin("Node").field(key).field(entry).field(ensure_utf8_string(node.text)).field_int(node.value).end();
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
struct MySection
{
    const char* name;
    size_t min_fields;
    size_t max_fields;
    void (*parse)(MyDictionaries&, const std::vector<std::string>&);
};

constexpr size_t kUnbounded = static_cast<size_t>(-1);

const MySection kSections[] = {
    {"FrameRate", 2, 2, parse_frame_rate},
    {"Hierarchy", 5, 5, [](MyDictionaries& d, const std::vector<std::string>& f) { parse_hierarchy_dic(d.hierarchy, f); }},
    {"Node", 5, 5, [](MyDictionaries& d, const std::vector<std::string>& f) { parse_node_dic(d.nodes, f); }},
    {"DefaultPose", 18, 18,
     [](MyDictionaries& d, const std::vector<std::string>& f) { parse_default_pose_dic(d.default_poses, f); }},
    {"BindPose", 18, 18,
     [](MyDictionaries& d, const std::vector<std::string>& f) { parse_default_pose_dic(d.bind_poses, f); }},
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

} // namespace

namespace
{

// The section of a record's name; null for a name that is no section.
const MySection* find_section(std::string_view name)
{
    static const std::unordered_map<std::string_view, const MySection*> table = [] {
        std::unordered_map<std::string_view, const MySection*> sections;
        for (const MySection& section : kSections)
            sections.emplace(section.name, &section);
        return sections;
    }();
    auto found = table.find(name);
    return found == table.end() ? nullptr : found->second;
}

} // namespace

void parse_scene_text_line(std::string_view line, MyDictionaries& dictionaries)
{
    const size_t first = line.find_first_not_of("\r\n");
    if (first == std::string_view::npos)
        return;
    line = line.substr(first, line.find_last_not_of("\r\n") - first + 1);
    if (line.size() < 2 || line.front() != '[' || line.back() != ']')
        return;
    std::string_view body = line.substr(1, line.size() - 2);
    if (body.empty())
        return;
    const MySection* section = find_section(body.substr(0, body.find(',')));
    if (!section || !section->parse)
        return;
    // Pieces as split() gives them, into strings reused from record to record; a
    // separator at the very end adds no piece.
    static thread_local std::vector<std::string> fields;
    size_t count = 0;
    for (size_t start = 0; start < body.size();)
    {
        size_t at = body.find(',', start);
        if (at == std::string_view::npos)
            at = body.size();
        if (count == fields.size())
            fields.emplace_back();
        fields[count++].assign(body.data() + start, at - start);
        start = at + 1;
    }
    if (count < section->min_fields || count > section->max_fields)
        return;
    if (body.find('\\') != std::string_view::npos || body.find("nan(ind)") != std::string_view::npos)
        for (size_t i = 0; i < count; ++i)
        {
            replace(fields[i], "\\;", ",");
            replace(fields[i], "nan(ind)", "0.0");
        }
    // The parsers take the record's fields only.
    fields.resize(count);
    section->parse(dictionaries, fields);
}

bool read_scene_text_file(const std::string& path, MyDictionaries& dictionaries)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&buffer, &capacity, file)) >= 0)
        parse_scene_text_line(std::string_view(buffer, static_cast<size_t>(length)), dictionaries);
    std::free(buffer);
    std::fclose(file);
    return true;
}

} // namespace scenebridge
