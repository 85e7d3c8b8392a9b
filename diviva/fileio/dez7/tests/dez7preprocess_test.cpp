// Scenes adapted for older targets while they are written and put back afterwards.
#include "dez7writefixture.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezproceduraltexture.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezaudio.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezvideo.h"

using namespace diviva;
using namespace diviva::testing;

// One scene is written for three targets in turn, and after each write the light in memory is
// compared with its starting state. Because the scene is reused, anything a write left behind
// could also show up in the next target's file.
TEST_F(Dez7WriterTest, LightsOfOlderTargets)
{
    DezLight* light = DezLight::Create(mScene, "light");
    AddNode("lamp")->SetNodeAttribute(light);
    light->LightType.Set(DezLight::eArea);
    light->InnerAngle.Set(30.0);
    light->OuterAngle.Set(50.0);
    light->EnableBarnDoor.Set(true);
    DezAnimStack* stack = DezAnimStack::Create(mScene, "take");
    DezAnimLayer* layer = DezAnimLayer::Create(mScene, "layer");
    stack->AddMember(layer);
    // Only InnerAngle gets a curve, so of the two angles it alone is animated; the expected flag
    // letters below depend on that.
    DezAnimCurveNode* angleNode = layer->CreateCurveNode(light->InnerAngle);
    angleNode->ConnectToChannel(DezAnimCurve::Create(mScene, "curve"), 0u);
    // Counted before the first write, so that a curve node added for "HotSpot" and not removed
    // again would raise the number checked at the end of each round.
    const int curveNodes = mScene->GetSrcObjectCount(DezCriteria::ObjectType(DezAnimCurveNode::ClassId));

    struct Case
    {
        const char* version;
        bool point;  // written as a point light without area or barn-door settings
        bool angles; // "HotSpot" and "Cone angle" in place of the inner and outer angles
    } cases[] = {{"DEZ201100", true, true}, {"DEZ201200", false, true}, {"DEZ201300", false, false}};
    for (const Case& c : cases)
    {
        const std::string text = WriteFile(mScene, DezWriterDez7::eAscii, c.version);
        const std::string record = RecordOf(Section(text, "Objects"), "NodeAttribute", light);
        EXPECT_EQ(PLine(record, "LightType").empty(), c.point) << c.version << record;
        EXPECT_EQ(PLine(record, "EnableBarnDoor").empty(), c.point) << c.version;
        // The value 30 comes from InnerAngle and the "+" from its curve. "Cone angle" takes 50
        // from OuterAngle, which has no curve, and so carries a plain "A". For DEZ201300 PLine has
        // to return an empty string for both.
        EXPECT_EQ(PLine(record, "HotSpot"), c.angles ? "P: \"HotSpot\", \"Number\", \"\", \"A+\",30" : "")
            << c.version << record;
        EXPECT_EQ(PLine(record, "Cone angle"), c.angles ? "P: \"Cone angle\", \"Number\", \"\", \"A\",50" : "")
            << c.version;
        EXPECT_EQ(PLine(record, "InnerAngle").empty(), c.angles) << c.version;
        // The shared curve reaches "HotSpot" through a curve node of its own.
        EXPECT_EQ(Section(text, "Connections").find(", \"HotSpot\"") != std::string::npos, c.angles) << c.version;

        EXPECT_EQ(light->LightType.Get(), DezLight::eArea) << c.version;
        // The older names may exist only in the file: a leftover property would be found here by
        // name, and a leftover eNotSavable flag would keep the real one out of later writes.
        EXPECT_FALSE(light->FindProperty("HotSpot").IsValid()) << c.version;
        EXPECT_FALSE(light->FindProperty("Cone angle").IsValid()) << c.version;
        EXPECT_FALSE(light->InnerAngle.GetFlag(DezPropertyFlags::eNotSavable)) << c.version;
        EXPECT_FALSE(light->EnableBarnDoor.GetFlag(DezPropertyFlags::eNotSavable)) << c.version;
        EXPECT_EQ(mScene->GetSrcObjectCount(DezCriteria::ObjectType(DezAnimCurveNode::ClassId)), curveNodes);
    }
}

