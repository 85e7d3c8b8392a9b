// The connection protocol between properties and objects, criteria and document membership.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatyperegistry.h"
#include "diviva/objects/deziteratorsrc.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezobject.h"
#include "diviva/scenegraph/dezscene.h"

using namespace diviva;

namespace connecttest
{

// Records every connection event it receives and refuses requests on demand.
class Recorder : public DezObject
{
    DEZ_OBJECT_DECLARE(Recorder, DezObject)
public:
    // Logs before it decides, so a refused request still shows in the log. An entry reads
    // name:type/direction; "src:0/0" is src receiving a connect request made from the
    // destination's side.
    bool ConnectNotify(const DezConnectEvent& event) override
    {
        sLog.push_back(std::string(GetName()) + ":" + std::to_string(event.mType) + "/" +
                       std::to_string(event.mDirection));
        // Only the two request types can be refused. The other events go on to the parent class,
        // as do requests that are accepted.
        if ((event.mType == DezConnectEvent::eConnectRequest ||
             event.mType == DezConnectEvent::eDisconnectRequest) &&
            mRefuse)
            return false;
        return ParentClass::ConnectNotify(event);
    }
    bool mRefuse = false;
    // One log for all recorders, because the tests compare the order of events across objects. It
    // outlives a test, so SetUp clears it, and tests clear it again once their objects are in
    // place.
    static inline std::vector<std::string> sLog;
};
DEZ_OBJECT_IMPLEMENT(Recorder)
Recorder::Recorder(DezManager& manager, const char* name) : DezObject(manager, name) {}

// Adds no behaviour; it gives the criteria tests a class below Recorder.
class Derived : public Recorder
{
    DEZ_OBJECT_DECLARE(Derived, Recorder)
};
DEZ_OBJECT_IMPLEMENT(Derived)
Derived::Derived(DezManager& manager, const char* name) : Recorder(manager, name) {}

struct ConnectTest : ::testing::Test
{
    void SetUp() override
    {
        mManager = DezManager::Create();
        // Recorder goes first, since Derived passes Recorder::ClassId as its parent.
        Recorder::ClassId =
            mManager->Internal_RegisterDezClass("Recorder", DezObject::ClassId, &Recorder::Allocate);
        Derived::ClassId =
            mManager->Internal_RegisterDezClass("Derived", Recorder::ClassId, &Derived::Allocate);
        Recorder::sLog.clear();
    }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
};

} // namespace connecttest
using namespace connecttest;

TEST_F(ConnectTest, ConnectSendsRequestBeforeAfterSourceOwnerFirst)
{
    Recorder* dst = Recorder::Create(mManager, "dst");
    Recorder* src = Recorder::Create(mManager, "src");
    Recorder::sLog.clear();
    ASSERT_TRUE(dst->ConnectSrcObject(src, DezConnection::eNone));
    // Types 0, 1 and 2 are request, before and after. Each stage reaches the source and then the
    // destination before the next stage starts.
    const std::vector<std::string> expected = {"src:0/0", "dst:0/0", "src:1/0",
                                               "dst:1/0", "src:2/0", "dst:2/0"};
    EXPECT_EQ(Recorder::sLog, expected);
    // The connection was asked for with eNone and is stored as eDefault.
    EXPECT_EQ(dst->mRootProperty.GetHandle().GetConnectionPoint()->GetSrcType(0), DezConnection::eDefault);
    Recorder::sLog.clear();
    ASSERT_TRUE(src->DisconnectDstObject(dst));
    // Types 3, 4 and 5 are the same stages for a disconnection. The direction is 1 because the
    // call was made on the source this time.
    const std::vector<std::string> undone = {"src:3/1", "dst:3/1", "src:4/1",
                                             "dst:4/1", "src:5/1", "dst:5/1"};
    EXPECT_EQ(Recorder::sLog, undone);
}

TEST_F(ConnectTest, RefusedRequestSendsNoLaterEvent)
{
    Recorder* dst = Recorder::Create(mManager, "dst");
    Recorder* src = Recorder::Create(mManager, "src");
    dst->mRefuse = true;
    Recorder::sLog.clear();
    EXPECT_FALSE(dst->ConnectSrcObject(src));
    // The source is asked first and agrees, then the destination refuses. No before or after event
    // follows, and the list stays empty.
    const std::vector<std::string> expected = {"src:0/0", "dst:0/0"};
    EXPECT_EQ(Recorder::sLog, expected);
    EXPECT_EQ(dst->GetSrcObjectCount(), 0);
    dst->mRefuse = false;
    ASSERT_TRUE(dst->ConnectSrcObject(src));
    src->mRefuse = true;
    // Either end can refuse: here it is the source, and the connection remains.
    EXPECT_FALSE(dst->DisconnectSrcObject(src));
    EXPECT_TRUE(dst->IsConnectedSrcObject(src));
    src->mRefuse = false;
}

