// Documents: information, take infos, animation stacks, root members, content,
// copies, nesting and the video wiring.
#include "diviva/scenegraph/dezdocument.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezperipheral.h"
#include "diviva/objects/dezxref.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezvideo.h"

using namespace diviva;

namespace documenttest
{

// Loads and unloads everything but objects named "bad".
class TPeripheral : public DezPeripheral
{
public:
    void Reset() override {}
    // The name is wrapped in std::string so that the test compares text and not pointers. A false
    // result here is what UnloadContent reports as a failure in ContentThroughThePeripheral.
    bool UnloadContentOf(DezObject* object) override { return std::string(object->GetName()) != "bad"; }
    bool LoadContentOf(DezObject* object) override { return std::string(object->GetName()) != "bad"; }
    // Both queries say yes even for "bad", so its refusal comes from the load or unload call
    // itself and not from being filtered out beforehand.
    bool CanUnloadContentOf(DezObject*) override { return true; }
    bool CanLoadContentOf(DezObject*) override { return true; }
    void InitializeConnectionsOf(DezObject*) override {}
    void UninitializeConnectionsOf(DezObject*) override {}
};

// Gives each test its own manager, created before the body and destroyed after it. Test bodies can
// therefore leave the objects they create to TearDown, but anything on their own stack is gone by
// the time the manager is destroyed.
struct DocumentTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    // Searches the manager's list by pointer identity and never dereferences the argument. The
    // tests use it to tell an object the manager lists from one that only a document holds.
    bool ManagerLists(const DezObject* object)
    {
        for (int i = 0; i < mManager->GetObjectCount(); ++i)
            if (mManager->GetObject(i) == object)
                return true;
        return false;
    }
    DezManager* mManager = nullptr;
};

// Builds a take whose reference span is one unit wider than its local span at both ends, so a
// mix-up of the two spans shows. For start 100 and stop 200 the reference span runs from 99 to
// 201.
DezTakeInfo Take(const char* name, const char* description, long long start, long long stop)
{
    DezTakeInfo take;
    take.mName = name;
    take.mDescription = description;
    take.mLocalTimeSpan = DezTimeSpan(DezTime(start), DezTime(stop));
    take.mReferenceTimeSpan = DezTimeSpan(DezTime(start - 1), DezTime(stop + 1));
    return take;
}

TEST_F(DocumentTest, NewDocument)
{
    DezDocument* document = DezDocument::Create(mManager, "doc");
    ASSERT_NE(document, nullptr);
    // The newest document is the last one listed, so indexing from the count finds it without
    // assuming that the manager has no other documents.
    EXPECT_EQ(mManager->GetDocument(mManager->GetDocumentCount() - 1), document);
    DezDocumentInfo* info = document->GetDocumentInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->GetName(), "");
    // The information comes into being with the document but is held by the document alone, so the
    // manager's object list must not show it.
    EXPECT_FALSE(ManagerLists(info));
    EXPECT_TRUE(document->ActiveAnimStackName.Get().IsEmpty());
    EXPECT_EQ(document->mTakeInfoArray.GetCount(), 0);
    EXPECT_EQ(document->GetPeripheral(), nullptr);
    EXPECT_EQ(document->GetRootMemberCount(DezCriteria::ObjectType(DezObject::ClassId)), 0);
    EXPECT_TRUE(document->SourceObject.GetFlag(DezPropertyFlags::eStatic));
    // The cast makes this the call that takes a container object, as for inner below. A null
    // container yields null and no stray document.
    EXPECT_EQ(DezDocument::Create(static_cast<DezObject*>(nullptr), "none"), nullptr);

    // A document made inside another is its member.
    DezDocument* inner = DezDocument::Create(document, "inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(document->IsMember(inner));
    EXPECT_EQ(inner->GetDocument(), document);
}

