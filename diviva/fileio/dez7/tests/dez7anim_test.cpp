// Animation records and the "Takes" section.
#include "dez7writefixture.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/scenegraph/dezdocumentinfo.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezthumbnail.h"

using namespace diviva;
using namespace diviva::testing;

namespace
{
// The two clocks differ, so expected file times are built from whole seconds and not from memory
// ticks: two seconds are 282240000 in memory and 92372316000 in the file.
constexpr long long kSecond = 141120000LL;       // in memory
constexpr long long kFileSecond = 46186158000LL; // in the file

struct Animated
{
    DezAnimStack* stack;
    DezAnimLayer* layer;
};

// Cuts one take out of the section, from its header to the first closing brace indented by a
// single tab. Nested blocks close with deeper indentation and so don't end it early. The 3 covers
// the newline, tab and brace; an unknown name gives an empty string.
std::string Take(const std::string& takes, const std::string& name)
{
    size_t at = takes.find("\tTake: \"" + name + "\" {");
    if (at == std::string::npos)
        return std::string();
    return takes.substr(at, takes.find("\n\t}", at) + 3 - at);
}
} // namespace

class Dez7AnimTest : public Dez7WriterTest
{
protected:
    // Joins a new stack to a single layer, named by appending "layer": "first" gets "firstlayer".
    Animated Stack(const char* name)
    {
        DezAnimStack* stack = DezAnimStack::Create(mScene, name);
        DezAnimLayer* layer = DezAnimLayer::Create(mScene, (std::string(name) + "layer").c_str());
        stack->AddMember(layer);
        return {stack, layer};
    }
    /// A curve on the node's translation X in the layer, keyed at the given seconds.
    DezAnimCurve* Curve(DezAnimLayer* layer, DezNode* node, std::vector<double> seconds,
                        DezAnimCurveDef::ETangentMode mode = DezAnimCurveDef::eTangentAuto)
    {
        DezAnimCurveNode* curveNode = layer->CreateCurveNode(node->LclTranslation);
        EXPECT_NE(curveNode, nullptr);
        DezAnimCurve* curve = DezAnimCurve::Create(mScene, "curve");
        // Channel 0 is the X component of the translation.
        curveNode->ConnectToChannel(curve, 0u);
        // Key edits are bracketed by begin and end, so all keys are added before the curve is
        // finished.
        curve->KeyModifyBegin();
        for (size_t i = 0; i < seconds.size(); ++i)
        {
            DezTime time(static_cast<long long>(seconds[i] * kSecond));
            int index = curve->KeyAdd(time);
            // Key values are the squares of their positions: three keys get 0, 1 and 4. The slope
            // thus changes from key to key, which the tangent test needs.
            curve->KeySet(index, time, static_cast<float>(i * i), DezAnimCurveDef::eInterpolationCubic, mode);
        }
        curve->KeyModifyEnd();
        return curve;
    }
};