TEST_F(ConnectTest, DisconnectAllSrcGoesFromLastToFirst)
{
    Recorder* dst = Recorder::Create(mManager, "dst");
    // Creating an object with a container connects it as a source, so the list becomes a, b, c in
    // this order.
    Recorder* a = Recorder::Create(dst, "a");
    Recorder* b = Recorder::Create(dst, "b");
    Recorder* c = Recorder::Create(dst, "c");
    (void)a;
    (void)b;
    (void)c;
    Recorder::sLog.clear();
    EXPECT_TRUE(dst->mRootProperty.DisconnectAllSrc());
    std::vector<std::string> order;
    // Keeps one entry for each broken connection: the after event, type 5, of the source. Entries
    // of dst start with 'd' and are dropped, which works because no source name starts with that
    // letter.
    for (const std::string& entry : Recorder::sLog)
        if (entry.find(":5/") != std::string::npos && entry[0] != 'd')
            order.push_back(entry.substr(0, 1));
    EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(dst->GetSrcObjectCount(), 0);
}

TEST_F(ConnectTest, ObjectAndPropertyCountsAndFinds)
{
    Recorder* dst = Recorder::Create(mManager, "dst");
    Recorder* a = Recorder::Create(dst, "a");
    Derived* d = Derived::Create(dst, "d");
    Recorder* third = Recorder::Create(mManager, "third");
    DezProperty p = DezProperty::Create(third, DezDoubleDT, "Weight");
    // Connects a property of another object, not the object itself, so it adds to the property
    // count and leaves the object count at two.
    ASSERT_TRUE(dst->mRootProperty.ConnectSrcProperty(p));
    EXPECT_EQ(dst->GetSrcObjectCount(), 2);
    EXPECT_EQ(dst->mRootProperty.GetSrcPropertyCount(), 1);
    // Two objects and one property; the general count takes both kinds.
    EXPECT_EQ(dst->mRootProperty.GetSrcCount(), 3);
    EXPECT_EQ(dst->mRootProperty.GetSrcProperty(0), p);
    EXPECT_EQ(dst->mRootProperty.FindSrcProperty("Weight", 0), p);
    EXPECT_EQ(dst->FindSrcObject("d"), d);
    // The second argument is the index where the search starts. "a" is at index 0, so starting at
    // 1 misses it.
    EXPECT_EQ(dst->FindSrcObject("a", 1), nullptr);
    EXPECT_EQ(dst->FindSrcObject("a", 0), a);
    EXPECT_EQ(dst->GetSrcObjectCount<Derived>(), 1);
    EXPECT_EQ(dst->GetSrcObject<Derived>(0), d);
    // ObjectType accepts classes below the one given and so finds a and d; ObjectTypeStrict drops
    // d.
    EXPECT_EQ(dst->GetSrcObjectCount(DezCriteria::ObjectType(Recorder::ClassId)), 2);
    EXPECT_EQ(dst->GetSrcObjectCount(DezCriteria::ObjectTypeStrict(Recorder::ClassId)), 1);
    // The object query looks among objects only, so the negation leaves just a.
    EXPECT_EQ(dst->GetSrcObjectCount(!DezCriteria::ObjectType(Derived::ClassId)), 1);
    // A property's count of the negation includes child properties.
    EXPECT_EQ(dst->mRootProperty.GetSrcCount(!DezCriteria::ObjectType(Derived::ClassId)), 2);
    // The start index counts among the matches of the criteria: "Weight" is the only property, at
    // 0, so nothing is found from 1 on.
    EXPECT_EQ(dst->mRootProperty.FindSrc(DezCriteria::IsProperty(), "Weight", 1).IsValid(), false);
    EXPECT_FALSE(dst->ConnectSrcObject(nullptr));
    // Breaks the connection to d only; a remains.
    EXPECT_TRUE(dst->DisconnectAllSrcObject<Derived>());
    EXPECT_EQ(dst->GetSrcObjectCount(), 1);
}