// Follows one information object through the handover: it starts in the manager's list, leaves it
// when the document takes it, and goes away with the document's Clear.
TEST_F(DocumentTest, DocumentInfoIsReplacedAndOwned)
{
    DezDocument* document = DezDocument::Create(mManager, "doc");
    DezDocumentInfo* info = DezDocumentInfo::Create(mManager, "read");
    ASSERT_TRUE(ManagerLists(info));
    document->SetDocumentInfo(info);
    EXPECT_EQ(document->GetDocumentInfo(), info);
    // Owned by the document alone: the manager no longer lists it.
    EXPECT_FALSE(ManagerLists(info));
    // Passing the one held keeps it alive.
    document->SetDocumentInfo(info);
    // The pointer comparison alone would pass even if the document had destroyed the object while
    // replacing it with itself. Reading the name afterwards is what needs the object to be alive.
    ASSERT_EQ(document->GetDocumentInfo(), info);
    EXPECT_STREQ(info->GetName(), "read");

    // Clear ends the life of the information as far as this test is concerned: info is not used
    // again after this line. Setting null on a document that already has none must be harmless,
    // and a fresh object can still be given afterwards.
    document->Clear();
    EXPECT_EQ(document->GetDocumentInfo(), nullptr);
    document->SetDocumentInfo(nullptr);
    EXPECT_EQ(document->GetDocumentInfo(), nullptr);
    document->SetDocumentInfo(DezDocumentInfo::Create(mManager, "again"));
    ASSERT_NE(document->GetDocumentInfo(), nullptr);
    // Destroying the manager destroys the document and its information once.
}

