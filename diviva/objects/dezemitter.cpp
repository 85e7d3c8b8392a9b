#include "diviva/objects/dezemitter.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezlistener.h"

namespace diviva
{

namespace
{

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
    Unlink(mEmitterLink);
    Unlink(mListenerLink);
    mEmitter = nullptr;
    mListener = nullptr;
}

DezEmitter::~DezEmitter()
{
    if (!mHandlers)
        return;
    while (mHandlers->mNext != mHandlers)
        DezDelete(mHandlers->mNext->mHandler);
    DezDelete(mHandlers);
    mHandlers = nullptr;
}

void DezEmitter::AddListener(DezEventHandler& handler)
{
    if (!mHandlers)
    {
        mHandlers = DezNew<DezEventHandlerLink>();
        mHandlers->mNext = mHandlers->mPrev = mHandlers;
    }
    Unlink(handler.mEmitterLink);
    LinkBefore(*mHandlers, handler.mEmitterLink);
    handler.mEmitter = this;
}

void DezEmitter::RemoveListener(DezEventHandler& handler)
{
    if (handler.mEmitter == this && handler.mEmitterLink.mNext)
        DezDelete(&handler);
}

void DezEmitter::Dispatch(const DezEventBase& event, int typeId) const
{
    for (DezEventHandlerLink* link = mHandlers->mNext; link != mHandlers;)
    {
        DezEventHandlerLink* next = link->mNext;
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
        DezDelete(mHandlers.mNext->mHandler);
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
        DezDelete(&handler);
}

} // namespace diviva
