// Node-attribute records: the fields of each attribute kind.
#include "dez7writefixture.h"

#include "diviva/geometry/dezmesh.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezlodgroup.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezskeleton.h"

using namespace diviva;
using namespace diviva::testing;

namespace
{
/// The fields of the object's record after its property block; "<missing>" without a record.
std::string Fields(const std::string& objects, const char* type, const DezObject* object)
{
    const std::string record = RecordOf(objects, type, object);
    // A missing record must not pass for a record without fields: the table expects an empty
    // string for the unattached camera and the LOD group, so absence gets a text that no row
    // expects.
    if (record.empty())
        return "<missing>";
    return FieldsOf(record.substr(0, record.size() - 3));
}
} // namespace

TEST_F(Dez7WriterTest, NodeAttributeFieldsByKind)
{
    // Hangs the attribute on a node of its own that takes the attribute's name.
    auto attach = [this](DezNodeAttribute* attribute)
    {
        AddNode(attribute->GetName())->SetNodeAttribute(attribute);
        return attribute;
    };
    DezSkeleton* root = DezSkeleton::Create(mScene, "root");
    root->SetSkeletonType(DezSkeleton::eRoot);
    DezSkeleton* limb = DezSkeleton::Create(mScene, "limb");
    limb->SetSkeletonType(DezSkeleton::eLimbNode);
    DezCamera* camera = DezCamera::Create(mScene, "camera");
    camera->Position.Set(DezDouble3(1, 2, 3));
    DezCameraSwitcher* switcher = DezCameraSwitcher::Create(mScene, "switcher");
    switcher->AddCameraName("A");
    switcher->AddCameraName("B");
    struct Case
    {
        DezNodeAttribute* attribute;
        // Rows with false stay without a node. The second camera shows what that means: its record
        // is still there, but it has none of the fields that the attached camera writes.
        bool attached;
        std::string fields;
    } cases[] = {
        {DezNull::Create(mScene, "null"), true, "\t\tTypeFlags: \"Null\""},
        {root, true, "\t\tTypeFlags: \"Null\", \"Skeleton\", \"Root\""},
        {limb, true, "\t\tTypeFlags: \"Skeleton\""},
        {camera, true,
         "\t\tTypeFlags: \"Camera\"\n\t\tGeometryVersion: 124\n\t\tPosition: 1,2,3\n\t\tUp: 0,1,0\n"
         "\t\tLookAt: 0,0,0\n\t\tShowInfoOnMoving: 1\n\t\tShowAudio: 0\n\t\tAudioColor: 0,1,0\n"
         "\t\tCameraOrthoZoom: 1"},
        {DezCamera::Create(mScene, "lonely"), false, ""},
        {switcher, true,
         "\t\tVersion: 101\n\t\tName: \"Model::Camera Switcher\"\n\t\tCameraId: 1\n\t\tCameraName: 100\n"
         "\t\tCameraIndexName: \"A\", \"B\""},
        {DezLight::Create(mScene, "light"), true, "\t\tTypeFlags: \"Light\"\n\t\tGeometryVersion: 124"},
        {DezLODGroup::Create(mScene, "lod"), true, ""},
    };
    for (const Case& c : cases)
        if (c.attached)
            attach(c.attribute);
    // One write after the attributes are attached serves the whole table. The full field text is
    // compared, so an additional, absent or reordered line fails its row.
    const std::string objects = Section(WriteFile(mScene), "Objects");
    for (const Case& c : cases)
        EXPECT_EQ(Fields(objects, "NodeAttribute", c.attribute), c.fields) << c.attribute->GetName();
}

TEST_F(Dez7WriterTest, WithoutModelsAMeshOfADocumentIsANull)
{
    DezDocument* document = DezDocument::Create(mManager, "doc");
    DezMesh* mesh = DezMesh::Create(document, "mesh");
    // Three control points of three coordinates each give the nine values of "Vertices: *9" in the
    // first write.
    mesh->InitControlPoints(3);
    const std::string full = Section(WriteFile(document), "Objects");
    EXPECT_NE(Fields(full, "Geometry", mesh).find("Vertices: *9"), std::string::npos) << full;
    // The option is switched off between the two writes, so the same mesh shows both outcomes: its
    // record keeps the type "Geometry" but shrinks to the "Null" type flag.
    SetOption("Model", false);
    const std::string objects = Section(WriteFile(document), "Objects");
    EXPECT_EQ(Fields(objects, "Geometry", mesh), "\t\tTypeFlags: \"Null\"") << objects;
}
