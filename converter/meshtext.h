// The geometry and material sections of the scene text file: Vertex, Polygon, UV,
// Normal, Color, Tangent, EdgeCrease, EdgeSmoothing, PolygonMaterial, MeshMaterial,
// Texture and Material, written from and read into the dictionaries.
//
// Readers never size a list from a count in the file: the first record of a list
// fixes its count, records outside it (or with a negative count) are dropped, and a
// list grows to the highest position actually given.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "converter/records.h"
#include "converter/textfile.h"

namespace scenebridge
{

/// Lists whose records carry a position and a count, for the declared-count table.
enum MyListSection : int
{
    eVertexList,
    ePolygonList,
    eUVList,
    eNormalList,
    eColorList,
    eTangentList,
    eEdgeCreaseList,
    eEdgeSmoothingList,
    ePolygonMaterialList,
    eWeightList,
    ePoseKeyList,
    eShapeKeyList,
    eCameraKeyList,
    eVertexPoseKeyList,
};

/// Integer text as strtol reads it in base 10, cut to 32 bits; 0 without a number.
inline int32_t read_int(std::string_view text);
/// Decimal number text as strtod reads it in the "C" locale; 0.0 without a number.
inline double read_double(std::string_view text);
/// The routes of read_int() and read_double() for text other than the usual forms.
int32_t read_int_general(std::string_view text);
double read_double_general(std::string_view text);

// The usual forms, the writers' own, are read inline: a few hundred million numbers
// pass here when a large mesh is read.
namespace number_text
{

// The n (4 to 8) characters at p as one word, the first character in the lowest
// byte; no character outside them is read.
inline uint64_t load_short(const char* p, size_t n)
{
    uint32_t low;
    uint32_t high;
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + n - 4, 4);
    return low | (static_cast<uint64_t>(high) << (8 * (n - 4)));
}

// The value of eight digit characters held in a word, the first in the lowest byte;
// false when a character is no digit.
inline bool word_digits(uint64_t word, uint32_t& value)
{
    constexpr uint64_t kZeros = 0x3030303030303030ull;
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
    // Every byte 0x30 to 0x39: high half 3, and still 3 after adding 6.
    if (((word & kHigh) | (((word + 0x0606060606060606ull) & kHigh) >> 4)) != 0x3333333333333333ull)
        return false;
    word -= kZeros;
    // Digits to pairs, pairs to fours, fours to eight; no lane overflows into the next.
    word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFull;
    word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFull;
    value = static_cast<uint32_t>((word * 10000 + (word >> 32)) & 0xFFFFFFFFull);
    return true;
}

// The value of the n (1 to 8) digit characters at p; false when one is no digit.
inline bool short_digits(const char* p, size_t n, uint32_t& value)
{
    if (n < 4)
    {
        // First, middle and last character: all of one to three.
        const uint32_t first = static_cast<unsigned char>(p[0]) - uint32_t('0');
        const uint32_t middle = static_cast<unsigned char>(p[n / 2]) - uint32_t('0');
        const uint32_t last = static_cast<unsigned char>(p[n - 1]) - uint32_t('0');
        value = n == 1 ? first : n == 2 ? first * 10 + last : first * 100 + middle * 10 + last;
        return first < 10 && middle < 10 && last < 10;
    }
    uint64_t word = load_short(p, n);
    if (n < 8)
    {
        // Leading "0" characters make eight digits of the same value.
        const unsigned pad = static_cast<unsigned>(8 * (8 - n));
        word = (word << pad) | (0x3030303030303030ull >> (64 - pad));
    }
    return word_digits(word, value);
}

} // namespace number_text

inline int32_t read_int(std::string_view text)
{
    // [-]digits, at most eight of them.
    const char* p = text.data();
    const bool negative = !text.empty() && *p == '-';
    const size_t count = text.size() - negative;
    uint32_t value = 0;
    if (count - 1 < 8 && number_text::short_digits(p + negative, count, value))
        return negative ? -static_cast<int32_t>(value) : static_cast<int32_t>(value);
    return read_int_general(text);
}

