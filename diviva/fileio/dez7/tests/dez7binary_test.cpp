// Raw bytes in chunks, the file reader, names of embedded files, and binary
// files read back through the container's field reader.
#include "dez7writefixture.h"

#include "diviva/fileio/dez7/dezwriterdez7impl.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dezexporter.h"
#include "diviva/fileio/deziopluginregistry.h"
#include "diviva/objects/dezpath.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezgenericnode.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezskeleton.h"

#include <fstream>

using namespace diviva;
using namespace diviva::testing;

namespace
{
// Each element of the field counts as one chunk. The raw read hands out its length and moves on to
// the next, which is what ends the loop. The bytes themselves are not compared.
std::vector<int> ChunkSizes(DezIO& io)
{
    std::vector<int> sizes;
    // Nothing was opened here, so there is nothing to end. An absent field and a field without
    // values both give an empty list.
    if (!io.FieldReadBegin("BinaryData"))
        return sizes;
    while (io.FieldReadGetRemain() > 0)
    {
        int size = 0;
        io.FieldReadR(&size);
        sizes.push_back(size);
    }
    io.FieldReadEnd();
    return sizes;
}
} // namespace

// The same 6000 byte blob is written in both modes: binary keeps it in one piece, ASCII cuts it
// into 2688 + 2688 + 624 bytes. An empty blob keeps its property line and block but gets no
// "BinaryData" field.
TEST_F(Dez7WriterTest, BlobPropertiesAreCutIntoChunksOfTheFileMode)
{
    DezGenericNode* g = DezGenericNode::Create(mScene, "g");
    std::vector<unsigned char> bytes(6000);
    // The product wraps at 256, so index 37 gives 259 and is stored as 3.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    DezProperty::Create(g, DezBlobDT, "big").Set(DezBlob(bytes.data(), 6000));
    DezProperty::Create(g, DezBlobDT, "empty").ModifyFlag(DezPropertyFlags::eLockedAll, true);

    std::string text = WriteFile(mScene);
    const std::string big = PLine(Section(text, "Objects"), "big");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(big.rfind("P: \"big\", \"Blob\", \"\", \"\",6000 {", 0), 0u) << big;
    EXPECT_EQ(PLine(Section(text, "Objects"), "empty"), "P: \"empty\", \"Blob\", \"\", \"L\",0 {");
    EXPECT_EQ(Count(Section(text, "Objects"), "BinaryData:"), 1);

    struct Case
    {
        DezWriterDez7::EExportMode mode;
        std::vector<int> sizes;
    } cases[] = {{DezWriterDez7::eBinary, {6000}}, {DezWriterDez7::eAscii, {2688, 2688, 624}}};
    for (const Case& c : cases)
    {
        WriteFile(mScene, c.mode, "DEZ202000", nullptr, "blob.dez");
        ReadBack r(Path("blob.dez"), DezIO::eBinary64);
        ASSERT_TRUE(r.opened) << r.status.GetErrorString();
        ASSERT_TRUE(r.Enter("Objects"));
        ASSERT_TRUE(r.Enter("GenericNode"));
        ASSERT_TRUE(r.Enter("Properties70"));
        // The index selects among fields of the same name: 0 is "big" and 1 is "empty", in the
        // order of creation. Block and field of the first are ended before the second is begun, as
        // both stand at the same level.
        ASSERT_TRUE(r.io.FieldReadBegin("P", 0));
        ASSERT_TRUE(r.io.FieldReadBlockBegin());
        EXPECT_EQ(ChunkSizes(r.io), c.sizes);
        r.io.FieldReadBlockEnd();
        r.io.FieldReadEnd();
        ASSERT_TRUE(r.io.FieldReadBegin("P", 1));
        ASSERT_TRUE(r.io.FieldReadBlockBegin());
        EXPECT_TRUE(ChunkSizes(r.io).empty());
        r.io.FieldReadBlockEnd();
        r.io.FieldReadEnd();
    }
}

