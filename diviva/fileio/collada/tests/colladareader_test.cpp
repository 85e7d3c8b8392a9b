// The COLLADA reader: opening, the driver, the asset and visual scene, nodes and
// transforms, and documents that try to make it misbehave.
#include "colladafixture.h"

#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/scenegraph/dezdisplaylayer.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezskeleton.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

#include <zlib.h>

using namespace diviva;
using namespace diviva::testing;

namespace
{

// The comparison is by component with an absolute, strict tolerance, so a NaN in either vector
// makes the result false and the expectation fails.
bool Near(const DezDouble3& a, const DezDouble3& b, double tolerance = 1e-6)
{
    return std::fabs(a[0] - b[0]) < tolerance && std::fabs(a[1] - b[1]) < tolerance &&
           std::fabs(a[2] - b[2]) < tolerance;
}

// Returns the order of the node's source pivot set. The variable starts at a value that no case in
// TransformStacks expects, so a call that left it unwritten would show up as a mismatch and not as
// a default XYZ.
DezEuler::EOrder Order(DezNode* node)
{
    DezEuler::EOrder order = DezEuler::eOrderSphericXYZ;
    node->GetRotationOrder(DezNode::eSourcePivot, order);
    return order;
}

} // namespace

using ColladaReader = ColladaTest;

// A failed open must return false and leave its reason in mStatus. One status object serves the
// readers made here, so what it holds depends on the order of the steps.
TEST_F(ColladaReader, OpeningFailures)
{
    DezReaderCollada reader(*mManager, 4, mStatus);
    std::string missing = Path("missing.dae");
    EXPECT_FALSE(reader.FileOpen(missing.data()));
    EXPECT_STREQ(mStatus.GetErrorString(), "File not opened");
    // Closing a reader whose open failed reports failure too, as there is no open file to close.
    EXPECT_FALSE(reader.FileClose());

    // Not XML, and XML with a document type (entities are never declared or fetched),
    // from memory and from a file.
    for (const char* text :
         {"hello", "<?xml version=\"1.0\"?><!DOCTYPE COLLADA [<!ENTITY a \"aaaa\">]><COLLADA>&a;</COLLADA>",
          "<?xml version=\"1.0\"?><!DOCTYPE COLLADA SYSTEM \"http://127.0.0.1:1/x.dtd\"><COLLADA/>"})
    {
        // Both attempts below expect the same message. Without a clear before each, the text left
        // by the first would satisfy the check on the second even if that one set no error.
        mStatus.Clear();
        DezReaderCollada inMemory(*mManager, 4, mStatus);
        // The length passed is that of the text without its terminating zero, so the reader has to
        // work from the given size.
        EXPECT_FALSE(inMemory.OpenMemory(text, std::strlen(text), nullptr)) << text;
        EXPECT_STREQ(mStatus.GetErrorString(), "Unable to parse xml/dae file") << text;
        mStatus.Clear();
        std::string path = Path("bad.dae");
        WriteText(path, text);
        DezReaderCollada bad(*mManager, 4, mStatus);
        EXPECT_FALSE(bad.FileOpen(path.data())) << text;
        EXPECT_STREQ(mStatus.GetErrorString(), "Unable to parse xml/dae file") << text;
    }
}

TEST_F(ColladaReader, GzipCompressedFileOpens)
{
    // A gzip-compressed file is inflated on the way: such files keep reading.
    const std::string text = Document("<node id=\"packed\" name=\"packed\"/>");
    std::string path = Path("packed.dae");
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // gzwrite returns the count of uncompressed bytes it took, or 0 on an error, hence the
    // comparison with the size of the text and not with that of the file.
    ASSERT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    // The close flushes what zlib still buffers and writes the trailer. Before it the file on disk
    // is incomplete and must not be read.
    gzclose(out);
    // Proves that the file on disk really is compressed: plain XML would start with "<?", and then
    // the read below would say nothing about inflating.
    ASSERT_NE(ReadText(path).substr(0, 2), "<?");
    EXPECT_TRUE(ReadFileIntoNewScene(path)) << mStatus.GetErrorString();
    EXPECT_NE(Find("packed"), nullptr);
}

