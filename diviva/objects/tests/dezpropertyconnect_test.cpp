// Reference properties and the destruction of connected properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezpropertypage.h"

using namespace diviva;

namespace propconnecttest
{

// Shared by all peers, so it shows the order of events across objects. Tests clear it right before
// the step they examine, since setting up connections adds entries too.
std::vector<std::string> gLog;

// Logs every connection event; refuses disconnect requests or set requests on demand.
class Peer : public DezObject
{
    DEZ_OBJECT_DECLARE(Peer, DezObject)
public:
    bool ConnectNotify(const DezConnectEvent& event) override
    {
        // Logged before the refusal below, so a refused request still leaves its entry. The form
        // is name:type/direction, as in "s2:3/0".
        gLog.push_back(std::string(GetName()) + ":" + std::to_string(event.mType) + "/" +
                       std::to_string(event.mDirection));
        // Only the request can be vetoed here; the later events of a disconnection go on to the
        // parent class.
        if (event.mType == DezConnectEvent::eDisconnectRequest && mRefuseDisconnect)
            return false;
        return ParentClass::ConnectNotify(event);
    }
    bool PropertyNotify(EPropertyNotifyType type, DezProperty& property) override
    {
        // Refuses before the parent class sees the request. Nothing is logged in this method, so
        // gLog holds connection events alone.
        if (type == eSetRequest && mRefuseSet)
            return false;
        return ParentClass::PropertyNotify(type, property);
    }
    bool mRefuseDisconnect = false;
    bool mRefuseSet = false;
};
DEZ_OBJECT_IMPLEMENT(Peer)
Peer::Peer(DezManager& manager, const char* name) : DezObject(manager, name) {}

// A class declaring two reference properties, one of them typed on Peer.
class Holder : public Peer
{
    DEZ_OBJECT_DECLARE(Holder, Peer)
public:
    DezPropertyT<DezObject*> Target;
    DezPropertyT<Peer*> PeerTarget;
    // Static because ConstructProperties() uses it while an object is being created, before a test
    // has the object in hand. It has to be set before Holder::Create() to have an effect.
    static inline DezObject* sDefault = nullptr;

protected:
    void ConstructProperties(bool forceSet) override
    {
        // The parent's properties are declared first, then those of this class.
        ParentClass::ConstructProperties(forceSet);
        Target.StaticInit(this, "Target", sDefault, forceSet, DezPropertyFlags::eAnimatable);
        PeerTarget.StaticInit(this, "PeerTarget", nullptr, forceSet);
    }
};
DEZ_OBJECT_IMPLEMENT(Holder)
Holder::Holder(DezManager& manager, const char* name) : Peer(manager, name) {}

struct PropertyConnect : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        // Peer has to be registered before Holder, whose registration passes Peer::ClassId as its
        // parent. Both ids are stored in statics and are assigned again for each test's new
        // manager.
        Peer::ClassId = mManager->Internal_RegisterDezClass("Peer", DezObject::ClassId, &Peer::Allocate);
        Holder::ClassId = mManager->Internal_RegisterDezClass("Holder", Peer::ClassId, &Holder::Allocate);
        // These statics outlive a test, and sDefault could still point to an object of a manager
        // already destroyed.
        Holder::sDefault = nullptr;
        gLog.clear();
    }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
};

} // namespace propconnecttest
using namespace propconnecttest;