// A long source list is read through a kept view per criteria; a view made while no
// object of its class lives starts empty and still takes the objects that come later,
// objects of classes below, and objects made under the class as their run-time class.
TEST_F(ConnectTest, ViewsOfClassesWithoutObjectsFollowLaterObjects)
{
    Recorder* dst = Recorder::Create(mManager, "dst");
    for (int i = 0; i < 20; ++i)
        Recorder::Create(dst, ("r" + std::to_string(i)).c_str());
    const DezCriteria derived = DezCriteria::ObjectType(Derived::ClassId);
    // Asked while no Derived exists, so that the answer is empty before the first one is added.
    EXPECT_EQ(dst->GetSrcObjectCount(derived), 0);
    EXPECT_EQ(dst->GetSrcObjectCount(derived || DezCriteria::ObjectType(Recorder::ClassId)), 20);
    EXPECT_EQ(dst->GetSrcObjectCount(derived && DezCriteria::ObjectType(Recorder::ClassId)), 0);
    Derived* d = Derived::Create(dst, "d");
    // The same criteria has to count d without being made again, alone and inside the combined
    // criteria below.
    EXPECT_EQ(dst->GetSrcObjectCount(derived), 1);
    EXPECT_EQ(dst->GetSrcObject(derived, 0), d);
    EXPECT_EQ(dst->GetSrcObjectCount(derived && DezCriteria::ObjectType(Recorder::ClassId)), 1);
    // Destroying an object has to take it out of the views as well as out of the list.
    d->Destroy();
    EXPECT_EQ(dst->GetSrcObjectCount(derived), 0);

    // A Derived that lives elsewhere makes the next new view walk the list: nothing found.
    Derived* elsewhere = Derived::Create(mManager, "elsewhere");
    // The strict criteria is new to this list, so its answer cannot come from the view used above.
    EXPECT_EQ(dst->GetSrcObjectCount(DezCriteria::ObjectTypeStrict(Derived::ClassId)), 0);
    elsewhere->Destroy();

    // Objects made by Recorder's allocator under a class of their own (their run-time class).
    const DezClassId plug = mManager->Internal_RegisterDezClass("Plug", Recorder::ClassId, &Recorder::Allocate);
    // The object is a Recorder in C++ with plug as its run-time class. GetClassId gives the
    // former, while the criteria go by the latter, so both forms find it under plug.
    DezObject* made = mManager->CreateNewObjectFromClassId(plug, "made", dst);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassId(), Recorder::ClassId);
    EXPECT_EQ(dst->GetSrcObjectCount(DezCriteria::ObjectType(plug)), 1);
    EXPECT_EQ(dst->GetSrcObjectCount(DezCriteria::ObjectTypeStrict(plug)), 1);
    // The twenty first objects plus the one made under plug, which is registered below Recorder; d
    // is gone by now.
    EXPECT_EQ(dst->GetSrcObjectCount(DezCriteria::ObjectType(Recorder::ClassId)), 21);
}

