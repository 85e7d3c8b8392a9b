// The DEZ 6 reader frame and read driver: opening, options, statuses, the read
// sequence and the steps a read scene takes.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"

#include "diviva/fileio/dezbuiltinplugins.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/deztakeinfo.h"

namespace diviva::testing
{

namespace
{

/// Two nodes under the root, "b" below "a", with a translation on "a".
std::vector<Dez6Record> TwoNodes()
{
    return {
        B("Document", {}, {R("Name", {"doc"})}),
        Definitions({"Model"}),
        B("Objects", {},
          {B("Model", {"Model::a", "Null"},
             {R("Version", {232}),
              P60({R("Property", {"Lcl Translation", "Lcl Translation", "A", 1.0, 2.0, 3.0})})}),
           B("Model", {"Model::b", "Null"}, {R("Version", {232})})}),
        B("Connections", {},
          {R("Connect", {"OO", "Model::a", "Model::Scene"}), R("Connect", {"OO", "Model::b", "Model::a"})}),
    };
}

} // namespace

TEST_F(Dez6ReaderTest, BinaryAndAsciiFilesReadIntoTheScene)
{
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        bool ok = false;
        DezScene* scene = ReadScene(Write(TwoNodes(), binary, binary ? "b.dez" : "a.dez"), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        int major = 0, minor = 0, revision = 0;
        mReader->GetVersion(major, minor, revision);
        EXPECT_EQ(major, 6);
        EXPECT_EQ(minor, 1);
        EXPECT_EQ(mReader->GetImportMode(), binary ? 1 : 0);
        EXPECT_STREQ(scene->GetName(), "doc");
        DezNode* a = Child(scene, "a");
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->GetChildCount(), 1);
        EXPECT_STREQ(a->GetChild(0)->GetName(), "b");
        EXPECT_EQ(a->LclTranslation.Get(), DezDouble3(1, 2, 3));
    }
}

} // namespace diviva::testing
