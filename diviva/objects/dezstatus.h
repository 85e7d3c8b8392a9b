// Status codes: how the library reports failure.
//
// Functions return false or null and leave a code and a message in a DezStatus
// that the caller passed in or that belongs to the importer, exporter, reader,
// writer or manager concerned. A status may keep a history of the distinct
// messages set on it.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezStatusHistoryIndex;

/// An error code with an optional formatted message and an optional history.
class DezStatus
{
public:
    /// The status codes; every code other than eSuccess is an error.
    enum EStatusCode
    {
        eSuccess = 0,
        eFailure = 1,
        eInsufficientMemory = 2,
        eInvalidParameter = 3,
        eIndexOutOfRange = 4,
        eInvalidPassword = 5,
        eUnsupportedFileVersion = 6,
        eInvalidFile = 7,
        eMalformedScene = 8
    };

    /// Size of the buffer a formatted message is printed into; a message keeps
    /// at most kMessageBufferSize - 1 characters.
    static constexpr size_t kMessageBufferSize = 4097;

    /// Success, empty message, history off.
    DezStatus();
    /// That code with an empty message (no default text), history off.
    explicit DezStatus(EStatusCode code);
    /// Copies the code, the message, the history flag and the history.
    DezStatus(const DezStatus& other);
    /// Makes this status an exact copy of `other`, history included.
    DezStatus& operator=(const DezStatus& other);
    /// A successful status takes over the other's code and message; the other's
    /// history entries are appended to this one's (which turns history on).
    DezStatus& operator+=(const DezStatus& other);
    ~DezStatus();

    /// Success, empty message, history entries destroyed; the history flag stays.
    void Clear();

    /// Sets a code with its default message. eSuccess always leaves the status
    /// at success with an empty message (a kept history is not touched).
    void SetCode(EStatusCode code);
    /// Sets a code with a printf-formatted message cut to 4096 characters; a
    /// null or empty format behaves as SetCode(code).
    void SetCode(EStatusCode code, const char* format, ...) __attribute__((format(printf, 3, 4)));

    /// The current code.
    EStatusCode GetCode() const { return mCode; }
    /// The current message (never null; empty when none).
    const char* GetErrorString() const { return mErrorString.Buffer(); }

    /// Turns the history on or off and returns the previous setting; turning it
    /// off destroys the history.
    bool KeepErrorStringHistory(bool keep);
    /// Appends new copies of the history entries to `out`, newest first, each
    /// distinct text once. The caller owns the copies (free them with DezDelete).
    void GetErrorStringHistory(DezArray<DezString*>& out) const;

private:
    void ClearHistory();
    void AppendHistory(const char* text);
    bool HistoryHas(const char* text);

    EStatusCode mCode;
    DezString mErrorString;
    bool mKeepErrorStringHistory;
    DezArray<DezString*> mErrorStringHistory;
    // Hash index over the history texts, built once the history grows past a
    // few entries so that each new message is checked in constant time.
    DezStatusHistoryIndex* mHistoryIndex;
};

/// One process-wide status for code that has none of its own.
class DezStatusGlobal
{
public:
    /// The global status, created on first use; always the same object.
    static DezStatus* GetStatus();

    /// Destroys the global status at process exit.
    ~DezStatusGlobal();

    static DezStatus* mStatusPtr;
    static DezStatusGlobal sgDezStatusGlobal;
};

} // namespace diviva