// The object forms of the source queries (count and index, the one-walk list) give
// what the property forms give for "any object" and the criteria, for every kind of
// criteria, on a short list (walked) and a long one (read through kept views), with
// objects of a class outside the object classes and properties among the sources.
TEST_F(ConnectTest, ObjectQueriesAgreeWithTheGeneralPropertyQueries)
{
    const DezClassId plug = mManager->Internal_RegisterDezClass("Plug", Recorder::ClassId, &Recorder::Allocate);
    // Registered with an invalid parent id, so its objects are not below DezObject although the
    // same allocator makes them.
    const DezClassId orphan = mManager->Internal_RegisterDezClass("Orphan", DezClassId(), &Recorder::Allocate);
    const DezCriteria recorder = DezCriteria::ObjectType(Recorder::ClassId);
    const DezCriteria derived = DezCriteria::ObjectType(Derived::ClassId);
    // The first entry has no query and stands for the calls without criteria. The others cover
    // plain, strict, negated and combined criteria, including classes with no match among the
    // object sources.
    const std::vector<DezCriteria> table = {
        DezCriteria(),
        recorder,
        derived,
        DezCriteria::ObjectTypeStrict(Recorder::ClassId),
        DezCriteria::ObjectTypeStrict(plug),
        DezCriteria::ObjectType(plug),
        DezCriteria::ObjectType(orphan),
        DezCriteria::ObjectTypeStrict(orphan),
        DezCriteria::ObjectType(DezObject::ClassId),
        !derived,
        derived || DezCriteria::IsProperty(),
        recorder && !derived,
    };
    for (const int sources : {5, 40})
    {
        SCOPED_TRACE(sources);
        Recorder* dst = Recorder::Create(mManager, "dst");
        Recorder* owner = Recorder::Create(mManager, "owner");
        for (int i = 0; i < sources; ++i)
        {
            const std::string name = "s" + std::to_string(i);
            // Five kinds in turn: Recorder, Derived, plug, orphan and a property. Both list
            // lengths are multiples of five, so each kind appears equally often.
            switch (i % 5)
            {
            case 0: Recorder::Create(dst, name.c_str()); break;
            case 1: Derived::Create(dst, name.c_str()); break;
            case 2: ASSERT_NE(mManager->CreateNewObjectFromClassId(plug, name.c_str(), dst), nullptr); break;
            case 3:
            {
                // Made without a container and connected by hand in the next step, unlike the
                // three kinds before it.
                DezObject* made = mManager->CreateNewObjectFromClassId(orphan, name.c_str(), nullptr);
                ASSERT_NE(made, nullptr);
                ASSERT_TRUE(dst->ConnectSrcObject(made));
                break;
            }
            default:
                ASSERT_TRUE(dst->mRootProperty.ConnectSrcProperty(
                    DezProperty::Create(owner, DezDoubleDT, name.c_str())));
            }
        }
        const DezCriteria anyObject = DezCriteria::ObjectType(DezObject::ClassId);
        for (size_t c = 0; c < table.size(); ++c)
        {
            SCOPED_TRACE(c);
            const DezCriteria& criteria = table[c];
            // Criteria without a query select the overloads that take no criteria, and the general
            // query then asks for any object alone.
            const bool none = !criteria.GetQuery();
            const DezCriteria general = none ? anyObject : anyObject && criteria;
            std::vector<DezObject*> expected;
            // The reference answer, built by count and index on the root property; the object
            // forms must give the same objects in the same order.
            for (int i = 0, n = dst->mRootProperty.GetSrcCount(general); i < n; ++i)
                expected.push_back(dst->mRootProperty.GetSrc(general, i).GetDezObject());
            std::vector<DezObject*> indexed;
            const int count = none ? dst->GetSrcObjectCount() : dst->GetSrcObjectCount(criteria);
            for (int i = 0; i < count; ++i)
                indexed.push_back(none ? dst->GetSrcObject(i) : dst->GetSrcObject(criteria, i));
            // Starts with one entry so that a function which clears its output would be noticed.
            std::vector<DezObject*> walked{owner};
            none ? dst->mRootProperty.GetSrcObjects(walked) : dst->mRootProperty.GetSrcObjects(criteria, walked);
            EXPECT_EQ(indexed, expected);
            ASSERT_FALSE(walked.empty());
            EXPECT_EQ(walked.front(), owner); // appended, not replaced
            EXPECT_EQ(std::vector<DezObject*>(walked.begin() + 1, walked.end()), expected);
            // The index just past the last match gives null.
            EXPECT_EQ(none ? dst->GetSrcObject(count) : dst->GetSrcObject(criteria, count), nullptr);
            if (none)
            {
                std::vector<DezObject*> called;
                // The lambda captures nothing and reaches its vector through the untyped pointer
                // handed to ForEachSrcObject.
                auto add = [](void* out, DezObject* o) { static_cast<std::vector<DezObject*>*>(out)->push_back(o); };
                dst->mRootProperty.ForEachSrcObject(add, &called);
                EXPECT_EQ(called, expected);
            }
        }
        // Spot checks of the table's answers, so that agreement is not agreement on nothing.
        std::vector<DezObject*> all, orphans, plugs;
        dst->mRootProperty.GetSrcObjects(all);
        dst->mRootProperty.GetSrcObjects(DezCriteria::ObjectType(orphan), orphans);
        dst->mRootProperty.GetSrcObjects(DezCriteria::ObjectType(plug), plugs);
        // Three of the five kinds count as object sources: 5 sources give 3 and 40 give 24. The
        // second term covers an unfinished last group and is 0 for both lengths.
        EXPECT_EQ(all.size(), static_cast<size_t>(sources / 5 * 3 + (sources % 5 > 2 ? 3 : sources % 5)));
        EXPECT_TRUE(orphans.empty()); // not below DezObject: never an object source
        // Plug objects sit at 2, 7, 12 and so on: (5 + 2) / 5 is 1 and (40 + 2) / 5 is 8.
        EXPECT_EQ(plugs.size(), static_cast<size_t>((sources + 2) / 5));
        dst->Destroy();
        owner->Destroy();
    }
}

