/*
 * Checks how events travel from an emitter to the member functions of listeners. Bind creates a
 * handler that sits in two lists at once, the emitter's and the listener's, and Emit calls the
 * handlers whose event type matches, in the order they were added. Most of the tests write each
 * call into a shared log and compare it at the end, so a missing, extra or misplaced call shows
 * up. The rest is about lifetime: either side may let go or die first, and the other must not keep
 * a dangling handler.
 */
#include "diviva/objects/dezemitter.h"
#include "diviva/objects/dezevent.h"
#include "diviva/objects/dezlistener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace diviva;

namespace
{
// The event passes itself as template argument, so each event class has its own smTypeId;
// StaticEventName supplies the name under which the id is looked up.
class PingEvent : public DezEvent<PingEvent>
{
public:
    explicit PingEvent(int value) : mValue(value) {}
    static const char* StaticEventName() { return "PingEvent"; }
    int mValue;
};

class PongEvent : public DezEvent<PongEvent>
{
public:
    static const char* StaticEventName() { return "PongEvent"; }
};

class Recorder : public DezListener
{
public:
    explicit Recorder(std::vector<std::string>& log, const char* tag) : mLog(log), mTag(tag) {}
    void OnPing(const PingEvent& e) { mLog.push_back(mTag + "ping" + std::to_string(e.mValue)); }
    void OnPong(const PongEvent&) { mLog.push_back(mTag + "pong"); }
    // Unbinds the handler through which it is being called, so Emit has to cope with its current
    // handler leaving the list. The listener itself stays alive.
    void OnPingOnce(const PingEvent&)
    {
        mLog.push_back(mTag + "once");
        Unbind(*mSelf);
    }
    // Has to be set from the result of Bind before the first Emit, since OnPingOnce dereferences
    // it.
    DezEventHandler* mSelf = nullptr;

private:
    std::vector<std::string>& mLog;
    std::string mTag;
};
} // namespace

// The expected numbers hold only if nothing in the process has asked for an event id before this
// test.
TEST(DezEvent, TypeIdsHandedOutFromTwoInRequestOrder)
{
    // Zero means no id has been requested yet; the class gets one on first use, below.
    EXPECT_EQ(PingEvent::smTypeId, 0);
    EXPECT_EQ(DezEventBase::GetStaticTypeId("First"), 2);
    EXPECT_EQ(DezEventBase::GetStaticTypeId("Second"), 3);
    // A known name gives its old id again and uses up no number, which is why PingEvent gets 4
    // next.
    EXPECT_EQ(DezEventBase::GetStaticTypeId("First"), 2);

    PingEvent ping(1);
    EXPECT_EQ(ping.GetTypeId(), 4);
    EXPECT_EQ(PingEvent::smTypeId, 4);
    EXPECT_STREQ(ping.GetEventName(), "PingEvent");
    // Later calls return the stored id without asking the table: the next name gets 5.
    EXPECT_EQ(PingEvent::GetStaticTypeId(), 4);
    EXPECT_EQ(DezEventBase::GetStaticTypeId("Third"), 5);
    // The id stored in the class and the one in the name table agree.
    EXPECT_EQ(DezEventBase::GetStaticTypeId("PingEvent"), 4);

    DezEventPreImport pre(nullptr);
    EXPECT_STREQ(pre.GetEventName(), "DezEventPreImport");
    EXPECT_EQ(pre.GetTypeId(), 6);
    EXPECT_STREQ(DezEventPostExport().GetEventName(), "DezEventPostExport");
}

TEST(DezEmitter, EmptyEmitterSendsNothingAndKeepsNoList)
{
    DezEmitter emitter;
    emitter.Emit(PingEvent(1));
    EXPECT_EQ(emitter.GetHandlerList(), nullptr);
    EXPECT_TRUE(emitter.IsEmpty());
}

