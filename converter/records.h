// The converter's records and dictionaries: one ordered map per section of the
// scene text file, owned by the running conversion as plain values.
//
// Two kinds of key exist. The object key is a string naming one exported object
// ("7", "3", "3.4"; "-1" for none) and orders byte-wise; the Hierarchy and Node
// dictionaries use it. Every other dictionary is keyed by an object index, a
// non-negative integer handed out in the order records are added.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "converter/bulkallocator.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezmath.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{
class DezFileTexture;
class DezNode;
class DezNodeAttribute;
class DezSurfaceMaterial;
} // namespace diviva

namespace scenebridge
{

/// The link from a record to the scene object it came from or was built into.
struct MyContextObject
{
    diviva::DezNode* node = nullptr;                 ///< not owned
    diviva::DezNodeAttribute* attribute = nullptr;   ///< not owned; null: the node alone
    int32_t armature_index = -1;                     ///< list position of the armature context, -1 outside one
};

/// One Node record: a named link from an object key to a text and a number. The
/// number sits in the room the context leaves at its end: a scene of many objects
/// holds several records for each.
struct MyNode
{
    MyNode() = default;
    MyNode(std::string text_, int32_t value_, const MyContextObject& context_)
        : text(std::move(text_)), context(context_), value(value_)
    {
    }

    std::string text;
    [[no_unique_address]] MyContextObject context; ///< in memory only; never written
    int32_t value = 0;
};
static_assert(sizeof(MyNode) <= sizeof(std::string) + sizeof(MyContextObject), "the number fills the context's end");

/// The Node records of one entry of an object, in the order given. Nearly every entry
/// holds one record: it is kept in place, and only a second record starts an array of
/// the rest, so that the entries of a scene of many objects take no block each.
class MyNodeList
{
    template <class List, class Item> class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MyNode;
        using difference_type = std::ptrdiff_t;
        using pointer = Item*;
        using reference = Item&;

        Iterator() = default;
        Iterator(List* list, size_t at) : mList(list), mAt(at) {}
        reference operator*() const { return (*mList)[mAt]; }
        pointer operator->() const { return &(*mList)[mAt]; }
        Iterator& operator++()
        {
            ++mAt;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++mAt;
            return before;
        }
        bool operator==(const Iterator& other) const { return mAt == other.mAt && mList == other.mList; }

    private:
        List* mList = nullptr;
        size_t mAt = 0;
    };

public:
    using value_type = MyNode;
    using iterator = Iterator<MyNodeList, MyNode>;

    MyNodeList() = default;
    MyNodeList(const MyNodeList& other)
        : mFirst(other.mFirst),
          mRest(other.mRest ? std::make_unique<std::vector<MyNode>>(*other.mRest) : nullptr),
          mCount(other.mCount)
    {
    }
    MyNodeList(MyNodeList&&) noexcept = default;
    MyNodeList& operator=(const MyNodeList& other)
    {
        MyNodeList copy(other);
        return *this = std::move(copy);
    }
    MyNodeList& operator=(MyNodeList&&) noexcept = default;

    using const_iterator = Iterator<const MyNodeList, const MyNode>;

    size_t size() const { return mCount; }
    bool empty() const { return mCount == 0; }
    MyNode& operator[](size_t i) { return i == 0 ? mFirst : (*mRest)[i - 1]; }
    const MyNode& operator[](size_t i) const { return i == 0 ? mFirst : (*mRest)[i - 1]; }
    MyNode& front() { return mFirst; }
    const MyNode& front() const { return mFirst; }
    MyNode& back() { return (*this)[mCount - 1]; }
    const MyNode& back() const { return (*this)[mCount - 1]; }
    iterator begin() { return {this, 0}; }
    iterator end() { return {this, mCount}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, mCount}; }
    void push_back(MyNode node)
    {
        if (mCount == 0)
            mFirst = std::move(node);
        else
        {
            if (!mRest)
                mRest = std::make_unique<std::vector<MyNode>>();
            mRest->push_back(std::move(node));
        }
        ++mCount;
    }

