// Animation layers and stacks: class records, property defaults and flags, the
// blend-mode bypass mask, resets, the stack's time spans and its reset from a take.
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"

#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

#include <gtest/gtest.h>

using namespace diviva;

namespace
{

// Turns seconds into a DezTime so the span tests can be written in plain seconds, negative ones
// included, such as Sec(-2) for a span that starts before zero.
DezTime Sec(double s)
{
    DezTime t;
    t.SetSecondDouble(s);
    return t;
}

// Gives each test its own manager with one layer and one stack made directly from it. Neither
// belongs to a scene and the layer isn't a member of the stack, which the tests on refused curve
// nodes and on member order count on. Tests that need a scene create one from the same manager.
struct AnimLayer : ::testing::Test
{
    AnimLayer()
        : manager(DezManager::Create()), layer(DezAnimLayer::Create(manager, "Layer0")),
          stack(DezAnimStack::Create(manager, "Take 001"))
    {
    }
    // The only cleanup: objects a test makes are left to the manager, so a test needs no teardown
    // of its own.
    ~AnimLayer() override { manager->Destroy(); }

    // Must stay declared before the other two: members are initialised in declaration order, and
    // both Create calls read this pointer.
    DezManager* manager;
    DezAnimLayer* layer;
    DezAnimStack* stack;
};

} // namespace

TEST_F(AnimLayer, ClassRecords)
{
    // ASSERT rather than EXPECT, because the lines below dereference both pointers.
    ASSERT_NE(layer, nullptr);
    ASSERT_NE(stack, nullptr);
    EXPECT_STREQ(layer->GetClassId().GetName(), "DezAnimLayer");
    EXPECT_STREQ(layer->GetClassId().GetDezFileTypeName(), "AnimationLayer");
    EXPECT_STREQ(layer->GetClassId().GetObjectTypePrefix(), "AnimLayer::");
    EXPECT_TRUE(layer->GetClassId().Is(DezCollection::ClassId));
    EXPECT_STREQ(stack->GetClassId().GetDezFileTypeName(), "AnimationStack");
    EXPECT_STREQ(stack->GetClassId().GetObjectTypePrefix(), "AnimStack::");
    EXPECT_EQ(layer->GetAnimLayer(), layer);
    // Made through the class record, as the document does.
    DezObject* byRecord = manager->CreateNewObjectFromClassId(DezAnimStack::ClassId, "s", nullptr);
    // The record returns a plain DezObject pointer, so a dynamic_cast is needed to prove that the
    // object made really is a stack.
    EXPECT_NE(dynamic_cast<DezAnimStack*>(byRecord), nullptr);
    // The cast selects the form of Create that takes a containing object. A null container gives
    // null, not a layer without a home.
    EXPECT_EQ(DezAnimLayer::Create(static_cast<DezObject*>(nullptr), "x"), nullptr);
    DezAnimLayer* member = DezAnimLayer::Create(stack, "Layer1");
    ASSERT_NE(member, nullptr);
    // Naming the stack as container is enough to make the layer a member, with no AddMember call.
    EXPECT_TRUE(stack->IsMember(member));
}

