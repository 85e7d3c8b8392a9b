// Object records of nodes, materials, textures and videos.
#include "dez7writefixture.h"

#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezfiletexture.h"
#include "diviva/geometry/dezlayeredtexture.h"
#include "diviva/geometry/dezsurfacelambert.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/objects/dezusernotification.h"
#include "diviva/scenegraph/dezvideo.h"

#include <fstream>
#include <sys/stat.h>

using namespace diviva;
using namespace diviva::testing;

namespace
{
} // namespace

// Writes six nodes in one file and checks the two fields in each record. Shading modes 1 to 5
// become the letters W, F, Y, T and U, while mode 0 leaves the field out, which the null
// shadingField stands for. Culling 1 and 2 have their own tokens; 0 and the values outside the
// range, 7 and -1, come out as CullingOff.
TEST_F(Dez7WriterTest, NodeShadingAndCulling)
{
    struct Case
    {
        int shading;
        int culling;
        const char* shadingField;
        const char* cullingField;
    } cases[] = {
        {0, 0, nullptr, "CullingOff"}, {1, 1, "W", "CullingOnCCW"}, {2, 2, "F", "CullingOnCW"},
        {3, 7, "Y", "CullingOff"},     {4, -1, "T", "CullingOff"},  {5, 0, "U", "CullingOff"},
    };
    std::vector<DezNode*> nodes;
    for (const Case& c : cases)
    {
        // The names n0 to n5 come from the count of nodes made so far, so nodes[i] belongs to
        // cases[i].
        DezNode* node = AddNode(("n" + std::to_string(nodes.size())).c_str());
        node->SetShadingMode(static_cast<DezNode::EShadingMode>(c.shading));
        // The culling type is assigned as a plain integer, which lets 7 and -1 reach the writer.
        node->mCullingType = c.culling;
        nodes.push_back(node);
    }
    std::string objects = Section(WriteFile(mScene), "Objects");
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const std::string record = RecordOf(objects, "Model", nodes[i]);
        // Without this stop, an empty record would satisfy the check that mode 0 writes no Shading
        // field.
        ASSERT_FALSE(record.empty()) << i;
        EXPECT_NE(record.find("\"Null\" {\n\t\tVersion: 232\n"), std::string::npos) << record;
        if (cases[i].shadingField)
            EXPECT_NE(record.find("\t\tShading: " + std::string(cases[i].shadingField) + "\n"), std::string::npos)
                << record;
        else
            EXPECT_EQ(record.find("Shading"), std::string::npos) << record;
        // The closing brace in the pattern also pins Culling as the last field of the record.
        EXPECT_NE(record.find("\t\tCulling: \"" + std::string(cases[i].cullingField) + "\"\n\t}"), std::string::npos)
            << record;
    }
}

// The writer derives plain values such as Diffuse or Opacity from a colour and its factor. They
// must show up in the file, yet the material must not own properties of these names after the
// write.
TEST_F(Dez7WriterTest, MaterialsCarryDerivedValuesOnlyWhileWritten)
{
    DezSurfacePhong* phong = DezSurfacePhong::Create(mScene, "phong");
    // Colour times factor: 0.8 * 0.5 gives the 0.4 expected in each component of the written
    // Diffuse.
    phong->Diffuse.Set(DezDouble3(0.8, 0.8, 0.8));
    phong->DiffuseFactor.Set(0.5);
    phong->TransparentColor.Set(DezDouble3(1, 1, 1));
    // A white transparent colour with factor 0.25 is written as an Opacity of 0.75, that is 1 -
    // 0.25.
    phong->TransparencyFactor.Set(0.25);
    // The three components differ to show which one counts: the expected Reflectivity 0.15 is the
    // first, 0.3, times 0.5. The average, 0.6, would give 0.3.
    phong->Reflection.Set(DezDouble3(0.3, 0.6, 0.9));
    phong->ReflectionFactor.Set(0.5);
    // The value 0.1 must not reach the file, where the derived 0.75 is expected, and the property
    // itself must be gone after the write.
    DezProperty::Create(phong, DezDoubleDT, "Opacity").Set(0.1); // an old one of a derived name
    DezSurfaceLambert* lambert = DezSurfaceLambert::Create(mScene, "lambert");
    lambert->Emissive.Set(DezDouble3(1, 0.5, 0));
    // A factor above 1 shows that the product is not clamped: (1, 0.5, 0) * 2 is written as 2,1,0.
    lambert->EmissiveFactor.Set(2.0);

    std::string objects = Section(WriteFile(mScene), "Objects");
    const std::string p = RecordOf(objects, "Material", phong);
    EXPECT_NE(p.find("{\n\t\tVersion: 102\n\t\tShadingModel: \"phong\"\n\t\tMultiLayer: 0\n"), std::string::npos) << p;
    EXPECT_EQ(PLine(p, "Diffuse"), "P: \"Diffuse\", \"Vector3D\", \"Vector\", \"\",0.4,0.4,0.4");
    EXPECT_EQ(PLine(p, "Opacity"), "P: \"Opacity\", \"double\", \"Number\", \"\",0.75");
    EXPECT_EQ(PLine(p, "Reflectivity"), "P: \"Reflectivity\", \"double\", \"Number\", \"\",0.15");
    EXPECT_NE(PLine(p, "Specular"), "");
    EXPECT_NE(PLine(p, "Shininess"), "");
    const std::string l = RecordOf(objects, "Material", lambert);
    EXPECT_NE(l.find("ShadingModel: \"lambert\""), std::string::npos);
    EXPECT_EQ(PLine(l, "Emissive"), "P: \"Emissive\", \"Vector3D\", \"Vector\", \"\",2,1,0");
    // A lambert material has no specular or reflection part, so these lines are absent and PLine
    // gives an empty string.
    EXPECT_EQ(PLine(l, "Specular"), "");
    EXPECT_EQ(PLine(l, "Reflectivity"), "");
    // Checks both materials for the whole list of derived names, including those a lambert does
    // not write.
    for (const char* name : {"Emissive", "Ambient", "Diffuse", "Specular", "Shininess", "Opacity", "Reflectivity"})
    {
        EXPECT_FALSE(phong->FindProperty(name).IsValid()) << name;
        EXPECT_FALSE(lambert->FindProperty(name).IsValid()) << name;
    }
}

