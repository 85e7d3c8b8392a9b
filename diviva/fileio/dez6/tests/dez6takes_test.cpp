// Takes of DEZ 6 files: stacks and layers, legacy channel trees moved into curves,
// take files and import offsets.
#include "diviva/fileio/dez6/tests/dez6readfixture.h"
#include "diviva/fileio/dez6/tests/dezchannelrecords.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/fileio/dezkit/dezreaderanimation.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezmultimap.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/deztakeinfo.h"
#include <filesystem>

namespace diviva::testing
{

namespace
{

/// A file with the null node "n" under the scene and the takes.
std::vector<Dez6Record> AnimatedFile(std::vector<Dez6Record> takes, const char* current = "")
{
    // "Current" goes in front of the takes. The vector is a parameter by value, so the caller's
    // list stays unchanged and can be used again for the other encoding.
    takes.insert(takes.begin(), R("Current", {current}));
    // The connection to "Model::Scene" is what puts the node under the root, where the tests look
    // it up by the name "n".
    return {Definitions({"Model"}), B("Objects", {}, {B("Model", {"Model::n", "Null"}, {P60({})})}),
            B("Connections", {}, {R("Connect", {"OO", "Model::n", "Model::Scene"})}), B("Takes", {}, takes)};
}

} // namespace

// Reads two wanted takes, one that is deselected and one without a name, and checks that each
// wanted take has its own stack, a single layer and just its own curves.
TEST_F(Dez6ReaderTest, SelectedTakesBecomeStacksWithTheirTransformCurves)
{
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        // The maker owns the scene whose curves the records are written from, so it has to live
        // until Write has run.
        ChannelMaker maker(mManager);
        // This node merely lends its properties to the curves. The take block names the target,
        // "Model::n", so the different name has no effect on the result.
        DezNode* source = DezNode::Create(maker.mScene, "source");
        // The first take also has a block for "Model::undefined", which the file does not define.
        // The read must succeed in spite of it.
        const auto takes = std::vector<Dez6Record>{
            B("Take", {"walk"},
              {B("Model", {"Model::n"},
                 {ChannelMaker::Transform({maker.Keyed(source->LclTranslation, {{1, 1.0f}, {2, 5.0f}}),
                                           maker.Keyed(source->LclRotation, {{0, 0.0f}, {3, 90.0f}}),
                                           maker.Keyed(source->LclScaling, {{1, 1.0f}, {4, 2.0f}})})}),
               B("Model", {"Model::undefined"}, {})}),
            // A top-level "T" names a property "T", which a node does not have.
            B("Take", {"run"},
              {B("Model", {"Model::n"},
                 {ChannelMaker::Channel(maker.Keyed(source->Visibility, {{0, 1.0f}, {1, 0.0f}}))})}),
            B("Take", {"skipped"}, {B("Model", {"Model::n"}, {})}), B("Take", {""}, {})};
        // The reader is driven step by step here, because the selection has to change between
        // reading the options and reading the scene.
        DezReaderDez6* reader = OpenReader(Write(AnimatedFile(takes, "run"), binary));
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(reader->GetReadOptions(true));
        DezArray<DezTakeInfo*>& infos = reader->GetImpl()->mTakeInfos;
        // All four takes are listed at this point, the unnamed one included.
        ASSERT_EQ(infos.GetCount(), 4);
        // The infos follow the order of the file, so index 2 is "skipped".
        infos[2]->mSelect = false;
        DezScene* scene = DezScene::Create(mManager, "read");
        ASSERT_TRUE(reader->Read(scene)) << mReadStatus.GetErrorString();

        DezNode* n = Child(scene, "n");
        ASSERT_NE(n, nullptr);
        DezAnimStack* walk = StackOf(scene, "walk");
        DezAnimStack* run = StackOf(scene, "run");
        ASSERT_TRUE(walk && run);
        EXPECT_EQ(StackOf(scene, "skipped"), nullptr);
        // A channel without extra layers gives exactly one layer, named "Layer0".
        for (DezAnimStack* stack : {walk, run})
        {
            ASSERT_NE(LayerOf(stack, 0), nullptr);
            EXPECT_STREQ(LayerOf(stack, 0)->GetName(), "Layer0");
            EXPECT_EQ(LayerOf(stack, 1), nullptr);
        }
        DezAnimLayer* base = LayerOf(walk, 0);
        EXPECT_EQ(KeyTimes(n->LclTranslation, base), (std::vector<double>{1, 2}));
        EXPECT_EQ(KeyTimes(n->LclRotation, base), (std::vector<double>{0, 3}));
        EXPECT_EQ(KeyTimes(n->LclScaling, base), (std::vector<double>{1, 4}));
        DezAnimCurve* x = n->LclTranslation.GetCurveNode(base, false)->GetCurve(0u);
        // The second key of the first curve was written as 5 at two seconds.
        EXPECT_FLOAT_EQ(static_cast<float>(x->KeyGetValue(1)), 5.0f);
        EXPECT_EQ(KeyTimes(n->Visibility, LayerOf(run, 0)), (std::vector<double>{0, 1}));
        // "run" has a visibility channel and no transform, so the translation keys of "walk" must
        // not appear in its layer.
        EXPECT_TRUE(KeyTimes(n->LclTranslation, LayerOf(run, 0)).empty());
        EXPECT_NE(scene->GetTakeInfo("walk"), nullptr);
        // A deselected take leaves neither a stack nor a take info in the scene.
        EXPECT_EQ(scene->GetTakeInfo("skipped"), nullptr);
        EXPECT_STREQ(scene->ActiveAnimStackName.Get().Buffer(), "run");
    }
}

