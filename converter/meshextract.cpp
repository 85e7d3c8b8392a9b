// Import road: meshes into the Vertex, Polygon, UV, Normal, Color, EdgeCrease and
// EdgeSmoothing dictionaries.
#include "converter/meshextract.h"

#include <algorithm>

#include "converter/converterstate.h"
#include "converter/poses.h"
#include "converter/sceneseams.h"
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

int make_vertex_dic(std::map<int, std::vector<DezDouble3>>& vertices, const MyContextObject& context,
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
    std::vector<DezDouble3>& points = vertices[index];
    const int count = mesh ? mesh->GetControlPointsCount() : 0;
    const DezVector4* source = count > 0 ? mesh->GetControlPoints() : nullptr;
    if (source)
    {
        points.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
        {
            DezVector4 p = source[i];
            if (optimize_for_blender)
                p = matrix.MultT(DezVector4(p[0], p[1], p[2], 1.0));
            points[static_cast<size_t>(i)] = DezDouble3(p[0], p[1], p[2]);
        }
    }
    object_index[{"Vertex", mesh}] = index;
    return index;
}

namespace
{

// Sorted corner sets of the polygons kept so far, found by a hash of their content
// in an open-addressing table of set numbers.
class MyPolygonSignatures
{
public:
    explicit MyPolygonSignatures(size_t expected) { rehash(std::max<size_t>(16, expected * 2)); }

    /// False when an earlier polygon has the same set of control points; otherwise
    /// the set is remembered and true is returned.
    bool insert(const int32_t* sorted, size_t count)
    {
        uint64_t hash = 1469598103934665603ull ^ count;
        for (size_t i = 0; i < count; ++i)
            hash = (hash ^ static_cast<uint32_t>(sorted[i])) * 1099511628211ull;
        hash ^= hash >> 32;
        // A slot keeps the set's hash beside its number, so that probing past other
        // sets touches nothing but the slots.
        const uint32_t check = static_cast<uint32_t>(hash >> 32);
        size_t slot = hash & mMask;
        for (; mSlots[slot].set != kNone; slot = (slot + 1) & mMask)
        {
            const Slot& other = mSlots[slot];
            if (other.check != check)
                continue;
            const uint32_t start = mStarts[other.set];
            if (mStarts[other.set + 1] - start == count && std::equal(sorted, sorted + count, mItems.begin() + start))
                return false;
        }
        const uint32_t set = static_cast<uint32_t>(mHashes.size());
        mSlots[slot] = Slot{check, set};
        mHashes.push_back(hash);
        mItems.insert(mItems.end(), sorted, sorted + count);
        mStarts.push_back(static_cast<uint32_t>(mItems.size()));
        if (mHashes.size() * 2 > mSlots.size())
            rehash(mSlots.size() * 2);
        return true;
    }

private:
    struct Slot
    {
        uint32_t check = 0;
        uint32_t set = kNone;
    };

    void rehash(size_t size)
    {
        size_t capacity = 16;
        while (capacity < size)
            capacity *= 2;
        mSlots.assign(capacity, Slot());
        mMask = capacity - 1;
        for (uint32_t set = 0; set < mHashes.size(); ++set)
        {
            size_t slot = mHashes[set] & mMask;
            while (mSlots[slot].set != kNone)
                slot = (slot + 1) & mMask;
            mSlots[slot] = Slot{static_cast<uint32_t>(mHashes[set] >> 32), set};
        }
    }

    static constexpr uint32_t kNone = ~0u;
    std::vector<Slot> mSlots;
    size_t mMask = 0;
    std::vector<uint64_t> mHashes;
    std::vector<int32_t> mItems;
    std::vector<uint32_t> mStarts{0};
};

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
    const int count = mesh ? mesh->GetPolygonCount() : 0;
    const int* vertices = mesh ? mesh->GetPolygonVertices() : nullptr;
    const int vertex_count = mesh ? mesh->GetPolygonVertexCount() : 0;
    MyPolygonSignatures signatures(static_cast<size_t>(std::max(count, 0)));
    list.polygons.reserve(static_cast<size_t>(std::max(count, 0)));
    std::vector<int32_t> corners;
    std::vector<int32_t> offsets;
    std::vector<int32_t> sorted;
    for (int i = 0; i < count && vertices; ++i)
    {
        const int size = mesh->GetPolygonSize(i);
        const int start = mesh->GetPolygonVertexIndex(i);
        if (size <= 2 || start < 0 || start > vertex_count - size)
            continue;
        corners.clear();
        offsets.clear();
        for (int k = 0; k < size; ++k)
        {
            const int32_t corner = vertices[start + k];
            if (!corners.empty() && corners.back() == corner)
                continue;
            corners.push_back(corner);
            offsets.push_back(k);
        }
        if (corners.size() > 1 && corners.back() == corners.front())
        {
            corners.pop_back();
            offsets.pop_back();
        }
        if (corners.size() < 3)
            continue;
        sorted.assign(corners.begin(), corners.end());
        if (sorted.size() <= 8)
        {
            // Insertion sort: polygons are mostly triangles and quads.
            for (size_t a = 1; a < sorted.size(); ++a)
                for (size_t b = a; b > 0 && sorted[b - 1] > sorted[b]; --b)
                    std::swap(sorted[b - 1], sorted[b]);
        }
        else
            std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            continue;
        if (!signatures.insert(sorted.data(), sorted.size()))
            continue;
        const size_t position = list.polygons.size();
        list.polygons.push_back(MyPolygon{i});
        list.corners.begin_polygon(position);
        list.sources.begin_polygon(position);
        for (size_t k = 0; k < corners.size(); ++k)
        {
            list.corners.push(corners[k]);
            list.sources.push(offsets[k]);
        }
    }
    object_index[{"Polygon", mesh}] = index;
    return {name, index};
}

