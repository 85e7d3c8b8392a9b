// Animation read from and written to COLLADA documents: samplers into key-frame
// curves (interpolations, tangents, matrices, units, clips), samplers that do not
// hold what they announce, the animations the writer makes of curves, and the frame
// it puts around an animated top node.
#include "colladafixture.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvedef.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"

#include <libxml/parser.h>

#include <set>
#include <tuple>

#include <vector>

using namespace diviva;
using namespace diviva::testing;

namespace
{

using Def = DezAnimCurveDef;

// A float source of `count` tuples of `stride` values.
std::string FloatSource(const std::string& id, const std::string& values, const std::string& count, int stride = 1)
{
    // The count comes from the caller and is not checked against the values, so a test can
    // announce more or fewer tuples than the array holds.
    return "<source id=\"" + id + "\"><float_array id=\"" + id + "-a\">" + values +
           "</float_array><technique_common><accessor source=\"#" + id + "-a\" count=\"" + count + "\" stride=\"" +
           std::to_string(stride) + "\"/></technique_common></source>";
}

// One sampler "<id>-s" aimed at target: INPUT, OUTPUT and the optional sources
// (empty text: left out).
struct Sampler
{
    // The id names the animation and begins the ids of its sources and sampler, so samplers put
    // into one document need different ids. The defaults alone make a whole animation: three keys
    // on the X translation of kTranslatedNode, without an INTERPOLATION input.
    std::string id = "a";
    std::string target = "n/translate.X";
    // Keys are counted by the blanks in this text, so the times stand one blank apart with none at
    // the ends: "0 1 2" has two blanks and gives three keys.
    std::string times = "0 1 2";
    std::string values = "0 4 10";
    int stride = 1;
    std::string interpolations;
    std::string inTangents;
    std::string outTangents;
    int tangentStride = 1;
    std::string outputCount;

    std::string Sources() const
    {
        // This count goes to the INPUT, to the interpolation names and, unless outputCount is set,
        // to the OUTPUT. It comes from the times alone: values of "0 4 10 12" beside times of "0 1
        // 2" still announce 3.
        const std::string keys = std::to_string(std::count(times.begin(), times.end(), ' ') + (times.empty() ? 0 : 1));
        std::string text = FloatSource(id + "-in", times, keys);
        if (!values.empty())
            text += FloatSource(id + "-out", values, outputCount.empty() ? keys : outputCount, stride);
        if (!interpolations.empty())
            text += "<source id=\"" + id + "-int\"><Name_array id=\"" + id + "-int-a\">" + interpolations +
                    "</Name_array><technique_common><accessor source=\"#" + id + "-int-a\" count=\"" + keys +
                    "\"/></technique_common></source>";
        // Tangents are counted from their own text, so that they can fall short of the keys: the
        // six numbers of "0.5 1 1.5 4 2 10" at a stride of 2 announce 3 tuples, "1 2" at a stride
        // of 1 announces 2.
        auto tangentCount = [&](const std::string& t) {
            const int numbers = static_cast<int>(std::count(t.begin(), t.end(), ' ')) + 1;
            return std::to_string(numbers / tangentStride);
        };
        if (!inTangents.empty())
            text += FloatSource(id + "-it", inTangents, tangentCount(inTangents), tangentStride);
        if (!outTangents.empty())
            text += FloatSource(id + "-ot", outTangents, tangentCount(outTangents), tangentStride);
        return text;
    }
    std::string SamplerAndChannel() const
    {
        // The inputs are chosen by the same tests for empty texts as in Sources, and the two must
        // stay in step: otherwise an input would name a source that was left out. They are
        // separate methods so that one animation can hold several samplers, as "yz" does further
        // down.
        std::string text = "<sampler id=\"" + id + "-s\"><input semantic=\"INPUT\" source=\"#" + id + "-in\"/>";
        if (!values.empty())
            text += "<input semantic=\"OUTPUT\" source=\"#" + id + "-out\"/>";
        if (!interpolations.empty())
            text += "<input semantic=\"INTERPOLATION\" source=\"#" + id + "-int\"/>";
        if (!inTangents.empty())
            text += "<input semantic=\"IN_TANGENT\" source=\"#" + id + "-it\"/>";
        if (!outTangents.empty())
            text += "<input semantic=\"OUT_TANGENT\" source=\"#" + id + "-ot\"/>";
        return text + "</sampler><channel source=\"#" + id + "-s\" target=\"" + target + "\"/>";
    }
    std::string Animation(const std::string& asset = "") const
    {
        return "<animation id=\"" + id + "\">" + asset + Sources() + SamplerAndChannel() + "</animation>";
    }
};

std::string Library(const std::string& animations, const std::string& clips = "")
{
    return clips + "<library_animations>" + animations + "</library_animations>";
}

// The node's id and the sid together make the default target of a Sampler, "n/translate.X";
// changing either leaves those samplers aimed at nothing.
const char* const kTranslatedNode = "<node id=\"n\"><translate sid=\"translate\">0 0 0</translate></node>";

DezAnimLayer* FirstLayer(DezScene* scene, const char* stackName = nullptr)
{
    // Without a name the first stack is taken. The search ends at the first stack that fits: if it
    // has no layer the result is null, even when a later stack has one.
    for (int s = 0; s < scene->GetSrcObjectCount<DezAnimStack>(); ++s)
    {
        DezAnimStack* stack = scene->GetSrcObject<DezAnimStack>(s);
        if (!stackName || DezString(stack->GetName()) == stackName)
            return stack->GetSrcObjectCount<DezAnimLayer>() > 0 ? stack->GetSrcObject<DezAnimLayer>(0) : nullptr;
    }
    return nullptr;
}

std::vector<float> Values(DezAnimCurve* curve)
{
    // A null curve gives no values, just like a curve without keys. Tests that must tell the two
    // apart compare the curve with nullptr themselves.
    std::vector<float> values;
    for (int k = 0; curve && k < curve->KeyGetCount(); ++k)
        values.push_back(curve->KeyGetValue(k));
    return values;
}

} // namespace

using ColladaAnimation = ColladaTest;