TEST_F(Dez7AnimTest, TakesListEveryStackButDefaultWithItsSpans)
{
    // A timeline of seconds 2 to 3 overlaps none of the key ranges below, so a span taken from it
    // can be told apart from one taken from keys.
    DezTimeSpan timeline(DezTime(2 * kSecond), DezTime(3 * kSecond));
    mScene->GetGlobalSettings()->SetTimelineDefaultTimeSpan(timeline);
    mScene->ActiveAnimStackName.Set(DezString("first"));
    Stack("Default");
    Animated first = Stack("first");
    Curve(first.layer, AddNode("a"), {0, 1});
    Animated second = Stack("second");
    Curve(second.layer, AddNode("b"), {5, 6});
    Animated keyless = Stack("keyless");
    // A curve node without a curve: the stack is animated in structure but has no key to take a
    // span from, and the table expects seconds 0 to 1.
    keyless.layer->CreateCurveNode(AddNode("c")->LclRotation);
    // The space and the tab stay in the take's name but become underscores in its file name. With
    // no curve node at all, its spans are expected to be the timeline's.
    Animated blanks = Stack("a b\tc");
    blanks.stack->Description.Set(DezString("notes"));
    Animated own = Stack("own");
    // An explicit local span affects LocalTime only; ReferenceTime is still expected to be the
    // timeline's 2 to 3.
    own.stack->LocalStart.Set(DezTime(7 * kSecond));
    own.stack->LocalStop.Set(DezTime(8 * kSecond));

    std::string takes = Section(WriteFile(mScene), "Takes");
    // Searching backwards from position 0 can only match at the start, so this checks the
    // section's opening and the current stack together.
    EXPECT_EQ(takes.rfind("Takes:  {\n\tCurrent: \"first\"\n", 0), 0u) << takes;
    EXPECT_EQ(Take(takes, "Default"), "");
    // Builds the expected pair in file ticks; span(0, 1) gives "0,46186158000".
    auto span = [](long long a, long long b)
    { return std::to_string(a * kFileSecond) + "," + std::to_string(b * kFileSecond); };
    struct Case
    {
        const char* name;
        std::string body;
    } cases[] = {
        {"first", "\t\tFileName: \"first.tak\"\n\t\tLocalTime: " + span(0, 1) + "\n\t\tReferenceTime: " + span(0, 1) +
                      "\n\t}"},
        {"second", "\t\tLocalTime: " + span(5, 6) + "\n\t\tReferenceTime: " + span(5, 6) + "\n\t}"},
        {"keyless", "\t\tLocalTime: " + span(0, 1) + "\n\t\tReferenceTime: " + span(0, 1) + "\n\t}"},
        {"a b\tc", "\t\tFileName: \"a_b_c.tak\"\n\t\tLocalTime: " + span(2, 3) + "\n\t\tReferenceTime: " +
                       span(2, 3) + "\n\t\tComments: \"notes\"\n\t}"},
        {"own", "\t\tLocalTime: " + span(7, 8) + "\n\t\tReferenceTime: " + span(2, 3) + "\n\t}"},
    };
    for (const Case& c : cases)
        EXPECT_NE(Take(takes, c.name).find(c.body), std::string::npos) << c.name << "\n" << takes;
}

// The default stack is left out of the takes, which leaves an empty current name and no Take
// block.
TEST_F(Dez7AnimTest, OnlyDefaultStackGivesTakesWithoutTake)
{
    Stack("Default");
    EXPECT_EQ(Section(WriteFile(mScene), "Takes"), "Takes:  {\n\tCurrent: \"\"\n}");
}

TEST_F(Dez7AnimTest, AnimationRecordsAndKeylessCurves)
{
    Animated a = Stack("take");
    DezNode* node = AddNode("n");
    DezAnimCurve* keyed = Curve(a.layer, node, {0, 1});
    // Created in the scene but given no keys, this curve must not get a record of its own.
    DezAnimCurve* keyless = DezAnimCurve::Create(mScene, "empty");
    std::string text = WriteFile(mScene);
    std::string objects = Section(text, "Objects");
    EXPECT_NE(objects.find("\tAnimationStack: " + std::to_string(IdOf(a.stack))), std::string::npos);
    EXPECT_NE(objects.find("\tAnimationLayer: " + std::to_string(IdOf(a.layer))), std::string::npos);
    EXPECT_NE(objects.find("\tAnimationCurveNode: "), std::string::npos);
    EXPECT_NE(objects.find("\tAnimationCurve: " + std::to_string(IdOf(keyed))), std::string::npos);
    EXPECT_EQ(objects.find("\tAnimationCurve: " + std::to_string(IdOf(keyless))), std::string::npos);
    // Positions are compared to fix the record order: stacks, curves, curve nodes, layers. The
    // colon in the search text keeps "AnimationCurve" from matching "AnimationCurveNode".
    EXPECT_LT(objects.find("\tAnimationStack: "), objects.find("\tAnimationCurve: "));
    EXPECT_LT(objects.find("\tAnimationCurve: "), objects.find("\tAnimationCurveNode: "));
    EXPECT_LT(objects.find("\tAnimationCurveNode: "), objects.find("\tAnimationLayer: "));
    EXPECT_NE(objects.find("KeyVer: 4009"), std::string::npos);
    // The same scene written for the oldest target must carry the lower key version.
    EXPECT_NE(Section(WriteFile(mScene, DezWriterDez7::eAscii, "DEZ201100"), "Objects").find("KeyVer: 4007"),
              std::string::npos);
}

