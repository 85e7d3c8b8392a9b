// DezNameHandler: the names of an object.
//
// Every object carries four texts: the name it was created with (initial name),
// the name it has now (current name), a parent name and a namespace. Names are not
// unique and nothing here checks them. The class-dependent type prefix ("Model::")
// is never part of a name in memory: writers put it in front and readers strip it
// (StripPrefix, RemovePrefix).
#pragma once

#include <cassert>
#include <cstring>

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezNameHandler
{
public:
    /// All four names empty, then the initial (and current) name set; null reads as "".
    explicit DezNameHandler(const char* initialName = nullptr);
    /// Copies the initial and current names only; the parent name and the
    /// namespace of the copy start empty.
    DezNameHandler(const DezNameHandler& other);
    /// Copies all four names.
    DezNameHandler& operator=(const DezNameHandler& other);
    ~DezNameHandler();

    /// Sets both the initial and the current name.
    void SetInitialName(const char* name);
    const char* GetInitialName() const { return mInitialInHeap ? HeapInitial() : mInitial; }
    void SetCurrentName(const char* name);
    const char* GetCurrentName() const { return mCurrentIsInitial ? GetInitialName() : mCurrentName.Buffer(); }
    void SetParentName(const char* name);
    const char* GetParentName() const { return mParentName.Buffer(); }
    void SetNameSpace(const char* nameSpace);
    const char* GetNameSpace() const { return mNameSpace.Buffer(); }

    /// True when the initial and current names differ.
    bool IsRenamed() const;

    /// The namespace split at `separator`, innermost first: a:b:c gives c, b, a; an
    /// empty namespace gives an empty array. The strings are made with DezNew and
    /// belong to the caller (DezDelete each).
    DezArray<DezString*> GetNameSpaceArray(char separator) const;

    /// The current name without its leading namespace: when the name starts with the
    /// namespace followed by ':', the text after that separator; otherwise the whole
    /// current name.
    DezString GetNameOnly() const;

    /// The part after the first "::", or the whole name when it has none.
    static DezString StripPrefix(const DezString& name);
    static DezString StripPrefix(const char* name);
    /// The part after the last ':', or the whole name when it has none.
    static DezString RemovePrefix(const char* name);

private:
    /// Initial names up to this many bytes (with their NUL) are held in place.
    static constexpr size_t kInitialRoom = 15;

    /// The DezMalloc block of an initial name held on the heap.
    char* HeapInitial() const
    {
        assert(mInitialInHeap);
        char* block;
        std::memcpy(&block, mInitial, sizeof block);
        return block;
    }

    DezString mParentName;
    /// Held only while the current name differs from the initial one: most objects
    /// keep the name they were made with, and need no second copy of it.
    DezString mCurrentName;
    DezString mNameSpace;
    /// The initial name itself when it fits, else the address of its DezMalloc block.
    /// Most names are short: in place they cost an object no heap block of its own, and
    /// the room takes no more than the string it replaces and the flags' padding did.
    alignas(char*) char mInitial[kInitialRoom] = {};
    bool mInitialInHeap : 1 = false;
    bool mCurrentIsInitial : 1 = true;
};

/// The separator between a namespace and the name it qualifies.
constexpr char kDezNameSpaceSeparator = ':';

} // namespace diviva
