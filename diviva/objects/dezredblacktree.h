// DezRedBlackTree: the ordered tree behind DezSet, DezMap, DezSimpleMap and
// DezObjectMap, with its comparators and record allocators.
//
// Keys are unique under a three-way comparator (negative, zero, positive);
// iteration runs in ascending comparator order. Records never move once made:
// a record pointer stays valid until that record is removed. The linking and
// rebalancing code works on the untyped DezRedBlackNode and lives once in the
// library; the templates only compare keys and build or destroy records.
#pragma once

#include "diviva/objects/dezalloc.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <utility>

namespace diviva
{

/// Links and colour of one tree record; colour in the low 2 bits of mFlags (0 red, 1 black).
struct DezRedBlackNode
{
    enum EColor : unsigned char
    {
        eRed = 0,
        eBlack = 1
    };

    DezRedBlackNode* mParent = nullptr;
    DezRedBlackNode* mLeft = nullptr;
    DezRedBlackNode* mRight = nullptr;
    unsigned char mFlags = eRed;

    EColor GetColor() const { return EColor(mFlags & 3); }
    void SetColor(EColor color) { mFlags = static_cast<unsigned char>((mFlags & ~3u) | color); }
};

/// Leftmost node of the subtree at `node` (null for null).
DezRedBlackNode* DezRedBlackMinimum(DezRedBlackNode* node);
/// Rightmost node of the subtree at `node` (null for null).
DezRedBlackNode* DezRedBlackMaximum(DezRedBlackNode* node);
/// In-order successor; null after the last node.
DezRedBlackNode* DezRedBlackNext(DezRedBlackNode* node);
/// In-order predecessor; null before the first node.
DezRedBlackNode* DezRedBlackPrevious(DezRedBlackNode* node);
/// Restore the red-black rules after `node` was attached red as a leaf; the root ends black.
void DezRedBlackInsertRebalance(DezRedBlackNode* node, DezRedBlackNode*& root);
/// Unlink `node` from the tree and restore the red-black rules. A node with two
/// children is replaced by its in-order successor, which takes over its colour.
void DezRedBlackEraseRebalance(DezRedBlackNode* node, DezRedBlackNode*& root);
/// Check the red-black rules of a whole tree (root black, no red-red, equal black
/// heights, consistent parent links); for tests.
bool DezRedBlackIsValid(const DezRedBlackNode* root);

/// Three-way comparison with the key type's `<`.
template <typename T> struct DezLessCompare
{
    int operator()(const T& a, const T& b) const { return a < b ? -1 : (b < a ? 1 : 0); }
};

/// DezString keys, case-sensitive byte order (DezString::Compare).
struct DezStringCompare
{
    template <typename S> int operator()(const S& a, const S& b) const { return a.Compare(b); }
};

/// DezString keys, case-insensitive (DezString::CompareNoCase).
struct DezStringCompareNoCase
{
    template <typename S> int operator()(const S& a, const S& b) const { return a.CompareNoCase(b); }
};

/// C-string keys (strcmp); keys must not be null.
struct DezCharPtrCompare
{
    int operator()(const char* a, const char* b) const { return std::strcmp(a, b); }
};

/// One DezMalloc per record, released with DezFree when the record is removed.
class DezBaseAllocator
{
public:
    explicit DezBaseAllocator(size_t recordSize) : mRecordSize(recordSize) {}
    DezBaseAllocator(const DezBaseAllocator&) = default;
    DezBaseAllocator& operator=(const DezBaseAllocator&) = default;

