// Import road: meshes into the Vertex, Polygon, UV, Normal, Color, EdgeCrease and
// EdgeSmoothing dictionaries.
#include "converter/meshextract.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "converter/arrayview.h"
#include "converter/converterstate.h"
#include "converter/poses.h"
#include "diviva/conversion/dezpolygoncutter.h"
#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/scenegraph/deznode.h"

namespace scenebridge
{

using namespace diviva;

DezMesh* context_mesh(const MyContextObject& context)
{
    DezNodeAttribute* attribute = context.attribute;
    if (!attribute || attribute->GetAttributeType() != DezNodeAttribute::eMesh)
        return nullptr;
    return static_cast<DezMesh*>(attribute);
}

namespace
{

// A mesh's control points read when they are written, each turned by `matrix` when
// optimising for Blender.
class MyMeshPoints final : public MyPointSource
{
public:
    MyMeshPoints(const DezMesh* mesh, size_t count, bool optimize_for_blender, const DezAMatrix& matrix)
        : mMesh(mesh), mCount(count), mOptimizeForBlender(optimize_for_blender), mMatrix(matrix)
    {
    }

    size_t size() const override { return mCount; }
    void read(size_t first, size_t count, std::vector<DezDouble3>& block) const override
    {
        const DezVector4* points = mMesh->GetControlPoints() + first;
        block.resize(count);
        for (size_t i = 0; i < count; ++i)
        {
            DezVector4 p = points[i];
            if (mOptimizeForBlender)
                p = mMatrix.MultT(DezVector4(p[0], p[1], p[2], 1.0));
            block[i] = DezDouble3(p[0], p[1], p[2]);
        }
    }

private:
    const DezMesh* mMesh;
    size_t mCount;
    bool mOptimizeForBlender;
    DezAMatrix mMatrix;
};

} // namespace

int make_vertex_dic(std::map<int, MyPoints>& vertices, const MyContextObject& context,
                    MyBindPoseSources& sources, bool optimize_for_blender, bool reset_mesh_origin,
                    MyObjectIndexMap& object_index)
{
    DezMesh* mesh = context_mesh(context);
    auto known = object_index.find({"Vertex", mesh});
    if (known != object_index.end())
        return known->second;
    const int index = static_cast<int>(vertices.size());
    DezAMatrix matrix;
    if (optimize_for_blender)
    {
        matrix = calculate_mesh_bind_pose(sources, context.node);
        if (!reset_mesh_origin)
            matrix.SetT(DezVector4(0.0, 0.0, 0.0, 0.0));
    }
    MyPoints& points = vertices[index];
    const int count = mesh ? mesh->GetControlPointsCount() : 0;
    const DezVector4* source = count > 0 ? mesh->GetControlPoints() : nullptr;
    if (source)
        points.source = std::make_shared<MyMeshPoints>(mesh, static_cast<size_t>(count), optimize_for_blender, matrix);
    object_index[{"Vertex", mesh}] = index;
    return index;
}

namespace
{

// The polygons kept so far, by their sorted sets of control points. A polygon is
// looked for among the kept ones with the same smallest control point: one chain
// per control point through flat arrays, short and near at hand in any mesh whose
// points each have a few polygons. A point met by many polygons (a fan, a bad file)
// moves its chain into a hash table made on first need, so that the work stays
// linear; so do smallest points outside the control points.
class MyPolygonSignatures
{
public:
    MyPolygonSignatures(int points, size_t expected)
        : mHeads(static_cast<size_t>(std::max(points, 0)), kNone), mExpected(expected)
    {
        mPrevious.reserve(expected);
        mChecks.reserve(expected);
    }

    static uint32_t check(const int32_t* sorted, size_t count)
    {
        uint64_t hash = 1469598103934665603ull ^ count;
        for (size_t i = 0; i < count; ++i)
            hash = (hash ^ static_cast<uint32_t>(sorted[i])) * 1099511628211ull;
        return static_cast<uint32_t>(hash >> 32);
    }

