// Deformer bases, skins and clusters: kinds and flags, the single-destination link,
// index and weight lists, matrices, links, copies and clones.
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/objects/dezstringlist.h"
#include "diviva/scenegraph/deznode.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace diviva;

namespace
{

// The manager is made in the constructor and destroyed in the destructor, so it outlives the whole
// test body. Objects that the tests create on it are not destroyed one by one.
struct Skins : ::testing::Test
{
    Skins() : manager(DezManager::Create()) {}
    ~Skins() override { manager->Destroy(); }

    DezManager* manager;
};

// Joins the type flags with commas and no leading comma, so an object without flags gives an empty
// string. Comparing the result checks the number and order of the flags as well as their text.
std::string Flags(const DezObject& object)
{
    DezStringList flags = object.GetTypeFlags();
    std::string text;
    for (int i = 0; i < flags.GetCount(); ++i)
        text += std::string(i ? "," : "") + flags.GetStringAt(i);
    return text;
}

} // namespace

TEST_F(Skins, KindsFlagsAndFileTypes)
{
    struct Case
    {
        DezObject* object;
        int kind;
        // Expected result of Flags(), where an empty string means no flags at all.
        const char* flags;
        const char* type;
    };
    DezDeformer* deformer = DezDeformer::Create(manager, "d");
    DezSubDeformer* sub = DezSubDeformer::Create(manager, "s");
    // Flag and file type are separate: a cluster carries the flag "SubDeformer" but the file type
    // "Deformer", whereas a plain sub-deformer has no flag and the file type "SubDeformer". The
    // order of the rows matters, because later lines pick rows 0, 1, 2 and 6 by index.
    const Case cases[] = {
        {deformer, deformer->GetDeformerType(), "", "Deformer"},
        {sub, sub->GetSubDeformerType(), "", "SubDeformer"},
        {DezSkin::Create(manager, "k"), DezDeformer::eSkin, "Deformer", "Deformer"},
        {DezBlendShape::Create(manager, "b"), DezDeformer::eBlendShape, "Deformer", "Deformer"},
        {DezCluster::Create(manager, "c"), DezSubDeformer::eCluster, "SubDeformer", "Deformer"},
        {DezBlendShapeChannel::Create(manager, "h"), DezSubDeformer::eBlendShapeChannel, "SubDeformer", "Deformer"},
        {DezShape::Create(manager, "p"), DezNodeAttribute::eShape, "Shape", "Geometry"},
    };
    // The first two rows take their kind from the object itself, so these lines are what pins the
    // base kinds to 0.
    EXPECT_EQ(cases[0].kind, 0);
    EXPECT_EQ(cases[1].kind, 0);
    EXPECT_FALSE(deformer->GetMultiLayer());
    EXPECT_FALSE(sub->GetMultiLayer());
    for (const Case& c : cases)
    {
        ASSERT_NE(c.object, nullptr);
        EXPECT_EQ(Flags(*c.object), c.flags) << c.object->GetName();
        EXPECT_STREQ(c.object->GetClassId().GetDezFileTypeName(), c.type) << c.object->GetName();
    }
    // The static casts here and below are valid only while row 2 is the skin and row 6 is the
    // shape.
    auto* skin = static_cast<DezDeformer*>(cases[2].object);
    // Plain numbers are used on purpose in place of the enumerators: 1 for a skin and 17 for a
    // shape must stay fixed even if the enum is reordered.
    EXPECT_EQ(skin->GetDeformerType(), 1);
    EXPECT_EQ(static_cast<DezShape*>(cases[6].object)->GetAttributeType(), 17);
}

