// Geometry and material sections: writers and record readers.
#include "converter/meshtext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>

namespace scenebridge
{

using namespace diviva;

// ---- Numbers

int32_t read_int_general(std::string_view text)
{
    const char* p = text.data();
    const size_t size = text.size();
    const bool negative = size != 0 && *p == '-';
    uint32_t value = 0;
    uint32_t last = 0;
    if (size - negative == 9 && number_text::short_digits(p + negative, 8, value) &&
        number_text::short_digits(p + negative + 8, 1, last))
    {
        value = value * 10 + last;
        return negative ? -static_cast<int32_t>(value) : static_cast<int32_t>(value);
    }
    return text_to_int(text);
}

double read_double_general(std::string_view text)
{
    // [-]digits[.digits] with at most 15 digits: the digits as an exact integer
    // divided by an exact power of ten, which rounds the same way as reading the
    // decimal text does.
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = text.data();
    const char* const last = p + text.size();
    const bool negative = p != last && *p == '-';
    p += negative;
    // Digits past the fifteenth wrap the unsigned sum; such text takes the general route.
    uint64_t digits = 0;
    const char* const whole = p;
    while (p != last && static_cast<unsigned char>(*p - '0') < 10)
        digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
    long count = p - whole;
    long decimals = 0;
    if (p != last && *p == '.')
    {
        const char* const fraction = ++p;
        while (p != last && static_cast<unsigned char>(*p - '0') < 10)
            digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
        decimals = p - fraction;
        count += decimals;
    }
    if (p == last && count > 0 && count <= 15)
    {
        const double value = static_cast<double>(digits) / kPowers[decimals];
        return negative ? -value : value;
    }
    return text_to_double(text);
}

namespace
{

// Whether a record at `position` fits a list of `size` items whose declared count is
// `declared` (null: none).
bool fits_list(const int32_t* declared, int32_t position, size_t size)
{
    if (!declared)
        return false;
    // A list at most doubles (plus a first block) for one record, so that what it
    // holds stays in proportion to the records read.
    const size_t reach = size + std::max<size_t>(size, 4096);
    return position >= 0 && position < *declared && static_cast<size_t>(position) < reach;
}

} // namespace

bool accept_list_record(MyDictionaries::DeclaredCounts& counts, MyListSection section, int index, int32_t position,
                        int32_t count, size_t size)
{
    return fits_list(counts.declare({section, index}, [count] { return count; }), position, size);
}

bool accept_list_record(MyDictionaries::DeclaredCounts& counts, MyListSection section, int index, int32_t position,
                        std::string_view count, size_t size)
{
    return fits_list(counts.declare({section, index}, [count] { return read_int(count); }), position, size);
}

// ---- Writers

namespace
{

// One record per polygon: section, list index, position, count, then the items'
// fields. `put` writes one item's fields in place into at least `room` characters.
// A set read from its source is written block by block through one reused buffer.
template <class T, class Put>
void save_polygon_values(MyTextWriter& out, const char* section, int index, const MyPolygonValues<T>& values,
                         const std::map<int, MyPolygonList>& polygons, size_t room, Put put)
{
    const MyPolygonList* list = nullptr;
    if (values.source)
    {
        auto at = polygons.find(values.source->polygon_key());
        if (at != polygons.end())
            list = &at->second;
    }
    MyListHead head(section, index, values.source ? (list ? list->size() : 0) : values.size());
    auto write = [&](const MyPolygonValues<T>& block) {
        for (size_t p = 0; p < block.size(); ++p, head.next())
        {
            out.commit(head.put(out.reserve(head.room())));
            for (const T& item : block[p])
                out.commit(put(out.reserve(room), item));
            out.end();
        }
    };
    if (!values.source)
        write(values);
    else if (list)
    {
        constexpr size_t kBlockPolygons = 4096;
        MyPolygonValues<T> block;
        for (size_t first = 0; first < list->size(); first += kBlockPolygons)
        {
            values.source->read(*list, first, std::min(kBlockPolygons, list->size() - first), block);
            write(block);
        }
    }
    out.blank();
}

// The components of a vector as double fields.
template <size_t N> auto put_components()
{
    return [](char* at, const auto& v) {
        for (size_t c = 0; c < N; ++c)
            at = format_double_field(at, v[c]);
        return at;
    };
}

} // namespace

void save_polygon_dic(MyTextWriter& out, const std::map<int, MyPolygonList>& polygons)
{
    for (const auto& [index, list] : polygons)
        save_polygon_values(out, "Polygon", index, list.corners, polygons, kIntFieldRoom,
                            [](char* at, int32_t corner) { return format_int_field(at, corner); });
}

void save_uv_dic(MyTextWriter& out, const std::map<int, MyPolygonValues<DezDouble2>>& uvs,
                 const std::map<int, MyPolygonList>& polygons)
{
    for (const auto& [index, set] : uvs)
        save_polygon_values(out, "UV", index, set, polygons, 2 * kDoubleFieldRoom, put_components<2>());
}

void save_normal_dic(MyTextWriter& out, const std::map<int, MyPolygonValues<DezDouble3>>& normals,
                     const std::map<int, MyPolygonList>& polygons)
{
    for (const auto& [index, set] : normals)
        save_polygon_values(out, "Normal", index, set, polygons, 3 * kDoubleFieldRoom, put_components<3>());
}

void save_color_dic(MyTextWriter& out, const std::map<int, MyPolygonValues<DezDouble4>>& colors,
                    const std::map<int, MyPolygonList>& polygons)
{
    for (const auto& [index, set] : colors)
        save_polygon_values(out, "Color", index, set, polygons, 4 * kDoubleFieldRoom, put_components<4>());
}

namespace
{

// One record per item: section, list index, position, count, then the item's fields,
// written in place by `put` into at least `room` characters.
template <class T, class Allocator, class Put>
void save_list_records(MyTextWriter& out, const char* section, const std::map<int, std::vector<T, Allocator>>& dic,
                       size_t room, Put put)
{
    for (const auto& [index, list] : dic)
    {
        MyListHead head(section, index, list.size());
        for (size_t i = 0; i < list.size(); ++i, head.next())
        {
            out.commit(head.put(out.reserve(head.room())));
            out.commit(put(out.reserve(room), list[i]));
            out.end();
        }
        out.blank();
    }
}

} // namespace

void save_edge_crease_dic(MyTextWriter& out, const std::map<int, std::vector<MyEdgeCrease>>& creases)
{
    save_list_records(out, "EdgeCrease", creases, 2 * kIntFieldRoom + kDoubleFieldRoom,
                      [](char* at, const MyEdgeCrease& e) {
                          return format_double_field(format_int_field(format_int_field(at, e.point_a), e.point_b),
                                                     e.crease);
                      });
}

void save_edge_smoothing_dic(MyTextWriter& out, const std::map<int, std::vector<MyEdgeSmoothing>>& smoothings)
{
    save_list_records(out, "EdgeSmoothing", smoothings, 2 * kIntFieldRoom, [](char* at, const MyEdgeSmoothing& e) {
        return format_int_field(format_int_field(at, e.point_a), e.point_b);
    });
}

void save_polygon_material_dic(MyTextWriter& out, const std::map<int, std::vector<int>>& polygon_materials)
{
    save_list_records(out, "PolygonMaterial", polygon_materials, kIntFieldRoom,
                      [](char* at, int slot) { return format_int_field(at, slot); });
}

void save_vertex_dic(MyTextWriter& out, const std::map<int, MyPoints>& vertices)
{
    const auto put = put_components<3>();
    for (const auto& [index, points] : vertices)
    {
        MyListHead head("Vertex", index, points.source ? points.source->size() : points.size());
        auto write = [&](std::span<const DezDouble3> block) {
            for (const DezDouble3& point : block)
            {
                out.commit(head.put(out.reserve(head.room())));
                out.commit(put(out.reserve(3 * kDoubleFieldRoom), point));
                out.end();
                head.next();
            }
        };
        if (!points.source)
            write(points);
        else
        {
            // Read from the mesh block by block through one reused buffer.
            constexpr size_t kBlockPoints = 16384;
            std::vector<DezDouble3> block;
            for (size_t first = 0; first < points.source->size(); first += kBlockPoints)
            {
                points.source->read(first, std::min(kBlockPoints, points.source->size() - first), block);
                write(block);
            }
        }
        out.blank();
    }
}

void save_mesh_material_dic(MyTextWriter& out, const std::map<int, std::vector<int>>& mesh_materials)
{
    for (const auto& [index, list] : mesh_materials)
    {
        out.begin("MeshMaterial").field_int(index);
        for (int key : list)
            out.field_int(key);
        out.end();
    }
    out.blank();
}

void save_texture_dic(MyTextWriter& out, const std::map<int, MyTexture>& textures)
{
    for (const auto& [key, texture] : textures)
        out.begin("Texture").field_int(key).field(ensure_utf8_string(texture.path)).end();
    out.blank();
}

void save_material_dic(MyTextWriter& out, const std::map<int, MyMaterial>& materials)
{
    for (const auto& [key, material] : materials)
    {
        out.begin("Material").field_int(key).field(ensure_utf8_string(material.name.Buffer()));
        for (size_t c = 0; c < material.colors.size(); ++c)
        {
            for (size_t k = 0; k < 3; ++k)
                out.field_double(material.colors[c][k]);
            out.field_int(material.textures[c]);
        }
        out.field_int(material.custom_property_index).end();
    }
    out.blank();
}

// ---- Readers

namespace
{

// Fields 1 to 3 of a list record, checked against the list's declared count: the
// list when the record is accepted (made when it is the list's first), else null.
template <class Dic> struct MyListRecord
{
    typename Dic::mapped_type* list = nullptr;
    int32_t position = 0;
};

// Room ahead for `records` records of a list, each with `items` items (the first
// record's number, which the rest of a list written by us repeat).
// The room of a list whose records a text announces is filled by the records that
// follow: its pages are made present ahead of them on the helper thread.
template <class T, class Allocator>
void reserve_list(std::vector<T, Allocator>& list, size_t records, size_t, MyPageToucher* toucher)
{
    list.reserve(records);
    if (toucher)
        toucher->touch(list.data(), list.capacity() * sizeof(T));
}

template <class T>
void reserve_list(MyPolygonValues<T>& list, size_t records, size_t items, MyPageToucher* toucher)
{
    reserve_list(list.spans, records, 0, toucher);
    reserve_list(list.items, records * items, 0, toucher);
}

void reserve_list(MyPolygonList& list, size_t records, size_t items, MyPageToucher* toucher)
{
    reserve_list(list.polygons, records, 0, toucher);
    reserve_list(list.corners, records, items, toucher);
}

// `components`: fields per item of a record (0: a record is one item).
template <class Dic>
MyListRecord<Dic> read_list_record(MyDictionaries& d, MyListSection section, Dic& dic, MyFields fields,
                                   size_t components = 0)
{
    MyListRecord<Dic> record;
    const int index = read_int(fields[1]);
    record.position = read_int(fields[2]);
    auto list = dic.find(index);
    // The count is read only when the record is the list's first.
    const int32_t* declared = d.declared_counts.declare({section, index}, [&] { return read_int(fields[3]); });
    if (!fits_list(declared, record.position, list == dic.end() ? 0 : list->second.size()))
        return record;
    if (list != dic.end())
    {
        record.list = &list->second;
        return record;
    }
    // The list's first record: room for the records its count announces.
    record.list = &dic[index];
    reserve_list(*record.list, d.take_list_room(*declared, fields.size()),
                 components ? (fields.size() - 4) / components : 0, d.page_toucher);
    return record;
}

// Fields 4 onwards in groups of N components; a partial last group is dropped.
template <class T, size_t N, class Make>
void parse_polygon_values(MyDictionaries& d, MyListSection section, std::map<int, MyPolygonValues<T>>& dic,
                          MyFields fields, Make make)
{
    auto record = read_list_record(d, section, dic, fields, N);
    if (!record.list)
        return;
    MyPolygonValues<T>& set = *record.list;
    set.begin_polygon(static_cast<size_t>(record.position));
    double components[N];
    for (size_t first = 4; first + N <= fields.size(); first += N)
    {
        for (size_t c = 0; c < N; ++c)
            components[c] = read_double(fields[first + c]);
        set.push(make(components));
    }
}

} // namespace

void parse_vertex_dic(MyDictionaries& d, MyFields fields)
{
    auto record = read_list_record(d, eVertexList, d.vertices, fields);
    if (!record.list)
        return;
    MyPoints& points = *record.list;
    if (static_cast<size_t>(record.position) >= points.size())
        points.resize(static_cast<size_t>(record.position) + 1);
    points[static_cast<size_t>(record.position)] =
        DezDouble3(read_double(fields[4]), read_double(fields[5]), read_double(fields[6]));
}

void parse_polygon_dic(MyDictionaries& d, MyFields fields)
{
    auto record = read_list_record(d, ePolygonList, d.polygons, fields, 1);
    if (!record.list)
        return;
    MyPolygonList& list = *record.list;
    const size_t position = static_cast<size_t>(record.position);
    if (position >= list.polygons.size())
        list.polygons.resize(position + 1);
    list.corners.begin_polygon(position);
    for (size_t i = 4; i < fields.size(); ++i)
        list.corners.push(read_int(fields[i]));
}

void parse_uv_dic(MyDictionaries& d, MyFields fields)
{
    parse_polygon_values<DezDouble2, 2>(d, eUVList, d.uvs, fields,
                                        [](const double* c) { return DezDouble2(c[0], c[1]); });
}

void parse_normal_dic(MyDictionaries& d, MyFields fields)
{
    parse_polygon_values<DezDouble3, 3>(d, eNormalList, d.normals, fields,
                                        [](const double* c) { return DezDouble3(c[0], c[1], c[2]); });
}

void parse_color_dic(MyDictionaries& d, MyFields fields)
{
    parse_polygon_values<DezDouble4, 4>(d, eColorList, d.colors, fields,
                                        [](const double* c) { return DezDouble4(c[0], c[1], c[2], c[3]); });
}

void parse_tangent_dic(MyDictionaries& d, MyFields fields)
{
    parse_polygon_values<MyTangent, 6>(d, eTangentList, d.tangents, fields, [](const double* c) {
        return MyTangent{DezDouble3(c[0], c[1], c[2]), DezDouble3(c[3], c[4], c[5])};
    });
}

namespace
{

template <class T> T& list_item(std::vector<T>& list, int32_t position)
{
    if (static_cast<size_t>(position) >= list.size())
        list.resize(static_cast<size_t>(position) + 1);
    return list[static_cast<size_t>(position)];
}

} // namespace

void parse_edge_crease_dic(MyDictionaries& d, MyFields fields)
{
    auto record = read_list_record(d, eEdgeCreaseList, d.edge_creases, fields);
    if (record.list)
        list_item(*record.list, record.position) =
            MyEdgeCrease{read_int(fields[4]), read_int(fields[5]), read_double(fields[6])};
}

void parse_edge_smoothing_dic(MyDictionaries& d, MyFields fields)
{
    auto record = read_list_record(d, eEdgeSmoothingList, d.edge_smoothings, fields);
    if (record.list)
        list_item(*record.list, record.position) =
            MyEdgeSmoothing{read_int(fields[4]), read_int(fields[5])};
}

void parse_polygon_material_dic(MyDictionaries& d, MyFields fields)
{
    auto record = read_list_record(d, ePolygonMaterialList, d.polygon_materials, fields);
    if (record.list)
        list_item(*record.list, record.position) = read_int(fields[4]);
}

void parse_mesh_material_dic(MyDictionaries& d, MyFields fields)
{
    std::vector<int>& list = d.mesh_materials[read_int(fields[1])];
    list.clear();
    for (size_t i = 2; i < fields.size(); ++i)
        list.push_back(read_int(fields[i]));
}

void parse_texture_dic(MyDictionaries& d, MyFields fields)
{
    d.textures[read_int(fields[1])] = MyTexture{nullptr, std::string(fields[2])};
}

void parse_material_dic(MyDictionaries& d, MyFields fields)
{
    MyMaterial material;
    material.name = std::string(fields[2]).c_str();
    for (size_t c = 0; c < material.colors.size(); ++c)
    {
        for (size_t k = 0; k < 3; ++k)
            material.colors[c][k] = read_double(fields[3 + 4 * c + k]);
        material.textures[c] = read_int(fields[6 + 4 * c]);
    }
    material.custom_property_index = read_int(fields[43]);
    d.materials[read_int(fields[1])] = material;
}

} // namespace scenebridge