TEST_F(DocumentTest, AnimStacksByName)
{
    DezDocument* document = DezDocument::Create(mManager, "doc");
    DezStatus status;
    ASSERT_TRUE(document->CreateAnimStack("Walk", &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    DezAnimStack* walk =
        static_cast<DezAnimStack*>(document->GetSrcObject(DezCriteria::ObjectType(DezAnimStack::ClassId), 0));
    ASSERT_NE(walk, nullptr);
    EXPECT_STREQ(walk->GetName(), "Walk");
    // Creating a stack also creates one layer, named "Layer0". It is found through the document as
    // well as being a member of the stack, which is why both connections are checked.
    DezAnimLayer* layer =
        static_cast<DezAnimLayer*>(document->GetSrcObject(DezCriteria::ObjectType(DezAnimLayer::ClassId), 0));
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->GetName(), "Layer0");
    EXPECT_TRUE(walk->IsMember(layer));

    // The duplicate is refused before anything is made: the counts below stay at one stack and one
    // layer, so no orphan layer is left behind. The message ends with the offending name.
    EXPECT_FALSE(document->CreateAnimStack("Walk", &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(status.GetErrorString(), "An AnimStack with this name already exists: Walk");
    EXPECT_EQ(document->GetSrcObjectCount(DezCriteria::ObjectType(DezAnimStack::ClassId)), 1);
    EXPECT_EQ(document->GetSrcObjectCount(DezCriteria::ObjectType(DezAnimLayer::ClassId)), 1);
    // The status argument is optional; callers who leave it out still learn the outcome from the
    // return value.
    EXPECT_TRUE(document->CreateAnimStack("Run"));

    DezArray<DezString*> names;
    // The array is filled in advance to show that FillAnimStackNameArray replaces its contents. If
    // it appended, the count would be 3 and "stale" would sit at index 0 in place of "Walk".
    names.Add(DezNew<DezString>("stale"));
    document->FillAnimStackNameArray(names);
    ASSERT_EQ(names.GetCount(), 2);
    EXPECT_STREQ(names[0]->Buffer(), "Walk");
    EXPECT_STREQ(names[1]->Buffer(), "Run");

    // Removal works once per stack: the second call finds no "Walk" and returns false.
    // FindTakeName then follows the stacks still present and compares with case, so "Run" is found
    // and "run" is not.
    EXPECT_TRUE(document->RemoveAnimStack("Walk"));
    EXPECT_FALSE(document->RemoveAnimStack("Walk"));
    EXPECT_FALSE(document->FindTakeName(DezString("Walk")));
    EXPECT_TRUE(document->FindTakeName(DezString("Run")));
    EXPECT_FALSE(document->FindTakeName(DezString("run")));

    DezDocument* empty = DezDocument::Create(mManager, "empty");
    // The array still holds two names from the earlier call, so a document without stacks has to
    // empty it and not just leave it alone.
    empty->FillAnimStackNameArray(names);
    EXPECT_EQ(names.GetCount(), 0);
}

TEST_F(DocumentTest, AnimStackCreationFailsWithoutTheClass)
{
    // The stack record cannot create objects: the failure is reported.
    mManager->Internal_OverrideDezClass(DezAnimStack::ClassId, nullptr);
    // The class is overridden before the document exists, so the stack creation below is the first
    // thing here to run into the missing class.
    DezDocument* document = DezDocument::Create(mManager, "doc");
    DezStatus status;
    EXPECT_FALSE(document->CreateAnimStack("Walk", &status));
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(status.GetErrorString(), "Unable to create the the animation stack: Walk");
    // A failed creation must leave no half-built stack or layer connected, so the count is taken
    // over sources of any class.
    EXPECT_EQ(document->GetSrcObjectCount(), 0);
}

// Covers the rule that a take is stored only while a stack of the same name exists, and that
// storing it also writes its spans and description into that stack.
TEST_F(DocumentTest, TakeInfosFollowTheStacks)
{
    DezDocument* document = DezDocument::Create(mManager, "doc");
    // No stack of that name: nothing is stored, even with a stored take of that name.
    EXPECT_FALSE(document->SetTakeInfo(Take("Walk", "", 0, 10)));
    EXPECT_EQ(document->mTakeInfoArray.GetCount(), 0);

    ASSERT_TRUE(document->CreateAnimStack("Walk"));
    DezAnimStack* walk =
        static_cast<DezAnimStack*>(document->GetSrcObject(DezCriteria::ObjectType(DezAnimStack::ClassId), 0));
    // Storing the take pushes its values to the stack: local 100 to 200, and from Take's widening,
    // reference 99 to 201.
    EXPECT_TRUE(document->SetTakeInfo(Take("Walk", "first", 100, 200)));
    ASSERT_EQ(document->mTakeInfoArray.GetCount(), 1);
    EXPECT_EQ(walk->LocalStart.Get().Get(), 100);
    EXPECT_EQ(walk->LocalStop.Get().Get(), 200);
    EXPECT_EQ(walk->ReferenceStart.Get().Get(), 99);
    EXPECT_EQ(walk->ReferenceStop.Get().Get(), 201);
    EXPECT_STREQ(walk->Description.Get().Buffer(), "first");

    // A take with a name already stored replaces the old one, so the count stays at 1. The stack
    // is updated again as well, its local stop going from 200 to 6.
    EXPECT_TRUE(document->SetTakeInfo(Take("Walk", "second", 5, 6)));
    ASSERT_EQ(document->mTakeInfoArray.GetCount(), 1);
    DezTakeInfo* stored = document->GetTakeInfo(DezString("Walk"));
    ASSERT_NE(stored, nullptr);
    EXPECT_STREQ(stored->mDescription.Buffer(), "second");
    EXPECT_STREQ(walk->Description.Get().Buffer(), "second");
    EXPECT_EQ(walk->LocalStop.Get().Get(), 6);
    EXPECT_EQ(document->GetTakeInfo(DezString("walk")), nullptr);

    // Storing the stored take itself keeps it.
    EXPECT_TRUE(document->SetTakeInfo(*stored));
    EXPECT_STREQ(document->GetTakeInfo(DezString("Walk"))->mDescription.Buffer(), "second");

    // After its stack is gone, a take of that name is refused.
    ASSERT_TRUE(document->RemoveAnimStack("Walk"));
    EXPECT_FALSE(document->SetTakeInfo(Take("Walk", "third", 0, 1)));
    // Removing a stack does not remove its take information. The refused "third" leaves the stored
    // "second" as it was.
    EXPECT_STREQ(document->GetTakeInfo(DezString("Walk"))->mDescription.Buffer(), "second");
}

TEST_F(DocumentTest, RootMembersAreASeparateSet)
{
    DezDocument* document = DezDocument::Create(mManager, "doc");
    DezObject* member = DezObject::Create(document, "member");
    DezCollection* root = DezCollection::Create(mManager, "root");
    EXPECT_FALSE(document->IsRootMember(member));
    // Root members are the objects connected to the SourceObject property and not to the document
    // itself. That is why root is a root member without being a member, while "member" is the
    // opposite case.
    ASSERT_TRUE(document->SourceObject.ConnectSrcObject(root));
    EXPECT_TRUE(document->IsRootMember(root));
    EXPECT_FALSE(document->IsRootMember(nullptr));
    EXPECT_FALSE(document->IsMember(root));
    EXPECT_EQ(document->GetRootMemberCount(DezCriteria::ObjectType(DezObject::ClassId)), 1);
    EXPECT_EQ(document->GetRootMemberCount(DezCriteria::ObjectType(DezDocument::ClassId)), 0);
    EXPECT_EQ(document->GetRootMember(DezCriteria::ObjectType(DezCollection::ClassId), 0), root);
    // With one collection present, index 1 is just past the end and -1 just before the start; both
    // give null.
    EXPECT_EQ(document->GetRootMember(DezCriteria::ObjectType(DezCollection::ClassId), 1), nullptr);
    EXPECT_EQ(document->GetRootMember(DezCriteria::ObjectType(DezCollection::ClassId), -1), nullptr);
}

TEST_F(DocumentTest, MembersAreConnectedOnce)
{
    DezDocument* document = DezDocument::Create(mManager, "doc");
    DezObject* x = DezObject::Create(mManager, "x");
    EXPECT_TRUE(document->AddMember(x));
    // Membership and source connection are the same link here, so adding x again is refused
    // through either call and the count stays at 1.
    EXPECT_FALSE(document->AddMember(x));
    EXPECT_FALSE(document->ConnectSrcObject(x));
    EXPECT_EQ(document->GetSrcObjectCount(), 1);
    EXPECT_EQ(x->GetDocument(), document);
}

TEST_F(DocumentTest, NestingAndLeaving)
{
    DezDocument* outer = DezDocument::Create(mManager, "outer");
    DezDocument* other = DezDocument::Create(mManager, "other");
    DezDocument* inner = DezDocument::Create(outer, "inner");
    // A second member gives the order check below its force: if inner were disconnected and
    // connected again, it would move from index 0 to index 1.
    DezObject* first = DezObject::Create(outer, "first");
    (void)first;
    ASSERT_EQ(inner->GetDocument(), outer);
    ASSERT_EQ(outer->GetSrcObject(0), inner);

    // Joining the document it is in keeps its place.
    inner->SetDocument(outer);
    EXPECT_EQ(outer->GetSrcObject(0), inner);
    // One destination means that the document is linked once; joining the same document again must
    // not add a second connection.
    EXPECT_EQ(inner->GetDstObjectCount(), 1);

    // Moving to another document also breaks the link to the old one, so an object belongs to one
    // document at a time.
    inner->SetDocument(other);
    EXPECT_EQ(inner->GetDocument(), other);
    EXPECT_FALSE(outer->IsMember(inner));
    EXPECT_TRUE(other->IsMember(inner));

    // A null document means leaving without joining another, so no destination connection remains.
    inner->SetDocument(nullptr);
    EXPECT_EQ(inner->GetDocument(), nullptr);
    EXPECT_FALSE(other->IsMember(inner));
    EXPECT_EQ(inner->GetDstObjectCount(), 0);
}

TEST_F(DocumentTest, ContentThroughThePeripheral)
{
    DezDocument* document = DezDocument::Create(mManager, "doc");
    DezStatus status;
    // An arbitrary error code is planted first, so that a status left alone can be told from one
    // reset to success.
    status.SetCode(DezStatus::eInvalidParameter);
    // No member: 0 and the status untouched.
    EXPECT_EQ(document->UnloadContent(&status), 0);
    EXPECT_EQ(status.GetCode(), DezStatus::eInvalidParameter);

    // With members present but no peripheral, the call still returns 0 but now reports a failure,
    // unlike the empty document above. "bad" is placed between the other two to show that a
    // refusal does not stop the walk.
    DezObject::Create(document, "a");
    DezObject::Create(document, "bad");
    DezObject::Create(document, "c");
    EXPECT_EQ(document->UnloadContent(&status), 0);
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(status.GetErrorString(), "There is no Off-load peripheral associated to the Document");

    // Objects start loaded. The peripheral refuses "bad"; the others count.
    TPeripheral peripheral;
    document->SetPeripheral(&peripheral);
    EXPECT_EQ(document->GetPeripheral(), &peripheral);
    // "a" and "c" are unloaded and counted, giving 2, while the refusal of "bad" turns the status
    // into a failure. The count and the status are therefore independent: a failure does not mean
    // that nothing was done.
    EXPECT_EQ(document->UnloadContent(&status), 2);
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    EXPECT_STREQ(status.GetErrorString(), "Failed to off-load one or more objects");
    // Unloaded already: counted neither way; "bad" fails again.
    EXPECT_EQ(document->UnloadContent(&status), 0);
    EXPECT_EQ(status.GetCode(), DezStatus::eFailure);
    // Loading brings the two back; "bad" is still loaded and is not counted.
    EXPECT_EQ(document->LoadContent(&status), 2);
    EXPECT_EQ(status.GetCode(), DezStatus::eSuccess);
    EXPECT_EQ(document->LoadContent(), 0);
    // The peripheral is a local that ends with this body, before TearDown destroys the manager, so
    // the document must not keep a pointer to it.
    document->SetPeripheral(nullptr);
}

TEST_F(DocumentTest, CopyAppendsTakeInfosAndCopiesInformation)
{
    DezDocument* source = DezDocument::Create(mManager, "source");
    DezDocument* target = DezDocument::Create(mManager, "target");
    // The stacks have to come first, because SetTakeInfo refuses a take that has no stack of its
    // name.
    ASSERT_TRUE(source->CreateAnimStack("A"));
    ASSERT_TRUE(source->CreateAnimStack("B"));
    ASSERT_TRUE(source->SetTakeInfo(Take("A", "a", 0, 1)));
    ASSERT_TRUE(source->SetTakeInfo(Take("B", "b", 0, 2)));
    ASSERT_TRUE(target->CreateAnimStack("T"));
    ASSERT_TRUE(target->SetTakeInfo(Take("T", "t", 0, 3)));
    source->ActiveAnimStackName.Set(DezString("B"));
    source->GetDocumentInfo()->mAuthor = "me";
    source->GetDocumentInfo()->DocumentUrl.Set(DezString("/data/s.dez"));
    // The source has no title while the target has one. After the copy the title must be empty,
    // which tells a full overwrite from a merge of the filled fields.
    target->GetDocumentInfo()->mTitle = "old title";
    TPeripheral peripheral;
    source->SetPeripheral(&peripheral);

    target->Copy(*source);
    // Takes are appended to what the target has: its own T stays at index 0 and A and B follow in
    // source order, giving 1 + 2 = 3. The pointers differ, so each document has its own take
    // objects.
    ASSERT_EQ(target->mTakeInfoArray.GetCount(), 3);
    EXPECT_STREQ(target->mTakeInfoArray[0]->mName.Buffer(), "T");
    EXPECT_STREQ(target->mTakeInfoArray[1]->mName.Buffer(), "A");
    EXPECT_STREQ(target->mTakeInfoArray[2]->mName.Buffer(), "B");
    EXPECT_NE(target->mTakeInfoArray[1], source->mTakeInfoArray[0]);
    // The active name is copied as plain text. The target gets "B" although it has no stack of
    // that name, since the stacks are members and stay with the source.
    EXPECT_STREQ(target->ActiveAnimStackName.Get().Buffer(), "B");
    EXPECT_EQ(target->GetPeripheral(), &peripheral);
    EXPECT_STREQ(target->GetDocumentInfo()->mAuthor.Buffer(), "me");
    EXPECT_TRUE(target->GetDocumentInfo()->mTitle.IsEmpty());
    EXPECT_STREQ(target->GetDocumentInfo()->DocumentUrl.Get().Buffer(), "/data/s.dez");
    // Members are not copied.
    EXPECT_EQ(target->GetSrcObjectCount(DezCriteria::ObjectType(DezAnimStack::ClassId)), 1);
    // After the copy both documents point to the local peripheral, so both must let go of it
    // before it goes out of scope.
    source->SetPeripheral(nullptr);
    target->SetPeripheral(nullptr);

    // A document without information copies none.
    DezDocument* bare = DezDocument::Create(mManager, "bare");
    // Clear takes away the information made with the document. Copy does not create a new one to
    // receive the source's values, yet the two takes are still copied.
    bare->Clear();
    bare->Copy(*source);
    EXPECT_EQ(bare->GetDocumentInfo(), nullptr);
    EXPECT_EQ(bare->mTakeInfoArray.GetCount(), 2);
    // Compact trims the spare room of the take array, so its capacity comes down to its count of
    // 2.
    bare->Compact();
    EXPECT_EQ(bare->mTakeInfoArray.GetCapacity(), 2);
}

TEST_F(DocumentTest, ConstructedFromASourceSharesItsThumbnail)
{
    DezDocument* source = DezDocument::Create(mManager, "source");
    DezThumbnail* thumbnail = DezThumbnail::Create(mManager, "thumb");
    source->GetDocumentInfo()->SetSceneThumbnail(thumbnail);
    source->GetDocumentInfo()->mRevision = "r2";
    // The last argument is the object to construct from, and the null before it means no
    // container. This path differs from Copy on an existing document in that the thumbnail comes
    // along.
    DezObject* clone = mManager->CreateNewObjectFromClassId(DezDocument::ClassId, "clone", nullptr, source);
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(clone->GetClassId().Is(DezDocument::ClassId));
    DezDocumentInfo* info = static_cast<DezDocument*>(clone)->GetDocumentInfo();
    ASSERT_NE(info, nullptr);
    // The information is a separate object holding the same values, but its thumbnail is the very
    // same object as the source's. DezDocumentInfo's own Copy, by contrast, leaves the thumbnail
    // out.
    EXPECT_NE(info, source->GetDocumentInfo());
    EXPECT_EQ(info->GetSceneThumbnail(), thumbnail);
    EXPECT_STREQ(info->mRevision.Buffer(), "r2");
}

TEST_F(DocumentTest, ClearDisconnectsMembersAndKeepsThem)
{
    DezDocument* document = DezDocument::Create(mManager, "doc");
    DezObject* x = DezObject::Create(document, "x");
    ASSERT_TRUE(document->CreateAnimStack("Walk"));
    ASSERT_TRUE(document->SetTakeInfo(Take("Walk", "", 0, 1)));
    document->Clear();
    // Three sources are gone at this point: x, the stack and its layer. They are disconnected and
    // not destroyed, so x can still be read below.
    EXPECT_EQ(document->GetSrcObjectCount(), 0);
    EXPECT_EQ(x->GetDocument(), nullptr);
    EXPECT_STREQ(x->GetName(), "x");
    // Clear leaves the stored takes in place even though the stack they belong to is no longer
    // connected.
    EXPECT_EQ(document->mTakeInfoArray.GetCount(), 1);
}

// Sets up one object for each way a video is made or withheld, runs ConnectVideos once, and checks
// where each video hangs, what it is called and which paths it carries.
TEST_F(DocumentTest, ConnectVideos)
{
    DezDocument* document = DezDocument::Create(mManager, "doc");
    const DezCriteria videos = DezCriteria::ObjectType(DezVideo::ClassId);

    DezFileTexture* named = DezFileTexture::Create(document, "named");
    named->SetFileName("/maps/wood.png");
    named->SetRelativeFileName("maps/wood.png");
    // This texture has a media name, which takes precedence over its own name for the video. It
    // has no relative file name, so the video's RelPath stays empty.
    DezFileTexture* media = DezFileTexture::Create(document, "media");
    media->SetFileName("/maps/stone.png");
    media->SetMediaName("StoneClip");
    // Without a file name there is nothing to point a video at, so this texture must end up with
    // none.
    DezFileTexture* empty = DezFileTexture::Create(document, "empty");
    DezFileTexture* wired = DezFileTexture::Create(document, "wired");
    wired->SetFileName("/maps/old.png");
    // A texture that already has a video keeps that one and gets no second, even though its file
    // name is set.
    DezVideo* existing = DezVideo::Create(mManager, "existing");
    wired->ConnectSrcObject(existing);

    DezNode* node = DezNode::Create(document, "lamp");
    DezLight* light = DezLight::Create(mManager, "light");
    node->ConnectSrcObject(light);
    // This property picks which connected attribute is the node's default. Index 0 selects the
    // light just connected, which makes the node a light node; "dark" leaves it unset.
    node->FindProperty("DefaultAttributeIndex").Set(0);
    light->FileName.Set(DezString("/maps/gobo.tga"));
    DezNode* dark = DezNode::Create(document, "dark");
    DezLight* unlit = DezLight::Create(mManager, "unlit");
    dark->ConnectSrcObject(unlit); // no default attribute: not a light node

    DezBindingTable* table = DezBindingTable::Create(document, "ns::table");
    ASSERT_NE(table, nullptr);
    table->DescAbsoluteURL.Set(DezString("/shaders/a.xml"));
    table->DescRelativeURL.Set(DezString("shaders/a.xml"));
    DezBindingTable* bare = DezBindingTable::Create(document, "bare");

    document->ConnectVideos();

    DezVideo* v = static_cast<DezVideo*>(named->GetSrcObject(videos, 0));
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->GetName(), "named");
    EXPECT_STREQ(v->FindProperty("Path").Get<DezString>().Buffer(), "/maps/wood.png");
    EXPECT_STREQ(v->FindProperty("RelPath").Get<DezString>().Buffer(), "maps/wood.png");
    v = static_cast<DezVideo*>(media->GetSrcObject(videos, 0));
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->GetName(), "StoneClip");
    EXPECT_TRUE(v->FindProperty("RelPath").Get<DezString>().IsEmpty());
    EXPECT_EQ(empty->GetSrcObjectCount(videos), 0);
    EXPECT_EQ(wired->GetSrcObjectCount(videos), 1);
    EXPECT_EQ(wired->GetSrcObject(videos, 0), existing);

    v = static_cast<DezVideo*>(node->GetSrcObject(videos, 0));
    ASSERT_NE(v, nullptr);
    // For a light the video is named after the last part of the file path, "/maps/gobo.tga" giving
    // "gobo.tga". It is connected to the node and not to the light, whose own count stays 0.
    EXPECT_STREQ(v->GetName(), "gobo.tga");
    EXPECT_STREQ(v->FindProperty("Path").Get<DezString>().Buffer(), "/maps/gobo.tga");
    EXPECT_EQ(light->GetSrcObjectCount(videos), 0);
    EXPECT_EQ(dark->GetSrcObjectCount(videos), 0);

    // A table's video is connected to its DescAbsoluteURL property, so it has to be looked up
    // there and not on the table.
    v = static_cast<DezVideo*>(table->DescAbsoluteURL.GetSrcObject(videos, 0));
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->GetName(), "ns::table");
    EXPECT_STREQ(v->FindProperty("RelPath").Get<DezString>().Buffer(), "shaders/a.xml");
    EXPECT_TRUE(document->IsMember(v));
    EXPECT_EQ(bare->DescAbsoluteURL.GetSrcObjectCount(videos), 0);

    // A second run adds nothing.
    const int before = mManager->GetObjectCount();
    document->ConnectVideos();
    EXPECT_EQ(mManager->GetObjectCount(), before);
}