TEST_F(ColladaAnimation, InterpolationsAndTangentsBecomeSlopes)
{
    // Slopes and weights are checked for cubic keys alone; in the LINEAR and STEP rows those three
    // numbers are not looked at.
    struct Case
    {
        const char* name;
        Sampler sampler;
        Def::EInterpolationType first;
        float right;       // slope leaving key 0
        float rightWeight; // its weight
        float nextLeft;    // slope arriving at key 1
    };
    const float W = Def::sDEFAULT_WEIGHT;
    const float kAuto = -1000.0f; // slopes the curve computes itself
    Sampler bezierThenLinear;
    // Tangents with a stride of 2 are points of time and value. Key 0 stands at (0, 0) and its out
    // point at (0.5, 1), so the slope is 1 / 0.5 = 2 and the weight 0.5 of the one second to key
    // 1. There are no in-tangents, and the slope arriving at key 1 is the straight line's, (4 - 0)
    // / 1 = 4.
    bezierThenLinear.interpolations = "BEZIER LINEAR LINEAR";
    bezierThenLinear.outTangents = "0.5 1 1.5 4 2 10";
    bezierThenLinear.tangentStride = 2;
    Sampler flatTangent = bezierThenLinear;
    // The point (0, 7) lies at key 0's own time, so no slope can be divided out of it and 0 is
    // expected. The expected weight is 0 too, which the least stored weight of 0.0001 meets within
    // the tolerance of 2e-4.
    flatTangent.outTangents = "0 7 1.5 4 2 10";
    Sampler numbers;
    // With a stride of 1 a tangent is a value without a time, and the handle is taken to reach W
    // of the span: over one second, key 0's 1 makes 1 / W and key 1's 2 makes 2 / W.
    numbers.interpolations = "BEZIER BEZIER BEZIER";
    numbers.outTangents = "1 0 0";
    numbers.inTangents = "0 2 0";
    Sampler points = numbers;
    // The out point (0.25, 3) gives 3 / 0.25 = 12 from (0, 0). The in point of key 1 is the second
    // pair, (0.5, 2), which lies before (1, 4): (4 - 2) / (1 - 0.5) = 4.
    points.tangentStride = 2;
    points.outTangents = "0.25 3 0 0 0 0";
    points.inTangents = "0 0 0.5 2 0 0";
    Sampler hermite = numbers;
    // HERMITE numbers scale the straight slope between the keys, here 4: 0.5 × 4 = 2 leaving key 0
    // and 1 × 4 = 4 arriving at key 1.
    hermite.interpolations = "HERMITE HERMITE HERMITE";
    hermite.outTangents = "0.5 0 0";
    hermite.inTangents = "0 1 0";
    Sampler autoBezier;
    autoBezier.interpolations = "BEZIER BEZIER BEZIER";
    Sampler step;
    step.interpolations = "STEP STEP STEP";
    const Case cases[] = {
        {"BEZIER then LINEAR: straight next-left slope", bezierThenLinear, Def::eInterpolationCubic, 2.0f, 0.5f, 4.0f},
        {"2D tangent at the key's own time", flatTangent, Def::eInterpolationCubic, 0.0f, 0.0f, 4.0f},
        {"1D tangents", numbers, Def::eInterpolationCubic, 1.0f / W, W, 2.0f / W},
        {"2D tangents", points, Def::eInterpolationCubic, 12.0f, 0.25f, 4.0f},
        {"HERMITE factors on the chord", hermite, Def::eInterpolationCubic, 2.0f, W, 4.0f},
        {"BEZIER without tangents: automatic", autoBezier, Def::eInterpolationCubic, kAuto, W, kAuto},
        {"no interpolation source: LINEAR", Sampler(), Def::eInterpolationLinear, 0.0f, W, 4.0f},
        {"STEP", step, Def::eInterpolationConstant, 0.0f, W, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The test framework sets the fixture up once for the whole test, so each case renews it
        // by hand and does not meet the nodes and keys of the case before. Pointers into the old
        // scene must not be kept across this.
        TearDown();
        SetUp();
        ASSERT_TRUE(ReadDocument(Document(kTranslatedNode, "", Library(c.sampler.Animation()))));
        DezAnimCurve* curve = Find("n")->LclTranslation.GetCurve(FirstLayer(mScene), "X");
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(Values(curve), (std::vector<float>{0, 4, 10}));
        EXPECT_NEAR(curve->KeyGetTime(2).GetSecondDouble(), 2.0, 1e-9);
        EXPECT_EQ(curve->KeyGetInterpolation(0), c.first);
        if (c.first != Def::eInterpolationCubic)
            continue;
        // The automatic case must lack the user bit and the other cubic ones must carry it. The
        // exact comparison with kAuto holds because the same constant stands on both sides.
        EXPECT_EQ(curve->KeyGetTangentMode(0) & Def::eTangentUser, c.right == kAuto ? 0 : Def::eTangentUser);
        if (c.right == kAuto)
            continue;
        EXPECT_NEAR(curve->KeyGetRightDerivative(0), c.right, 1e-5);
        // Weights are stored to four decimals, at least 0.0001.
        EXPECT_NEAR(curve->KeyGetRightTangentWeight(0), c.rightWeight, 2e-4);
        EXPECT_NEAR(curve->KeyGetLeftDerivative(1), c.nextLeft, 1e-5);
    }
}

TEST_F(ColladaAnimation, SamplersThatDoNotHoldWhatTheyAnnounceLoadNothing)
{
    struct Case
    {
        const char* name;
        Sampler sampler;
    };
    Sampler noOutput;
    noOutput.values = "";
    Sampler shortOutput;
    shortOutput.outputCount = "2";
    // Four values, but the announced count still follows the three times, so here it is the array
    // that is too long.
    Sampler longOutput;
    longOutput.values = "0 4 10 12";
    Sampler hugeOutput;
    hugeOutput.outputCount = "2000000000";
    // Two numbers at a stride of 1 announce two tangents for three keys. The names below fall
    // short in another way: their accessor announces 3 and the list holds two.
    Sampler fewTangents;
    fewTangents.interpolations = "BEZIER BEZIER BEZIER";
    fewTangents.outTangents = "1 2";
    Sampler fewNames;
    fewNames.interpolations = "LINEAR LINEAR";
    // The stride itself fits an int, but three tuples of it make 6,000,000,000 values, which is
    // past the range of a 32-bit int.
    Sampler hugeStride;
    hugeStride.stride = 2000000000;
    const Case cases[] = {{"INPUT without OUTPUT", noOutput},  {"OUTPUT count below the keys", shortOutput},
                          {"more values than announced", longOutput}, {"huge OUTPUT count", hugeOutput},
                          {"fewer tangents than keys", fewTangents},  {"fewer names than keys", fewNames},
                          {"huge stride", hugeStride}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // A property animation that cannot be read leaves the property unanimated;
        // the read goes on and succeeds.
        EXPECT_TRUE(ReadDocument(Document(kTranslatedNode, "", Library(c.sampler.Animation()))));
        // Either no curve or one without keys passes here, as Values gives an empty list for both;
        // a key loaded from part of the data fails.
        EXPECT_EQ(Values(Find("n")->LclTranslation.GetCurve(FirstLayer(mScene), "X")), std::vector<float>{});
    }
}

TEST_F(ColladaAnimation, MatricesBecomeTranslationRotationAndScaling)
{
    // The animation's own unit is the metre, the document's the centimetre: the
    // translation is converted, the scaling is not.
    Sampler matrices;
    matrices.target = "n/matrix";
    matrices.times = "0 1";
    // Matrices are written row by row, so the translation is the fourth number of the first three
    // rows. The second matrix scales by 2 and moves by (1, 0, 3) metres, which is 100 and 300 in
    // the document's centimetres.
    matrices.values = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1  2 0 0 1 0 2 0 0 0 0 2 3 0 0 0 1";
    matrices.stride = 16;
    const std::string node = "<node id=\"n\"><matrix sid=\"matrix\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix></node>";
    ASSERT_TRUE(ReadDocument(Document(node, "<unit meter=\"0.01\" name=\"centimeter\"/>",
                                      Library(matrices.Animation("<asset><unit meter=\"1\"/></asset>")))));
    DezNode* n = Find("n");
    DezAnimLayer* layer = FirstLayer(mScene);
    EXPECT_EQ(Values(n->LclTranslation.GetCurve(layer, "X")), (std::vector<float>{0, 100}));
    EXPECT_EQ(Values(n->LclTranslation.GetCurve(layer, "Z")), (std::vector<float>{0, 300}));
    EXPECT_EQ(Values(n->LclScaling.GetCurve(layer, "Y")), (std::vector<float>{1, 2}));
    EXPECT_EQ(Values(n->LclRotation.GetCurve(layer, "Z")), (std::vector<float>{0, 0}));
    EXPECT_EQ(n->LclTranslation.GetCurve(layer, "X")->KeyGetInterpolation(1), Def::eInterpolationLinear);

    // Times out of order: a key at a time already keyed replaces it, an earlier one
    // goes between; each key stays a linear key of its own.
    TearDown();
    SetUp();
    // The five matrices move X by 1 to 5 in the order given. Time 1 comes twice, so 3 takes the
    // place of 2, and the 5 at 0.5 goes in after the first key: 1, 5, 3, 4 at 0, 0.5, 1 and 2
    // seconds.
    matrices.times = "0 1 1 2 0.5";
    matrices.values = "1 0 0 1 0 1 0 0 0 0 1 0 0 0 0 1  1 0 0 2 0 1 0 0 0 0 1 0 0 0 0 1  "
                      "1 0 0 3 0 1 0 0 0 0 1 0 0 0 0 1  1 0 0 4 0 1 0 0 0 0 1 0 0 0 0 1  "
                      "1 0 0 5 0 1 0 0 0 0 1 0 0 0 0 1";
    ASSERT_TRUE(ReadDocument(Document(node, "", Library(matrices.Animation()))));
    layer = FirstLayer(mScene);
    DezAnimCurve* x = Find("n")->LclTranslation.GetCurve(layer, "X");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(Values(x), (std::vector<float>{1, 5, 3, 4}));
    const double times[] = {0.0, 0.5, 1.0, 2.0};
    for (int k = 0; k < x->KeyGetCount(); ++k)
    {
        EXPECT_EQ(x->KeyGetTime(k).GetSecondDouble(), times[k]) << k;
        EXPECT_EQ(x->KeyGetInterpolation(k), Def::eInterpolationLinear) << k;
        EXPECT_EQ(x->KeyGetTangentMode(k, true), Def::eTangentAuto) << k;
    }
    // Changing one key leaves the others as they were.
    x->KeySetInterpolation(1, Def::eInterpolationConstant);
    // Keys can share one attribute record, as the next test checks, and a change written straight
    // into it would show in the others. So the checks cover keys 0 and 3, and also the property of
    // keys 1 and 2 that was not set.
    x->KeySetTangentMode(2, Def::eTangentUser);
    EXPECT_EQ(x->KeyGetInterpolation(0), Def::eInterpolationLinear);
    EXPECT_EQ(x->KeyGetInterpolation(2), Def::eInterpolationLinear);
    EXPECT_EQ(x->KeyGetInterpolation(3), Def::eInterpolationLinear);
    EXPECT_EQ(x->KeyGetTangentMode(1, true), Def::eTangentAuto);
    EXPECT_EQ(x->KeyGetTangentMode(3, true), Def::eTangentAuto);

    // A matrix sampler that does not hold one matrix per key, or one interpolation name
    // per key, fails the read; names of any kind read as linear keys.
    struct Case
    {
        const char* outputCount;
        const char* interpolations;
        bool read;
    };
    // Five keys are read throughout, so 3 announced matrices, four names or six names fail. In the
    // last two rows line ends, tabs and double blanks part the names, and one name is the letter é
    // in UTF-8, yet they still count as five.
    const Case cases[] = {{"3", "", false},
                          {"", "LINEAR STEP BEZIER LINEAR", false},
                          {"", "LINEAR STEP BEZIER LINEAR LINEAR LINEAR", false},
                          {"", "LINEAR\nSTEP BEZIER  LINEAR HERMITE", true},
                          {"", "\tLINEAR\r\nSTEP\tBEZIER \xC3\xA9 HERMITE ", true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.outputCount) + "/" + c.interpolations);
        TearDown();
        SetUp();
        // Both are set for every case because the sampler is carried over from one to the next. An
        // empty outputCount means the right count, and empty interpolations leave the names out.
        matrices.outputCount = c.outputCount;
        matrices.interpolations = c.interpolations;
        EXPECT_EQ(ReadDocument(Document(node, "", Library(matrices.Animation()))), c.read);
        if (!c.read)
        {
            EXPECT_STREQ(mStatus.GetErrorString(), "Corrupted data structure");
            continue;
        }
        x = Find("n")->LclTranslation.GetCurve(FirstLayer(mScene), "X");
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(Values(x), (std::vector<float>{1, 5, 3, 4}));
        for (int k = 0; k < x->KeyGetCount(); ++k)
            EXPECT_EQ(x->KeyGetInterpolation(k), Def::eInterpolationLinear) << k;
    }
}