// Writes the same texture for two targets. The older one gets record version 100 without alphas,
// the newer one version 101 with an Alphas field after the blend modes.
TEST_F(Dez7WriterTest, LayeredTextureVersionAndAlphasFollowTheTarget)
{
    DezLayeredTexture* layered = DezLayeredTexture::Create(mScene, "layers");
    // Layer i gets blend mode i and alpha 0.25 * (i + 1), so the lists read 0,1,2 and
    // 0.25,0.5,0.75. These alphas are exact in binary and print without rounding digits.
    for (int i = 0; i < 3; ++i)
        layered->mInputData.Add({static_cast<DezLayeredTexture::EBlendMode>(i), 0.25 * (i + 1)});
    struct Case
    {
        const char* version;
        // Both patterns run to the closing brace, so an Alphas field in the older form would break
        // the match.
        const char* expected;
    } cases[] = {
        {"DEZ201100", "\t\tLayeredTexture: 100\n\t\tBlendModes: 0,1,2\n\t}"},
        {"DEZ201400", "\t\tLayeredTexture: 101\n\t\tBlendModes: 0,1,2\n\t\tAlphas: 0.25,0.5,0.75\n\t}"},
    };
    for (const Case& c : cases)
    {
        std::string record = RecordOf(Section(WriteFile(mScene, DezWriterDez7::eAscii, c.version), "Objects"),
                                    "LayeredTexture", layered);
        EXPECT_NE(record.find(c.expected), std::string::npos) << c.version << "\n" << record;
    }
}

// Checks the fixed fields of file textures, with one texture for each alpha source. Value 3 has no
// token of its own and falls back to None, as 0 does.
TEST_F(Dez7WriterTest, FileTextureFields)
{
    struct Case
    {
        int alpha;
        const char* token;
    } cases[] = {{0, "None"}, {1, "RGB_Intensity"}, {2, "Alpha_Black"}, {3, "None"}};
    std::vector<DezFileTexture*> textures;
    for (const Case& c : cases)
    {
        DezFileTexture* t = DezFileTexture::Create(mScene, ("t" + std::to_string(c.alpha)).c_str());
        t->SetAlphaSource(static_cast<DezTexture::EAlphaSource>(c.alpha));
        textures.push_back(t);
    }
    // Media name and cropping are set on the first texture alone; the second one shows that an
    // unset media name is still written, as an empty string.
    textures[0]->SetMediaName("Video::clip");
    textures[0]->SetCropping(1, 2, 3, 4);
    std::string objects = Section(WriteFile(mScene), "Objects");
    for (size_t i = 0; i < textures.size(); ++i)
    {
        const std::string record = RecordOf(objects, "Texture", textures[i]);
        EXPECT_NE(record.find("{\n\t\tType: \"TextureVideoClip\"\n\t\tVersion: 202\n\t\tTextureName: \"Texture::t"),
                  std::string::npos)
            << record;
        EXPECT_NE(record.find("\t\tTexture_Alpha_Source: \"" + std::string(cases[i].token) + "\"\n"),
                  std::string::npos)
            << record;
    }
    const std::string first = RecordOf(objects, "Texture", textures[0]);
    EXPECT_NE(first.find("\t\tMedia: \"Video::clip\"\n"), std::string::npos) << first;
    EXPECT_NE(first.find("\t\tModelUVTranslation: 0,0\n\t\tModelUVScaling: 1,1\n"), std::string::npos) << first;
    // The file order differs from the argument order of SetCropping: the second and third values
    // change places, so 1,2,3,4 is written as 1,3,2,4.
    EXPECT_NE(first.find("\t\tCropping: 1,3,2,4\n"), std::string::npos) << first;
    EXPECT_NE(RecordOf(objects, "Texture", textures[1]).find("\t\tMedia: \"\"\n"), std::string::npos);
}