TEST_F(Skins, SingleDestinationLinkKeepsItsPlace)
{
    DezGeometry* geometry = DezGeometry::Create(manager, "g");
    DezGeometry* other = DezGeometry::Create(manager, "o");
    DezSkin* first = DezSkin::Create(manager, "first");
    DezSkin* second = DezSkin::Create(manager, "second");
    EXPECT_TRUE(first->SetGeometry(geometry));
    EXPECT_TRUE(second->SetGeometry(geometry));
    // Setting the geometry a skin already has must change nothing. Detaching and attaching again
    // would move the first skin behind the second, and the index check below would fail.
    EXPECT_TRUE(first->SetGeometry(geometry));
    EXPECT_EQ(geometry->GetDeformer(0), first);
    EXPECT_EQ(geometry->GetDeformerCount(DezDeformer::eSkin), 2);

    // A skin has one geometry at a time, so moving it to another also takes it off the old one,
    // which keeps only the second skin.
    EXPECT_TRUE(first->SetGeometry(other));
    EXPECT_EQ(first->GetGeometry(), other);
    EXPECT_EQ(geometry->GetDeformerCount(), 1);
    // Null is a valid argument that detaches the skin and still returns true.
    EXPECT_TRUE(first->SetGeometry(nullptr));
    EXPECT_EQ(first->GetGeometry(), nullptr);
    EXPECT_EQ(other->GetDeformerCount(), 0);
}

TEST_F(Skins, NewSkinAndClusterDefaults)
{
    DezSkin* skin = DezSkin::Create(manager, "skin");
    EXPECT_EQ(skin->GetDeformAccuracy(), 50.0);
    EXPECT_EQ(skin->GetSkinningType(), DezSkin::eRigid);
    EXPECT_EQ(skin->GetClusterCount(), 0);
    // An empty list is reported as a null pointer, so callers must look at the count before they
    // index.
    EXPECT_EQ(skin->GetControlPointIndices(), nullptr);
    EXPECT_EQ(skin->GetControlPointIndicesCount(), 0);

    DezCluster* cluster = DezCluster::Create(manager, "cluster");
    EXPECT_EQ(cluster->GetLinkMode(), DezCluster::eAdditive);
    DezAMatrix m;
    EXPECT_EQ(cluster->GetTransformMatrix(m), DezAMatrix());
    EXPECT_EQ(cluster->GetTransformLinkMatrix(m), DezAMatrix());
    EXPECT_EQ(cluster->GetTransformAssociateModelMatrix(m), DezAMatrix());
    EXPECT_EQ(cluster->GetTransformParentMatrix(m), DezAMatrix());
    // The matrix alone cannot tell whether a parent transform was set, as an unset one reads as a
    // default matrix. This flag makes the difference.
    EXPECT_FALSE(cluster->IsTransformParentSet());
    EXPECT_EQ(cluster->GetLink(), nullptr);
    EXPECT_EQ(cluster->GetControlPointWeights(), nullptr);
    EXPECT_STREQ(cluster->GetUserDataID(), "");
    EXPECT_STREQ(cluster->GetUserData(), "");
}

TEST_F(Skins, ControlPointIndicesAndWeights)
{
    struct Case
    {
        int index;
        double weight;
        // The skin clamps weights to the range 0 to 1, so 1.7 is stored as 1.0 and -0.2 as 0.0.
        // The cluster stores the same weights unchanged.
        double skinStores; // NaN: nothing stored
        double clusterStores;
    };
    // NaN compares unequal even to itself, which is why the loop tests for it with isnan.
    const double none = std::nan("");
    // Indices 5 and 3 both occur twice: a repeated index is appended as a new entry, not merged or
    // replaced. Index -1 is refused, so five rows leave four entries.
    const Case cases[] = {
        {5, 1.7, 1.0, 1.7}, {5, -0.2, 0.0, -0.2}, {3, 0.25, 0.25, 0.25}, {-1, 0.5, none, none}, {3, 0.25, 0.25, 0.25},
    };
    DezSkin* skin = DezSkin::Create(manager, "skin");
    DezCluster* cluster = DezCluster::Create(manager, "cluster");
    // Number of entries accepted so far, and so also the position at which the next one must
    // appear.
    int stored = 0;
    for (const Case& c : cases)
    {
        skin->AddControlPointIndex(c.index, c.weight);
        cluster->AddControlPointIndex(c.index, c.weight);
        if (std::isnan(c.skinStores))
        {
            EXPECT_EQ(skin->GetControlPointIndicesCount(), stored);
            EXPECT_EQ(cluster->GetControlPointIndicesCount(), stored);
            continue;
        }
        ASSERT_EQ(skin->GetControlPointIndicesCount(), stored + 1);
        ASSERT_EQ(cluster->GetControlPointIndicesCount(), stored + 1);
        EXPECT_EQ(skin->GetControlPointIndices()[stored], c.index);
        EXPECT_EQ(skin->GetControlPointBlendWeights()[stored], c.skinStores);
        EXPECT_EQ(cluster->GetControlPointIndices()[stored], c.index);
        EXPECT_EQ(cluster->GetControlPointWeights()[stored], c.clusterStores);
        ++stored;
    }

    DezCluster* sized = DezCluster::Create(manager, "sized");
    sized->SetControlPointIWCount(4);
    ASSERT_EQ(sized->GetControlPointIndicesCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sized->GetControlPointIndices()[i] + sized->GetControlPointWeights()[i], 0.0);
    // Resizing to zero brings back the null pointers of a new cluster.
    sized->SetControlPointIWCount(0);
    EXPECT_EQ(sized->GetControlPointIndices(), nullptr);
    EXPECT_EQ(sized->GetControlPointWeights(), nullptr);
    // A negative count is ignored, and the skin keeps its four entries from the table.
    skin->SetControlPointIWCount(-1);
    EXPECT_EQ(skin->GetControlPointIndicesCount(), 4);
}

