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
    if (parts.Add(part) < 0)
        DezDelete(part);
}
} // namespace

DezNameHandler::DezNameHandler(const char* initialName)
{
    SetInitialName(initialName);
}

DezNameHandler::DezNameHandler(const DezNameHandler& other)
    : mInitialName(other.mInitialName), mCurrentIsInitial(other.mCurrentIsInitial)
{
    if (!mCurrentIsInitial)
        mCurrentName = other.mCurrentName;
}

DezNameHandler& DezNameHandler::operator=(const DezNameHandler& other)
{
    if (this != &other)
    {
        mInitialName = other.mInitialName;
        mCurrentIsInitial = other.mCurrentIsInitial;
        mCurrentName = mCurrentIsInitial ? DezString() : other.mCurrentName;
        mParentName = other.mParentName;
        mNameSpace = other.mNameSpace;
    }
    return *this;
}

void DezNameHandler::SetInitialName(const char* name)
{
    mInitialName = name ? name : "";
    mCurrentIsInitial = true;
    mCurrentName = DezString();
}

void DezNameHandler::SetCurrentName(const char* name)
{
    if (!name)
        name = "";
    if (std::strcmp(name, mInitialName.Buffer()) == 0)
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
    return !mCurrentIsInitial && mInitialName != mCurrentName;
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
    const DezString& current = Current();
    const size_t nsLen = mNameSpace.GetLen();
    if (nsLen == 0)
        return current;
    const char* name = current.Buffer();
    if (current.GetLen() > nsLen && std::strncmp(name, mNameSpace.Buffer(), nsLen) == 0 &&
        name[nsLen] == kDezNameSpaceSeparator)
        return DezString(name + nsLen + 1);
    return current;
}

DezString DezNameHandler::StripPrefix(const DezString& name)
{
    return StripPrefix(name.Buffer());
}

DezString DezNameHandler::StripPrefix(const char* name)
{
    if (!name)
        return DezString();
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
