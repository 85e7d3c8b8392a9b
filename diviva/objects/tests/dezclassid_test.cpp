/*
 * Exercises class records through the small DezClassId handle that designates them, and the two
 * ways of finding them: a static registry keyed by name, and an index per manager keyed by type
 * and sub-type name. Plain tests build records by hand and destroy them; the BuiltIns fixture
 * registers the whole table before a test and releases it after. Registration offers a record to
 * both lookups, and each keeps its first entry for a key, so a record can lose one and win the
 * other. The registry is shared by the tests, so what a test adds has to be gone when it ends.
 */
#include "diviva/objects/dezbuiltinclasses.h"
#include "diviva/objects/dezclassid.h"
#include "diviva/objects/dezclassregistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace diviva;

namespace
{
// Remembers the arguments of the latest allocator call, while calls adds up across the whole run.
struct AllocatorCall
{
    DezManager* manager = nullptr;
    std::string name;
    const DezObject* from = nullptr;
    int calls = 0;
};
AllocatorCall gCall;
// Only its address matters: cast to a manager or an object, it gives the tests a non-null pointer
// to compare, and nothing here reads through it.
char gMarker;

DezObject* RecordingAllocator(DezManager& manager, const char* name, const DezObject* from)
{
    gCall.manager = &manager;
    gCall.name = name;
    gCall.from = from;
    ++gCall.calls;
    return reinterpret_cast<DezObject*>(&gMarker);
}

// Registers the built-in classes into a manager's index and frees them again.
class BuiltIns : public ::testing::Test
{
protected:
    // gtest builds a new fixture for each test and destroys it after TearDown, so mIndex is still
    // alive when the release takes its entries out.
    void SetUp() override { DezClassInitBuiltIns(mIndex); }
    void TearDown() override { DezClassReleaseBuiltIns(); }
    DezClassId Class(const char* name) { return DezClassRegistry::Find(name); }
    DezClassTypeNameIndex mIndex;
};
} // namespace

TEST(DezClassId, NullIdAnswersEmptyAndChangesNothing)
{
    DezClassId id;
    EXPECT_FALSE(id.IsValid());
    EXPECT_STREQ(id.GetName(), "");
    EXPECT_FALSE(id.GetParent().IsValid());
    EXPECT_FALSE(id.Override(&RecordingAllocator));
    EXPECT_FALSE(id.SetDezFileTypeName("X"));
    EXPECT_FALSE(id.SetDezFileSubTypeName("X"));
    id.SetObjectTypePrefix("X::");
    // Text getters answer an empty string rather than null, so a caller can compare or print the
    // result unchecked; the page getter below answers a null pointer.
    EXPECT_STREQ(id.GetDezFileTypeName(true), "");
    EXPECT_STREQ(id.GetDezFileSubTypeName(), "");
    EXPECT_STREQ(id.GetObjectTypePrefix(), "");
    EXPECT_EQ(id.GetRootClassDefaultPropertyPage(), nullptr);
    EXPECT_EQ(id.ClassInstanceIncRef(), 0);
    EXPECT_EQ(id.ClassInstanceDecRef(), 0);
    EXPECT_EQ(id.GetInstanceRef(), 0);
    // A null id is not a kind of anything, itself included, although two null ids compare equal
    // below.
    EXPECT_FALSE(id.Is(id));
    id.Destroy();
    EXPECT_EQ(id, DezClassId());
}