TEST_F(Dez6ReaderTest, ARelativeImportOffsetMovesKeysAndTheStackSpan)
{
    const long long second = 141120000LL;
    // The pass with offset 0 is the control: the same file and span must then come through
    // unmoved.
    for (long long offset : {0LL, second})
    {
        SCOPED_TRACE(offset);
        ChannelMaker maker(mManager);
        DezNode* source = DezNode::Create(maker.mScene, "source");
        const auto takes = std::vector<Dez6Record>{
            B("Take", {"t"},
              {B("Model", {"Model::n"},
                 {ChannelMaker::Transform({maker.Keyed(source->LclTranslation, {{1, 1.0f}, {2, 5.0f}})})})})};
        DezReaderDez6* reader = OpenReader(Write(AnimatedFile(takes)));
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(reader->GetReadOptions(true));
        DezTakeInfo* take = reader->GetImpl()->mTakeInfos[0];
        // The span is set by hand, as this take has no record for it. It covers the two keys at 1
        // and 2 seconds.
        take->mLocalTimeSpan.Set(Seconds(1), Seconds(2));
        take->mImportOffset = DezTime(offset);
        take->mImportOffsetType = DezTakeInfo::eRelative;
        DezScene* scene = DezScene::Create(mManager, "read");
        ASSERT_TRUE(reader->Read(scene)) << mReadStatus.GetErrorString();
        DezAnimStack* stack = StackOf(scene, "t");
        ASSERT_NE(stack, nullptr);
        // The same offset in seconds, the unit KeyTimes gives. With an offset of one second, the
        // keys at 1 and 2 move to 2 and 3.
        const double shift = offset == 0 ? 0.0 : 1.0;
        EXPECT_EQ(KeyTimes(Child(scene, "n")->LclTranslation, LayerOf(stack, 0)),
                  (std::vector<double>{1 + shift, 2 + shift}));
        // The stack's span moves by the same amount as the keys, here from 1 to 2 seconds on to 2
        // to 3 seconds, so it still encloses them.
        EXPECT_EQ(stack->GetLocalTimeSpan().GetStart().Get(), second + offset);
        EXPECT_EQ(stack->GetLocalTimeSpan().GetStop().Get(), 2 * second + offset);
    }
}

