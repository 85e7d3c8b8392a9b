// Typed events with run-time type ids.
//
// An event class T derives from DezEvent<T> and names itself with a static
// StaticEventName(). Its type id is a small integer handed out at run time from
// that name, the first time the id is asked for: 2 for the first name of the
// process, then 3, 4 ... (0 never names a type). Handlers registered on an emitter
// (dezemitter.h) are called for the events whose type id they handle.
#pragma once

#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezDocument;

/// Base of every event.
class DezEventBase
{
public:
    virtual ~DezEventBase();
    /// The type id of the event's class.
    virtual int GetTypeId() const = 0;
    /// The event class name.
    virtual const char* GetEventName() const = 0;

    /// The id of an event name, handed out on its first request; names compare byte
    /// for byte. Not thread-safe.
    static int GetStaticTypeId(const char* eventName);
};

/// Base of the event class T; T provides `static const char* StaticEventName()`.
template <typename T> class DezEvent : public DezEventBase
{
public:
    using DezEventBase::GetStaticTypeId;

    /// T's type id, asked of the name table once and kept afterwards.
    static int GetStaticTypeId()
    {
        if (smTypeId == 0)
            smTypeId = DezEventBase::GetStaticTypeId(T::StaticEventName());
        return smTypeId;
    }
    int GetTypeId() const override { return GetStaticTypeId(); }
    const char* GetEventName() const override { return T::StaticEventName(); }

    /// T's type id; 0 until first asked for.
    static inline int smTypeId = 0;
};

/// Sent by the DEZ readers before they read into a document.
class DezEventPreImport : public DezEvent<DezEventPreImport>
{
public:
    explicit DezEventPreImport(DezDocument* document) : mDocument(document) {}
    static const char* StaticEventName() { return "DezEventPreImport"; }
    DezDocument* mDocument; ///< the document about to be read
};

/// Sent by the DEZ readers after reading.
class DezEventPostImport : public DezEvent<DezEventPostImport>
{
public:
    static const char* StaticEventName() { return "DezEventPostImport"; }
};

/// Sent by the DEZ 7 reader, on the document being read, for each document the file
/// refers to that it does not hold itself.
class DezEventReferencedDocument : public DezEvent<DezEventReferencedDocument>
{
public:
    static const char* StaticEventName() { return "DezEventReferencedDocument"; }

    DezString mDocumentName;   ///< last name of the document path
    DezString mClassName;      ///< the record's "ObjectType"
    DezString mParentFullName; ///< the path without its last name; empty for a one-name path
    DezString mFilePathUrl;    ///< where the document lives
};

/// Sent by the DEZ writers before writing.
class DezEventPreExport : public DezEvent<DezEventPreExport>
{
public:
    static const char* StaticEventName() { return "DezEventPreExport"; }
};

/// Sent by the DEZ writers after writing.
class DezEventPostExport : public DezEvent<DezEventPostExport>
{
public:
    static const char* StaticEventName() { return "DezEventPostExport"; }
};

} // namespace diviva