TEST(DezBinaryFileReader, ChunksNeverPassTheMeasuredSize)
{
    std::string patternText = ::testing::TempDir() + "dez7readerXXXXXX";
    // mkstemp replaces the six X in place, so it needs the writable buffer of the string rather
    // than a literal. From then on pattern holds the real file name for the later calls.
    char* pattern = patternText.data();
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    std::vector<char> content(1000000);
    // Neither 2688 nor 524288 is a multiple of 251, so neighbouring chunks begin with different
    // values and a swapped or repeated chunk changes the joined text.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i % 251);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);

    DezFile file;
    ASSERT_TRUE(file.Open(pattern, DezFile::eReadOnly, true));
    DezBinaryFileReader reader(file);
    EXPECT_EQ(reader.GetSize(), 1000000);
    // The file grows after it was measured: the reader still ends at the first size.
    std::ofstream(pattern, std::ios::app) << std::string(5000, 'x');
    // The first limit is smaller than the file and gives 372 full chunks with 64 bytes left over.
    // The second is larger than the file, yet a chunk still ends at 524288 bytes, so the last one
    // holds 475712.
    for (int maxSize : {2688, 1 << 30})
    {
        std::string joined;
        std::vector<int> sizes;
        // A null pointer asks for the first chunk, so the same reader delivers the whole content
        // again in the second round.
        const char* chunk = nullptr;
        int size = 0;
        while (reader.GetNextChunk(chunk, size, maxSize))
        {
            joined.append(chunk, static_cast<size_t>(size));
            sizes.push_back(size);
        }
        EXPECT_EQ(joined, std::string(content.begin(), content.end())) << maxSize;
        EXPECT_EQ(sizes.back(), maxSize == 2688 ? 1000000 % 2688 : 1000000 - 524288) << maxSize;
        chunk = nullptr; // restarts
    }
    file.Close();
    std::remove(pattern);
    // A device, a directory and an empty name: the first two exist, but existing is not enough to
    // count as a regular file.
    EXPECT_FALSE(DezIsRegularFile("/dev/zero"));
    EXPECT_FALSE(DezIsRegularFile("/tmp"));
    EXPECT_FALSE(DezIsRegularFile(""));
}

TEST(DezWriterDez7Embedding, RelativeNamesAreMadeUnique)
{
    // The comparison ignores case. "A/b.png" meets "a/b.png", the numbered try "0000/A/b.png"
    // meets the second entry, and "0001/A/b.png" is free. The result keeps the spelling that was
    // passed in.
    std::vector<DezString> used = {"a/b.png", "0000/A/B.PNG"};
    EXPECT_STREQ(DezWriterDez7_Impl::MakeRelativePathUnique("c.png", used).Buffer(), "c.png");
    EXPECT_STREQ(DezWriterDez7_Impl::MakeRelativePathUnique("A/b.png", used).Buffer(), "0001/A/b.png");
    struct Case
    {
        const char* path;
        const char* expected;
    } cases[] = {
        {"../../tex/wood.png", "tex/wood.png"},
        {"tex/../img.png", "img.png"},
        {"plain.png", "plain.png"},
        {"/media/scene.dzm/tex/a.png", "tex/a.png"},
    };
    // Leading ".." steps are dropped, an inner one is folded with the folder before it, and an
    // absolute path below "/media/scene.dzm" loses that part.
    for (const Case& c : cases)
        EXPECT_STREQ(
            DezWriterDez7_Impl::GetEmbeddedRelativeFilePath(c.path, "/media/scene.dzm", c.path).Buffer(),
            c.expected)
            << c.path;
}