// Two kinds of hiding are covered: a whole object, which loses its record, and single properties,
// which lose a line inside a record. A second write of the same scene then shows that the texture
// and the offset come back.
TEST_F(Dez7WriterTest, OldestTargetHidesNewerKindsUntilTheWriteEnds)
{
    DezProceduralTexture* procedural = DezProceduralTexture::Create(mScene, "procedural");
    DezVideo* video = DezVideo::Create(mScene, "video");
    // The offset is moved to 3 because a property left at its default gets no line anyway, which
    // would make the check for the older target meaningless.
    video->ImageSequenceOffset.Set(3);
    DezNode* node = AddNode("node");
    node->VisibilityInheritance.Set(false);
    node->VisibilityInheritance.ModifyFlag(DezPropertyFlags::eNotSavable, true); // hidden by its owner
    video->ImageSequence.Set(true);

    const std::string objects = Section(WriteFile(mScene, DezWriterDez7::eAscii, "DEZ201100"), "Objects");
    EXPECT_TRUE(RecordOf(objects, "ProceduralTexture", procedural).empty());
    EXPECT_EQ(PLine(RecordOf(objects, "Video", video), "ImageSequenceOffset"), "");
    EXPECT_EQ(PLine(RecordOf(objects, "Video", video), "ImageSequence"), "");
    EXPECT_TRUE(procedural->GetObjectFlags(DezObject::eSavable));
    EXPECT_FALSE(video->ImageSequenceOffset.GetFlag(DezPropertyFlags::eNotSavable));
    // This flag was already on before the write. Putting the scene back must therefore restore the
    // earlier state of a flag, not simply clear eNotSavable everywhere.
    EXPECT_TRUE(node->VisibilityInheritance.GetFlag(DezPropertyFlags::eNotSavable));

    const std::string newer = Section(WriteFile(mScene), "Objects");
    EXPECT_FALSE(RecordOf(newer, "ProceduralTexture", procedural).empty());
    EXPECT_NE(PLine(RecordOf(newer, "Video", video), "ImageSequenceOffset"), "");
}

TEST_F(Dez7WriterTest, StacksGetABaseLayerForTheWriteOnly)
{
    DezAnimStack* bare = DezAnimStack::Create(mScene, "bare");
    DezAnimStack* layered = DezAnimStack::Create(mScene, "layered");
    DezAnimLayer* own = DezAnimLayer::Create(mScene, "own");
    layered->AddMember(own);
    const DezCriteria layers = DezCriteria::ObjectType(DezAnimLayer::ClassId);

    std::string text = WriteFile(mScene);
    // Two stacks but one base layer: only "bare" lacks a layer, while "layered" is written with
    // "own". After the write the scene is back to that single layer and "bare" to none.
    EXPECT_EQ(Count(Section(text, "Objects"), "\"AnimLayer::Base Layer\""), 1) << Section(text, "Objects");
    EXPECT_EQ(bare->GetSrcObjectCount(layers), 0);
    EXPECT_EQ(mScene->GetSrcObjectCount(layers), 1);

    // Without animation every animation object is left out, and comes back afterwards.
    SetOption("Animation", false);
    text = WriteFile(mScene);
    EXPECT_EQ(Section(text, "Objects").find("AnimationStack:"), std::string::npos);
    EXPECT_EQ(Section(text, "Objects").find("AnimationLayer:"), std::string::npos);
    EXPECT_EQ(Section(text, "Takes"), "");
    for (DezObject* o : {static_cast<DezObject*>(bare), static_cast<DezObject*>(layered), static_cast<DezObject*>(own)})
        EXPECT_TRUE(o->GetObjectFlags(DezObject::eSavable)) << o->GetName();
    EXPECT_EQ(mScene->GetSrcObjectCount(layers), 1);
}

// Target and options act together: in these cases audio needs DEZ201800 or newer and the audio
// option, so DEZ201600 drops it although the option is on. The stack is written if either the
// animation or the audio needs it, and goes only in the last case, where both are off.
TEST_F(Dez7WriterTest, AudioOnlyForNewerTargetsAndWithTheAudioOption)
{
    DezAnimStack* stack = DezAnimStack::Create(mScene, "take");
    auto* sounds = DezAudioLayer::Create(mScene, "sounds");
    stack->AddMember(sounds);
    DezAudio* clip = DezAudio::Create(mScene, "voice");
    sounds->AddMember(clip);

    struct Case
    {
        const char* version;
        bool audioOption, animationOption;
        bool audio, stackWritten;
    } cases[] = {
        {"DEZ202000", true, true, true, true},   {"DEZ201800", true, true, true, true},
        {"DEZ201600", true, true, false, true},   {"DEZ202000", false, true, false, true},
        // A stack hidden with the animation stays written for its audio layer.
        {"DEZ202000", true, false, true, true}, {"DEZ202000", false, false, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.version) + (c.audioOption ? " audio" : "") + (c.animationOption ? " anim" : ""));
        SetOption("Audio", c.audioOption);
        SetOption("Animation", c.animationOption);
        const std::string objects = Section(WriteFile(mScene, DezWriterDez7::eAscii, c.version), "Objects");
        // The tab and the colon are part of the search, so "\tAudio: " does not match an
        // AudioLayer record.
        EXPECT_EQ(objects.find("\tAudio: ") != std::string::npos, c.audio) << objects;
        EXPECT_EQ(objects.find("\tAudioLayer: ") != std::string::npos, c.audio);
        EXPECT_EQ(objects.find("\tAnimationStack: ") != std::string::npos, c.stackWritten);
        for (DezObject* o : {static_cast<DezObject*>(stack), static_cast<DezObject*>(sounds), static_cast<DezObject*>(clip)})
            EXPECT_TRUE(o->GetObjectFlags(DezObject::eSavable)) << o->GetName();
    }
}
