/*
 * Builds, copies and compares a code with an optional formatted message. The formatting
 * constructors set the code and leave the text to setMsg, the variadic ones by way of a va_list.
 * An absent message is a null pointer, which differs from a present but empty one in comparison
 * though both can read as "".
 */
#include "components/aw/Base/Utility/awutilerror.h"

namespace awUtil
{

Error::Error(int code, const awString::IString& message)
    : fCode(code), fMessage(std::make_unique<awString::IString>(message))
{
}

Error::Error(int code, const char* format, ...) : fCode(code)
{
    va_list args;
    va_start(args, format);
    setMsg(format, args);
    va_end(args);
}

Error::Error(int code, const char* format, va_list args) : fCode(code)
{
    setMsg(format, args);
}

Error::Error(int code, const wchar_t* format, ...) : fCode(code)
{
    va_list args;
    va_start(args, format);
    setMsg(format, args);
    va_end(args);
}

Error::Error(int code, const wchar_t* format, va_list args) : fCode(code)
{
    setMsg(format, args);
}

Error::Error(const Error& other)
    : fCode(other.fCode), fMessage(other.fMessage ? std::make_unique<awString::IString>(*other.fMessage) : nullptr)
{
}

Error& Error::operator=(const Error& other)
{
    if (this != &other)
    {
        // The copy is made before anything changes, so an allocation that throws leaves this error
        // as it was.
        Error copy(other);
        swap(copy);
    }
    return *this;
}

void Error::swap(Error& other)
{
    std::swap(fCode, other.fCode);
    fMessage.swap(other.fMessage);
}

bool Error::operator==(const Error& other) const
{
    if (fCode != other.fCode || hasMessage() != other.hasMessage())
        return false;
    // Both messages are present or both absent by now, so testing one pointer covers both.
    return !fMessage || awString::equal(*fMessage, *other.fMessage);
}

const char* Error::message() const
{
    return fMessage ? fMessage->asMultibyte(awString::kMultibyte) : "";
}

void Error::setMsg(const char* format, va_list args)
{
    // Cleared first, so that a null or empty format ends with no message.
    fMessage.reset();
    if (!format || !*format)
        return;
    auto text = std::make_unique<awString::IString>();
    text->vformat(format, args);
    fMessage = std::move(text);
}

void Error::setMsg(const wchar_t* format, va_list args)
{
    fMessage.reset();
    if (!format || !*format)
        return;
    auto text = std::make_unique<awString::IString>();
    text->vformat(format, args);
    fMessage = std::move(text);
}

} // namespace awUtil