TEST_F(Dez7WriterTest, BinaryFilesReadBackThroughTheFieldReader)
{
    // Until the DEZ 7 reader exists, each version and mode is checked at field level.
    DezNode* a = AddNode("a");
    DezNode* b = DezNode::Create(mScene, "b");
    a->AddChild(b);
    a->LclTranslation.Set(DezDouble3(1, 2, 3));
    struct Case
    {
        DezWriterDez7::EExportMode mode;
        const char* version;
        // Has to match the version: in this table the files up to DEZ201400 are read with the
        // 32-bit width and those from DEZ201600 on with the 64-bit one, in ASCII mode as well.
        DezIO::BinaryType width;
    } cases[] = {
        {DezWriterDez7::eBinary, "DEZ201100", DezIO::eBinary32}, {DezWriterDez7::eBinary, "DEZ201400", DezIO::eBinary32},
        {DezWriterDez7::eBinary, "DEZ201600", DezIO::eBinary64}, {DezWriterDez7::eBinary, "DEZ202000", DezIO::eBinary64},
        {DezWriterDez7::eAscii, "DEZ201300", DezIO::eBinary32},  {DezWriterDez7::eAscii, "DEZ202000", DezIO::eBinary64},
    };
    for (const Case& c : cases)
    {
        bool ok = false;
        WriteFile(mScene, c.mode, c.version, &ok, "back.dez");
        ASSERT_TRUE(ok) << c.version << " " << mStatus.GetErrorString();
        ReadBack r(Path("back.dez"), c.width);
        ASSERT_TRUE(r.opened) << c.version << " " << r.status.GetErrorString();
        ASSERT_TRUE(r.Enter("Documents"));
        EXPECT_EQ(r.io.FieldReadI("Count"), 1);
        r.io.FieldReadBlockEnd();
        r.io.FieldReadEnd();
        // The section was left by hand, so the level count is set back. Otherwise the loop that
        // closes the open levels after the property check would close one too many.
        r.depth = 0;
        ASSERT_TRUE(r.Enter("Objects")) << c.version;
        EXPECT_EQ(r.io.FieldGetInstanceCount("Model"), 2) << c.version;
        ASSERT_TRUE(r.Enter("Model"));
        EXPECT_EQ(r.io.FieldReadI("Version"), 232);
        ASSERT_TRUE(r.Enter("Properties70"));
        int p = 0;
        // A match leaves the loop with its field still open and the name already read, so reading
        // goes on from there. Without a match p ends at the number of "P" fields, which the
        // assertion below catches.
        for (; r.io.FieldReadBegin("P", p); ++p)
        {
            if (std::string(r.io.FieldReadC()) == "Lcl Translation")
                break;
            r.io.FieldReadEnd();
        }
        ASSERT_LT(p, r.io.FieldGetInstanceCount("P")) << c.version;
        // Steps over the three strings between the name and the values, laid out as in P: "big",
        // "Blob", "", "".
        r.io.FieldReadC();
        r.io.FieldReadC();
        r.io.FieldReadC();
        EXPECT_EQ(r.io.FieldReadD(), 1.0);
        EXPECT_EQ(r.io.FieldReadD(), 2.0);
        EXPECT_EQ(r.io.FieldReadD(), 3.0);
        r.io.FieldReadEnd();
        for (; r.depth > 0; --r.depth)
        {
            r.io.FieldReadBlockEnd();
            r.io.FieldReadEnd();
        }
        ASSERT_TRUE(r.Enter("Connections"));
        ASSERT_EQ(r.io.FieldGetInstanceCount("C"), 2);
        // Child to parent, in the order of the walk: a to the root, then b to a.
        ASSERT_TRUE(r.io.FieldReadBegin("C", 1));
        EXPECT_STREQ(r.io.FieldReadC(), "OO");
        EXPECT_EQ(r.io.FieldReadLL(), IdOf(b));
        EXPECT_EQ(r.io.FieldReadLL(), IdOf(a));
        r.io.FieldReadEnd();
    }
}