TEST_F(AnimLayer, NewLayerHoldsTheDefaults)
{
    EXPECT_EQ(layer->Weight.Get(), 100.0);
    EXPECT_FALSE(layer->Mute.Get());
    EXPECT_FALSE(layer->Solo.Get());
    EXPECT_FALSE(layer->Lock.Get());
    const DezDouble3 colour = layer->Color.Get();
    // Exact comparison works because 0.8 is kept in double precision. A trip through float would
    // give about 0.80000001 and fail here.
    EXPECT_EQ(colour[0], 0.8);
    EXPECT_EQ(colour[1], 0.8);
    EXPECT_EQ(colour[2], 0.8);
    EXPECT_EQ(layer->BlendMode.Get(), DezAnimLayer::eBlendAdd);
    EXPECT_EQ(layer->RotationAccumulationMode.Get(), DezAnimLayer::eRotationPerLayer);
    EXPECT_EQ(layer->ScaleAccumulationMode.Get(), DezAnimLayer::eScaleMultiply);
    EXPECT_EQ(layer->BlendModeBypass.Get(), 0ull);

    // Matched by index with the names below and with the order of declaration in the class. A new
    // property has to go at the same position in both arrays, and the loop bound of 9 has to grow
    // with them.
    const DezProperty all[] = {layer->Weight,
                               layer->Mute,
                               layer->Solo,
                               layer->Lock,
                               layer->Color,
                               layer->BlendMode,
                               layer->RotationAccumulationMode,
                               layer->ScaleAccumulationMode,
                               layer->BlendModeBypass};
    const char* const names[] = {"Weight",
                                 "Mute",
                                 "Solo",
                                 "Lock",
                                 "Color",
                                 "BlendMode",
                                 "RotationAccumulationMode",
                                 "ScaleAccumulationMode",
                                 "BlendModeBypass"};
    // Declared in this order, each static, only the weight animatable.
    DezProperty p = layer->GetFirstProperty();
    for (int i = 0; i < 9; ++i)
    {
        // Stops at the first missing property, since the checks below read from the handle; the
        // index tells how far the walk got.
        ASSERT_TRUE(p.IsValid()) << i;
        EXPECT_TRUE(p == all[i]) << names[i];
        EXPECT_STREQ(p.GetNameAsCStr(), names[i]);
        EXPECT_TRUE(p.GetFlag(DezPropertyFlags::eStatic)) << names[i];
        // Index 0 is Weight, so this expects the flag there and its absence on the other eight.
        EXPECT_EQ(p.GetFlag(DezPropertyFlags::eAnimatable), i == 0) << names[i];
        p = layer->GetNextProperty(p);
    }
    // The value checks above would also pass for a compatible storage type, so the declared data
    // types are checked separately.
    EXPECT_TRUE(layer->BlendMode.GetPropertyDataType() == DezEnumDT);
    EXPECT_TRUE(layer->BlendModeBypass.GetPropertyDataType() == DezULongLongDT);
    EXPECT_TRUE(layer->Color.GetPropertyDataType() == DezColor3DT);

    // A second layer sees the same defaults.
    DezAnimLayer* other = DezAnimLayer::Create(manager, "Layer1");
    EXPECT_EQ(other->Weight.Get(), 100.0);
    EXPECT_TRUE(other->Weight.GetFlag(DezPropertyFlags::eAnimatable));
}

TEST_F(AnimLayer, BlendModeBypassMask)
{
    layer->SetBlendModeBypass(eDezDouble3, true);
    // 0x4000 is bit 14 alone: one type takes one bit, and a different type, checked below, still
    // reads as not bypassed.
    EXPECT_EQ(layer->BlendModeBypass.Get(), 0x4000ull);
    EXPECT_TRUE(layer->GetBlendModeBypass(eDezDouble3));
    EXPECT_FALSE(layer->GetBlendModeBypass(eDezDouble));
    layer->SetBlendModeBypass(eDezDouble3, false);
    EXPECT_EQ(layer->BlendModeBypass.Get(), 0ull);

    layer->SetBlendModeBypass(static_cast<EDezType>(24), true);
    // 24 stands for all types at once. Setting it fills the low 24 bits, 0xFFFFFF, and clearing it
    // further down empties the mask again.
    EXPECT_EQ(layer->BlendModeBypass.Get(), 0xFFFFFFull);
    // Even with the mask full, the undefined type and 24 itself read as false, while 23 reads as
    // true. So 24 works as a switch for setting, not as a type that can be queried.
    EXPECT_FALSE(layer->GetBlendModeBypass(eDezUndefined));
    EXPECT_TRUE(layer->GetBlendModeBypass(static_cast<EDezType>(23)));
    EXPECT_FALSE(layer->GetBlendModeBypass(static_cast<EDezType>(24)));
    layer->SetBlendModeBypass(static_cast<EDezType>(24), false);
    EXPECT_EQ(layer->BlendModeBypass.Get(), 0ull);

    // Types outside 1 to 24 are ignored.
    for (int type : {-17, 0, 25, 64, 1000})
    {
        // The values sit just outside both ends (0 and 25) and far beyond them. Shifting a 64-bit
        // value by a negative count or by 64 or more is undefined in C++, so the range has to be
        // checked before any shift.
        layer->SetBlendModeBypass(static_cast<EDezType>(type), true);
        EXPECT_FALSE(layer->GetBlendModeBypass(static_cast<EDezType>(type)));
    }
    EXPECT_EQ(layer->BlendModeBypass.Get(), 0ull);
}