// A compressed file that inflates past its bound (here 17 MiB of white space in a few
// kilobytes, past the 16 MiB a small file may reach) or whose compressed data ends
// early is refused with a message naming the file.
TEST_F(ColladaReader, CompressedFilesPastTheirBoundAreRefused)
{
    // Holds one complete gzip member, made by way of a scratch file and read back as bytes. It
    // inflates to a short opening tag followed by 1 MiB of blanks.
    std::string member;
    {
        const std::string one = Path("member.gz");
        gzFile out = gzopen(one.c_str(), "wb9");
        ASSERT_NE(out, nullptr);
        const std::string head = "<?xml version=\"1.0\"?><COLLADA version=\"1.4.1\">";
        // 1 << 20 is 1048576 blanks. A run of one repeated byte compresses to very little, which
        // keeps the file small enough for the lower bound to apply.
        const std::string blank(size_t(1) << 20, ' ');
        gzwrite(out, head.data(), static_cast<unsigned>(head.size()));
        gzwrite(out, blank.data(), static_cast<unsigned>(blank.size()));
        gzclose(out);
        member = ReadText(one);
    }
    // Gzip members placed one after another inflate to their contents joined together. 17 members
    // give 17 * 1048576 = 17825792 blanks plus the tags, over the bound of 16777216, while the
    // file stays at 17 times one small member.
    std::string bomb;
    for (int i = 0; i < 17; ++i)
        bomb += member;
    // The message is what must follow the quoted path. The second case keeps the first half of a
    // valid member, so its header is intact but the data stops before the end of the stream.
    const struct
    {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"bomb.dae", bomb, "is not read: it inflates past 16777216 bytes"},
        {"cut.dae", member.substr(0, member.size() / 2), "is not read: its compressed data is damaged or cut short"},
    };
    for (const auto& c : cases)
    {
        const std::string path = Path(c.name);
        WriteText(path, c.bytes);
        EXPECT_FALSE(ReadFileIntoNewScene(path)) << c.name;
        const std::string error = mStatus.GetErrorString();
        // A result of 0 means that the error starts with the quoted path followed by the message.
        // Finding it further on would fail, and so would npos.
        EXPECT_EQ(error.find("\"" + path + "\" " + c.message), 0u) << error;
    }
}

TEST_F(ColladaReader, RootVersionAndAxes)
{
    // Another root name opens but reads nothing but the default take.
    EXPECT_FALSE(ReadDocument("<collada version=\"1.4.1\"/>"));
    // The read fails with the same message as text that is not XML, although this document is well
    // formed: the root name is matched with its case. The default take is there all the same, as
    // the next checks show.
    EXPECT_STREQ(mStatus.GetErrorString(), "Unable to parse xml/dae file");
    EXPECT_EQ(mScene->GetRootNode()->GetChildCount(), 0);
    ASSERT_EQ(mScene->GetSrcObjectCount<DezAnimStack>(), 1);
    EXPECT_STREQ(mScene->GetSrcObject<DezAnimStack>(0)->GetName(), "Take 001");

    struct Case
    {
        const char* version;
        const char* upAxis;
        const char* note; ///< expected in the notes ("" for none)
        int up;
        int front;
    };
    // The notes are compared as written, down to the two blanks before "newer". The last case
    // shows that up_axis text is not trimmed: the leading blank makes the value unknown, which
    // gives a warning and leaves Y up, while the read still succeeds.
    const Case cases[] = {
        {"1.4.1", "Y_UP", "", DezAxisSystem::eYAxis, DezAxisSystem::eParityOdd},
        {"1.3.1", "Z_UP", "Warning: Old Collada format (1.3.1). This format is weakly supported", DezAxisSystem::eZAxis,
         -DezAxisSystem::eParityOdd},
        {"1.5.0", "X_UP", "Warning: Collada format (1.5.0)  newer than supported format 1.4.*.", DezAxisSystem::eXAxis,
         DezAxisSystem::eParityOdd},
        {"1.4.1", " Y_UP", "Warning: Unrecognized up_axis value:  Y_UP", DezAxisSystem::eYAxis,
         DezAxisSystem::eParityOdd},
    };
    for (const Case& c : cases)
    {
        // The framework calls SetUp and TearDown once for a whole test, so the loop calls them
        // itself to give the case a fresh scene and empty notes. The order matters: the
        // framework's own TearDown then ends the last case.
        TearDown();
        SetUp();
        ASSERT_TRUE(ReadDocument(Document("", std::string("<up_axis>") + c.upAxis + "</up_axis>", "", c.version)))
            << c.version;
        if (*c.note)
            EXPECT_NE(Notes().find(c.note), std::string::npos) << Notes();
        else
            EXPECT_EQ(Notes(), "");
        // The getters return the axis or parity and hand back its sign separately. Multiplying the
        // two folds them into one number, so -eParityOdd in the table stands for odd parity with a
        // negative sign, as Z_UP gives.
        DezAxisSystem axis = mScene->GetGlobalSettings()->GetAxisSystem();
        int upSign = 0, frontSign = 0;
        EXPECT_EQ(axis.GetUpVector(upSign), c.up) << c.upAxis;
        EXPECT_EQ(axis.GetFrontVector(frontSign) * frontSign, c.front) << c.upAxis;
        EXPECT_EQ(axis.GetCoorSystem(), DezAxisSystem::eRightHanded);
    }
}

TEST_F(ColladaReader, UnitsAndLocalUnitOfTheVisualScene)
{
    // The visual scene has a unit of its own, 1 metre, inside a document whose unit is 0.01 metre.
    // The scene keeps the document's unit and the lengths are converted: 1 / 0.01 = 100, so the
    // translation 1 2 3 becomes 100 200 300.
    const std::string scene = "<asset><unit meter=\"1\"/></asset><node id=\"n\"><translate>1 2 3</translate></node>";
    ASSERT_TRUE(ReadDocument(Document(scene, "<unit meter=\"0.01\" name=\"cm\"/>")));
    EXPECT_EQ(mScene->GetGlobalSettings()->GetSystemUnit().GetScaleFactor(), 1.0);
    EXPECT_TRUE(Near(Find("n")->LclTranslation.Get(), DezDouble3(100, 200, 300)));
}

