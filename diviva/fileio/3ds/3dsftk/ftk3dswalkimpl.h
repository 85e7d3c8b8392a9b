// Helpers of the toolkit's sources: the pre-order walk over the descendants of
// a chunk with an explicit stack (deep trees cost heap, never call stack), chunk
// searches that give their result, and the checks every record read makes.
#pragma once

#include "diviva/fileio/3ds/3dsftk/ftk3dsdatabase.h"

#include <vector>

namespace diviva
{

/// Visits the descendants of a chunk depth-first, each before its children and
/// its children before its next sibling; the chunk itself and its siblings are
/// not visited.
class ChunkWalk3ds
{
public:
    /// Starts below `top`.
    explicit ChunkWalk3ds(chunk3ds* top) : mNext(top ? top->children : nullptr) {}

    /// The next chunk, or null after the last.
    chunk3ds* Next()
    {
        chunk3ds* current = mNext;
        if (!current)
            return nullptr;
        if (current->children)
        {
            if (current->sibling)
                push(current->sibling);
            mNext = current->children;
        }
        else if (current->sibling)
            mNext = current->sibling;
        else
            mNext = pop();
        return current;
    }

private:
    void push(chunk3ds* chunk)
    {
        if (mInlineCount < kInline)
            mInline[mInlineCount++] = chunk;
        else
            mMore.push_back(chunk);
    }

    chunk3ds* pop()
    {
        if (!mMore.empty())
        {
            chunk3ds* chunk = mMore.back();
            mMore.pop_back();
            return chunk;
        }
        return mInlineCount > 0 ? mInline[--mInlineCount] : nullptr;
    }

    static constexpr unsigned int kInline = 32;
    chunk3ds* mNext;
    chunk3ds* mInline[kInline];
    unsigned int mInlineCount = 0;
    std::vector<chunk3ds*> mMore;
};

/// The error flag: an error is pending.
inline bool ftkPending()
{
    return ftkcontext3ds.ftkerr3ds;
}

/// FindChunk3ds giving its result.
inline chunk3ds* ftkFind(chunk3ds* start, chunktag3ds tag)
{
    chunk3ds* out = nullptr;
    FindChunk3ds(start, tag, &out);
    return out;
}

/// FindNextChunk3ds giving its result.
inline chunk3ds* ftkFindNext(chunk3ds* start, chunktag3ds tag)
{
    chunk3ds* out = nullptr;
    FindNextChunk3ds(start, tag, &out);
    return out;
}

/// Checks the arguments of a read by index or name: a database of a scene or
/// project and a record handle.
inline bool ftkCheckRead(database3ds* db, const void* handle)
{
    if (!db || !handle)
    {
        PushErrList3ds(ERR_INVALID_ARG);
        return false;
    }
    return CheckDatabase3ds(db, false);
}

} // namespace diviva