TEST_F(ConnectTest, FirstDestinationOfAClassAgreesWithTheObjectQuery)
{
    const DezClassId plug = mManager->Internal_RegisterDezClass("Plug", Recorder::ClassId, &Recorder::Allocate);
    const DezClassId orphan = mManager->Internal_RegisterDezClass("Orphan", DezClassId(), &Recorder::Allocate);
    // Includes a class outside the object classes and an invalid id, for which both queries have
    // to agree as well.
    const DezClassId classes[] = {Recorder::ClassId, Derived::ClassId, plug, orphan, DezObject::ClassId, DezClassId()};
    // Short lists are walked, long ones read through a view; the last round shortens a
    // list that has views, which are read from then on.
    for (const int destinations : {0, 4, 7, 40, 3})
    {
        SCOPED_TRACE(destinations);
        Recorder* src = Recorder::Create(mManager, "src");
        Recorder* owner = Recorder::Create(mManager, "owner");
        std::vector<DezObject*> made;
        // Counts down, so destinations are connected from the highest number to d0. The round for
        // 3 first builds all 40 and is cut down further on.
        for (int i = destinations == 3 ? 39 : destinations - 1; i >= 0; --i)
        {
            const std::string name = "d" + std::to_string(i);
            DezObject* dst = nullptr;
            switch (i % 5)
            {
            case 0: dst = Derived::Create(mManager, name.c_str()); break;
            case 2: dst = mManager->CreateNewObjectFromClassId(orphan, name.c_str(), nullptr); break;
            case 3: dst = Recorder::Create(mManager, name.c_str()); break;
            case 4: dst = mManager->CreateNewObjectFromClassId(plug, name.c_str(), nullptr); break;
            default: // a property of an object of a class asked for, not its root
                ASSERT_TRUE(src->mRootProperty.ConnectDstProperty(DezProperty::Create(owner, DezDoubleDT, name.c_str())));
            }
            if (dst)
            {
                ASSERT_TRUE(src->ConnectDstObject(dst));
                made.push_back(dst);
            }
        }
        if (destinations == 3)
        {
            // The results are dropped; the calls are made so that the list has a view for each
            // class while it is still long.
            for (const DezClassId& c : classes)
                src->GetDstObject(DezCriteria::ObjectType(c), 0);
            // Removes from the front, which leaves the last three connected: d2 of the orphan
            // class, d1 a property and d0 a Derived.
            while (src->mRootProperty.GetDstCount() > destinations)
                ASSERT_TRUE(src->mRootProperty.DisconnectDst(src->mRootProperty.GetDst(0)));
        }
        for (size_t c = 0; c < std::size(classes); ++c)
        {
            SCOPED_TRACE(c);
            DezObject* expected = src->GetDstObject(DezCriteria::ObjectType(classes[c]), 0);
            // Gives the property owner of the first match, or null if there is none, so it is
            // turned into an object before the comparison.
            DezPropertyOwner* found = src->mRootProperty.GetHandle().GetFirstDstRootOfClass(classes[c]);
            EXPECT_EQ(found ? found->GetPropertyOwnerObject() : nullptr, expected);
        }
        // Spot checks, so that agreement is not agreement on nothing.
        if (destinations == 7)
        {
            // The order is d6 to d0. d6 is a property of owner and is passed over, so d5, a
            // Derived, is first for both Derived and Recorder. The first plug is d4. d2 is of the
            // orphan class, yet that query finds nothing.
            DezPropertyOwner* derived = src->mRootProperty.GetHandle().GetFirstDstRootOfClass(Derived::ClassId);
            ASSERT_NE(derived, nullptr);
            EXPECT_STREQ(derived->GetPropertyOwnerObject()->GetName(), "d5");
            DezPropertyOwner* plugs = src->mRootProperty.GetHandle().GetFirstDstRootOfClass(plug);
            ASSERT_NE(plugs, nullptr);
            EXPECT_STREQ(plugs->GetPropertyOwnerObject()->GetName(), "d4");
            DezPropertyOwner* recorder = src->mRootProperty.GetHandle().GetFirstDstRootOfClass(Recorder::ClassId);
            ASSERT_NE(recorder, nullptr);
            EXPECT_STREQ(recorder->GetPropertyOwnerObject()->GetName(), "d5");
            EXPECT_EQ(src->mRootProperty.GetHandle().GetFirstDstRootOfClass(orphan), nullptr);
        }
        for (DezObject* dst : made)
            dst->Destroy();
        src->Destroy();
        owner->Destroy();
    }
}

// Equal criteria give the same query pointer. Operand order is part of the identity of a combined
// query, so a && b and b && a are two queries, though they accept the same objects.
TEST_F(ConnectTest, CriteriaAreSharedThroughTheCache)
{
    const DezCriteria a = DezCriteria::ObjectType(Recorder::ClassId);
    const DezCriteria b = DezCriteria::ObjectType(Derived::ClassId);
    EXPECT_EQ(a.GetQuery(), DezCriteria::ObjectType(Recorder::ClassId).GetQuery());
    EXPECT_EQ((a && b).GetQuery(), (a && b).GetQuery());
    EXPECT_NE((a && b).GetQuery(), (b && a).GetQuery());
    EXPECT_NE((a && b).GetQuery(), (a || b).GetQuery());
    EXPECT_EQ((!a).GetQuery(), (!a).GetQuery());
    EXPECT_EQ(DezCriteria::IsProperty().GetQuery(), DezCriteria::IsProperty().GetQuery());
    // After the cache is freed, a copy keeps its query alive; the next request builds anew.
    DezCriteria kept = a;
    DezQuery* old = kept.GetQuery();
    // The count is taken while the cache still holds its reference. Afterwards it has to be lower
    // but not zero, because kept still holds the query.
    const int refs = old->GetRefCount();
    DezCriteria::FreeGlobalCache();
    EXPECT_LT(old->GetRefCount(), refs);
    EXPECT_EQ(kept.GetQuery()->GetUniqueId(), 0x14000003u);
    // Compared with IsEqual and not by address, since the cache was emptied and the new request
    // need not return the old query.
    EXPECT_TRUE(DezCriteria::ObjectType(Recorder::ClassId).GetQuery()->IsEqual(old));
}

