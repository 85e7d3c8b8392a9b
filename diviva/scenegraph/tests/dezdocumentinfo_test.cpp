// Document information, thumbnails and object metadata.
#include "diviva/scenegraph/dezdocumentinfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>

#include <vector>

#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/dezobjectmetadata.h"
#include "diviva/scenegraph/dezthumbnail.h"

using namespace diviva;

namespace
{

// Gives each test a fresh manager and destroys it afterwards, so objects left over by a body do
// not reach the next test.
struct InfoTest : ::testing::Test
{
    void SetUp() override { mManager = DezManager::Create(); }
    void TearDown() override { mManager->Destroy(); }
    DezManager* mManager = nullptr;
};

// Reads a property as a string through the base type, so the loops below can go over differently
// named members with one expression.
DezString Text(const DezProperty& property)
{
    return property.Get<DezString>();
}

// Puts a different non-empty string in each text field, so a value copied to the wrong field would
// show. Both dates share one non-default value. The thumbnail is left out, because the tests link
// it themselves.
void FillApplications(DezDocumentInfo& info)
{
    const DezDateTime when(1, 2, 2020, 3, 4, 5, 6);
    info.OriginalApplicationName.Set(DezString("App"));
    info.OriginalApplicationVendor.Set(DezString("Vendor"));
    info.OriginalApplicationVersion.Set(DezString("1.0"));
    info.OriginalFileName.Set(DezString("/a/b.dez"));
    info.OriginalDateTimeGMT.Set(when);
    info.LastSavedApplicationName.Set(DezString("App2"));
    info.LastSavedApplicationVendor.Set(DezString("Vendor2"));
    info.LastSavedApplicationVersion.Set(DezString("2.0"));
    info.LastSavedDateTimeGMT.Set(when);
    info.DocumentEmbeddedUrl.Set(DezString("/tmp/media"));
    info.DocumentUrl.Set(DezString("/data/car.dez"));
    info.SrcDocumentUrl.Set(DezString("/src/car.dez"));
    info.mTitle = "title";
    info.mSubject = "subject";
    info.mAuthor = "author";
    info.mKeywords = "keywords";
    info.mRevision = "revision";
    info.mComment = "comment";
}

TEST_F(InfoTest, NewInformationIsEmpty)
{
    DezDocumentInfo* info = DezDocumentInfo::Create(mManager, "info");
    ASSERT_NE(info, nullptr);
    for (const DezProperty* p :
         {&info->DocumentUrl, &info->SrcDocumentUrl, &info->OriginalApplicationVendor,
          &info->OriginalApplicationName, &info->OriginalApplicationVersion, &info->OriginalFileName,
          &info->LastSavedApplicationVendor, &info->LastSavedApplicationName,
          &info->LastSavedApplicationVersion, &info->DocumentEmbeddedUrl})
    {
        // Validity is asserted before the value is read, so an uninitialised property ends the
        // test here and Text is not called on it.
        ASSERT_TRUE(p->IsValid());
        EXPECT_TRUE(Text(*p).IsEmpty()) << p->GetNameAsCStr();
    }
    EXPECT_EQ(info->OriginalDateTimeGMT.Get(), DezDateTime());
    EXPECT_EQ(info->LastSavedDateTimeGMT.Get(), DezDateTime());
    for (const DezString* s : {&info->mTitle, &info->mSubject, &info->mAuthor, &info->mKeywords,
                               &info->mRevision, &info->mComment})
        EXPECT_TRUE(s->IsEmpty());
    EXPECT_EQ(info->GetSceneThumbnail(), nullptr);

    // Names, tree and flags as files see them.
    EXPECT_EQ(info->FindPropertyHierarchical("Original|ApplicationName"), info->OriginalApplicationName);
    EXPECT_EQ(info->FindPropertyHierarchical("LastSaved|DateTime_GMT"), info->LastSavedDateTimeGMT);
    EXPECT_EQ(info->FindPropertyHierarchical("Original|FileName"), info->OriginalFileName);
    // The embedded folder and the thumbnail link are marked as not savable, while the document URL
    // carries no such mark.
    EXPECT_TRUE(info->DocumentEmbeddedUrl.GetFlag(DezPropertyFlags::eNotSavable));
    EXPECT_TRUE(info->SceneThumbnail.GetFlag(DezPropertyFlags::eNotSavable));
    EXPECT_FALSE(info->DocumentUrl.GetFlag(DezPropertyFlags::eNotSavable));
    EXPECT_TRUE(info->DocumentUrl.GetFlag(DezPropertyFlags::eStatic));
    EXPECT_TRUE(info->LastSavedApplicationVersion.GetFlag(DezPropertyFlags::eStatic));
    EXPECT_STREQ(info->GetTypeName(), "");

    // A second information object sees the class defaults too.
    DezDocumentInfo* second = DezDocumentInfo::Create(mManager, "second");
    EXPECT_TRUE(Text(second->SrcDocumentUrl).IsEmpty());
    EXPECT_TRUE(second->SceneThumbnail.GetFlag(DezPropertyFlags::eNotSavable));
}

TEST_F(InfoTest, ThumbnailLinkIsReplacedAndNotOwned)
{
    DezDocumentInfo* info = DezDocumentInfo::Create(mManager, "info");
    DezThumbnail* t = DezThumbnail::Create(mManager, "t");
    DezThumbnail* u = DezThumbnail::Create(mManager, "u");
    info->SetSceneThumbnail(t);
    EXPECT_EQ(info->GetSceneThumbnail(), t);
    // Setting a thumbnail replaces the link and does not add to it: the property keeps exactly one
    // source and t is disconnected.
    info->SetSceneThumbnail(u);
    EXPECT_EQ(info->GetSceneThumbnail(), u);
    EXPECT_EQ(info->SceneThumbnail.GetSrcObjectCount(), 1);
    EXPECT_FALSE(info->SceneThumbnail.IsConnectedSrcObject(t));

    // Another kind of object connected there is not a thumbnail.
    info->SetSceneThumbnail(nullptr);
    EXPECT_EQ(info->SceneThumbnail.GetSrcObjectCount(), 0);
    DezObject* other = DezObject::Create(mManager, "other");
    // Connecting directly to the property bypasses the typed setter. The getter must check the
    // class of what it finds and return null, since a plain object read as a thumbnail would be a
    // wrong cast.
    info->SceneThumbnail.ConnectSrcObject(other);
    EXPECT_EQ(info->GetSceneThumbnail(), nullptr);

    // Destroying the information leaves the thumbnails alive.
    info->SetSceneThumbnail(u);
    // u is linked at the moment the information goes away. Its name can still be read afterwards,
    // and a destination count of 0 shows that no connection to the destroyed object remains.
    info->Destroy();
    EXPECT_STREQ(u->GetName(), "u");
    EXPECT_EQ(u->GetDstObjectCount(), 0);
}

// Fills everything first, so that each field found empty after Clear was really reset. The
// document and source URLs are the exceptions and keep their values.
TEST_F(InfoTest, ClearKeepsTheTwoDocumentUrls)
{
    DezDocumentInfo* info = DezDocumentInfo::Create(mManager, "info");
    DezThumbnail* t = DezThumbnail::Create(mManager, "t");
    FillApplications(*info);
    info->SetSceneThumbnail(t);
    info->Clear();
    EXPECT_STREQ(Text(info->DocumentUrl).Buffer(), "/data/car.dez");
    EXPECT_STREQ(Text(info->SrcDocumentUrl).Buffer(), "/src/car.dez");
    for (const DezProperty* p :
         {&info->OriginalApplicationVendor, &info->OriginalApplicationName, &info->OriginalApplicationVersion,
          &info->OriginalFileName, &info->LastSavedApplicationVendor, &info->LastSavedApplicationName,
          &info->LastSavedApplicationVersion, &info->DocumentEmbeddedUrl})
        EXPECT_TRUE(Text(*p).IsEmpty()) << p->GetNameAsCStr();
    EXPECT_EQ(info->OriginalDateTimeGMT.Get(), DezDateTime());
    EXPECT_EQ(info->LastSavedDateTimeGMT.Get(), DezDateTime());
    for (const DezString* s : {&info->mTitle, &info->mSubject, &info->mAuthor, &info->mKeywords,
                               &info->mRevision, &info->mComment})
        EXPECT_TRUE(s->IsEmpty());
    // Clear drops only the link; the thumbnail itself stays alive, as the next line shows by
    // reading its name.
    EXPECT_EQ(info->GetSceneThumbnail(), nullptr);
    EXPECT_STREQ(t->GetName(), "t");
}

TEST_F(InfoTest, CopyTakesValuesAndStringsButNotTheThumbnail)
{
    DezDocumentInfo* source = DezDocumentInfo::Create(mManager, "source");
    DezDocumentInfo* copy = DezDocumentInfo::Create(mManager, "copy");
    FillApplications(*source);
    source->SetSceneThumbnail(DezThumbnail::Create(mManager, "t"));
    copy->Copy(*source);
    EXPECT_STREQ(Text(copy->OriginalApplicationVendor).Buffer(), "Vendor");
    EXPECT_STREQ(Text(copy->LastSavedApplicationVersion).Buffer(), "2.0");
    EXPECT_STREQ(Text(copy->DocumentUrl).Buffer(), "/data/car.dez");
    EXPECT_EQ(copy->OriginalDateTimeGMT.Get(), DezDateTime(1, 2, 2020, 3, 4, 5, 6));
    EXPECT_STREQ(copy->mTitle.Buffer(), "title");
    EXPECT_STREQ(copy->mComment.Buffer(), "comment");
    // Copy leaves the thumbnail link out, so the copy does not show the source's image.
    // Constructing a document from a source behaves differently and shares it.
    EXPECT_EQ(copy->GetSceneThumbnail(), nullptr);

    // Another class is not copied.
    DezObject* plain = DezObject::Create(mManager, "plain");
    DezDocumentInfo* untouched = DezDocumentInfo::Create(mManager, "untouched");
    // A source of another class is ignored without an error, and the target keeps its own name.
    untouched->Copy(*plain);
    EXPECT_STREQ(untouched->GetName(), "untouched");
}

TEST_F(InfoTest, ThumbnailSizes)
{
    DezThumbnail* t = DezThumbnail::Create(mManager, "t");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetDataFormat(), DezThumbnail::eRGB_24);
    EXPECT_EQ(t->GetSize(), DezThumbnail::eNotSet);
    EXPECT_EQ(t->GetThumbnailImage(), nullptr);
    EXPECT_EQ(t->GetSizeInBytes(), 0u);
    EXPECT_EQ(t->CustomHeight.Get(), 100);
    EXPECT_EQ(t->CustomWidth.Get(), 100);