TEST(DezClassId, RecordFieldsInheritanceAndAllocator)
{
    DezClassId root("Root", DezClassId(), nullptr, "RootType", nullptr);
    DezClassId mid("Mid", root, nullptr, nullptr, nullptr);
    DezClassId leaf("Leaf", mid, &RecordingAllocator, nullptr, "LeafSub");
    root.SetObjectTypePrefix("Root::");

    EXPECT_STREQ(leaf.GetName(), "Leaf");
    EXPECT_EQ(leaf.GetParent(), mid);
    EXPECT_EQ(mid.GetParent(), root);
    EXPECT_FALSE(root.GetParent().IsValid());

    // Type names are inherited only on request, sub-type names never.
    EXPECT_STREQ(leaf.GetDezFileTypeName(false), "");
    EXPECT_STREQ(leaf.GetDezFileTypeName(true), "RootType");
    EXPECT_STREQ(mid.GetDezFileSubTypeName(), "");
    EXPECT_STREQ(leaf.GetDezFileSubTypeName(), "LeafSub");
    // The nearest prefix up the parent chain wins: Leaf first finds Root's, and once Mid has one
    // the search stops there.
    EXPECT_STREQ(leaf.GetObjectTypePrefix(), "Root::");
    mid.SetObjectTypePrefix("Mid::");
    EXPECT_STREQ(leaf.GetObjectTypePrefix(), "Mid::");

    EXPECT_TRUE(leaf.Is(leaf));
    EXPECT_TRUE(leaf.Is(root));
    EXPECT_FALSE(root.Is(leaf));
    EXPECT_FALSE(leaf.Is(DezClassId()));

    // A copy designates the same record.
    DezClassId copy = leaf;
    EXPECT_EQ(copy, leaf);
    EXPECT_NE(copy, mid);
    // Each call returns the new count, and the count belongs to the record: up to 1 through copy,
    // 2 through leaf, then back to 1 seen through either.
    EXPECT_EQ(copy.ClassInstanceIncRef(), 1);
    EXPECT_EQ(leaf.ClassInstanceIncRef(), 2);
    EXPECT_EQ(leaf.ClassInstanceDecRef(), 1);
    EXPECT_EQ(copy.GetInstanceRef(), 1);
    // The answer is the address of a slot: valid for a real record, while the slot itself still
    // holds null.
    ASSERT_NE(leaf.GetRootClassDefaultPropertyPage(), nullptr);
    EXPECT_EQ(*leaf.GetRootClassDefaultPropertyPage(), nullptr);

    DezManager* manager = reinterpret_cast<DezManager*>(&gMarker);
    EXPECT_EQ(mid.Create(*manager, "a", nullptr), nullptr); // abstract
    EXPECT_EQ(leaf.Create(*manager, "cube", nullptr), reinterpret_cast<DezObject*>(&gMarker));
    EXPECT_EQ(gCall.manager, manager);
    EXPECT_EQ(gCall.name, "cube");
    EXPECT_TRUE(mid.Override(&RecordingAllocator));
    EXPECT_NE(mid.Create(*manager, "b", nullptr), nullptr);
    // The refused Create of "a" stopped before any allocator, so "cube" and "b" make two.
    EXPECT_EQ(gCall.calls, 2);

    leaf.ClassInstanceDecRef();
    // Destroy nulls the id it is called on; copy designates the same record, so it must not be
    // used from here on.
    leaf.Destroy();
    EXPECT_FALSE(leaf.IsValid());
    mid.Destroy();
    root.Destroy();
}

TEST(DezClassId, ComparisonClassesOrderByNameAndOwnTypeNames)
{
    DezClassId a("A", DezClassId(), nullptr, "Geometry", "Mesh");
    DezClassId b("B", a, nullptr, nullptr, nullptr);
    DezClassId c("C", DezClassId(), nullptr, "Geometry", "Line");
    EXPECT_LT(DezClassIdCompareName()(a, b), 0);
    EXPECT_GT(DezClassIdCompareName()(c, b), 0);
    // b's own type name is empty: the parent's is not consulted.
    EXPECT_GT(DezClassIdCompareTypeName()(a, b), 0);
    // Equal type names leave the decision to the sub-type: Mesh sorts after Line, although A sorts
    // before C by class name.
    EXPECT_GT(DezClassIdCompareTypeName()(a, c), 0);
    EXPECT_EQ(DezClassIdCompareTypeName()(a, a), 0);
    a.Destroy();
    b.Destroy();
    c.Destroy();
}

TEST_F(BuiltIns, NinetyNineClassesWalkedInNameOrder)
{
    EXPECT_EQ(DezClassRegistry::GetCount(), kDezBuiltInClassCount);
    std::vector<std::string> names;
    for (DezClassId id = DezClassRegistry::GetNext(DezClassId()); id.IsValid();
         id = DezClassRegistry::GetNext(id))
        names.push_back(id.GetName());
    ASSERT_EQ(names.size(), 99u);
    EXPECT_EQ(names.front(), "DezAnimCurve");
    EXPECT_EQ(names.back(), "DezVideo");
    // Strictly less, so the walk is sorted by byte value and holds no name twice.
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_LT(std::strcmp(names[i - 1].c_str(), names[i].c_str()), 0) << names[i];
    // Every built-in type/sub-type pair not taken by an earlier row is indexed.
    EXPECT_GT(mIndex.GetCount(), 0);
}

