// Media clips and videos: defaults, the file-name rule, accessors, copies, and the
// name exchange with file textures, lights and binding tables.
#include "diviva/scenegraph/dezvideo.h"

#include <gtest/gtest.h>

#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezlight.h"

using namespace diviva;

namespace videotest
{

// Checks the defaults of videos, their accessors, what Reset and Copy reach, and how file names
// pass between a video and the objects it is connected to. Connecting a video as source pushes its
// current names to a file texture, a light or the absolute URL of a binding table. After that, a
// name set on the video reaches its first texture, and a name set on a connected texture reaches
// the video; the exchange ends when a receiver already has the name. Each test works with a
// manager of its own, destroyed in TearDown.
struct VideoTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
};

TEST_F(VideoTest, FreshVideoHasTheDefaults)
{
    // The base class cannot be created, neither directly nor through its class id; both ways give
    // a null pointer. Its behaviour is therefore tested through DezVideo.
    EXPECT_EQ(DezMediaClip::Create(mManager, "clip"), nullptr);
    EXPECT_EQ(mManager->CreateNewObjectFromClassId(DezMediaClip::ClassId, "clip"), nullptr);

    DezVideo* v = DezVideo::Create(mManager, "v");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->GetClassId().Is(DezMediaClip::ClassId));
    EXPECT_STREQ(v->GetTypeName(), "Clip");
    EXPECT_TRUE(v->GetFileName().IsEmpty());
    EXPECT_TRUE(v->GetRelativeFileName().IsEmpty());
    const DezColor c = v->GetColor();
    EXPECT_DOUBLE_EQ(c.mRed, 0.8);
    EXPECT_DOUBLE_EQ(c.mGreen, 0.8);
    EXPECT_DOUBLE_EQ(c.mBlue, 0.8);
    EXPECT_DOUBLE_EQ(c.mAlpha, 1.0);
    EXPECT_EQ(v->GetClipIn(), DezTime(0));
    EXPECT_EQ(v->GetClipOut(), DezTime(0));
    EXPECT_EQ(v->GetOffset(), DezTime(0));
    EXPECT_EQ(v->GetPlaySpeed(), 0.0);
    EXPECT_FALSE(v->GetFreeRunning());
    EXPECT_FALSE(v->GetLoop());
    EXPECT_FALSE(v->GetMute());
    EXPECT_EQ(v->GetAccessMode(), DezMediaClip::eDisk);
    EXPECT_FALSE(v->GetImageSequence());
    EXPECT_EQ(v->GetImageSequenceOffset(), 0);
    EXPECT_EQ(v->GetFrameRate(), 0.0);
    EXPECT_EQ(v->GetLastFrame(), 0);
    EXPECT_EQ(v->GetWidth(), 0);
    EXPECT_EQ(v->GetHeight(), 0);
    EXPECT_EQ(v->GetStartFrame(), 0);
    EXPECT_EQ(v->GetStopFrame(), 0);
    EXPECT_EQ(v->GetInterlaceMode(), DezVideo::eNone);
    EXPECT_TRUE(v->GetOriginalFormat());
    EXPECT_STREQ(v->GetOriginalFilename(), "");
    EXPECT_FALSE(v->ImageTextureGetMipMap());

    const DezStringList flags = v->GetTypeFlags();
    ASSERT_EQ(flags.GetCount(), 1);
    EXPECT_STREQ(flags.GetStringAt(0), "Clip");

    // The enum items, in order, on a second video too (the class page holds them).
    DezVideo* w = DezVideo::Create(mManager, "w");
    ASSERT_NE(w, nullptr);
    // If the second video added its items to the class again, this would read 6 instead of 3. The
    // ASSERT also covers the index read next, as it does for the seven items below.
    ASSERT_EQ(w->AccessMode.GetEnumCount(), 3);
    EXPECT_STREQ(w->AccessMode.GetEnumValue(2), "DiskAsync");
    ASSERT_EQ(w->InterlaceMode.GetEnumCount(), 7);
    EXPECT_STREQ(w->InterlaceMode.GetEnumValue(0), "None");
    EXPECT_STREQ(w->InterlaceMode.GetEnumValue(6), "FullEvenOdd");
    EXPECT_STREQ(w->Path.GetPropertyDataType().GetName(), "XRefUrl");
}