// Keys given in time order are stored without zero-filling their storage first; keys out
// of order take the general storage. Both must give the same curves, key for key.
TEST_F(ColladaAnimation, KeysInTimeOrderAreTheKeysReadOutOfOrder)
{
    struct Case
    {
        const char* name;
        Sampler inOrder;
        Sampler shuffled;
    };
    Sampler kinds;
    kinds.times = "0 1 2 3";
    kinds.values = "0 4 10 2";
    kinds.interpolations = "LINEAR STEP LINEAR STEP";
    Sampler kindsShuffled = kinds;
    // The same four keys in another order. A time, its value and its name must move together: 3
    // goes to second place and takes its 2 and its STEP along.
    kindsShuffled.times = "0 3 1 2";
    kindsShuffled.values = "0 2 4 10";
    kindsShuffled.interpolations = "LINEAR STEP STEP LINEAR";
    Sampler matrices;
    matrices.target = "n/matrix";
    matrices.stride = 16;
    matrices.times = "0 0.5 1";
    // A move by (1, 2, 3), a quarter turn about Z with a move by (4, 5, 6), and a scaling by 2
    // with a move by (7, 8, 9), so translation, rotation and scaling all change between keys. Each
    // text ends in a blank, so that they can be joined as they are.
    const std::string m[] = {"1 0 0 1 0 1 0 2 0 0 1 3 0 0 0 1 ", "0 -1 0 4 1 0 0 5 0 0 1 6 0 0 0 1 ",
                             "2 0 0 7 0 2 0 8 0 0 2 9 0 0 0 1 "};
    matrices.values = m[0] + m[1] + m[2];
    Sampler matricesShuffled = matrices;
    matricesShuffled.times = "1 0 0.5";
    matricesShuffled.values = m[2] + m[0] + m[1];
    // Enough keys to fill more than one block of key storage.
    Sampler many;
    Sampler manyShuffled;
    for (int k = 0; k < 100; ++k)
    {
        // For k from 0 to 49 this gives 0, 2 ... 98, and from 50 to 99 it gives 1, 3 ... 99, so
        // each time comes once. The value follows from the time and not from the position: time 5
        // has 25 % 17 = 8 in both samplers.
        const int j = k < 50 ? 2 * k : 2 * (k - 50) + 1; // the even keys, then the odd ones
        many.times += (k ? " " : "") + std::to_string(k);
        many.values += (k ? " " : "") + std::to_string(k * k % 17);
        manyShuffled.times += (k ? " " : "") + std::to_string(j);
        manyShuffled.values += (k ? " " : "") + std::to_string(j * j % 17);
    }
    // Matrix keys enough to go in as one run after the first, against the same keys
    // given last to first, each added before the others.
    Sampler manyMatrices = matrices;
    Sampler manyMatricesReversed = matrices;
    manyMatrices.times.clear();
    manyMatrices.values.clear();
    manyMatricesReversed.times.clear();
    manyMatricesReversed.values.clear();
    for (int k = 0; k < 100; ++k)
    {
        // The matrix goes by the time here too: time 99 gets m[0], as 99 % 3 is 0, at k = 0 in the
        // reversed sampler and at k = 99 in the ordered one.
        const int j = 99 - k;
        manyMatrices.times += (k ? " " : "") + std::to_string(k);
        manyMatrices.values += m[k % 3];
        manyMatricesReversed.times += (k ? " " : "") + std::to_string(j);
        manyMatricesReversed.values += m[j % 3];
    }
    const Case cases[] = {{"LINEAR and STEP keys", kinds, kindsShuffled},
                          {"matrices", matrices, matricesShuffled},
                          {"100 keys", many, manyShuffled},
                          {"100 matrices", manyMatrices, manyMatricesReversed}};
    using Key = std::tuple<long long, float, int, int, int, float, float>;
    // Whether every key of every curve read shares the attribute record of its curve's
    // first key, as keys appended in time order do.
    bool sharing = true;
    // Reads a sampler into a fresh scene and copies its keys out. The result holds plain numbers
    // and no pointers, so it outlives the scene, which the next call tears down.
    auto read = [&](const Sampler& sampler) {
        TearDown();
        SetUp();
        const std::string node = "<node id=\"n\"><matrix sid=\"matrix\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>"
                                 "<translate sid=\"translate\">0 0 0</translate></node>";
        // This is an EXPECT because a googletest ASSERT returns without a value, which a lambda
        // that returns curves cannot do.
        EXPECT_TRUE(ReadDocument(Document(sampler.target == "n/matrix" ? node : kTranslatedNode, "",
                                          Library(sampler.Animation()))));
        std::vector<std::vector<Key>> curves;
        DezNode* n = Find("n");
        // Gives nine lists in a fixed order, with an empty one for a missing curve, so that the
        // lists of two reads can be compared place by place. The first is translation X.
        for (DezPropertyT<DezDouble3>* property : {&n->LclTranslation, &n->LclRotation, &n->LclScaling})
            for (const char* channel : {"X", "Y", "Z"})
            {
                DezAnimCurve* curve = property->GetCurve(FirstLayer(mScene), channel);
                std::vector<Key> keys;
                KFCurve* engine = curve ? curve->GetKFCurve() : nullptr;
                for (int k = 0; curve && k < curve->KeyGetCount(); ++k)
                {
                    // The time is taken as an integer and not as seconds, and the tuples are
                    // compared without a tolerance: both ways of storing must agree exactly.
                    keys.emplace_back(curve->KeyGetTime(k).Get(), curve->KeyGetValue(k), curve->KeyGetInterpolation(k),
                                      curve->KeyGetTangentMode(k, true), curve->KeyGetConstantMode(k),
                                      curve->KeyGetLeftDerivative(k), curve->KeyGetRightDerivative(k));
                    sharing = sharing && engine &&
                              engine->InternalPriKeyAttrGetPtr(k) == engine->InternalPriKeyAttrGetPtr(0);
                }
                curves.push_back(keys);
            }
        return curves;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The flag is reset before the read in time order and looked at before the shuffled read,
        // which runs through the same flag and whose keys need not share a record.
        sharing = true;
        const auto inOrder = read(c.inOrder);
        // Two reads that found nothing would be equal as well, so translation X, which all the
        // cases animate, must hold keys.
        ASSERT_FALSE(inOrder[0].empty());
        if (c.inOrder.target == "n/matrix")
        {
            EXPECT_TRUE(sharing);
        }
        EXPECT_EQ(inOrder, read(c.shuffled));
    }
}

