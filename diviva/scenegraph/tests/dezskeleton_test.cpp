// Skeleton and marker attributes: types, names, flags, colours and the marker's
// type-specific properties.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezskeleton.h"

using namespace diviva;

namespace
{

// Checks skeleton and marker attributes by creating objects, changing their type and reading back
// names, flags, properties and colours. Each test gets its own manager from SetUp, and TearDown
// destroys it; the tests make their objects from that manager, or from a scene made with it, and
// delete none themselves. For skeletons the type decides whether a limb colour is accepted and may
// be saved. For markers it decides which extra properties exist, so the order of SetType and the
// other setters matters throughout.
struct SkeletonTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
};

// Copies the flags into a vector so that a single EXPECT_EQ compares number, order and text at
// once and a failure prints the whole list.
std::vector<std::string> Flags(const DezObject& object)
{
    std::vector<std::string> flags;
    const DezStringList list = object.GetTypeFlags();
    for (int i = 0; i < list.GetCount(); ++i)
        flags.push_back(list.GetStringAt(i));
    return flags;
}

// The skeleton expresses its rule about saving Color through this flag, so the tests read the rule
// here. True means the colour is left out when saving, which is expected while the skeleton
// accepts no limb colour.
bool NotSavable(const DezProperty& property)
{
    return property.GetFlag(DezPropertyFlags::eNotSavable);
}

// The flags expected from a root; an effector reports the same three. Order counts, because
// vectors are compared element by element.
const std::vector<std::string> kRootFlags = {"Null", "Skeleton", "Root"};
const std::vector<std::string> kBoneFlags = {"Skeleton"};

} // namespace

// A new skeleton answers eRoot although no type was ever set. The value and the "is set" state are
// separate, so a default can be told from a choice.
TEST_F(SkeletonTest, NewSkeletonIsARoot)
{
    DezSkeleton* skeleton = DezSkeleton::Create(mManager, "s");
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->GetSkeletonType(), DezSkeleton::eRoot);
    EXPECT_EQ(skeleton->GetAttributeType(), DezNodeAttribute::eSkeleton);
    EXPECT_EQ(skeleton->Size.Get(), 100.0);
    EXPECT_EQ(skeleton->LimbLength.Get(), 1.0);
    EXPECT_TRUE(skeleton->LimbLength.GetFlag(DezPropertyFlags::eHidden));
    EXPECT_EQ(skeleton->Color.Get(), DezDouble3(0.8, 0.8, 0.8));
    // Not savable from the start, because the initial type is root and a root accepts no limb
    // colour.
    EXPECT_TRUE(NotSavable(skeleton->Color));
    EXPECT_FALSE(skeleton->GetSkeletonTypeIsSet());
    EXPECT_FALSE(skeleton->GetLimbNodeColorIsSet());
    // With no colour set, the getter falls back to the default: Color supplies 0.8 grey and the
    // alpha is 1.0.
    EXPECT_TRUE(skeleton->GetLimbNodeColor() == DezColor(0.8, 0.8, 0.8, 1.0));
    EXPECT_TRUE(skeleton->GetLimbNodeColorDefaultValue() == DezColor(0.8, 0.8, 0.8, 1.0));
    EXPECT_TRUE(DezSkeleton::ClassId.Is(DezNodeAttribute::ClassId));
    // A second skeleton reads the same class defaults.
    DezSkeleton* second = DezSkeleton::Create(mManager, "t");
    EXPECT_EQ(second->Size.Get(), 100.0);
    EXPECT_TRUE(second->LimbLength.GetFlag(DezPropertyFlags::eHidden));
}

