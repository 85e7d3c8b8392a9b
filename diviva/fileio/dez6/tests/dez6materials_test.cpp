// Materials, textures, thumbnails, videos, media names and binding tables of DEZ 6 files.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"

#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezbindingtableentry.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezvideo.h"

#include <filesystem>
#include <fstream>

namespace diviva::testing
{

namespace
{

/// A file of the object records (after a definitions list of their types).
std::vector<Dez6Record> ObjectsFile(std::vector<std::string> types, std::vector<Dez6Record> objects)
{
    // Both lists may be empty. Two tests below write such a file only to get an opened reader,
    // then call its implementation directly.
    return {Definitions(std::move(types)), B("Objects", {}, std::move(objects))};
}

// Looks an object up by its full name as written in the record, class prefix included, such as
// "Material::m". An unknown name and an object of another type both give null, so a single
// ASSERT_NE at the caller covers both, and the cast runs only after Is<T>() has confirmed the
// type.
template <class T> T* Find(DezReaderDez6* reader, const char* fullName)
{
    DezObject* object = reader->GetImpl()->FindObject(fullName);
    return object && object->Is<T>() ? static_cast<T*>(object) : nullptr;
}

} // namespace

// Each row feeds the same four properties to the reader and varies only the version and the two
// shading names, so a difference in the result comes from those. The records have no connections,
// which is why the material is fetched by its full name and not through the scene.
TEST_F(Dez6ReaderTest, MaterialsTakeTheirModelAndLegacyColoursByVersion)
{
    struct Case
    {
        int version;
        // A sub-type that is given wins over the field: "BLINN" with the field "Lambert" makes a
        // phong material. Case does not matter, as "lambert", "Phong" and "BLINN" are all
        // recognised.
        const char* subType;      // the record's shading model; empty reads "ShadingModel"
        const char* shadingModel; // the "ShadingModel" field
        // A phong material is also a lambert one, so phong rows set both flags. "ToonShader" sets
        // neither and gives a plain material.
        bool phong;
        bool lambert;
        // The 0.75 is one minus the file's "Opacity" of 0.25. Versions 100 and 101 are converted
        // this way, version 102 is not.
        double transparency; // -1: left as made
    } cases[] = {
        {101, "", "lambert", false, true, 0.75},   {100, "", "Phong", true, true, 0.75},
        {102, "", "Lambert", false, true, -1},     {101, "BLINN", "Lambert", true, true, 0.75},
        {101, "", "ToonShader", false, false, -1},
    };
    for (bool binary : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::to_string(c.version) + " " + c.subType + c.shadingModel +
                         (binary ? " binary" : ""));
            const auto records = ObjectsFile(
                {"Material"},
                {B("Material", {"Material::m", c.subType},
                   {R("Version", {c.version}), R("ShadingModel", {c.shadingModel}), R("MultiLayer", {1}),
                    P60({R("Property", {"Opacity", "double", "U", 0.25}),
                         R("Property", {"Diffuse", "ColorRGB", "U", 0.1, 0.2, 0.3}),
                         R("Property", {"Specular", "ColorRGB", "U", 0.4, 0.5, 0.6}),
                         R("Property", {"Reflectivity", "double", "U", 0.125})})})});
            bool ok = false;
            ReadScene(Write(records, binary), &ok);
            ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
            auto* material = Find<DezSurfaceMaterial>(mReader.get(), "Material::m");
            ASSERT_NE(material, nullptr);
            EXPECT_TRUE(material->MultiLayer.Get());
            EXPECT_EQ(material->Is<DezSurfacePhong>(), c.phong);
            EXPECT_EQ(material->Is<DezSurfaceLambert>(), c.lambert);
            // Without a lambert there are no colours to compare. The unknown model's name must
            // survive with its spelling unchanged.
            if (!c.lambert)
            {
                EXPECT_STREQ(material->ShadingModel.Get().Buffer(), c.shadingModel);
                continue;
            }
            auto* lambert = static_cast<DezSurfaceLambert*>(material);
            if (c.transparency < 0)
            {
                // Newer files keep their old-named properties as read.
                DezSurfaceLambert* fresh = DezSurfaceLambert::Create(mManager, "fresh");
                // Compared with a newly made material instead of a fixed number, so the test holds
                // whatever the class defaults are. An "Opacity" of 0.25 that was converted by
                // mistake would show here as 0.75.
                EXPECT_DOUBLE_EQ(lambert->TransparencyFactor.Get(), fresh->TransparencyFactor.Get());
                EXPECT_DOUBLE_EQ(lambert->DiffuseFactor.Get(), fresh->DiffuseFactor.Get());
                // The fresh material belongs to the fixture's manager, so it is destroyed before
                // the next case creates another of the same name.
                fresh->Destroy();
                continue;
            }
            EXPECT_DOUBLE_EQ(lambert->TransparencyFactor.Get(), c.transparency);
            EXPECT_DOUBLE_EQ(lambert->Diffuse.Get()[1], 0.2);
            // The old colour is taken over whole: the factor has to be 1.0, or colour times factor
            // would no longer give the 0.2 stored in the file.
            EXPECT_DOUBLE_EQ(lambert->DiffuseFactor.Get(), 1.0);
            if (c.phong)
            {
                // The downcast is valid because the Is<DezSurfacePhong>() check above has to agree
                // with c.phong. The old "Reflectivity" of 0.125 arrives as the reflection factor
                // without being inverted, unlike the opacity.
                auto* phong = static_cast<DezSurfacePhong*>(lambert);
                EXPECT_DOUBLE_EQ(phong->Specular.Get()[2], 0.6);
                EXPECT_DOUBLE_EQ(phong->SpecularFactor.Get(), 1.0);
                EXPECT_DOUBLE_EQ(phong->ReflectionFactor.Get(), 0.125);
            }
        }
}