TEST_F(ColladaAnimation, TargetsLayersAndOffsets)
{
    // Two animations on one target in one layer: the later one's keys replace the
    // earlier one's. One animation with two channels: each target gets its own
    // sampler. A clip puts its animation into a stack of its own.
    Sampler first;
    first.id = "first";
    Sampler second;
    second.id = "second";
    // Two keys against the first sampler's three: if the keys were merged and not replaced, the 10
    // at 2 seconds would stay as a third key.
    second.times = "0 1";
    second.values = "7 8";
    Sampler y;
    y.id = "y";
    y.target = "n/translate.Y";
    y.values = "1 2 3";
    Sampler z;
    z.id = "z";
    z.target = "n/translate.Z";
    z.values = "5 6 7";
    const std::string both = "<animation id=\"yz\">" + y.Sources() + z.Sources() + y.SamplerAndChannel() +
                             z.SamplerAndChannel() + "</animation>";
    Sampler rotation;
    rotation.id = "r";
    rotation.target = "n/rotateZ.ANGLE";
    rotation.values = "0 90 180";
    // The clip names the animation by its id, "r", and not the sampler "r-s". Library puts the
    // clips first, so the name refers to something further on in the document.
    const std::string clips = "<library_animation_clips><animation_clip id=\"spin\">"
                              "<instance_animation url=\"#r\"/></animation_clip></library_animation_clips>";
    // The origin is read after the translation (transforms are walked from the last).
    const std::string node = "<node id=\"n\"><translate sid=\"origin\">1 0 0</translate>"
                             "<translate sid=\"translate\">0 0 0</translate><rotate sid=\"rotateZ\">0 0 1 0</rotate>"
                             "</node>";
    ASSERT_TRUE(ReadDocument(
        Document(node, "", Library(first.Animation() + second.Animation() + both + rotation.Animation(), clips))));
    DezNode* n = Find("n");
    DezAnimLayer* layer = FirstLayer(mScene, "Take 001");
    // These are the second sampler's 7 and 8 with the origin's X of 1 added. The origin is 0 in Y
    // and Z, so those curves keep their numbers.
    EXPECT_EQ(Values(n->LclTranslation.GetCurve(layer, "X")), (std::vector<float>{8, 9}));
    EXPECT_EQ(Values(n->LclTranslation.GetCurve(layer, "Y")), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(Values(n->LclTranslation.GetCurve(layer, "Z")), (std::vector<float>{5, 6, 7}));
    // The rotation belongs to the clip's stack, so this layer must have no curve for it at all.
    // Values would let an empty curve pass, hence the comparison with nullptr.
    EXPECT_EQ(n->LclRotation.GetCurve(layer, "Z"), nullptr);
    EXPECT_EQ(Values(n->LclRotation.GetCurve(FirstLayer(mScene, "spin"), "Z")), (std::vector<float>{0, 90, 180}));
}

namespace
{

DezAnimLayer* AddStack(DezScene* scene)
{
    DezAnimStack* stack = DezAnimStack::Create(scene, "Take");
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "Base");
    // Ties the layer to the stack, through which FirstLayer looks for it.
    stack->AddMember(layer);
    return layer;
}

// Keys at 0, 1 and 2 seconds with the given values and interpolations.
void SetKeys(DezAnimCurve* curve, const std::vector<float>& values, const std::vector<Def::EInterpolationType>& kinds)
{
    curve->KeyModifyBegin();
    // The position in the list is the time in seconds. The kinds are read by the same index, so
    // there must be at least as many of them as values.
    for (size_t k = 0; k < values.size(); ++k)
    {
        DezTime time;
        time.SetSecondDouble(static_cast<double>(k));
        const int index = curve->KeyAdd(time);
        // The 1.5 is the slope leaving the key; the tests below work out their expected slopes and
        // tangent points from it.
        curve->KeySet(index, time, values[k], kinds[k], Def::eTangentUser, 1.5f, -0.5f);
    }
    curve->KeyModifyEnd();
}

} // namespace