inline double read_double(std::string_view text)
{
    // [-]digits "." six decimals, at most eight digits before the point: the digits as
    // an exact integer divided by 10^6 (exact), which rounds as reading the text does.
    const char* p = text.data();
    const char* const last = p + text.size();
    const bool negative = p != last && *p == '-';
    p += negative;
    if (last - p == 8 && p[1] == '.')
    {
        // One digit before the point (most values of a matrix): the digit moved into the
        // point's place and a "0" before it make eight digits of the value in millionths.
        uint64_t word;
        std::memcpy(&word, p, 8);
        uint32_t units = 0;
        if (!number_text::word_digits((word & ~0xFFFFull) | ((word & 0xFFull) << 8) | 0x30ull, units))
            return read_double_general(text);
        const double value = static_cast<double>(units) / 1e6;
        return negative ? -value : value;
    }
    if (text.size() >= 8 && last[-7] == '.' && last - 7 > p && last - 7 - p <= 8)
    {
        uint64_t word;
        std::memcpy(&word, last - 8, 8);
        // The six decimals read as eight digits, the point and the digit before it
        // taken as "0".
        uint32_t whole = 0;
        uint32_t fraction = 0;
        if (number_text::word_digits((word & ~0xFFFFull) | 0x3030ull, fraction) &&
            number_text::short_digits(p, static_cast<size_t>(last - 7 - p), whole))
        {
            const double value = static_cast<double>(static_cast<uint64_t>(whole) * 1000000 + fraction) / 1e6;
            return negative ? -value : value;
        }
    }
    return read_double_general(text);
}

/// Checks a record's position against the count the list's first record gave and
/// against the list's present size (a list grows at most twofold, plus a first
/// block, by one record); false when the record is to be dropped.
bool accept_list_record(MyDictionaries::DeclaredCounts& counts, MyListSection section, int index,
                        int32_t position, int32_t count, size_t size);
/// The same with the count as text, read only when the record is the list's first.
bool accept_list_record(MyDictionaries::DeclaredCounts& counts, MyListSection section, int index,
                        int32_t position, std::string_view count, size_t size);

void save_vertex_dic(MyTextWriter& out, const std::map<int, MyPoints>& vertices);
void save_polygon_dic(MyTextWriter& out, const std::map<int, MyPolygonList>& polygons);
/// The per-corner sets; a set read from its source finds its polygons in `polygons`.
void save_uv_dic(MyTextWriter& out, const std::map<int, MyPolygonValues<diviva::DezDouble2>>& uvs,
                 const std::map<int, MyPolygonList>& polygons);
void save_normal_dic(MyTextWriter& out, const std::map<int, MyPolygonValues<diviva::DezDouble3>>& normals,
                     const std::map<int, MyPolygonList>& polygons);
void save_color_dic(MyTextWriter& out, const std::map<int, MyPolygonValues<diviva::DezDouble4>>& colors,
                    const std::map<int, MyPolygonList>& polygons);
void save_edge_crease_dic(MyTextWriter& out, const std::map<int, std::vector<MyEdgeCrease>>& creases);
void save_edge_smoothing_dic(MyTextWriter& out, const std::map<int, std::vector<MyEdgeSmoothing>>& smoothings);
void save_polygon_material_dic(MyTextWriter& out, const std::map<int, std::vector<int>>& polygon_materials);
void save_mesh_material_dic(MyTextWriter& out, const std::map<int, std::vector<int>>& mesh_materials);
void save_texture_dic(MyTextWriter& out, const std::map<int, MyTexture>& textures);
void save_material_dic(MyTextWriter& out, const std::map<int, MyMaterial>& materials);

void parse_vertex_dic(MyDictionaries& d, MyFields fields);
void parse_polygon_dic(MyDictionaries& d, MyFields fields);
void parse_uv_dic(MyDictionaries& d, MyFields fields);
void parse_normal_dic(MyDictionaries& d, MyFields fields);
void parse_color_dic(MyDictionaries& d, MyFields fields);
void parse_tangent_dic(MyDictionaries& d, MyFields fields);
void parse_edge_crease_dic(MyDictionaries& d, MyFields fields);
void parse_edge_smoothing_dic(MyDictionaries& d, MyFields fields);
void parse_polygon_material_dic(MyDictionaries& d, MyFields fields);
void parse_mesh_material_dic(MyDictionaries& d, MyFields fields);
void parse_texture_dic(MyDictionaries& d, MyFields fields);
void parse_material_dic(MyDictionaries& d, MyFields fields);

} // namespace scenebridge