TEST(DezEmitter, HandlersOfTheEventTypeCalledInRegistrationOrder)
{
    std::vector<std::string> log;
    DezEmitter emitter;
    Recorder a(log, "a"), b(log, "b");
    b.Bind(emitter, &Recorder::OnPing);
    a.Bind(emitter, &Recorder::OnPong);
    a.Bind(emitter, &Recorder::OnPing);
    emitter.Emit(PingEvent(7));
    emitter.Emit(PongEvent());
    // b was bound first, so it comes before a. The OnPong handler bound between them is skipped
    // for the ping and called for the pong.
    EXPECT_EQ(log, (std::vector<std::string>{"bping7", "aping7", "apong"}));
}

TEST(DezEmitter, RemovalUnbindingAndDestructionEndHandlersOnBothSides)
{
    std::vector<std::string> log;
    Recorder stranger(log, "s");
    DezEmitter other;
    DezEventHandler* foreign = stranger.Bind(other, &Recorder::OnPing);
    {
        DezEmitter emitter;
        Recorder a(log, "a");
        DezEventHandler* h1 = a.Bind(emitter, &Recorder::OnPing);
        DezEventHandler* h2 = a.Bind(emitter, &Recorder::OnPing);
        EXPECT_EQ(h1->GetListener(), &a);
        EXPECT_EQ(h1->GetEmitter(), &emitter);

        // Handlers registered elsewhere or bound to another listener are left alone.
        emitter.RemoveListener(*foreign);
        a.Unbind(*foreign);
        other.Emit(PingEvent(0));
        // The foreign handler still answers its own emitter, so neither call above touched it.
        EXPECT_EQ(log, std::vector<std::string>{"sping0"});

        // Letting go from the emitter's side ends h1 alone; h2 still delivers ping 1. h1 must not
        // be used after this.
        emitter.RemoveListener(*h1);
        emitter.Emit(PingEvent(1));
        // Letting go from the listener's side ends the last handler, so both lists are now empty
        // and ping 2 reaches nobody.
        a.Unbind(*h2);
        emitter.Emit(PingEvent(2));
        EXPECT_TRUE(a.IsEmpty());
        EXPECT_TRUE(emitter.IsEmpty());
        // With its last handler gone, the emitter reports no list again, just like one that never
        // had a handler.
        EXPECT_EQ(emitter.GetHandlerList(), nullptr);

        // The emitter dies first: the listener's list is emptied.
        Recorder b(log, "b");
        {
            DezEmitter shortLived;
            b.Bind(shortLived, &Recorder::OnPing);
            EXPECT_FALSE(b.IsEmpty());
        }
        EXPECT_TRUE(b.IsEmpty());

        // The listener dies first: its handlers leave the emitter.
        {
            Recorder c(log, "c");
            c.Bind(emitter, &Recorder::OnPing);
        }
        EXPECT_TRUE(emitter.IsEmpty());
        emitter.Emit(PingEvent(3));
    }
    // Pings 2 and 3 left no trace, because no handler was registered when they were sent.
    EXPECT_EQ(log, (std::vector<std::string>{"sping0", "aping1"}));
}

TEST(DezEmitter, HandlerMayRemoveItselfWhileCalled)
{
    std::vector<std::string> log;
    DezEmitter emitter;
    Recorder a(log, "a");
    // Bound first, so its removal happens while another handler is still waiting for the same
    // event.
    a.mSelf = a.Bind(emitter, &Recorder::OnPingOnce);
    a.Bind(emitter, &Recorder::OnPing);
    emitter.Emit(PingEvent(1));
    emitter.Emit(PingEvent(2));
    EXPECT_EQ(log, (std::vector<std::string>{"aonce", "aping1", "aping2"}));
}

namespace
{
// A handler whose storage its owner keeps: let go of, it only leaves both lists.
class OwnedHandler : public DezEventHandler
{
public:
    // Emit compares this with the id of the event, and the cast in FunctionCall relies on that
    // match.
    int GetHandlerEventType() const override { return PingEvent::GetStaticTypeId(); }
    void FunctionCall(const DezEventBase& event) override
    {
        mSeen.push_back(static_cast<const PingEvent&>(event).mValue);
    }
    std::vector<int> mSeen;
    int mDiscarded = 0;

protected:
    // Called when an emitter lets go of the handler. These handlers live in an array of the test,
    // so they must be unlinked here and not deleted.
    void Discard() override
    {
        ++mDiscarded;
        Detach();
    }
};
} // namespace