// Covers two independent things in each row: which path the texture ends up with, and how the
// alpha source text maps to the enum. The absolute name is the same dead path throughout, so the
// relative name alone decides whether it is repaired.
TEST_F(Dez6ReaderTest, FileTexturesReadNamesRepairPathsAndAlphaSourceAndCropping)
{
    // The absolute name is gone; the relative one lies next to the DEZ file.
    {
        // The temporary stream closes at the end of the statement, so the file is on disk before
        // the first read. Its content is no real image, since the path repair needs only a file
        // that exists.
        std::ofstream(Path("near.png")) << "png";
    }
    // A directory that bears an image's name exists but is not a file, so the second case has to
    // keep the absolute name.
    std::filesystem::create_directory(Path("folder.png"));
    struct Case
    {
        const char* fileName;
        const char* relative;
        const char* alphaSource;
        // An empty text and the unknown "Other" both give eNone, so an unrecognised source does
        // not fail the read.
        int alpha;
        std::string expectedFile;
    } cases[] = {
        {"/no/such/dir/near.png", "near.png", "Alpha_Black", DezTexture::eBlack, Path("near.png")},
        {"/no/such/dir/near.png", "folder.png", "", DezTexture::eNone, "/no/such/dir/near.png"},
        {"/no/such/dir/near.png", "missing.png", "RGB_Intensity", DezTexture::eRGBIntensity,
         "/no/such/dir/near.png"},
        {"/no/such/dir/near.png", "near.png", "Other", DezTexture::eNone, Path("near.png")},
    };
    for (bool binary : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.relative) + " " + c.alphaSource);
            // The record is named "t" but its "TextureName" says "shown", and the media is
            // "Video::clip". This lets the checks below tell the record's name from the displayed
            // one and see that the class prefixes are removed.
            const auto records = ObjectsFile(
                {"Texture"}, {B("Texture", {"Texture::t", ""},
                                {R("TextureName", {"Texture::shown"}), R("FileName", {c.fileName}),
                                 R("RelativeFilename", {c.relative}), R("Media", {"Video::clip"}), P60({}),
                                 R("ModelUVTranslation", {0.5, 0.25}), R("ModelUVScaling", {2.0, 3.0}),
                                 R("Texture_Alpha_Source", {c.alphaSource}), R("Cropping", {1, 2, 3, 4})})});
            bool ok = false;
            ReadScene(Write(records, binary), &ok);
            ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
            // The lookup still goes by the record's own name, although the object itself is called
            // "shown" after the read.
            auto* texture = Find<DezFileTexture>(mReader.get(), "Texture::t");
            ASSERT_NE(texture, nullptr);
            EXPECT_STREQ(texture->GetName(), "shown");
            EXPECT_EQ(texture->GetFileName(), c.expectedFile);
            EXPECT_STREQ(texture->GetRelativeFileName(), c.relative);
            EXPECT_STREQ(texture->GetMediaName().Buffer(), "clip");
            EXPECT_EQ(int(texture->GetAlphaSource()), c.alpha);
            // The two components of each pair differ (0.5 and 0.25, 2.0 and 3.0), so a swap of U
            // and V would fail.
            EXPECT_DOUBLE_EQ(texture->GetUVTranslation()[1], 0.25);
            EXPECT_DOUBLE_EQ(texture->GetUVScaling()[0], 2.0);
            // Stored as left, right, top, bottom.
            EXPECT_EQ(texture->GetCroppingLeft(), 1);
            // Four different numbers are used so that any two sides exchanged by the reader give a
            // mismatch.
            EXPECT_EQ(texture->GetCroppingRight(), 2);
            EXPECT_EQ(texture->GetCroppingTop(), 3);
            EXPECT_EQ(texture->GetCroppingBottom(), 4);
        }
}