TEST_F(VideoTest, AccessorsRoundTrip)
{
    DezVideo* v = DezVideo::Create(mManager, "v");
    // The alpha of 0.5 is not kept; GetColor answers 1.0 whatever was passed here.
    v->SetColor(DezColor(0.1, 0.2, 0.3, 0.5));
    const DezColor c = v->GetColor();
    EXPECT_DOUBLE_EQ(c.mRed, 0.1);
    EXPECT_DOUBLE_EQ(c.mGreen, 0.2);
    EXPECT_DOUBLE_EQ(c.mBlue, 0.3);
    EXPECT_DOUBLE_EQ(c.mAlpha, 1.0);
    v->SetClipIn(DezTime(10));
    v->SetClipOut(DezTime(20));
    // Negative values are valid here and for the sequence offset below: they come back as given,
    // neither clamped nor refused.
    v->SetOffset(DezTime(-5));
    v->SetPlaySpeed(2.5);
    v->SetFreeRunning(true);
    v->SetLoop(true);
    v->SetMute(true);
    v->SetAccessMode(DezMediaClip::eDiskAsync);
    v->SetImageSequence(true);
    v->SetImageSequenceOffset(-3);
    v->SetStartFrame(4);
    v->SetStopFrame(99);
    v->SetInterlaceMode(DezVideo::eFullOdd);
    EXPECT_EQ(v->GetClipIn(), DezTime(10));
    EXPECT_EQ(v->GetClipOut(), DezTime(20));
    EXPECT_EQ(v->GetOffset(), DezTime(-5));
    EXPECT_EQ(v->GetPlaySpeed(), 2.5);
    EXPECT_TRUE(v->GetFreeRunning());
    EXPECT_TRUE(v->GetLoop());
    EXPECT_TRUE(v->GetMute());
    EXPECT_EQ(v->GetAccessMode(), DezMediaClip::eDiskAsync);
    EXPECT_TRUE(v->GetImageSequence());
    EXPECT_EQ(v->GetImageSequenceOffset(), -3);
    EXPECT_EQ(v->GetStartFrame(), 4);
    EXPECT_EQ(v->GetStopFrame(), 99);
    EXPECT_EQ(v->GetInterlaceMode(), DezVideo::eFullOdd);

    // Reset returns only the plain fields.
    v->SetOriginalFormat(false);
    v->SetOriginalFilename("/orig/a.png");
    v->ImageTextureSetMipMap(true);
    v->Reset();
    EXPECT_TRUE(v->GetOriginalFormat());
    EXPECT_STREQ(v->GetOriginalFilename(), "");
    EXPECT_FALSE(v->ImageTextureGetMipMap());
    EXPECT_TRUE(v->GetLoop());
    EXPECT_EQ(v->GetStopFrame(), 99);
}

// A null or empty name is refused with false and the old name stays. The rule holds for the
// absolute and the relative name alike.
TEST_F(VideoTest, FileNameRule)
{
    DezVideo* v = DezVideo::Create(mManager, "v");
    EXPECT_TRUE(v->SetFileName("/a/b.png"));
    EXPECT_TRUE(v->SetRelativeFileName("b.png"));
    EXPECT_STREQ(v->GetFileName().Buffer(), "/a/b.png");
    EXPECT_STREQ(v->GetRelativeFileName().Buffer(), "b.png");
    // The cast gives both elements the type const char*; a bare nullptr beside a string literal
    // would not compile in this list.
    for (const char* bad : {static_cast<const char*>(nullptr), ""})
    {
        EXPECT_FALSE(v->SetFileName(bad));
        EXPECT_FALSE(v->SetRelativeFileName(bad));
    }
    EXPECT_STREQ(v->GetFileName().Buffer(), "/a/b.png");
    EXPECT_STREQ(v->GetRelativeFileName().Buffer(), "b.png");
    // The two names are independent.
    EXPECT_TRUE(v->SetFileName("/c/d.png"));
    EXPECT_STREQ(v->GetRelativeFileName().Buffer(), "b.png");
}