TEST(DezEmitter, FirstLastAndOnlyHandlersLeaveInAnyOrder)
{
    std::vector<std::string> log;
    DezEmitter emitter;
    Recorder a(log, "a"), b(log, "b"), c(log, "c");
    DezEventHandler* ha = a.Bind(emitter, &Recorder::OnPing);
    DezEventHandler* hb = b.Bind(emitter, &Recorder::OnPing);
    DezEventHandler* hc = c.Bind(emitter, &Recorder::OnPing);
    emitter.RemoveListener(*ha); // the first
    emitter.Emit(PingEvent(1));
    emitter.RemoveListener(*hc); // the last
    emitter.Emit(PingEvent(2));
    // A handler bound anew goes to the end of the list, so ping 3 reaches b before a.
    a.Bind(emitter, &Recorder::OnPing);
    emitter.Emit(PingEvent(3));
    b.Unbind(*hb);
    emitter.Emit(PingEvent(4));
    EXPECT_EQ(log, (std::vector<std::string>{"bping1", "cping1", "bping2", "bping3", "aping3", "aping4"}));

    // Moving a handler to another emitter keeps its listener and leaves the first emitter.
    DezEmitter other;
    DezEventHandler* moved = c.Bind(emitter, &Recorder::OnPing);
    // The handler is still in the first emitter's list here. Adding it elsewhere has to unlink it
    // there, or ping 5 would reach c too.
    other.AddListener(*moved);
    EXPECT_EQ(moved->GetEmitter(), &other);
    EXPECT_EQ(moved->GetListener(), &c);
    log.clear();
    emitter.Emit(PingEvent(5));
    other.Emit(PingEvent(6));
    EXPECT_EQ(log, (std::vector<std::string>{"aping5", "cping6"}));

    // The first handler removing itself while called: the others are still called.
    Recorder d(log, "d");
    DezEmitter third;
    d.mSelf = d.Bind(third, &Recorder::OnPingOnce);
    d.Bind(third, &Recorder::OnPing);
    log.clear();
    third.Emit(PingEvent(7));
    third.Emit(PingEvent(8));
    EXPECT_EQ(log, (std::vector<std::string>{"donce", "dping7", "dping8"}));
}

TEST(DezEmitter, HandlerKeptByItsOwnerIsDetachedNotDestroyed)
{
    // Declared before the emitter so that the handlers outlive it and can be examined after its
    // death.
    OwnedHandler kept[3];
    {
        DezEmitter emitter;
        for (OwnedHandler& handler : kept)
            emitter.AddListener(handler);
        emitter.Emit(PingEvent(1));
        emitter.RemoveListener(kept[1]);
        emitter.Emit(PingEvent(2));
        EXPECT_EQ(kept[1].GetEmitter(), nullptr);
    }
    // The emitter let go of the remaining two as it died; each is alone and reusable.
    EXPECT_EQ(kept[0].mSeen, (std::vector<int>{1, 2}));
    EXPECT_EQ(kept[1].mSeen, (std::vector<int>{1}));
    EXPECT_EQ(kept[2].mSeen, (std::vector<int>{1, 2}));
    for (const OwnedHandler& handler : kept)
    {
        // One call each: RemoveListener made it for the middle handler, the emitter's destructor
        // for the other two.
        EXPECT_EQ(handler.mDiscarded, 1);
        EXPECT_EQ(handler.GetEmitter(), nullptr);
    }
    DezEmitter again;
    again.AddListener(kept[2]);
    again.Emit(PingEvent(3));
    EXPECT_EQ(kept[2].mSeen, (std::vector<int>{1, 2, 3}));
}