private:
    MyNode mFirst; ///< meaningful when mCount > 0
    /// The records after the first, made with the second: an entry of one record (nearly
    /// every one) then costs a pointer instead of an empty array.
    std::unique_ptr<std::vector<MyNode>> mRest;
    uint32_t mCount = 0;
};

/// One exported object: armature, bone, mesh, empty, camera or light.
struct MyHierarchy
{
    std::string type;       ///< "ARMATURE", "BONE", "MESH", "EMPTY", "CAMERA", "LIGHT"
    std::string name;
    std::string parent_key; ///< "-1" without a parent object
    MyContextObject context;
};

/// One user-defined property of a node or material.
struct MyCustomProperty
{
    std::string name;
    std::string type;  ///< "INT", "FLOAT", "STRING", "VECTOR_FLOAT"
    std::string value; ///< vector components joined by ","
    int32_t position = -1; ///< place in its group as read from a file; in memory only
};

/// One sampled node pose.
struct MyPoseKey
{
    int32_t frame = 0;
    diviva::DezAMatrix matrix;
};

/// The PoseKey lists sampled from the animation stacks. Each stack's lists lie in one
/// block taken once, list after list, each as long as the stack's frames; list indices
/// run on from stack to stack, as the text numbers them. (Members defined in
/// animextract.cpp, where the samples are made.)
class MySampledPoseKeys
{
public:
    MySampledPoseKeys() = default;
    /// A copy of every list.
    MySampledPoseKeys(const MySampledPoseKeys& other);
    MySampledPoseKeys& operator=(const MySampledPoseKeys& other);
    MySampledPoseKeys(MySampledPoseKeys&&) noexcept = default;
    MySampledPoseKeys& operator=(MySampledPoseKeys&&) noexcept = default;

    /// Takes the block of the next stack: `lists` lists of `frames` samples each, to be
    /// written whole (every sample of every list) before any is read. Returns the first
    /// sample of its first list; list i starts `i * frames` samples later.
    MyPoseKey* add_stack(size_t lists, size_t frames);
    /// Number of lists of every stack.
    size_t size() const { return mLists; }
    /// List `index` in frame order; empty for an index that is not one.
    std::span<const MyPoseKey> list(long long index) const;
    /// Calls `put(index, list)` for every list in index order.
    template <class Put> void for_each_list(Put put) const
    {
        long long index = 0;
        for (const Block& block : mBlocks)
            for (size_t i = 0; i < block.lists; ++i, ++index)
                put(index, std::span<const MyPoseKey>(block.keys.get() + i * block.frames, block.frames));
    }
    /// Drops every list.
    void clear()
    {
        mBlocks.clear();
        mLists = 0;
    }

private:
    struct Release
    {
        void operator()(MyPoseKey* keys) const { ::operator delete(keys); }
    };
    struct Block
    {
        size_t lists = 0;
        size_t frames = 0;
        std::unique_ptr<MyPoseKey[], Release> keys; // storage only: samples are made in place
    };
    std::vector<Block> mBlocks;
    size_t mLists = 0;
};

/// The blend-shape channel weights of one mesh at one frame.
struct MyShapeKey
{
    int32_t frame = 0;
    std::vector<std::pair<int32_t, double>> weights; ///< (channel, weight)
};

/// One camera's lens values at one frame.
struct MyCameraKey
{
    int32_t frame = 0;
    double focal_length = 0.0;
    double focus_distance = 0.0;
};

/// One bone's weight on a control point.
struct MyWeight
{
    std::string bone_key;
    double weight = 0.0;
};