TEST_F(Dez6ReaderTest, TakeFilesHoldTheChannelsAndAMissingOneFailsTheRead)
{
    // Used for the take file alone. The main file's take then holds nothing but a "FileName", so
    // keys found after the read can only have come from the take file.
    ChannelMaker maker(mManager);
    DezNode* source = DezNode::Create(maker.mScene, "source");
    // The take file holds the rest of the take block.
    Write({B("Model", {"Model::n"},
             {ChannelMaker::Transform({maker.Keyed(source->LclTranslation, {{1, 1.0f}, {3, 2.0f}})})})},
          true, "anim.tak");
    // The writer names its file with the ".dez" extension.
    std::filesystem::rename(Path("anim.tak.dez"), Path("anim.tak"));
    {
        bool ok = false;
        DezScene* scene =
            ReadScene(Write(AnimatedFile({B("Take", {"t"}, {R("FileName", {"anim.tak"})})})), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        DezAnimStack* stack = StackOf(scene, "t");
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(KeyTimes(Child(scene, "n")->LclTranslation, LayerOf(stack, 0)),
                  (std::vector<double>{1, 3}));
    }
    // Files the container calls embedded read their take from the block when its file
    // is missing (a missing ".tak" is no error there); others fail.
    struct Case
    {
        // The "FileName" value of the take. "." names a folder, which cannot be read as a take
        // file although it exists.
        const char* name;
        bool embedded;
        // The return value and the status code are kept apart because they can differ: for the
        // embedded "gone.other" the read returns true while the status holds a failure.
        bool ok;
        int code;
    } cases[] = {{"gone.tak", false, false, DezStatus::eFailure},
                 {".", false, false, DezStatus::eFailure},
                 {"gone.tak", true, true, DezStatus::eSuccess},
                 {"gone.other", true, true, DezStatus::eFailure}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (c.embedded ? " embedded" : ""));
        DezReaderDez6* reader =
            OpenReader(Write(AnimatedFile({B("Take", {"t"}, {R("FileName", {c.name})})})));
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(reader->GetReadOptions(true));
        // The flag belongs to the reader's open file, so it can be set only after OpenReader, and
        // has to be set before Read for the takes to follow it.
        reader->GetImpl()->mIO->SetEmbedded(c.embedded);
        DezScene* scene = DezScene::Create(mManager, "read");
        EXPECT_EQ(reader->Read(scene), c.ok);
        EXPECT_EQ(mReadStatus.GetCode(), c.code);
        if (c.code != DezStatus::eSuccess)
        {
            // Position 0 makes this a test for the start of the message; the file name behind it
            // is left open.
            EXPECT_EQ(std::string(mReadStatus.GetErrorString()).rfind("Unable to open file ", 0), 0u)
                << mReadStatus.GetErrorString();
        }
        // The status is shared by the cases, so an error from this one must not be left for the
        // next to find.
        mReadStatus.Clear();
    }
}