// Which member got which video, and the members in order, after ConnectVideos on scenes
// built member by member: the passes visit each class's members in member order and skip
// reference clones and objects that only carry a class's run-time id.
TEST_F(DocumentTest, ConnectVideosVisitsEachClassInMemberOrder)
{
    const DezCriteria videos = DezCriteria::ObjectType(DezVideo::ClassId);
    // Makes a node that ConnectVideos treats as a light node: a light is connected and chosen as
    // default attribute before its file is set. The node is returned so that a case can clone it.
    auto lightNode = [&](DezDocument* document, const char* name, const char* file) {
        DezNode* node = DezNode::Create(document, name);
        DezLight* light = DezLight::Create(mManager, "light");
        node->ConnectSrcObject(light);
        node->FindProperty("DefaultAttributeIndex").Set(0);
        light->FileName.Set(DezString(file));
        return node;
    };
    auto texture = [&](DezDocument* document, const char* name, const char* file) {
        DezFileTexture::Create(document, name)->SetFileName(file);
    };
    auto table = [&](DezDocument* document, const char* name, const char* url) {
        DezBindingTable::Create(document, name)->DescAbsoluteURL.Set(DezString(url));
    };
    struct Case
    {
        const char* what;
        // std::function lets lambdas with different captures share one array. The helpers are
        // captured by reference, so the cases must run while this body is active, as they do.
        std::function<void(DezDocument*)> build;
        // Member names (a video's with "v:" in front), each followed by "=" and the name of
        // its video when it has one.
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"empty", [](DezDocument*) {}, {}},
        {"no member of the classes",
         [&](DezDocument* d) {
             DezNode::Create(d, "plain");
             DezObject::Create(d, "object");
         },
         {"plain", "object"}},
        {"each class, interleaved",
         [&](DezDocument* d) {
             // The members alternate between classes, but the new videos are appended class by
             // class: textures (wood, stone), then light nodes (one.tga, two.tga), then tables
             // (t1, t2). Tables show no "=" because their video hangs on a property and not on the
             // table itself.
             lightNode(d, "lamp1", "/g/one.tga");
             table(d, "t1", "/s/a.xml");
             texture(d, "wood", "/m/wood.png");
             lightNode(d, "lamp2", "/g/two.tga");
             table(d, "t2", "/s/b.xml");
             texture(d, "stone", "/m/stone.png");
         },
         {"lamp1=one.tga", "light", "t1", "wood=wood", "lamp2=two.tga", "light", "t2", "stone=stone", "v:wood",
          "v:stone", "v:one.tga", "v:two.tga", "v:t1", "v:t2"}},
        {"reference clones are skipped",
         [&](DezDocument* d) {
             DezNode* lamp = lightNode(d, "lamp", "/g/one.tga");
             // The clone joins the document under the same name, so the list has a second "lamp".
             // It has no "=", which shows that only the original received a video.
             lamp->Clone(DezObject::eReferenceClone, d);
             DezFileTexture* wood = DezFileTexture::Create(d, "wood");
             wood->SetFileName("/m/wood.png");
             wood->Clone(DezObject::eReferenceClone, d);
         },
         {"lamp=one.tga", "light", "lamp", "wood=wood", "wood", "v:wood", "v:one.tga"}},
        {"run-time ids only",
         [&](DezDocument* d) {
             // Setting the run-time class id does not change the C++ type: these are still plain
             // objects. A pass that chose by that id and cast to DezNode or DezFileTexture would
             // treat them as something they are not.
             DezObject::Create(d, "asNode")->SetRuntimeClassId(DezNode::ClassId);
             DezObject::Create(d, "asTexture")->SetRuntimeClassId(DezFileTexture::ClassId);
             lightNode(d, "lamp", "/g/one.tga");
         },
         {"asNode", "asTexture", "lamp=one.tga", "light", "v:one.tga"}},
    };
    for (const Case& c : cases)
    {
        DezDocument* document = DezDocument::Create(mManager, "doc");
        c.build(document);
        document->ConnectVideos();
        std::vector<std::string> after;
        for (int i = 0; i < document->GetSrcObjectCount(); ++i)
        {
            DezObject* member = document->GetSrcObject(i);
            // New videos and the lights join the document as they are connected.
            std::string entry = member->Is<DezVideo>() ? "v:" : "";
            entry += member->GetName();
            if (DezObject* video = member->GetSrcObject(videos, 0))
                entry += std::string("=") + video->GetName();
            after.push_back(entry);
        }
        // One comparison of whole vectors checks names, order, video links and the absence of
        // extra members; the case's label is printed on a mismatch.
        EXPECT_EQ(after, c.after) << c.what;
        // The document goes before the next case builds a new one under the same name, so cases do
        // not pile up in the manager.
        document->Destroy();
    }
}

