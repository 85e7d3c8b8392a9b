// Scene records: poses, selection nodes and sets, scene references.
#include "dez7writefixture.h"

#include "diviva/math/dezmatrix.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscenereference.h"
#include "diviva/scenegraph/dezselectionnode.h"
#include "diviva/scenegraph/dezselectionset.h"

using namespace diviva;
using namespace diviva::testing;

// Writes the same two entries once as a bind pose and once as a rest pose. The kind changes the
// sub-type, and the rest pose alone writes a Local line.
TEST_F(Dez7WriterTest, PoseEntriesByKind)
{
    DezNode* node = AddNode("bone");
    DezMatrix matrix;
    // Row 3, column 0 is number 3 * 4 + 0 = 12 counted from zero, so the 5 is expected as the 13th
    // of the 16 values.
    matrix[3][0] = 5;
    struct Case
    {
        bool bind;
        const char* subType;
        std::string local;
    } cases[] = {{true, "\"BindPose\"", ""}, {false, "\"RestPose\"", "\t\t\tLocal: 1\n"}};
    for (const Case& c : cases)
    {
        DezPose* pose = DezPose::Create(mScene, "pose");
        pose->SetIsBindPose(c.bind);
        // Both entries are added with true, yet the bind pose record leaves the Local line out.
        // The root node is written with the identifier 0.
        pose->Add(mScene->GetRootNode(), DezMatrix(), true);
        pose->Add(node, matrix, true);
        const std::string record = RecordOf(Section(WriteFile(mScene), "Objects"), "Pose", pose);
        EXPECT_NE(record.find(std::string(", ") + c.subType + " {\n\t\tType: " + c.subType + "\n\t\tVersion: 100\n"),
                  std::string::npos)
            << record;
        EXPECT_NE(record.find("\t\tNbPoseNodes: 2\n\t\tPoseNode:  {\n\t\t\tNode: 0\n\t\t\tMatrix: *16 {\n"
                              "\t\t\t\ta: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1\n\t\t\t} \n" +
                              c.local),
                  std::string::npos)
            << record;
        EXPECT_NE(record.find("\t\t\tNode: " + std::to_string(IdOf(node)) +
                              "\n\t\t\tMatrix: *16 {\n\t\t\t\ta: 1,0,0,0,0,1,0,0,0,0,1,0,5,0,0,1\n\t\t\t} \n" + c.local),
                  std::string::npos)
            << record;
        // The pose is removed so that the next pass writes a scene with one pose again.
        pose->Destroy();
    }
}

// A selection node names its object and lists the picked components; a set lists its members by
// name, whether they are selection nodes or plain nodes.
TEST_F(Dez7WriterTest, SelectionNodesAndSets)
{
    DezNode* picked = AddNode("picked");
    // The part before "::" is replaced by the type prefix, so the set lists this node as
    // Model::whole.
    DezNode* whole = AddNode("Other::whole");
    DezSelectionNode* components = DezSelectionNode::Create(mScene, "components");
    components->SetSelectionObject(picked);
    components->mVertexIndexArray.Add(4);
    components->mVertexIndexArray.Add(7);
    components->mPolygonIndexArray.Add(1);
    // Without a selected object the record falls back to the selection node's own name,
    // Model::empty, and the empty index arrays are left out.
    DezSelectionNode* empty = DezSelectionNode::Create(mScene, "empty");
    DezSelectionSet* set = DezSelectionSet::Create(mScene, "set");
    // The order of these connections is the order of the Member lines expected below.
    set->ConnectSrcObject(components);
    set->ConnectSrcObject(whole);
    DezSceneReference* reference = DezSceneReference::Create(mScene, "ref");

    const std::string objects = Section(WriteFile(mScene), "Objects");
    const std::string first = RecordOf(objects, "SelectionNode", components);
    EXPECT_NE(first.find("{\n\t\tSelectionNode: 100\n"), std::string::npos) << first;
    EXPECT_NE(first.find("\t\tNode: \"Model::picked\"\n\t\tIsTheNodeInSet: 0\n\t\tVertexIndexArray: 4,7\n"
                         "\t\tPolygonIndexArray: 1\n\t}"),
              std::string::npos)
        << first;
    const std::string second = RecordOf(objects, "SelectionNode", empty);
    EXPECT_NE(second.find("\t\tNode: \"Model::empty\"\n\t\tIsTheNodeInSet: 0\n\t}"), std::string::npos) << second;
    const std::string members = RecordOf(objects, "Collection", set);
    EXPECT_NE(members.find("\t\tNbMembers: 2\n\t\tMember: \"SelectionNode::components\"\n"
                           "\t\tMember: \"Model::whole\"\n\t}"),
              std::string::npos)
        << members;
    EXPECT_NE(RecordOf(objects, "SceneReference", reference).find("{\n\t\tVersion: 100\n"), std::string::npos)
        << objects;
}