// A document without a unit, or with a unit that gives no length, is in metres.
TEST_F(ColladaReader, MissingUnitsAreMetres)
{
    // Scale factors are in centimetres, so 0.0254 metres gives 2.54. Zero, negative and
    // non-numeric values fall back to 100. So does 1e308: it is a finite double, but times 100 it
    // would overflow to infinity.
    const struct
    {
        const char* asset;
        double centimetres;
    } cases[] = {{"", 100.0},
                 {"<unit/>", 100.0},
                 {"<unit name=\"inch\"/>", 100.0},
                 {"<unit meter=\"0.0254\"/>", 2.54},
                 {"<unit meter=\"0\"/>", 100.0},
                 {"<unit meter=\"-2\"/>", 100.0},
                 {"<unit meter=\"long\"/>", 100.0},
                 {"<unit meter=\"1e308\"/>", 100.0}};
    for (const auto& c : cases)
    {
        TearDown();
        SetUp();
        ASSERT_TRUE(ReadDocument(Document("<node id=\"n\"><translate>1 2 3</translate></node>", c.asset))) << c.asset;
        EXPECT_NEAR(mScene->GetGlobalSettings()->GetSystemUnit().GetScaleFactor(), c.centimetres, 1e-12) << c.asset;
        // The document's unit goes into the global settings and is not multiplied into
        // coordinates, so the translation is the same for all of these units.
        EXPECT_TRUE(Near(Find("n")->LclTranslation.Get(), DezDouble3(1, 2, 3))) << c.asset;
    }
}

TEST_F(ColladaReader, LocaleIsCWhileReadingAndRestoredAfter)
{
    // setlocale returns null when the system lacks the locale, and then the test can prove nothing
    // and is skipped. German numbers use a decimal comma, so a locale-dependent parser would stop
    // at the dot and read 1.5 as 1.
    const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (!german)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    ASSERT_TRUE(ReadDocument(Document("<node id=\"n\"><translate>1.5 -2.25 1e1</translate></node>")));
    // A null second argument only queries the current setting, so this checks that the reader put
    // back the caller's locale.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
    // The locale belongs to the whole process, so it is set back to "C" here for the tests that
    // run after this one.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_TRUE(Near(Find("n")->LclTranslation.Get(), DezDouble3(1.5, -2.25, 10)));
}

TEST_F(ColladaReader, NodesNamesAndAttributes)
{
    // The names exercise the decoding: in "my DEZASC049box" the code 049 is the decimal character
    // code of "1", which gives "my 1box", and the suffix "_ncl1_3" is dropped to leave "joint". A
    // node without a name goes by its id.
    const std::string scene =
        "<node id=\"persp\"><node id=\"under\"/></node>"
        "<node id=\"Persp\"/>"
        "<node id=\"grp\" name=\"my DEZASC049box\" layer=\"L\"><node id=\"leaf\" layer=\"L\"/>"
        "<node id=\"j\" name=\"joint_ncl1_3\" type=\"JOINT\"/><bogus/></node>";
    ASSERT_TRUE(ReadDocument(Document(scene)));
    // The node with id "persp" is left out together with its subtree, so "under" is missing as
    // well. The match is case-sensitive: "Persp" is imported like any other node.
    EXPECT_EQ(Find("persp"), nullptr);
    EXPECT_EQ(Find("under"), nullptr);
    EXPECT_NE(Notes().find("Warning: Camera persp will not be imported."), std::string::npos);
    ASSERT_NE(Find("Persp"), nullptr);
    DezNode* group = Find("my 1box");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetNodeAttribute(), nullptr);
    // The id survives as a property because the node's own name was taken from the name attribute.
    EXPECT_STREQ(group->FindProperty("COLLADA_ID").Get<DezString>().Buffer(), "grp");
    EXPECT_TRUE(Find("leaf")->GetNodeAttribute()->Is<DezNull>());
    DezNode* joint = Find("joint");
    ASSERT_NE(joint, nullptr);
    ASSERT_TRUE(joint->GetNodeAttribute()->Is<DezSkeleton>());
    EXPECT_EQ(static_cast<DezSkeleton*>(joint->GetNodeAttribute())->GetSkeletonType(), DezSkeleton::eLimbNode);
    // Both "grp" and "leaf" ask for a layer "L", and two display layers result: layers made from
    // this attribute are not merged by name.
    EXPECT_EQ(mScene->GetSrcObjectCount<DezDisplayLayer>(), 2);
    // An unknown child element is noted but does not fail the read, and the siblings before it are
    // still imported.
    EXPECT_NE(Notes().find("ERROR: Structure bogus unknown\n"), std::string::npos);
    EXPECT_STREQ(mScene->GetName(), "VS");
}