TEST_F(DocumentTest, ExternalReferencesReadTheDocumentInformation)
{
    DezDocument* document = DezDocument::Create(mManager, "doc");
    DezDocumentInfo* info = document->GetDocumentInfo();
    info->DocumentUrl.Set(DezString("/data/scenes/car.dez"));
    info->SrcDocumentUrl.Set(DezString("/src/car.dez"));
    // The doubled slash is deliberate: the raw value is returned unchanged in the struct, while
    // XRefGetDocumentEmbeddedUrl below reduces it to one slash and appends another at the end.
    info->DocumentEmbeddedUrl.Set(DezString("/tmp//media"));

    const DezXRefDocumentUrls urls = XRefReadDocumentUrls(document);
    EXPECT_TRUE(urls.mHasDocument);
    EXPECT_TRUE(urls.mHasInfo);
    EXPECT_STREQ(urls.mDocumentUrl.Buffer(), "/data/scenes/car.dez");
    EXPECT_STREQ(urls.mSrcDocumentUrl.Buffer(), "/src/car.dez");
    EXPECT_STREQ(urls.mDocumentEmbeddedUrl.Buffer(), "/tmp//media");
    // With false the last-saved URL is cut down to its folder. With true the extension is swapped
    // and a slash added, so "/data/scenes/car.dez" gives "/data/scenes/car.dzm/".
    EXPECT_STREQ(XRefGetDocumentLastSavedUrl(document, false).Buffer(), "/data/scenes");
    EXPECT_STREQ(XRefGetDocumentLastSavedUrl(document, true).Buffer(), "/data/scenes/car.dzm/");
    // This one reads the source URL and not the last-saved one, hence "/src" and not
    // "/data/scenes".
    EXPECT_STREQ(XRefGetDocumentUrl(document, false).Buffer(), "/src");
    EXPECT_STREQ(XRefGetDocumentEmbeddedUrl(document).Buffer(), "/tmp/media/");

    // An object that is not a document, and a document without information.
    DezObject* plain = DezObject::Create(mManager, "plain");
    const DezXRefDocumentUrls none = XRefReadDocumentUrls(plain);
    // The two flags are independent: a document can be found while no information is, and the URL
    // strings then stay empty.
    EXPECT_TRUE(none.mHasDocument);
    EXPECT_FALSE(none.mHasInfo);
    EXPECT_TRUE(none.mDocumentUrl.IsEmpty());
    document->Clear();
    EXPECT_FALSE(XRefReadDocumentUrls(document).mHasInfo);
    // With no information the result is an empty string, with no trailing slash added to it.
    EXPECT_STREQ(XRefGetDocumentEmbeddedUrl(document).Buffer(), "");

    // A project named after a document with a source URL.
    DezDocument* second = DezDocument::Create(mManager, "second");
    second->GetDocumentInfo()->SrcDocumentUrl.Set(DezString("/src/car.dez"));
    DezXRefManager& xref = mManager->GetXRefManager();
    // The project takes the document's name as its key and its URL from the source URL, with the
    // extension changed from .dez to .dzm. No slash is appended here, unlike the last-saved form
    // above.
    EXPECT_TRUE(xref.AddXRefProject(second));
    EXPECT_STREQ(xref.GetXRefProjectUrl("second"), "/src/car.dzm");
}

} // namespace documenttest