TEST_F(BuiltIns, FindByDezFileTypeFirstRegisteredWins)
{
    struct Case
    {
        const char* type;
        const char* subType;
        const char* expected; // null: not found
    };
    // Keys match exactly and case counts: model finds nothing where Model finds DezNode. A null
    // sub-type equals an empty one, a null or empty type finds nothing, and an unknown sub-type
    // such as LimbNode does not fall back to another class of that type.
    const Case cases[] = {
        {"Deformer", "Skin", "DezSkin"},
        {"Deformer", "", "DezDeformer"},
        {"Deformer", nullptr, "DezDeformer"},
        {"NodeAttribute", "LimbNode", nullptr},
        {"NodeAttribute", "Null", "DezNull"},
        {"NodeAttribute", "NodeAttribute", "DezNodeAttribute"},
        {"Material", "", "DezSurfaceMaterial"},
        {"Geometry", "", "DezGeometryBase"},
        {"Geometry", "Mesh", "DezMesh"},
        {"AnimationCurve", "", "DezAnimCurve"},
        {"Pose", "", "DezPose"},
        {"Pose", "CharacterPose", "DezCharacterPose"},
        {"Container", "ContainerTemplate", "DezContainerTemplate"},
        {"Constraint", "Single Chain IK", "DezConstraintSingleChainIK"},
        {"Model", "", "DezNode"},
        {"model", "", nullptr},
        {"", "", nullptr},
        {nullptr, nullptr, nullptr},
        {"Object", nullptr, "DezObject"},
    };
    for (const Case& c : cases)
    {
        DezClassId found = mIndex.Find(c.type, c.subType);
        if (c.expected)
            EXPECT_STREQ(found.GetName(), c.expected) << (c.type ? c.type : "(null)");
        else
            EXPECT_FALSE(found.IsValid()) << (c.type ? c.type : "(null)");
    }
    // A class registered without a type name is never reachable by type.
    DezClassId library = Class("DezLibrary");
    ASSERT_TRUE(library.IsValid());
    EXPECT_STREQ(library.GetDezFileTypeName(true), "Document");
    // The inherited Document is not used as a key: indexing looks at the record's own type name,
    // and a null mTypeIndex says that no index holds it.
    EXPECT_EQ(library.GetClassIdInfo()->mTypeIndex, nullptr);
}

TEST_F(BuiltIns, RecordFieldsOfTheTable)
{
    EXPECT_STREQ(Class("DezSkin").GetDezFileTypeName(false), "Deformer");
    EXPECT_STREQ(Class("DezSkin").GetDezFileSubTypeName(), "Skin");
    EXPECT_EQ(Class("DezSkin").GetParent(), Class("DezDeformer"));
    EXPECT_STREQ(Class("DezGeometry").GetDezFileTypeName(false), "");
    EXPECT_STREQ(Class("DezGeometry").GetDezFileTypeName(true), "Geometry");
    EXPECT_STREQ(Class("DezMesh").GetObjectTypePrefix(), "Geometry::");
    EXPECT_STREQ(Class("DezObject").GetObjectTypePrefix(), "");
    EXPECT_STREQ(Class("DezAnimEvalClassic").GetObjectTypePrefix(), "AnimEvaluator::");
    EXPECT_STREQ(Class("DezEnvironment").GetObjectTypePrefix(), "DUvuEnvironment::");
    EXPECT_STREQ(Class("DezConstraintParent").GetDezFileSubTypeName(), "Parent-Child");
    EXPECT_FALSE(Class("DezObject").GetParent().IsValid());
    EXPECT_EQ(Class("DezSurfacePhong").GetParent(), Class("DezSurfaceLambert"));
    EXPECT_EQ(Class("DezProcessorXRefCopyUserLibrary").GetParent(), Class("DezProcessorXRefCopy"));

    EXPECT_TRUE(Class("DezNull").Is(Class("DezNodeAttribute")));
    EXPECT_FALSE(Class("DezNodeAttribute").Is(Class("DezNull")));
    EXPECT_TRUE(Class("DezScene").Is(Class("DezCollection")));
    EXPECT_TRUE(Class("DezMesh").Is(Class("DezNodeAttribute")));
    for (DezClassId id = DezClassRegistry::GetNext(DezClassId()); id.IsValid();
         id = DezClassRegistry::GetNext(id))
    {
        EXPECT_TRUE(id.Is(id)) << id.GetName();
        EXPECT_TRUE(id.Is(Class("DezObject"))) << id.GetName();
    }

    // The separately registered key-frame curve record stays findable by name; the
    // curve record itself is the one reached by file type.
    DezClassId kf = Class("DezAnimCurveKFCurve");
    ASSERT_TRUE(kf.IsValid());
    EXPECT_NE(kf, Class("DezAnimCurve"));
    EXPECT_EQ(kf.GetParent(), Class("DezAnimCurve"));
    EXPECT_STREQ(Class("DezAnimCurve").GetObjectTypePrefix(), "AnimCurve::");
    EXPECT_EQ(Class("DezAnimCurve").GetClassIdInfo()->mAllocator, kf.GetClassIdInfo()->mAllocator);
}