TEST_F(ColladaReader, TransformStacks)
{
    // The expected local translation, rotation in degrees and scaling, the rotation order, and
    // whether the stack had to be baked with a warning.
    struct Case
    {
        const char* elements;
        DezDouble3 t, r, s;
        DezEuler::EOrder order;
        bool baked;
    };
    // Transforms compose in document order, the last one acting first on the geometry, so
    // rotations listed Z, Y, X give eOrderXYZ and the reverse list gives eOrderZYX. Two translates
    // add up: (1,0,0) + (0,2,0) = (1,2,0). Matrices are written by rows, so 5 6 7, the fourth
    // number of each row, is the translation. The last case yields plain values too, yet expects
    // the warning; its sids differ from those of the first cases.
    const Case cases[] = {
        {"<translate sid=\"translate\">1 2 3</translate><rotate sid=\"rotateZ\">0 0 1 30</rotate>"
         "<rotate sid=\"rotateY\">0 1 0 20</rotate><rotate sid=\"rotateX\">1 0 0 10</rotate>"
         "<scale sid=\"scale\">2 3 4</scale>",
         {1, 2, 3}, {10, 20, 30}, {2, 3, 4}, DezEuler::eOrderXYZ, false},
        {"<rotate sid=\"rotateX\">1 0 0 10</rotate><rotate sid=\"rotateY\">0 1 0 20</rotate>"
         "<rotate sid=\"rotateZ\">0 0 1 30</rotate>",
         {0, 0, 0}, {10, 20, 30}, {1, 1, 1}, DezEuler::eOrderZYX, false},
        {"<translate sid=\"translate\">1 0 0</translate><translate>0 2 0</translate>", {1, 2, 0}, {0, 0, 0},
         {1, 1, 1}, DezEuler::eOrderXYZ, false},
        {"<matrix>2 0 0 5 0 2 0 6 0 0 2 7 0 0 0 1</matrix>", {5, 6, 7}, {0, 0, 0}, {2, 2, 2}, DezEuler::eOrderXYZ,
         true},
        {"<translate sid=\"t\">1 2 3</translate><rotate sid=\"r\">0 0 1 90</rotate>", {1, 2, 3}, {0, 0, 90},
         {1, 1, 1}, DezEuler::eOrderXYZ, true},
    };
    for (const Case& c : cases)
    {
        TearDown();
        SetUp();
        ASSERT_TRUE(ReadDocument(Document(std::string("<node id=\"n\">") + c.elements + "</node>")));
        DezNode* node = Find("n");
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(Near(node->LclTranslation.Get(), c.t)) << c.elements;
        EXPECT_TRUE(Near(node->LclRotation.Get(), c.r)) << c.elements;
        EXPECT_TRUE(Near(node->LclScaling.Get(), c.s)) << c.elements;
        EXPECT_EQ(Order(node), c.order) << c.elements;
        // The flag is compared in both directions, so a warning on a stack that fits fails the
        // test just as a missing one does.
        const bool warned = Notes().find("Warning: The transform of node \"n\" is not compatible with DEZ, so it is "
                                         "baked into TRS.") != std::string::npos;
        EXPECT_EQ(warned, c.baked) << c.elements;
    }
}

TEST_F(ColladaReader, PivotPropertiesFollowThePivotsTheStackStored)
{
    // The read synchronises a node's pivot properties only when its elements stored a
    // pivot or a rotation order: synchronising them again afterwards changes nothing.
    const char* const stacks[] = {
        "<matrix>2 0 0 5 0 2 0 6 0 0 2 7 0 0 0 1</matrix>",
        "<translate sid=\"translate\">1 2 3</translate><rotate sid=\"rotateX\">1 0 0 10</rotate>"
        "<scale sid=\"scale\">2 2 2</scale>",
        "<rotate sid=\"rotateX\">1 0 0 10</rotate><rotate sid=\"rotateY\">0 1 0 20</rotate>"
        "<rotate sid=\"rotateZ\">0 0 1 30</rotate>",
        "<rotate sid=\"jointOrientZ\">0 0 1 15</rotate><rotate sid=\"rotateX\">1 0 0 10</rotate>",
        "<translate sid=\"rotatePivotTranslation\">1 0 0</translate>"
        "<translate sid=\"rotatePivot\">0 2 0</translate><rotate sid=\"rotateX\">1 0 0 10</rotate>"
        "<translate sid=\"rotatePivotInverse\">0 -2 0</translate>"
        "<translate sid=\"scalePivotTranslation\">0 0 3</translate>"
        "<translate sid=\"scalePivot\">4 0 0</translate><scale sid=\"scale\">2 2 2</scale>"
        "<translate sid=\"scalePivotInverse\">-4 0 0</translate>",
        "<rotate sid=\"rotateX\">1 0 0 10</rotate><rotate sid=\"rotateAxisY\">0 1 0 25</rotate>",
        "<translate>1 2 3</translate>",
    };
    for (const char* stack : stacks)
    {
        TearDown();
        SetUp();
        ASSERT_TRUE(ReadDocument(Document(std::string("<node id=\"n\">") + stack + "</node>")));
        DezNode* node = Find("n");
        ASSERT_NE(node, nullptr);
        // Writes the pivot properties, the rotation order and its active flag into one string, so
        // a single comparison covers them all. The classic locale keeps the format independent of
        // the global one. The stream prints six significant digits, so smaller differences do not
        // count.
        auto values = [node]
        {
            std::ostringstream text;
            text.imbue(std::locale::classic());
            for (DezPropertyT<DezDouble3>* p :
                 {&node->RotationOffset, &node->RotationPivot, &node->ScalingOffset, &node->ScalingPivot,
                  &node->PreRotation, &node->PostRotation})
            {
                const DezDouble3 v = p->Get();
                text << v[0] << ' ' << v[1] << ' ' << v[2] << ';';
            }
            text << node->RotationOrder.Get() << ';' << node->RotationActive.Get();
            return text.str();
        };
        // The snapshot must be taken before the call below, which rewrites the properties from the
        // stored pivots. If the read had skipped a synchronisation that was needed, the two
        // strings would differ.
        const std::string read = values();
        node->UpdatePropertiesFromPivotsAndLimits();
        EXPECT_EQ(values(), read) << stack;
    }
}

