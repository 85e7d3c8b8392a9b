// DezListener: the receiving side of typed events, owner of its handlers.
//
// A listener binds its member functions to emitters; each binding is a handler that
// lives until it is unbound, removed from its emitter, or either side is destroyed.
#pragma once

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezemitter.h"

namespace diviva
{

class DezListener
{
public:
    /// An empty handler list.
    DezListener();
    DezListener(const DezListener&) = delete;
    DezListener& operator=(const DezListener&) = delete;
    /// Discards every handler still bound, first to last.
    virtual ~DezListener();

    /// Registers on the emitter a handler that calls `method` of this listener (of
    /// class ListenerT) for every event of type EventT. Returns the handler.
    template <typename EventT, typename ListenerT>
    DezEventHandler* Bind(DezEmitter& emitter, void (ListenerT::*method)(const EventT&));

    /// Discards the handler when it is bound to this listener; otherwise nothing.
    void Unbind(DezEventHandler& handler);

    /// True when no handler is bound.
    bool IsEmpty() const { return mHandlers.mNext == &mHandlers; }

private:
    friend class DezEventHandler;
    void Attach(DezEventHandler& handler);

    DezEventHandlerLink mHandlers;
};

/// A handler that calls a member function of its listener.
template <typename EventT, typename ListenerT> class DezMemberFuncEventHandler : public DezEventHandler
{
public:
    using Method = void (ListenerT::*)(const EventT&);
    DezMemberFuncEventHandler(ListenerT& listener, Method method) : mTarget(listener), mMethod(method) {}

    int GetHandlerEventType() const override { return EventT::GetStaticTypeId(); }
    void FunctionCall(const DezEventBase& event) override
    {
        (mTarget.*mMethod)(static_cast<const EventT&>(event));
    }

private:
    ListenerT& mTarget;
    Method mMethod;
};

template <typename EventT, typename ListenerT>
DezEventHandler* DezListener::Bind(DezEmitter& emitter, void (ListenerT::*method)(const EventT&))
{
    auto* handler =
        DezNew<DezMemberFuncEventHandler<EventT, ListenerT>>(static_cast<ListenerT&>(*this), method);
    Attach(*handler);
    emitter.AddListener(*handler);
    return handler;
}

} // namespace diviva