TEST_F(AnimLayer, ResetRestoresEveryDefault)
{
    // Every property is first moved off its default; one left alone would pass the checks below
    // even if Reset skipped it.
    layer->Weight.Set(25.0);
    layer->Mute.Set(true);
    layer->Solo.Set(true);
    layer->Lock.Set(true);
    layer->Color.Set(DezDouble3(1.0, 0.0, 0.0));
    layer->BlendMode.Set(DezAnimLayer::eBlendMix);
    layer->RotationAccumulationMode.Set(DezAnimLayer::eRotationPerChannel);
    layer->ScaleAccumulationMode.Set(DezAnimLayer::eScaleAdd);
    layer->SetBlendModeBypass(eDezBool, true);
    layer->Reset();
    EXPECT_EQ(layer->Weight.Get(), 100.0);
    EXPECT_FALSE(layer->Mute.Get());
    EXPECT_FALSE(layer->Solo.Get());
    EXPECT_FALSE(layer->Lock.Get());
    EXPECT_EQ(layer->Color.Get()[0], 0.8);
    EXPECT_EQ(layer->BlendMode.Get(), DezAnimLayer::eBlendAdd);
    EXPECT_EQ(layer->RotationAccumulationMode.Get(), DezAnimLayer::eRotationPerLayer);
    EXPECT_EQ(layer->ScaleAccumulationMode.Get(), DezAnimLayer::eScaleMultiply);
    EXPECT_EQ(layer->BlendModeBypass.Get(), 0ull);
}

TEST_F(AnimLayer, CurveNodeNeedsAnAnimatablePropertyAndAScene)
{
    DezProperty invalid;
    EXPECT_EQ(layer->CreateCurveNode(invalid), nullptr);
    // Created without the animatable flag being set, so the property is valid and only that flag
    // stands in the way.
    DezProperty notAnimatable = DezProperty::Create(stack, DezDoubleDT, "Plain", "", true, nullptr);
    EXPECT_EQ(layer->CreateCurveNode(notAnimatable), nullptr);
    // The layer belongs to no scene.
    EXPECT_EQ(layer->CreateCurveNode(layer->Weight), nullptr);
    // A refused call must leave nothing behind: the property isn't marked as animated and no curve
    // node hangs on the layer.
    EXPECT_FALSE(layer->Weight.GetFlag(DezPropertyFlags::eAnimated));
    EXPECT_EQ(layer->GetSrcObjectCount(), 0);
}

TEST_F(AnimLayer, NewStackHoldsTheDefaults)
{
    const char* const names[] = {"Description", "LocalStart", "LocalStop", "ReferenceStart", "ReferenceStop"};
    // Walks the properties in declaration order, so reordering them in the class breaks this test.
    DezProperty p = stack->GetFirstProperty();
    for (const char* name : names)
    {
        ASSERT_TRUE(p.IsValid()) << name;
        EXPECT_STREQ(p.GetNameAsCStr(), name);
        EXPECT_TRUE(p.GetFlag(DezPropertyFlags::eStatic));
        EXPECT_FALSE(p.GetFlag(DezPropertyFlags::eAnimatable));
        p = stack->GetNextProperty(p);
    }
    EXPECT_TRUE(stack->Description.Get().IsEmpty());
    EXPECT_TRUE(stack->GetLocalTimeSpan() == DezTimeSpan(DezTime(0), DezTime(0)));
    EXPECT_TRUE(stack->GetReferenceTimeSpan() == DezTimeSpan(DezTime(0), DezTime(0)));
}

