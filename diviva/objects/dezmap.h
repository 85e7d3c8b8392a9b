// DezMap, DezSimpleMap and DezObjectMap: ordered maps on DezRedBlackTree.
#pragma once

#include "diviva/objects/dezredblacktree.h"

#include <utility>

namespace diviva
{

class DezObject;

/// A map record: the key, its value and the tree links.
template <typename K, typename V> class DezMapRecord : public DezRedBlackNode
{
public:
    using KeyType = K;
    using ValueType = V;

    DezMapRecord(const K& key) : mKey(key), mValue() {}
    template <typename U> DezMapRecord(const K& key, U&& value) : mKey(key), mValue(std::forward<U>(value)) {}

    const K& GetKey() const { return mKey; }
    V& GetValue() { return mValue; }
    const V& GetValue() const { return mValue; }
    void SetValue(const V& value) { mValue = value; }

private:
    K mKey;
    V mValue;
};

/// Ordered map with unique keys.
template <typename K, typename V, typename Compare = DezLessCompare<K>, typename Allocator = DezBaseAllocator>
class DezMap : public DezRedBlackTree<DezMapRecord<K, V>, Compare, Allocator>
{
    using Tree = DezRedBlackTree<DezMapRecord<K, V>, Compare, Allocator>;

public:
    using RecordType = DezMapRecord<K, V>;
    using KeyType = K;
    using ValueType = V;

    /// Insert `key` with `value`; when the key exists, its record (value unchanged) and false.
    std::pair<RecordType*, bool> Insert(const K& key, const V& value) { return Tree::Emplace(key, value); }
    std::pair<RecordType*, bool> Insert(const std::pair<K, V>& pair)
    {
        return Tree::Emplace(pair.first, pair.second);
    }
    /// The value of `key`, inserting the key with a default-constructed value when absent.
    V& operator[](const K& key) { return Tree::Emplace(key).first->GetValue(); }
};

/// Ordered map whose Add inserts only absent keys and whose Find looks for a value.
template <typename K, typename V, typename Compare = DezLessCompare<K>>
class DezSimpleMap : public DezMap<K, V, Compare, DezBaseAllocator>
{
    using Base = DezMap<K, V, Compare, DezBaseAllocator>;

public:
    using RecordType = typename Base::RecordType;

    /// Insert `key` with `value` when the key is absent; the key's record either way.
    RecordType* Add(const K& key, const V& value) { return Base::Insert(key, value).first; }
    /// The first record in key order whose value equals `value`, or null.
    RecordType* Find(const V& value) const
    {
        for (RecordType* record = Base::GetFirst(); record; record = Base::GetNext(record))
            if (record->GetValue() == value)
                return record;
        return nullptr;
    }
    /// The record of `key`, or null.
    RecordType* FindKey(const K& key) const { return Base::Find(key); }
    /// Remove a record of this map (by its key).
    void Remove(RecordType* record)
    {
        if (record)
            Base::Remove(record->GetKey());
    }
    /// Nothing: records are allocated one at a time.
    void Reserve(int) {}
};

/// Ordered map from a key to an object pointer.
template <typename K, typename Compare = DezLessCompare<K>>
class DezObjectMap : public DezMap<K, DezObject*, Compare, DezBaseAllocator>
{
    using Base = DezMap<K, DezObject*, Compare, DezBaseAllocator>;

public:
    using RecordType = typename Base::RecordType;

    /// Insert `key` with `object` when the key is absent; the key's record either way.
    RecordType* Add(const K& key, DezObject* object) { return Base::Insert(key, object).first; }
    /// The object of a record.
    DezObject* Get(const RecordType* record) const { return record ? record->GetValue() : nullptr; }
};

} // namespace diviva