    /// Memory for `count` records.
    void* AllocateRecords(size_t count = 1) { return DezMalloc(DezAllocSize(count, mRecordSize)); }
    /// Release a record's memory.
    void FreeMemory(void* record) { DezFree(record); }
    /// Size of one record.
    size_t GetRecordSize() const { return mRecordSize; }

private:
    size_t mRecordSize;
};

/// Carves records out of growing blocks and frees nothing until it is destroyed:
/// a tree that uses it costs no heap call per record.
class DezHungryAllocator
{
public:
    explicit DezHungryAllocator(size_t recordSize);
    /// A copy starts empty with the same record size: records are never shared.
    DezHungryAllocator(const DezHungryAllocator& other) : DezHungryAllocator(other.mRecordSize) {}
    DezHungryAllocator& operator=(const DezHungryAllocator& other);
    DezHungryAllocator(DezHungryAllocator&& other) noexcept;
    DezHungryAllocator& operator=(DezHungryAllocator&&) = delete;
    ~DezHungryAllocator();

    /// Memory for one record, from the newest block that still has room, or from a
    /// new block of 2 records while fewer than 8 slots exist, else of one eighth of them.
    void* AllocateRecords();
    /// Nothing: a removed record's memory is kept until the allocator is destroyed.
    void FreeMemory(void*) {}
    size_t GetRecordSize() const { return mRecordSize; }
    /// Record slots allocated so far.
    size_t GetTotalSlots() const { return mTotalSlots; }

private:
    struct Block;
    void FreeBlocks();

