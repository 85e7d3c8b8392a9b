/*
 * Stores named values as Base64 text and passes whole messages to registered listeners. The typed
 * Add overloads turn a number or flag into text, which is encoded with its NUL; the matching Get
 * decodes that text and parses it back. The static Serialize and Unserialize overloads for numbers
 * work on raw memory bytes instead, so the two forms must not be mixed. On the sending side,
 * LogMessage dispatches a message to the listeners and then destroys it.
 */
#include "diviva/objects/dezmessage.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezbase64.h"
#include "diviva/objects/deznumbertext.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace diviva
{

namespace
{

// Base 10, leading blanks skipped, trailing characters ignored, no digits give 0,
// out-of-range values saturate to 64 bits, then the result is cut to 32 bits.
int ParseInt(const char* text)
{
    // The cut keeps the low 32 bits: "4294967297" gives 1, and text far above the 64-bit range
    // saturates to a value whose low half is all ones, giving -1.
    const long long value = DezTextToInteger(text);
    return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}

// Decimal or "inf"/"nan" text in the C locale; no digits give 0, and so does a value
// out of the double range (with its sign).
double ParseDouble(const char* text)
{
    static constexpr DezNumberForm kForm{DezNumberSpace::eC, true, false, true, DezNumberScale::eNearest};
    const DezNumberScan<double> number = DezScanReal(text, kForm);
    return number.ok() ? number.value : std::copysign(0.0, number.value);
}

// Copies the leading sizeof(T) bytes, so T must be trivially copyable. Extra bytes are ignored,
// and `value` is written only on success. The decoded block is freed whether or not it was long
// enough.
template <typename T> bool UnserializeValue(const char* text, T& value)
{
    void* bytes = nullptr;
    int count = 0;
    if (!DezMessage::Unserialize(text, bytes, count))
        return false;
    const bool ok = count >= static_cast<int>(sizeof(T));
    if (ok)
        std::memcpy(&value, bytes, sizeof(T));
    DezFree(bytes);
    return ok;
}

} // namespace

const char* const DezMessage::sClassName = "DezMessageClass";

DezMessage::DezMessage() = default;

DezMessage::DezMessage(const char* className)
{
    // A null class name stores nothing, and IsClass then works with an empty text.
    Add(sClassName, className);
}

DezMessage* DezMessage::Create(const char* className)
{
    return DezNew<DezMessage>(className);
}

void DezMessage::Destroy()
{
    DezDelete(this);
}

DezMessage::~DezMessage() = default;

DezString DezMessage::GetClassName() const
{
    return DezString("DezMessage");
}

DezMessage& DezMessage::Add(const char* name, const char* value)
{
    if (value)
        Add(name, value, static_cast<int>(std::strlen(value) + 1));
    return *this;
}

DezMessage& DezMessage::Add(const char* name, const void* bytes, int count)
{
    DezString key(name ? name : "");
    // The first value under a name wins; checking before Insert also avoids encoding a value that
    // would be dropped. Null or empty bytes still create the name, with an empty text. A null name
    // shares the key "".
    if (!mValues.Find(key))
        mValues.Insert(key, Serialize(bytes, count));
    return *this;
}

DezMessage& DezMessage::Add(const char* name, int value)
{
    char text[16];
    // to_chars writes no NUL, so one byte is held back for it. The longest int, "-2147483648",
    // takes 11 characters.
    auto res = std::to_chars(text, text + sizeof text - 1, value);
    *res.ptr = 0;
    return Add(name, text);
}

DezMessage& DezMessage::Add(const char* name, double value)
{
    char text[32];
    // The shortest round-trip form needs at most 24 characters, as in "-2.2250738585072014e-308",
    // so it fits with its NUL.
    auto res = std::to_chars(text, text + sizeof text - 1, value);
    *res.ptr = 0;
    return Add(name, text);
}

DezMessage& DezMessage::Add(const char* name, bool value)
{
    return Add(name, value ? "true" : "false");
}

DezString DezMessage::Serialize(const void* bytes, int count)
{
    DezString text;
    if (bytes && count > 0)
        DezBase64Encoder::Encode(bytes, count, text);
    return text;
}

DezString DezMessage::Serialize(const DezString& value)
{
    const size_t length = value.GetLen();
    // The NUL makes the count length + 1, which must still fit in an int; a longer string gives an
    // empty text.
    if (length >= static_cast<size_t>(INT_MAX))
        return DezString();
    return Serialize(value.Buffer(), static_cast<int>(length + 1));
}

DezString DezMessage::Serialize(int value)
{
    return Serialize(&value, sizeof value);
}

DezString DezMessage::Serialize(double value)
{
    return Serialize(&value, sizeof value);
}

DezString DezMessage::Serialize(bool value)
{
    return Serialize(&value, sizeof value);
}

bool DezMessage::Unserialize(const char* text, void*& bytes, int& count)
{
    bytes = nullptr;
    count = 0;
    if (!text)
        return false;
    const size_t length = std::strlen(text);
    // Base64 turns 4 characters into at most 3 bytes, so the text length is ample room. The extra
    // byte keeps the request above zero for an empty text.
    void* block = DezMalloc(length + 1);
    const int decoded =
        DezBase64Decoder::Decode(text, block, static_cast<int>(length < INT_MAX ? length + 1 : INT_MAX));
    if (decoded < 0)
    {
        DezFree(block);
        return false;
    }
    bytes = block;
    count = decoded;
    return true;
}

bool DezMessage::Unserialize(const char* text, DezString& value)
{
    void* bytes = nullptr;
    int count = 0;
    if (!Unserialize(text, bytes, count))
        return false;
    const char* chars = static_cast<const char*>(bytes);
    const void* nul = std::memchr(chars, 0, static_cast<size_t>(count));
    // The six bytes of "Error" and its NUL give five characters; without a NUL all `count` bytes
    // are kept.
    value =
        DezString(chars, nul ? static_cast<size_t>(static_cast<const char*>(nul) - chars) : size_t(count));
    DezFree(bytes);
    return true;
}

bool DezMessage::Unserialize(const char* text, int& value)
{
    return UnserializeValue(text, value);
}

bool DezMessage::Unserialize(const char* text, double& value)
{
    return UnserializeValue(text, value);
}

bool DezMessage::Unserialize(const char* text, bool& value)
{
    // Read as a plain byte first, because copying a value other than 0 or 1 into a bool would be
    // undefined; any non-zero byte counts as true.
    unsigned char byte = 0;
    if (!UnserializeValue(text, byte))
        return false;
    value = byte != 0;
    return true;
}

bool DezMessage::Get(const char* name, DezString& value) const
{
    const auto* record = mValues.Find(DezString(name ? name : ""));
    if (!record)
        return false;
    DezString text;
    // A name that is present but does not decode still returns true, with an empty text. The
    // numeric Get overloads built on this one then report 0, and the flag one false.
    if (!Unserialize(record->GetValue().Buffer(), text))
        text.Clear();
    value = text;
    return true;
}

bool DezMessage::Get(const char* name, int& value) const
{
    DezString text;
    if (!Get(name, text))
        return false;
    value = ParseInt(text.Buffer());
    return true;
}

bool DezMessage::Get(const char* name, double& value) const
{
    DezString text;
    if (!Get(name, text))
        return false;
    value = ParseDouble(text.Buffer());
    return true;
}

bool DezMessage::Get(const char* name, bool& value) const
{
    DezString text;
    if (!Get(name, text))
        return false;
    value = text == "true";
    return true;
}

bool DezMessage::Get(const char* name, void*& bytes, int& count) const
{
    const auto* record = mValues.Find(DezString(name ? name : ""));
    if (!record)
        return false;
    // Also false when the stored text does not decode; on success the caller must release the
    // block with DezFree.
    return Unserialize(record->GetValue().Buffer(), bytes, count);
}

// For the stored name "DezLogMsg:Error" and `name` "Error", the whole text differs, the first
// piece fails on length (9 against 5) and the second matches. A `name` that itself contains ':'
// can match only the whole text. A null `name` counts as "", which matches a message without a
// class name.
bool DezMessage::IsClass(const char* name) const
{
    if (!name)
        name = "";
    DezString stored;
    Get(sClassName, stored);
    if (stored == name)
        return true;
    const size_t nameLength = std::strlen(name);
    // Pieces between ':' separators; empty pieces are skipped.
    const char* p = stored.Buffer();
    while (*p)
    {
        const char* sep = std::strchr(p, ':');
        const size_t length = sep ? static_cast<size_t>(sep - p) : std::strlen(p);
        if (length > 0 && length == nameLength && std::memcmp(p, name, length) == 0)
            return true;
        if (!sep)
            break;
        p = sep + 1;
    }
    return false;
}

DezMessageListener::~DezMessageListener() = default;

char* DezMessageListener::GetTimeStamp(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return buffer;
    const time_t now = time(nullptr);
    struct tm local;
    // strftime returns 0 when the stamp's 19 characters and NUL do not fit, and leaves the
    // buffer's content unspecified, so it is rewritten below. A size of 11 then keeps just the
    // date.
    if (!localtime_r(&now, &local) || strftime(buffer, size, "%Y-%m-%d %H:%M:%S", &local) == 0)
    {
        // Too small a buffer: keep what fits of the stamp, always terminated.
        char full[32] = "";
        if (localtime_r(&now, &local))
            strftime(full, sizeof full, "%Y-%m-%d %H:%M:%S", &local);
        std::strncpy(buffer, full, size - 1);
        buffer[size - 1] = 0;
    }
    return buffer;
}

DezMessageEmitter::~DezMessageEmitter() = default;

void DezMessageEmitter::AddListener(DezMessageListener& listener)
{
    mListeners.Add(&listener);
}

void DezMessageEmitter::RemoveListener(DezMessageListener& listener)
{
    mListeners.RemoveIt(&listener);
}

int DezMessageEmitter::GetListenerCount() const
{
    return mListeners.GetCount();
}

DezMessageListener* DezMessageEmitter::GetListener(int index) const
{
    return index >= 0 && index < mListeners.GetCount() ? mListeners.GetAt(index) : nullptr;
}

void DezMessageEmitter::LogMessage(DezMessage* message)
{
    // Listeners are called even for a null message. The message is destroyed right after this, so
    // a listener must not keep the pointer.
    DispatchLogMessage(message);
    if (message)
        message->Destroy();
}

void DezMessageEmitter::DispatchLogMessage(DezMessage* message)
{
    // The count is read afresh: a listener may change the list while it is called.
    for (int i = 0; i < GetListenerCount(); ++i)
    {
        // GetListener checks the index again, so a list that shrank meanwhile gives null rather
        // than a stale entry. A listener appended during the loop is reached in the same pass.
        if (DezMessageListener* listener = GetListener(i))
            listener->ReceiveLogMessage(message);
    }
}

} // namespace diviva