TEST_F(ColladaAnimation, SingleKeyCurvesAreNotWritten)
{
    DezAnimLayer* layer = AddStack(mScene);
    DezNode* n = DezNode::Create(mScene, "n");
    mScene->GetRootNode()->AddChild(n);
    SetKeys(n->LclTranslation.GetCurve(layer, "X", true), {3}, {Def::eInterpolationLinear});
    const std::string text = WriteDocument();
    // Two searches are needed, as "<animation" does not occur in "<library_animations": the first
    // rules out animations, the second an empty library around them.
    EXPECT_EQ(text.find("<animation"), std::string::npos) << text;
    EXPECT_EQ(text.find("library_animations"), std::string::npos);
}

TEST_F(ColladaAnimation, CurvesWrittenAndReadBack)
{
    DezAnimLayer* layer = AddStack(mScene);
    DezNode* n = DezNode::Create(mScene, "n");
    mScene->GetRootNode()->AddChild(n);
    // One key of each kind, to see all three names written. The single cubic key is enough for the
    // curve to get tangent sources.
    SetKeys(n->LclTranslation.GetCurve(layer, "X", true), {0, 4, 10},
            {Def::eInterpolationCubic, Def::eInterpolationLinear, Def::eInterpolationConstant});
    SetKeys(n->LclRotation.GetCurve(layer, "Y", true), {0, 30, 60},
            {Def::eInterpolationLinear, Def::eInterpolationLinear, Def::eInterpolationLinear});
    const std::string text = WriteDocument();
    EXPECT_NE(text.find("<channel source=\"#n-translate.X\" target=\"n/translate.X\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("<channel source=\"#n-rotateY.ANGLE\" target=\"n/rotateY.ANGLE\"/>"), std::string::npos);
    EXPECT_EQ(Between(text, "id=\"n-translate.X-interpolation-array\" count=\"3\">", "<"), "BEZIER LINEAR STEP");
    // Linear keys only: no tangent sources.
    EXPECT_NE(text.find("n-translate.X-intan"), std::string::npos);
    EXPECT_EQ(text.find("n-rotateY.ANGLE-intan"), std::string::npos);

    ASSERT_TRUE(ReadFileIntoNewScene(Path("out.dae"))) << mStatus.GetErrorString();
    // The file was read into a new scene, so the node and layer made above are not used from here
    // on and everything is looked up again.
    DezNode* back = Find("n");
    DezAnimCurve* x = back->LclTranslation.GetCurve(FirstLayer(mScene), "X");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(Values(x), (std::vector<float>{0, 4, 10}));
    EXPECT_EQ(x->KeyGetInterpolation(0), Def::eInterpolationCubic);
    EXPECT_EQ(x->KeyGetInterpolation(1), Def::eInterpolationLinear);
    EXPECT_EQ(x->KeyGetInterpolation(2), Def::eInterpolationConstant);
    // Slopes travel as tangent points written to six decimals.
    EXPECT_NEAR(x->KeyGetRightDerivative(0), 1.5, 1e-5);
    EXPECT_NEAR(x->KeyGetTime(1).GetSecondDouble(), 1.0, 1e-6);
    EXPECT_EQ(Values(back->LclRotation.GetCurve(FirstLayer(mScene), "Y")), (std::vector<float>{0, 30, 60}));
}