/// One moved vertex of a target shape.
struct MyShape
{
    int32_t vertex = 0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct MyPolygonList;
template <class T> struct MyPolygonValues;

/// Where a set of per-corner values (UV, normal, colour) is read from when it is
/// written, in place of holding its items: the import road reads them straight from
/// the mesh, so that no copy of every corner's value is made (about 160 MB for a
/// mesh of a million quads with one UV and one normal set).
template <class T> class MyCornerSource
{
public:
    explicit MyCornerSource(int polygon_key) : mPolygonKey(polygon_key) {}
    virtual ~MyCornerSource() = default;

    /// The Polygon list the values belong to, corner by corner.
    int polygon_key() const { return mPolygonKey; }
    /// Puts the values of the list's polygons first .. first + count - 1 into `block`,
    /// replacing what it held (its polygon 0 is the list's polygon `first`).
    virtual void read(const MyPolygonList& list, size_t first, size_t count, MyPolygonValues<T>& block) const = 0;

private:
    int mPolygonKey;
};

/// Per-polygon items of one list kept in one flat array: polygon p owns
/// items[spans[p].start .. spans[p].start + spans[p].count). A polygon given again
/// gets its new items appended; the old ones stay unused.
template <class T> struct MyPolygonValues
{
    struct Span
    {
        uint32_t start = 0;
        uint32_t count = 0;
    };
    std::vector<Span, MyBulkAllocator<Span>> spans;
    std::vector<T, MyBulkAllocator<T>> items;
    /// Set instead of the spans and items where the values are read when written; the
    /// object it reads from outlives the writing.
    std::shared_ptr<const MyCornerSource<T>> source;

    size_t size() const { return spans.size(); }
    bool empty() const { return spans.empty(); }
    std::span<const T> operator[](size_t p) const { return {items.data() + spans[p].start, spans[p].count}; }
    /// Starts polygon p (growing the list to reach it); its items follow with push().
    void begin_polygon(size_t p)
    {
        if (p >= spans.size())
            spans.resize(p + 1);
        spans[p] = Span{static_cast<uint32_t>(items.size()), 0};
        mOpen = p;
    }
    void push(const T& item)
    {
        items.push_back(item);
        ++spans[mOpen].count;
    }

private:
    size_t mOpen = 0;
};

/// Where a mesh's control points are read from when they are written, in place of
/// holding them: the import road reads them straight from the mesh.
class MyPointSource
{
public:
    virtual ~MyPointSource() = default;

    /// The number of points.
    virtual size_t size() const = 0;
    /// Puts points first .. first + count - 1 into `block`, replacing what it held.
    virtual void read(size_t first, size_t count, std::vector<diviva::DezDouble3>& block) const = 0;
};

/// The control points of one mesh, in the large-buffer allocator (a mesh may have
/// millions of them).
struct MyPoints : std::vector<diviva::DezDouble3, MyBulkAllocator<diviva::DezDouble3>>
{
    using std::vector<diviva::DezDouble3, MyBulkAllocator<diviva::DezDouble3>>::vector;
    /// Set instead of the points where they are read when written; the object it reads
    /// from outlives the writing.
    std::shared_ptr<const MyPointSource> source;
};

/// One polygon of a mesh's polygon list.
struct MyPolygon
{
    int32_t polygon_index = 0; ///< position in the source mesh; import road only
};

/// The polygons of one mesh: their corners' control points and, on the import road,
/// each kept corner's position in its source polygon (a cleaned polygon reads its
/// per-corner values there; none for a polygon that keeps every corner in place, and
/// `sources` ends at the last polygon that needs them).
struct MyPolygonList
{
    std::vector<MyPolygon> polygons;
    MyPolygonValues<int32_t> corners;
    MyPolygonValues<int32_t> sources;