    struct Case
    {
        DezThumbnail::EDataFormat format;
        DezThumbnail::EImageSize size;
        uint64_t bytes;
    };
    // The byte count is width times height times 3 for RGB or 4 for RGBA: 64 * 64 * 3 = 12288 and
    // 128 * 128 * 4 = 65536. The custom cases use the default 100 by 100, giving 30000 and 40000.
    const Case cases[] = {
        {DezThumbnail::eRGB_24, DezThumbnail::e64x64, 12288},
        {DezThumbnail::eRGBA_32, DezThumbnail::e64x64, 16384},
        {DezThumbnail::eRGB_24, DezThumbnail::e128x128, 49152},
        {DezThumbnail::eRGBA_32, DezThumbnail::e128x128, 65536},
        {DezThumbnail::eRGB_24, DezThumbnail::eCustomSize, 30000},
        {DezThumbnail::eRGBA_32, DezThumbnail::eCustomSize, 40000},
    };
    for (const Case& c : cases)
    {
        t->SetDataFormat(c.format);
        t->SetSize(c.size);
        EXPECT_EQ(t->GetSize(), c.size);
        EXPECT_EQ(t->GetSizeInBytes(), c.bytes) << c.format << " " << c.size;
        EXPECT_NE(t->GetThumbnailImage(), nullptr);
    }

