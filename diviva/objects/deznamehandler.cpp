/*
 * Stores and edits the four names of an object, and cuts namespaces and prefixes off names. The
 * initial name sits in a small in-place buffer or, when longer, in a heap block whose address
 * takes over that buffer; a flag tells which. A second flag stands in for the current name while
 * it equals the initial one, so the setters must keep flags, buffer and string in step.
 */
#include "diviva/objects/deznamehandler.h"

#include "diviva/objects/dezalloc.h"

#include <cstring>

namespace diviva
{

namespace
{
void AddPart(DezArray<DezString*>& parts, const char* text, size_t length)
{
    DezString* part = DezNew<DezString>(text, length);
    // A negative result means the array did not take the pointer, so the part is freed here.
    if (parts.Add(part) < 0)
        DezDelete(part);
}
} // namespace

DezNameHandler::DezNameHandler(const char* initialName)
{
    SetInitialName(initialName);
}

DezNameHandler::DezNameHandler(const DezNameHandler& other)
{
    SetInitialName(other.GetInitialName());
    // SetInitialName has just marked the current name as initial, so the flag and the text are
    // copied after it; the other order would lose a rename.
    mCurrentIsInitial = other.mCurrentIsInitial;
    if (!mCurrentIsInitial)
        mCurrentName = other.mCurrentName;
}

DezNameHandler& DezNameHandler::operator=(const DezNameHandler& other)
{
    if (this != &other)
    {
        SetInitialName(other.GetInitialName());
        mCurrentIsInitial = other.mCurrentIsInitial;
        mCurrentName = mCurrentIsInitial ? DezString() : other.mCurrentName;
        mParentName = other.mParentName;
        mNameSpace = other.mNameSpace;
    }
    return *this;
}

DezNameHandler::~DezNameHandler()
{
    if (mInitialInHeap)
        DezFree(HeapInitial());
}

void DezNameHandler::SetInitialName(const char* name)
{
    if (!name)
        name = "";
    const size_t bytes = std::strlen(name) + 1;
    // The new text is copied before the old is let go: `name` may be the old text.
    char* const old = mInitialInHeap ? HeapInitial() : nullptr;
    // The count includes the NUL: 14 characters stay in place, 15 need a block. In the heap case
    // mInitial holds only the pointer's bytes, as HeapInitial reads them back. The in-place copy
    // uses memmove because `name` may point into mInitial itself.
    if (bytes > kInitialRoom)
    {
        char* heap = static_cast<char*>(DezMalloc(DezAllocSize(bytes, 1)));
        std::memcpy(heap, name, bytes);
        std::memcpy(mInitial, &heap, sizeof heap);
    }
    else
        std::memmove(mInitial, name, bytes);
    mInitialInHeap = bytes > kInitialRoom;
    DezFree(old);
    mCurrentIsInitial = true;
    mCurrentName = DezString();
}

void DezNameHandler::SetCurrentName(const char* name)
{
    if (!name)
        name = "";
    if (std::strcmp(name, GetInitialName()) == 0)
    {
        mCurrentIsInitial = true;
        mCurrentName = DezString();
        return;
    }
    mCurrentName = name;
    mCurrentIsInitial = false;
}

void DezNameHandler::SetParentName(const char* name)
{
    mParentName = name ? name : "";
}

void DezNameHandler::SetNameSpace(const char* nameSpace)
{
    mNameSpace = nameSpace ? nameSpace : "";
}

bool DezNameHandler::IsRenamed() const
{
    return !mCurrentIsInitial && mCurrentName.Compare(GetInitialName()) != 0;
}

DezArray<DezString*> DezNameHandler::GetNameSpaceArray(char separator) const
{
    DezArray<DezString*> parts;
    if (mNameSpace.IsEmpty())
        return parts;
    const char* text = mNameSpace.Buffer();
    size_t end = mNameSpace.GetLen();
    // Walk from the end so each piece is copied once.
    for (size_t i = end; i > 0; --i)
    {
        // With "a:b:c", i = 4 finds the second ':' and adds "c", i = 2 adds "b", and the call
        // after the loop adds "a". Adjacent separators give a piece of length 0.
        if (text[i - 1] == separator)
        {
            AddPart(parts, text + i, end - i);
            end = i - 1;
        }
    }
    AddPart(parts, text, end);
    return parts;
}

DezString DezNameHandler::GetNameOnly() const
{
    const char* name = GetCurrentName();
    const size_t nsLen = mNameSpace.GetLen();
    if (nsLen == 0)
        return DezString(name);
    // The length test guarantees a character after the namespace. With namespace "a", "a:b" gives
    // "b", while "ab" stays whole.
    if (std::strlen(name) > nsLen && std::strncmp(name, mNameSpace.Buffer(), nsLen) == 0 &&
        name[nsLen] == kDezNameSpaceSeparator)
        return DezString(name + nsLen + 1);
    return DezString(name);
}

DezString DezNameHandler::StripPrefix(const DezString& name)
{
    return StripPrefix(name.Buffer());
}

DezString DezNameHandler::StripPrefix(const char* name)
{
    if (!name)
        return DezString();
    // The first "::" counts here, so "Model::a::b" gives "a::b"; RemovePrefix cuts at the last ':'
    // and gives "b".
    const char* sep = std::strstr(name, "::");
    return DezString(sep ? sep + 2 : name);
}

DezString DezNameHandler::RemovePrefix(const char* name)
{
    if (!name)
        return DezString();
    const char* sep = std::strrchr(name, ':');
    return DezString(sep ? sep + 1 : name);
}

} // namespace diviva
