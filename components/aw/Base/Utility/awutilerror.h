// The result value of the aw file operations: a signed code (0 success) and an
// optional message.
#pragma once

#include <cstdarg>
#include <memory>

#include "components/aw/Base/Utility/awstring.h"

namespace awUtil
{

class Error
{
public:
    Error() = default;                                   ///< code 0, no message
    Error(int code, const awString::IString& message);   ///< a copy of the message (present even when empty)
    Error(int code, const char* format, ...);            ///< the filled byte format; null or empty: no message
    Error(int code, const char* format, va_list args);   ///< the same from an argument list
    Error(int code, const wchar_t* format, ...);         ///< the filled wide format; null or empty: no message
    Error(int code, const wchar_t* format, va_list args); ///< the same from an argument list
    explicit Error(int code) : fCode(code) {}            ///< a code without message
    Error(const Error& other);                           ///< copies code and message
    Error& operator=(const Error& other);                ///< copies, then swaps
    virtual ~Error() = default;                          ///< frees the message

    void swap(Error& other);                             ///< exchanges code and message
    bool operator==(const Error& other) const;           ///< equal codes and equal (or both absent) messages
    bool operator!=(const Error& other) const { return !(*this == other); } ///< not ==
    int code() const { return fCode; }                   ///< the code
    bool hasMessage() const { return fMessage != nullptr; } ///< a message is present
    /// The message in the locale's multibyte form, or "" without one; owned by the error.
    const char* message() const;
    void setMsg(const char* format, va_list args);       ///< replaces the message from a byte format
    void setMsg(const wchar_t* format, va_list args);    ///< replaces the message from a wide format

    int fCode = 0; ///< the code; callers read it directly

private:
    std::unique_ptr<awString::IString> fMessage;
};

} // namespace awUtil