TEST_F(AnimLayer, StackSpansAndReset)
{
    stack->SetLocalTimeSpan(DezTimeSpan(Sec(1), Sec(5)));
    stack->SetReferenceTimeSpan(DezTimeSpan(Sec(-2), Sec(8)));
    // A span is stored as two separate time properties, so setting it through the method must show
    // up in both.
    EXPECT_EQ(stack->LocalStart.Get(), Sec(1));
    EXPECT_EQ(stack->LocalStop.Get(), Sec(5));
    EXPECT_TRUE(stack->GetReferenceTimeSpan() == DezTimeSpan(Sec(-2), Sec(8)));
    stack->Description.Set(DezString("old"));

    // Without a take, Reset clears the description and sets both spans back to zero length at time
    // 0.
    stack->Reset(nullptr);
    EXPECT_TRUE(stack->Description.Get().IsEmpty());
    EXPECT_TRUE(stack->GetLocalTimeSpan() == DezTimeSpan(DezTime(0), DezTime(0)));
    EXPECT_TRUE(stack->GetReferenceTimeSpan() == DezTimeSpan(DezTime(0), DezTime(0)));

    DezTakeInfo info;
    info.mDescription = "walk";
    // The two spans differ, so a reset that mixed up local and reference would be caught.
    info.mLocalTimeSpan = DezTimeSpan(DezTime(0), Sec(10));
    info.mReferenceTimeSpan = DezTimeSpan(Sec(2), Sec(4));
    stack->Reset(&info);
    EXPECT_STREQ(stack->Description.Get().Buffer(), "walk");
    EXPECT_EQ(stack->LocalStart.Get(), DezTime(0));
    EXPECT_EQ(stack->LocalStop.Get(), Sec(10));
    EXPECT_TRUE(stack->GetReferenceTimeSpan() == DezTimeSpan(Sec(2), Sec(4)));
}

TEST_F(AnimLayer, StackMembersAreItsLayersInOrder)
{
    DezAnimLayer* second = DezAnimLayer::Create(manager, "Layer1");
    EXPECT_TRUE(stack->AddMember(layer));
    EXPECT_TRUE(stack->AddMember(second));
    ASSERT_EQ(stack->GetSrcObjectCount<DezAnimLayer>(), 2);
    // Members are the stack's source objects, and the index follows the order of the AddMember
    // calls.
    EXPECT_EQ(stack->GetSrcObject<DezAnimLayer>(0), layer);
    EXPECT_EQ(stack->GetSrcObject<DezAnimLayer>(1), second);
    // Destroying a stack outside any scene destroys no layer.
    stack->Destroy();
    // Reading the name shows the layer outlived the stack. The stack pointer is dangling from here
    // on; the fixture's destructor touches only the manager.
    EXPECT_STREQ(layer->GetName(), "Layer0");
}

TEST_F(AnimLayer, DestroyedStackStopsBeingTheScenesCurrentStack)
{
    DezScene* scene = DezScene::Create(manager, "scene");
    ASSERT_NE(scene, nullptr);
    DezAnimStack* first = DezAnimStack::Create(scene, "first");
    DezAnimStack* second = DezAnimStack::Create(scene, "second");
    DezAnimStack* third = DezAnimStack::Create(scene, "third");
    // The middle stack is made current so that the later fallback to the first one can be told
    // apart from the current stack simply staying put.
    scene->SetCurrentAnimationStack(second);

    // Another stack goes: the current one stays.
    third->Destroy();
    EXPECT_EQ(scene->GetCurrentAnimationStack(), second);

    // The current stack goes: the scene no longer refers to it.
    second->Destroy();
    // With the current stack gone, the getter falls back to a stack still in the scene, and gives
    // null once none is left.
    EXPECT_EQ(scene->GetCurrentAnimationStack(), first);
    first->Destroy();
    EXPECT_EQ(scene->GetCurrentAnimationStack(), nullptr);

    // A stack destroyed with its scene.
    DezAnimStack* last = DezAnimStack::Create(scene, "last");
    scene->SetCurrentAnimationStack(last);
    // Nothing is checked afterwards: the case passes if the scene can be torn down while one of
    // its own stacks is still current.
    scene->Destroy(true);
}