TEST_F(ColladaReader, OddRotationAxesAndUnknownElementsInTheStack)
{
    ASSERT_TRUE(ReadDocument(Document(
        "<node id=\"a\"><rotate sid=\"rotateX\">0 0.7071 0.7071 40</rotate></node>"
        "<node id=\"b\"><wrong_instance/><translate>1 2 3</translate><rotate>0 0 1 10</rotate>"
        "<rotate>0 1 0 10</rotate><rotate>1 0 0 10</rotate></node>")));
    // The axis given in the element counts, not the sid "rotateX": 40 degrees about the diagonal
    // between Y and Z splits into angles about all three axes, so none of them may be zero.
    const DezDouble3 r = Find("a")->LclRotation.Get();
    EXPECT_TRUE(r[0] != 0 && r[1] != 0 && r[2] != 0);
    // Read from the last element back: the translate is read, then the stop.
    DezNode* b = Find("b");
    // The unknown element stands first in the node, so going backwards it is met last, after the
    // three rotates and the translate have been taken. Further up the stack it would cut off what
    // precedes it.
    EXPECT_TRUE(Near(b->LclTranslation.Get(), DezDouble3(1, 2, 3)));
    EXPECT_TRUE(Near(b->LclRotation.Get(), DezDouble3(10, 10, 10)));
    EXPECT_NE(Notes().find("ERROR: Structure wrong_instance unknown\n\n"), std::string::npos);
}

TEST_F(ColladaReader, LibraryNodesAreCopiedPerInstanceAndNeverReentered)
{
    // "self" instances itself directly, while "ping" and "pong" do so through each other, so a
    // check against the immediate parent alone would not end the second pair.
    const std::string libraries =
        "<library_nodes><node id=\"part\"><translate>1 0 0</translate><node id=\"sub\"/></node>"
        "<node id=\"self\"><instance_node url=\"#self\"/></node>"
        "<node id=\"ping\"><instance_node url=\"#pong\"/></node><node id=\"pong\"><instance_node url=\"#ping\"/></node>"
        "</library_nodes>";
    const std::string scene = "<node id=\"a\"><instance_node url=\"#part\"/><instance_node url=\"#part\"/>"
                              "<instance_node url=\"other.dae#part\"/><instance_node url=\"#none\"/></node>"
                              "<node id=\"s\"><instance_node url=\"#self\"/></node>"
                              "<node id=\"p\"><instance_node url=\"#ping\"/></node>";
    ASSERT_TRUE(ReadDocument(Document(scene, "", libraries)));
    DezNode* a = Find("a");
    // Four instances give two children. The reference into another document is skipped although
    // its fragment "part" exists here, and the unknown id is reported; neither stops the instances
    // that can be resolved.
    ASSERT_EQ(a->GetChildCount(), 2);
    EXPECT_NE(a->GetChild(0), a->GetChild(1));
    EXPECT_EQ(a->GetChild(1)->GetChildCount(), 1);
    EXPECT_NE(Notes().find("Warning: External file reference is not supported: \"other.dae#part\""),
              std::string::npos);
    EXPECT_NE(Notes().find("ERROR: No <node> element with ID \"none\" exists."), std::string::npos);
    // Self-reference: one copy, whose own instance is skipped.
    EXPECT_EQ(Find("s")->GetChildCount(true), 1);
    // Counting the whole subtree: "p" holds a copy of "ping", which holds a copy of "pong", and
    // there the instance of "ping" is skipped. That makes 2.
    EXPECT_EQ(Find("p")->GetChildCount(true), 2);
    EXPECT_NE(Notes().find("instantiates itself"), std::string::npos);
}