    /// False when a kept polygon has the same set of control points (`same(kept)`
    /// compares with kept polygon number `kept`); otherwise the set is kept as the
    /// next number.
    template <class Same> bool insert(const int32_t* sorted, size_t count, Same same)
    {
        const uint32_t code = check(sorted, count);
        const uint32_t number = static_cast<uint32_t>(mChecks.size());
        const size_t point = static_cast<uint32_t>(sorted[0]);
        if (point < mHeads.size() && mHeads[point] != kHashed)
        {
            uint32_t& head = mHeads[point];
            size_t length = 0;
            for (uint32_t kept = head; kept != kNone; kept = mPrevious[kept], ++length)
                if (mChecks[kept] == code && same(kept))
                    return false;
            if (length < kLongestChain)
            {
                mPrevious.push_back(head);
                mChecks.push_back(code);
                head = number;
                return true;
            }
            for (uint32_t kept = head; kept != kNone; kept = mPrevious[kept])
                find_slot(mChecks[kept], [](uint32_t) { return false; }) = Slot{mChecks[kept], kept};
            head = kHashed;
        }
        Slot& slot = find_slot(code, same);
        if (slot.number != kNone)
            return false;
        slot = Slot{code, number};
        mPrevious.push_back(kNone);
        mChecks.push_back(code);
        return true;
    }

private:
    struct Slot
    {
        uint32_t check = 0;
        uint32_t number = kNone;
    };

    // The slot of the kept set with the check code that `same` accepts, or the empty
    // slot where it would go (which the caller fills). The table is sized for every
    // polygon and doubles before it fills past half: a polygon written as several
    // triangles keeps more sets than the mesh has polygons.
    template <class Same> Slot& find_slot(uint32_t code, Same same)
    {
        if (mSlots.empty())
        {
            size_t capacity = 16;
            while (capacity < mExpected * 2)
                capacity *= 2;
            mSlots.assign(capacity, Slot());
            mMask = capacity - 1;
        }
        else if ((mFilled + 1) * 2 > mSlots.size())
        {
            std::vector<Slot> old(mSlots.size() * 2);
            old.swap(mSlots);
            mMask = mSlots.size() - 1;
            for (const Slot& slot : old)
                if (slot.number != kNone)
                    mSlots[probe(slot.check, [](uint32_t) { return false; })] = slot;
        }
        Slot& slot = mSlots[probe(code, same)];
        if (slot.number == kNone)
            ++mFilled;
        return slot;
    }

    template <class Same> size_t probe(uint32_t code, Same same) const
    {
        size_t at = (code * 0x9E3779B97F4A7C15ull >> 20) & mMask;
        for (; mSlots[at].number != kNone; at = (at + 1) & mMask)
            if (mSlots[at].check == code && same(mSlots[at].number))
                break;
        return at;
    }

