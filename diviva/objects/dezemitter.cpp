/*
 * Keeps each handler on two circular lists, one owned by its emitter and one by its listener,
 * using links stored inside the handler. Registration and binding append to those lists, and
 * dispatch walks the emitter's list. Removal from either side goes through the virtual Discard,
 * which by default destroys the handler and so unlinks it from both.
 */
#include "diviva/objects/dezemitter.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezlistener.h"

namespace diviva
{

namespace
{

// A null mNext marks a link that is on no list, so unlinking twice does nothing.
void Unlink(DezEventHandlerLink& link)
{
    if (!link.mNext)
        return;
    link.mPrev->mNext = link.mNext;
    link.mNext->mPrev = link.mPrev;
    link.mNext = link.mPrev = nullptr;
}

void LinkBefore(DezEventHandlerLink& head, DezEventHandlerLink& link)
{
    // In a circular list the place before the head is the tail, so this appends.
    link.mNext = &head;
    link.mPrev = head.mPrev;
    head.mPrev->mNext = &link;
    head.mPrev = &link;
}

} // namespace

DezEventHandler::DezEventHandler()
{
    mListenerLink.mHandler = this;
    mEmitterLink.mHandler = this;
}

DezEventHandler::~DezEventHandler()
{
    Detach();
}

void DezEventHandler::Discard()
{
    // The destructor calls Detach, so both lists are already consistent when the memory is
    // released.
    DezDelete(this);
}

void DezEventHandler::Detach()
{
    LeaveEmitter();
    Unlink(mListenerLink);
    mListener = nullptr;
}

void DezEventHandler::LeaveEmitter()
{
    if (mEmitter && mEmitterLink.mNext)
    {
        // The emitter points at its first handler: the next one takes its place.
        if (mEmitter->mHandlers == &mEmitterLink)
            mEmitter->mHandlers = mEmitterLink.mNext == &mEmitterLink ? nullptr : mEmitterLink.mNext;
        Unlink(mEmitterLink);
    }
    mEmitter = nullptr;
}

DezEmitter::~DezEmitter()
{
    // Ends only because each Discard takes the handler off the list; an override that skips Detach
    // would loop forever.
    while (mHandlers)
        mHandlers->mHandler->Discard();
}

void DezEmitter::AddListener(DezEventHandler& handler)
{
    handler.LeaveEmitter();
    DezEventHandlerLink& link = handler.mEmitterLink;
    if (!mHandlers)
    {
        link.mNext = link.mPrev = &link;
        mHandlers = &link;
    }
    else
    {
        LinkBefore(*mHandlers, link);
    }
    handler.mEmitter = this;
}

void DezEmitter::RemoveListener(DezEventHandler& handler)
{
    if (handler.mEmitter == this && handler.mEmitterLink.mNext)
        handler.Discard();
}

void DezEmitter::Dispatch(const DezEventBase& event, int typeId) const
{
    // The next link is taken before each call (a handler may remove itself), and the
    // walk ends after the handler that was last when it was reached.
    for (DezEventHandlerLink* link = mHandlers; link;)
    {
        // Compared with the current first link, so with A, B, C the walk still stops after C when
        // A removed itself and B became first.
        DezEventHandlerLink* next = link->mNext == mHandlers ? nullptr : link->mNext;
        if (link->mHandler->GetHandlerEventType() == typeId)
            link->mHandler->FunctionCall(event);
        link = next;
    }
}

DezListener::DezListener()
{
    mHandlers.mNext = mHandlers.mPrev = &mHandlers;
}

DezListener::~DezListener()
{
    while (mHandlers.mNext != &mHandlers)
        mHandlers.mNext->mHandler->Discard();
}

void DezListener::Attach(DezEventHandler& handler)
{
    Unlink(handler.mListenerLink);
    LinkBefore(mHandlers, handler.mListenerLink);
    handler.mListener = this;
}

void DezListener::Unbind(DezEventHandler& handler)
{
    if (handler.mListener == this && handler.mListenerLink.mNext)
        handler.Discard();
}

} // namespace diviva
