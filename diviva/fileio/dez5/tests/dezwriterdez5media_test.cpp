// Media, gobos, materials and textures written into DEZ 5 documents.
#include "diviva/fileio/dez5/tests/dez5writefixture.h"

#include "diviva/fileio/dez5/dezwriterdez5impl.h"
#include "diviva/fileio/dezcontainer/dezio.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezlight.h"

#include <fstream>

namespace diviva::testing
{

namespace
{

/// The names of the media clips in the "Media" block.
std::vector<std::string> MediaNames(const Dez6Field& file)
{
    // An empty list comes back both for a missing block and for a block without clips, so a caller
    // that must tell the two apart has to look up "Media/Video" itself.
    std::vector<std::string> names;
    // Two levels share one name here: the outer "Video" is the container inside "Media", and each
    // "Video" field within it is one clip whose value is the clip's name.
    const Dez6Field* videos = file.Path("Media/Video");
    if (videos)
        for (const Dez6Field* video : videos->All("Video"))
            names.push_back(video->Joined());
    return names;
}

} // namespace

// Each case builds a scene from file names, writes it, and compares two things: the clips in the
// document, in order, and the media name each texture object holds afterwards.
TEST_F(Dez5WriterTest, MediaNamesAreUniqueAndShared)
{
    struct Case
    {
        // Names the scene as well as the trace, so a failure shows which case it belongs to.
        const char* name;
        std::vector<const char*> textures;   // file names
        std::vector<const char*> backgrounds; // camera background files
        std::vector<std::string> media;      // clips written
        // One entry per texture, by index, so this list must be as long as the texture list.
        std::vector<std::string> textureMedia;
    };
    // Clips are keyed by the full file name, while their names come from the base name. In the
    // third case wood.png takes "wood", wood.jpg and wood.tga get "wood1" and "wood2", and the
    // fourth texture repeats the first path and shares "wood". In the fourth case "wood1" is
    // already taken by a file of that name, so the second wood file moves on to "wood2".
    const Case cases[] = {
        {"nothing", {}, {}, {}, {}},
        {"one file twice", {"/maps/wood.png", "/maps/wood.png"}, {}, {"wood"}, {"wood", "wood"}},
        {"one base name, two files",
         {"/a/wood.png", "/b/wood.jpg", "/c/wood.tga", "/a/wood.png"},
         {},
         {"wood", "wood1", "wood2"},
         {"wood", "wood1", "wood2", "wood"}},
        {"a name taken before its counter reaches it",
         {"/a/wood1.png", "/a/wood.png", "/b/wood.png"},
         {},
         {"wood1", "wood", "wood2"},
         {"wood1", "wood", "wood2"}},
        {"a background keeps its extension", {"/a/sky.png"}, {"/a/sky.png", "/b/sky.png"}, {"sky", "sky.png"}, {"sky"}},
        {"no file name", {""}, {}, {}, {""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new scene replaces the fixture's one for each case; otherwise textures and cameras of
        // earlier cases would add clips and take names.
        mScene = DezScene::Create(mManager, c.name);
        std::vector<DezFileTexture*> textures;
        for (const char* file : c.textures)
        {
            DezFileTexture* texture = DezFileTexture::Create(mScene, "t");
            texture->SetFileName(file);
            mScene->AddTexture(texture);
            textures.push_back(texture);
        }
        // Backgrounds go through camera attributes rather than textures. In the sky case two
        // different files end up as one "sky.png" clip, next to the texture's "sky".
        for (const char* file : c.backgrounds)
        {
            DezCamera* camera = DezCamera::Create(mScene, "cam");
            camera->SetBackgroundFileName(file);
            AddNode("cam")->SetNodeAttribute(camera);
        }
        const Dez6Field file = WriteParsed();
        // Needed before the comparison below, because the case "nothing" expects an empty list and
        // a missing block would yield the same list.
        ASSERT_NE(file.Path("Media/Video"), nullptr);
        EXPECT_EQ(MediaNames(file), c.media);
        // The name is read from the scene's texture, not from the document, so this has to follow
        // the write. A texture without a file name gets no clip and keeps an empty media name.
        for (size_t i = 0; i < textures.size(); ++i)
            EXPECT_EQ(std::string(textures[i]->GetMediaName().Buffer()), c.textureMedia[i]) << i;
    }
}

TEST_F(Dez5WriterTest, ClipsEmbedOnlyRegularFilesOfBinaryFiles)
{
    const std::string image = Path("wood.png");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before any writing starts. The content need not be a picture, since just the embedding
    // is tested.
    std::ofstream(image, std::ios::binary) << "not really a picture";
    // The second name is an existing path that is a folder, so it tells a check for a regular file
    // from a mere check for existence. The order fixes the order of the counts at the end.
    for (const std::string& name : {image, mDir})
    {
        DezFileTexture* texture = DezFileTexture::Create(mScene, "t");
        texture->SetFileName(name.c_str());
        mScene->AddTexture(texture);
    }
    // The option is on for both writes, so the missing content in the ASCII document is due to the
    // format and not to the option.
    SetOption("Export|AdvOptGrp|Dez|EMBEDDED", true);
    // ASCII: names only.
    const Dez6Field ascii = WriteParsed();
    for (const Dez6Field* clip : ascii.Path("Media/Video")->All("Video"))
    {
        EXPECT_NE(clip->Find("Filename"), nullptr);
        EXPECT_NE(clip->Find("RelativeFilename"), nullptr);
        EXPECT_EQ(clip->Find("Content"), nullptr);
        EXPECT_EQ(clip->Find("OriginalFormat"), nullptr);
    }
    // Binary: the file's bytes, and nothing for a folder.
    const std::string path = WriteFile(DezWriterDez5::eBinary);
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    // Set before the file is opened, as it is for the container that another test here writes.
    io.SetIsBeforeVersion6(true);
    ASSERT_TRUE(io.ProjectOpen(path.c_str(), nullptr, false, true)) << status.GetErrorString();
    // A field is entered in two steps, the field and then its block. "Media" and the outer "Video"
    // stay open during the loop, which makes the instance count below a count of clips.
    ASSERT_TRUE(io.FieldReadBegin("Media") && io.FieldReadBlockBegin());
    ASSERT_TRUE(io.FieldReadBegin("Video") && io.FieldReadBlockBegin());
    std::vector<int> contents;
    for (int i = 0; i < io.FieldGetInstanceCount("Video"); ++i)
    {
        ASSERT_TRUE(io.FieldReadBegin("Video", i) && io.FieldReadBlockBegin());
        // The "Content" field must exist for the folder too; the two clips differ in the number of
        // values it holds.
        ASSERT_TRUE(io.FieldReadBegin("Content"));
        contents.push_back(io.FieldReadGetCount());
        // Closed from the inside out: the content field, the clip's block, then the clip's field,
        // so that the next instance is looked up at the container's level.
        io.FieldReadEnd();
        io.FieldReadBlockEnd();
        io.FieldReadEnd();
    }
    io.ProjectClose();
    // One value for the embedded image, none for the folder.
    EXPECT_EQ(contents, (std::vector<int>{1, 0}));
}

// Two lights share a gobo record when both the file name and the ground flag are equal.
TEST_F(Dez5WriterTest, EqualGobosShareOneRecord)
{
    struct Light
    {
        const char* file;
        bool ground;
    };
    // Lights 0 and 1 are equal, light 2 differs from them in the flag alone, and light 3 has no
    // file but still gets a record. Four lights therefore give three records.
    const Light lights[] = {{"/g/star.png", true}, {"/g/star.png", true}, {"/g/star.png", false}, {"", false}};
    int n = 0;
    for (const Light& l : lights)
    {
        DezLight* light = DezLight::Create(mScene, "light");
        light->FileName.Set(DezString(l.file));
        light->DrawGroundProjection.Set(l.ground);
        AddNode(("lamp" + std::to_string(n++)).c_str())->SetNodeAttribute(light);
    }
    const Dez6Field file = WriteParsed();
    const Dez6Field* manager = file.Find("GoboManager");
    ASSERT_NE(manager, nullptr);
    std::vector<std::string> gobos, paths;
    // The numbers in the expected names match the index of the first light using the record: light
    // 1 reuses "gobo-0", so there is no "gobo-1".
    for (const Dez6Field* gobo : manager->All("Gobo"))
    {
        gobos.push_back(gobo->Find("GoboName")->Joined());
        paths.push_back(gobo->Find("GoboPath")->Joined());
    }
    // Last record first.
    EXPECT_EQ(gobos, (std::vector<std::string>{"gobo-3", "gobo-2", "gobo-0"}));
    EXPECT_EQ(paths, (std::vector<std::string>{"", "/g/star.png", "/g/star.png"}));
    // Unlike the records, the links from light to gobo are expected in the order of the lights,
    // one for each light.
    std::vector<std::string> uses;
    for (const Dez6Field* use : manager->All("LightGobo"))
        uses.push_back(use->Joined());
    EXPECT_EQ(uses, (std::vector<std::string>{"Model::lamp0,gobo-0", "Model::lamp1,gobo-0", "Model::lamp2,gobo-2",
                                              "Model::lamp3,gobo-3"}));
}

// Calls the writer's record functions directly on an open container, without exporting a scene,
// and then parses the result.
TEST_F(Dez5WriterTest, MaterialsAndTexturesWriteTheirLegacyValues)
{
    DezSurfacePhong* phong = DezSurfacePhong::Create(mScene, "shiny");
    // The old field holds colour times factor: (1, 0.5, 0) times 0.5 is expected as 0.5, 0.25, 0.
    phong->Diffuse.Set(DezDouble3(1, 0.5, 0));
    phong->DiffuseFactor.Set(0.5);
    // With a white transparent colour the factor alone decides, so the opacity is 1 - 0.25 = 0.75.
    phong->TransparentColor.Set(DezDouble3(1, 1, 1));
    phong->TransparencyFactor.Set(0.25);
    phong->Shininess.Set(7.0);
    // The base class has no phong properties, which exercises the fallback values checked below:
    // black colours, no shininess or reflectivity, and full opacity.
    DezSurfaceMaterial* plain = DezSurfaceMaterial::Create(mScene, "plain");
    DezFileTexture* texture = DezFileTexture::Create(mScene, "grain");
    // No media block is written in this test, so the clip name is set by hand.
    texture->SetMediaName("wood");

    const std::string path = Path("records.dez");
    DezIO io(DezIO::eBinary32, mWriteStatus);
    io.SetIsBeforeVersion6(true);
    ASSERT_TRUE(io.ProjectCreate(path.c_str(), nullptr, false, false, nullptr));
    DezWriterDez5_Impl writer(*mManager, mWriteStatus, mSettings);
    // The writer borrows a container that lives on this stack frame, so the test opens it, closes
    // it and keeps it alive.
    writer.mIO = &io;
    writer.WriteSurfaceMaterial(*phong);
    writer.WriteSurfaceMaterial(*plain);
    writer.WriteTexture(*texture);
    // Detached before the container is closed, so that the writer no longer refers to it.
    writer.mIO = nullptr;
    ASSERT_TRUE(io.ProjectClose());

    // Parsing has to wait until the project is closed, when the file is complete.
    const Dez6Field file = Parse(path);
    const Dez6Field* shiny = file.Find("Material", "Material::shiny");
    ASSERT_NE(shiny, nullptr);
    EXPECT_EQ(shiny->Find("ShadingModel")->Joined(), "phong");
    EXPECT_EQ(shiny->Find("Diffuse")->Joined(), "0.5,0.25,0");
    EXPECT_EQ(shiny->Find("Alpha")->Joined(), "0.75");
    EXPECT_EQ(shiny->Find("Shininess")->Joined(), "7");
    const Dez6Field* other = file.Find("Material", "Material::plain");
    ASSERT_NE(other, nullptr);
    for (const char* colour : {"Ambient", "Diffuse", "Specular", "Emissive"})
        EXPECT_EQ(other->Find(colour)->Joined(), "0,0,0") << colour;
    EXPECT_EQ(other->Find("Shininess")->Joined(), "0");
    EXPECT_EQ(other->Find("Alpha")->Joined(), "1");
    EXPECT_EQ(other->Find("Reflectivity")->Joined(), "0");
    const Dez6Field* grain = file.Find("Texture", "Texture::grain");
    ASSERT_NE(grain, nullptr);
    EXPECT_EQ(grain->Find("Type")->Joined(), "TextureVideoClip");
    EXPECT_EQ(grain->Find("Version")->Joined(), "202");
    EXPECT_EQ(grain->Find("Media")->Joined(), "wood");
    EXPECT_EQ(grain->Find("Cropping")->mValues.size(), 4u);
    EXPECT_EQ(grain->Find("AnimatedProperty"), nullptr);
}

} // namespace diviva::testing