// Copy and Clone have to carry both kinds of data: the three fields that Reset clears, and values
// such as the file name and start frame. The source moves them off their defaults so that a missed
// one shows.
TEST_F(VideoTest, CopyAndCloneCarryPlainFields)
{
    DezVideo* v = DezVideo::Create(mManager, "v");
    v->SetFileName("/a/b.png");
    v->SetOriginalFormat(false);
    v->SetOriginalFilename("orig.png");
    v->ImageTextureSetMipMap(true);
    v->SetStartFrame(7);

    DezVideo* w = DezVideo::Create(mManager, "w");
    w->Copy(*v);
    EXPECT_STREQ(w->GetFileName().Buffer(), "/a/b.png");
    EXPECT_FALSE(w->GetOriginalFormat());
    EXPECT_STREQ(w->GetOriginalFilename(), "orig.png");
    EXPECT_TRUE(w->ImageTextureGetMipMap());
    EXPECT_EQ(w->GetStartFrame(), 7);

    DezVideo* c = static_cast<DezVideo*>(v->Clone());
    ASSERT_NE(c, nullptr);
    // Clone must return an object of the same class; this backs the cast above.
    EXPECT_EQ(c->GetClassId(), DezVideo::ClassId);
    EXPECT_TRUE(c->ImageTextureGetMipMap());
    EXPECT_STREQ(c->GetOriginalFilename(), "orig.png");

    // Another class copies nothing.
    DezLight* light = DezLight::Create(mManager, "light");
    DezVideo* x = DezVideo::Create(mManager, "x");
    // The light is refused as a source, so the video keeps its defaults.
    x->Copy(*light);
    EXPECT_TRUE(x->GetOriginalFormat());
    EXPECT_TRUE(x->GetFileName().IsEmpty());
}

TEST_F(VideoTest, ConnectingPushesNamesToTextureLightAndBindingTable)
{
    DezVideo* v = DezVideo::Create(mManager, "Clip1");
    // The names must be set before connecting, because connecting is what hands them over.
    v->SetFileName("/maps/wood.png");
    v->SetRelativeFileName("maps/wood.png");

    DezFileTexture* texture = DezFileTexture::Create(mManager, "tex");
    ASSERT_TRUE(texture->ConnectSrcObject(v));
    EXPECT_STREQ(texture->GetFileName(), "/maps/wood.png");
    EXPECT_STREQ(texture->GetRelativeFileName(), "maps/wood.png");
    // The media name comes from the name of the video object, not from its file.
    EXPECT_STREQ(texture->GetMediaName().Buffer(), "Clip1");

    DezLight* light = DezLight::Create(mManager, "light");
    ASSERT_TRUE(light->ConnectSrcObject(v));
    EXPECT_STREQ(light->FileName.Get().Buffer(), "/maps/wood.png");

    DezBindingTable* table = DezBindingTable::Create(mManager, "table");
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->DescRelativeURL.ConnectSrcObject(v)); // another property: nothing
    EXPECT_TRUE(table->DescAbsoluteURL.Get().IsEmpty());
    EXPECT_TRUE(table->DescRelativeURL.Get().IsEmpty());
    ASSERT_TRUE(table->ConnectSrcObject(v)); // the root property: nothing
    EXPECT_TRUE(table->DescAbsoluteURL.Get().IsEmpty());
    // Only a connection to this property counts, and it fills both URLs: the absolute one from the
    // file name and the relative one from the relative name.
    ASSERT_TRUE(table->DescAbsoluteURL.ConnectSrcObject(v));
    EXPECT_STREQ(table->DescAbsoluteURL.Get().Buffer(), "/maps/wood.png");
    EXPECT_STREQ(table->DescRelativeURL.Get().Buffer(), "maps/wood.png");

    // Disconnecting changes no name on either side.
    v->SetFileName("/maps/other.png");
    // Remembered and not spelled out, so the check below asks only that disconnecting leaves the
    // light's name alone, whatever the new video name did to it. The table is compared with the
    // old name, which the change must not have reached.
    const DezString lightName = light->FileName.Get();
    EXPECT_TRUE(light->DisconnectSrcObject(v));
    EXPECT_TRUE(table->DescAbsoluteURL.DisconnectSrcObject(v));
    EXPECT_TRUE(texture->DisconnectSrcObject(v));
    EXPECT_STREQ(light->FileName.Get().Buffer(), lightName.Buffer());
    EXPECT_STREQ(table->DescAbsoluteURL.Get().Buffer(), "/maps/wood.png");
    EXPECT_STREQ(v->GetFileName().Buffer(), "/maps/other.png");

    // The video as destination of another object pushes nothing.
    DezVideo* w = DezVideo::Create(mManager, "w");
    w->SetFileName("/w.png");
    DezFileTexture* held = DezFileTexture::Create(mManager, "held");
    // The direction matters: here the texture is the source, so it gets nothing, although the
    // video has a name.
    ASSERT_TRUE(w->ConnectSrcObject(held));
    EXPECT_STREQ(held->GetFileName(), "");
}

