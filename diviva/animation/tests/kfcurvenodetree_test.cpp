// The legacy curve-node tree: creation, child list, look-ups, names, time warps,
// flags, locks and callbacks.
#include "diviva/animation/kdatatypes.h"
#include "diviva/animation/kfcurvenode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace diviva
{
namespace
{

// Builds small node trees by hand and checks what each operation does to positions, parent links,
// name records, reference counts and events. Leaf supplies plain nodes, while DestroyWatch and
// Recorder are passed to callbacks as untyped user data and must stay alive as long as the node
// can still send them events. The fixture sets up the key-frame globals that curves need. Tests
// destroy their nodes themselves, and in several of them the order of destruction is part of what
// is checked, since a shared record or time warp has to survive until its last user goes.
class KFCurveNodeTree : public ::testing::Test
{
protected:
    void SetUp() override { KFCurve::AllocateGlobals(); }
    void TearDown() override { KFCurve::FreeGlobals(); }
};

KFCurveNode* Leaf(const char* name, KDataType* type = nullptr)
{
    // The two zeros are the layer type and the layer id. With a null type the node has no data
    // type.
    return KFCurveNodeCreate(name, type, 0, 0);
}

TEST_F(KFCurveNodeTree, CreateFromDataTypeGivesLayerTypeAndMemberChildren)
{
    struct Case
    {
        const char* type;
        int layerType;
        std::vector<std::string> children;
    };
    // Layer type 1 is not specific to translation: the quaternion and the plain number get it too,
    // while rotation gives 2 and scaling 3. The number has no members and so no children.
    const Case cases[] = {
        {"Lcl Translation", 1, {"X", "Y", "Z"}},
        {"Lcl Rotation", 2, {"X", "Y", "Z"}},
        {"Scaling UV", 3, {"X", "Y", "Z"}},
        {"Quaternion", 1, {"X", "Y", "Z", " "}},
        {"Number", 1, {}},
    };
    for (const Case& c : cases)
    {
        KFCurveNode* node = FCurveNodeCreateFromDataType(KDataTypeGet(c.type), "N");
        ASSERT_NE(node, nullptr) << c.type;
        EXPECT_EQ(node->GetLayerType(), c.layerType) << c.type;
        ASSERT_EQ(node->GetCount(), int(c.children.size())) << c.type;
        for (int i = 0; i < node->GetCount(); ++i)
        {
            EXPECT_EQ(node->Get(i)->GetName(), c.children[i]) << c.type;
            EXPECT_EQ(node->Get(i)->GetParent(), node);
            // Creation makes the channels but no curves; those need a separate CreateFCurve call.
            EXPECT_EQ(node->Get(i)->FCurveGet(), nullptr);
        }
        EXPECT_EQ(node->FCurveGet(), nullptr);
        node->Destroy();
    }
    // The last of the 16 members is named by a single space, like the quaternion's fourth, so such
    // a child is better reached by position than by name.
    KFCurveNode* matrix = FCurveNodeCreateFromDataType(KDataTypeGet("Matrix"), "M");
    ASSERT_EQ(matrix->GetCount(), 16);
    EXPECT_STREQ(matrix->Get(15)->GetName(), " ");
    matrix->Destroy();
}

TEST_F(KFCurveNodeTree, TimeWarpNameFollowsTheType)
{
    KFCurveNode* warp = KFCurveNodeCreate("W", KDataTypeTimeWarp::DataType, 0, 0);
    KFCurveNode* other = KFCurveNodeCreate("Pos", KDataTypeGet("Vector"), 0, 0);
    // A node of the time warp type starts with an empty warp name, whereas other nodes answer with
    // their own name.
    EXPECT_STREQ(warp->GetTimeWarpName(), "");
    EXPECT_STREQ(other->GetTimeWarpName(), "Pos");
    EXPECT_STREQ(other->GetTypeName(), "Vector");
    // This overload looks the data type up by its name; the 3 and the 2 are the layer type and the
    // layer id.
    KFCurveNode* byName = KFCurveNodeCreate("A", "B", "Lcl Scaling", 3, 2);
    EXPECT_EQ(byName->GetDataType(), KDataTypeGet("Lcl Scaling"));
    EXPECT_EQ(byName->GetLayerID(), 2);
    // An unknown type name does not make creation fail: the node has a null data type and an empty
    // type name instead of a null one.
    KFCurveNode* unknown = KFCurveNodeCreate("A", "B", "No Such Type", 0, 0);
    EXPECT_EQ(unknown->GetDataType(), nullptr);
    EXPECT_STREQ(unknown->GetTypeName(), "");
    for (KFCurveNode* n : {warp, other, byName, unknown})
        n->Destroy();
}

TEST_F(KFCurveNodeTree, SortedAddAndCaseInsensitiveFind)
{
    KFCurveNode* root = Leaf("root");
    root->Add(Leaf("A"));
    root->Add(Leaf("B"));
    root->Add(Leaf("C"));
    KFCurveNode* b = Leaf("b");
    // Case is ignored in sorting, so "b" equals "B" and goes in front of it at index 1. B moves to
    // 2 and C to 3, which the look-ups below rely on.
    EXPECT_EQ(root->SortedAdd(b), 1);
    EXPECT_EQ(root->Get(1), b);
    EXPECT_EQ(b->GetParent(), nullptr); // sorted insertion does not re-parent
    EXPECT_EQ(root->Find("c"), 3);
    EXPECT_EQ(root->Find("B"), 1); // first entry of equal names
    EXPECT_EQ(root->Find("nothing"), -1);
    EXPECT_EQ(root->Find(b), 1);
    EXPECT_EQ(root->Get(-1), nullptr);
    // Index 4 equals the child count after the sorted insertion, the first position past the end.
    EXPECT_EQ(root->Get(4), nullptr);
    root->Destroy();
}

TEST_F(KFCurveNodeTree, LargeChildListsFindLikeSmallOnes)
{
    KFCurveNode* root = Leaf("root");
    // Looking up a name after every append makes sure that results remembered from earlier
    // look-ups do not go stale as the list grows.
    for (int i = 0; i < 200; ++i)
    {
        root->Add(Leaf(("Prop" + std::to_string(i)).c_str()));
        EXPECT_EQ(root->Find(("prop" + std::to_string(i)).c_str()), i); // appends keep the index
    }
    root->Add(Leaf("prop7")); // duplicate name: the first entry answers
    EXPECT_EQ(root->Find("PROP7"), 7);
    EXPECT_EQ(root->Find("prop199"), 199);
    EXPECT_EQ(root->Find("prop200"), -1);

    // Removing index 7 shifts all later entries down by one: the duplicate "prop7" moves from 200
    // to 199 and becomes the sole match, and Prop8 moves from 8 to 7.
    root->Delete(7);
    EXPECT_EQ(root->Find("prop7"), 199);
    EXPECT_EQ(root->Find("prop8"), 7);

    // A child taking another name record is found by its new name.
    KFCurveNode* model = Leaf("Renamed");
    root->Get(0)->TemplateSet(model);
    EXPECT_EQ(root->Find("renamed"), 0);
    EXPECT_EQ(root->Find("prop0"), -1);

    KFCurveNode* inserted = Leaf("Early");
    // The list is not in sorted order at this point, so the test asserts no position, just that
    // the look-up finds the inserted node.
    root->SortedAdd(inserted);
    EXPECT_EQ(root->Get(root->Find("early")), inserted);
    root->Destroy();
    model->Destroy();
}

TEST_F(KFCurveNodeTree, FindRecursiveMatchesLocalTransformLetters)
{
    KFCurveNode* root = Leaf("Model");
    KFCurveNode* group = Leaf("Group");
    root->Add(group);
    // The name alone is not enough: this node is called "Lcl Translation" but has the type Vector,
    // so the letter T must not match it.
    KFCurveNode* fake = KFCurveNodeCreate("Lcl Translation", KDataTypeGet("Vector"), 0, 0);
    group->Add(fake);
    EXPECT_EQ(root->FindRecursive("T"), nullptr);
    KFCurveNode* real = KFCurveNodeCreate("Lcl Translation", KDataTypeGet("Lcl Translation"), 1, 0);
    group->Add(real);
    EXPECT_EQ(root->FindRecursive("T"), real);
    KFCurveNode* lower = Leaf("t");
    root->Add(lower);
    EXPECT_EQ(root->FindRecursive("T"), real); // depth first: group's subtree comes first
    EXPECT_EQ(root->FindRecursive(KDataTypeGet("Lcl Translation")), real);
    EXPECT_EQ(root->FindRecursive("model"), nullptr); // the node itself is not tested
    // With the typed node deleted, the same search goes on to the plain child "t", which matches
    // by name with case ignored.
    group->Delete(real);
    EXPECT_EQ(root->FindRecursive("T"), lower);
    // The second argument extends the test to deeper levels; fake is a grandchild of root, so it
    // is found only with true.
    EXPECT_TRUE(root->IsChild(fake, true));
    EXPECT_FALSE(root->IsChild(fake, false));
    root->Destroy();
}

TEST_F(KFCurveNodeTree, DeleteOfAStrangerDestroysItOnly)
{
    KFCurveNode* root = Leaf("root");
    KFCurveNode* child = Leaf("child");
    root->Add(child);
    bool destroyed = false;
    KFCurveNode* stranger = Leaf("stranger");
    // The lambda captures nothing so that it can convert to a function pointer; the flag reaches
    // it through the user data pointer.
    stranger->CallbackRegister([](KFCurveNode*, KFCurveNodeEvent* e, void* flag)
                               { *static_cast<bool*>(flag) |= (e->mType & KFCURVENODEEVENT_DESTROY) != 0; },
                               &destroyed);
    // Delete takes ownership even of a node that is not in the list, so stranger must not be used
    // or destroyed after this.
    root->Delete(stranger);
    EXPECT_TRUE(destroyed);
    ASSERT_EQ(root->GetCount(), 1);
    EXPECT_EQ(root->Get(0), child);
    root->Destroy();
}

TEST_F(KFCurveNodeTree, ContainerClearKeepsChildren)
{
    KFCurveNode* owner = Leaf("owner");
    KFCurveNode* child = Leaf("child");
    owner->Add(child);
    KFCurveNode* container = Leaf("container");
    // This type makes the node a mere holder: Add leaves the child's parent alone, and Clear
    // empties the list without destroying the child.
    container->SetContainerType(8);
    EXPECT_EQ(container->GetContainerType(), 8);
    container->Add(child);
    EXPECT_EQ(child->GetParent(), owner);
    container->Clear();
    EXPECT_EQ(container->GetCount(), 0);
    EXPECT_EQ(child->GetParent(), owner);
    EXPECT_EQ(owner->Get(0), child);
    // Not every value is stored as given: 8 reads back as 8, but 1 reads back as 0.
    container->SetContainerType(1);
    EXPECT_EQ(container->GetContainerType(), 0);
    container->Destroy();

    // Destroying a child takes it out of its parent's list.
    child->Destroy();
    EXPECT_EQ(owner->GetCount(), 0);
    owner->Destroy();
}

TEST_F(KFCurveNodeTree, SharedNameRecords)
{
    KFCurveNode* model = Leaf("Shared");
    KFCurveNode* copy = KFCurveNodeCreate(model);
    EXPECT_EQ(copy->TemplateGet(), model);
    EXPECT_EQ(copy->GetNameInfo(), model->GetNameInfo());
    // Both nodes hold the one record, which makes two references. Destroying the model drops one,
    // so the names stay readable through the copy.
    EXPECT_EQ(model->GetNameInfo()->mReferenceCount, 2);
    copy->SetTimeWarpName("Warp");
    EXPECT_STREQ(model->GetTimeWarpName(), "Warp");
    model->Destroy();
    EXPECT_STREQ(copy->GetName(), "Shared");
    EXPECT_STREQ(copy->GetTimeWarpName(), "Warp");
    copy->Destroy();
}

TEST_F(KFCurveNodeTree, TemplateSetAndDataNodesFollowChildren)
{
    KFCurveNode* model = FCurveNodeCreateFromDataType(KDataTypeGet("Lcl Rotation"), "R");
    KFCurveNode* node = Leaf("Other");
    node->Add(Leaf("a"));
    node->Add(Leaf("b"));
    // Children are paired by position, not by name: "b" at index 1 takes the name of the model's
    // second channel, Y.
    node->TemplateSet(model);
    EXPECT_STREQ(node->GetName(), "R");
    EXPECT_STREQ(node->Get(1)->GetName(), "Y");
    EXPECT_EQ(node->Get(1)->TemplateGet(), model->Get(1));

    // A node may be its own data node. Pointing it to the model afterwards, with true for the
    // children, pairs those by position as well.
    node->DataNodeSet(node, true);
    EXPECT_EQ(node->DataNodeGet(), node);
    node->DataNodeSet(model, true);
    EXPECT_EQ(node->DataNodeGet(), model);
    EXPECT_EQ(node->Get(0)->DataNodeGet(), model->Get(0));
    node->Destroy();
    model->Destroy();
}

TEST_F(KFCurveNodeTree, CurveSetReturnsThePreviousCurve)
{
    KFCurveNode* node = Leaf("n");
    KFCurve* first = KFCurveCreate();
    EXPECT_EQ(node->FCurveSet(first), nullptr);
    EXPECT_EQ(node->FCurveSet(first), nullptr); // same curve: nothing
    KFCurve* second = KFCurveCreate();
    // With false the replaced curve is returned and belongs to the caller, hence the Destroy
    // below.
    EXPECT_EQ(node->FCurveSet(second, false), first);
    first->Destroy();
    // With true nothing is returned, so the caller has no old curve to take over and must not use
    // second any more.
    EXPECT_EQ(node->FCurveSet(KFCurveCreate(), true), nullptr);
    // The true flag also gives the new child a curve. Asking again for "x" returns the same child
    // because names are compared without case.
    KFCurveNode* leaf = node->FindOrCreate("X", true);
    EXPECT_NE(leaf->FCurveGet(), nullptr);
    EXPECT_EQ(node->FindOrCreate("x", true), leaf);
    EXPECT_EQ(node->GetCount(), 1);
    node->Destroy();
}

// Counts destroy events. The type is tested as a bit mask because one event can combine several
// kinds.
struct DestroyWatch
{
    int destroyed = 0;
    static void OnEvent(KFCurveNode*, KFCurveNodeEvent* event, void* self)
    {
        if (event->mType & KFCURVENODEEVENT_DESTROY)
            ++static_cast<DestroyWatch*>(self)->destroyed;
    }
};

TEST_F(KFCurveNodeTree, TimeWarpIsCountedAndReleasedOnce)
{
    DestroyWatch watch;
    KFCurveNode* warp = KFCurveNodeCreate("W", KDataTypeTimeWarp::DataType, 0, 0);
    warp->CallbackRegister(&DestroyWatch::OnEvent, &watch);
    KFCurveNode* a = Leaf("a");
    KFCurveNode* b = Leaf("b");
    a->TimeWarpSet(warp);
    b->TimeWarpSet(warp);
    // Creating the warp adds nothing to the count; the two users alone make 2. The warp therefore
    // goes when the last of them clears it, and the test does not destroy it.
    EXPECT_EQ(warp->GetReferenceCount(), 2);
    a->Clear();
    EXPECT_EQ(a->TimeWarpGet(), nullptr);
    a->Clear(); // a second clear must not release the warp again
    EXPECT_EQ(watch.destroyed, 0);
    EXPECT_EQ(warp->GetReferenceCount(), 1);
    b->Clear();
    EXPECT_EQ(watch.destroyed, 1);
    a->Destroy();
    b->Destroy();
}

// Writes "name:type/count" for an event. The log is a pointer so that several recorders can share
// one list, which reveals the order in which they were called.
struct Recorder
{
    std::vector<std::string>* log;
    const char* name;
    static void OnEvent(KFCurveNode*, KFCurveNodeEvent* event, void* self)
    {
        Recorder* r = static_cast<Recorder*>(self);
        r->log->push_back(std::string(r->name) + ":" + std::to_string(event->mType) + "/" +
                          std::to_string(event->mEventCount));
    }
};

TEST_F(KFCurveNodeTree, CallbacksAccumulateWhileDisabledAndKeepTheirOrder)
{
    KFCurveNode* node = Leaf("n");
    node->SetVisibility(true);
    EXPECT_EQ(node->GetNodeUpdateId(), 0); // no record: events are ignored
    EXPECT_TRUE(node->CallbackIsEnable());

    std::vector<std::string> log;
    Recorder a{&log, "A"};
    Recorder b{&log, "B"};
    node->CallbackRegister(&Recorder::OnEvent, &a);
    node->CallbackRegister(&Recorder::OnEvent, &b);
    node->CallbackAddEvent(KFCURVENODEEVENT_FCURVE);
    // An event sent while callbacks are enabled goes to the last registered function first.
    EXPECT_EQ(log, (std::vector<std::string>{"B:4/1", "A:4/1"}));
    log.clear();

    node->CallbackEnable(false);
    node->CallbackAddEvent(KFCURVENODEEVENT_VISIBILITY);
    node->CallbackAddEvent(KFCURVENODEEVENT_TIMEWARP);
    node->CallbackAddEvent(KFCURVENODEEVENT_LAYER);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(node->GetNodeUpdateId(), 4);
    node->CallbackEnable(true);
    // The three held events arrive as one: their type bits are combined into 25, which is 16 + 8 +
    // 1, and the count is 3. This delivery runs in registration order, the reverse of the direct
    // one. The update id moved on even while disabled, from 1 to 4.
    EXPECT_EQ(log, (std::vector<std::string>{"A:25/3", "B:25/3"}));

    node->CallbackUnregister(&Recorder::OnEvent, &a);
    node->CallbackUnregister(&Recorder::OnEvent, &b);
    EXPECT_NE(node->mCallback, nullptr); // the record stays while it matched
    // Disabled first so that freeing the record can be seen to lose that state: a node without a
    // record reports its callbacks as enabled.
    node->CallbackEnable(false);
    node->CallbackUnregister(&Recorder::OnEvent, &a);
    EXPECT_EQ(node->mCallback, nullptr); // no match on an empty list frees it
    EXPECT_TRUE(node->CallbackIsEnable());
    node->Destroy();
}

TEST_F(KFCurveNodeTree, FlagsVisibilityLocksAndMultiLayer)
{
    KFCurveNode* node = FCurveNodeCreateFromDataType(KDataTypeGet("Lcl Translation"), "T");
    EXPECT_EQ(node->mFlags, 0x60);
    // The value is not kept as given: 3 reads back as 1, whereas the take type 0x10 below comes
    // back whole.
    node->SetIOType(3);
    EXPECT_EQ(node->GetIOType(), 1);
    node->SetTakeType(0x10);
    EXPECT_EQ(node->GetTakeType(), 16);
    // The last argument picks a single child: index 1 becomes visible while the node itself stays
    // hidden. The call below passes true as second argument to reach the children as well.
    node->SetVisibility(true, false, false, 1);
    EXPECT_EQ(node->GetVisibility(), 0);
    EXPECT_EQ(node->Get(1)->GetVisibility(), 1);
    node->SetVisibility(true, true);
    EXPECT_EQ(node->Get(2)->GetVisibility(), 1);
    // The channel has no curve yet, and a channel without one is not editable.
    EXPECT_FALSE(node->Get(2)->IsEditable());
    node->Get(2)->CreateFCurve();
    EXPECT_TRUE(node->Get(2)->IsEditable());

    // The layer is made before locking, so the checks can show that a lock on the base reaches its
    // channels, the layer and the layer's channels, and that removing it clears the layer's
    // channel again.
    KFCurveNode* layer = node->LayerCreate(1, true);
    ASSERT_NE(layer, nullptr);
    node->UserLockAdd();
    EXPECT_TRUE(node->IsUserLocked());
    EXPECT_TRUE(node->Get(0)->IsUserLocked());
    EXPECT_TRUE(layer->IsUserLocked());
    EXPECT_TRUE(layer->Get(0)->IsUserLocked());
    node->UserLockRemove();
    EXPECT_FALSE(layer->Get(0)->IsUserLocked());

    node->SetMultiLayer(false);
    EXPECT_EQ(node->Get(0)->IsMultiLayer(), 0);
    EXPECT_NE(layer->IsMultiLayer(), 0); // layer nodes keep theirs
    node->Destroy();
}

TEST_F(KFCurveNodeTree, UpdateIdsSumTheCurves)
{
    KFCurveNode* node = FCurveNodeCreateFromDataType(KDataTypeGet("Lcl Translation"), "T");
    node->CreateFCurve();
    EXPECT_TRUE(node->FCurveCreated());
    node->Get(0)->FCurveGet()->SetValue(2.0f);
    node->Get(1)->FCurveGet()->SetValue(3.0f);
    // The expected sum is read after both edits, so it includes any change they made to the ids.
    // The node has no curve of its own, so its three channels make up the whole.
    const int sum = node->Get(0)->FCurveGet()->GetUpdateId() + node->Get(1)->FCurveGet()->GetUpdateId() +
                    node->Get(2)->FCurveGet()->GetUpdateId();
    EXPECT_EQ(node->GetUpdateId(), sum);
    EXPECT_EQ(node->GetValuesUpdateId(), node->Get(0)->FCurveGet()->GetValuesUpdateId() +
                                             node->Get(1)->FCurveGet()->GetValuesUpdateId() +
                                             node->Get(2)->FCurveGet()->GetValuesUpdateId());
    node->Destroy();
}

} // namespace
} // namespace diviva
