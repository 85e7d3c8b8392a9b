/*
 * Holds one error code with its message and, on request, a list of earlier messages. The
 * one-argument SetCode looks up a default text and hands it to the formatting form, which stores
 * the message and lists it if it is new. The list owns its strings; the hash index is only a cache
 * over them, which ClearHistory drops and HistoryHas rebuilds. Copying and merging append entries
 * as they stand, without the duplicate check. A process-wide status is created on demand at the
 * end.
 */
#include "diviva/objects/dezstatus.h"

#include "diviva/objects/dezalloc.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace diviva
{

// Set of the texts held by a history; the views point into the history's own
// strings, which never change while they are listed.
class DezStatusHistoryIndex
{
public:
    std::unordered_set<std::string_view> mTexts;
};

namespace
{
// Below this many entries a linear scan is as fast as hashing.
constexpr int kHistoryIndexThreshold = 8;

const char* DefaultMessage(DezStatus::EStatusCode code)
{
    switch (code)
    {
    case DezStatus::eFailure:
        return "Unknown error";
    case DezStatus::eInsufficientMemory:
        return "Insufficient memory";
    case DezStatus::eInvalidParameter:
        return "Invalid parameter";
    case DezStatus::eIndexOutOfRange:
        return "Index out of range";
    case DezStatus::eInvalidPassword:
        return "Invalid password";
    case DezStatus::eUnsupportedFileVersion:
        return "Unsupported file version";
    case DezStatus::eInvalidFile:
        return "Invalid file";
    case DezStatus::eMalformedScene:
        return "Malformed scene";
    default:
        return nullptr;
    }
}
} // namespace

DezStatus::DezStatus() : mCode(eSuccess), mKeepErrorStringHistory(false), mHistoryIndex(nullptr) {}

DezStatus::DezStatus(EStatusCode code) : mCode(code), mKeepErrorStringHistory(false), mHistoryIndex(nullptr)
{
}

// The index is not copied, since its views point into the other status's strings; HistoryHas
// builds a new one when needed.
DezStatus::DezStatus(const DezStatus& other)
    : mCode(other.mCode), mErrorString(other.mErrorString),
      mKeepErrorStringHistory(other.mKeepErrorStringHistory), mHistoryIndex(nullptr)
{
    for (int i = 0, n = other.mErrorStringHistory.GetCount(); i < n; ++i)
        AppendHistory(other.mErrorStringHistory[i]->Buffer());
}

DezStatus& DezStatus::operator=(const DezStatus& other)
{
    // Without this check ClearHistory would destroy the very entries about to be copied.
    if (this == &other)
        return *this;
    mCode = other.mCode;
    mErrorString = other.mErrorString;
    mKeepErrorStringHistory = other.mKeepErrorStringHistory;
    ClearHistory();
    for (int i = 0, n = other.mErrorStringHistory.GetCount(); i < n; ++i)
        AppendHistory(other.mErrorStringHistory[i]->Buffer());
    return *this;
}

DezStatus& DezStatus::operator+=(const DezStatus& other)
{
    // The first error wins: eInvalidFile += eFailure stays eInvalidFile with its own message,
    // though the other's history entries still come over.
    if (mCode == eSuccess)
    {
        mCode = other.mCode;
        mErrorString = other.mErrorString;
    }
    // Take the count first: `a += a` must not walk the entries it appends.
    const int n = other.mErrorStringHistory.GetCount();
    if (n > 0)
    {
        mKeepErrorStringHistory = true;
        for (int i = 0; i < n; ++i)
            AppendHistory(other.mErrorStringHistory[i]->Buffer());
    }
    return *this;
}

DezStatus::~DezStatus()
{
    ClearHistory();
}

void DezStatus::Clear()
{
    mCode = eSuccess;
    mErrorString.Clear();
    ClearHistory();
}

void DezStatus::SetCode(EStatusCode code)
{
    // With history on, Clear is skipped because it would destroy the messages collected so far.
    if (!mKeepErrorStringHistory)
        Clear();
    if (code == eSuccess)
    {
        // Success always means success, whatever the history setting; the
        // history keeps the messages set before.
        mCode = eSuccess;
        mErrorString.Clear();
        return;
    }
    // The format passed on is "%s", never empty, so the other overload does not call back here.
    if (const char* text = DefaultMessage(code))
        SetCode(code, "%s", text);
}

void DezStatus::SetCode(EStatusCode code, const char* format, ...)
{
    if (!format || !*format)
    {
        SetCode(code);
        return;
    }
    char buffer[kMessageBufferSize];
    va_list args;
    va_start(args, format);
    // Printing into a local buffer first lets an argument point at the current message, which is
    // replaced only afterwards. The history check sees the cut text, so two messages that differ
    // only past character 4096 count as one.
    int written = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0)
        buffer[0] = 0;
    mCode = code;
    mErrorString = buffer;
    if (mKeepErrorStringHistory && !HistoryHas(buffer))
        AppendHistory(buffer);
}