    size_t size() const { return corners.size(); }
    bool empty() const { return corners.empty(); }
};

/// One corner's tangent frame.
struct MyTangent
{
    diviva::DezDouble3 tangent;
    diviva::DezDouble3 binormal;
};

/// One image texture.
struct MyTexture
{
    diviva::DezFileTexture* texture = nullptr; ///< built on the export road
    std::string path;
};

/// One material with its ten channels.
struct MyMaterial
{
    diviva::DezSurfaceMaterial* material = nullptr;
    diviva::DezString name;
    std::array<diviva::DezDouble3, 10> colors{};
    std::array<int32_t, 10> textures{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    int32_t custom_property_index = -1;
};

/// One camera attribute.
struct MyCamera
{
    int32_t projection = 0;
    double focal_length = 0.0;
    bool use_depth_of_field = false;
    double focus_distance = 0.0;
    double field_of_view = 0.0;
    double field_of_view_x = 0.0;
    double field_of_view_y = 0.0;
    int32_t aperture_mode = 0;
    double near_plane = 0.0;
    double far_plane = 0.0;
    double film_width = 0.0;
    double film_height = 0.0;
    double film_offset_x = 0.0;
    double film_offset_y = 0.0;
};

/// One light attribute.
struct MyLight
{
    int32_t type = 0;
    double intensity = 0.0;
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
};

/// One vertex of a vertex-animation frame.
struct MyVertexPose
{
    diviva::DezDouble3 position;
    diviva::DezDouble3 normal;
};

/// One frame of a mesh's vertex animation.
struct MyVertexPoseKey
{
    int32_t frame = 0;
    std::vector<MyVertexPose> poses;
};

/// One creased edge.
struct MyEdgeCrease
{
    int32_t point_a = 0;
    int32_t point_b = 0;
    double crease = 0.0;
};

/// One hard edge.
struct MyEdgeSmoothing
{
    int32_t point_a = 0;
    int32_t point_b = 0;
};

/// One IK chain ending at a bone.
struct MyIK
{
    std::string name;
    std::string effector_key;
    int32_t parent_steps = 0;
};

// The maps keyed by text are searched with views and literals as they are, without a
// string made for each search.
using MyHierarchyDic = std::map<std::string, MyHierarchy, std::less<>>;

/// One entry of an object: its name and its records. The records stay writable where
/// the entry is reached by a const reference, as inside an ordered set; the name,
/// which orders the entries, does not.
struct MyNodeEntry
{
    MyNodeEntry() = default;
    /// An entry named `name` without records.
    explicit MyNodeEntry(std::string_view name) : first(name) {}

    std::string first;         ///< the entry's name
    mutable MyNodeList second; ///< its records, in the order given
};

/// The node entries of one object by entry name, in the byte-wise name order a map
/// would keep. An object holds a handful of entries: up to kFlatLimit lie in one array
/// kept sorted, where a tree took a block for each. The entry past that moves them all
/// into a tree, so that an object of very many entries (only a made-up file has one)
/// costs a logarithmic insert each instead of moving the array every time. Adding or
/// erasing an entry may move the others: references into the entries last only until
/// the next one is added or erased.
class MyNodeEntries
{
    struct ByName
    {
        using is_transparent = void;
        bool operator()(const MyNodeEntry& a, const MyNodeEntry& b) const { return a.first < b.first; }
        bool operator()(const MyNodeEntry& a, std::string_view b) const { return a.first < b; }
        bool operator()(std::string_view a, const MyNodeEntry& b) const { return a < b.first; }
    };
    using Tree = std::set<MyNodeEntry, ByName>;

public:
    /// Most entries an object keeps in its array before they move into a tree.
    static constexpr size_t kFlatLimit = 16;

    using value_type = MyNodeEntry;

    /// Walks the entries in name order, through the array or the tree.
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = MyNodeEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = const MyNodeEntry*;
        using reference = const MyNodeEntry&;