TEST_F(Dez7AnimTest, OldestTargetStoresClampProgressiveKeysAsUserTangentsOfACopy)
{
    // Combining the flags gives an integer, hence the cast back to the enum type.
    const auto progressive = static_cast<DezAnimCurveDef::ETangentMode>(
        DezAnimCurveDef::eTangentAuto | DezAnimCurveDef::eTangentGenericTimeIndependent |
        DezAnimCurveDef::eTangentGenericClampProgressive);
    Animated a = Stack("take");
    // Acts as the reference: same times and values, but user tangents that receive the slopes
    // evaluated on the source at each key.
    DezAnimCurve* source = Curve(a.layer, AddNode("n"), {0, 1, 2}, progressive);
    // The same keys with the slopes the source evaluates to.
    DezAnimCurve* expected = Curve(a.layer, AddNode("m"), {0, 1, 2}, DezAnimCurveDef::eTangentUser);
    for (int k = 0; k < 3; ++k)
    {
        const DezTime t = source->KeyGetTime(k);
        expected->KeySetLeftDerivative(k, source->EvaluateLeftDerivative(t, nullptr));
        expected->KeySetRightDerivative(k, source->EvaluateRightDerivative(t, nullptr));
    }
    // Counted before the write so that a temporary curve left in the scene would show up in the
    // last check.
    const int curvesBefore = mScene->GetSrcObjectCount<DezAnimCurve>();
    std::string objects = Section(WriteFile(mScene, DezWriterDez7::eAscii, "DEZ201100"), "Objects");
    // Starts at the opening brace, so the ids in the record headers, which differ between the two
    // curves, stay out of the comparison.
    auto body = [&](const DezAnimCurve* c)
    {
        size_t at = objects.find("\tAnimationCurve: " + std::to_string(IdOf(c)));
        size_t open = objects.find('{', at);
        return objects.substr(open, objects.find("\n\t}", open) - open);
    };
    EXPECT_EQ(body(source), body(expected));
    EXPECT_NE(body(source).find("KeyVer: 4007"), std::string::npos);
    // The source must still have its progressive mode, which shows that the conversion was not
    // applied to the scene's own curve.
    EXPECT_EQ(source->KeyGetTangentMode(1, true), progressive);
    EXPECT_EQ(mScene->GetSrcObjectCount<DezAnimCurve>(), curvesBefore);
}

TEST_F(Dez7AnimTest, SceneThumbnailGoesIntoStacksOfOlderTargetsAndIntoEveryTake)
{
    Animated a = Stack("take");
    std::string text = WriteFile(mScene, DezWriterDez7::eAscii, "DEZ201400");
    EXPECT_EQ(text.find("Thumbnail:"), std::string::npos); // no thumbnail, or one of size 0

    DezDocumentInfo* info = DezDocumentInfo::Create(mManager, "info");
    mScene->SetDocumentInfo(info);
    DezThumbnail* thumbnail = DezThumbnail::Create(mManager, "thumb");
    info->SetSceneThumbnail(thumbnail);
    // A thumbnail object now exists but has no size set, and it must still produce no block.
    EXPECT_EQ(WriteFile(mScene, DezWriterDez7::eAscii, "DEZ201400").find("Thumbnail:"), std::string::npos);

    thumbnail->SetDataFormat(DezThumbnail::eRGB_24);
    thumbnail->SetSize(DezThumbnail::e64x64);
    struct Case
    {
        const char* version;
        // Whether the stack record itself carries the thumbnail: expected for 201400, not for
        // 201600.
        bool inStack;
    } cases[] = {{"DEZ201400", true}, {"DEZ201600", false}};
    for (const Case& c : cases)
    {
        text = WriteFile(mScene, DezWriterDez7::eAscii, c.version);
        const std::string stack = Section(text, "Objects");
        size_t at = stack.find("\tAnimationStack: " + std::to_string(IdOf(a.stack)));
        // Limits the search to this stack's record, so a thumbnail elsewhere in the section can't
        // satisfy the check.
        const std::string record = stack.substr(at, stack.find("\n\t}", at) - at);
        // Compares presence with the expected flag, so one assertion covers both the target that
        // has the block and the one that must not.
        EXPECT_EQ(record.find("\t\tThumbnail:  {\n\t\t\tVersion: 100\n\t\t\tFormat: 0\n\t\t\tSize: 64\n") !=
                      std::string::npos,
                  c.inStack)
            << record;
        // The take and the header extension are checked for both targets, since the version only
        // affects the stack record.
        EXPECT_NE(Take(Section(text, "Takes"), "take").find("\t\tThumbnail:  {"), std::string::npos);
        EXPECT_NE(Section(text, "DEZHeaderExtension").find("\t\tThumbnail:  {"), std::string::npos);
    }
}
