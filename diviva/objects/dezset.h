// DezSet: ordered set of unique values on DezRedBlackTree.
#pragma once

#include "diviva/objects/dezredblacktree.h"

#include <utility>

namespace diviva
{

/// A set record: the value and the tree links.
template <typename V> class DezSetRecord : public DezRedBlackNode
{
public:
    using KeyType = V;
    using ValueType = V;

    explicit DezSetRecord(const V& value) : mValue(value) {}

    const V& GetKey() const { return mValue; }
    const V& GetValue() const { return mValue; }

private:
    V mValue;
};

/// Ordered set with unique values.
template <typename V, typename Compare = DezLessCompare<V>, typename Allocator = DezBaseAllocator>
class DezSet : public DezRedBlackTree<DezSetRecord<V>, Compare, Allocator>
{
    using Tree = DezRedBlackTree<DezSetRecord<V>, Compare, Allocator>;

public:
    using RecordType = DezSetRecord<V>;
    using ValueType = V;

    /// Insert `value`; when an equal value exists, its record and false.
    std::pair<RecordType*, bool> Insert(const V& value) { return Tree::Emplace(value); }
};

} // namespace diviva