    size_t mRecordSize;
    size_t mSlotSize;
    Block* mBlocks = nullptr;
    size_t mTotalSlots = 0;
};

/// The ordered tree over records of type Record (which derives from DezRedBlackNode,
/// names its key type KeyType and answers GetKey()).
template <typename Record, typename Compare, typename Allocator> class DezRedBlackTree
{
public:
    using RecordType = Record;
    using KeyType = typename Record::KeyType;

    template <typename R> class IteratorBase
    {
    public:
        IteratorBase() = default;
        explicit IteratorBase(R* record) : mRecord(record) {}
        R& operator*() const { return *mRecord; }
        R* operator->() const { return mRecord; }
        R* GetRecord() const { return mRecord; }
        IteratorBase& operator++()
        {
            mRecord = static_cast<R*>(DezRedBlackNext(mRecord));
            return *this;
        }
        IteratorBase operator++(int)
        {
            IteratorBase old = *this;
            ++*this;
            return old;
        }
        bool operator==(const IteratorBase& other) const { return mRecord == other.mRecord; }

    private:
        R* mRecord = nullptr;
    };
    using Iterator = IteratorBase<Record>;
    using ConstIterator = IteratorBase<const Record>;

    DezRedBlackTree() : mAllocator(sizeof(Record)) {}
    DezRedBlackTree(const DezRedBlackTree& other) : mAllocator(other.mAllocator)
    {
        mRoot = CopySubtree(other.mRoot, nullptr);
        mCount = other.mCount;
    }
    DezRedBlackTree& operator=(const DezRedBlackTree& other)
    {
        if (this != &other)
        {
            Clear();
            mRoot = CopySubtree(other.mRoot, nullptr);
            mCount = other.mCount;
        }
        return *this;
    }
    ~DezRedBlackTree() { Clear(); }

    /// Insert a record for `key` built from `args` unless an equal key exists; returns
    /// the record and true when inserted, or the existing record (unchanged) and false.
    template <typename... Args> std::pair<Record*, bool> Emplace(const KeyType& key, Args&&... args)
    {
        DezRedBlackNode* parent = nullptr;
        DezRedBlackNode** link = &mRoot;
        Compare compare;
        while (*link)
        {
            parent = *link;
            int order = compare(static_cast<Record*>(parent)->GetKey(), key);
            if (order < 0)
                link = &parent->mRight;
            else if (order > 0)
                link = &parent->mLeft;
            else
                return {static_cast<Record*>(parent), false};
        }
        void* memory = mAllocator.AllocateRecords();
        Record* record;
        try
        {
            record = new (memory) Record(key, std::forward<Args>(args)...);
        }
        catch (...)
        {
            mAllocator.FreeMemory(memory);
            throw;
        }
        record->mParent = parent;
        *link = record;
        DezRedBlackInsertRebalance(record, mRoot);
        ++mCount;
        return {record, true};
    }

    /// The record of `key`, or null.
    Record* Find(const KeyType& key) const
    {
        DezRedBlackNode* node = mRoot;
        Compare compare;
        while (node)
        {
            int order = compare(static_cast<Record*>(node)->GetKey(), key);
            if (order < 0)
                node = node->mRight;
            else if (order > 0)
                node = node->mLeft;
            else
                return static_cast<Record*>(node);
        }
        return nullptr;
    }

    /// Remove the record of `key`; true when one was removed.
    bool Remove(const KeyType& key)
    {
        Record* record = Find(key);
        if (!record)
            return false;
        RemoveRecord(record);
        return true;
    }
    /// Remove a record of this tree.
    void RemoveRecord(Record* record)
    {
        assert(record);
        DezRedBlackEraseRebalance(record, mRoot);
        --mCount;
        DestroyRecord(record);
    }
    /// Remove every record.
    void Clear()
    {
        DestroySubtree(mRoot);
        mRoot = nullptr;
        mCount = 0;
    }

    /// Number of records.
    int GetCount() const { return mCount; }
    int GetSize() const { return mCount; }
    bool Empty() const { return mCount == 0; }

    /// First and last records in ascending order; null when empty.
    Record* Minimum() const { return static_cast<Record*>(DezRedBlackMinimum(mRoot)); }
    Record* Maximum() const { return static_cast<Record*>(DezRedBlackMaximum(mRoot)); }
    Record* GetFirst() const { return Minimum(); }
    /// The record after `record` in ascending order; null after the last.
    static Record* GetNext(const Record* record)
    {
        return static_cast<Record*>(DezRedBlackNext(const_cast<Record*>(record)));
    }
    /// The record before `record`; null before the first.
    static Record* GetPrevious(const Record* record)
    {
        return static_cast<Record*>(DezRedBlackPrevious(const_cast<Record*>(record)));
    }

    Iterator Begin() { return Iterator(Minimum()); }
    Iterator End() { return Iterator(); }
    ConstIterator Begin() const { return ConstIterator(Minimum()); }
    ConstIterator End() const { return ConstIterator(); }
    Iterator begin() { return Begin(); }
    Iterator end() { return End(); }
    ConstIterator begin() const { return Begin(); }
    ConstIterator end() const { return End(); }

    /// The root record (null when empty); for checks of the tree's shape.
    const DezRedBlackNode* GetRoot() const { return mRoot; }
    const Allocator& GetAllocator() const { return mAllocator; }

private:
    void DestroyRecord(Record* record)
    {
        record->~Record();
        mAllocator.FreeMemory(record);
    }

    // Depth is bounded by twice the binary logarithm of the count.
    void DestroySubtree(DezRedBlackNode* node)
    {
        while (node)
        {
            DestroySubtree(node->mRight);
            DezRedBlackNode* left = node->mLeft;
            DestroyRecord(static_cast<Record*>(node));
            node = left;
        }
    }

    DezRedBlackNode* CopySubtree(const DezRedBlackNode* node, DezRedBlackNode* parent)
    {
        if (!node)
            return nullptr;
        const Record* source = static_cast<const Record*>(node);
        void* memory = mAllocator.AllocateRecords();
        Record* record;
        try
        {
            record = new (memory) Record(*source);
        }
        catch (...)
        {
            mAllocator.FreeMemory(memory);
            throw;
        }
        record->mParent = parent;
        record->mLeft = record->mRight = nullptr;
        record->mFlags = source->mFlags;
        try
        {
            record->mLeft = CopySubtree(node->mLeft, record);
            record->mRight = CopySubtree(node->mRight, record);
        }
        catch (...)
        {
            DestroySubtree(record);
            throw;
        }
        return record;
    }

    DezRedBlackNode* mRoot = nullptr;
    Allocator mAllocator;
    int mCount = 0;
};

} // namespace diviva