TEST_F(AnimLayer, CurveNodeAnimatesAPropertyInTheLayersScene)
{
    DezScene* scene = DezScene::Create(manager, "scene");
    DezNode* node = DezNode::Create(scene, "node");
    DezAnimLayer* inScene = DezAnimLayer::Create(scene, "BaseLayer");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(inScene, nullptr);
    node->LclTranslation.Set(DezDouble3(1.0, 2.0, 3.0));

    // A refused property adds no member to the layer, even though layer and property share a
    // scene.
    EXPECT_EQ(inScene->CreateCurveNode(node->VisibilityInheritance), nullptr);
    EXPECT_EQ(inScene->GetSrcObjectCount(), 0);

    DezAnimCurveNode* curveNode = inScene->CreateCurveNode(node->LclTranslation);
    ASSERT_NE(curveNode, nullptr);
    EXPECT_STREQ(curveNode->GetName(), "T");
    EXPECT_EQ(curveNode->GetChannelsCount(), 3u);
    // The new node is linked twice: as a member of the layer and as a source of the property. Both
    // links are needed to find a property's animation in a given layer.
    EXPECT_TRUE(inScene->IsMember(curveNode));
    // The flag is set as soon as the node is connected, although no curve has a key yet.
    EXPECT_TRUE(node->LclTranslation.GetFlag(DezPropertyFlags::eAnimated));
    EXPECT_TRUE(node->LclTranslation.IsConnectedSrcObject(curveNode));

    // No existing node is looked for: a second call makes a second node.
    DezAnimCurveNode* again = inScene->CreateCurveNode(node->LclTranslation);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, curveNode);
    // Callers who want to reuse a node must look it up first, since each call here adds another
    // member to the layer.
    EXPECT_EQ(inScene->GetSrcObjectCount(), 2);
}

TEST_F(AnimLayer, DocumentMakesTypedStacksAndResetsThemFromTakes)
{
    DezScene* scene = DezScene::Create(manager, "scene");
    ASSERT_TRUE(scene->CreateAnimStack("walk"));
    // The criteria admit only stacks, which makes the static_cast valid; the name then picks the
    // one just made.
    DezAnimStack* made = static_cast<DezAnimStack*>(
        scene->mRootProperty.FindSrcObject(DezCriteria::ObjectType(DezAnimStack::ClassId), "walk"));
    ASSERT_NE(made, nullptr);
    // CreateAnimStack also makes a first layer, so a new stack can take animation at once.
    ASSERT_EQ(made->GetSrcObjectCount<DezAnimLayer>(), 1);
    EXPECT_STREQ(made->GetSrcObject<DezAnimLayer>(0)->GetName(), "Layer0");

    DezTakeInfo info;
    // The name ties the take to its stack: SetTakeInfo passes the description and span on to the
    // stack called "walk".
    info.mName = "walk";
    info.mDescription = "a walk";
    info.mLocalTimeSpan = DezTimeSpan(Sec(1), Sec(3));
    EXPECT_TRUE(scene->SetTakeInfo(info));
    EXPECT_STREQ(made->Description.Get().Buffer(), "a walk");
    EXPECT_TRUE(made->GetLocalTimeSpan() == DezTimeSpan(Sec(1), Sec(3)));
}
