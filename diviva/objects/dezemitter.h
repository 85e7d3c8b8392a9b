// DezEmitter and DezEventHandler: the sending side of typed events.
//
// An emitter keeps its handlers in a circular doubly linked list of links held in the
// handlers themselves; the emitter points at the first one, so an emitter costs a
// pointer and registering a handler allocates nothing. Each handler handles one event
// type and belongs to one listener (dezlistener.h) and at most one emitter; it is
// linked into both lists and is discarded (see Discard) when it is removed from
// either, or when either of them is destroyed.
#pragma once

#include "diviva/objects/dezevent.h"

namespace diviva
{

class DezEmitter;
class DezEventHandler;
class DezListener;

/// One link of a handler list; a listener's head link has no handler.
struct DezEventHandlerLink
{
    DezEventHandlerLink* mNext = nullptr;
    DezEventHandlerLink* mPrev = nullptr;
    DezEventHandler* mHandler = nullptr;
};

/// A handler of one event type. Usually a heap object made through the allocation
/// hooks (DezNew) and destroyed with DezDelete, which unlinks it from both lists.
class DezEventHandler
{
public:
    DezEventHandler(const DezEventHandler&) = delete;
    DezEventHandler& operator=(const DezEventHandler&) = delete;
    /// Leaves its emitter's and its listener's lists.
    virtual ~DezEventHandler();

    /// The type id of the events it handles.
    virtual int GetHandlerEventType() const = 0;
    /// Handles one event of that type.
    virtual void FunctionCall(const DezEventBase& event) = 0;

    /// The listener it is bound to, the emitter it is registered on; null when none.
    DezListener* GetListener() const { return mListener; }
    DezEmitter* GetEmitter() const { return mEmitter; }

protected:
    DezEventHandler();

    /// Called when its emitter or listener lets go of it (removal, unbinding, or the
    /// destruction of either side). The base destroys it with DezDelete; a handler
    /// whose storage belongs to someone else overrides this to leave both lists
    /// (Detach) and stay alive.
    virtual void Discard();
    /// Leaves its emitter's and its listener's lists; the handler stays alive.
    void Detach();

private:
    friend class DezEmitter;
    friend class DezListener;
    void LeaveEmitter();

    DezEventHandlerLink mListenerLink;
    DezEventHandlerLink mEmitterLink;
    DezListener* mListener = nullptr;
    DezEmitter* mEmitter = nullptr;
};

/// Holds handlers and sends events to them.
class DezEmitter
{
public:
    DezEmitter() = default;
    DezEmitter(const DezEmitter&) = delete;
    DezEmitter& operator=(const DezEmitter&) = delete;
    /// Discards every handler still registered, first to last.
    ~DezEmitter();

    /// Appends the handler (leaving any emitter it was registered on).
    void AddListener(DezEventHandler& handler);
    /// Discards the handler when it is registered here; otherwise nothing.
    void RemoveListener(DezEventHandler& handler);

    /// Calls, in registration order, every handler of the event's type. A handler
    /// may remove itself while it is called, but not another handler.
    void Emit(const DezEventBase& event) const
    {
        if (mHandlers)
            Dispatch(event, event.GetTypeId());
    }

    /// True when no handler is registered.
    bool IsEmpty() const { return !mHandlers; }
    /// The link of the first handler; null when no handler is registered.
    const DezEventHandlerLink* GetHandlerList() const { return mHandlers; }

private:
    friend class DezEventHandler;
    void Dispatch(const DezEventBase& event, int typeId) const;

    /// The first handler's link (the last one is its mPrev); null when none.
    DezEventHandlerLink* mHandlers = nullptr;
};

} // namespace diviva