TEST_F(ColladaAnimation, SingleMatrixModeSamplesTheLocalMatrix)
{
    DezAnimLayer* layer = AddStack(mScene);
    DezNode* parent = DezNode::Create(mScene, "parent");
    DezNode* n = DezNode::Create(mScene, "n");
    mScene->GetRootNode()->AddChild(parent);
    parent->AddChild(n);
    // The parent stands at 5 in Z, so a sampled global matrix would show 5 in the child's Z curve.
    // The zeros expected at the end show that the matrix is the local one.
    parent->LclTranslation.Set(DezDouble3(0, 0, 5));
    SetKeys(n->LclTranslation.GetCurve(layer, "X", true), {0, 3},
            {Def::eInterpolationLinear, Def::eInterpolationLinear});
    FillColladaWriterIOSettings(*mSettings);
    DezWriterCollada writer(*mManager, 8, mStatus);
    writer.SetIOSettings(mSettings);
    std::string path = Path("out.dae");
    ASSERT_TRUE(writer.FileCreate(path.data()));
    ASSERT_TRUE(writer.Write(mScene));
    writer.FileClose();
    const std::string text = ReadText(path);
    EXPECT_NE(text.find("<animation id=\"n-anim\" name=\"n\">"), std::string::npos) << text;
    EXPECT_NE(text.find("<channel source=\"#n-Matrix-animation-transform\" target=\"n/matrix\"/>"),
              std::string::npos);
    // The curve is sampled and not copied: two keys one second apart become 31, which is 30 steps
    // and both ends. Key 15 is then halfway, at 3 × 15 / 30 = 1.5.
    EXPECT_NE(text.find("<float_array id=\"n-Matrix-animation-input-array\" count=\"31\">"), std::string::npos);
    EXPECT_EQ(text.find("parent-anim"), std::string::npos);

    ASSERT_TRUE(ReadFileIntoNewScene(path)) << mStatus.GetErrorString();
    const std::vector<float> x = Values(Find("n")->LclTranslation.GetCurve(FirstLayer(mScene), "X"));
    ASSERT_EQ(x.size(), 31u);
    EXPECT_NEAR(x[15], 1.5, 1e-5);
    EXPECT_NEAR(x[30], 3.0, 1e-5);
    EXPECT_EQ(Values(Find("n")->LclTranslation.GetCurve(FirstLayer(mScene), "Z")), std::vector<float>(31, 0.0f));
}