TEST_F(BuiltIns, DuplicateRegistrationKeepsTheOlderClass)
{
    DezClassId node = Class("DezNode");
    // Both keys are taken here: the name by DezNode, and Model with a null sub-type by the same
    // class, since null and empty count as one. The new record still comes back valid, but the
    // count stays 99 and GetNext finds no place to continue from.
    DezClassId dup = DezClassRegistry::Register(&mIndex, "DezNode", DezClassId(), nullptr, "Model", nullptr);
    ASSERT_TRUE(dup.IsValid());
    EXPECT_NE(dup, node);
    EXPECT_EQ(Class("DezNode"), node);
    EXPECT_EQ(mIndex.Find("Model", ""), node);
    EXPECT_EQ(DezClassRegistry::GetCount(), 99);
    EXPECT_FALSE(DezClassRegistry::GetNext(dup).IsValid());
    // Registering an existing record by name changes nothing and answers true.
    EXPECT_TRUE(DezClassRegistry::Register(dup));
    EXPECT_EQ(Class("DezNode"), node);
    EXPECT_FALSE(DezClassRegistry::Register(DezClassId()));

    // Unregistering the losing record must not take the winner's entries with it.
    DezClassRegistry::Unregister(dup);
    EXPECT_FALSE(dup.IsValid());
    EXPECT_EQ(Class("DezNode"), node);
    EXPECT_EQ(mIndex.Find("Model", nullptr), node);
    EXPECT_EQ(DezClassRegistry::GetCount(), 99);
}

TEST_F(BuiltIns, LosingRecordIsFreedByRelease)
{
    // Kept out of the name registry but indexed under a fresh pair; Release frees
    // it (the leak checker watches) and drops the index entry first.
    DezClassId dup = DezClassRegistry::Register(&mIndex, "DezMesh", DezClassId(), nullptr, "Fresh", "Pair");
    EXPECT_EQ(mIndex.Find("Fresh", "Pair"), dup);
    EXPECT_NE(Class("DezMesh"), dup);
}

TEST_F(BuiltIns, UnregisterRemovesOnlyThisRecordWhereverIndexed)
{
    DezClassTypeNameIndex other;
    // The name registry is common to all indexes, the type lookup is not: custom is found by name
    // at once, but by type only in other, the index it was registered with.
    DezClassId custom =
        DezClassRegistry::Register(&other, "MyReaderClass", Class("DezNode"), nullptr, "Model", "Custom");
    EXPECT_EQ(Class("MyReaderClass"), custom);
    EXPECT_EQ(other.Find("Model", "Custom"), custom);
    EXPECT_FALSE(mIndex.Find("Model", "Custom").IsValid());
    EXPECT_EQ(DezClassRegistry::GetCount(), 100);

    // Renamed after indexing, unregistered through a manager that does not index it.
    custom.SetDezFileSubTypeName("Renamed");
    DezClassRegistry::Unregister(custom);
    EXPECT_EQ(other.GetCount(), 0);
    EXPECT_FALSE(Class("MyReaderClass").IsValid());
    EXPECT_EQ(DezClassRegistry::GetCount(), 99);

    DezClassId skin = Class("DezSkin");
    DezClassRegistry::Unregister(skin);
    EXPECT_FALSE(Class("DezSkin").IsValid());
    EXPECT_FALSE(mIndex.Find("Deformer", "Skin").IsValid());
    EXPECT_EQ(DezClassRegistry::GetCount(), 98);
}

TEST_F(BuiltIns, IndexOfADestroyedManagerLeavesNoDanglingEntry)
{
    DezClassId custom;
    {
        DezClassTypeNameIndex shortLived;
        custom = DezClassRegistry::Register(&shortLived, "MyReaderClass", DezClassId(), nullptr, "T", "S");
        EXPECT_EQ(shortLived.Find("T", "S"), custom);
    }
    // The index dies before its record, so its destructor has to clear the record's link;
    // otherwise Unregister would follow mTypeIndex into a dead index.
    EXPECT_EQ(custom.GetClassIdInfo()->mTypeIndex, nullptr);
    DezClassRegistry::Unregister(custom);
}

TEST(DezClassRegistry, EmptyRegistryAndFreshCycleAfterRelease)
{
    EXPECT_EQ(DezClassRegistry::GetCount(), 0);
    EXPECT_FALSE(DezClassRegistry::GetNext(DezClassId()).IsValid());
    EXPECT_FALSE(DezClassRegistry::Find("DezNode").IsValid());
    EXPECT_FALSE(DezClassRegistry::Find(nullptr).IsValid());
    // Two rounds show that a release leaves nothing that would spoil the next registration. The
    // index outlives the release each time, so its own count must drop to 0 along with the
    // registry's.
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        DezClassTypeNameIndex index;
        DezClassInitBuiltIns(index);
        EXPECT_EQ(DezClassRegistry::GetCount(), 99);
        EXPECT_STREQ(index.Find("Deformer", "Skin").GetName(), "DezSkin");
        DezClassReleaseBuiltIns();
        EXPECT_EQ(DezClassRegistry::GetCount(), 0);
        EXPECT_EQ(index.GetCount(), 0);
    }
}