TEST_F(Dez7WriterTest, ConverterSceneThroughTheExporterInEveryVersion)
{
    // What a txt-to-dez run builds: empties, an armature, a camera, a light, custom
    // properties and an animation stack.
    DezNode* empty = AddNode("empty");
    DezNode* hip = AddNode("hip");
    DezSkeleton* hipBone = DezSkeleton::Create(mScene, "hip");
    hipBone->SetSkeletonType(DezSkeleton::eLimbNode);
    hip->SetNodeAttribute(hipBone);
    DezNode* knee = DezNode::Create(mScene, "knee");
    DezSkeleton* kneeBone = DezSkeleton::Create(mScene, "knee");
    kneeBone->SetSkeletonType(DezSkeleton::eLimbNode);
    knee->SetNodeAttribute(kneeBone);
    hip->AddChild(knee);
    AddNode("cam")->SetNodeAttribute(DezCamera::Create(mScene, "cam"));
    AddNode("lamp")->SetNodeAttribute(DezLight::Create(mScene, "lamp"));
    DezProperty custom = DezProperty::Create(empty, DezDoubleDT, "weight");
    custom.ModifyFlag(DezPropertyFlags::eUserDefined | DezPropertyFlags::eAnimatable, true);
    custom.Set(0.5);
    DezAnimStack* stack = DezAnimStack::Create(mScene, "Take 001");
    DezAnimLayer* layer = DezAnimLayer::Create(mScene, "Base Layer");
    stack->AddMember(layer);
    DezAnimCurveNode* curveNode = layer->CreateCurveNode(hip->LclRotation);
    DezAnimCurve* curve = DezAnimCurve::Create(mScene, "x");
    curveNode->ConnectToChannel(curve, 0u);
    curve->KeyModifyBegin();
    // KeyAdd yields the index that KeySet then fills. The three keys hold 0, 10 and 20 at evenly
    // spaced times.
    for (int k = 0; k < 3; ++k)
        curve->KeySet(curve->KeyAdd(DezTime(k * 141120000LL)), DezTime(k * 141120000LL), 10.0f * k);
    curve->KeyModifyEnd();

    DezIOPluginRegistry* registry = mManager->GetIOPluginRegistry();
    // The version list ends with a null entry, which stops the inner loop. Each pass writes to the
    // same path, so the file read back is that of the current version.
    for (const char* description : {"DEZ binary (*.dez)", "DEZ ascii (*.dez)"})
        for (const char* const* version = registry->GetWritableVersions(0); *version; ++version)
        {
            const int id = registry->FindWriterIDByDescription(description);
            DezExporter* exporter = DezExporter::Create(mManager, "exporter");
            std::string path = Path("converter.dez");
            exporter->Initialize(path.c_str(), id, mSettings);
            exporter->SetFileExportVersion(DezString(*version));
            ASSERT_TRUE(exporter->Export(mScene)) << *version << " " << exporter->GetStatus().GetErrorString();
            exporter->Destroy();
            bool wide = false;
            DezString name(*version);
            // Reports through wide whether the version uses the 64-bit width, which ReadBack needs
            // to know before it opens the file.
            DezWriterDez7::FileVersionOf(name, wide);
            ReadBack r(path, wide ? DezIO::eBinary64 : DezIO::eBinary32);
            ASSERT_TRUE(r.opened) << *version;
            ASSERT_TRUE(r.Enter("Objects")) << *version;
            // The five nodes are empty, hip, knee, cam and lamp. The first has no attribute, which
            // leaves four attribute records.
            EXPECT_EQ(r.io.FieldGetInstanceCount("Model"), 5) << *version;
            EXPECT_EQ(r.io.FieldGetInstanceCount("NodeAttribute"), 4) << *version;
            EXPECT_EQ(r.io.FieldGetInstanceCount("AnimationStack"), 1) << *version;
            EXPECT_EQ(r.io.FieldGetInstanceCount("AnimationCurve"), 1) << *version;
            EXPECT_EQ(r.io.FieldGetInstanceCount("AnimationCurveNode"), 1) << *version;
            EXPECT_EQ(r.io.FieldGetInstanceCount("AnimationLayer"), 1) << *version;
            r.io.FieldReadBlockEnd();
            r.io.FieldReadEnd();
            r.depth = 0;
            ASSERT_TRUE(r.Enter("Connections"));
            // 5 nodes to parents, 4 attributes, curve to its curve node's channel,
            // curve node to layer and to the animated property, layer to stack.
            EXPECT_EQ(r.io.FieldGetInstanceCount("C"), 13) << *version;
            r.io.FieldReadBlockEnd();
            r.io.FieldReadEnd();
            r.depth = 0;
            ASSERT_TRUE(r.Enter("Takes"));
            EXPECT_EQ(r.io.FieldGetInstanceCount("Take"), 1);
        }
}