    static constexpr uint32_t kNone = ~0u;
    static constexpr uint32_t kHashed = ~0u - 1;
    static constexpr size_t kLongestChain = 16;
    std::vector<uint32_t> mHeads;    // per control point: its last kept polygon, kNone or kHashed
    std::vector<uint32_t> mPrevious; // per kept polygon: the one before it in its chain
    std::vector<uint32_t> mChecks;   // per kept polygon: its check code
    std::vector<Slot> mSlots;
    size_t mMask = 0;
    size_t mFilled = 0;
    size_t mExpected = 0;
};

void sort_corners(int32_t* first, int32_t* last)
{
    if (last - first == 3)
    {
        const int32_t low = std::min(first[0], first[1]);
        const int32_t high = std::max(first[0], first[1]);
        const int32_t middle = std::max(low, first[2]);
        first[0] = std::min(low, first[2]);
        first[1] = std::min(middle, high);
        first[2] = std::max(middle, high);
    }
    else if (last - first <= 8)
    {
        // Insertion sort: polygons are mostly triangles and quads.
        for (int32_t* a = first + 1; a < last; ++a)
            for (int32_t* b = a; b > first && b[-1] > b[0]; --b)
                std::swap(b[-1], b[0]);
    }
    else
        std::sort(first, last);
}

// Appends one polygon's items to a list made in polygon order.
template <class T> void append_polygon(MyPolygonValues<T>& values, const T* items, size_t count)
{
    values.spans.push_back({static_cast<uint32_t>(values.items.size()), static_cast<uint32_t>(count)});
    values.items.insert(values.items.end(), items, items + count);
}

} // namespace

std::pair<std::string, int> make_polygon_dic(std::map<int, MyPolygonList>& polygons, const MyContextObject& context,
                                             MyObjectIndexMap& object_index)
{
    std::string name = context.node ? context.node->GetName() : "";
    DezMesh* mesh = context_mesh(context);
    auto known = object_index.find({"Polygon", mesh});
    if (known != object_index.end())
        return {name, known->second};
    const int index = static_cast<int>(polygons.size());
    MyPolygonList& list = polygons[index];
    const int* vertices = mesh ? mesh->GetPolygonVertices() : nullptr;
    const int count = vertices ? mesh->GetPolygonCount() : 0;
    const int vertex_count = mesh ? mesh->GetPolygonVertexCount() : 0;
    const DezMesh::PolygonDef* defs = count > 0 ? mesh->mPolygons.GetArray() : nullptr;
    const size_t expected = static_cast<size_t>(std::max(count, 0));
    MyPolygonSignatures signatures(mesh ? mesh->GetControlPointsCount() : 0, expected);
    list.polygons.reserve(expected);
    list.corners.spans.reserve(expected);
    list.corners.items.reserve(static_cast<size_t>(std::max(vertex_count, 0)));
    // One polygon's cleaned corners, their positions in it and their sorted set.
    std::vector<int32_t> corners;
    std::vector<int32_t> offsets;
    std::vector<int32_t> sorted;
    std::vector<int32_t> other;
    std::vector<int> cut;
    diviva::DezPolygonCutter cutter;
    // Appends a polygon unless an earlier one of the mesh has the same set of points.
    // (sorted holds the polygon's sorted set when is_sorted says so).
    auto add_polygon = [&](int polygon, const int32_t* items, const int32_t* from, size_t kept, bool is_sorted) {
        if (!is_sorted)
        {
            std::copy(items, items + kept, sorted.begin());
            sort_corners(sorted.data(), sorted.data() + kept);
        }
        const bool added = signatures.insert(sorted.data(), kept, [&](uint32_t number) {
            std::span<const int32_t> known_items = list.corners[number];
            if (known_items.size() != kept)
                return false;
            other.assign(known_items.begin(), known_items.end());
            sort_corners(other.data(), other.data() + other.size());
            return std::equal(other.begin(), other.end(), sorted.data());
        });
        if (!added)
            return;
        list.polygons.push_back(MyPolygon{polygon});
        append_polygon(list.corners, items, kept);
        // Most polygons keep every corner in place: they need no positions, and the
        // list of positions reaches only as far as the last polygon that does.
        size_t moved = 0;
        while (moved < kept && from[moved] == static_cast<int32_t>(moved))
            ++moved;
        if (moved < kept)
        {
            list.sources.spans.resize(list.corners.size() - 1);
            append_polygon(list.sources, from, kept);
        }
    };
    for (int i = 0; i < count; ++i)
    {
        const int size = defs[i].mSize;
        const int start = defs[i].mIndex;
        if (size <= 2 || start < 0 || start > vertex_count - size)
            continue;
        if (static_cast<size_t>(size) > corners.size())
        {
            corners.resize(static_cast<size_t>(size));
            offsets.resize(static_cast<size_t>(size));
            sorted.resize(static_cast<size_t>(size));
        }
        size_t kept = 0;
        for (int k = 0; k < size; ++k)
        {
            const int32_t corner = vertices[start + k];
            if (kept > 0 && corners[kept - 1] == corner)
                continue;
            corners[kept] = corner;
            offsets[kept] = k;
            ++kept;
        }
        if (kept > 1 && corners[kept - 1] == corners[0])
            --kept;
        if (kept < 3)
            continue;
        std::copy(corners.begin(), corners.begin() + static_cast<std::ptrdiff_t>(kept), sorted.begin());
        sort_corners(sorted.data(), sorted.data() + kept);
        if (std::adjacent_find(sorted.data(), sorted.data() + kept) == sorted.data() + kept)
        {
            add_polygon(i, corners.data(), offsets.data(), kept, true);
            continue;
        }
        // A polygon that visits a point twice (a ring joined by a bridge, or loops
        // meeting at a point) is written as the triangles of the surface it draws.
        cut.clear();
        cutter.Cut(vertices + start, size, mesh->GetControlPoints(), mesh->GetControlPointsCount(), cut);
        for (size_t t = 0; t + 3 <= cut.size(); t += 3)
        {
            const int32_t triangle[3] = {vertices[start + cut[t]], vertices[start + cut[t + 1]],
                                         vertices[start + cut[t + 2]]};
            add_polygon(i, triangle, cut.data() + t, 3, false);
        }
    }
    object_index[{"Polygon", mesh}] = index;
    return {name, index};
}

namespace
{

// A set's values read from one element of the mesh when the set is written: every
// corner of every kept polygon, the fallback where the element gives none, each item
// then passed through `finish`.
template <class Element, class T, class Convert, class Finish>
class MyElementCorners final : public MyCornerSource<T>
{
public:
    MyElementCorners(int polygon_key, const DezMesh* mesh, const Element* element, const T& fallback,
                     Convert convert, Finish finish)
        : MyCornerSource<T>(polygon_key), mMesh(mesh), mElement(element), mFallback(fallback), mConvert(convert),
          mFinish(finish)
    {
    }