        const_iterator() = default;
        reference operator*() const { return mInTree ? *mTree : *mFlat; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++()
        {
            if (mInTree)
                ++mTree;
            else
                ++mFlat;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const
        {
            return mFlat == other.mFlat && mTree == other.mTree;
        }

    private:
        friend class MyNodeEntries;
        explicit const_iterator(const MyNodeEntry* flat) : mFlat(flat) {}
        explicit const_iterator(Tree::const_iterator tree) : mTree(tree), mInTree(true) {}

        const MyNodeEntry* mFlat = nullptr;
        Tree::const_iterator mTree{};
        bool mInTree = false;
    };
    /// The records are writable through either kind (see MyNodeEntry).
    using iterator = const_iterator;

    MyNodeEntries() = default;
    MyNodeEntries(const MyNodeEntries& other)
        : mFlat(other.mFlat), mTree(other.mTree ? std::make_unique<Tree>(*other.mTree) : nullptr)
    {
    }
    MyNodeEntries(MyNodeEntries&&) noexcept = default;
    MyNodeEntries& operator=(const MyNodeEntries& other)
    {
        MyNodeEntries copy(other);
        return *this = std::move(copy);
    }
    MyNodeEntries& operator=(MyNodeEntries&&) noexcept = default;

    const_iterator begin() const { return mTree ? const_iterator(mTree->cbegin()) : const_iterator(mFlat.data()); }
    const_iterator end() const
    {
        return mTree ? const_iterator(mTree->cend()) : const_iterator(mFlat.data() + mFlat.size());
    }
    /// Number of entries.
    size_t size() const { return mTree ? mTree->size() : mFlat.size(); }
    /// True without entries.
    bool empty() const { return size() == 0; }

    /// The entry named `name`, or end().
    const_iterator find(std::string_view name) const
    {
        if (mTree)
            return const_iterator(mTree->find(name));
        auto at = flat_lower_bound(name);
        return const_iterator(at != mFlat.end() && at->first == name ? &*at : mFlat.data() + mFlat.size());
    }
    /// 1 when an entry is named `name`, else 0.
    size_t count(std::string_view name) const { return find(name) != end() ? 1 : 0; }
    /// The records of entry `name`, made empty when missing.
    MyNodeList& operator[](std::string_view name)
    {
        if (!mTree)
        {
            auto at = flat_lower_bound(name);
            if (at != mFlat.end() && at->first == name)
                return at->second;
            if (mFlat.size() < kFlatLimit)
            {
                // Most objects get four entries or a few more: room for them at once.
                if (mFlat.empty())
                {
                    mFlat.reserve(4);
                    at = mFlat.begin();
                }
                return mFlat.emplace(at, name)->second;
            }
            to_tree();
        }
        auto at = mTree->lower_bound(name);
        if (at == mTree->end() || at->first != name)
            at = mTree->emplace_hint(at, name);
        return at->second;
    }
    /// Removes entry `name`; the number removed (0 or 1).
    size_t erase(std::string_view name)
    {
        if (mTree)
        {
            auto at = mTree->find(name);
            if (at == mTree->end())
                return 0;
            mTree->erase(at);
            return 1;
        }
        auto at = flat_lower_bound(name);
        if (at == mFlat.end() || at->first != name)
            return 0;
        mFlat.erase(at);
        return 1;
    }

private:
    std::vector<MyNodeEntry>::iterator flat_lower_bound(std::string_view name)
    {
        return std::lower_bound(mFlat.begin(), mFlat.end(), name, ByName());
    }
    std::vector<MyNodeEntry>::const_iterator flat_lower_bound(std::string_view name) const
    {
        return std::lower_bound(mFlat.begin(), mFlat.end(), name, ByName());
    }
    /// Moves the array's entries into the tree, which holds every later one.
    void to_tree()
    {
        assert(!mTree && mFlat.size() == kFlatLimit);
        auto tree = std::make_unique<Tree>();
        for (MyNodeEntry& entry : mFlat)
            tree->emplace_hint(tree->end(), std::move(entry));
        std::vector<MyNodeEntry>().swap(mFlat);
        mTree = std::move(tree);
    }

    std::vector<MyNodeEntry> mFlat;  ///< sorted by name, names distinct; empty once mTree is made
    std::unique_ptr<Tree> mTree;     ///< every entry, once there were more than kFlatLimit
};
using MyNodeDic = std::map<std::string, MyNodeEntries, std::less<>>;

/// Matrices by pose index, in a double-ended queue ordered by index in place of a tree
/// of one block per pose: a run adds one or two poses per object and finds each again
/// by its index. (The queue's small blocks are taken from the heap as the tree's were,
/// so its memory never peaks above theirs, as one large array's could.) Indexes are
/// handed out counted up from 0, and a file lists them so: an index is then its
/// matrix's position, and a new one goes at the end. One given out of order
/// waits at the end until the dictionary is next read, and is then put in its place,
/// the last given for an index winning as an assignment to a map would.
class MyPoseDic
{
public:
    using value_type = std::pair<int, diviva::DezAMatrix>;
    using iterator = std::deque<value_type>::iterator;
    using const_iterator = std::deque<value_type>::const_iterator;