// An instance_node may name a node of the visual scene: it is copied with its subtree
// (a library node of the same id comes first); a node whose subtree instances the node
// itself is not entered again, with an error.
TEST_F(ColladaReader, SceneNodesAreInstancedWithTheirSubtrees)
{
    const std::string libraries = "<library_nodes><node id=\"twin\" name=\"library twin\"/></library_nodes>";
    // "shelf" comes before "teapot", so its instance points forward to a node that has not been
    // reached yet. The id "twin" exists both in the scene and in the library, with different names
    // to tell which one was copied.
    const std::string scene = "<node id=\"shelf\"><translate>10 0 0</translate><instance_node url=\"#teapot\"/>"
                              "<instance_node url=\"#twin\"/></node>"
                              "<node id=\"teapot\" name=\"teapot\"><node id=\"lid\" name=\"lid\"/></node>"
                              "<node id=\"twin\" name=\"scene twin\"/>"
                              "<node id=\"loop\"><node id=\"inner\"><instance_node url=\"#loop\"/></node></node>";
    ASSERT_TRUE(ReadDocument(Document(scene, "", libraries)));
    DezNode* shelf = Find("shelf");
    ASSERT_EQ(shelf->GetChildCount(), 2);
    EXPECT_STREQ(shelf->GetChild(0)->GetName(), "teapot");
    ASSERT_EQ(shelf->GetChild(0)->GetChildCount(), 1);
    EXPECT_STREQ(shelf->GetChild(0)->GetChild(0)->GetName(), "lid");
    EXPECT_STREQ(shelf->GetChild(1)->GetName(), "library twin");
    // The scene's own teapot stays where it is, a node apart from its copy.
    DezNode* root = mScene->GetRootNode();
    // The four top nodes are shelf, teapot, twin and loop: instancing a scene node neither moves
    // nor removes it.
    ASSERT_EQ(root->GetChildCount(), 4);
    EXPECT_STREQ(root->GetChild(1)->GetName(), "teapot");
    EXPECT_NE(root->GetChild(1), shelf->GetChild(0));
    // The count covers the whole subtree, so 1 means that "inner" is there and has no copy of
    // "loop" beneath it.
    EXPECT_EQ(Find("loop")->GetChildCount(true), 1);
    EXPECT_NE(Notes().find("ERROR: The node \"loop\" instantiates itself; the instance is skipped."),
              std::string::npos)
        << Notes();
}

TEST_F(ColladaReader, NestedReuseIsBounded)
{
    // Each level instantiates the next twice: 2^40 nodes if nothing stopped it.
    std::string libraries = "<library_nodes><node id=\"n0\"/>";
    for (int i = 1; i <= 40; ++i)
        libraries += "<node id=\"n" + std::to_string(i) + "\"><instance_node url=\"#n" + std::to_string(i - 1) +
                     "\"/><instance_node url=\"#n" + std::to_string(i - 1) + "\"/></node>";
    libraries += "</library_nodes>";
    ASSERT_TRUE(ReadDocument(Document("<node id=\"start\"><instance_node url=\"#n40\"/></node>", "", libraries)));
    const int count = mScene->GetRootNode()->GetChildCount(true);
    // The lower bound shows that reuse went on until the limit stopped it. The slack of 100 above
    // covers the 42 node elements written here, 41 in the library and "start". Reaching the limit
    // is noted but does not fail the read.
    EXPECT_GT(count, 1000);
    EXPECT_LE(count, DezReaderCollada::kMaxInstancedNodes + 100);
    EXPECT_NE(Notes().find("Too many nodes"), std::string::npos);
}

// The limit is every node element of the document (wherever it stands) and
// kMaxInstancedNodes more: reuse stops at exactly that many nodes.
TEST_F(ColladaReader, NodeLimitCountsTheDocumentsNodes)
{
    std::string libraries = "<library_nodes><node id=\"n0\"/>";
    for (int i = 1; i <= 20; ++i)
        libraries += "<node id=\"n" + std::to_string(i) + "\"><instance_node url=\"#n" + std::to_string(i - 1) +
                     "\"/><instance_node url=\"#n" + std::to_string(i - 1) + "\"/></node>";
    libraries += "</library_nodes>";
    // 300 nodes of the scene, 21 library nodes, one start and one node inside an extra.
    std::string scene = "<node id=\"start\"><instance_node url=\"#n20\"/><instance_node url=\"#n20\"/></node>";
    for (int i = 0; i < 300; ++i)
        scene += "<node id=\"pad" + std::to_string(i) + "\"/>";
    scene += "<extra><technique profile=\"X\"><node id=\"hidden\"/></technique></extra>";
    ASSERT_TRUE(ReadDocument(Document(scene, "", libraries)));
    // The terms are the padding nodes, the library nodes, the start node and the one inside the
    // extra. The comparison is exact, so a change in which elements are counted shows up here as a
    // difference of a few nodes.
    EXPECT_EQ(mScene->GetRootNode()->GetChildCount(true), 300 + 21 + 1 + 1 + DezReaderCollada::kMaxInstancedNodes);
    EXPECT_NE(Notes().find("Too many nodes"), std::string::npos);
}