TEST_F(ConnectTest, EveryClassKeepsItsOwnCriteriaWhateverTheOrderOfRequests)
{
    // More classes than the cache keeps at hand: every request, in any order, gets the
    // query of its own class, the same one each time until the cache is freed.
    std::vector<DezClassId> classes;
    // An invalid id starts the walk over the registered classes and also ends it.
    for (DezClassId id = DezManager::GetNextDezClass(DezClassId()); id.IsValid(); id = DezManager::GetNextDezClass(id))
        classes.push_back(id);
    ASSERT_GT(classes.size(), 40u);
    std::vector<DezQuery*> kind, strict;
    for (const DezClassId& id : classes)
    {
        // The criteria object dies at the end of the statement, so the stored pointer relies on
        // the reference held by the cache. It is not used again after FreeGlobalCache below.
        kind.push_back(DezCriteria::ObjectType(id).GetQuery());
        strict.push_back(DezCriteria::ObjectTypeStrict(id).GetQuery());
    }
    for (int round = 0; round < 2; ++round)
    {
        // The test k-- > 0 compares before it decrements, so the body sees size - 1 down to 0 and
        // the unsigned index never wraps inside it.
        for (size_t k = classes.size(); k-- > 0;)
        {
            // The first round goes straight backwards, the second jumps by seven: with 41 classes,
            // k = 40 gives 34 and k = 39 gives 27.
            const size_t i = round == 0 ? k : (k * 7) % classes.size();
            const DezCriteria c = DezCriteria::ObjectType(classes[i]);
            ASSERT_EQ(c.GetQuery(), kind[i]) << classes[i].GetName();
            // The static casts rest on ObjectType building a DezQueryClassId and ObjectTypeStrict
            // a DezQueryIsA.
            EXPECT_EQ(static_cast<const DezQueryClassId*>(c.GetQuery())->GetClassId(), classes[i]);
            const DezCriteria s = DezCriteria::ObjectTypeStrict(classes[i]);
            ASSERT_EQ(s.GetQuery(), strict[i]) << classes[i].GetName();
            EXPECT_EQ(static_cast<const DezQueryIsA*>(s.GetQuery())->GetClassId(), classes[i]);
        }
    }
    DezCriteria::FreeGlobalCache();
    for (const DezClassId& id : classes)
    {
        EXPECT_EQ(static_cast<const DezQueryClassId*>(DezCriteria::ObjectType(id).GetQuery())->GetClassId(), id);
        EXPECT_EQ(static_cast<const DezQueryIsA*>(DezCriteria::ObjectTypeStrict(id).GetQuery())->GetClassId(), id);
    }
}

TEST_F(ConnectTest, DocumentMembershipFollowsConnections)
{
    DezScene* d1 = DezScene::Create(mManager, "d1");
    DezScene* d2 = DezScene::Create(mManager, "d2");
    Recorder* object = Recorder::Create(mManager, "o");
    Recorder* child = Recorder::Create(mManager, "c");
    EXPECT_EQ(object->GetRootDocument(), nullptr);
    // A document that belongs to no other is its own root document.
    EXPECT_EQ(d1->GetRootDocument(), d1);
    d1->ConnectSrcObject(object);
    EXPECT_EQ(object->GetDocument(), d1);
    // The object is already in d1, so a source connected to it joins d1 at once.
    object->ConnectSrcObject(child);
    EXPECT_EQ(child->GetDocument(), d1);
    // Has no effect while the object is in a document. Passing null does take it out, as the next
    // step shows.
    object->SetDocument(d2);
    EXPECT_EQ(object->GetDocument(), d1);
    object->SetDocument(nullptr);
    EXPECT_EQ(object->GetDocument(), nullptr);
    // Connected from the source's side, an object does not join the destination's document.
    Recorder* member = Recorder::Create(mManager, "m");
    d1->ConnectSrcObject(member);
    Recorder* loner = Recorder::Create(mManager, "l");
    // The link is the same as one made from member's side, but the call is made on the source, and
    // that leaves loner without a document.
    loner->ConnectDstObject(member);
    EXPECT_EQ(loner->GetDocument(), nullptr);
    // Sources an object had before it joins a document join with it, through its root or
    // another of its properties; an object without sources joins alone.
    Recorder* holder = Recorder::Create(mManager, "h");
    Recorder* early = Recorder::Create(mManager, "e");
    Recorder* throughProperty = Recorder::Create(mManager, "p");
    ASSERT_TRUE(holder->ConnectSrcObject(early));
    // Connected to a property of holder and not to its root, so joining has to look beyond the
    // root's own sources.
    ASSERT_TRUE(DezProperty::Create(holder, DezDoubleDT, "x").ConnectSrcObject(throughProperty));
    d2->ConnectSrcObject(holder);
    EXPECT_EQ(holder->GetDocument(), d2);
    EXPECT_EQ(early->GetDocument(), d2);
    EXPECT_EQ(throughProperty->GetDocument(), d2);
    // Nested documents: the outer one is the root document.
    d2->ConnectSrcObject(d1);
    EXPECT_EQ(d1->GetDocument(), d2);
    // The root is found by climbing: member is in d1, and d1 is now in d2.
    EXPECT_EQ(member->GetRootDocument(), d2);
    EXPECT_EQ(d2->GetRootDocument(), d2);
}