TEST_F(PropertyConnect, ReferencePropertyHoldsItsObjectAsTheOnlySource)
{
    Holder* holder = Holder::Create(mManager, "holder");
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(holder->Target.IsValid());
    EXPECT_TRUE(holder->Target.GetPropertyDataType() == DezReferenceDT);
    EXPECT_TRUE(holder->Target.GetFlag(DezPropertyFlags::eStatic));
    EXPECT_TRUE(holder->Target.GetFlag(DezPropertyFlags::eAnimatable));
    EXPECT_EQ(holder->Target.Get(), nullptr);
    EXPECT_EQ(holder->Target.GetSrcObjectCount(), 0);

    Peer* a = Peer::Create(mManager, "a");
    Peer* b = Peer::Create(mManager, "b");
    EXPECT_TRUE(holder->Target.Set(a));
    EXPECT_EQ(holder->Target.Get(), a);
    // Having a source of its own is what makes a reference property overridden, as writing a value
    // does for other types.
    EXPECT_EQ(holder->Target.GetValueInheritType(), DezPropertyFlags::eOverride);
    EXPECT_EQ(holder->Target.GetHandle().GetConnectionPoint()->GetSrcType(0), DezConnection::eDefault);
    holder->Target = b;
    // Setting replaces instead of adding: b takes the place of a, the count stays 1, and a loses
    // its connection to the property as well.
    EXPECT_EQ(holder->Target.GetSrcObjectCount(), 1);
    EXPECT_EQ(static_cast<DezObject*>(holder->Target), b);
    EXPECT_FALSE(a->mRootProperty.IsConnectedDst(holder->Target));

    // No object to connect: the old one is still taken away.
    EXPECT_FALSE(holder->Target.Set(nullptr));
    EXPECT_EQ(holder->Target.GetSrcObjectCount(), 0);

    // The typed form only sees sources of its class.
    DezObject* plain = mManager->CreateNewObjectFromClassId(DezObject::ClassId, "plain");
    ASSERT_NE(plain, nullptr);
    // A direct connection is not checked against the property's class, so a plain object can
    // become a source. The typed Get() then gives null instead of a wrongly cast pointer.
    ASSERT_TRUE(holder->PeerTarget.ConnectSrcObject(plain));
    EXPECT_EQ(holder->PeerTarget.Get(), nullptr);
    EXPECT_TRUE(holder->PeerTarget.Set(a));
    EXPECT_EQ(holder->PeerTarget.Get(), a);
    // Set() also removed the source that the typed Get() did not show.
    EXPECT_FALSE(holder->PeerTarget.IsConnectedSrcObject(plain));
}

TEST_F(PropertyConnect, ReferenceSetAsksTheOwnerFirst)
{
    Holder* holder = Holder::Create(mManager, "holder");
    Peer* a = Peer::Create(mManager, "a");
    Peer* b = Peer::Create(mManager, "b");
    ASSERT_TRUE(holder->Target.Set(a));
    holder->mRefuseSet = true;
    gLog.clear();
    EXPECT_FALSE(holder->Target.Set(b));
    EXPECT_EQ(holder->Target.Get(), a);
    // The refusal comes before the old source is touched: a stays connected and no connection
    // event is raised. The log was cleared after the first Set(), which had raised its own.
    EXPECT_TRUE(gLog.empty());
}

TEST_F(PropertyConnect, DeclarationConnectsTheDefaultOnlyWhenCreatedOrForced)
{
    Peer* fallback = Peer::Create(mManager, "fallback");
    Holder::sDefault = fallback;
    // The first object of the class writes the class defaults (forced).
    Holder* first = Holder::Create(mManager, "first");
    EXPECT_EQ(first->Target.Get(), fallback);
    // A later object finds the declaration through the class page and keeps its own
    // sources as they are (none).
    Holder* second = Holder::Create(mManager, "second");
    // `first` keeps its default connection to itself: the class page passes on the declaration and
    // its flags, but not the source.
    EXPECT_EQ(second->Target.Get(), nullptr);
    EXPECT_TRUE(second->Target.GetFlag(DezPropertyFlags::eStatic));
    // The default object's relations go with it.
    fallback->Destroy();
    EXPECT_EQ(first->Target.Get(), nullptr);
}

TEST_F(PropertyConnect, DestroySendsTheDisconnectEventsOfEveryConnection)
{
    Peer* owner = Peer::Create(mManager, "owner");
    Peer* s1 = Peer::Create(mManager, "s1");
    Peer* s2 = Peer::Create(mManager, "s2");
    Peer* d1 = Peer::Create(mManager, "d1");
    DezProperty p = DezProperty::Create(owner, DezIntDT, "P");
    DezProperty q = DezProperty::Create(d1, DezIntDT, "Q");
    ASSERT_TRUE(p.ConnectSrcObject(s1));
    ASSERT_TRUE(p.ConnectSrcObject(s2));
    ASSERT_TRUE(p.ConnectDst(q));
    gLog.clear();

    EXPECT_TRUE(p.Destroy());
    EXPECT_FALSE(p.IsValid());
    EXPECT_FALSE(owner->mRootProperty.Find("P").IsValid());
    EXPECT_EQ(s1->mRootProperty.GetDstCount(), 0);
    EXPECT_EQ(s2->mRootProperty.GetDstCount(), 0);
    EXPECT_EQ(q.GetSrcCount(), 0);
    // Sources last first, then the destination; source owner first each time.
    const std::vector<std::string> expected = {
        "s2:3/0",    "owner:3/0", "s2:4/0",    "owner:4/0", "s2:5/0",    "owner:5/0",
        "s1:3/0",    "owner:3/0", "s1:4/0",    "owner:4/0", "s1:5/0",    "owner:5/0",
        "owner:3/1", "d1:3/1",    "owner:4/1", "d1:4/1",    "owner:5/1", "d1:5/1"};
    EXPECT_EQ(gLog, expected);
}