// Runs the same steps for each type. The name, the flags, the savability of Color and the answer
// of SetLimbNodeColor must all follow from the type alone.
TEST_F(SkeletonTest, TypeGivesNameFlagsAndColourRules)
{
    // One row per type with the expected results. An effector is treated like a root, and 7 stands
    // for a value the skeleton has no name for: it gives an empty name, no flags and no colour.
    const struct
    {
        int type;
        const char* name;
        // A pointer, so that nullptr can say "no flags expected"; the loop turns it into an empty
        // vector.
        const std::vector<std::string>* flags;
        bool colour; // SetLimbNodeColor accepted and "Color" savable
    } cases[] = {{DezSkeleton::eRoot, "Root", &kRootFlags, false},
                 {DezSkeleton::eLimb, "Limb", &kBoneFlags, true},
                 {DezSkeleton::eLimbNode, "LimbNode", &kBoneFlags, true},
                 {DezSkeleton::eEffector, "Root", &kRootFlags, false},
                 {7, "", nullptr, false}};
    for (const auto& c : cases)
    {
        // A fresh skeleton per row keeps rows apart. A colour accepted in the eLimb row could
        // otherwise still count as set when the eEffector row expects none.
        DezSkeleton* skeleton = DezSkeleton::Create(mManager, "s");
        skeleton->SetSkeletonType(static_cast<DezSkeleton::EType>(c.type));
        // Holds for the eRoot row too: setting the type that was already reported still counts as
        // setting it.
        EXPECT_TRUE(skeleton->GetSkeletonTypeIsSet());
        EXPECT_STREQ(skeleton->GetTypeName(), c.name) << c.type;
        EXPECT_EQ(Flags(*skeleton), c.flags ? *c.flags : std::vector<std::string>()) << c.type;
        EXPECT_EQ(NotSavable(skeleton->Color), !c.colour) << c.type;
        EXPECT_EQ(skeleton->SetLimbNodeColor(DezColor(0.1, 0.2, 0.3, 0.5)), c.colour) << c.type;
        EXPECT_EQ(skeleton->GetLimbNodeColorIsSet(), c.colour) << c.type;
        // A refused colour must leave the old one in place. For eLimb, (0.1, 0.2, 0.3) is stored;
        // for eRoot the call returns false and Color still reads 0.8 grey.
        const DezDouble3 expected = c.colour ? DezDouble3(0.1, 0.2, 0.3) : DezDouble3(0.8, 0.8, 0.8);
        EXPECT_EQ(skeleton->Color.Get(), expected) << c.type;
        // The alpha of 0.5 passed in is not kept, even where the colour is accepted, since Color
        // holds three components.
        EXPECT_EQ(skeleton->GetLimbNodeColor().mAlpha, 1.0);
    }

    // Back and forth between limb node and root flips savability.
    DezSkeleton* skeleton = DezSkeleton::Create(mManager, "s");
    skeleton->SetSkeletonType(DezSkeleton::eLimbNode);
    EXPECT_FALSE(NotSavable(skeleton->Color));
    skeleton->SetSkeletonType(DezSkeleton::eRoot);
    EXPECT_TRUE(NotSavable(skeleton->Color));
    skeleton->SetSkeletonType(DezSkeleton::eLimbNode);
    EXPECT_FALSE(NotSavable(skeleton->Color));
}