TEST_F(ConnectTest, JoiningADocumentVisitsEverySourceWithoutOne)
{
    // A source already in a document keeps it; one after it that has none still joins.
    DezScene* d1 = DezScene::Create(mManager, "d1");
    DezScene* d2 = DezScene::Create(mManager, "d2");
    Recorder* holder = Recorder::Create(mManager, "h");
    Recorder* member = Recorder::Create(mManager, "m");
    Recorder* late = Recorder::Create(mManager, "l");
    d1->ConnectSrcObject(member);
    // The holder has no document yet, so these two connections change no membership. The member is
    // put first so that a walk stopping at it would miss late.
    ASSERT_TRUE(holder->ConnectSrcObject(member));
    ASSERT_TRUE(holder->ConnectSrcObject(late));
    ASSERT_EQ(late->GetDocument(), nullptr);
    d2->ConnectSrcObject(holder);
    EXPECT_EQ(holder->GetDocument(), d2);
    EXPECT_EQ(member->GetDocument(), d1);
    EXPECT_EQ(late->GetDocument(), d2);
    // Joining again with every source in a document changes none of them.
    Recorder* other = Recorder::Create(mManager, "o");
    d2->ConnectSrcObject(other);
    // The holder becomes a source of an object in d2 while it is in d2 itself, which sends it
    // through joining with nothing left to assign.
    ASSERT_TRUE(holder->ConnectDstObject(other));
    EXPECT_EQ(member->GetDocument(), d1);
    EXPECT_EQ(late->GetDocument(), d2);
}

TEST_F(ConnectTest, ImplementationsNeedTheirClass)
{
    Recorder* object = Recorder::Create(mManager, "o");
    Recorder* other = Recorder::Create(mManager, "x");
    // Only an object that was added as an implementation can become the default; before that the
    // call returns false and sets nothing.
    EXPECT_FALSE(object->SetDefaultImplementation(other));
    EXPECT_FALSE(object->HasDefaultImplementation());
    EXPECT_TRUE(object->AddImplementation(other));
    EXPECT_TRUE(object->SetDefaultImplementation(other));
    EXPECT_EQ(object->GetDefaultImplementation(), other);
    EXPECT_EQ(object->GetImplementationCount(), 0); // not of the implementation class
    // Removing the implementation that is the default clears the default too.
    EXPECT_TRUE(object->RemoveImplementation(other));
    EXPECT_FALSE(object->HasDefaultImplementation());
}

TEST(DezDataTypes, BuiltInNamesAndLegacyNames)
{
    // Uses a manager of its own instead of the fixture, because the data types are checked after
    // it is destroyed.
    DezManager* manager = DezManager::Create();
    EXPECT_EQ(DezManager::GetDataTypeCount(), kDezBuiltInDataTypeCount);
    EXPECT_EQ(DezManager::GetDataType(0), DezCharDT);
    EXPECT_STREQ(DezCharDT.GetName(), "Byte");
    struct Case
    {
        const char* name;
        // Most lookups ignore case, so "VECTOR" finds the same type as "Vector". "Vector3D" is
        // matched only as spelled, and unknown, empty or null names give the undefined type.
        const DezDataType* expected;
    } cases[] = {{"Vector", &DezDouble3DT},     {"vector", &DezDouble3DT},
                 {"VECTOR", &DezDouble3DT},     {"Vector3D", &DezDouble3DT},
                 {"vector3d", &DezUndefinedDT}, {"Lcl Translation", &DezLocalTranslationDT},
                 {"", &DezUndefinedDT},         {"NoSuchType", &DezUndefinedDT},
                 {"ColorRGB", &DezColor3DT},    {"matrix4x4", &DezDouble4x4DT},
                 {"KTime", &DezTimeDT},         {"bool", &DezBoolDT},
                 {"Alias", &DezAliasDT},        {"stringlist", &DezStringListDT}};
    for (const Case& c : cases)
        EXPECT_EQ(DezManager::GetDataTypeFromName(c.name), *c.expected) << c.name;
    EXPECT_EQ(DezManager::GetDataTypeFromName(nullptr), DezUndefinedDT);
    EXPECT_EQ(DezLocalTranslationDT.GetType(), eDezDouble3);
    EXPECT_EQ(DezTimeCodeDT.GetType(), eDezDouble3);
    EXPECT_EQ(DezEventDT.GetType(), eDezUndefined);
    EXPECT_FALSE(DezUndefinedDT.Valid());
    // A taken name gives a valid, unregistered data type (released with the registry).
    DezDataType extra = manager->CreateDataType("Number", eDezFloat);
    EXPECT_TRUE(extra.Valid());
    EXPECT_EQ(DezManager::GetDataTypeCount(), kDezBuiltInDataTypeCount);
    // The name still leads to the built-in type, and the count has not grown.
    EXPECT_EQ(DezManager::GetDataTypeFromName("Number"), DezDoubleDT);
    DezDataType added = manager->CreateDataType("MyType", eDezInt);
    EXPECT_EQ(DezManager::GetDataTypeCount(), kDezBuiltInDataTypeCount + 1);
    EXPECT_EQ(DezManager::GetDataTypeFromName("mytype"), added);
    EXPECT_EQ(DezManager::GetDataType(-1), DezUndefinedDT);
    manager->Destroy();
    // The built-in types are globals but live with the manager's registry, so destroying the
    // manager makes them invalid.
    EXPECT_FALSE(DezDouble3DT.Valid());
}