    MyPoseDic() = default;
    MyPoseDic(std::initializer_list<value_type> items)
    {
        for (const value_type& item : items)
            insert_or_assign(item.first, item.second);
    }

    bool empty() const { return mItems.empty(); }
    size_t size() const
    {
        settle();
        return mItems.size();
    }
    iterator begin()
    {
        settle();
        return mItems.begin();
    }
    iterator end()
    {
        settle();
        return mItems.end();
    }
    const_iterator begin() const
    {
        settle();
        return mItems.cbegin();
    }
    const_iterator end() const
    {
        settle();
        return mItems.cend();
    }
    iterator find(int index)
    {
        settle();
        return mItems.begin() + static_cast<std::ptrdiff_t>(position(index));
    }
    const_iterator find(int index) const
    {
        settle();
        return mItems.cbegin() + static_cast<std::ptrdiff_t>(position(index));
    }
    /// The matrix of an index; an identity matrix is added for an index not held.
    diviva::DezAMatrix& operator[](int index)
    {
        auto at = find(index);
        if (at == mItems.end())
            at = mItems.insert(std::lower_bound(mItems.begin(), mItems.end(), index,
                                                [](const value_type& item, int i) { return item.first < i; }),
                               value_type(index, diviva::DezAMatrix()));
        return at->second;
    }
    void insert_or_assign(int index, const diviva::DezAMatrix& matrix)
    {
        if (!mItems.empty() && mItems.back().first >= index)
        {
            if (mItems.back().first == index)
            {
                mItems.back().second = matrix;
                return;
            }
            mSorted = false;
        }
        mItems.emplace_back(index, matrix);
    }
    /// The same; the position is not needed (kept for callers written for a map).
    void insert_or_assign(const_iterator, int index, const diviva::DezAMatrix& matrix)
    {
        insert_or_assign(index, matrix);
    }

private:
    /// The position of an index, mItems.size() when it is not held; the items are settled.
    size_t position(int index) const
    {
        const size_t size = mItems.size();
        if (index >= 0 && static_cast<size_t>(index) < size && mItems[static_cast<size_t>(index)].first == index)
            return static_cast<size_t>(index);
        auto at = std::lower_bound(mItems.begin(), mItems.end(), index,
                                   [](const value_type& item, int i) { return item.first < i; });
        return at != mItems.end() && at->first == index ? static_cast<size_t>(at - mItems.begin()) : size;
    }
    /// Puts the items given out of order in their places, the last of an index kept.
    void settle() const
    {
        if (mSorted)
            return;
        std::stable_sort(mItems.begin(), mItems.end(),
                         [](const value_type& a, const value_type& b) { return a.first < b.first; });
        size_t kept = 0;
        for (size_t i = 0; i < mItems.size(); ++i)
        {
            if (i + 1 < mItems.size() && mItems[i + 1].first == mItems[i].first)
                continue;
            if (kept != i)
                mItems[kept] = mItems[i];
            ++kept;
        }
        mItems.erase(mItems.begin() + static_cast<std::ptrdiff_t>(kept), mItems.end());
        mSorted = true;
    }