TEST_F(Dez6ReaderTest, ChannelsOfAttributePropertiesAnimateTheAttribute)
{
    ChannelMaker maker(mManager);
    // A camera of its own supplies the FocalLength property the channel is written from.
    DezCamera* lens = DezCamera::Create(maker.mScene, "lens");
    const auto takes = std::vector<Dez6Record>{
        B("Take", {"t"},
          {B("Model", {"Model::n"},
             {ChannelMaker::Channel(maker.Keyed(lens->FocalLength, {{0, 35.0f}, {2, 50.0f}}))})})};
    // The file's node gets its camera before the takes are read.
    SetImportOption("Animation", false);
    // With animation switched off, Read builds the nodes and leaves the takes for the explicit
    // call below.
    DezReaderDez6* reader = OpenReader(Write(AnimatedFile(takes)));
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->GetReadOptions(true));
    DezScene* scene = DezScene::Create(mManager, "read");
    ASSERT_TRUE(reader->Read(scene)) << mReadStatus.GetErrorString();
    DezNode* n = Child(scene, "n");
    ASSERT_NE(n, nullptr);
    // "n" comes from the file as a null node. It needs a camera attribute before the takes are
    // read, as the channel's property is looked for there.
    DezCamera* camera = DezCamera::Create(scene, "camera");
    n->SetNodeAttribute(camera);
    // Runs the animation step by itself, on the open reader and the scene it has just filled.
    ASSERT_TRUE(reader->GetImpl()->ReadDocumentAnimation(scene));
    DezAnimStack* stack = StackOf(scene, "t");
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(KeyTimes(camera->FocalLength, LayerOf(stack, 0)), (std::vector<double>{0, 2}));
    DezAnimCurve* curve = camera->FocalLength.GetCurveNode(LayerOf(stack, 0), false)->GetCurve(0u);
    EXPECT_FLOAT_EQ(static_cast<float>(curve->KeyGetValue(1)), 50.0f);
}

TEST_F(Dez6ReaderTest, LayeredChannelsAddLayersAndTimeWarpedOnesGetTheirWarpCurve)
{
    ChannelMaker maker(mManager);
    DezNode* source = DezNode::Create(maker.mScene, "source");
    // These keys at 1 and 2 seconds form the base layer. The second layer gets its key at a time
    // of its own, so the two cannot be confused.
    DezAnimCurveNode* translation = maker.Keyed(source->LclTranslation, {{1, 1.0f}, {2, 2.0f}});
    bool layered = false;
    Dez6Record twoLayers;
    // The legacy tree gets a second layer keyed at 5 s before it is written.
    twoLayers.write = [translation, &layered](DezIO& io)
    {
        // Gives the legacy tree of the curve node. It has to stay grabbed until it is stored, and
        // the release at the end of the callback pairs with this call.
        U::CurveNodeIntfce legacy = U::GrabCurveNode(translation);
        auto* tree = static_cast<KFCurveNode*>(legacy.GetHandle());
        // The tree is switched to several layers before layer 1 is created in it.
        tree->SetMultiLayer(true);
        KFCurveNode* layer = tree->LayerCreate(1, true);
        KFCurveNode* x = layer ? layer->Get(0) : nullptr;
        // The flag is set only if the layer, its first child and that child's curve all exist. The
        // test asserts it later, so a setup that failed silently is not mistaken for a reader
        // error.
        if (x && x->FCurveGet())
        {
            x->FCurveGet()->KeyAdd(Seconds(5));
            layered = true;
        }
        // Writes a "Channel" field named "Transform" whose block holds the stored tree. Field and
        // block calls must nest, with the block closed before the field.
        io.FieldWriteBegin("Channel");
        io.FieldWriteC("Transform");
        io.FieldWriteBlockBegin();
        U::StoreCurveNode(legacy, &io);
        io.FieldWriteBlockEnd();
        io.FieldWriteEnd();
        U::ReleaseCurveNode(translation);
    };
    // A warp tree with its own curve, and a channel naming it by identifier.
    const Dez6Record warpTree =
        B("Channel", {"warp"}, {R("Default", {0.0}), R("KeyVer", {4005}), R("KeyCount", {0})});
    // The identifier 7 ties the parts together: "TW" defines the warp under it and the visibility
    // channel asks for it by "TimeWarpID". "LN" records pair a layer index with a name.
    const auto takes = std::vector<Dez6Record>{
        B("Take", {"t"},
          {B("TimeWarps", {}, {R("Version", {100}), B("TW", {7}, {warpTree})}),
           B("LayerNames", {},
             {R("Version", {100}), R("LN", {0, "Base"}), R("LN", {1, "Upper"}), R("CurrentLayer", {1})}),
           B("Model", {"Model::n"},
             {twoLayers,
              B("Channel", {"Visibility"},
                {R("Default", {0.5}), R("KeyVer", {4005}), R("KeyCount", {0}), R("TimeWarpID", {7})})})})};
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        bool ok = false;
        DezScene* scene = ReadScene(Write(AnimatedFile(takes), binary), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        ASSERT_TRUE(layered);
        DezAnimStack* stack = StackOf(scene, "t");
        ASSERT_NE(stack, nullptr);
        DezNode* n = Child(scene, "n");
        ASSERT_NE(LayerOf(stack, 1), nullptr);
        // The layer is named after its index. The file's own name for it, "Upper", is kept in the
        // take info instead, as checked further down.
        EXPECT_STREQ(LayerOf(stack, 1)->GetName(), "Layer1");
        EXPECT_EQ(KeyTimes(n->LclTranslation, LayerOf(stack, 0)), (std::vector<double>{1, 2}));
        EXPECT_EQ(KeyTimes(n->LclTranslation, LayerOf(stack, 1)), (std::vector<double>{5}));

        DezMultiMap* warps = scene->GetTakeTimeWarpSet("t");
        ASSERT_NE(warps, nullptr);
        // The map is looked up by the identifier from the file. Its value is a plain handle, so it
        // has to be cast back to the curve.
        auto* warp = reinterpret_cast<DezAnimCurve*>(warps->Get(7));
        ASSERT_NE(warp, nullptr);
        DezAnimCurveNode* visibility = n->Visibility.GetCurveNode(LayerOf(stack, 0), false);
        ASSERT_NE(visibility, nullptr);
        // It is not enough for the curve to exist: the channel that named identifier 7 must also
        // have it as a connected source.
        EXPECT_TRUE(visibility->IsConnectedSrcObject(warp));
        // The channel has no keys, so its value comes from "Default". The -1.0 is the fallback
        // argument and would show that no value was found.
        EXPECT_DOUBLE_EQ(visibility->GetChannelValue<double>(0u, -1.0), 0.5); // the tree's default value

        const DezTakeInfo* take = scene->GetTakeInfo("t");
        ASSERT_NE(take, nullptr);
        // The size is asserted before element 1 is used. "CurrentLayer" 1 then refers to that same
        // entry.
        ASSERT_EQ(take->mLayerInfoList.GetCount(), 2);
        EXPECT_STREQ(take->mLayerInfoList[1]->mName.Buffer(), "Upper");
        EXPECT_EQ(take->mCurrentLayer, 1);
    }
}