TEST_F(PropertyConnect, RefusedDisconnectionKeepsThePropertyAndThatConnection)
{
    Peer* owner = Peer::Create(mManager, "owner");
    Peer* s1 = Peer::Create(mManager, "s1");
    Peer* s2 = Peer::Create(mManager, "s2");
    DezProperty p = DezProperty::Create(owner, DezIntDT, "P");
    ASSERT_TRUE(p.ConnectSrcObject(s1));
    ASSERT_TRUE(p.ConnectSrcObject(s2));
    s1->mRefuseDisconnect = true;
    gLog.clear();

    // Sources go last first, so s2 is already disconnected when s1 refuses. The failed call does
    // not restore it: P survives with s1 as its only source.
    EXPECT_FALSE(p.Destroy());
    EXPECT_TRUE(p.IsValid());
    EXPECT_EQ(owner->mRootProperty.Find("P"), p);
    EXPECT_TRUE(p.IsConnectedSrcObject(s1));
    EXPECT_FALSE(p.IsConnectedSrcObject(s2));
    // The refused connection got its request and nothing after it.
    EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "s1:3/0"), 1);
    EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "s1:4/0"), 0);

    s1->mRefuseDisconnect = false;
    // A failed Destroy() can be repeated; once s1 agrees, the remaining connection and the
    // property go.
    EXPECT_TRUE(p.Destroy());
    EXPECT_EQ(s1->mRootProperty.GetDstCount(), 0);
}

TEST_F(PropertyConnect, RecursiveDestructionStepsOverAChildThatStays)
{
    Peer* owner = Peer::Create(mManager, "owner");
    Peer* keeper = Peer::Create(mManager, "keeper");
    DezProperty group = DezProperty::Create(owner, DezStringDT, "G");
    DezProperty kept = DezProperty::Create(group, DezIntDT, "kept");
    DezProperty gone = DezProperty::Create(group, DezIntDT, "gone");
    DezProperty::Create(gone, DezIntDT, "leaf");
    ASSERT_TRUE(kept.ConnectSrcObject(keeper));
    keeper->mRefuseDisconnect = true;

    // Under G, "kept" is held by its refusing source while "gone" goes together with its leaf. The
    // walk has to move on past a child that stays, or it would try the same one forever.
    group.DestroyRecursively();
    // The refusing child and its parent stay; everything else went.
    ASSERT_TRUE(owner->mRootProperty.Find("G").IsValid());
    EXPECT_TRUE(group.Find("kept").IsValid());
    EXPECT_FALSE(group.Find("gone").IsValid());
    EXPECT_FALSE(owner->mRootProperty.FindHierarchical("G|gone|leaf").IsValid());
    EXPECT_TRUE(kept.IsConnectedSrcObject(keeper));

    keeper->mRefuseDisconnect = false;
    // Now that the keeper agrees, this removes "kept" but not G itself, which the recursive call
    // after it takes away.
    group.DestroyChildren();
    EXPECT_FALSE(group.GetChild().IsValid());
    group.DestroyRecursively();
    EXPECT_FALSE(owner->mRootProperty.Find("G").IsValid());
}

TEST_F(PropertyConnect, ConnectionsToOwnerlessPagesGoWithTheProperty)
{
    // A page without owning object (as the pages of classes and data types) has
    // nobody to ask: its connections are taken apart without events.
    DezPropertyHandle page = DezPropertyHandle::Create("loose", eDezUndefined);
    DezPropertyHandle loose = page.Add("L", eDezInt);
    Peer* owner = Peer::Create(mManager, "owner");
    DezProperty p = DezProperty::Create(owner, DezIntDT, "P");
    // P is the source of a property on the loose page. P has an owner that logs events, yet
    // destroying it is expected to log nothing, because the other end has nobody to ask.
    ASSERT_TRUE(loose.ConnectSrc(p.GetHandle(), DezConnection::eDefault));
    gLog.clear();
    EXPECT_TRUE(p.Destroy());
    EXPECT_TRUE(gLog.empty());
    EXPECT_EQ(loose.GetSrcCount(nullptr), 0);

    DezProperty q = DezProperty::Create(owner, DezIntDT, "Q");
    ASSERT_TRUE(loose.ConnectSrc(q.GetHandle(), DezConnection::eDefault));
    DezProperty looseProperty(loose);
    // The other way round: now the ownerless property is destroyed and Q, which has an owner,
    // remains. Q must lose its destination, again without an event.
    EXPECT_TRUE(looseProperty.Destroy());
    EXPECT_EQ(q.GetDstCount(), 0);
    EXPECT_TRUE(gLog.empty());
    page.Destroy();
}
