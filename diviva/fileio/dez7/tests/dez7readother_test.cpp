// Thumbnails, videos, shader bindings, containers, audio and animation curves
// read by the DEZ 7 reader: hand-written ASCII files and files of the DEZ 7 writer.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/cache/dezcache.h"
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/fileio/dez7/tests/dez7readfixture.h"
#include "diviva/fileio/dez7/tests/dez7readvalues.h"
#include "diviva/geometry/dezbindingtable.h"
#include "diviva/geometry/dezbindingtableentry.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezaudio.h"
#include "diviva/scenegraph/dezcontainer.h"
#include "diviva/scenegraph/dezthumbnail.h"
#include "diviva/scenegraph/dezvideo.h"

#include <filesystem>
#include <vector>

namespace diviva::testing
{
namespace
{

namespace fs = std::filesystem;

// Builds the body of a file with all three sections. `records` and `connections` must be complete
// lines with their own tabs and newlines; without connections the section is still written, but
// empty.
std::string File(std::initializer_list<const char*> types, const std::string& records,
                 const std::string& connections = "")
{
    std::string text = "Definitions:  {\n\tVersion: 100\n";
    // These blocks carry no Count: the name of the type is enough for its records to be read.
    for (const char* type : types)
        text += std::string("\tObjectType: \"") + type + "\" {\n\t}\n";
    return text + "}\nObjects:  {\n" + records + "}\nConnections:  {\n" + connections + "}\n";
}

/// Every file below `folder` named `name`.
std::vector<fs::path> FindFiles(const std::string& folder, const std::string& name)
{
    std::vector<fs::path> found;
    // The order in which a directory is walked is not specified, so a caller that gets several
    // matches must not rely on which comes first. A folder that does not exist throws.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename() == name)
            found.push_back(entry.path());
    return found;
}

} // namespace

TEST_F(Dez7ReaderTest, ThumbnailsVideosAndShaderBindings)
{
    // The absolute name in the video record leads nowhere. The path expected below can be reached
    // just through the relative name, so this file has to exist next to the scene file.
    fs::create_directories(Path("maps"));
    std::ofstream(Path("maps/clip.png")) << "x";
    std::string image;
    // Makes "7,7,...,7" with 100 values, far fewer than the image of the thumbnail has room for.
    for (int i = 0; i < 100; ++i)
        image += (i ? ",7" : "7");
    const std::string records =
        "\tThumbnail: 10, \"Thumbnail::small\", \"\" {\n\t\tVersion: 100\n\t\tFormat: 0\n\t\tSize: 64\n" +
        Values("ImageData", image) + "\t}\n\tThumbnail: 11, \"Thumbnail::unset\", \"\" {\n\t\tSize: 0\n\t}\n"
        "\tVideo: 20, \"Video::clip\", \"Clip\" {\n\t\tProperties70:  {\n"
        "\t\t\tP: \"Path\", \"KString\", \"XRefUrl\", \"\", \"/nowhere/clip.png\"\n\t\t}\n"
        "\t\tUseMipMap: 1\n\t\tFilename: \"/nowhere/clip.png\"\n\t\tRelativeFilename: \"maps/clip.png\"\n\t}\n"
        "\tImplementation: 30, \"Implementation::impl\", \"\" {\n\t\tVersion: 100\n\t}\n"
        "\tBindingTable: 40, \"BindingTable::table\", \"\" {\n\t\tVersion: 100\n"
        "\t\tEntry: \"Diffuse\", \"DezPropertyEntry\", \"diffuse\", \"DezSemanticEntry\"\n"
        "\t\tEntry: \"Bump\", \"DezPropertyEntry\", \"normal\", \"DezSemanticEntry\"\n\t}\n";
    bool ok = false;
    DezScene* scene = ReadScene(
        WriteText(Ascii(File({"Thumbnail", "Video", "Implementation", "BindingTable"}, records))), &ok);
    ASSERT_TRUE(ok) << mReadStatus.GetErrorString();

    auto* thumbnail = static_cast<DezThumbnail*>(scene->FindSrcObject("small"));
    ASSERT_NE(thumbnail, nullptr);
    ASSERT_TRUE(thumbnail->Is<DezThumbnail>());
    // The buffer follows from the size in the record and not from the data present: 64 x 64 pixels
    // of 3 bytes are 12288 bytes.
    ASSERT_EQ(thumbnail->GetSizeInBytes(), 64u * 64u * 3u);
    const unsigned char* pixels = thumbnail->GetThumbnailImage();
    EXPECT_EQ(std::count(pixels, pixels + 100, 7), 100);
    // The 12188 bytes the file gives no value for must be zero, not left unset. The cast keeps the
    // comparison signed, as std::count returns a signed number.
    EXPECT_EQ(std::count(pixels + 100, pixels + thumbnail->GetSizeInBytes(), 0),
              static_cast<long>(thumbnail->GetSizeInBytes()) - 100);
    // A thumbnail without size is still an object of the scene.
    ASSERT_NE(scene->FindSrcObject("unset"), nullptr);

    auto* video = static_cast<DezVideo*>(scene->FindSrcObject("clip"));
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(video->Is<DezVideo>());
    // Compared as paths and not as text, so that a different separator on Windows makes no
    // difference.
    EXPECT_EQ(fs::path(video->GetFileName().Buffer()), fs::path(Path("maps/clip.png")));
    EXPECT_STREQ(video->GetRelativeFileName().Buffer(), "maps/clip.png");
    EXPECT_TRUE(video->ImageTextureGetMipMap());
    EXPECT_TRUE(video->GetOriginalFormat());
    // The name stored in the file is kept as the original one, although the file name itself now
    // leads to the file that was found.
    EXPECT_STREQ(video->GetOriginalFilename(), "/nowhere/clip.png");

    ASSERT_NE(scene->FindSrcObject("impl"), nullptr);
    EXPECT_TRUE(scene->FindSrcObject("impl")->Is<DezImplementation>());
    auto* table = static_cast<DezBindingTable*>(scene->FindSrcObject("table"));
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->Is<DezBindingTable>());
    ASSERT_EQ(table->GetEntryCount(), 2u);
    // An entry lists source, source type, destination and destination type. Indices start at 0, so
    // entry 1 is the "Bump" line, and GetEntryType takes true for the source side and false for
    // the destination.
    EXPECT_STREQ(table->GetEntry(1).GetSource(), "Bump");
    EXPECT_STREQ(table->GetEntry(1).GetDestination(), "normal");
    EXPECT_STREQ(table->GetEntry(1).GetEntryType(true), "DezPropertyEntry");
    EXPECT_STREQ(table->GetEntry(1).GetEntryType(false), "DezSemanticEntry");
}