// Copy must carry the "is set" states along with the values, and Reset must undo both. The source
// values differ from the defaults, for instance 4.0 against 1.0 for LimbLength, so a copy that did
// nothing would be noticed.
TEST_F(SkeletonTest, ResetAndCopy)
{
    DezSkeleton* source = DezSkeleton::Create(mManager, "source");
    // The type must come before the colour. While the skeleton is still a root, SetLimbNodeColor
    // would refuse the green and the copy would have no colour to carry.
    source->SetSkeletonType(DezSkeleton::eLimb);
    source->LimbLength.Set(4.0);
    source->Size.Set(7.0);
    source->SetLimbNodeColor(DezColor(0.0, 1.0, 0.0));

    DezSkeleton* target = DezSkeleton::Create(mManager, "target");
    target->Copy(*source);
    EXPECT_EQ(target->GetSkeletonType(), DezSkeleton::eLimb);
    EXPECT_TRUE(target->GetSkeletonTypeIsSet());
    EXPECT_TRUE(target->GetLimbNodeColorIsSet());
    EXPECT_EQ(target->LimbLength.Get(), 4.0);
    EXPECT_EQ(target->Size.Get(), 7.0);
    EXPECT_EQ(target->Color.Get(), DezDouble3(0.0, 1.0, 0.0));
    // The flag on Color has to follow the copied type. The target began as a root with the flag
    // set, and as a limb it must have lost it.
    EXPECT_FALSE(NotSavable(target->Color));

    target->Reset();
    EXPECT_EQ(target->GetSkeletonType(), DezSkeleton::eRoot);
    EXPECT_FALSE(target->GetSkeletonTypeIsSet());
    EXPECT_FALSE(target->GetLimbNodeColorIsSet());
    EXPECT_EQ(target->Size.Get(), 100.0);
    EXPECT_EQ(target->LimbLength.Get(), 1.0);
    EXPECT_EQ(target->Color.Get(), DezDouble3(0.8, 0.8, 0.8));
    // Back to root means back to a colour that is not saved, so Reset has to restore the flag as
    // well as the value.
    EXPECT_TRUE(NotSavable(target->Color));

    // Another class is refused.
    target->Copy(*DezNull::Create(mManager, "null"));
    // The name shows that nothing was copied. The first Copy had already renamed the target to
    // "source" and Reset left that name alone, so "null" here would mean the foreign object got
    // through.
    EXPECT_STREQ(target->GetName(), "source");
}

// A skeleton is a root when the parent of its node carries no skeleton, or when the node has no
// parent. A skeleton that no node carries is not a root.
TEST_F(SkeletonTest, SkeletonRootDependsOnTheParent)
{
    DezScene* scene = DezScene::Create(mManager, "scene");
    // Makes a node and a skeleton of the same name and links them before the node joins its
    // parent. A null parent leaves the node outside the hierarchy, which the "loose" case needs.
    auto bone = [&](const char* name, DezNode* parent)
    {
        DezNode* node = DezNode::Create(scene, name);
        node->SetNodeAttribute(DezSkeleton::Create(scene, name));
        if (parent)
            parent->AddChild(node);
        return node;
    };
    DezNode* top = bone("top", scene->GetRootNode());
    DezNode* child = bone("child", top);
    DezNode* loose = bone("loose", nullptr);
    EXPECT_EQ(top->GetSkeleton()->GetNode(0), top);
    EXPECT_TRUE(top->GetSkeleton()->IsSkeletonRoot());
    EXPECT_FALSE(child->GetSkeleton()->IsSkeletonRoot());
    EXPECT_TRUE(loose->GetSkeleton()->IsSkeletonRoot());
    // Without a node there is no parent to examine, and the answer is false, unlike for "loose",
    // which has a node without a parent.
    EXPECT_FALSE(DezSkeleton::Create(scene, "carried by none")->IsSkeletonRoot());
    // The typed getters tell skeletons and markers apart.
    EXPECT_EQ(top->GetMarker(), nullptr);
    EXPECT_EQ(DezScene::ConvertAttributeTypeToClassID(DezNodeAttribute::eSkeleton), DezSkeleton::ClassId);
}

// ---- Marker