// Follows single name changes along the connections and checks each time who received them and who
// did not.
TEST_F(VideoTest, NamesTravelBetweenVideoAndItsFirstTexture)
{
    DezVideo* v = DezVideo::Create(mManager, "v");
    v->SetFileName("/start.png");
    DezFileTexture* first = DezFileTexture::Create(mManager, "first");
    DezFileTexture* second = DezFileTexture::Create(mManager, "second");
    // The order of these two connections decides which texture is the video's first, and so which
    // one hears of later changes.
    ASSERT_TRUE(first->ConnectSrcObject(v));
    ASSERT_TRUE(second->ConnectSrcObject(v));
    EXPECT_STREQ(second->GetFileName(), "/start.png");

    // A new name on the video reaches only the first texture; the texture hands it
    // back, finds it equal and stops (a loop would never return).
    EXPECT_TRUE(v->SetFileName("/new.png"));
    EXPECT_STREQ(first->GetFileName(), "/new.png");
    // Still the name handed over when it was connected.
    EXPECT_STREQ(second->GetFileName(), "/start.png");
    EXPECT_STREQ(v->GetFileName().Buffer(), "/new.png");

    // The same name again changes nothing.
    EXPECT_TRUE(v->SetFileName("/new.png"));
    EXPECT_STREQ(first->GetFileName(), "/new.png");

    // A refused name passes nothing on.
    EXPECT_FALSE(v->SetFileName(""));
    EXPECT_FALSE(v->SetRelativeFileName(nullptr));
    EXPECT_STREQ(first->GetFileName(), "/new.png");

    // A new name on the second texture reaches the video, then the first texture.
    EXPECT_TRUE(second->SetFileName("/from-second.png"));
    EXPECT_STREQ(v->GetFileName().Buffer(), "/from-second.png");
    EXPECT_STREQ(first->GetFileName(), "/from-second.png");

    // Relative names travel both ways too.
    EXPECT_TRUE(v->SetRelativeFileName("rel.png"));
    EXPECT_STREQ(first->GetRelativeFileName(), "rel.png");
    EXPECT_STREQ(v->GetRelativeFileName().Buffer(), "rel.png");
    // The way back works from the first texture as well, and the relative name travels by itself
    // without the absolute one.
    EXPECT_TRUE(first->SetRelativeFileName("rel2.png"));
    EXPECT_STREQ(v->GetRelativeFileName().Buffer(), "rel2.png");

    // The media name stays where it was set.
    first->SetMediaName("media");
    EXPECT_STREQ(v->GetName(), "v");

    // Without any texture only the video changes.
    DezVideo* lone = DezVideo::Create(mManager, "lone");
    // With no texture to pass the name to, the call must still store it and report success.
    EXPECT_TRUE(lone->SetFileName("/lone.png"));
    EXPECT_STREQ(lone->GetFileName().Buffer(), "/lone.png");
}

} // namespace videotest