// The layered texture record has blend modes but no alphas. Up to file version 7100 the reader
// takes them from the connected textures, 0.25 and 0.5; from 7200 on they stay at 1.0. The cases
// stand on both sides of that change.
TEST_F(Dez7ReaderTest, LayeredTextureAlphasOfOlderFilesComeFromTheirInputs)
{
    struct Case
    {
        int version;
        double first, second;
    } cases[] = {{7100, 0.25, 0.5}, {7000, 0.25, 0.5}, {7200, 1.0, 1.0}, {7400, 1.0, 1.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        // Writes one texture record whose "Texture alpha" is the value an older file hands on to
        // the layered texture.
        auto texture = [](int id, const char* name, const char* alpha) {
            return "\tTexture: " + std::to_string(id) + ", \"Texture::" + name +
                   "\", \"\" {\n\t\tProperties70:  {\n\t\t\tP: \"Texture alpha\", \"Number\", \"\", \"A\"," + alpha +
                   "\n\t\t}\n\t}\n";
        };
        const std::string records = texture(10, "a", "0.25") + texture(11, "b", "0.5") +
                                    "\tLayeredTexture: 20, \"LayeredTexture::stack\", \"\" {\n\t\tBlendModes: 0,0\n\t}\n";
        bool ok = false;
        // The order of the connections decides the index: texture 10 becomes input 0 and texture
        // 11 input 1, which is how the alphas are checked below.
        DezScene* scene = ReadScene(WriteText(Ascii(File({"Texture", "LayeredTexture"}, records,
                                                         "\tC: \"OO\",10,20\n\tC: \"OO\",11,20\n"),
                                                    c.version)),
                                    &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        auto* stack = static_cast<DezLayeredTexture*>(scene->FindSrcObject("stack"));
        ASSERT_NE(stack, nullptr);
        // Starts at a value no case expects, so a call that returns true without setting it would
        // be noticed.
        double alpha = -1;
        ASSERT_TRUE(stack->GetTextureAlpha(0, alpha));
        EXPECT_DOUBLE_EQ(alpha, c.first);
        ASSERT_TRUE(stack->GetTextureAlpha(1, alpha));
        EXPECT_DOUBLE_EQ(alpha, c.second);
        scene->Destroy(true);
    }
}

// Builds one scene with embedded media, then writes and reads it in both modes. The media files
// are made first, because the writer needs them on disk to embed them.
TEST_F(Dez7ReaderTest, WrittenAudioContainersAndCurvesReadBack)
{
    // A template that extends another, both next to the scene, embedded by the writer.
    std::ofstream(Path("base.template")) << "<templates><template><extends template='lib.parts.extra'/>"
                                            "</template></templates>";
    std::ofstream(Path("extra.template")) << "<templates/>";
    std::ofstream(Path("sound.wav")) << "RIFFdata";
    SetOption("EMBEDDED", true);

    auto* container = DezContainer::Create(mScene, "box");
    container->TemplateName.Set(DezString("studio.props.base"));
    container->TemplatePath.Set(DezString(Path("base.template").c_str()));
    // The template names what it extends as "lib.parts.extra"; this call adds the path where that
    // file lies, so the writer can embed it too.
    container->mContainerTemplate->AddExtendTemplatePath(Path("extra.template").c_str());
    // It uses the same valid template file as "box", so the name alone can be the reason why
    // nothing is extracted for it.
    auto* escaping = DezContainer::Create(mScene, "escaping");
    escaping->TemplateName.Set(DezString("a./../../x"));
    escaping->TemplatePath.Set(DezString(Path("base.template").c_str()));

    DezAnimStack* stack = DezAnimStack::Create(mScene, "take");
    DezAnimLayer* layer = DezAnimLayer::Create(mScene, "layer");
    stack->AddMember(layer);
    auto* audioLayer = DezAudioLayer::Create(mScene, "sounds");
    stack->AddMember(audioLayer);
    DezAudio* audio = DezAudio::Create(mScene, "voice");
    audio->SetFileName(Path("sound.wav").c_str());
    audioLayer->AddMember(audio);
    DezNode* node = AddNode("moved");
    DezAnimCurveNode* curveNode = layer->CreateCurveNode(node->LclTranslation);
    DezAnimCurve* curve = DezAnimCurve::Create(mScene, "curve");
    curveNode->ConnectToChannel(curve, 0u);
    curve->KeyModifyBegin();
    for (int i = 0; i < 3; ++i)
    {
        // The keys lie at 0, 1 and 2 times the same step and have the values 0, 2 and 4, which is
        // why key 2 is expected to read 4 below.
        const DezTime time(static_cast<long long>(i) * 141120000LL);
        // KeyAdd returns the index of the new key, which KeySet needs to give it a time and a
        // value.
        curve->KeySet(curve->KeyAdd(time), time, static_cast<float>(i * 2));
    }
    curve->KeyModifyEnd();

    for (auto mode : {DezWriterDez7::eBinary, DezWriterDez7::eAscii})
    {
        SCOPED_TRACE(mode);
        // Each mode gets its own file, so the second read cannot pick up what the first pass
        // wrote.
        const std::string name = mode == DezWriterDez7::eBinary ? "binary.dez" : "ascii.dez";
        bool written = false;
        WriteFile(mScene, mode, "DEZ202000", &written, name.c_str());
        ASSERT_TRUE(written) << mStatus.GetErrorString();
        bool ok = false;
        DezScene* scene = ReadScene(Path(name.c_str()), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();

        // The scene was built with a single curve, so index 0 is that one.
        auto* read = static_cast<DezAnimCurve*>(scene->GetSrcObject(DezCriteria::ObjectType(DezAnimCurve::ClassId), 0));
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->KeyGetCount(), 3);
        EXPECT_FLOAT_EQ(read->KeyGetValue(2), 4.0f);

        auto* clip = static_cast<DezAudio*>(scene->FindSrcObject("voice"));
        ASSERT_NE(clip, nullptr);
        ASSERT_TRUE(clip->Is<DezAudio>());
        ASSERT_NE(scene->FindSrcObject("sounds"), nullptr);
        EXPECT_TRUE(scene->FindSrcObject("sounds")->Is<DezAudioLayer>());
        // The embedded clip is extracted into the media folder.
        EXPECT_NE(clip->GetFileName(), DezString(Path("sound.wav").c_str()));
        // The content shows that the clip was really extracted, and not just given another name.
        EXPECT_EQ(Read(clip->GetFileName().Buffer()), "RIFFdata");

        // Templates land below "templates", one folder per part of the dotted name
        // but the last; the extended one under its own name.
        auto* box = static_cast<DezContainer*>(scene->FindSrcObject("box"));
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->Is<DezContainer>());
        // "studio.props.base" is expected at templates/studio/props/base.template. The checks walk
        // up from the file name one folder at a time.
        const fs::path templatePath(box->mContainerTemplate->ContainerTemplatePath.Get().Buffer());
        EXPECT_EQ(templatePath.filename(), "base.template");
        EXPECT_EQ(templatePath.parent_path().filename(), "props");
        EXPECT_EQ(templatePath.parent_path().parent_path().filename(), "studio");
        EXPECT_EQ(templatePath.parent_path().parent_path().parent_path().filename(), "templates");
        // Compares the first 11 characters, the length of "<templates>", which is enough to tell
        // that the content arrived.
        EXPECT_EQ(Read(templatePath.string()).substr(0, 11), "<templates>");
        const auto extra = FindFiles(mDir, "extra.template");
        ASSERT_EQ(extra.size(), 2u) << "the original and one extracted copy";
        EXPECT_TRUE(extra[0] == fs::path(Path("extra.template")) || extra[1] == fs::path(Path("extra.template")));
        // The search may return the two files in either order, so the one that is not the original
        // is taken as the extracted copy.
        const fs::path extracted = extra[0] == fs::path(Path("extra.template")) ? extra[1] : extra[0];
        // Of "lib.parts.extra" the last part names the file, and the part before it the folder it
        // lies in.
        EXPECT_EQ(extracted.parent_path().filename(), "parts");

        // A template name that climbs out of its folder extracts nothing.
        auto* climbing = static_cast<DezContainer*>(scene->FindSrcObject("escaping"));
        ASSERT_NE(climbing, nullptr);
        EXPECT_TRUE(FindFiles(mDir, "x.template").empty());
        // FindFiles looks only below the scratch folder, so the folder above it, where "../" could
        // lead, is checked separately.
        EXPECT_FALSE(fs::exists(fs::path(mDir).parent_path() / "x.template"));
        // The container itself is still read; just its template path stays empty.
        EXPECT_TRUE(climbing->mContainerTemplate->ContainerTemplatePath.Get().IsEmpty());
        scene->Destroy(true);
        // Removes the folders this pass extracted. Without that the second mode would find three
        // files named "extra.template" instead of two. Files directly in the scratch folder stay,
        // because the next write embeds them again.
        for (const auto& entry : fs::directory_iterator(mDir))
            if (entry.is_directory())
                fs::remove_all(entry.path());
    }
}

} // namespace diviva::testing