// With embedding on, the content of a video goes into the file only if its path names a regular
// file. The other paths must neither stall the write nor make it fail; they are reported to the
// user notification instead.
TEST_F(Dez7WriterTest, OnlyRegularMediaFilesAreEmbedded)
{
    const std::string regular = Path("image.png");
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the writer looks for them.
    std::ofstream(regular) << "PNGDATA";
    const std::string fifo = Path("pipe.png");
    // Opening a pipe for reading normally blocks until something opens it for writing, so a writer
    // that simply opened this path would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = Path("folder.png");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The notification has to exist before the write, because the entries checked at the end are
    // collected during it.
    DezUserNotification* notification = DezUserNotification::Create(mManager, "", "");
    ASSERT_NE(notification, nullptr);

    struct Case
    {
        std::string file;
        // One path is embedded and four are not; /dev/zero is among the four because reading it
        // would never reach an end.
        bool embedded;
    } cases[] = {{regular, true}, {fifo, false}, {"/dev/zero", false}, {folder, false}, {Path("missing.png"), false}};
    std::vector<DezVideo*> videos;
    for (const Case& c : cases)
    {
        DezVideo* video = DezVideo::Create(mScene, ("v" + std::to_string(videos.size())).c_str());
        video->SetFileName(c.file.c_str());
        videos.push_back(video);
    }
    // This video uses the same regular file as the first case, so the image sequence flag is the
    // one reason for its missing content.
    DezVideo* sequence = DezVideo::Create(mScene, "sequence");
    sequence->SetFileName(regular.c_str());
    sequence->ImageSequence.Set(true);
    SetOption("EMBEDDED", true);

    std::string objects = Section(WriteFile(mScene), "Objects");
    for (size_t i = 0; i < videos.size(); ++i)
    {
        const std::string record = RecordOf(objects, "Video", videos[i]);
        ASSERT_FALSE(record.empty()) << cases[i].file;
        // The file name is written whether or not the content could be embedded.
        EXPECT_NE(record.find("\t\tFilename: \"" + cases[i].file + "\"\n"), std::string::npos) << record;
        EXPECT_EQ(record.find("Content:") != std::string::npos, cases[i].embedded) << record;
    }
    EXPECT_EQ(RecordOf(objects, "Video", sequence).find("Content:"), std::string::npos);
    const DezAccumulatorEntry* entry = notification->GetEntry(DezUserNotification::eEmbedMediaNotify);
    ASSERT_NE(entry, nullptr);
    // One detail for each of the four rejected paths; the image sequence adds none.
    EXPECT_EQ(entry->GetDetailsCount(), 4);
}

TEST_F(Dez7WriterTest, BindingOperatorsHaveTheirRecord)
{
    DezBindingOperator* op = DezBindingOperator::Create(mScene, "op");
    std::string record = RecordOf(Section(WriteFile(mScene), "Objects"), "BindingOperator", op);
    // The message after the check is evaluated only on failure, so the second write does not
    // happen in a passing run.
    EXPECT_NE(record.find("{\n\t\tVersion: 100\n"), std::string::npos) << Section(WriteFile(mScene), "Objects");
}

// An object header names the object after its type prefix; names short and long (the
// header joins the two on the stack up to a size and builds them beyond it), and a name
// holding "::" itself, come out whole in text and in binary files.
TEST_F(Dez7WriterTest, HeadersNameObjectsOfEveryLength)
{
    // With the seven characters of "Model::" the lengths 248 and 249 make headers of 255 and 256
    // characters, one on each side of that boundary; 300 lies well beyond it.
    const std::string names[] = {"n", std::string(248, 'a'), std::string(249, 'b'), std::string(300, 'c'),
                                 "x::y"};
    for (const std::string& name : names)
        AddNode(name.c_str());
    const std::string objects = Section(WriteFile(mScene), "Objects");
    const std::string binary = WriteFile(mScene, DezWriterDez7::eBinary);
    for (const std::string& name : names)
    {
        EXPECT_NE(objects.find("\"Model::" + name + "\""), std::string::npos) << name.size();
        // Binary headers hold the name first, then the bytes 0 and 1, then the type. The explicit
        // length 7 covers both bytes and "Model"; without it the string would end at the zero
        // byte.
        EXPECT_NE(binary.find(name + std::string("\0\1Model", 7)), std::string::npos) << name.size();
    }
}