TEST_F(SkeletonTest, NewMarkerIsAStandardRedCube)
{
    DezMarker* marker = DezMarker::Create(mManager, "m");
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->GetType(), DezMarker::eStandard);
    EXPECT_EQ(marker->Look.Get(), DezMarker::eCube);
    // An ASSERT, because index 9 is read below and exists only if there are ten items.
    ASSERT_EQ(marker->Look.GetEnumCount(), 10);
    EXPECT_STREQ(marker->Look.GetEnumValue(0), "Cube");
    EXPECT_STREQ(marker->Look.GetEnumValue(9), "Stick");
    EXPECT_TRUE(marker->DrawLink.Get());
    EXPECT_EQ(marker->Size.Get(), 100.0);
    EXPECT_FALSE(marker->ShowLabel.Get());
    EXPECT_EQ(marker->IKPivot.Get(), DezDouble3(0.0, 0.0, 0.0));
    EXPECT_EQ(marker->Color.Get(), DezDouble3(1.0, 0.0, 0.0));
    for (const char* name : {Occlusion, IKReachTranslation, IKReachRotation, IKPull, IKPullHips})
        EXPECT_FALSE(marker->FindProperty(name).IsValid()) << name;
    DezColor color;
    // Color has three components, so the getter adds an alpha of 1.0.
    EXPECT_TRUE(marker->GetDefaultColor(color) == DezColor(1.0, 0.0, 0.0, 1.0));
    // A second marker finds each item once.
    EXPECT_EQ(DezMarker::Create(mManager, "n")->Look.GetEnumCount(), 10);
    // The optical attribute type leads to the marker class, although a marker itself reports
    // eMarker for each type tried in MarkerTypeNamesAndFlags.
    EXPECT_EQ(DezScene::ConvertAttributeTypeToClassID(DezNodeAttribute::eOpticalMarker), DezMarker::ClassId);
}

// Only the name changes with the type; attribute type and flags stay the same in each row. The
// value 9 tests the fallback: an unknown type is named like a standard marker, where a skeleton
// would give an empty name.
TEST_F(SkeletonTest, MarkerTypeNamesAndFlags)
{
    const struct
    {
        int type;
        const char* name;
    } cases[] = {{DezMarker::eStandard, "Marker"},
                 {DezMarker::eOptical, "OpticalMarker"},
                 {DezMarker::eEffectorFK, "FKEffector"},
                 {DezMarker::eEffectorIK, "IKEffector"},
                 {9, "Marker"}};
    for (const auto& c : cases)
    {
        DezMarker* marker = DezMarker::Create(mManager, "m");
        marker->SetType(static_cast<DezMarker::EType>(c.type));
        EXPECT_STREQ(marker->GetTypeName(), c.name) << c.type;
        EXPECT_EQ(marker->GetAttributeType(), DezNodeAttribute::eMarker) << c.type;
        EXPECT_EQ(Flags(*marker), std::vector<std::string>{"Marker"}) << c.type;
    }
}