namespace
{

// A read lock on a layer element array and its items in the array's own type.
template <class T> class MyArrayView
{
public:
    explicit MyArrayView(const DezLayerElementArrayTemplate<T>& array)
        : mArray(const_cast<DezLayerElementArrayTemplate<T>&>(array))
    {
        const int count = mArray.GetCount();
        if (count > 0)
            mData = mArray.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadLock);
        mCount = mData ? count : 0;
    }
    ~MyArrayView()
    {
        if (mData)
        {
            void* data = mData;
            mArray.Release(&data, DezLayerElementArrayTemplate<T>::kType);
        }
    }
    MyArrayView(const MyArrayView&) = delete;
    MyArrayView& operator=(const MyArrayView&) = delete;

    int count() const { return mCount; }
    /// Item i; false when i lies outside the array.
    bool get(int i, T& out) const
    {
        if (i < 0 || i >= mCount)
            return false;
        out = mData[i];
        return true;
    }

private:
    DezLayerElementArrayTemplate<T>& mArray;
    T* mData = nullptr;
    int mCount = 0;
};

// Reads every corner of every kept polygon from one element into a new set.
template <class Element, class T, class Convert>
void read_corner_values(const DezMesh* mesh, const MyPolygonList& list, const Element& element,
                        MyPolygonValues<T>& set, const T& fallback, Convert convert)
{
    using Item = std::remove_cvref_t<decltype(element.GetDirectArray().GetAt(0))>;
    const DezLayerElement::EMappingMode mapping = element.GetMappingMode();
    const DezLayerElement::EReferenceMode reference = element.GetReferenceMode();
    const bool by_point = mapping == DezLayerElement::eByControlPoint;
    const bool by_corner = mapping == DezLayerElement::eByPolygonVertex;
    const bool readable = (by_point || by_corner) &&
                          (reference == DezLayerElement::eDirect || reference == DezLayerElement::eIndexToDirect);
    MyArrayView<Item> direct(element.GetDirectArray());
    MyArrayView<int> indices(element.GetIndexArray());
    set.items.reserve(list.corners.items.size());
    for (size_t p = 0; p < list.size(); ++p)
    {
        set.begin_polygon(p);
        std::span<const int32_t> corners = list.corners[p];
        std::span<const int32_t> sources = list.sources[p];
        const int start = mesh->GetPolygonVertexIndex(list.polygons[p].polygon_index);
        for (size_t k = 0; k < corners.size(); ++k)
        {
            T value = fallback;
            if (readable)
            {
                int at = by_point ? corners[k] : start + (k < sources.size() ? sources[k] : static_cast<int>(k));
                bool found = true;
                if (reference == DezLayerElement::eIndexToDirect)
                    found = indices.get(at, at);
                Item item;
                if (found && direct.get(at, item))
                    value = convert(item);
            }
            set.push(value);
        }
    }
}

template <class Element, class T, class Convert>
MySetList make_corner_sets(const char* section, const std::map<int, MyPolygonList>& polygons, int polygon_key,
                           std::map<int, MyPolygonValues<T>>& dic, const MyContextObject& context,
                           MySetListMap& set_list, const std::vector<const Element*>& elements, const T& fallback,
                           Convert convert)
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
        read_corner_values(mesh, list->second, *element, dic[index], fallback, convert);
        result.emplace_back(element->GetName(), index);
    }
    set_list[{section, mesh}] = result;
    return result;
}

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
                            [](const DezVector2& v) { return DezDouble2(v[0], v[1]); });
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
    MySetList result = make_corner_sets("Normal", polygons, polygon_key, normals, context, set_list, elements,
                                        DezDouble3(), [](const DezVector4& v) { return DezDouble3(v[0], v[1], v[2]); });
    if (optimize_for_blender && !elements.empty())
        for (const auto& [name, index] : result)
            for (DezDouble3& n : normals[index].items)
            {
                DezVector4 v = normal_matrix.MultT(DezVector4(n[0], n[1], n[2], 0.0));
                v[3] = 0.0;
                v.Normalize();
                n = DezDouble3(v[0], v[1], v[2]);
            }
    return result;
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
                            DezDouble4(1.0, 1.0, 1.0, 1.0), [](const DezColor& c) {
                                return DezDouble4(c.mRed, c.mGreen, c.mBlue, c.mAlpha);
                            });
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
        compute_edge_smoothing_from_polygon_smoothing(mesh, 0);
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
    compute_edge_smoothing_from_normals(mesh);
}

} // namespace scenebridge
