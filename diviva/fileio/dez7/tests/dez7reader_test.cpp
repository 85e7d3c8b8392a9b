// The DEZ 7 reader's frame: opening, the read sequence and round trips with the writer.
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezskeleton.h"

#include <clocale>

namespace diviva::testing
{
namespace
{

struct FileForm
{
    const char* name;
    DezWriterDez7::EExportMode mode;
    const char* version;
    int fileVersion;
};

const FileForm kForms[] = {
    {"ascii7400", DezWriterDez7::eAscii, "DEZ201400", 7400},
    {"binary7400", DezWriterDez7::eBinary, "DEZ201400", 7400},
    {"ascii7700", DezWriterDez7::eAscii, "DEZ202000", 7700},
    {"binary7700", DezWriterDez7::eBinary, "DEZ202000", 7700},
};

TEST_F(Dez7ReaderTest, NullsSkeletonsCamerasAndLightsRoundTripInEveryForm)
{
    DezNode* empty = AddNode("empty");
    empty->SetNodeAttribute(DezNull::Create(mScene, "emptyAttr"));
    empty->LclTranslation.Set(DezDouble3(1.0, 2.5, -3.0));
    DezNode* hip = AddNode("hip");
    auto* bone = DezSkeleton::Create(mScene, "hipAttr");
    bone->SetSkeletonType(DezSkeleton::eLimbNode);
    bone->Size.Set(7.5);
    hip->SetNodeAttribute(bone);
    DezNode* knee = DezNode::Create(mScene, "knee");
    hip->AddChild(knee);
    DezNode* cam = AddNode("cam");
    auto* camera = DezCamera::Create(mScene, "camAttr");
    camera->OrthoZoom.Set(3.0);
    cam->SetNodeAttribute(camera);
    DezNode* lamp = AddNode("lamp");
    auto* light = DezLight::Create(mScene, "lampAttr");
    light->Intensity.Set(42.0);
    lamp->SetNodeAttribute(light);

    for (const FileForm& form : kForms)
    {
        SCOPED_TRACE(form.name);
        WriteFile(mScene, form.mode, form.version, nullptr, "rt.dez");
        DezScene* scene = DezScene::Create(mManager, "target");
        DezStatus status;
        ASSERT_TRUE(Import(Path("rt.dez"), scene, &status)) << status.GetErrorString();

        DezNode* e = Child(scene, "empty");
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->GetNodeAttribute(), nullptr);
        EXPECT_TRUE(e->GetNodeAttribute()->Is<DezNull>());
        DezDouble3 t = e->LclTranslation.Get();
        EXPECT_DOUBLE_EQ(t[1], 2.5);
        EXPECT_DOUBLE_EQ(t[2], -3.0);

        DezNode* h = Child(scene, "hip");
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(h->GetChildCount(), 1);
        EXPECT_STREQ(h->GetChild(0)->GetName(), "knee");
        auto* s = static_cast<DezSkeleton*>(h->GetNodeAttribute());
        ASSERT_TRUE(s && s->Is<DezSkeleton>());
        EXPECT_EQ(s->GetSkeletonType(), DezSkeleton::eLimbNode);
        EXPECT_DOUBLE_EQ(s->Size.Get(), 7.5);

        DezNode* c = Child(scene, "cam");
        ASSERT_TRUE(c && c->GetNodeAttribute() && c->GetNodeAttribute()->Is<DezCamera>());
        EXPECT_DOUBLE_EQ(static_cast<DezCamera*>(c->GetNodeAttribute())->OrthoZoom.Get(), 3.0);
        DezNode* l = Child(scene, "lamp");
        ASSERT_TRUE(l && l->GetNodeAttribute() && l->GetNodeAttribute()->Is<DezLight>());
        EXPECT_DOUBLE_EQ(static_cast<DezLight*>(l->GetNodeAttribute())->Intensity.Get(), 42.0);
        scene->Destroy();
    }
}

} // namespace
} // namespace diviva::testing