namespace diviva::testing
{

// The function changes the name in place and may remove the file of the old name. An extension
// that is already tif or tiff, in upper or lower case, leaves both alone, and a dot in a folder
// name does not count as an extension.
TEST_F(Dez7ReaderTest, FileNamesForcedToTif)
{
    struct Case
    {
        const char* name;
        const char* expected; ///< relative to the scratch folder
        // Whether the file under the original name is gone afterwards. This is separate from the
        // name: "noextension" keeps its name, yet its file is removed.
        bool removed;
    } cases[] = {{"a.png", "a.tif", true}, {"b.TIFF", "b.TIFF", false}, {"c.Tif", "c.Tif", false},
                 {"noextension", "noextension", true}, {"dotted.dir/noextension", "dotted.dir/noextension", true},
                 {"dotted.dir/d.png", "dotted.dir/d.tif", true}};
    // Opening a stream for writing does not create folders, so this one has to exist before the
    // loop.
    fs::create_directories(Path("dotted.dir"));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // disk before the call.
        std::ofstream(Path(c.name)) << "x";
        DezString name(Path(c.name).c_str());
        ForceFileNameExtensionToTif(name);
        EXPECT_EQ(std::string(name.Buffer()), Path(c.expected));
        EXPECT_EQ(fs::exists(Path(c.name)), !c.removed);
    }
}

} // namespace diviva::testing

