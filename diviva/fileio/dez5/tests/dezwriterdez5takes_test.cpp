// The DEZ 5 writer's "Takes" section: takes of the stacks, their file names and
// spans, the curve trees of nodes and materials, and a take that stops early.
#include "diviva/fileio/dez5/tests/dez5writefixture.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezsurfacephong.h"
#include "diviva/scenegraph/dezcameraswitcher.h"
#include "diviva/scenegraph/dezglobalcamerasettings.h"
#include "diviva/scenegraph/deztakeinfo.h"

namespace diviva::testing
{

namespace
{
// Expected strings read back from a file are in the file's ticks, while spans read from the scene
// are in the scene's ticks. Three seconds are 423360000 in the scene and 138558474000 in the file,
// so the two constants must not be swapped.
constexpr long long kSecond = 141120000LL;       // ticks of the scene
constexpr long long kFileSecond = 46186158000LL; // ticks of the file

/// A curve of keys (time in seconds, value) on channel 0 of the property's curve node.
DezAnimCurve* Animate(DezScene* scene, DezAnimLayer* layer, DezProperty& property,
                      const std::vector<std::pair<long long, float>>& keys)
{
    DezAnimCurveNode* curveNode = layer->CreateCurveNode(property);
    DezAnimCurve* curve = DezAnimCurve::Create(scene, "");
    curveNode->ConnectToChannel(curve, 0u);
    curve->KeyModifyBegin();
    // KeyAdd runs first and gives the index that KeySet then fills. Whole seconds times kSecond
    // give exact ticks, so the spans can be compared as text without a tolerance.
    for (const auto& [seconds, value] : keys)
        curve->KeySet(curve->KeyAdd(DezTime(seconds * kSecond)), DezTime(seconds * kSecond), value);
    curve->KeyModifyEnd();
    return curve;
}

// Returns the layer and not the stack, because Animate hangs its curve nodes on a layer. The new
// layer holds no curves, so a stack left as it comes from here has no keys.
DezAnimLayer* AddStack(DezScene* scene, const char* name)
{
    DezAnimStack* stack = DezAnimStack::Create(scene, name);
    DezAnimLayer* layer = DezAnimLayer::Create(scene, (std::string(name) + "Layer").c_str());
    stack->AddMember(layer);
    return layer;
}
} // namespace

TEST_F(Dez5WriterTest, TakesOfEveryStackButDefault)
{
    DezNode* runner = AddNode("runner");
    {
        // Written while the scene has no stack: the section must still exist, with nothing but the
        // name of the current take.
        const Dez6Field file = WriteParsed();
        ASSERT_NE(file.Find("Takes"), nullptr);
        EXPECT_EQ(Names(file.Find("Takes")), (std::vector<std::string>{"Current"}));
    }
    AddStack(mScene, "Default");
    DezAnimLayer* run = AddStack(mScene, "Run Fast");
    Animate(mScene, run, runner->LclRotation, {{2, 1.0f}, {3, 5.0f}});
    AddStack(mScene, "Idle");
    // Checked before the write, so that the take information found afterwards can only have come
    // from the writer.
    ASSERT_EQ(mScene->GetTakeInfo("Idle"), nullptr);

    const Dez6Field file = WriteParsed();
    const Dez6Field* takes = file.Find("Takes");
    ASSERT_NE(takes, nullptr);
    EXPECT_EQ(takes->Find("Take", "Default"), nullptr);
    const Dez6Field* take = takes->Find("Take", "Run Fast");
    ASSERT_NE(take, nullptr);
    // The space becomes an underscore in the file name, while the take itself keeps the stack's
    // name unchanged.
    EXPECT_EQ(take->Find("FileName")->Joined(), "Run_Fast.tak");
    // The span runs from the first key to the last, here 2 s to 3 s, and does not start at zero.
    EXPECT_EQ(take->Find("LocalTime")->Joined(),
              std::to_string(2 * kFileSecond) + "," + std::to_string(3 * kFileSecond));
    const Dez6Field* model = take->Find("Model", "Model::runner");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Find("Version")->Joined(), "1.1");
    const Dez6Field* rotation = model->Find("Channel", "R");
    ASSERT_NE(rotation, nullptr);
    // Animate connects its curve to channel 0 of the rotation, which the file shows as X.
    ASSERT_NE(rotation->Find("Channel", "X"), nullptr);
    EXPECT_NE(rotation->Find("Channel", "X")->Find("Key"), nullptr);
    // A stack without keys and without take information spans one second, and its
    // new take information keeps that span.
    const Dez6Field* idle = takes->Find("Take", "Idle");
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->Find("LocalTime")->Joined(), "0," + std::to_string(kFileSecond));
    EXPECT_EQ(idle->Find("ReferenceTime")->Joined(), "0," + std::to_string(kFileSecond));
    ASSERT_NE(mScene->GetTakeInfo("Idle"), nullptr);
    EXPECT_EQ(mScene->GetTakeInfo("Idle")->mLocalTimeSpan.GetStop().Get(), kSecond);
    // A node without curves in this stack still gets its block, holding just the version.
    EXPECT_EQ(Names(idle->Find("Model", "Model::runner")), (std::vector<std::string>{"Version"}));
}