    // Unknown values change nothing (format) or leave no size (size).
    t->SetDataFormat(static_cast<DezThumbnail::EDataFormat>(2));
    EXPECT_EQ(t->GetDataFormat(), DezThumbnail::eRGBA_32);
    t->SetSize(static_cast<DezThumbnail::EImageSize>(32));
    EXPECT_EQ(t->GetSize(), DezThumbnail::eNotSet);
    EXPECT_EQ(t->GetThumbnailImage(), nullptr);
    const unsigned char pixels[4] = {1, 2, 3, 4};
    EXPECT_FALSE(t->SetThumbnailImage(pixels));
}

TEST_F(InfoTest, CustomSizeIsTakenWhenSet)
{
    DezThumbnail* t = DezThumbnail::Create(mManager, "t");
    t->SetSize(DezThumbnail::eCustomSize);
    EXPECT_EQ(t->GetSizeInBytes(), 30000u);
    // Changing a dimension has no effect on the byte count until SetSize is called again. Then 50
    // * 100 * 3 gives 15000.
    t->CustomWidth.Set(50);
    EXPECT_EQ(t->GetSizeInBytes(), 30000u);
    t->SetSize(DezThumbnail::eCustomSize);
    EXPECT_EQ(t->GetSizeInBytes(), 15000u);

    // The largest image allowed gets its buffer.
    t->CustomWidth.Set(4096);
    t->CustomHeight.Set(4096);
    t->SetSize(DezThumbnail::eCustomSize);
    // This is 50331648 bytes. The cast makes the product a uint64_t, the type the byte counts
    // above are compared in.
    EXPECT_EQ(t->GetSizeInBytes(), uint64_t(4096) * 4096 * 3);
    EXPECT_NE(t->GetThumbnailImage(), nullptr);

    // No pixels: no buffer, nothing to copy; negative sizes and absurd ones (as a
    // damaged file may give) describe no image.
    const std::pair<int, int> sizes[] = {{0, 100}, {-5, 100}, {4097, 4096}, {INT_MAX, INT_MAX}, {-1, -1}};
    for (const auto& [width, height] : sizes)
    {
        t->CustomWidth.Set(width);
        t->CustomHeight.Set(height);
        t->SetSize(DezThumbnail::eCustomSize);
        // The size setting stays eCustomSize even though no image results, so callers must look at
        // the byte count or the buffer and not at GetSize alone.
        EXPECT_EQ(t->GetSize(), DezThumbnail::eCustomSize);
        EXPECT_EQ(t->GetSizeInBytes(), 0u);
        EXPECT_EQ(t->GetThumbnailImage(), nullptr);
        const unsigned char pixel[4] = {};
        EXPECT_FALSE(t->SetThumbnailImage(pixel));
    }
}