TEST_F(ColladaAnimation, AnimatedTopNodesGoIntoAFrameUnlessTheDocumentIsInMetres)
{
    struct Case
    {
        double centimetresPerUnit;
        bool singleMatrix;
        const char* tops; ///< the ids of the visual scene's nodes
    };
    // The frame would take the id "mover-unit_frame", which the third top node already has, hence
    // the 1 at its end. At 100 centimetres a unit the document is in metres and "mover" itself
    // stays on top.
    const Case cases[] = {
        {1.0, true, "mover-unit_frame1 still mover-unit_frame"},
        {1.0, false, "mover-unit_frame1 still mover-unit_frame"},
        {2.54, true, "mover-unit_frame1 still mover-unit_frame"},
        {100.0, true, "mover still mover-unit_frame"},
        {100.0, false, "mover still mover-unit_frame"},
    };
    const std::vector<Def::EInterpolationType> linear(2, Def::eInterpolationLinear);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.centimetresPerUnit) + (c.singleMatrix ? " matrix" : " decomposed"));
        TearDown();
        SetUp();
        mScene->GetGlobalSettings()->SetSystemUnit(DezSystemUnit(c.centimetresPerUnit));
        DezAnimLayer* layer = AddStack(mScene);
        auto add = [&](const char* name, DezNode* parent) {
            DezNode* node = DezNode::Create(mScene, name);
            parent->AddChild(node);
            return node;
        };
        // A moving top node with a child; a still top node with a moving child (not
        // a top node: it stays where it is); a still top node whose name is the id the
        // frame would take first.
        DezNode* mover = add("mover", mScene->GetRootNode());
        add("rider", mover)->LclTranslation.Set(DezDouble3(0, 0, 1));
        // The inner call runs first, so "still" becomes the second top node before "arm" goes
        // under it. The expected ids and the children read back rely on this order.
        DezNode* arm = add("arm", add("still", mScene->GetRootNode()));
        add("mover-unit_frame", mScene->GetRootNode());
        SetKeys(mover->LclTranslation.GetCurve(layer, "X", true), {0, 4}, linear);
        SetKeys(arm->LclTranslation.GetCurve(layer, "Y", true), {0, 2}, linear);
        FillColladaWriterIOSettings(*mSettings);
        // Set after the settings are filled, so that the case's own choice stands.
        mSettings->SetBoolProp("Export|AdvOptGrp|Collada|SingleMatrix", c.singleMatrix);
        DezWriterCollada writer(*mManager, 8, mStatus);
        writer.SetIOSettings(mSettings);
        std::string path = Path("out.dae");
        ASSERT_TRUE(writer.FileCreate(path.data()));
        ASSERT_TRUE(writer.Write(mScene)) << mStatus.GetErrorString();
        writer.FileClose();

        xmlDoc* document = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
        ASSERT_NE(document, nullptr);
        // The element lists hold pointers into the libxml2 tree, so the document may be freed only
        // after their last use. The ids are copied into strings.
        std::vector<xmlNode*> elements;
        RecursiveSearchElement(xmlDocGetRootElement(document), "node", elements);
        std::set<std::string> ids;
        // This goes through the nodes at every depth, not just the top ones. The insertion tells
        // whether an id is new, so a repeated one fails and is named in the message.
        for (xmlNode* element : elements)
            EXPECT_TRUE(ids.insert(DAE_GetElementAttributeValue(element, "id").Buffer()).second)
                << DAE_GetElementAttributeValue(element, "id").Buffer();
        xmlNode* visualScene = DAE_FindChildElementByTag(
            DAE_FindChildElementByTag(xmlDocGetRootElement(document), "library_visual_scenes"),
            "visual_scene");
        std::vector<xmlNode*> tops;
        findChildrenByType(visualScene, "node", tops);
        std::string topIds;
        for (xmlNode* top : tops)
            topIds +=
                std::string(topIds.empty() ? "" : " ") + DAE_GetElementAttributeValue(top, "id").Buffer();
        EXPECT_EQ(topIds, c.tops);
        std::vector<xmlNode*> marks;
        RecursiveSearchElement(visualScene, kDAE_UnitFrameMark, marks);
        // Whether there is a frame is read from the first top node's id, which has just been
        // compared with the expected ids. One moving top node makes one frame, so there is one
        // mark or none.
        const bool framed = DAE_CompareAttributeValue(tops[0], "id", "mover-unit_frame1");
        ASSERT_EQ(marks.size(), framed ? 1u : 0u);
        if (framed)
        {
            // An identity matrix, the moving node with its own transform, our mark.
            xmlNode* frame = tops[0];
            DezAMatrix matrix;
            // Moves the matrix off the identity first, so that a read that leaves it untouched
            // cannot pass for one that found an identity matrix.
            matrix.SetT(DezVector4(1, 1, 1));
            ASSERT_TRUE(DAE_GetElementContent(DAE_FindChildElementByTag(frame, "matrix"), matrix));
            EXPECT_EQ(matrix.Compare(DezAMatrix(), 0.0), 0);
            xmlNode* inner = DAE_FindChildElementByTag(frame, "node");
            EXPECT_TRUE(DAE_CompareAttributeValue(inner, "name", "mover"));
            EXPECT_NE(DAE_FindChildElementByTag(inner, c.singleMatrix ? "matrix" : "translate"), nullptr);
            EXPECT_EQ(marks[0]->parent->parent->parent, frame);
            EXPECT_TRUE(DAE_CompareAttributeValue(marks[0]->parent, "profile", "DEZ"));
        }
        xmlFreeDoc(document);

        // Read back: the frame is gone, the nodes and keys are as written.
        ASSERT_TRUE(ReadFileIntoNewScene(path)) << mStatus.GetErrorString();
        DezNode* root = mScene->GetRootNode();
        ASSERT_EQ(root->GetChildCount(), 3);
        EXPECT_STREQ(root->GetChild(0)->GetName(), "mover");
        EXPECT_STREQ(root->GetChild(0)->GetChild(0)->GetName(), "rider");
        EXPECT_STREQ(root->GetChild(1)->GetName(), "still");
        EXPECT_STREQ(root->GetChild(2)->GetName(), "mover-unit_frame");
        // The single matrix way writes sampled keys and the other way the two set here, so the
        // number of keys differs from case to case and just the ends are compared.
        const std::vector<float> x =
            Values(root->GetChild(0)->LclTranslation.GetCurve(FirstLayer(mScene), "X"));
        ASSERT_FALSE(x.empty());
        EXPECT_NEAR(x.front(), 0.0, 1e-5);
        EXPECT_NEAR(x.back(), 4.0, 1e-5);
        // "mover" moves along X alone, so the Z of "rider" is its own 1; a scaling or a shift in Z
        // left over from the frame would show here.
        EXPECT_NEAR(Find("rider")->EvaluateGlobalTransform(DezTime()).GetT()[2], 1.0, 1e-5);
    }
}

