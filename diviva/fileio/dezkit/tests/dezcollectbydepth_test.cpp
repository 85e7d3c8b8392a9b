// Collecting a document's objects class by class: read from one list of the members
// with their classes, the collection equals the one read through the member list. And
// counting the object types of a write by name.
#include "diviva/fileio/dezkit/dezwriterrecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezdocument.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezvideo.h"

using namespace diviva;

namespace
{

std::vector<DezObject*> Collect(DezScene* scene, const DezClassId& classId, ECollectFilter filter,
                                DezDocumentMembers* members)
{
    std::vector<KReferenceDepth> list;
    DezCollectObjectsByDepth(scene, list, classId, filter, nullptr, scene->GetRootNode(), members);
    std::vector<DezObject*> objects;
    for (const KReferenceDepth& entry : list)
        objects.push_back(entry.mObject);
    return objects;
}

} // namespace

TEST(DezCollectObjectsByDepth, MembersListedOnceGiveTheSameCollections)
{
    DezManager* manager = DezManager::Create();
    DezScene* scene = DezScene::Create(manager, "scene");
    // Nodes, attributes, materials of two classes (one deriving from the other), an
    // object that references another (a deeper one), and a nested document.
    std::vector<DezNode*> nodes;
    for (int i = 0; i < 30; ++i)
    {
        DezNode* node = DezNode::Create(scene, "node");
        scene->GetRootNode()->AddChild(node);
        if (i % 3 == 0)
            node->SetNodeAttribute(DezNull::Create(scene, "null"));
        if (i % 5 == 0)
            node->ConnectSrcObject(i % 2 ? static_cast<DezObject*>(DezSurfacePhong::Create(scene, "phong"))
                                         : DezSurfaceLambert::Create(scene, "lambert"));
        nodes.push_back(node);
    }
    DezSurfacePhong* original = DezSurfacePhong::Create(scene, "original");
    DezObject* reference = original->Clone(DezObject::eReferenceClone, scene);
    ASSERT_TRUE(reference && reference->GetReferenceTo() == original);
    DezDocument* nested = DezDocument::Create(manager, "nested");
    scene->ConnectSrcObject(nested);
    DezNode* inner = DezNode::Create(nested, "inner");
    DezVideo::Create(nested, "video");

    DezDocumentMembers members;
    // Classes of one run-time class of members, of several, an abstract one above one
    // run-time class, and one no member has.
    const DezClassId classes[] = {DezNode::ClassId,         DezNull::ClassId,          DezSurfaceLambert::ClassId,
                                  DezSurfacePhong::ClassId, DezVideo::ClassId,         DezObject::ClassId,
                                  DezNodeAttribute::ClassId, DezCamera::ClassId};
    auto compareAll = [&] {
        for (const DezClassId& classId : classes)
            for (ECollectFilter filter : {ECollectFilter::eAll, ECollectFilter::eExcept})
                EXPECT_EQ(Collect(scene, classId, filter, &members), Collect(scene, classId, filter, nullptr))
                    << classId.GetName();
    };
    compareAll();
    const std::vector<DezObject*> found = Collect(scene, DezNode::ClassId, ECollectFilter::eExcept, &members);
    EXPECT_EQ(found.size(), 31u); // the nested document's node too, the root node aside
    EXPECT_EQ(found.back(), inner);
    const std::vector<DezObject*> phong = Collect(scene, DezSurfacePhong::ClassId, ECollectFilter::eAll, &members);
    EXPECT_EQ(phong.back(), reference); // one reference deeper than the rest

    // A change of membership after the first read is seen.
    nodes[4]->Destroy();
    DezVideo* video = DezVideo::Create(scene, "later");
    compareAll();
    EXPECT_EQ(Collect(scene, DezVideo::ClassId, ECollectFilter::eAll, &members).front(), video);
    manager->Destroy();
}

// The object types of a write are counted by name in order of first appearance; names
// asked again and again, alternating, or after others gave way, find the same records.
TEST(KTypeDefinition, CountsEveryNameWhateverTheOrderOfAsking)
{
    KTypeDefinition definitions;
    const char* const order[] = {"Model", "NodeAttribute", "Model", "NodeAttribute", "Pose", "Model",
                                 "Material", "NodeAttribute", "Pose", "Model", "Model"};
    for (const char* name : order)
        EXPECT_TRUE(definitions.AddObject(std::string(name).c_str(), DezNode::ClassId, false));
    EXPECT_FALSE(definitions.AddObject("", DezNode::ClassId, false));
    ASSERT_EQ(definitions.GetDefinitionCount(), 4);
    EXPECT_EQ(definitions.GetObjectCount(), 11);
    const struct
    {
        const char* name;
        int count;
    } expected[] = {{"Model", 5}, {"NodeAttribute", 3}, {"Pose", 2}, {"Material", 1}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(definitions.GetDefinition(i)->mName.Buffer(), expected[i].name);
        EXPECT_EQ(definitions.GetDefinition(i)->mCount, expected[i].count);
        EXPECT_EQ(definitions.GetDefinitionFromName(expected[i].name), definitions.GetDefinition(i));
        EXPECT_EQ(definitions.GetDefinitionFromName(expected[(i + 2) % 4].name), definitions.GetDefinition((i + 2) % 4));
    }
    EXPECT_EQ(definitions.GetDefinitionFromName("Mode"), nullptr);
    EXPECT_EQ(definitions.GetDefinitionFromName("Models"), nullptr);
}