// Nesting is read with a stack of its own: a chain far deeper than any call stack
// would take comes in whole, down to the node at its bottom.
TEST_F(ColladaReader, DeepNestingIsReadWhole)
{
    const int depth = 20000;
    std::string scene;
    for (int i = 0; i < depth; ++i)
        scene += "<node id=\"n" + std::to_string(i) + "\">";
    for (int i = 0; i < depth; ++i)
        scene += "</node>";
    ASSERT_TRUE(ReadDocument(Document(scene)));
    EXPECT_EQ(mScene->GetRootNode()->GetChildCount(true), depth);
    // The temporary string lives until the end of the full expression, so the pointer stays valid
    // for the duration of the call.
    DezNode* bottom = Find(("n" + std::to_string(depth - 1)).c_str());
    ASSERT_NE(bottom, nullptr);
    // One side is a std::string, so this compares the characters and not the pointers. Together
    // with the count it shows that the bottom node hangs under its own predecessor and that the
    // chain was not flattened.
    EXPECT_EQ(bottom->GetParent()->GetName(), "n" + std::to_string(depth - 2));
    EXPECT_EQ(Notes(), "");
}

TEST_F(ColladaReader, SceneMessagesAndExtensions)
{
    // Pairs of a document and the note it must produce. Each document has one more piece of the
    // path from scene to visual scene than the one before, so each stops at the next check.
    const char* const missing[][2] = {
        {"<COLLADA version=\"1.4.1\"/>", "ERROR: There is no <scene> element in this COLLADA file."},
        {"<COLLADA version=\"1.4.1\"><scene/></COLLADA>",
         "ERROR: There is no <instance_visual_scene> element in the <scene> element."},
        {"<COLLADA version=\"1.4.1\"><scene><instance_visual_scene url=\"#x\"/></scene></COLLADA>",
         "ERROR: There is no <library_visual_scene> element in this COLLADA file."},
        {"<COLLADA version=\"1.4.1\"><library_visual_scenes/><scene><instance_visual_scene url=\"#x\"/></scene>"
         "</COLLADA>",
         "ERROR: There is no <visual_scene> element with ID \"x\"."},
    };
    for (const auto& c : missing)
    {
        TearDown();
        SetUp();
        // A document without a usable visual scene still counts as read; the problem appears in
        // the notes and not in the result.
        EXPECT_TRUE(ReadDocument(c[0]));
        EXPECT_NE(Notes().find(c[1]), std::string::npos) << Notes();
    }
    TearDown();
    SetUp();
    // The target "#b" names a node that comes after "a", so it can be resolved only once "b" has
    // been read. The layer's list holds an id that no node has, and it must not keep "a" and "b"
    // from becoming members.
    const std::string scene =
        "<node id=\"a\"><extra><technique profile=\"FCOLLADA\"><visibility>0</visibility></technique>"
        "<technique profile=\"DEZ\"><target>#b</target></technique><technique profile=\"OTHER\"/></extra></node>"
        "<node id=\"b\"/>"
        "<extra><technique profile=\"MAX3D\"><frame_rate>24</frame_rate></technique>"
        "<technique profile=\"MAYA\"><layer name=\"lay\">a b none</layer></technique></extra>";
    ASSERT_TRUE(ReadDocument(Document(scene)));
    DezNode* a = Find("a");
    EXPECT_EQ(a->Visibility.Get(), 0.0);
    EXPECT_EQ(a->GetTarget(), Find("b"));
    EXPECT_EQ(mScene->GetGlobalSettings()->GetTimeMode(), DezTime::ConvertFrameRateToTimeMode(24.0));
    ASSERT_EQ(mScene->GetSrcObjectCount<DezDisplayLayer>(), 1);
    EXPECT_TRUE(mScene->GetSrcObject<DezDisplayLayer>(0)->IsMember(a));
    EXPECT_TRUE(mScene->GetSrcObject<DezDisplayLayer>(0)->IsMember(Find("b")));
    EXPECT_NE(Notes().find("The unsupported technique element with profile \"OTHER\" in node element \"a\""),
              std::string::npos);
}

// Ids in order, out of order and repeated: an id names the last node that has it.
TEST_F(ColladaReader, AnIdNamesTheLastNodeOfIt)
{
    // "k1" and "k3" occur twice, and the ids are not in sorted order. The names are all different,
    // which lets Find tell the two nodes of one id apart.
    const std::string scene =
        "<node id=\"k1\" name=\"one\"/><node id=\"k3\" name=\"three\"/><node id=\"k2\" name=\"two\"/>"
        "<node id=\"k3\" name=\"three again\"/><node id=\"k4\" name=\"four\"/><node id=\"k1\" name=\"one again\"/>"
        "<node id=\"k0\" name=\"zero\"/>"
        "<extra><technique profile=\"MAYA\"><layer name=\"lay\">k0 k1 k2 k3 k4</layer></technique></extra>";
    ASSERT_TRUE(ReadDocument(Document(scene)));
    ASSERT_EQ(mScene->GetSrcObjectCount<DezDisplayLayer>(), 1);
    const DezDisplayLayer* layer = mScene->GetSrcObject<DezDisplayLayer>(0);
    for (const char* name : {"zero", "one again", "two", "three again", "four"})
        EXPECT_TRUE(layer->IsMember(Find(name))) << name;
    // The earlier holders of a repeated id are still imported under their own names, but a
    // reference does not reach them.
    for (const char* name : {"one", "three"})
        EXPECT_FALSE(layer->IsMember(Find(name))) << name;
}