TEST_F(Dez6ReaderTest, LayeredTextureBlendModesOutOfRangeBecomeNormalWithFullAlpha)
{
    for (bool binary : {false, true})
    {
        // The second record has neither version nor blend modes, to show that a layered texture
        // without layers is read as an empty one and is no error.
        const auto records = ObjectsFile(
            {"LayeredTexture"},
            {B("LayeredTexture", {"LayeredTexture::l", ""},
               {R("Version", {101}), R("BlendModes", {2, 31, 40}), R("Alphas", {0.5, 0.5, 0.5}), P60({})}),
             B("LayeredTexture", {"LayeredTexture::empty", ""}, {P60({})})});
        bool ok = false;
        ReadScene(Write(records, binary), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        auto* layered = Find<DezLayeredTexture>(mReader.get(), "LayeredTexture::l");
        ASSERT_NE(layered, nullptr);
        // This has to be an ASSERT, because the loop below indexes three elements.
        ASSERT_EQ(layered->mInputData.GetCount(), 3);
        // Mode 2 is kept as it is, while 31 and 40 both turn into 5, the normal mode.
        const int expected[] = {2, 5, 5};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(int(layered->mInputData[i].mBlendMode), expected[i]);
            // The file's "Alphas" list is not a DEZ 6 field.
            EXPECT_DOUBLE_EQ(layered->mInputData[i].mAlpha, 1.0);
        }
        auto* empty = Find<DezLayeredTexture>(mReader.get(), "LayeredTexture::empty");
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->mInputData.GetCount(), 0);
    }
}