TEST_F(InfoTest, FormatChangedAfterTheSizeStillFitsTheBuffer)
{
    DezThumbnail* t = DezThumbnail::Create(mManager, "t");
    // The size set here needs 64 * 64 * 3 = 12288 bytes. The later switch to RGBA raises that to
    // 16384, so a buffer kept at its first length would be 4096 bytes too short for the image
    // stored below.
    t->SetSize(DezThumbnail::e64x64); // sized while RGB
    t->SetDataFormat(DezThumbnail::eRGBA_32);
    ASSERT_EQ(t->GetSizeInBytes(), 16384u);
    std::vector<unsigned char> image(16384, 0x5a);
    EXPECT_TRUE(t->SetThumbnailImage(image.data()));
    // Index 16383 is the last byte of the RGBA image and lies beyond the 12288 that RGB needed, so
    // reading it back proves that the whole image was stored.
    EXPECT_EQ(t->GetThumbnailImage()[16383], 0x5a);
}

TEST_F(InfoTest, CopiedThumbnailHasItsOwnBytes)
{
    DezThumbnail* source = DezThumbnail::Create(mManager, "source");
    source->SetDataFormat(DezThumbnail::eRGBA_32);
    source->SetSize(DezThumbnail::e128x128);
    std::vector<unsigned char> image(65536);
    // The product wraps at 256, and since 7 is odd, each run of 256 bytes holds every value once.
    // Neighbouring bytes differ, so a copy shifted by one byte would be noticed.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<unsigned char>(i * 7);
    ASSERT_TRUE(source->SetThumbnailImage(image.data()));

    DezThumbnail* copy = DezThumbnail::Create(mManager, "copy");
    copy->Copy(*source);
    EXPECT_EQ(copy->GetDataFormat(), DezThumbnail::eRGBA_32);
    EXPECT_EQ(copy->GetSize(), DezThumbnail::e128x128);
    ASSERT_NE(copy->GetThumbnailImage(), nullptr);
    // Different addresses show that the copy has its own buffer; the comparison that follows shows
    // that all 65536 bytes arrived.
    EXPECT_NE(copy->GetThumbnailImage(), source->GetThumbnailImage());
    EXPECT_EQ(std::vector<unsigned char>(copy->GetThumbnailImage(), copy->GetThumbnailImage() + 65536),
              image);

    // A custom source whose dimensions grew since its size was set copies nothing
    // beyond its buffer.
    DezThumbnail* custom = DezThumbnail::Create(mManager, "custom");
    custom->CustomWidth.Set(2);
    custom->CustomHeight.Set(2);
    custom->SetSize(DezThumbnail::eCustomSize);
    const unsigned char four[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(custom->SetThumbnailImage(four));
    // The buffer of custom still has the 2 * 2 * 3 = 12 bytes from SetSize, although the width is
    // now 200. Copying by the new dimensions, 200 * 2 * 3 = 1200 bytes, would read far past its
    // end.
    custom->CustomWidth.Set(200);
    DezThumbnail* grown = DezThumbnail::Create(mManager, "grown");
    grown->Copy(*custom);
    // The copy is sized from the source's current dimensions, so it reports 1200 bytes and not the
    // 12 that the source holds.
    EXPECT_EQ(grown->GetSizeInBytes(), 2u * 200u * 3u);
}

TEST_F(InfoTest, ObjectMetaDataIsAPlainObject)
{
    DezObjectMetaData* data = DezObjectMetaData::Create(mManager, "meta");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetClassId(), DezObjectMetaData::ClassId);
    EXPECT_STREQ(data->GetTypeName(), "ObjectMetaData");
    // The class adds no properties of its own; what an instance carries has to be put on it by its
    // user.
    EXPECT_EQ(data->GetFlatPropertyCount(), 0);
    DezObject* container = DezObject::Create(mManager, "container");
    DezObjectMetaData* inside = DezObjectMetaData::Create(container, "inside");
    ASSERT_NE(inside, nullptr);
    // Creating it inside a container connects it there as a source, and a null container gives
    // null, the same rule as for documents.
    EXPECT_TRUE(container->IsConnectedSrcObject(inside));
    EXPECT_EQ(DezObjectMetaData::Create(static_cast<DezObject*>(nullptr), "none"), nullptr);
}

} // namespace