TEST_F(Skins, ClusterMatricesLinksAndUserData)
{
    DezCluster* cluster = DezCluster::Create(manager, "cluster");
    DezAMatrix sheared;
    sheared.SetTRS(DezVector4(1, 2, 3), DezVector4(10, 20, 30), DezVector4(1, 2, 3));
    // The extra 0.5 in row 0 skews the matrix, so translation, rotation and scaling together no
    // longer describe it fully.
    sheared.SetRow(0, sheared.GetRow(0) + DezVector4(0, 0.5, 0, 0));
    cluster->SetTransformMatrix(sheared);
    DezAMatrix read;
    cluster->GetTransformMatrix(read);
    // The getter returns the matrix rebuilt from its translation, rotation and scaling, without
    // the shear. It therefore equals this one and differs from what was passed in.
    DezAMatrix recomposed;
    recomposed.SetTRS(sheared.GetT(), sheared.GetR(), sheared.GetS());
    EXPECT_EQ(read, recomposed);
    EXPECT_NE(read, sheared);
    cluster->SetTransformParentMatrix(sheared);
    EXPECT_TRUE(cluster->IsTransformParentSet());

    DezNode* bone = DezNode::Create(manager, "bone");
    DezNode* other = DezNode::Create(manager, "other");
    DezNode* model = DezNode::Create(manager, "model");
    cluster->SetLink(bone);
    // A second SetLink adds a link instead of replacing the first, and null removes nothing.
    // GetLink still returns the first node, bone, while the stored name is that of the last node
    // linked, other.
    cluster->SetLink(other);
    cluster->SetLink(nullptr);
    EXPECT_EQ(cluster->GetLink(), bone);
    EXPECT_EQ(cluster->GetSrcObjectCount<DezNode>(), 2);
    EXPECT_EQ(cluster->mLinkName, "other");
    cluster->SetAssociateModel(model);
    EXPECT_EQ(cluster->GetAssociateModel(), model);
    EXPECT_EQ(cluster->mAssociateModelName, "model");
    cluster->SetUserData("Kind", "data");
    // The ID is matched without regard to case but must match in full; otherwise the result is an
    // empty string, not null.
    EXPECT_STREQ(cluster->GetUserData("kIND"), "data");
    EXPECT_STREQ(cluster->GetUserData("Kin"), "");
    cluster->SetLinkMode(DezCluster::eTotalOne);

    // The copy keeps the sheared matrix exactly and shares the link.
    DezCluster* copy = DezCluster::Create(manager, "copy");
    copy->Copy(*cluster);
    // Copying the copy would compound any change that a single copy makes to the stored matrix.
    // After two copies the getter must still give exactly the same result.
    DezCluster* again = DezCluster::Create(manager, "again");
    again->Copy(*copy);
    EXPECT_EQ(copy->GetLink(), bone);
    EXPECT_EQ(copy->GetAssociateModel(), model);
    EXPECT_EQ(copy->GetLinkMode(), DezCluster::eTotalOne);
    EXPECT_STREQ(copy->GetUserData("kind"), "data");
    EXPECT_TRUE(copy->IsTransformParentSet());
    again->GetTransformMatrix(read);
    EXPECT_EQ(read, recomposed);

    // Reset drops the first link only, the associate model and the matrices.
    cluster->Reset();
    // Removing bone moves the second link up to first place.
    EXPECT_EQ(cluster->GetLink(), other);
    EXPECT_EQ(cluster->GetAssociateModel(), nullptr);
    EXPECT_FALSE(cluster->IsTransformParentSet());
    EXPECT_EQ(cluster->GetLinkMode(), DezCluster::eAdditive);
}

