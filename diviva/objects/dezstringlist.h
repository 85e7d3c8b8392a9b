// DezStringList: an ordered list of strings, each paired with a 64-bit reference that
// the list's user may use for anything (an object pointer, an index, a flag).
//
// The text form of a list joins its strings with "~", so a whole list can travel
// through a single text value. Items are separate blocks owned by the list; the
// list itself is one DezArray of item pointers. Every operation that adds or
// removes items goes through the virtual InsertAt and RemoveAt, so a derived list
// sees them all.
#pragma once

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace diviva
{

/// One entry of a string list: its text and the user's reference.
struct DezStringListItem
{
    DezStringListItem() = default;
    DezStringListItem(const char* text, uint64_t reference) : mString(text), mReference(reference) {}

    DezString mString;
    uint64_t mReference = 0;
};

/// qsort comparator of two item slots (DezStringListItem* each): case-insensitive
/// order of their texts.
int DezCompareStringListSort(const void* a, const void* b);
/// bsearch comparator of a key text (const char*) and an item slot, case-insensitive.
int DezCompareStringListFindEqual(const void* key, const void* slot);
/// bsearch comparator of a key text (const char*) and an item slot, case-sensitive.
int DezCompareCaseSensitiveStringList(const void* key, const void* slot);

template <typename Type> class DezStringListT
{
public:
    DezStringListT() = default;
    DezStringListT(const DezStringListT&) = delete;
    DezStringListT& operator=(const DezStringListT&) = delete;
    virtual ~DezStringListT() { DezStringListT::Clear(); }

    /// Number of items (0 without storage).
    int GetCount() const { return mList.GetCount(); }

    /// The item at index; the caller guarantees 0 <= index < count.
    Type* operator[](int index) const { return mList[index]; }
    Type* GetItemAt(int index) const { return mList[index]; }

    /// The item's text, or null when index is outside the list.
    const char* GetStringAt(int index) const
    {
        return InRange(index) ? mList[index]->mString.Buffer() : nullptr;
    }
    /// Replace the item's text; false when index is outside the list.
    virtual bool SetStringAt(int index, const char* text)
    {
        if (!InRange(index))
            return false;
        mList[index]->mString = text;
        return true;
    }

    /// The item's reference; the caller guarantees 0 <= index < count.
    uint64_t GetReferenceAt(int index) const { return mList[index]->mReference; }
    /// Replace the item's reference; the caller guarantees 0 <= index < count.
    void SetReferenceAt(int index, uint64_t reference) { mList[index]->mReference = reference; }

    /// Append a copy of text; the new index.
    int Add(const char* text, uint64_t reference = 0) { return InsertAt(GetCount(), text, reference); }

    /// Insert a new item holding a copy of text (null gives "") at index; an index
    /// beyond the count appends. The index used, or -1 and no change for a negative
    /// index.
    virtual int InsertAt(int index, const char* text, uint64_t reference = 0)
    {
        if (index < 0)
            return -1;
        Type* item = DezNew<Type>(text, reference);
        const int used = mList.InsertAt(index, item);
        if (used < 0)
            DezDelete(item);
        return used;
    }

    /// Append an existing item, which the list then owns; the new index.
    int AddItem(Type* item) { return InsertItemAt(GetCount(), item); }
    /// Insert an existing item, which the list then owns; -1 (and the caller keeps
    /// the item) for a negative index or a null item.
    int InsertItemAt(int index, Type* item)
    {
        if (index < 0 || !item)
            return -1;
        return mList.InsertAt(index, item);
    }

    /// Remove and destroy the item at index; nothing when index is outside the list.
    virtual void RemoveAt(int index)
    {
        if (!InRange(index))
            return;
        DezDelete(mList.RemoveAt(index));
    }
    /// Remove and destroy the last item.
    void RemoveLast() { RemoveAt(GetCount() - 1); }
    /// Remove the first item whose text equals text (case-sensitive); true when one was.
    bool Remove(const char* text)
    {
        const int index = FindIndex(text);
        if (index < 0)
            return false;
        RemoveAt(index);
        return true;
    }
    /// Remove this very item; true when it was in the list.
    bool Remove(Type* item) { return RemoveIt(item); }
    bool RemoveIt(Type* item)
    {
        const int index = FindItem(item);
        if (index < 0)
            return false;
        RemoveAt(index);
        return true;
    }

    /// Destroy every item and free the storage.
    virtual void Clear()
    {
        // From the end, so that no removal moves the items behind it.
        for (int i = GetCount() - 1; i >= 0; --i)
            RemoveAt(i);
        mList.Clear();
    }

    /// Index of the first item whose text equals text (case-sensitive), or -1.
    int FindIndex(const char* text) const
    {
        const char* key = text ? text : "";
        for (int i = 0, n = GetCount(); i < n; ++i)
            if (std::strcmp(mList[i]->mString.Buffer(), key) == 0)
                return i;
        return -1;
    }
    /// Index of the first item with that reference, or -1.
    int FindIndex(uint64_t reference) const
    {
        for (int i = 0, n = GetCount(); i < n; ++i)
            if (mList[i]->mReference == reference)
                return i;
        return -1;
    }
    /// Reference of the first item whose text equals text (case-sensitive); 0 when none.
    uint64_t FindReference(const char* text) const
    {
        const int index = FindIndex(text);
        return index >= 0 ? mList[index]->mReference : 0;
    }
    /// Index of this very item, or -1.
    int FindItem(const Type* item) const { return mList.Find(const_cast<Type*>(item)); }
    int Find(const Type* item) const { return FindItem(item); }

    /// Sort the items by text, ignoring ASCII case; items that compare equal keep
    /// their order.
    void Sort()
    {
        if (GetCount() < 2)
            return;
        Type** items = mList.GetArray();
        std::stable_sort(items, items + GetCount(),
                         [](Type* a, Type* b) { return DezCompareStringListSort(&a, &b) < 0; });
    }
    /// Binary search, ignoring case, of a list sorted with Sort(): the matching item
    /// or null.
    Type* FindEqual(const char* text) const { return Search(text, DezCompareStringListFindEqual); }
    /// The same search, case-sensitive.
    Type* FindCaseSensitive(const char* text) const
    {
        return Search(text, DezCompareCaseSensitiveStringList);
    }

    /// Append to out (not emptied first) every text in order, "~" between two texts.
    virtual void GetText(DezString& out) const
    {
        for (int i = 0, n = GetCount(); i < n; ++i)
        {
            if (i > 0)
                out += '~';
            out += mList[i]->mString;
        }
    }
    /// Clear, then add one item (reference 0) per piece of text between "~"
    /// separators, empty pieces included; a last piece is added only when not empty.
    virtual void SetText(const char* text)
    {
        Clear();
        if (!text || !*text)
            return;
        // One working copy, cut in place at each separator.
        DezString copy(text);
        char* piece = copy.Buffer();
        for (;;)
        {
            char* separator = std::strchr(piece, '~');
            if (!separator)
                break;
            *separator = 0;
            Add(piece);
            piece = separator + 1;
        }
        if (*piece)
            Add(piece);
    }

protected:
    bool InRange(int index) const { return index >= 0 && index < GetCount(); }

    Type* Search(const char* text, int (*compare)(const void*, const void*)) const
    {
        if (GetCount() == 0)
            return nullptr;
        const char* key = text ? text : "";
        void* slot = std::bsearch(key, mList.GetArray(), size_t(GetCount()), sizeof(Type*), compare);
        return slot ? *static_cast<Type**>(slot) : nullptr;
    }

    DezArray<Type*> mList;
};

extern template class DezStringListT<DezStringListItem>;

class DezStringList : public DezStringListT<DezStringListItem>
{
public:
    DezStringList() = default;
    /// A copy of every item's text and reference, in order.
    DezStringList(const DezStringList& other) : DezStringListT() { CopyFrom(&other); }
    ~DezStringList() override = default;

    /// Clear, then copy every item of other (nothing happens for itself).
    DezStringList& operator=(const DezStringList& other)
    {
        CopyFrom(&other);
        return *this;
    }
    /// Clear, then add a copy of each item's text and reference in order; a null
    /// list only clears, the list itself is left as it is.
    void CopyFrom(const DezStringList* other);
};

} // namespace diviva