TEST_F(Dez5WriterTest, TheCameraSwitcherIsWrittenBeforeTheNodesAndAmongThem)
{
    DezNode* node = AddNode("switch");
    auto* switcher = DezCameraSwitcher::Create(mScene, "");
    node->SetNodeAttribute(switcher);
    // The node's attribute is also registered as the scene's switcher. That second role is what
    // gives its node an extra block ahead of the others.
    mScene->GetGlobalCameraSettings().SetCameraSwitcher(switcher);
    AddNode("other");
    AddStack(mScene, "Take");
    const Dez6Field file = WriteParsed();
    const Dez6Field* take = file.Path("Takes/Take");
    ASSERT_NE(take, nullptr);
    std::vector<std::string> models;
    for (const Dez6Field* model : take->All("Model"))
        models.push_back(model->mValues.at(0));
    // The first entry is the switcher's own block; the other two come from the run over the nodes,
    // which does not skip the switcher's node.
    EXPECT_EQ(models, (std::vector<std::string>{"Model::switch", "Model::switch", "Model::other"}));
}

TEST_F(Dez5WriterTest, MaterialShininessIsStoredTimesAHundredAndLeftAsItWas)
{
    // The rule is for a channel named "Shininess" (this library's own exponent
    // property has another name and is stored as it is).
    DezSurfacePhong* phong = DezSurfacePhong::Create(mScene, "shiny");
    DezProperty shininess = DezProperty::Create(phong, DezDoubleDT, "Shininess", "", true);
    // The property is made at run time, so it is marked animatable before a curve node is asked
    // for.
    shininess.ModifyFlag(DezPropertyFlags::eAnimatable, true);
    DezAnimLayer* layer = AddStack(mScene, "Take");
    DezAnimCurve* curve = Animate(mScene, layer, shininess, {{0, 0.37f}, {1, 0.5f}});
    Animate(mScene, layer, phong->Shininess, {{0, 0.25f}});
    const Dez6Field file = WriteParsed();
    // The path is looked up before it is used, so a missing take ends in the assertion below and
    // not in a null access.
    const Dez6Field* material = file.Path("Takes/Take") ? file.Path("Takes/Take")->Find("Material") : nullptr;
    ASSERT_NE(material, nullptr);
    const Dez6Field* channel = material->Find("Channel", "Shininess");
    ASSERT_NE(channel, nullptr);
    const Dez6Field* keys = channel->Find("Key");
    ASSERT_NE(keys, nullptr);
    ASSERT_GE(keys->mValues.size(), 2u);
    // Entry 0 of the key list is the time and entry 1 the value of the first key: 0.37 times 100
    // is 37.
    EXPECT_NEAR(std::stod(keys->mValues[1]), 37.0, 1e-4);
    const Dez6Field* exponent = material->Find("Channel", "ShininessExponent");
    ASSERT_TRUE(exponent && exponent->Find("Key"));
    EXPECT_NEAR(std::stod(exponent->Find("Key")->mValues.at(1)), 0.25, 1e-6);
    // Compared without a tolerance, because scaling a float by 100 and dividing it back may land
    // on a neighbouring value.
    EXPECT_EQ(curve->KeyGetValue(0), 0.37f); // exactly as before
    EXPECT_EQ(curve->KeyGetValue(1), 0.5f);
}

TEST_F(Dez5WriterTest, ATakeStoppedAtAMissingLayerClosesItsBlocks)
{
    AddNode("a");
    DezAnimStack::Create(mScene, "Empty"); // no layer
    AddStack(mScene, "Later");
    const std::string path = Path("outer.dez");
    DezStatus status;
    DezIO io(DezIO::eBinary32, status);
    io.SetIsBeforeVersion6(true);
    ASSERT_TRUE(io.ProjectCreate(path.c_str(), nullptr, false, false, nullptr));
    io.FieldWriteBegin("PoseScene");
    // The writer is handed a project that already has an open block, so it must leave the nesting
    // as deep as it found it.
    io.FieldWriteBlockBegin();
    DezWriterDez5 writer(*mManager, *mExporter, 0, mWriteStatus);
    EXPECT_TRUE(writer.Write(mScene, &io)); // the driver goes on with the next block
    io.FieldWriteBlockEnd();
    io.FieldWriteEnd();
    // Written at the top level once PoseScene is closed. A block left open by the writer would
    // make this field a child, and the lookup at the root would fail.
    io.FieldWriteI("After", 1);
    ASSERT_TRUE(io.ProjectClose());

    const Dez6Field file = Parse(path);
    EXPECT_NE(file.Find("After"), nullptr); // not swallowed by an open block
    const Dez6Field* takes = file.Path("PoseScene/Takes");
    ASSERT_NE(takes, nullptr);
    const Dez6Field* empty = takes->Find("Take", "Empty");
    ASSERT_NE(empty, nullptr);
    // The take stops after its file name, before any span or model is written.
    EXPECT_EQ(Names(empty), (std::vector<std::string>{"FileName"}));
    // The stop ends the whole section: the stack that follows has a layer but gets no take.
    EXPECT_EQ(takes->Find("Take", "Later"), nullptr);
}

} // namespace diviva::testing