TEST_F(ColladaAnimation, LightCameraAndMorphWeightCurves)
{
    DezAnimLayer* layer = AddStack(mScene);
    const std::vector<Def::EInterpolationType> cubic(2, Def::eInterpolationCubic);

    DezNode* lamp = DezNode::Create(mScene, "lamp");
    mScene->GetRootNode()->AddChild(lamp);
    DezLight* light = DezLight::Create(mScene, "");
    lamp->SetNodeAttribute(light);
    SetKeys(light->Intensity.GetCurve(layer, true), {100, 50}, cubic);

    DezNode* eye = DezNode::Create(mScene, "eye");
    mScene->GetRootNode()->AddChild(eye);
    DezCamera* camera = DezCamera::Create(mScene, "lens");
    camera->SetApertureMode(DezCamera::eFocalLength);
    eye->SetNodeAttribute(camera);
    SetKeys(camera->FocalLength.GetCurve(layer, true), {35, 50}, cubic);

    DezNode* face = DezNode::Create(mScene, "face");
    mScene->GetRootNode()->AddChild(face);
    DezMesh* mesh = DezMesh::Create(mScene, "");
    // The weight needs a mesh to act on: one triangle, with a target shape of the same three
    // control points, as a shape's points are matched with the mesh's by index.
    mesh->InitControlPoints(3);
    mesh->BeginPolygon();
    for (int i = 0; i < 3; ++i)
        mesh->AddPolygon(i);
    mesh->EndPolygon();
    face->SetNodeAttribute(mesh);
    DezBlendShape* blendShape = DezBlendShape::Create(mScene, "");
    mesh->AddDeformer(blendShape);
    DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(mScene, "");
    blendShape->AddBlendShapeChannel(channel);
    DezShape* shape = DezShape::Create(mScene, "smile");
    shape->InitControlPoints(3);
    channel->AddTargetShape(shape);
    SetKeys(mesh->GetShapeChannel(0, 0, layer, true), {0, 100}, cubic);

    const std::string text = WriteDocument();
    EXPECT_NE(text.find("target=\"lamp-light/intensity\""), std::string::npos) << text;
    // The intensities are divided by 100, so 100 and 50 become 1 and 0.5. The text is compared as
    // it stands, and the two line ends before the first value are part of it.
    EXPECT_EQ(Between(text, "id=\"lamp-lib-intensity-animation-output-array\" count=\"2\">", "<"),
              "\n\n1.000000 0.500000");
    // Tangents are control points (time, value), their values divided like the
    // keys': the first key's out-handle lies a third of the span later and
    // 1.5 × 1/3 × 1 s / 100 higher; the last key's handle is on the key.
    EXPECT_EQ(Between(text, "id=\"lamp-lib-intensity-animation-outtan-array\" count=\"4\">", "<"),
              "0.333333 1.005000 1.000000 0.500000");
    // The keys were set on the focal length but the channel aims at the field of view, so the
    // values are converted on the way and a warning must tell of it.
    EXPECT_NE(text.find("target=\"lens/xfov\""), std::string::npos);
    EXPECT_NE(Notes().find("Warning: Camera Focal Length converted to Field Of View"), std::string::npos);
    EXPECT_NE(text.find("target=\"face-lib-morph-weights(Weight_0_0)\""), std::string::npos);
    // Weights are percentages in the scene and fractions in the document: 0 and 100 come out as 0
    // and 1.
    EXPECT_EQ(Between(text, "id=\"face-lib-morph-weights-animation-outputWeight_0_0-array\" count=\"2\">", "<"),
              "\n\n0.000000 1.000000");
}

TEST_F(ColladaAnimation, NodesFindTheirAnimationWhateverTheirIdsHold)
{
    // Only nodes whose id begins some target before a "/" look their targets up: ids
    // that hold a "/" or a "." or begin another id keep their curves, and a node that
    // no target names gets none.
    struct Case
    {
        const char* name;
        const char* id;
        const char* element;
        const char* target;
    };
    // The ids are easy to mistake for one another. "a/b/translate.X" also begins with "a/", the id
    // of "prefix"; "ab" begins with "a"; "v.w" holds a dot before the one that parts off ANGLE;
    // and "s/visibility" has no dot and names no element of its node.
    const Case cases[] = {
        {"slash", "a/b", "<translate sid=\"translate\">0 0 0</translate>", "a/b/translate.X"},
        {"prefix", "a", "<translate sid=\"translate\">0 0 0</translate>", "a/translate.Y"},
        {"longer", "ab", "<scale sid=\"scale\">1 1 1</scale>", "ab/scale.Z"},
        {"dotted", "v.w", "<rotate sid=\"rotateX\">1 0 0 0</rotate>", "v.w/rotateX.ANGLE"},
        {"shown", "s", "<translate sid=\"translate\">0 0 0</translate>", "s/visibility"},
        {"plain", "p", "<translate sid=\"translate\">0 0 0</translate>", nullptr},
    };
    std::string nodes, animations;
    int index = 0;
    for (const Case& c : cases)
    {
        nodes += std::string("<node id=\"") + c.id + "\" name=\"" + c.name + "\">" + c.element + "</node>";
        if (!c.target)
            continue;
        Sampler sampler;
        // The source ids are built from this one, so without the number the five animations would
        // share theirs.
        sampler.id = "anim" + std::to_string(index++);
        sampler.target = c.target;
        sampler.values = "0 1 0";
        animations += sampler.Animation();
    }
    ASSERT_TRUE(ReadDocument(Document(nodes, "", Library(animations))));
    DezAnimLayer* layer = FirstLayer(mScene);
    ASSERT_NE(layer, nullptr);
    const std::vector<float> keys{0, 1, 0};
    // Nodes are looked up by their names, which are kept free of slashes and dots, so that finding
    // them does not depend on what is being tested.
    EXPECT_EQ(Values(Find("slash")->LclTranslation.GetCurve(layer, "X")), keys);
    EXPECT_EQ(Values(Find("prefix")->LclTranslation.GetCurve(layer, "Y")), keys);
    // If "a/b/translate.X" were cut at its first slash, its keys could land on this node, whose id
    // is "a".
    EXPECT_EQ(Find("prefix")->LclTranslation.GetCurve(layer, "X"), nullptr);
    EXPECT_EQ(Values(Find("longer")->LclScaling.GetCurve(layer, "Z")), keys);
    EXPECT_EQ(Values(Find("dotted")->LclRotation.GetCurve(layer, "X")), keys);
    EXPECT_EQ(Values(Find("shown")->Visibility.GetCurve(layer, nullptr)), keys);
    DezNode* plain = Find("plain");
    // Not even an empty curve node may be there, and passing false keeps the question from making
    // one. The casts give both entries one type, which the braced list needs.
    for (DezProperty* property : {static_cast<DezProperty*>(&plain->LclTranslation),
                                  static_cast<DezProperty*>(&plain->Visibility)})
        EXPECT_EQ(property->GetCurveNode(layer, false), nullptr);
}