bool DezStatus::KeepErrorStringHistory(bool keep)
{
    bool previous = mKeepErrorStringHistory;
    mKeepErrorStringHistory = keep;
    if (!keep)
        ClearHistory();
    return previous;
}

void DezStatus::GetErrorStringHistory(DezArray<DezString*>& out) const
{
    const int n = mErrorStringHistory.GetCount();
    std::unordered_set<std::string_view> seen;
    // Walking backwards and keeping the first sight of each text places a repeated message by its
    // latest use: A, B, A gives A, B.
    for (int i = n - 1; i >= 0; --i)
    {
        const char* text = mErrorStringHistory[i]->Buffer();
        if (!seen.insert(std::string_view(text)).second)
            continue;
        DezString* copy = DezNew<DezString>(text);
        out.Add(copy);
    }
}

void DezStatus::ClearHistory()
{
    for (int i = 0, n = mErrorStringHistory.GetCount(); i < n; ++i)
        DezDelete(mErrorStringHistory[i]);
    mErrorStringHistory.Clear();
    DezDelete(mHistoryIndex);
    mHistoryIndex = nullptr;
}

void DezStatus::AppendHistory(const char* text)
{
    // Each entry is a separate heap object, so the index's views into its text stay valid when the
    // pointer array grows.
    DezString* entry = DezNew<DezString>(text);
    try
    {
        mErrorStringHistory.Add(entry);
        if (mHistoryIndex)
            mHistoryIndex->mTexts.insert(std::string_view(entry->Buffer()));
    }
    catch (...)
    {
        // The entry is either not listed or not indexed; drop the index so a
        // later look-up rebuilds it from the list.
        if (mErrorStringHistory.GetCount() == 0 ||
            mErrorStringHistory[mErrorStringHistory.GetCount() - 1] != entry)
            DezDelete(entry);
        DezDelete(mHistoryIndex);
        mHistoryIndex = nullptr;
        throw;
    }
}

bool DezStatus::HistoryHas(const char* text)
{
    const int n = mErrorStringHistory.GetCount();
    if (n < kHistoryIndexThreshold)
    {
        for (int i = 0; i < n; ++i)
            if (strcmp(mErrorStringHistory[i]->Buffer(), text) == 0)
                return true;
        return false;
    }
    // With 7 entries the scan above still runs; at 8 the index is built with room for 16, and from
    // then on AppendHistory keeps it in step.
    if (!mHistoryIndex)
    {
        mHistoryIndex = DezNew<DezStatusHistoryIndex>();
        mHistoryIndex->mTexts.reserve(static_cast<size_t>(n) * 2);
        for (int i = 0; i < n; ++i)
            mHistoryIndex->mTexts.insert(std::string_view(mErrorStringHistory[i]->Buffer()));
    }
    return mHistoryIndex->mTexts.count(std::string_view(text)) != 0;
}

DezStatus* DezStatusGlobal::mStatusPtr = nullptr;
// This object carries no data of its own; it exists so that its destructor frees the status at
// exit.
DezStatusGlobal DezStatusGlobal::sgDezStatusGlobal;

DezStatus* DezStatusGlobal::GetStatus()
{
    if (!mStatusPtr)
        mStatusPtr = DezNew<DezStatus>();
    return mStatusPtr;
}

DezStatusGlobal::~DezStatusGlobal()
{
    DezDelete(mStatusPtr);
    mStatusPtr = nullptr;
}

} // namespace diviva