namespace diviva::testing
{

TEST_F(Dez7ReaderTest, WrittenCachesAndVertexCacheDeformersReadBack)
{
    // The content is just a few letters and no usable cache, so the file can be found but not
    // opened as one. The check of the channel type at the end depends on that.
    std::ofstream(Path("points.pc2")) << "POINTCACHE2";
    DezCache* cache = DezCache::Create(mScene, "cache");
    // The relative name comes first and the absolute one second. The absolute one leads nowhere,
    // so that the reader has to look elsewhere.
    cache->SetCacheFileName("points.pc2", "/nowhere/points.pc2");
    DezVertexCacheDeformer* deformer = DezVertexCacheDeformer::Create(mScene, "playback");
    deformer->SetCache(cache);
    deformer->ChannelName.Set(DezString("points"));
    deformer->ChannelType.Set(1);
    DezMesh* mesh = DezMesh::Create(mScene, "body");
    mesh->InitControlPoints(3);
    mesh->AddDeformer(deformer);
    AddNode("body")->SetNodeAttribute(mesh);

    const std::string objects = Section(WriteFile(mScene), "Objects");
    // This check must pass for the next one to mean anything: find returns npos, the largest
    // value, when the text is missing, and the order would then seem right without a cache record.
    EXPECT_NE(objects.find("\tCache: "), std::string::npos);
    // The deformer is written before the cache it uses, so the reads below also cover a user that
    // comes ahead of what it refers to.
    EXPECT_LT(objects.find("\"VertexCacheDeformer\""), objects.find("\tCache: "));
    for (auto mode : {DezWriterDez7::eBinary, DezWriterDez7::eAscii})
    {
        SCOPED_TRACE(mode);
        DezScene* scene = WriteAndRead(mScene, mode);
        auto* readCache = static_cast<DezCache*>(scene->FindSrcObject("cache"));
        ASSERT_TRUE(readCache && readCache->Is<DezCache>());
        // The missing absolute file is found next to the DEZ file.
        DezString relative, absolute;
        readCache->GetCacheFileName(relative, absolute);
        EXPECT_STREQ(relative.Buffer(), "points.pc2");
        EXPECT_EQ(fs::path(absolute.Buffer()), fs::path(Path("points.pc2")));
        auto* readDeformer = static_cast<DezVertexCacheDeformer*>(scene->FindSrcObject("playback"));
        ASSERT_TRUE(readDeformer && readDeformer->Is<DezVertexCacheDeformer>());
        // Compares pointers: the deformer must lead to the very cache object found in the scene,
        // not to a second one with the same file.
        EXPECT_EQ(readDeformer->GetCache(), readCache);
        // A cache that does not open leaves the channel type as read.
        EXPECT_EQ(readDeformer->ChannelType.Get(), 1);
        scene->Destroy(true);
    }
}

} // namespace diviva::testing