    void read(const MyPolygonList& list, size_t first, size_t count, MyPolygonValues<T>& block) const override
    {
        using Item = std::remove_cvref_t<decltype(mElement->GetDirectArray().GetAt(0))>;
        const DezLayerElement::EMappingMode mapping = mElement->GetMappingMode();
        const DezLayerElement::EReferenceMode reference = mElement->GetReferenceMode();
        const bool by_point = mapping == DezLayerElement::eByControlPoint;
        const bool by_corner = mapping == DezLayerElement::eByPolygonVertex;
        const bool readable = (by_point || by_corner) &&
                              (reference == DezLayerElement::eDirect || reference == DezLayerElement::eIndexToDirect);
        const bool indexed = reference == DezLayerElement::eIndexToDirect;
        MyArrayView<Item> direct(mElement->GetDirectArray());
        MyArrayView<int> indices(mElement->GetIndexArray());
        // The value at a position of the element's arrays, the fallback where there is none.
        auto value_at = [&](int at) {
            Item item;
            if ((indexed && !indices.get(at, at)) || !direct.get(at, item))
                return mFinish(mFallback);
            return mFinish(mConvert(item));
        };
        block.spans.resize(count);
        block.items.clear();
        const DezArray<DezMesh::PolygonDef>& defs = mMesh->mPolygons;
        for (size_t b = 0; b < count; ++b)
        {
            const size_t p = first + b;
            std::span<const int32_t> corners = list.corners[p];
            block.spans[b] = {static_cast<uint32_t>(block.items.size()), static_cast<uint32_t>(corners.size())};
            if (!readable)
                block.items.insert(block.items.end(), corners.size(), mFinish(mFallback));
            else if (by_point)
                for (const int32_t corner : corners)
                    block.items.push_back(value_at(corner));
            else
            {
                std::span<const int32_t> sources =
                    p < list.sources.size() ? list.sources[p] : std::span<const int32_t>();
                const int polygon = list.polygons[p].polygon_index;
                const int start = polygon >= 0 && polygon < defs.GetCount() ? defs[polygon].mIndex : -1;
                for (size_t k = 0; k < corners.size(); ++k)
                    block.items.push_back(
                        value_at(start + (k < sources.size() ? sources[k] : static_cast<int>(k))));
            }
        }
    }

private:
    const DezMesh* mMesh;
    const Element* mElement;
    T mFallback;
    Convert mConvert;
    Finish mFinish;
};

// One set per element, each reading its values from the element when written.
template <class Element, class T, class Convert, class Finish>
MySetList make_corner_sets(const char* section, const std::map<int, MyPolygonList>& polygons, int polygon_key,
                           std::map<int, MyPolygonValues<T>>& dic, const MyContextObject& context,
                           MySetListMap& set_list, const std::vector<const Element*>& elements, const T& fallback,
                           Convert convert, Finish finish)
{
    DezMesh* mesh = context_mesh(context);
    auto known = set_list.find({section, mesh});
    if (known != set_list.end())
        return known->second;
    MySetList result;
    auto list = polygons.find(polygon_key);
    for (const Element* element : elements)
    {
        if (list == polygons.end() || list->second.empty() || !element)
            continue;
        const int index = static_cast<int>(dic.size());
        dic[index].source = std::make_shared<MyElementCorners<Element, T, Convert, Finish>>(
            polygon_key, mesh, element, fallback, convert, finish);
        result.emplace_back(element->GetName(), index);
    }
    set_list[{section, mesh}] = result;
    return result;
}

// Leaves a value as it is.
constexpr auto kAsRead = [](const auto& value) { return value; };

} // namespace

MySetList make_uv_dic(const std::map<int, MyPolygonList>& polygons, int polygon_key,
                      std::map<int, MyPolygonValues<DezDouble2>>& uvs, const MyContextObject& context,
                      MySetListMap& set_list)
{
    std::vector<const DezLayerElementUV*> elements;
    if (DezMesh* mesh = context_mesh(context))
        for (int i = 0, n = mesh->GetElementUVCount(); i < n; ++i)
            elements.push_back(mesh->GetElementUV(i));
    return make_corner_sets("UV", polygons, polygon_key, uvs, context, set_list, elements, DezDouble2(),
                            [](const DezVector2& v) { return DezDouble2(v[0], v[1]); }, kAsRead);
}

MySetList make_normal_dic(const std::map<int, MyPolygonList>& polygons, int polygon_key,
                          std::map<int, MyPolygonValues<DezDouble3>>& normals, const MyContextObject& context,
                          MyBindPoseSources& sources, bool optimize_for_blender, bool reset_mesh_origin,
                          MySetListMap& set_list)
{
    std::vector<const DezLayerElementNormal*> elements;
    DezMesh* mesh = context_mesh(context);
    if (mesh && !set_list.count({"Normal", mesh}))
        for (int i = 0, n = mesh->GetElementNormalCount(); i < n; ++i)
            elements.push_back(mesh->GetElementNormal(i));
    DezAMatrix normal_matrix;
    if (optimize_for_blender && !elements.empty())
    {
        DezAMatrix m = get_blender_pose(-1).Inverse() * calculate_mesh_bind_pose(sources, context.node);
        if (!reset_mesh_origin)
            m.SetT(DezVector4(0.0, 0.0, 0.0, 0.0));
        normal_matrix = m.Inverse().Transpose();
    }
    // Optimised for Blender, every normal (a fallback too) is turned by the mesh's bind pose.
    auto turn = [optimize_for_blender, normal_matrix](const DezDouble3& n) {
        if (!optimize_for_blender)
            return n;
        DezVector4 v = normal_matrix.MultT(DezVector4(n[0], n[1], n[2], 0.0));
        v[3] = 0.0;
        v.Normalize();
        return DezDouble3(v[0], v[1], v[2]);
    };
    return make_corner_sets("Normal", polygons, polygon_key, normals, context, set_list, elements, DezDouble3(),
                            [](const DezVector4& v) { return DezDouble3(v[0], v[1], v[2]); }, turn);
}

MySetList make_color_dic(const std::map<int, MyPolygonList>& polygons, int polygon_key,
                         std::map<int, MyPolygonValues<DezDouble4>>& colors, const MyContextObject& context,
                         MySetListMap& set_list)
{
    std::vector<const DezLayerElementVertexColor*> elements;
    if (DezMesh* mesh = context_mesh(context))
        for (int i = 0, n = mesh->GetElementVertexColorCount(); i < n; ++i)
            elements.push_back(mesh->GetElementVertexColor(i));
    return make_corner_sets("Color", polygons, polygon_key, colors, context, set_list, elements,
                            DezDouble4(1.0, 1.0, 1.0, 1.0),
                            [](const DezColor& c) { return DezDouble4(c.mRed, c.mGreen, c.mBlue, c.mAlpha); },
                            kAsRead);
}

namespace
{

// The value of edge i of a by-edge element read directly or through its index array.
template <class T>
bool edge_value(const MyArrayView<T>& direct, const MyArrayView<int>& indices, DezLayerElement::EReferenceMode mode,
                int edge, T& value)
{
    if (mode == DezLayerElement::eDirect)
        return direct.get(edge, value);
    int at = 0;
    return mode == DezLayerElement::eIndexToDirect && indices.get(edge, at) && direct.get(at, value);
}

} // namespace

void for_each_edge(DezMesh* mesh, const std::function<void(int edge, int a, int b)>& visit)
{
    const int count = mesh->GetMeshEdgeCount();
    mesh->BeginGetMeshEdgeVertices();
    for (int i = 0; i < count; ++i)
    {
        int a = -1;
        int b = -1;
        mesh->GetMeshEdgeVertices(i, a, b);
        visit(i, a, b);
    }
    mesh->EndGetMeshEdgeVertices();
}

int make_edge_crease_dic(std::map<int, std::vector<MyEdgeCrease>>& creases, const MyContextObject& context,
                         MyObjectIndexMap& object_index)
{
    DezMesh* mesh = context_mesh(context);
    const DezLayerElementCrease* element = mesh ? mesh->GetElementEdgeCrease(0) : nullptr;
    if (!element)
        return -1;
    auto known = object_index.find({"EdgeCrease", mesh});
    if (known != object_index.end())
        return known->second;
    std::vector<MyEdgeCrease> list;
    if (element->GetMappingMode() == DezLayerElement::eByEdge)
    {
        MyArrayView<double> direct(element->GetDirectArray());
        MyArrayView<int> indices(element->GetIndexArray());
        for_each_edge(mesh, [&](int edge, int a, int b) {
            double weight = 0.0;
            if (edge_value(direct, indices, element->GetReferenceMode(), edge, weight) && weight != 0.0)
                list.push_back(MyEdgeCrease{a, b, weight});
        });
    }
    if (list.empty())
        return -1;
    const int index = static_cast<int>(creases.size());
    creases[index] = std::move(list);
    object_index[{"EdgeCrease", mesh}] = index;
    return index;
}

int make_edge_smoothing_dic(std::map<int, std::vector<MyEdgeSmoothing>>& smoothings, const MyContextObject& context,
                            MyObjectIndexMap& object_index)
{
    DezMesh* mesh = context_mesh(context);
    const DezLayerElementSmoothing* element = mesh ? mesh->GetElementSmoothing(0) : nullptr;
    if (!element)
        return -1;
    auto known = object_index.find({"EdgeSmoothing", mesh});
    if (known != object_index.end())
        return known->second;
    if (element->GetMappingMode() == DezLayerElement::eByPolygon)
        DezGeometryConverter(mesh->GetDezManager()).ComputeEdgeSmoothingFromPolygonSmoothing(mesh, 0);
    std::vector<MyEdgeSmoothing> list;
    {
        MyArrayView<int> direct(element->GetDirectArray());
        MyArrayView<int> indices(element->GetIndexArray());
        for_each_edge(mesh, [&](int edge, int a, int b) {
            int value = 0;
            if (edge_value(direct, indices, element->GetReferenceMode(), edge, value) && value == 0)
                list.push_back(MyEdgeSmoothing{a, b});
        });
    }
    if (list.empty())
        return -1;
    const int index = static_cast<int>(smoothings.size());
    smoothings[index] = std::move(list);
    object_index[{"EdgeSmoothing", mesh}] = index;
    return index;
}

void recompute_edge_smoothing(DezMesh* mesh)
{
    if (!mesh)
        return;
    while (DezLayerElementSmoothing* element = mesh->GetElementSmoothing(0))
        if (!mesh->RemoveElementSmoothing(element))
            break;
    DezGeometryConverter(mesh->GetDezManager()).ComputeEdgeSmoothingFromNormals(mesh);
}

} // namespace scenebridge
