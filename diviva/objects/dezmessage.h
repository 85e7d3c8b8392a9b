// Log messages and their publish-and-subscribe channel.
//
// A message (DezMessage) is a set of named values, each stored as the Base64 text of
// its bytes; the value named sClassName holds the message's class name, e.g.
// "DezLogMsg:Error". An emitter (DezMessageEmitter) hands every message it is given
// to each of its listeners (DezMessageListener), in registration order, then
// destroys the message. Each manager owns one emitter.
#pragma once

#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezmap.h"
#include "diviva/objects/dezstring.h"

#include <cstddef>

namespace diviva
{

class DezMessage
{
public:
    /// The value name under which the class name is stored: "DezMessageClass".
    static const char* const sClassName;

    /// No values.
    DezMessage();
    /// Stores the class name under sClassName.
    explicit DezMessage(const char* className);
    DezMessage(const DezMessage&) = delete;
    DezMessage& operator=(const DezMessage&) = delete;

    /// A heap message made through the allocation hooks; ended by Destroy.
    static DezMessage* Create(const char* className);
    /// Runs the destructor and releases the memory (messages made by Create only).
    virtual void Destroy();
    virtual ~DezMessage();
    /// The name of this message type, "DezMessage" here (not the stored class name).
    virtual DezString GetClassName() const;

    /// Store a value under a name that is not present yet (an existing value stays).
    /// A text is stored with its terminating NUL; a null text stores nothing. Numbers
    /// and flags are stored as their text ("%d", shortest round-trip decimal,
    /// "true"/"false"), which is what the matching Get reads.
    DezMessage& Add(const char* name, const char* value);
    DezMessage& Add(const char* name, const void* bytes, int count);
    DezMessage& Add(const char* name, int value);
    DezMessage& Add(const char* name, double value);
    DezMessage& Add(const char* name, bool value);

    /// Base64 text of raw bytes; of a string's characters and its NUL; of the bytes
    /// of an int, a double or a bool as they lie in memory.
    static DezString Serialize(const void* bytes, int count);
    static DezString Serialize(const DezString& value);
    static DezString Serialize(int value);
    static DezString Serialize(double value);
    static DezString Serialize(bool value);

    /// Decodes Base64 text into a new DezMalloc block (freed by the caller with
    /// DezFree) and its byte count. Text that is not Base64 gives false with a null
    /// block and count 0.
    static bool Unserialize(const char* text, void*& bytes, int& count);
    /// Decodes text and keeps the bytes up to the first NUL.
    static bool Unserialize(const char* text, DezString& value);
    /// Decodes text and reads the first 4, 8 or 1 bytes; false, with the value
    /// unchanged, when the text is not Base64 or decodes to fewer bytes.
    static bool Unserialize(const char* text, int& value);
    static bool Unserialize(const char* text, double& value);
    static bool Unserialize(const char* text, bool& value);

    /// The value decoded to text; false when the name is absent.
    bool Get(const char* name, DezString& value) const;
    /// The value's text parsed as a number (C locale, leading blanks skipped, no
    /// digits read as 0) or a flag (true exactly for "true"); false when absent.
    bool Get(const char* name, int& value) const;
    bool Get(const char* name, double& value) const;
    bool Get(const char* name, bool& value) const;
    /// The value's bytes in a new DezMalloc block; false when absent.
    bool Get(const char* name, void*& bytes, int& count) const;

    /// True when the stored class name equals `name`, or one of its ':'-separated
    /// pieces does: "DezLogMsg:Error" is of class "DezLogMsg" and of class "Error".
    bool IsClass(const char* name) const;

private:
    DezMap<DezString, DezString> mValues;
};

/// A receiver of log messages.
class DezMessageListener
{
public:
    virtual ~DezMessageListener();
    /// Handles one message; must not destroy it.
    virtual void ReceiveLogMessage(DezMessage* message) = 0;
    /// Writes the local time as "%Y-%m-%d %H:%M:%S" into the buffer (cut to its size)
    /// and returns the buffer.
    static char* GetTimeStamp(char* buffer, size_t size);
};

/// Hands messages to its listeners; owns every message it is given.
class DezMessageEmitter
{
public:
    DezMessageEmitter() = default;
    DezMessageEmitter(const DezMessageEmitter&) = delete;
    DezMessageEmitter& operator=(const DezMessageEmitter&) = delete;
    /// Frees the listener list; the listeners stay alive.
    virtual ~DezMessageEmitter();

    /// Appends the listener; one added twice is called twice.
    virtual void AddListener(DezMessageListener& listener);
    /// Removes its first registration; nothing when absent.
    virtual void RemoveListener(DezMessageListener& listener);
    virtual int GetListenerCount() const;
    /// The listener at `index`; null outside 0 to count - 1.
    virtual DezMessageListener* GetListener(int index) const;
    /// Dispatches the message, then destroys it (when not null).
    virtual void LogMessage(DezMessage* message);
    /// Gives the message to each listener in registration order.
    virtual void DispatchLogMessage(DezMessage* message);

private:
    DezArray<DezMessageListener*> mListeners;
};

} // namespace diviva