TEST_F(ConnectTest, SourceIteratorCountsAtBuildAndReset)
{
    Recorder* owner = Recorder::Create(mManager, "owner");
    // Built while owner has no sources, so its count is 0.
    DezIteratorSrc<Derived> empty(owner);
    EXPECT_EQ(empty.GetNext(), nullptr);
    Derived* a = Derived::Create(owner, "a");
    Recorder::Create(owner, "plain");
    Derived* b = Derived::Create(owner, "b");
    DezIteratorSrc<Derived> it(owner);
    EXPECT_EQ(it.GetNext(), a);
    // The iterator took its count of two when it was built, so it ends after b although a third
    // match exists now.
    Derived::Create(owner, "late"); // not seen before a reset
    EXPECT_EQ(it.GetNext(), b);
    EXPECT_EQ(it.GetNext(), nullptr);
    EXPECT_EQ(it.GetNext(), nullptr);
    // Counts again and then sees a, b and "late". The plain Recorder is skipped each time because
    // it is not a Derived.
    it.ResetToBegin();
    int seen = 0;
    while (it.GetNext())
        ++seen;
    EXPECT_EQ(seen, 3);
    // A null object is allowed and iterates over nothing.
    DezIteratorSrcBase none(nullptr, Derived::ClassId);
    EXPECT_EQ(none.GetNext(), nullptr);
}

TEST_F(ConnectTest, BatchDisconnectSendsEachObjectsEventsAndHonoursRefusals)
{
    Recorder* dst = Recorder::Create(mManager, "dst");
    Recorder* a = Recorder::Create(dst, "a");
    Recorder* b = Recorder::Create(dst, "b");
    Recorder* c = Recorder::Create(dst, "c");
    Recorder* e = Recorder::Create(dst, "e");
    b->mRefuse = true;
    Recorder::sLog.clear();
    DezObject* doomed[] = {c, b, a, nullptr};
    // Four entries, two disconnected: b refuses and the null entry is passed over.
    EXPECT_EQ(dst->DisconnectSrcObjects(doomed, 4), 2);
    ASSERT_EQ(dst->GetSrcObjectCount(), 2);
    EXPECT_EQ(dst->GetSrcObject(0), b);
    EXPECT_EQ(dst->GetSrcObject(1), e);
    // The batch goes stage by stage: all requests, then all before events, then all after events,
    // in the order of the array. The refusal of b ends its part at once, so dst gets no request
    // for it and neither end gets a later event.
    const std::vector<std::string> expected = {"c:3/0", "dst:3/0", "b:3/0", "a:3/0", "dst:3/0", "c:4/0", "dst:4/0",
                                               "a:4/0", "dst:4/0", "c:5/0", "dst:5/0", "a:5/0", "dst:5/0"};
    EXPECT_EQ(Recorder::sLog, expected);
}

TEST_F(ConnectTest, DisconnectFromDstObjectsLeavesEveryDestination)
{
    Recorder* scene = Recorder::Create(mManager, "scene");
    Recorder* holder = Recorder::Create(mManager, "holder");
    std::vector<Recorder*> items;
    for (const char* name : {"p", "q", "r", "s"})
    {
        items.push_back(Recorder::Create(scene, name));
        // Each item now has two destinations, and q gets a third one below, so both long and
        // single-entry source lists are emptied of the three items.
        holder->ConnectSrcObject(items.back());
    }
    Recorder* keeper = Recorder::Create(mManager, "keeper");
    items[1]->ConnectDstObject(keeper);
    // The order differs from the order of connection, so the call cannot depend on the items being
    // sorted or adjacent.
    DezObject* doomed[] = {items[2], items[0], items[1]};
    DezObject::DisconnectFromDstObjects(doomed, 3);
    for (Recorder* list : {scene, holder})
    {
        // Only "s", which was not in the array, may remain in either list.
        ASSERT_EQ(list->GetSrcObjectCount(), 1) << list->GetName();
        EXPECT_EQ(list->GetSrcObject(0), items[3]);
    }
    EXPECT_EQ(keeper->GetSrcObjectCount(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(items[size_t(i)]->GetDstObjectCount(), 0) << i;
}
