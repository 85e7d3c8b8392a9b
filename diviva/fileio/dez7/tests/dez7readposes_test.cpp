// Bind and rest poses and selection nodes read by the DEZ 7 reader.
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"

namespace diviva::testing
{

// Two poses, one saved as rest and one as bind, are built from the same entries, so any difference
// in the result comes from the pose type. An entry refers to its node by the identifier of a Model
// record: 10 resolves to node a, 11 to node b, and 99 matches no record.
TEST_F(Dez7ReaderTest, PoseEntriesByNodeIdentifier)
{
    // The translation 5,6,7 fills the last row of the matrix text, so element [3][1] has to read
    // as 6.
    auto entry = [](const char* node, const char* local) {
        return std::string("\t\tPoseNode:  {\n\t\t\tNode: ") + node +
               "\n\t\t\tMatrix: *16 {\n\t\t\t\ta: 1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1\n\t\t\t}\n\t\t\tLocal: " + local +
               "\n\t\t}\n";
    };
    // The count announces more entries than the records hold; an unknown node adds nothing.
    const std::string entries = "\t\tNbPoseNodes: 1000000\n" + entry("10", "1") + entry("99", "0") + entry("11", "0");
    const std::string body =
        "Definitions:  {\n\tVersion: 100\n\tObjectType: \"Model\" {\n\t}\n\tObjectType: \"Pose\" {\n\t}\n}\n"
        "Objects:  {\n\tModel: 10, \"Model::a\", \"Null\" {\n\t}\n\tModel: 11, \"Model::b\", \"Null\" {\n\t}\n"
        "\tPose: 20, \"Pose::rest\", \"RestPose\" {\n" +
        entries + "\t}\n\tPose: 21, \"Pose::bind\", \"BindPose\" {\n" + entries + "\t}\n}\n";
    bool ok = false;
    DezScene* scene = ReadScene(WriteText(Ascii(body)), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    for (const char* name : {"rest", "bind"})
    {
        SCOPED_TRACE(name);
        auto* pose = static_cast<DezPose*>(scene->FindSrcObject(name));
        ASSERT_NE(pose, nullptr);
        // The unmatched entry 99 leaves no gap: b follows a directly at index 1.
        ASSERT_EQ(pose->GetCount(), 2);
        EXPECT_STREQ(pose->GetNode(0)->GetName(), "a");
        EXPECT_STREQ(pose->GetNode(1)->GetName(), "b");
        EXPECT_EQ(pose->GetMatrix(0)[3][1], 6.0);
        // Entry 10 stores Local as 1 in both poses, yet only the rest pose reports a local matrix;
        // the bind pose reads the same flag as false.
        EXPECT_EQ(pose->IsLocalMatrix(0), std::string(name) == "rest");
        EXPECT_FALSE(pose->IsLocalMatrix(1));
    }
}

TEST_F(Dez7ReaderTest, WrittenSelectionNodesReadBack)
{
    DezScene* source = DezScene::Create(mManager, "source");
    DezNode* picked = DezNode::Create(source, "picked");
    source->GetRootNode()->AddChild(picked);
    DezSelectionNode* components = DezSelectionNode::Create(source, "components");
    components->SetSelectionObject(picked);
    components->mIsTheNodeInSet = true;
    for (int i : {4, 7})
        components->mVertexIndexArray.Add(i);
    // Edges stay unset, so an empty index list is covered beside the filled ones.
    components->mPolygonIndexArray.Add(1);
    DezSelectionSet* set = DezSelectionSet::Create(source, "set");
    set->ConnectSrcObject(components);
    WriteFile(source, DezWriterDez7::eBinary);

    bool ok = false;
    DezScene* scene = ReadScene(Path("out.dez"), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    auto* read = static_cast<DezSelectionNode*>(scene->FindSrcObject("components"));
    ASSERT_NE(read, nullptr);
    // The lookup goes by name and static_cast checks nothing at run time, so the class is
    // confirmed before any member is used.
    ASSERT_TRUE(read->Is<DezSelectionNode>());
    EXPECT_TRUE(read->mIsTheNodeInSet);
    ASSERT_EQ(read->mVertexIndexArray.GetCount(), 2);
    EXPECT_EQ(read->mVertexIndexArray[1], 7);
    EXPECT_EQ(read->mEdgeIndexArray.GetCount(), 0);
    ASSERT_EQ(read->mPolygonIndexArray.GetCount(), 1);
    ASSERT_NE(read->GetSelectionObject(), nullptr);
    // Names are compared because the node read back is a different object from the source's
    // picked.
    EXPECT_STREQ(read->GetSelectionObject()->GetName(), "picked");
    source->Destroy(true);
}

} // namespace diviva::testing