// Runs the media step by hand on cameras and lights added after the read. Textures "a" and "b"
// share the media name "sky", so the result shows which of them is used: the first, "a".
TEST_F(Dez6ReaderTest, MediaNamesGiveCamerasAndLightsTheCleanedFileOfTheFirstTexture)
{
    const auto records = ObjectsFile(
        {"Texture"}, {B("Texture", {"Texture::a", ""},
                        {R("FileName", {"/media/./sky//a.png"}), R("Media", {"Video::sky"}), P60({})}),
                      B("Texture", {"Texture::b", ""},
                        {R("FileName", {"/media/second.png"}), R("Media", {"Video::sky"}), P60({})}),
                      B("Texture", {"Texture::c", ""},
                        {R("FileName", {"/media/gobo.png"}), R("RelativeFilename", {"kept.png"}),
                         R("Media", {"Video::gobo"}), P60({})})});
    SetImportOption("Texture", false); // the read leaves the names alone; the test calls the resolution
    bool ok = false;
    DezScene* scene = ReadScene(Write(records), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
    // The cameras and lights are made in the scene only now, so that the single ReadMedia call
    // below is what fills in their files.
    DezCamera* camera = DezCamera::Create(scene, "camera");
    // Given without the "Video::" prefix, because the textures hold their media names stripped of
    // it.
    camera->SetBackgroundMediaName("sky");
    camera->SetForegroundMediaName("Sky"); // names match with case
    // Has no media name at all and must stay without a file, so an empty name does not count as a
    // match.
    DezCamera* unnamed = DezCamera::Create(scene, "unnamed");
    DezLight* light = DezLight::Create(scene, "light");
    // On a light one property serves both ends: it holds the media name before the step and the
    // file path after it.
    light->FileName.Set(DezString("gobo"));
    DezLight* other = DezLight::Create(scene, "other");
    // No texture carries this name, so the text must come through the step unchanged.
    other->FileName.Set(DezString("elsewhere"));

    EXPECT_TRUE(mReader->GetImpl()->ReadMedia(scene, "ignored"));
    // The "./" and the doubled slash are taken out: "/media/./sky//a.png" becomes
    // "/media/sky/a.png".
    EXPECT_STREQ(camera->GetBackgroundFileName(), "/media/sky/a.png");
    // Building a std::string from a null pointer is undefined, so null and an empty text are both
    // turned into "" before the comparison.
    auto text = [](const char* value) { return std::string(value ? value : ""); };
    EXPECT_EQ(text(camera->GetForegroundFileName()), "");
    EXPECT_EQ(text(unnamed->GetBackgroundFileName()), "");
    EXPECT_STREQ(light->FileName.Get().Buffer(), "/media/gobo.png");
    EXPECT_STREQ(other->FileName.Get().Buffer(), "elsewhere");
    auto* a = Find<DezFileTexture>(mReader.get(), "Texture::a");
    auto* c = Find<DezFileTexture>(mReader.get(), "Texture::c");
    ASSERT_TRUE(a && c);
    // The cleaned path is written back to the texture as well, not just handed to the camera.
    EXPECT_STREQ(a->GetFileName(), "/media/sky/a.png");
    // An empty relative name becomes the path relative to the DEZ file; a given one stays.
    EXPECT_STRNE(a->GetRelativeFileName(), "");
    EXPECT_STREQ(c->GetRelativeFileName(), "kept.png");
}

TEST_F(Dez6ReaderTest, BindingTablesReadEntriesAndNameTheirExtractedFilesInsideTheMediaFolder)
{
    // Hostile names stay inside the media folder the container chooses.
    const std::vector<std::string> names = {"one.txt", "../../escape.txt", Path("abs/../direct.txt")};
    // An entry lists source, source type, destination, destination type. The "File" records
    // appended below sit in the same table but do not count as entries.
    std::vector<Dez6Record> table = {R("Version", {100}), P60({}),
                                     R("Entry", {"src", "FbxPropertyEntry", "dst", "FbxSemanticEntry"}),
                                     R("Entry", {"s2", "FbxPropertyEntry", "d2", "FbxSemanticEntry"})};
    for (const std::string& name : names)
        table.push_back(B("File", {},
                          {R("Filename", {name}), R("RelativeFilename", {name}),
                           R("Content", {Dez6Value::Raw("data of " + name)})}));
    table.push_back(B("File", {}, {R("Filename", {"none.txt"})})); // nothing to extract
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        // Made anew in each pass because the end of the loop removes it.
        std::filesystem::create_directory(Path("sub"));
        bool ok = false;
        // The input lies one folder below the test folder, so that a name climbing upwards has
        // somewhere to land that the test can look at.
        ReadScene(Write(ObjectsFile({"BindingTable"}, {B("BindingTable", {"BindingTable::t", ""}, table)}),
                        binary, "sub/in.dez"),
                  &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        auto* bindings = Find<DezBindingTable>(mReader.get(), "BindingTable::t");
        ASSERT_NE(bindings, nullptr);
        ASSERT_EQ(bindings->GetEntryCount(), 2u);
        EXPECT_STREQ(bindings->GetEntry(1).GetDestination(), "d2");
        // The table keeps the paths of all its extracted files in one string, joined by '|'. The
        // relative paths are kept the same way in a second string.
        const std::string absolute = bindings->DescAbsoluteURL.Get().Buffer();
        const std::string relative = bindings->DescRelativeURL.Get().Buffer();
        std::vector<std::string> files;
        for (size_t start = 0;;)
        {
            const size_t bar = absolute.find('|', start);
            // For "a|b" the first turn takes one character from 0 and moves start to 2. The second
            // finds no bar, and as substr limits the length to what is left, it takes "b" and the
            // loop ends.
            files.push_back(absolute.substr(start, bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        // Three paths are expected from four "File" records, as the one without content adds
        // nothing to the list.
        ASSERT_EQ(files.size(), names.size()) << absolute;
        // Two bars separate three names, so the relative list has to match the absolute one in
        // length.
        EXPECT_EQ(std::count(relative.begin(), relative.end(), '|'), 2) << relative;
        for (const std::string& file : files)
        {
            // Searching backwards from position 0 can only match at the start, so this is a test
            // for the prefix.
            EXPECT_EQ(file.rfind(Path("sub/"), 0), 0u) << file;
            // Needed beside the prefix test, which compares text only: "sub/../x" would pass it
            // and yet lie outside the folder.
            EXPECT_EQ(file.find(".."), std::string::npos) << file;
            EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
        }
        // Where "../../escape.txt" would land depends on the starting folder: from a folder inside
        // "sub" it is the test folder, from "sub" itself the parent of that. Both places are
        // checked.
        EXPECT_FALSE(std::filesystem::exists(Path("escape.txt")));
        EXPECT_FALSE(std::filesystem::exists(mDir + "/../escape.txt"));
        // The absolute name "abs/../direct.txt" would resolve to this path if it were used as
        // given.
        EXPECT_FALSE(std::filesystem::exists(Path("direct.txt")));
        // Clears the extracted files, so the binary pass cannot succeed on those left by the ASCII
        // pass.
        std::filesystem::remove_all(Path("sub"));
    }
}

TEST_F(Dez6ReaderTest, ThumbnailsAndVideosFailWithoutSizeOrFileName)
{
    // The image data has only three values although the size field says 64, which lets the test
    // look at the bytes the file does not supply.
    const auto records = ObjectsFile(
        {"Thumbnail", "Video"},
        {B("Thumbnail", {"Thumbnail::sized", ""},
           {R("Version", {100}), R("Format", {0}), R("Size", {64}), R("ImageData", {255, 1, 2}), P60({})}),
         B("Video", {"Video::clip", "Clip"},
           {R("Version", {101}), R("UseMipMap", {1}), R("OriginalFormat", {1}),
            R("OriginalFilename", {"orig.avi"}), R("RelativeFilename", {"clip.avi"}),
            R("Content", {Dez6Value::Raw("frames")}),
            P60({R("Property", {"Path", "KString", "", "clip.avi"})})})});
    for (bool binary : {false, true})
    {
        bool ok = false;
        ReadScene(Write(records, binary), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        auto* thumbnail = Find<DezThumbnail>(mReader.get(), "Thumbnail::sized");
        ASSERT_NE(thumbnail, nullptr);
        // Guards the reads up to image[3] below. The buffer follows the size field and not the
        // number of values in the file.
        ASSERT_GT(thumbnail->GetSizeInBytes(), 3u);
        const unsigned char* image = thumbnail->GetThumbnailImage();
        EXPECT_EQ(image[0], 255);
        EXPECT_EQ(image[2], 2);
        // The first byte beyond the three supplied must be zero and not left undefined.
        EXPECT_EQ(image[3], 0);
        auto* video = Find<DezVideo>(mReader.get(), "Video::clip");
        ASSERT_NE(video, nullptr);
        // The embedded content is written out on reading, and the video's name then points to that
        // file below the test folder instead of the bare "clip.avi".
        EXPECT_EQ(std::string(video->GetFileName().Buffer()).rfind(mDir, 0), 0u)
            << video->GetFileName().Buffer();
        EXPECT_TRUE(std::filesystem::is_regular_file(video->GetFileName().Buffer()));
        EXPECT_STREQ(video->GetOriginalFilename(), "orig.avi");
    }
    // Called on their own: no size, no file name.
    DezReaderDez6* reader = OpenReader(Write(ObjectsFile({}, {})));
    ASSERT_NE(reader, nullptr);
    DezThumbnail* unsized = DezThumbnail::Create(mManager, "unsized");
    DezVideo* unnamed = DezVideo::Create(mManager, "unnamed");
    EXPECT_FALSE(reader->GetImpl()->ReadThumbnail(*unsized));
    EXPECT_FALSE(reader->GetImpl()->ReadVideo(*unnamed));
}

TEST_F(Dez6ReaderTest, DuplicateTexturesGoAndGeometriesPointAtTheKeptOne)
{
    // The reader only gives access to its implementation here. The scene is built by hand, so the
    // order in which the textures are made is known.
    DezReaderDez6* reader = OpenReader(Write(ObjectsFile({}, {})));
    ASSERT_NE(reader, nullptr);
    DezScene* scene = DezScene::Create(mManager, "scene");
    // A numbered tail does not make another texture.
    DezFileTexture* first = DezFileTexture::Create(scene, "wood");
    DezFileTexture* other = DezFileTexture::Create(scene, "stone");
    // Shares "a.png" with the first texture and is made after it, so this is the one that has to
    // go.
    DezFileTexture* same = DezFileTexture::Create(scene, "wood 2");
    first->SetFileName("a.png");
    other->SetFileName("b.png");
    same->SetFileName("a.png");
    // Registers the duplicate under a full name, so the test can check that the reader's lookup
    // forgets an object that has been removed.
    reader->GetImpl()->AddObject("Texture::same", same);
    DezMesh* mesh = DezMesh::Create(scene, "mesh");
    // The elements below are put on layer 0, which has to exist first.
    mesh->CreateLayer();
    struct Case
    {
        DezLayerElement::EType channel;
        DezLayerElement::EReferenceMode mode;
        // The direct array is searched in the direct and index-to-direct modes. In the plain index
        // mode it is left as it is.
        bool replaced;
    } cases[] = {{DezLayerElement::eTextureDiffuse, DezLayerElement::eDirect, true},
                 {DezLayerElement::eTextureDisplacement, DezLayerElement::eIndexToDirect, true},
                 {DezLayerElement::eTextureBump, DezLayerElement::eIndex, false}};
    std::vector<DezLayerElementTexture*> elements;
    for (const Case& c : cases)
    {
        auto* element = DezLayerElementTexture::Create(mesh, "");
        element->SetReferenceMode(c.mode);
        // Each element holds the duplicate at 0 and an unrelated texture at 1, so a replacement
        // must change the first slot and leave the second.
        element->GetDirectArray().Add(same);
        element->GetDirectArray().Add(other);
        mesh->GetLayer(0)->SetTextures(c.channel, element);
        elements.push_back(element);
    }
    reader->GetImpl()->RemoveDuplicateTextures(*scene);
    // Three textures were made and one is gone; "stone" has another file and stays.
    EXPECT_EQ(scene->GetTextureCount(), 2);
    EXPECT_EQ(reader->GetImpl()->FindObject("Texture::same"), nullptr);
    for (size_t i = 0; i < elements.size(); ++i)
    {
        // The elements were stored in the order of the cases, so i selects the matching
        // expectation. Slot 0 is compared as an address and not followed, since in the last case
        // it was not redirected.
        EXPECT_EQ(elements[i]->GetDirectArray().GetAt(0) == first, cases[i].replaced) << i;
        EXPECT_EQ(elements[i]->GetDirectArray().GetAt(1), other);
    }
}

} // namespace diviva::testing
