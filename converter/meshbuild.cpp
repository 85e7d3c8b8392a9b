// Export road: meshes from the Vertex, Polygon, UV, Tangent, Normal, Color,
// EdgeCrease, EdgeSmoothing, PolygonMaterial and MeshMaterial dictionaries.
#include "converter/meshbuild.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "converter/bulkallocator.h"
#include "converter/converterstate.h"
#include "converter/materials.h"
#include "converter/meshextract.h"
#include "converter/textfile.h"
#include "diviva/conversion/dezgeometryconverter.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace scenebridge
{

using namespace diviva;

namespace
{

// Writes a whole value array at once.
template <class T, class Allocator>
void fill_array(DezLayerElementArrayTemplate<T>& array, const std::vector<T, Allocator>& values)
{
    DezFillLayerArray(array, values.data(), static_cast<int>(values.size()));
}

// Sets the array to `count` items of `value`, written in place once.
template <class T> void fill_array_with(DezLayerElementArrayTemplate<T>& array, size_t count, const T& value)
{
    array.ResizeForOverwrite(static_cast<int>(count));
    if (count == 0)
        return;
    T* data = array.GetLocked(static_cast<T*>(nullptr), DezLayerElementArray::eReadWriteLock);
    if (!data)
        return;
    std::fill_n(data, count, value);
    void* pointer = data;
    array.Release(&pointer, DezLayerElementArrayTemplate<T>::kType);
}

// A key of the sharing table: up to four components and the control point.
struct MyShareKey
{
    double c[4] = {0.0, 0.0, 0.0, 0.0};
    int32_t point = 0;
};

struct MyShareKeyHash
{
    size_t operator()(const MyShareKey& k) const
    {
        uint64_t h = 1469598103934665603ull ^ static_cast<uint32_t>(k.point);
        for (double d : k.c)
        {
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
            h ^= h >> 29;
        }
        // Open addressing takes the low bits: mix the high ones in.
        h *= 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ (h >> 32));
    }
};

// Component i of a value as the sharing compares it.
inline double component_of(const DezDouble2& v, size_t i)
{
    return v[static_cast<int>(i)];
}
inline double component_of(const DezDouble4& v, size_t i)
{
    return v[static_cast<int>(i)];
}
inline double component_of(const DezColor& v, size_t i)
{
    return i == 0 ? v.mRed : i == 1 ? v.mGreen : i == 2 ? v.mBlue : v.mAlpha;
}

// The bits of a component with -0.0 read as +0.0, so that values compare by number
// while NaNs of one pattern still match.
inline uint64_t share_bits(double d)
{
    d += 0.0;
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// The chains of one set's sharing, handed on to the next set: their pages are present
// already, where fresh ones would be cleared by the system page by page.
struct MyChains
{
    std::vector<int32_t, MyBulkAllocator<int32_t>> first;
    std::vector<int32_t, MyBulkAllocator<int32_t>> next;
};

// Values numbered in visit order: equal values at one control point share a number.
// The values of one control point are chained from the point (corners visit points
// in near order, so the walk stays in cache); once a chain grows long the numbers go
// into an open-addressed table instead. The values are compared where they are
// stored, whose first components are the ones given to add(): a separate copy of
// every value as a key touched 40 bytes of fresh memory per value.
template <class T> class MySharedValues
{
public:
    explicit MySharedValues(bool share) : mShare(share) {}
    void add(const T& value, const double* components, size_t count, int32_t point)
    {
        if (!mShare)
        {
            put_index(mCount);
            put_value(value);
            return;
        }
        assert(count <= 4 && (mComponents == 0 || mComponents == count));
        mComponents = count;
        const int32_t found = mSlots.empty() ? find_in_chain(components, point) : find_in_table(components, point);
        if (found >= 0)
        {
            put_index(found);
            return;
        }
        const int32_t number = mCount;
        put_index(number);
        put_value(value);
        if (!mSlots.empty())
        {
            mPoints.push_back(point);
            place(number);
            return;
        }
        const size_t at = static_cast<size_t>(static_cast<uint32_t>(point));
        if (at >= mFirst.size())
            mFirst.resize(std::max(at + 1, mFirst.size() * 2), -1);
        mNext.push_back(mFirst[at]);
        mFirst[at] = number;
    }
    /// Starts the corner numbers and values of `element`, whose corners name control
    /// points below `points`. Its index array takes one number per corner and its
    /// direct array room for one value per corner, the most there can be; both are
    /// written in place as the corners are visited, and store cuts the direct array to
    /// the values found. Gathering the values apart and copying them over touched every
    /// value's memory twice, and the system clears each fresh page first: on a mesh of
    /// millions of corners that was a fifth of the export. The pages of the room never
    /// reached are never touched.
    /// With a `toucher`, the pages of the index array, which every corner fills, are
    /// made present on its thread, and those of the values a few megabytes ahead of
    /// the last value written (never far past what the values will fill).
    /// With `chains`, the sharing's chains are built in their storage, and handed back
    /// to them by store.
    template <class Element>
    void begin(Element* element, size_t corners, size_t points, MyPageToucher* toucher, MyChains* chains)
    {
        mIndexStart = lock_for_overwrite(element->GetIndexArray(), corners, mIndexArray);
        mIndexAt = mIndexStart;
        mIndexEnd = mIndexStart ? mIndexStart + corners : nullptr;
        mValueStart = lock_for_overwrite(element->GetDirectArray(), corners, mValueArray);
        mValueAt = mValueStart;
        mValueEnd = mValueStart ? mValueStart + corners : nullptr;
        mToucher = toucher;
        if (mToucher && mIndexStart)
            mToucher->touch(mIndexStart, corners * sizeof(int));
        mTouchedTo = reinterpret_cast<const char*>(mValueStart);
        touch_values_ahead();
        if (mShare)
        {
            if (chains)
            {
                mFirst.swap(chains->first);
                mNext.swap(chains->next);
                mNext.clear();
                mLent = chains;
            }
            // Without the element's room the values are kept here, to be compared.
            if (!mValueStart)
                mOwnValues.reserve(corners);
            mNext.reserve(corners);
            mFirst.assign(points, -1);
        }
    }
    /// The direct array keeps the values found; both arrays are handed back.
    template <class Element> void store(Element* element)
    {
        element->SetMappingMode(DezLayerElement::eByPolygonVertex);
        element->SetReferenceMode(DezLayerElement::eIndexToDirect);
        // What is left of the room is given back below: the toucher stops short of it.
        if (mToucher)
            mToucher->drop();
        DezLayerElementArrayTemplate<T>* values = mValueArray;
        release(mValueArray, mValueStart);
        mValueAt = mValueEnd = nullptr;
        // Shrinking gives the room past the values back without moving them.
        if (values)
            values->Resize(mCount);
        release(mIndexArray, mIndexStart);
        mIndexAt = mIndexEnd = nullptr;
        give_back();
    }
    ~MySharedValues()
    {
        release(mValueArray, mValueStart);
        release(mIndexArray, mIndexStart);
        give_back();
    }
    MySharedValues(const MySharedValues&) = delete;
    MySharedValues& operator=(const MySharedValues&) = delete;

private:
    static constexpr int kLongChain = 32;
    // The toucher takes whole stretches of kTouchStep bytes, the next one queued once
    // the values come within kTouchAhead of the end of the last.
    static constexpr size_t kTouchStep = diviva::kDezLargeBlock;
    static constexpr size_t kTouchAhead = 2 * diviva::kDezLargeBlock;

    void give_back()
    {
        if (!mLent)
            return;
        mFirst.swap(mLent->first);
        mNext.swap(mLent->next);
        mLent = nullptr;
    }

    void put_index(int number)
    {
        if (mIndexAt != mIndexEnd)
            *mIndexAt++ = number;
    }

    void put_value(const T& value)
    {
        if (mValueAt != mValueEnd)
        {
            *mValueAt++ = value;
            if (reinterpret_cast<const char*>(mValueAt) + kTouchAhead > mTouchedTo) [[unlikely]]
                touch_values_ahead();
        }
        else if (mShare && !mValueStart)
            mOwnValues.push_back(value);
        ++mCount;
    }

    // Queues the next stretch of the values' room once the values come within
    // kTouchAhead of what was queued.
    void touch_values_ahead()
    {
        const char* const end = reinterpret_cast<const char*>(mValueEnd);
        if (!mToucher || !mTouchedTo || mTouchedTo >= end ||
            reinterpret_cast<const char*>(mValueAt) + kTouchAhead <= mTouchedTo)
            return;
        const size_t step = std::min<size_t>(kTouchStep, static_cast<size_t>(end - mTouchedTo));
        mToucher->touch(const_cast<char*>(mTouchedTo), step);
        mTouchedTo += step;
    }

    const T& value_of(int32_t number) const
    {
        return mValueStart ? mValueStart[number] : mOwnValues[static_cast<size_t>(number)];
    }

    // Whether value `number` has the components given.
    bool same(int32_t number, const double* components) const
    {
        const T& value = value_of(number);
        for (size_t i = 0; i < mComponents; ++i)
            if (share_bits(component_of(value, i)) != share_bits(components[i]))
                return false;
        return true;
    }

    MyShareKey key_of(const double* components, int32_t point) const
    {
        MyShareKey key;
        for (size_t i = 0; i < mComponents; ++i)
            key.c[i] = components[i] + 0.0;
        key.point = point;
        return key;
    }

    MyShareKey key_of(int32_t number) const
    {
        double components[4];
        const T& value = value_of(number);
        for (size_t i = 0; i < mComponents; ++i)
            components[i] = component_of(value, i);
        return key_of(components, mPoints[static_cast<size_t>(number)]);
    }

    // `array` counting `count` items whose values are left for the caller to write,
    // write-locked; null (and `held` null) when it has no such room.
    template <class U>
    static U* lock_for_overwrite(DezLayerElementArrayTemplate<U>& array, size_t count,
                                 DezLayerElementArrayTemplate<U>*& held)
    {
        array.ResizeForOverwrite(static_cast<int>(count));
        U* data = nullptr;
        if (count > 0 && static_cast<size_t>(array.GetCount()) == count)
            data = array.GetLocked(static_cast<U*>(nullptr), DezLayerElementArray::eReadWriteLock);
        held = data ? &array : nullptr;
        return data;
    }

    template <class U> static void release(DezLayerElementArrayTemplate<U>*& array, U*& data)
    {
        if (!array)
            return;
        void* pointer = data;
        array->Release(&pointer, DezLayerElementArrayTemplate<U>::kType);
        array = nullptr;
        data = nullptr;
    }

    int32_t find_in_chain(const double* components, int32_t point)
    {
        const size_t at = static_cast<size_t>(static_cast<uint32_t>(point));
        int steps = 0;
        for (int32_t number = at < mFirst.size() ? mFirst[at] : -1; number >= 0; number = mNext[number])
        {
            if (same(number, components))
                return number;
            if (++steps == kLongChain)
            {
                // Many values at one point: from here on every number is hashed.
                points_from_chains();
                mFirst = MyBulk<int32_t>();
                mNext = MyBulk<int32_t>();
                grow();
                return find_in_table(components, point);
            }
        }
        return -1;
    }

    // The control point of every number so far, read off the chains.
    void points_from_chains()
    {
        mPoints.assign(static_cast<size_t>(mCount), 0);
        for (size_t at = 0; at < mFirst.size(); ++at)
            for (int32_t number = mFirst[at]; number >= 0; number = mNext[static_cast<size_t>(number)])
                mPoints[static_cast<size_t>(number)] = static_cast<int32_t>(at);
    }

    int32_t find_in_table(const double* components, int32_t point)
    {
        if ((mPoints.size() + 1) * 2 > mSlots.size())
            grow();
        const size_t mask = mSlots.size() - 1;
        for (size_t slot = MyShareKeyHash()(key_of(components, point)) & mask; mSlots[slot] >= 0;
             slot = (slot + 1) & mask)
        {
            const int32_t number = mSlots[slot];
            if (mPoints[static_cast<size_t>(number)] == point && same(number, components))
                return number;
        }
        return -1;
    }

    void place(int32_t number)
    {
        const size_t mask = mSlots.size() - 1;
        size_t slot = MyShareKeyHash()(key_of(number)) & mask;
        while (mSlots[slot] >= 0)
            slot = (slot + 1) & mask;
        mSlots[slot] = number;
    }

    // Twice the slots (at least twice the values), every value placed again.
    void grow()
    {
        size_t size = std::max<size_t>(mSlots.size() * 2, 1024);
        while (size < mPoints.size() * 4)
            size *= 2;
        mSlots.assign(size, -1);
        for (size_t number = 0; number < mPoints.size(); ++number)
            place(static_cast<int32_t>(number));
    }

    bool mShare;
    template <class U> using MyBulk = std::vector<U, MyBulkAllocator<U>>;
    MyBulk<int32_t> mFirst;  ///< by control point: its last value number, -1 for none
    MyBulk<int32_t> mNext;   ///< by value number: the point's value number before it
    MyBulk<int32_t> mSlots;  ///< the table, once in use
    MyBulk<int32_t> mPoints; ///< by value number: its control point, once the table is in use
    MyBulk<T> mOwnValues;    ///< the values, where the element has no room for them
    size_t mComponents = 0;  ///< components compared per value
    int32_t mCount = 0;      ///< values numbered so far
    DezLayerElementArrayTemplate<int>* mIndexArray = nullptr; ///< held from begin until store
    int* mIndexStart = nullptr;
    int* mIndexAt = nullptr;
    int* mIndexEnd = nullptr;
    DezLayerElementArrayTemplate<T>* mValueArray = nullptr; ///< held from begin until store
    T* mValueStart = nullptr;
    T* mValueAt = nullptr;
    T* mValueEnd = nullptr;
    MyPageToucher* mToucher = nullptr; ///< takes the first touch of the arrays' pages
    const char* mTouchedTo = nullptr;  ///< the end of the values' room queued to it
    MyChains* mLent = nullptr;         ///< where mFirst and mNext go back to
};

// The mesh's layer l, made together with every layer below it that is missing: a set
// whose element could not be made (a repeated UV set name) leaves its layer unmade,
// and the sets after it still go to their own layer numbers.
DezLayer* get_layer(DezMesh* mesh, int l)
{
    while (mesh->GetLayerCount() <= l)
        if (mesh->CreateLayer() < 0)
            throw std::bad_alloc();
    return mesh->GetLayer(l);
}

// The entries of one name of an object, in entry order.
const MyNodeList* entries_of(const MyNodeEntries* entries, const char* name)
{
    if (!entries)
        return nullptr;
    auto found = entries->find(name);
    return found == entries->end() ? nullptr : &found->second;
}

int entry_count(const MyNodeEntries* entries, const char* name)
{
    const MyNodeList* list = entries_of(entries, name);
    return list ? static_cast<int>(list->size()) : 0;
}

const MyNode* first_entry(const MyNodeEntries* entries, const char* name)
{
    const MyNodeList* list = entries_of(entries, name);
    return list && !list->empty() ? &list->front() : nullptr;
}

// What one mesh build works on: the polygons that survive the range check, with
// their positions in the polygon list.
struct MyMeshInput
{
    DezMesh* mesh = nullptr;
    const MyPolygonList* polygons = nullptr;
    std::vector<uint32_t> kept; ///< polygon-list positions of the mesh's polygons
    size_t corner_count = 0;
    size_t point_count = 0; ///< the control points the corners name
    MyPageToucher* toucher = nullptr; ///< makes the pages of fresh arrays present ahead
    MyChains chains;                  ///< the sharing chains, from one set to the next
};

// Visits every corner of the mesh with the set's value for it (the fallback where the
// set has no value there).
template <class T, class Visit>
void for_each_corner(const MyMeshInput& input, const MyPolygonValues<T>* set, const T& fallback, Visit visit)
{
    for (uint32_t p : input.kept)
    {
        std::span<const int32_t> corners = input.polygons->corners[p];
        std::span<const T> values;
        if (set && p < set->size())
            values = (*set)[p];
        for (size_t k = 0; k < corners.size(); ++k)
            visit(k < values.size() ? values[k] : fallback, corners[k]);
    }
}

template <class T>
const MyPolygonValues<T>* set_of(const std::map<int, MyPolygonValues<T>>& dic, const MyNode& entry)
{
    auto found = dic.find(entry.value);
    return found == dic.end() ? nullptr : &found->second;
}

void build_layers(MyMeshInput& input, const MyNodeEntries* entries, const MyDictionaries& d,
                  const DezAMatrix& normal_matrix, const MyExportOptions& options, int layer_count)
{
    DezMesh* mesh = input.mesh;
    if (const MyNodeList* uvs = entries_of(entries, "UV"))
        for (size_t s = 0; s < uvs->size(); ++s)
        {
            DezLayerElementUV* element = mesh->CreateElementUV((*uvs)[s].text.c_str(), DezLayerElement::eTextureDiffuse);
            if (!element)
                continue;
            MySharedValues<DezVector2> shared(true);
            shared.begin(element, input.corner_count, input.point_count, input.toucher, &input.chains);
            for_each_corner(input, set_of(d.uvs, (*uvs)[s]), DezDouble2(), [&](const DezDouble2& v, int32_t cp) {
                shared.add(DezVector2(v), &v[0], 2, cp);
            });
            shared.store(element);
            get_layer(mesh, static_cast<int>(s))->SetUVs(element, DezLayerElement::eTextureDiffuse);
        }
    for (int l = entry_count(entries, "UV"); l < layer_count; ++l)
        get_layer(mesh, l)->SetUVs(nullptr, DezLayerElement::eTextureDiffuse);

    if (const MyNodeList* tangents = entries_of(entries, "Tangent"))
        for (size_t s = 0; s < tangents->size(); ++s)
        {
            DezLayerElementTangent* tangent = mesh->CreateElementTangent();
            DezLayerElementBinormal* binormal = mesh->CreateElementBinormal();
            if (!tangent || !binormal)
                continue;
            MySharedValues<DezVector4> tangent_values(true);
            MySharedValues<DezVector4> binormal_values(true);
            tangent_values.begin(tangent, input.corner_count, input.point_count, input.toucher,
                                 &input.chains);
            binormal_values.begin(binormal, input.corner_count, input.point_count, input.toucher,
                                  &input.chains);
            for_each_corner(input, set_of(d.tangents, (*tangents)[s]), MyTangent(),
                            [&](const MyTangent& t, int32_t cp) {
                                tangent_values.add(DezVector4(t.tangent[0], t.tangent[1], t.tangent[2], 1.0),
                                                   &t.tangent[0], 3, cp);
                                binormal_values.add(DezVector4(t.binormal[0], t.binormal[1], t.binormal[2], 1.0),
                                                    &t.binormal[0], 3, cp);
                            });
            tangent_values.store(tangent);
            binormal_values.store(binormal);
            DezLayer* layer = get_layer(mesh, static_cast<int>(s));
            layer->SetTangents(tangent);
            layer->SetBinormals(binormal);
        }
    for (int l = entry_count(entries, "Tangent"); l < layer_count; ++l)
    {
        get_layer(mesh, l)->SetTangents(nullptr);
        get_layer(mesh, l)->SetBinormals(nullptr);
    }

    if (const MyNodeList* normals = entries_of(entries, "Normal"))
        for (size_t s = 0; s < normals->size(); ++s)
        {
            DezLayerElementNormal* element = mesh->CreateElementNormal();
            if (!element)
                continue;
            MySharedValues<DezVector4> shared(!options.normals_per_corner);
            shared.begin(element, input.corner_count, input.point_count, input.toucher, &input.chains);
            for_each_corner(input, set_of(d.normals, (*normals)[s]), DezDouble3(), [&](const DezDouble3& n, int32_t cp) {
                DezVector4 v(n[0], n[1], n[2], 0.0);
                if (options.optimize_for_game)
                {
                    v = normal_matrix.MultT(v);
                    v[3] = 0.0;
                    v.Normalize();
                }
                shared.add(v, &v[0], 3, cp);
            });
            shared.store(element);
            get_layer(mesh, static_cast<int>(s))->SetNormals(element);
        }
    for (int l = entry_count(entries, "Normal"); l < layer_count; ++l)
        get_layer(mesh, l)->SetNormals(nullptr);

    if (const MyNodeList* colors = entries_of(entries, "Color"))
        for (size_t s = 0; s < colors->size(); ++s)
        {
            DezLayerElementVertexColor* element = mesh->CreateElementVertexColor();
            if (!element)
                continue;
            element->SetName((*colors)[s].text.c_str());
            MySharedValues<DezColor> shared(true);
            shared.begin(element, input.corner_count, input.point_count, input.toucher, &input.chains);
            for_each_corner(input, set_of(d.colors, (*colors)[s]), DezDouble4(1.0, 1.0, 1.0, 1.0),
                            [&](const DezDouble4& c, int32_t cp) {
                                DezColor color;
                                color.mRed = c[0];
                                color.mGreen = c[1];
                                color.mBlue = c[2];
                                color.mAlpha = c[3];
                                shared.add(color, &c[0], 4, cp);
                            });
            shared.store(element);
            get_layer(mesh, static_cast<int>(s))->SetVertexColors(element);
        }
    for (int l = entry_count(entries, "Color"); l < layer_count; ++l)
        get_layer(mesh, l)->SetVertexColors(nullptr);
}

uint64_t pair_key(int32_t a, int32_t b)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

void build_creases(DezMesh* mesh, const MyNodeEntries* entries, const MyDictionaries& d, int layer_count)
{
    const MyNode* entry = first_entry(entries, "EdgeCrease");
    auto list = entry ? d.edge_creases.find(entry->value) : d.edge_creases.end();
    if (list == d.edge_creases.end())
    {
        for (int l = 0; l < layer_count; ++l)
            get_layer(mesh, l)->SetEdgeCrease(nullptr);
        return;
    }
    std::unordered_map<uint64_t, double> weights;
    weights.reserve(list->second.size());
    for (const MyEdgeCrease& crease : list->second)
        weights[pair_key(crease.point_a, crease.point_b)] = crease.crease;
    DezLayerElementCrease* element = mesh->CreateElementEdgeCrease();
    if (!element)
        return;
    element->SetMappingMode(DezLayerElement::eByEdge);
    std::vector<double> values;
    values.reserve(static_cast<size_t>(mesh->GetMeshEdgeCount()));
    for_each_edge(mesh, [&](int, int a, int b) {
        double weight = 0.0;
        if (auto found = weights.find(pair_key(a, b)); found != weights.end())
            weight = found->second;
        if (auto found = weights.find(pair_key(b, a)); found != weights.end())
            weight = found->second;
        values.push_back(weight);
    });
    fill_array(element->GetDirectArray(), values);
    get_layer(mesh, 0)->SetEdgeCrease(element);
    for (int l = 1; l < layer_count; ++l)
        get_layer(mesh, l)->SetEdgeCrease(nullptr);
}

void build_smoothing(DezMesh* mesh, const MyNodeEntries* entries, const MyDictionaries& d,
                     const std::string& mode, int layer_count)
{
    if (mode == "Blender")
    {
        DezLayerElementSmoothing* element = mesh->CreateElementSmoothing();
        if (element)
        {
            element->SetMappingMode(DezLayerElement::eByEdge);
            const MyNode* entry = first_entry(entries, "EdgeSmoothing");
            auto list = entry ? d.edge_smoothings.find(entry->value) : d.edge_smoothings.end();
            if (list != d.edge_smoothings.end())
            {
                std::unordered_set<uint64_t> hard;
                hard.reserve(list->second.size());
                for (const MyEdgeSmoothing& edge : list->second)
                    hard.insert(pair_key(edge.point_a, edge.point_b));
                std::vector<int> values;
                values.reserve(static_cast<size_t>(mesh->GetMeshEdgeCount()));
                for_each_edge(mesh, [&](int, int a, int b) {
                    values.push_back(hard.count(pair_key(a, b)) || hard.count(pair_key(b, a)) ? 0 : 1);
                });
                fill_array(element->GetDirectArray(), values);
            }
        }
        get_layer(mesh, 0)->SetSmoothing(element);
    }
    else if (mode == "DIVIVA")
    {
        DezGeometryConverter(mesh->GetDezManager()).ComputeEdgeSmoothingFromNormals(mesh);
        get_layer(mesh, 0)->SetSmoothing(mesh->GetElementSmoothing(0));
    }
    else
        get_layer(mesh, 0)->SetSmoothing(nullptr);
    for (int l = 1; l < layer_count; ++l)
        get_layer(mesh, l)->SetSmoothing(nullptr);
}

DezMesh* build_mesh(DezScene* scene, const std::string& name, const MyNodeEntries* entries, const MyDictionaries& d,
                    const MyPoints* points, const MyPolygonList* polygons, DezAMatrix bind,
                    const MyExportOptions& options, MyPageToucher* toucher)
{
    if (options.optimize_for_game && !options.reset_mesh_origin)
        bind.SetT(DezVector4(0.0, 0.0, 0.0, 0.0));
    const DezAMatrix matrix = get_dez_pose(-1) * get_rotate_x_pose(-90) * bind;
    const DezAMatrix normal_matrix = matrix.Inverse().Transpose();
    MyMeshInput input;
    input.toucher = toucher;
    input.mesh = DezMesh::Create(scene, name.c_str());
    DezMesh* mesh = input.mesh;
    if (!mesh)
        return nullptr;
    const int point_count = points ? static_cast<int>(points->size()) : 0;
    input.point_count = static_cast<size_t>(point_count);
    // Every point is written below, after the layers: until then the toucher can make
    // the points' pages present while the layers are built.
    mesh->InitControlPointsForOverwrite(point_count);
    // Polygons naming a control point the mesh does not have are left out.
    static const MyPolygonList kNoPolygons;
    input.polygons = polygons ? polygons : &kNoPolygons;
    input.kept.reserve(input.polygons->size());
    for (uint32_t p = 0; p < input.polygons->size(); ++p)
    {
        std::span<const int32_t> corners = input.polygons->corners[p];
        if (std::all_of(corners.begin(), corners.end(), [&](int32_t c) { return c >= 0 && c < point_count; }))
        {
            input.kept.push_back(p);
            input.corner_count += corners.size();
        }
    }
    const int layer_count =
        std::max({1, entry_count(entries, "UV"), entry_count(entries, "Normal"), entry_count(entries, "Color")});
    // Every polygon takes material slot 0. The element leaves its layer while the
    // polygons go in and comes back with all its slots written at once, rather than
    // one by one as each polygon begins.
    DezLayerElementMaterial* materials = mesh->CreateElementMaterial();
    if (materials)
    {
        materials->SetMappingMode(DezLayerElement::eByPolygon);
        materials->SetReferenceMode(DezLayerElement::eIndexToDirect);
    }
    get_layer(mesh, 0)->SetMaterials(nullptr);
    // A file that holds no per-corner sets gets a mesh without them: its writer would
    // carry them through its triangulation only to drop them.
    mesh->ReservePolygons(static_cast<int>(input.kept.size()), static_cast<int>(input.corner_count));
    if (toucher)
    {
        // Filled after the layers: their pages are made present when the layers' are.
        const DezMesh::StorageRange polygon_room = mesh->GetPolygonStorage();
        const DezMesh::StorageRange corner_room = mesh->GetCornerStorage();
        toucher->touch_later(polygon_room.data, polygon_room.bytes);
        toucher->touch_later(corner_room.data, corner_room.bytes);
        toucher->touch_later(mesh->GetControlPoints(), static_cast<size_t>(point_count) * sizeof(DezVector4));
    }
    build_layers(input, options.corner_sets_written ? entries : nullptr, d, normal_matrix, options, layer_count);
    input.chains = MyChains();
    for (uint32_t p : input.kept)
    {
        // The material slots are written below at once: no element takes an index here.
        std::span<const int32_t> corners = input.polygons->corners[p];
        mesh->AppendPolygon(corners.data(), static_cast<int>(corners.size()));
    }
    if (point_count > 0)
    {
        DezVector4* target = mesh->GetControlPoints();
        for (int i = 0; i < point_count; ++i)
        {
            const DezDouble3& p = (*points)[static_cast<size_t>(i)];
            DezVector4 point(p[0], p[1], p[2], 1.0);
            target[i] = options.optimize_for_game ? matrix.MultT(point) : point;
        }
    }
    if (toucher)
        toucher->drop_later();
    if (materials)
    {
        fill_array_with(materials->GetIndexArray(), input.kept.size(), 0);
        get_layer(mesh, 0)->SetMaterials(materials);
    }
    if (options.corner_sets_written)
        mesh->GenerateNormals(false, false, false);
    // A file that holds no edges gets a mesh without them, its creases and smoothing:
    // the writers of such files triangulate, and a mesh with edges would have them
    // listed again, matched to the triangles' and its edge smoothing turned into
    // polygon groups, only for all of it to be dropped (a sixth of an OBJ run on a
    // large mesh).
    if (options.edges_written)
    {
        mesh->BuildMeshEdgeArray();
        build_creases(mesh, entries, d, layer_count);
    }
    else
        for (int l = 0; l < layer_count; ++l)
            get_layer(mesh, l)->SetEdgeCrease(nullptr);
    if (const MyNode* entry = first_entry(entries, "PolygonMaterial"))
    {
        auto list = d.polygon_materials.find(entry->value);
        DezLayerElementMaterial* materials = mesh->GetElementMaterial(0);
        if (list != d.polygon_materials.end() && materials)
        {
            // A list shorter than the polygons gives slot 0 to the rest.
            std::vector<int> slots(input.kept.size(), 0);
            for (size_t i = 0; i < input.kept.size(); ++i)
                if (input.kept[i] < list->second.size())
                    slots[i] = list->second[input.kept[i]];
            fill_array(materials->GetIndexArray(), slots);
        }
    }
    build_smoothing(mesh, entries, d, options.edges_written ? options.smoothing_mode : std::string(), layer_count);
    for (int l = layer_count; l < mesh->GetLayerCount(); ++l)
    {
        DezLayer* layer = mesh->GetLayer(l);
        layer->SetMaterials(nullptr);
        layer->SetUVs(nullptr, DezLayerElement::eTextureDiffuse);
        layer->SetNormals(nullptr);
        layer->SetVertexColors(nullptr);
        layer->SetEdgeCrease(nullptr);
        layer->SetSmoothing(nullptr);
    }
    return mesh;
}

} // namespace

void create_mesh_dic(DezScene* scene, MyDictionaries& d, const MyExportOptions& options)
{
    if (!scene)
        return;
    std::map<std::pair<int, int>, DezMesh*> meshes;
    // Takes the first touch of the large layer arrays off this thread.
    MyPageToucher toucher;
    for (const auto& [key, record] : d.hierarchy)
    {
        if (record.type != "MESH")
            continue;
        auto object = d.nodes.find(key);
        const MyNodeEntries* entries = object == d.nodes.end() ? nullptr : &object->second;
        const MyNode* vertex = first_entry(entries, "Vertex");
        const MyNode* polygon = first_entry(entries, "Polygon");
        const MyNode* bind = first_entry(entries, "BindPose");
        if (!vertex || !polygon || !bind)
            continue;
        DezMesh*& mesh = meshes[{vertex->value, polygon->value}];
        if (!mesh)
        {
            auto matrix = d.bind_poses.find(bind->value);
            if (matrix == d.bind_poses.end())
                continue;
            auto points = d.vertices.find(vertex->value);
            auto polygons = d.polygons.find(polygon->value);
            mesh = build_mesh(scene, record.name, entries, d, points == d.vertices.end() ? nullptr : &points->second,
                              polygons == d.polygons.end() ? nullptr : &polygons->second, matrix->second, options,
                              &toucher);
            if (!mesh)
                continue;
        }
        DezNode* node = DezNode::Create(scene, record.name.c_str());
        if (!node)
            continue;
        node->SetNodeAttribute(mesh);
        if (const MyNode* entry = first_entry(entries, "MeshMaterial"))
        {
            auto list = d.mesh_materials.find(entry->value);
            if (list != d.mesh_materials.end())
                add_mesh_materials(node, list->second, d.materials);
        }
        make_node(d.nodes, key, "Object", "", -1, MyContextObject{node, mesh, -1});
        scene->GetRootNode()->AddChild(node);
    }
}

} // namespace scenebridge