    mutable std::deque<value_type> mItems;
    mutable bool mSorted = true;
};
using MyCustomPropertyDic = std::map<int, std::vector<MyCustomProperty>>;

/// The object key the last Node record read went to and its node entries: the records
/// of one key come together, so the next record's key is compared with it before the
/// dictionary is searched.
struct MyRecentNodeKey
{
    std::string key;
    MyNodeEntries* entries = nullptr;
    /// Where the last key placed ends in the node and hierarchy dictionaries (see
    /// place_key()); end() of each before the first.
    MyNodeDic::iterator nodes_next;
    MyHierarchyDic::iterator hierarchy_next;
};

/// The element of `key` in a map keyed by text, default-made when missing. A file
/// lists object keys in counting order ("8", "9", "10", "11"), which puts most keys
/// right after the one before in the map's order: `next`, when given, is the position
/// after the element placed last, tried before the map is searched, and becomes the
/// position after the element returned.
template <class Map>
typename Map::iterator place_key(Map& map, std::string_view key, typename Map::iterator* next)
{
    typename Map::iterator at;
    if (next && (*next == map.end() || key <= (*next)->first) &&
        (*next == map.begin() || std::prev(*next)->first < key))
        at = *next;
    else
        at = map.lower_bound(key);
    if (at == map.end() || at->first != key)
        at = map.emplace_hint(at, std::piecewise_construct, std::forward_as_tuple(key), std::tuple<>());
    if (next)
        *next = std::next(at);
    return at;
}

/// The count given by the first record of each list read from a file, by (section,
/// index). Records of one list come in long runs, so the list asked about last is
/// remembered; a copy starts without that memory.
class MyDeclaredCounts
{
public:
    MyDeclaredCounts() = default;
    MyDeclaredCounts(const MyDeclaredCounts& other) : mCounts(other.mCounts) {}
    MyDeclaredCounts& operator=(const MyDeclaredCounts& other)
    {
        mCounts = other.mCounts;
        mLast = nullptr;
        return *this;
    }

    /// The count of list `key`. The first time a list is asked about, `count()` becomes
    /// its count (asked for then only), unless negative: then the list stays without
    /// one and null is returned.
    template <class Count> const int32_t* declare(std::pair<int, int> key, Count count)
    {
        if (mLast && mLastKey == key)
            return mLast;
        auto at = mCounts.find(key);
        if (at == mCounts.end())
        {
            const int32_t first = count();
            if (first < 0)
                return nullptr;
            at = mCounts.emplace(key, first).first;
        }
        mLastKey = key;
        mLast = &at->second;
        return mLast;
    }

private:
    std::map<std::pair<int, int>, int32_t> mCounts;
    std::pair<int, int> mLastKey;
    int32_t* mLast = nullptr; ///< the count of mLastKey in mCounts
};

/// Every dictionary of one run, in the order the sections are written.
/// The kinds of text a scene text reader skips or cannot take whole.
enum class MyTextFault : uint8_t
{
    eOutsideRecord,  ///< a line, neither blank nor "[" fields "]", outside any record
    eUnknownSection, ///< a record whose name is no section
    eFieldCount,     ///< a record with too few or too many fields for its section
    eNumber,         ///< a number field holding text other than one number
};
/// Number of MyTextFault kinds.
inline constexpr size_t kTextFaultKinds = 4;

/// What a scene text reader took and what it could not, by kind, with the first line
/// of each; lines are counted from 1.
struct MyTextReadNotes
{
    uint64_t line = 0;    ///< the line being read
    uint64_t records = 0; ///< records handed to their section's reader
    std::array<uint64_t, kTextFaultKinds> counts{};      ///< lines holding each kind
    std::array<uint64_t, kTextFaultKinds> first_lines{}; ///< the first of them
    std::array<uint64_t, kTextFaultKinds> last_lines{};  ///< the last of them