// Takes one marker through IK, optical, FK and back to standard. SetType makes the properties of
// the new type and destroys those of the old one, and each step relies on the state left by the
// step before.
TEST_F(SkeletonTest, MarkerTypeMakesAndDestroysItsProperties)
{
    DezMarker* marker = DezMarker::Create(mManager, "m");
    marker->SetType(DezMarker::eEffectorIK);
    for (const DezProperty& property : {marker->GetIKReachTranslation(), marker->GetIKReachRotation(),
                                        marker->GetIKPull(), marker->GetIKPullHips()})
    {
        // Stops the test here if the property is missing, since its value and flag are read next.
        ASSERT_TRUE(property.IsValid());
        EXPECT_EQ(property.Get<double>(), 0.0);
        EXPECT_TRUE(property.GetFlag(DezPropertyFlags::eAnimatable));
    }
    EXPECT_STREQ(marker->GetIKReachTranslation().GetPropertyDataType().GetName(), "IK Reach Translation");
    EXPECT_FALSE(marker->GetOcclusion().IsValid());

    // Each getter and setter works for its own type only.
    const struct
    {
        // Pairs of member function pointers let one loop check four setters against their getters.
        void (DezMarker::*set)(double);
        double (DezMarker::*get)() const;
    } ik[] = {{&DezMarker::SetDefaultIKReachTranslation, &DezMarker::GetDefaultIKReachTranslation},
              {&DezMarker::SetDefaultIKReachRotation, &DezMarker::GetDefaultIKReachRotation},
              {&DezMarker::SetDefaultIKPull, &DezMarker::GetDefaultIKPull},
              {&DezMarker::SetDefaultIKPullHips, &DezMarker::GetDefaultIKPullHips}};
    // The pairs receive 0.5, 1.5, 2.5 and 3.5 in table order. IKPull is third and so holds 2.5,
    // which is checked again after the loop.
    double value = 0.5;
    for (const auto& pair : ik)
    {
        (marker->*pair.set)(value);
        EXPECT_EQ((marker->*pair.get)(), value);
        value += 1.0;
    }
    // Occlusion belongs to optical markers. On an IK marker the setter is ignored, so the getter
    // answers 0.0 and not 3.0.
    marker->SetDefaultOcclusion(3.0);
    EXPECT_EQ(marker->GetDefaultOcclusion(), 0.0);

    // The stored type again keeps every value.
    marker->SetType(DezMarker::eEffectorIK);
    // New IK properties start at 0.0, so 2.5 proves that they were not destroyed and made again.
    // It also shows that the later write to IKPullHips did not land here.
    EXPECT_EQ(marker->GetDefaultIKPull(), 2.5);

    marker->SetType(DezMarker::eOptical);
    EXPECT_FALSE(marker->GetIKPull().IsValid());
    EXPECT_FALSE(marker->GetIKPullHips().IsValid());
    ASSERT_TRUE(marker->GetOcclusion().IsValid());
    EXPECT_TRUE(marker->GetOcclusion().GetFlag(DezPropertyFlags::eAnimatable));
    EXPECT_EQ(marker->GetDefaultIKPull(), 0.0);
    // A setter must not create the property it lacks: after this call IKPull is still not there.
    marker->SetDefaultIKPull(0.7);
    EXPECT_FALSE(marker->GetIKPull().IsValid());
    marker->SetDefaultOcclusion(0.25);
    EXPECT_EQ(marker->GetDefaultOcclusion(), 0.25);

    // Standard and FK carry nothing of their own; a leftover property is not read.
    marker->SetType(DezMarker::eEffectorFK);
    EXPECT_FALSE(marker->GetOcclusion().IsValid());
    // Puts an occlusion property by hand on a marker whose type has none. Reset changes the type
    // to standard but does not remove it, so GetOcclusion finds it while GetDefaultOcclusion goes
    // by the type and answers 0.0, not 0.9.
    DezProperty::Create(marker, DezOcclusionDT, Occlusion).Set(0.9);
    marker->Reset();
    EXPECT_EQ(marker->GetType(), DezMarker::eStandard);
    EXPECT_TRUE(marker->GetOcclusion().IsValid());
    EXPECT_EQ(marker->GetDefaultOcclusion(), 0.0);
}

// The target is a standard marker and has no IK properties before the copy. It can answer 0.5 for
// IKPull only if both the type and the property came across, because the getter depends on both.
TEST_F(SkeletonTest, MarkerResetAndCopy)
{
    DezMarker* source = DezMarker::Create(mManager, "source");
    source->SetType(DezMarker::eEffectorIK);
    source->SetDefaultIKPull(0.5);
    source->Size.Set(3.0);
    DezColor green(0.0, 1.0, 0.0);
    source->SetDefaultColor(green);

    DezMarker* target = DezMarker::Create(mManager, "target");
    target->Copy(*source);
    EXPECT_EQ(target->GetType(), DezMarker::eEffectorIK);
    EXPECT_EQ(target->GetDefaultIKPull(), 0.5);
    EXPECT_EQ(target->Size.Get(), 3.0);
    EXPECT_EQ(target->Color.Get(), DezDouble3(0.0, 1.0, 0.0));

    target->Reset();
    EXPECT_EQ(target->Size.Get(), 100.0);
    EXPECT_EQ(target->Color.Get(), DezDouble3(1.0, 0.0, 0.0));
    EXPECT_EQ(target->GetType(), DezMarker::eStandard);
}