// A channel record naming itself layer 1 makes the tree answer layer 1 with itself:
// the layer walk stops there instead of copying the base channel into a second layer.
TEST_F(Dez6ReaderTest, AChannelNamingItsOwnLayerAddsNoLayer)
{
    // The record has a "LayerID" of 1 but no layers nested in it, and no keys, so its default
    // value is all it brings.
    const auto takes = std::vector<Dez6Record>{
        B("Take", {"t"},
          {B("Model", {"Model::n"},
             {B("Channel", {"Visibility"},
                {R("Default", {0.5}), R("KeyVer", {4005}), R("KeyCount", {0}), R("LayerID", {1})})})})};
    for (bool binary : {false, true})
    {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        bool ok = false;
        DezScene* scene = ReadScene(Write(AnimatedFile(takes), binary), &ok);
        ASSERT_TRUE(ok) << mReadStatus.GetErrorString();
        DezAnimStack* stack = StackOf(scene, "t");
        ASSERT_NE(stack, nullptr);
        ASSERT_NE(LayerOf(stack, 0), nullptr);
        EXPECT_EQ(LayerOf(stack, 1), nullptr);
        // The channel itself is not lost: it still gets a curve node, on the base layer.
        EXPECT_NE(Child(scene, "n")->Visibility.GetCurveNode(LayerOf(stack, 0), false), nullptr);
    }
}

} // namespace diviva::testing