    /// Notes `fault` on the line being read, once per line and kind.
    void note(MyTextFault fault)
    {
        const size_t kind = static_cast<size_t>(fault);
        if (counts[kind] != 0 && last_lines[kind] == line)
            return;
        if (counts[kind]++ == 0)
            first_lines[kind] = line;
        last_lines[kind] = line;
    }
};

struct MyDictionaries
{
    float frame_rate = 30.0f;
    MyHierarchyDic hierarchy;
    MyNodeDic nodes;
    MyPoseDic default_poses;
    MyPoseDic bind_poses;
    std::map<int, std::vector<MyPoseKey>> pose_keys;
    /// The PoseKey lists sampled from a scene, written as the PoseKey section.
    MySampledPoseKeys sampled_pose_keys;
    std::map<int, std::vector<MyShapeKey>> shape_keys;
    std::map<int, std::vector<MyCameraKey>> camera_keys;
    std::map<int, MyPoints> vertices;
    std::map<int, std::vector<std::vector<MyWeight>>> weights;
    std::map<int, std::vector<MyShape>> shapes;
    std::map<int, MyPolygonList> polygons;
    std::map<int, MyPolygonValues<diviva::DezDouble2>> uvs;
    std::map<int, MyPolygonValues<MyTangent>> tangents;
    std::map<int, MyPolygonValues<diviva::DezDouble3>> normals;
    std::map<int, MyPolygonValues<diviva::DezDouble4>> colors;
    std::map<int, std::vector<int>> polygon_materials;
    std::map<int, MyTexture> textures;
    std::map<int, MyMaterial> materials;
    std::map<int, std::vector<int>> mesh_materials;
    std::map<int, MyCamera> cameras;
    std::map<int, MyLight> lights;
    std::map<int, std::vector<MyVertexPoseKey>> vertex_pose_keys;
    MyCustomPropertyDic custom_properties;
    std::map<int, std::vector<MyEdgeCrease>> edge_creases;
    std::map<int, std::vector<MyEdgeSmoothing>> edge_smoothings;
    std::map<int, MyIK> iks;
    /// The count given by the first record of each list read from a file, by
    /// (section, index): later records must lie inside it.
    using DeclaredCounts = MyDeclaredCounts;
    DeclaredCounts declared_counts;
    /// The control-point count given by the first VertexPoseKey record of each
    /// (record set, frame position).
    std::map<std::pair<int, int>, int32_t> declared_pose_counts;
    /// Bytes of the text being read not yet spoken for by room taken ahead for lists.
    /// A list's first record takes room for the records its count announces (so the
    /// list is filled in place rather than grown and copied), but only as many as the
    /// rest of this text could hold: what is taken stays in proportion to the file.
    size_t text_room = 0;
    /// Makes the pages of the room taken for lists present ahead of their filling, while
    /// a text is read (null otherwise).
    MyPageToucher* page_toucher = nullptr;
    /// The last object key the Node records went to, while a text is read (null otherwise).
    MyRecentNodeKey* recent_node_key = nullptr;
    /// What the reading of a text skipped, by kind, and how many records it took.
    MyTextReadNotes read_notes;

    /// Room for up to `count` records of `fields` fields each, as much of it as the
    /// text left could hold (a record takes at least two characters per field): the
    /// number of records to reserve; 0 for a negative count or no text left.
    size_t take_list_room(int32_t count, size_t fields)
    {
        const size_t least = 2 * fields + 1;
        const size_t records = count > 0 ? std::min(static_cast<size_t>(count), text_room / least) : 0;
        text_room -= records * least;
        return records;
    }
};

/// The first record of an entry of an object key, or null when either is absent.
const MyNode* find_node_entry(const MyNodeDic& nodes, std::string_view key, std::string_view entry);

/// The first record of an entry in an object's node entries, or null when the entries
/// are null or the entry is absent or empty.
const MyNode* first_node_entry(const MyNodeEntries* entries, std::string_view entry);

/// Reaches the node entries of object keys asked for in increasing key order by stepping
/// forward through the node dictionary, which is ordered by the same key order as the
/// hierarchy: a walk over every object costs one pass instead of one search each.
/// Entries added to the dictionary during the walk are reached as a search would reach
/// them; a key smaller than one asked before is not found.
class MyNodeWalk
{
public:
    explicit MyNodeWalk(const MyNodeDic& nodes) : mAt(nodes.begin()), mEnd(nodes.end()) {}

    /// The node entries of `key`, or null when the dictionary holds none.
    const MyNodeEntries* entries_of(const std::string& key)
    {
        while (mAt != mEnd && mAt->first < key)
            ++mAt;
        return mAt != mEnd && mAt->first == key ? &mAt->second : nullptr;
    }

private:
    MyNodeDic::const_iterator mAt;
    MyNodeDic::const_iterator mEnd;
};

} // namespace scenebridge