TEST_F(Skins, CopyAppendsClustersAndCloneCopiesThem)
{
    DezSkin* source = DezSkin::Create(manager, "source");
    source->SetSkinningType(DezSkin::eBlend);
    source->SetDeformAccuracy(7.0);
    source->AddControlPointIndex(2, 0.5);
    DezNode* bone = DezNode::Create(manager, "bone");
    // Both clusters share one bone, so the test can tell copied clusters from shared links.
    for (const char* name : {"a", "b"})
    {
        DezCluster* cluster = DezCluster::Create(manager, name);
        cluster->SetLink(bone);
        cluster->AddControlPointIndex(1, 0.5);
        source->AddCluster(cluster);
    }
    DezSkin* target = DezSkin::Create(manager, "target");
    DezCluster* own[2] = {DezCluster::Create(manager, "x"), DezCluster::Create(manager, "y")};
    target->AddCluster(own[0]);
    target->AddCluster(own[1]);
    // Copying appends clusters but replaces the skin's own settings. The target's two stay at 0
    // and 1, and the two from the source follow at 2 and 3, making four.
    target->Copy(*source);
    ASSERT_EQ(target->GetClusterCount(), 4);
    EXPECT_EQ(target->GetCluster(0), own[0]);
    EXPECT_EQ(target->GetCluster(1), own[1]);
    // The appended clusters are new objects, yet they link to the same bone as the originals.
    EXPECT_NE(target->GetCluster(2), source->GetCluster(0));
    EXPECT_EQ(target->GetCluster(3)->GetLink(), bone);
    EXPECT_EQ(target->GetSkinningType(), DezSkin::eBlend);
    EXPECT_EQ(target->GetDeformAccuracy(), 7.0);
    EXPECT_EQ(target->GetControlPointBlendWeights()[0], 0.5);
    // Copying onto itself must do nothing; appending here would double the two clusters to four.
    source->Copy(*source);
    EXPECT_EQ(source->GetClusterCount(), 2);

    // A deep clone begins as a new skin without clusters, so it ends with exactly two, each a
    // separate object with its own point list.
    auto* clone = static_cast<DezSkin*>(source->Clone(DezObject::eDeepClone));
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->GetClusterCount(), 2);
    EXPECT_NE(clone->GetCluster(0), source->GetCluster(0));
    EXPECT_EQ(clone->GetCluster(1)->GetControlPointIndicesCount(), 1);
    EXPECT_EQ(clone->GetSkinningType(), DezSkin::eBlend);

    DezCluster* stranger = DezCluster::Create(manager, "stranger");
    // Removing a cluster that the skin does not hold, or null, gives null and leaves the count at
    // 2.
    EXPECT_EQ(source->RemoveCluster(stranger), nullptr);
    EXPECT_EQ(source->RemoveCluster(nullptr), nullptr);
    EXPECT_FALSE(source->AddCluster(nullptr));
    EXPECT_EQ(source->GetClusterCount(), 2);
    // Removal hands back the cluster itself, which is still usable. The std::string makes this a
    // comparison of text, not of pointers.
    EXPECT_EQ(source->RemoveCluster(source->GetCluster(0))->GetName(), std::string("a"));
    EXPECT_EQ(source->GetCluster(5), nullptr);
}