TEST_F(ColladaReader, OurFrameAroundATopNodeIsDroppedAnyOtherNodeKept)
{
    // Our writer's frame: an identity node marked by our technique holding one node.
    const std::string identity = "<matrix sid=\"matrix\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>";
    const std::string mark = "<extra><technique profile=\"DEZ\"><unit_frame/></technique></extra>";
    const std::string inner =
        "<node id=\"n\"><translate sid=\"translate\">1 2 3</translate><node id=\"c\"/></node>";
    struct Case
    {
        std::string frame;
        const char* expected; ///< the top nodes, each with its children in brackets
    };
    // The frame goes when it carries the mark, does not move its content and holds a single node;
    // a missing matrix counts as identity. Otherwise "w" stays: a matrix with 0.5 as its Z
    // translation, a second child, or an instanced light, even one whose target does not exist.
    const Case cases[] = {
        {identity + inner + mark, "n(c)"},
        {inner + mark, "n(c)"},
        // An identity node of another program, or our mark on anything but a bare frame.
        {identity + inner, "w(n)"},
        {identity + inner + "<extra><technique profile=\"OTHER\"><unit_frame/></technique></extra>", "w(n)"},
        {"<matrix>1 0 0 0 0 1 0 0 0 0 1 0.5 0 0 0 1</matrix>" + inner + mark, "w(n)"},
        {"<translate>0 0 1</translate>" + inner + mark, "w(n)"},
        {identity + inner + "<node id=\"d\"/>" + mark, "w(n d)"},
        {identity + "<instance_light url=\"#none\"/>" + inner + mark, "w(n)"},
    };
    for (const Case& c : cases)
    {
        TearDown();
        SetUp();
        ASSERT_TRUE(ReadDocument(
            Document("<node id=\"w\">" + c.frame + "</node><node id=\"s\"/>", "<unit meter=\"0.01\"/>")));
        // Spells the top nodes as text, with their direct children in brackets, for instance "w(n
        // d) s". Deeper levels are left out, so "c" shows only when "n" has become a top node
        // itself.
        std::string tops;
        DezNode* root = mScene->GetRootNode();
        for (int i = 0; i < root->GetChildCount(); ++i)
        {
            DezNode* top = root->GetChild(i);
            tops += std::string(i ? " " : "") + top->GetName();
            for (int k = 0; k < top->GetChildCount(); ++k)
                tops += std::string(k ? " " : "(") + top->GetChild(k)->GetName() +
                        (k + 1 == top->GetChildCount() ? ")" : "");
        }
        // The plain node "s" follows the frame in the document, so this also checks that the node
        // taking the frame's place keeps its position among its siblings.
        EXPECT_EQ(tops, std::string(c.expected) + " s") << c.frame;
        EXPECT_TRUE(Near(Find("n")->LclTranslation.Get(), DezDouble3(1, 2, 3))) << c.frame;
    }
}

TEST_F(ColladaReader, ClipsBecomeTakes)
{
    std::string path = Path("clips.dae");
    WriteText(path, Document("", "", "<library_animation_clips><animation_clip id=\"walk\">"
                                     "<instance_animation url=\"#a1\"/></animation_clip>"
                                     "<animation_clip id=\"run\" name=\"Running\"/>"
                                     // A clip without an id is known by its name.
                                     "<animation_clip name=\"jump\"><instance_animation url=\"#a2\"/>"
                                     "</animation_clip></library_animation_clips>"));
    // The reader is driven by hand because the list of takes has to be looked at between opening
    // and reading: it is filled by FileOpen, before any scene content exists.
    DezReaderCollada reader(*mManager, 4, mStatus);
    ASSERT_TRUE(reader.FileOpen(path.data()));
    ASSERT_EQ(reader.GetTakeInfo()->GetCount(), 3);
    // The id wins over the name: the clip called "Running" is listed as "run".
    EXPECT_STREQ((*reader.GetTakeInfo())[1]->mName.Buffer(), "run");
    EXPECT_STREQ((*reader.GetTakeInfo())[2]->mName.Buffer(), "jump");
    ASSERT_TRUE(reader.Read(mScene));
    // An animation that no clip instances must not end up in the layer of the clip that owns "a1".
    EXPECT_NE(reader.GetAnimLayer("a1"), reader.GetAnimLayer("other"));
    ASSERT_NE(reader.GetAnimLayer("a2"), nullptr);
    // The layer is connected to its take as a source, so the take is found among the layer's
    // destination objects.
    EXPECT_STREQ(reader.GetAnimLayer("a2")->GetDstObject<DezAnimStack>(0)->GetName(), "jump");
    // One take for each clip, including the one without any animation, and no default take beside
    // them.
    EXPECT_EQ(mScene->GetSrcObjectCount<DezAnimStack>(), 3);
}
