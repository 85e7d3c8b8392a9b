// Node, shape-key and camera-key animation: sampling on the import road, curves
// built back on the export road, the thinning rule and the three sections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <span>

#include "converter/animextract.h"
#include "converter/animbuild.h"
#include "converter/converterstate.h"
#include "converter/nodeextract.h"
#include "converter/tests/scenefixture.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/objects/dezpropertyvalue.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deztakeinfo.h"

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;

namespace
{

DezTime Frame(double frame, double rate = 30.0)
{
    DezTime t;
    t.SetSecondDouble(frame / rate);
    return t;
}

struct AnimationTest : SceneFixture
{
    DezAnimLayer* Stack(const char* name)
    {
        DezAnimStack* stack = DezAnimStack::Create(mScene, name);
        DezAnimLayer* layer = DezAnimLayer::Create(mScene, "Base");
        stack->AddMember(layer);
        return layer;
    }
    // Linear keys (frame, value) on one channel of a property.
    static DezAnimCurve* Keys(DezProperty& property, DezAnimLayer* layer, const char* channel,
                              std::initializer_list<std::pair<double, double>> keys)
    {
        DezAnimCurve* curve = property.GetCurve(layer, property.GetName().Buffer(), channel, true);
        curve->KeyModifyBegin();
        for (auto [frame, value] : keys)
        {
            int index = curve->KeyAdd(Frame(frame));
            curve->KeySetValue(index, static_cast<float>(value));
            curve->KeySetInterpolation(index, DezAnimCurveDef::eInterpolationLinear);
        }
        curve->KeyModifyEnd();
        return curve;
    }
    static std::vector<std::string> Lines(const std::string& text, const std::string& prefix)
    {
        std::vector<std::string> lines;
        for (const std::string& line : split(text, "\n"))
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line);
        return lines;
    }
    DezBlendShape* Blend(DezMesh* mesh, int channels)
    {
        DezBlendShape* blend = DezBlendShape::Create(mScene, "blend");
        for (int c = 0; c < channels; ++c)
        {
            DezShape* shape = DezShape::Create(mScene, "target");
            shape->InitControlPoints(3);
            DezBlendShapeChannel* channel = DezBlendShapeChannel::Create(mScene, "channel");
            channel->AddTargetShape(shape);
            blend->AddBlendShapeChannel(channel);
        }
        mesh->AddDeformer(blend);
        return blend;
    }
};

} // namespace

// Frame counts and numbers, in seconds as doubles; spans that cannot be sampled.
TEST(FrameSpanTest, CountsAndFirstFrames)
{
    const DezTime period = Frame(1);
    struct Case
    {
        DezTime start, stop, period;
        bool ok;
        int32_t count, first;
    } cases[] = {
        {Frame(0), Frame(1), period, true, 2, 1},      // one frame length: both ends
        {Frame(0), Frame(0), period, true, 1, 1},      // empty span
        {Frame(0), Frame(9), period, true, 10, 1},     // frame 1 is time 0
        {Frame(-3), Frame(2), period, true, 6, -1},    // a take span keeps negative frames
        {Frame(0), Frame(2.6), period, true, 4, 1},    // not whole: rounded
        {Frame(0), Frame(1), DezTime(0), false, 0, 0}, // no period
        {Frame(0), Frame(1), DezTime(-5), false, 0, 0},
        {Frame(2), Frame(0), period, false, 0, 0},                  // stop before start
        {DezTime(0), DezTime(INT64_MAX), DezTime(1), false, 0, 0}, // count beyond 32 bits
    };
    for (const Case& c : cases)
    {
        int32_t count = -7, first = -7;
        EXPECT_EQ(frame_span(c.start, c.stop, c.period, count, first), c.ok) << c.stop.Get();
        if (c.ok)
        {
            EXPECT_EQ(count, c.count);
            EXPECT_EQ(first, c.first);
        }
    }
    // The last sample of a span that is not whole frames is the stop.
    EXPECT_EQ(sample_time(Frame(0), Frame(2.6), period, 3), Frame(2.6));
    EXPECT_EQ(sample_time(Frame(0), Frame(2.6), period, 2), Frame(2));
    // A span starting between frames: each sample is taken at the time of the frame it
    // is numbered with (frame_span's first frame - 1 + j), the first one raised to the start.
    int32_t count = 0, first = 0;
    ASSERT_TRUE(frame_span(Frame(1.25), Frame(5.75), period, count, first));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(sample_time(Frame(1.25), Frame(5.75), period, 0), Frame(1.25));
    for (int32_t j = 1; j + 1 < count; ++j)
        EXPECT_EQ(sample_time(Frame(1.25), Frame(5.75), period, j), Frame(first - 1 + j)) << j;
    EXPECT_EQ(sample_time(Frame(1.25), Frame(5.75), period, count - 1), Frame(5.75));
    EXPECT_EQ(sample_time(Frame(1.75), Frame(3), period, 1), Frame(3));
}

// The thinning rule, sample by sample: which keys each value gives.
TEST(KeyThinningTest, DecisionsPerSample)
{
    struct Case
    {
        const char* what;
        std::vector<double> values;
        double factor;
        const char* keys; // per sample: '.' none, 'k' key, 'e' extra key and key
    } cases[] = {
        {"constant", {2, 2, 2, 2, 2}, 0.001, "k...k"},
        {"jump at 3", {2, 2, 2, 5, 5, 5}, 0.001, "k..ek.k"},
        {"jump at 1", {2, 5, 5}, 0.001, "kkk"},
        {"near zero floor", {0, 0.00009, 0.00011, 0.00011}, 0.001, "k.kk"},
        {"drift from last key", {10, 10.015, 10.03, 10.045}, 0.001, "k.kk"},
        {"strict threshold", {0, 0.0001, 0.0001}, 0.001, "k.k"},
    };
    for (const Case& c : cases)
    {
        MyKeyThinning state;
        std::string got;
        const int32_t count = static_cast<int32_t>(c.values.size());
        for (int32_t k = 0; k < count; ++k)
        {
            MyKeyDecision d = decide_key(state, c.values[k], k, count, c.factor);
            got += d.extra ? 'e' : d.key ? 'k' : '.';
            if (d.extra)
                got += 'k';
            state.prev = c.values[k];
        }
        EXPECT_EQ(got, c.keys) << c.what;
    }
}

// Keys gathered and built in one pass give the curve that keys added one at a time
// give: times, values and every attribute, for plain and user-tangent keys, with keys
// out of order and a time given twice (the later key wins), on empty and keyed curves.
TEST_F(AnimationTest, CurveBuiltInOnePassEqualsKeysOneByOne)
{
    const std::vector<std::pair<double, double>> keys = {{0, 1.5}, {1, 2.25}, {2, -3}, {5, 4}, {3, 0.125},
                                                        {3, 7},  {9, 8},    {8, 0},  {10, 1e-7}};
    for (bool user_tangent : {false, true})
        for (bool keyed : {false, true})
        {
            DezAnimCurve* one_by_one = DezAnimCurve::Create(mScene, "one");
            DezAnimCurve* one_pass = DezAnimCurve::Create(mScene, "pass");
            MyCurveKeys gathered;
            for (DezAnimCurve* curve : {one_by_one, one_pass})
                if (keyed)
                {
                    curve->KeyModifyBegin();
                    curve->KeySetValue(curve->KeyAdd(Frame(4)), 9.0f);
                    curve->KeyModifyEnd();
                }
            for (auto [frame, value] : keys)
            {
                one_by_one->KeyModifyBegin();
                const int index = one_by_one->KeyAdd(Frame(frame));
                one_by_one->KeySetValue(index, static_cast<float>(value));
                one_by_one->KeySetInterpolation(index, DezAnimCurveDef::eInterpolationLinear);
                if (user_tangent)
                {
                    one_by_one->KeySetTangentMode(index, DezAnimCurveDef::eTangentUser);
                    one_by_one->KeySetBreak(index, true);
                }
                one_by_one->KeyModifyEnd();
                gathered.add(Frame(frame), value);
            }
            gathered.build(one_pass, user_tangent);
            ASSERT_EQ(one_pass->KeyGetCount(), one_by_one->KeyGetCount());
            for (int i = 0; i < one_pass->KeyGetCount(); ++i)
            {
                SCOPED_TRACE(::testing::Message() << "key " << i << " user " << user_tangent << " keyed " << keyed);
                EXPECT_EQ(one_pass->KeyGetTime(i), one_by_one->KeyGetTime(i));
                EXPECT_EQ(one_pass->KeyGetValue(i), one_by_one->KeyGetValue(i));
                EXPECT_EQ(one_pass->KeyGetInterpolation(i), one_by_one->KeyGetInterpolation(i));
                EXPECT_EQ(one_pass->KeyGetTangentMode(i, true), one_by_one->KeyGetTangentMode(i, true));
                EXPECT_EQ(one_pass->KeyGetBreak(i), one_by_one->KeyGetBreak(i));
                EXPECT_EQ(one_pass->KeyGetConstantMode(i), one_by_one->KeyGetConstantMode(i));
                EXPECT_EQ(one_pass->KeyGetLeftDerivative(i), one_by_one->KeyGetLeftDerivative(i));
                EXPECT_EQ(one_pass->KeyGetRightDerivative(i), one_by_one->KeyGetRightDerivative(i));
                EXPECT_EQ(one_pass->KeyGetRightTangentWeight(i), one_by_one->KeyGetRightTangentWeight(i));
                EXPECT_EQ(one_pass->KeyGetLeftTangentVelocity(i), one_by_one->KeyGetLeftTangentVelocity(i));
            }
            gathered.build(one_pass, user_tangent);
            EXPECT_EQ(one_pass->KeyGetCount(), one_by_one->KeyGetCount()) << "the keys were forgotten";
        }
}

// Two stacks; one bone is animated only in the second: the whole armature gets
// samples there, indices run stack by stack in key order, and an armature's
// samples are its bind pose.
TEST_F(AnimationTest, ArmaturesSampledTogetherPerStack)
{
    DezNode* top = Add("Rig", 'n');
    DezNode* hip = Add("Hip", 'b', top);
    DezNode* knee = Add("Knee", 'b', hip);
    Move(knee, 0, 0, 50);
    DezNode* prop = Add("Prop", 'n');
    DezAnimLayer* first = Stack("First");
    DezAnimLayer* second = Stack("Second");
    Keys(prop->LclTranslation, first, "X", {{0, 0}, {2, 100}});
    Keys(knee->LclRotation, second, "Z", {{0, 0}, {3, 90}});

    MyImportOptions options;
    options.import_animation = true;
    MyDictionaries d;
    const std::string text = Extract(mScene, options, &d);
    EXPECT_EQ(Lines(text, "[Node,3,PoseKey,"), (std::vector<std::string>{"[Node,3,PoseKey,First,0]"}));
    EXPECT_EQ(Lines(text, "[Node,0,PoseKey,"), (std::vector<std::string>{"[Node,0,PoseKey,Second,1]"}));
    EXPECT_EQ(Lines(text, "[Node,0.1,PoseKey,"), (std::vector<std::string>{"[Node,0.1,PoseKey,Second,2]"}));
    EXPECT_EQ(Lines(text, "[Node,0.2,PoseKey,"), (std::vector<std::string>{"[Node,0.2,PoseKey,Second,3]"}));
    EXPECT_EQ(text.find("Animation"), std::string::npos);
    ASSERT_EQ(d.sampled_pose_keys.size(), 4u);
    EXPECT_EQ(d.sampled_pose_keys.list(0).size(), 3u);
    ASSERT_EQ(d.sampled_pose_keys.list(3).size(), 4u);
    EXPECT_EQ(d.sampled_pose_keys.list(3)[3].frame, 4);
    // The prop moves 100 units = 1 text unit at frame 3 (position 2).
    EXPECT_NEAR(d.sampled_pose_keys.list(0)[2].matrix.GetT()[0], 1.0, 1e-9);
    EXPECT_NEAR(d.sampled_pose_keys.list(0)[1].matrix.GetT()[0], 0.5, 1e-6);
    // The knee turns 90 degrees about z by the last frame.
    EXPECT_NEAR(d.sampled_pose_keys.list(3)[3].matrix.GetR()[2], 90.0, 1e-6);
    // The armature's samples are its bind pose.
    const int bind = find_node_entry(d.nodes, "0", "BindPose")->value;
    for (const MyPoseKey& key : d.sampled_pose_keys.list(1))
        EXPECT_EQ(key.matrix, d.bind_poses[bind]);
    // Records: 21 fields, frames from 1.
    const auto records = Lines(text, "[PoseKey,3,");
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(split(records[0], ",").size(), 21u);
    EXPECT_EQ(records[2].rfind("[PoseKey,3,2,4,3,", 0), 0u);
}

// A matrix holding a NaN is stored as the scale matrix and never written "-nan";
// a text matrix with NaN reads back without a sign.
TEST_F(AnimationTest, NotANumberSamples)
{
    DezNode* node = Add("Bad", 'n');
    DezAnimLayer* layer = Stack("Take");
    Keys(node->LclTranslation, layer, "X", {{0, 0}, {1, 1}});
    node->LclScaling.Set(DezDouble3(std::nan(""), 1, 1));
    MyImportOptions options;
    options.import_animation = true;
    MyDictionaries d;
    const std::string text = Extract(mScene, options, &d);
    ASSERT_EQ(d.sampled_pose_keys.size(), 1u);
    for (const MyPoseKey& key : d.sampled_pose_keys.list(0))
        EXPECT_EQ(key.matrix, get_blender_pose(-1.0));
    EXPECT_EQ(text.find("-nan"), std::string::npos);

    MyTextWriter out;
    std::map<int, std::vector<MyPoseKey>> keys;
    keys[0].resize(1);
    keys[0][0].matrix.SetRow(0, DezVector4(-std::nan(""), 0, 0, 0));
    save_pose_key_dic(out, keys);
    EXPECT_EQ(out.text().rfind("[PoseKey,0,0,1,0,nan,", 0), 0u) << out.text();
    MyTextWriter from_block;
    MySampledPoseKeys sampled;
    ::new (sampled.add_stack(1, 1)) MyPoseKey(keys[0][0]);
    save_pose_key_dic(from_block, sampled);
    EXPECT_EQ(from_block.text(), out.text());
}

namespace
{

// Fills the list with samples of wide numbers (some of 300 digits), signed zeros,
// infinities and NaNs; frames from -3.
void RandomPoseKeys(std::mt19937_64& random, std::vector<MyPoseKey>& list)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double specials[] = {0.0,      -0.0,      1.0,          -1.0,          0.5e-6, -0.5e-6,
                               3.9999e9, -4e9,      4e9,          1e300,         -1e300, infinity,
                               -infinity, std::nan(""), -std::nan(""), tiny};
    for (size_t k = 0; k < list.size(); ++k)
    {
        list[k].frame = static_cast<int32_t>(k) - 3;
        double* e = list[k].matrix;
        for (int i = 0; i < 16; ++i)
        {
            const uint64_t pick = random();
            const int exponent = static_cast<int>(pick % 80) - 80;
            e[i] = pick % 4 == 0 ? specials[(pick >> 8) % std::size(specials)]
                                 : std::ldexp(static_cast<double>(pick >> 11), exponent);
            if (pick % 7 == 0)
                e[i] = -e[i];
        }
    }
}

// The lists' PoseKey records written field by field.
std::string PoseKeysFieldByField(const std::map<int, std::vector<MyPoseKey>>& keys)
{
    MyTextWriter expected;
    for (const auto& [index, list] : keys)
    {
        for (size_t k = 0; k < list.size(); ++k)
        {
            expected.begin("PoseKey").field_int(index).field_int(static_cast<long long>(k));
            expected.field_int(static_cast<long long>(list.size())).field_int(list[k].frame);
            const double* e = list[k].matrix;
            for (int i = 0; i < 16; ++i)
                expected.field_double(std::isnan(e[i]) ? std::numeric_limits<double>::quiet_NaN() : e[i]);
            expected.end();
        }
        expected.blank();
    }
    return expected.text();
}

} // namespace

// The PoseKey records, written in place, read as the same records written field by
// field: positions passing 9, 99 and 999, wide numbers (some of 300 digits), signed
// zeros, infinities and NaNs, over more than one of the writer's blocks.
TEST(PoseKeyText, InPlaceRecordsMatchFieldByField)
{
    std::map<int, std::vector<MyPoseKey>> keys;
    std::mt19937_64 random(83);
    for (int index : {0, 7, 123})
    {
        std::vector<MyPoseKey>& list = keys[index];
        list.resize(index == 7 ? 6000 : 12);
        RandomPoseKeys(random, list);
    }
    keys[9];

    MyTextWriter out;
    save_pose_key_dic(out, keys);
    ASSERT_GT(out.text().size(), size_t(1) << 20);
    EXPECT_TRUE(out.text() == PoseKeysFieldByField(keys));
    EXPECT_EQ(out.text().find("-nan"), std::string::npos);
}

// The sampled lists, one block per stack, written in index order as the same records
// written field by field: indices passing 9 and 99 across blocks, positions passing 999.
TEST(PoseKeyText, SampledBlocksMatchFieldByField)
{
    std::map<int, std::vector<MyPoseKey>> keys;
    std::mt19937_64 random(83);
    // Stacks of (lists, frames): 12 lists, then 108 short ones, then one long one.
    const std::pair<size_t, size_t> stacks[] = {{12, 12}, {108, 2}, {1, 6000}};
    MySampledPoseKeys sampled;
    int next = 0;
    for (const auto& [lists, frames] : stacks)
    {
        MyPoseKey* block = sampled.add_stack(lists, frames);
        for (size_t l = 0; l < lists; ++l, ++next)
        {
            std::vector<MyPoseKey>& list = keys[next];
            list.resize(frames);
            RandomPoseKeys(random, list);
            for (size_t k = 0; k < frames; ++k)
                ::new (block + l * frames + k) MyPoseKey(list[k]);
        }
    }
    ASSERT_EQ(sampled.size(), 121u);
    EXPECT_EQ(sampled.list(120).size(), 6000u);
    EXPECT_TRUE(sampled.list(121).empty());
    EXPECT_EQ(sampled.add_stack(0, 5), nullptr);
    EXPECT_EQ(sampled.size(), 121u);

    // A copy holds lists of its own.
    const MySampledPoseKeys copy = sampled;
    sampled.clear();
    EXPECT_EQ(sampled.size(), 0u);
    MyTextWriter out;
    save_pose_key_dic(out, copy);
    ASSERT_GT(out.text().size(), size_t(1) << 20);
    EXPECT_TRUE(out.text() == PoseKeysFieldByField(keys));
}

// Sampled nodes come back as linear keys on the nine "Lcl" curves, one stack per
// stack position, with and without thinning.
TEST_F(AnimationTest, PoseKeysBackToCurves)
{
    DezNode* node = Add("Mover", 'n');
    DezAnimLayer* layer = Stack("Walk");
    Keys(node->LclTranslation, layer, "X", {{0, 0}, {4, 400}});
    MyImportOptions options;
    options.import_animation = true;
    const std::string text = Extract(mScene, options);

    for (bool simplify : {false, true})
    {
        MyExportOptions back;
        back.simplify = simplify;
        back.factor = 0.001;
        DezScene* scene = Build(text, back);
        ASSERT_EQ(scene->GetSrcObjectCount<DezAnimStack>(), 1);
        DezAnimStack* stack = scene->GetSrcObject<DezAnimStack>(0);
        EXPECT_STREQ(stack->GetName(), "Walk");
        DezAnimLayer* built = stack->GetSrcObject<DezAnimLayer>(0);
        ASSERT_TRUE(built);
        EXPECT_STREQ(built->GetName(), "Base Layer");
        DezNode* mover = scene->GetRootNode()->GetChild(0);
        DezAnimCurve* x = mover->LclTranslation.GetCurve(built, "Lcl Translation", "X", false);
        DezAnimCurve* sy = mover->LclScaling.GetCurve(built, "Lcl Scaling", "Y", false);
        ASSERT_TRUE(x && sy);
        // Steps of 100 are jumps at factor 0.001; constant scaling is thinned to its ends.
        EXPECT_EQ(x->KeyGetCount(), 5);
        EXPECT_EQ(sy->KeyGetCount(), simplify ? 2 : 5);
        EXPECT_FLOAT_EQ(x->KeyGetValue(x->KeyGetCount() - 1), 400.0f);
        EXPECT_EQ(x->KeyGetTime(x->KeyGetCount() - 1), Frame(4));
        EXPECT_EQ(x->KeyGetInterpolation(0), DezAnimCurveDef::eInterpolationLinear);
        EXPECT_NEAR(x->Evaluate(Frame(2)), 200.0, 1e-3);
    }
}

// Export: stacks are matched by position; parents' samples give local matrices;
// a parent list shorter than the child's falls back to the parent's bind pose.
TEST_F(AnimationTest, LocalKeysFromParentSamples)
{
    const std::string text =
        "[FrameRate,24.000000]\n"
        "[Hierarchy,0,EMPTY,Parent,-1]\n[Hierarchy,1,EMPTY,Child,0]\n"
        "[Node,0,BindPose,,0]\n[Node,0,PoseKey,A,0]\n"
        "[Node,1,BindPose,,1]\n[Node,1,PoseKey,B,1]\n[Node,1,PoseKey,A,2]\n"
        "[BindPose,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n"
        "[BindPose,1,1,0,0,0,0,1,0,0,0,0,1,0,1,0,0,1]\n"
        "[PoseKey,0,0,1,1,1,0,0,0,0,1,0,0,0,0,1,0,2,0,0,1]\n"
        "[PoseKey,1,0,2,1,1,0,0,0,0,1,0,0,0,0,1,0,3,0,0,1]\n"
        "[PoseKey,1,1,2,2,1,0,0,0,0,1,0,0,0,0,1,0,5,0,0,1]\n"
        "[PoseKey,1,7,2,3,1,0,0,0,0,1,0,0,0,0,1,0,9,0,0,1]\n" // outside the list: dropped
        "[PoseKey,2,0,1,1,1,0,0,0,0,1,0,0,0,0,1,0,4,0,0,1]\n";
    DezScene* scene = Build(text);
    // Position 0 is made by the parent, position 1 by the child's second record.
    ASSERT_EQ(scene->GetSrcObjectCount<DezAnimStack>(), 2);
    EXPECT_STREQ(scene->GetSrcObject<DezAnimStack>(0)->GetName(), "A");
    EXPECT_STREQ(scene->GetSrcObject<DezAnimStack>(1)->GetName(), "A");
    DezNode* child = scene->GetRootNode()->GetChild(0)->GetChild(0);
    ASSERT_TRUE(child);
    EXPECT_STREQ(child->GetName(), "Child");
    // Stack position 0 (named "A" by the parent) holds the child's "B" samples:
    // at sample 0 the parent's sample (x 2) is the reference, at sample 1 the
    // parent's list has ended and its bind pose (x 0) is.
    DezAnimLayer* a = scene->GetSrcObject<DezAnimStack>(0)->GetSrcObject<DezAnimLayer>(0);
    DezAnimCurve* x = child->LclTranslation.GetCurve(a, "Lcl Translation", "X", false);
    ASSERT_TRUE(x);
    ASSERT_EQ(x->KeyGetCount(), 2);
    EXPECT_FLOAT_EQ(x->KeyGetValue(0), 1.0f);
    EXPECT_FLOAT_EQ(x->KeyGetValue(1), 5.0f);
    EXPECT_EQ(x->KeyGetTime(1), Frame(1, 24.0));
    // Position 1: the parent has no samples there, so its bind pose.
    DezAnimLayer* b = scene->GetSrcObject<DezAnimStack>(1)->GetSrcObject<DezAnimLayer>(0);
    DezAnimCurve* x1 = child->LclTranslation.GetCurve(b, "Lcl Translation", "X", false);
    ASSERT_TRUE(x1);
    EXPECT_FLOAT_EQ(x1->KeyGetValue(0), 4.0f);
    // The root entry keys S × P.
    DezAnimCurve* px = scene->GetRootNode()->GetChild(0)->LclTranslation.GetCurve(a, "Lcl Translation", "X", false);
    ASSERT_TRUE(px);
    EXPECT_FLOAT_EQ(px->KeyGetValue(0), 200.0f);
}

// Shape keys: channels numbered over all blend shapes, a shared geometry sampled
// once, a mesh without channel curves gets no records; back, only the first blend
// shape's channels are keyed.
TEST_F(AnimationTest, ShapeKeysBothWays)
{
    DezMesh* mesh = Triangle("Face");
    DezBlendShape* first = Blend(mesh, 2);
    DezBlendShape* second = Blend(mesh, 3);
    DezAnimLayer* layer = Stack("Talk");
    Keys(first->GetBlendShapeChannel(1)->DeformPercent, layer, nullptr, {{0, 0}, {2, 50}});
    Keys(second->GetBlendShapeChannel(2)->DeformPercent, layer, nullptr, {{0, 100}, {2, 100}});
    // A node keyed over frames 0 to 2 gives the stack its span.
    Keys(Add("Clock", 'n')->LclTranslation, layer, "X", {{0, 0}, {2, 1}});
    DezNode* twin = Add("Twin", '-');
    twin->SetNodeAttribute(mesh);
    DezMesh* still = Triangle("Still");
    Blend(still, 1);

    MyImportOptions options;
    options.import_animation = true;
    const std::string text = Extract(mScene, options);
    EXPECT_EQ(Lines(text, "[ShapeKey,0,"),
              (std::vector<std::string>{"[ShapeKey,0,0,3,1,2,0.000000,5,1.000000]",
                                        "[ShapeKey,0,1,3,2,2,0.250000,5,1.000000]",
                                        "[ShapeKey,0,2,3,3,2,0.500000,5,1.000000]"}))
        << text;
    EXPECT_EQ(Lines(text, "[Node,2,ShapeKey"), (std::vector<std::string>{"[Node,2,ShapeKey,Talk,0]"}));
    EXPECT_EQ(Lines(text, "[ShapeKey,1,"), std::vector<std::string>{});

    // Back: the built mesh has one blend shape with the five channels.
    DezScene* scene = Build(text);
    DezAnimLayer* built = scene->GetSrcObject<DezAnimStack>(0)->GetSrcObject<DezAnimLayer>(0);
    DezMesh* face = nullptr;
    for (int i = 0; i < scene->GetRootNode()->GetChildCount(); ++i)
        if (std::string(scene->GetRootNode()->GetChild(i)->GetName()) == "Face")
            face = scene->GetRootNode()->GetChild(i)->GetMesh();
    ASSERT_TRUE(face);
    DezAnimCurve* channel2 = face->GetShapeChannel(0, 1, built, false);
    ASSERT_TRUE(channel2);
    EXPECT_EQ(channel2->KeyGetCount(), 3);
    EXPECT_FLOAT_EQ(channel2->KeyGetValue(2), 50.0f);
    EXPECT_TRUE(channel2->KeyGetTangentMode(2) & DezAnimCurveDef::eTangentUser);
    EXPECT_TRUE(channel2->KeyGetBreak(2));
    EXPECT_TRUE(face->GetShapeChannel(0, 4, built, false));
    EXPECT_FALSE(face->GetShapeChannel(0, 0, built, false));
}

// Shapes without keyed weights give no ShapeKey records (and their mesh no ShapeKey
// node record); keyed shapes keep one record per frame. A mesh keyed in one stack
// only keeps its records in every stack, since they are read back by position.
TEST_F(AnimationTest, ShapeKeysOnlyForKeyedShapes)
{
    struct Case
    {
        const char* name;
        bool still;      // a mesh whose channels have no keys (an empty curve, and none)
        bool keyed;      // a mesh whose second channel is keyed
        bool laterStack; // the keyed mesh's keys sit in a second stack only
        std::vector<std::string> nodeRecords, records;
    } cases[] = {
        {"static only", true, false, false, {}, {}},
        {"keyed only",
         false,
         true,
         false,
         {"ShapeKey,Talk,0]"},
         {"[ShapeKey,0,0,3,1,2,0.000000]", "[ShapeKey,0,1,3,2,2,0.250000]", "[ShapeKey,0,2,3,3,2,0.500000]"}},
        {"mix",
         true,
         true,
         false,
         {"ShapeKey,Talk,0]"},
         {"[ShapeKey,0,0,3,1,2,0.000000]", "[ShapeKey,0,1,3,2,2,0.250000]", "[ShapeKey,0,2,3,3,2,0.500000]"}},
        {"keyed in the second stack",
         true,
         true,
         true,
         {"ShapeKey,Talk,0]", "ShapeKey,Shout,1]"},
         {"[ShapeKey,0,0,3,1]", "[ShapeKey,0,1,3,2]", "[ShapeKey,0,2,3,3]", "[ShapeKey,1,0,3,1,2,0.000000]",
          "[ShapeKey,1,1,3,2,2,0.250000]", "[ShapeKey,1,2,3,3,2,0.500000]"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        DezAnimLayer* talk = Stack("Talk");
        DezAnimLayer* shout = c.laterStack ? Stack("Shout") : nullptr;
        // Nodes keyed over frames 0 to 2 give the stacks their spans.
        DezNode* clock = Add("Clock", 'n');
        Keys(clock->LclTranslation, talk, "X", {{0, 0}, {2, 1}});
        if (shout)
            Keys(clock->LclTranslation, shout, "X", {{0, 0}, {2, 1}});
        if (c.still)
        {
            DezBlendShape* blend = Blend(Triangle("Still"), 2);
            ASSERT_TRUE(blend->GetBlendShapeChannel(0)->DeformPercent.GetCurve(talk, true));
        }
        if (c.keyed)
        {
            DezBlendShape* blend = Blend(Triangle("Face"), 2);
            Keys(blend->GetBlendShapeChannel(1)->DeformPercent, shout ? shout : talk, nullptr, {{0, 0}, {2, 50}});
        }
        MyImportOptions options;
        options.import_animation = true;
        const std::string text = Extract(mScene, options);
        std::vector<std::string> nodeRecords;
        for (const std::string& line : Lines(text, "[Node,"))
            if (line.find(",ShapeKey,") != std::string::npos)
                nodeRecords.push_back(line.substr(line.find("ShapeKey,")));
        EXPECT_EQ(nodeRecords, c.nodeRecords) << text;
        EXPECT_EQ(Lines(text, "[ShapeKey,"), c.records) << text;
    }
}

// Channel numbers address the first blend shape only; pairs beyond the target
// count are dropped; a geometry already keyed in a stack is not keyed again.
TEST_F(AnimationTest, ShapeKeysKeyTheFirstBlendShape)
{
    DezMesh* mesh = Triangle("Face");
    Blend(mesh, 2);
    Blend(mesh, 3);
    MyHierarchyDic hierarchy{{"0", MyHierarchy{"MESH", "Face", "-1", {}}}, {"1", MyHierarchy{"MESH", "Twin", "-1", {}}}};
    MyNodeDic nodes;
    for (const char* key : {"0", "1"})
    {
        make_node(nodes, key, "Object", "", -1, MyContextObject{nullptr, mesh, -1});
        make_node(nodes, key, "ShapeKey", "Talk", 0, {});
    }
    std::map<int, std::vector<MyShapeKey>> keys;
    std::vector<std::pair<int32_t, double>> pairs;
    for (int32_t c = 1; c <= 7; ++c)
        pairs.emplace_back(c, 0.1 * c);
    keys[0] = {MyShapeKey{1, pairs}, MyShapeKey{2, pairs}};
    create_shape_key_dic(mScene, hierarchy, nodes, keys, false, 0.0);
    DezAnimLayer* layer = mScene->GetSrcObject<DezAnimStack>(0)->GetSrcObject<DezAnimLayer>(0);
    for (int c = 0; c < 2; ++c)
    {
        DezAnimCurve* curve = mesh->GetShapeChannel(0, c, layer, false);
        ASSERT_TRUE(curve);
        EXPECT_EQ(curve->KeyGetCount(), 2) << "keyed once for both entries";
        EXPECT_FLOAT_EQ(curve->KeyGetValue(0), 10.0f * (c + 1));
    }
    for (int c = 0; c < 3; ++c)
        EXPECT_FALSE(mesh->GetShapeChannel(1, c, layer, false));
}

// Records that do not fit are read within their lists.
TEST(KeySectionsTest, RecordsOutsideTheirListsAreDropped)
{
    MyDictionaries d;
    for (const char* line : {
             "[ShapeKey,0,0,2,1,1,0.5,2]",          // last channel without weight: dropped pair
             "[ShapeKey,0,5,2,1,1,0.5]",            // position past the count
             "[ShapeKey,1,0,-3,1]",                 // negative count
             "[CameraKey,0,0,2,1,35.0]",            // too short
             "[CameraKey,1,1,2,7,35.0,0.02]",       // fixes count 2
             "[CameraKey,1,0,900000000,1,20,0.01]", // a later count changes nothing
             "[CameraKey,1,2,900000000,9,20,0.01]", // outside the first count
             "[PoseKey,0,2147483647,2147483647,1,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]",
         })
        parse_scene_text_line(line, d);
    ASSERT_EQ(d.shape_keys.count(0), 1u);
    ASSERT_EQ(d.shape_keys[0].size(), 1u);
    EXPECT_EQ(d.shape_keys[0][0].weights, (std::vector<std::pair<int32_t, double>>{{1, 0.5}}));
    EXPECT_EQ(d.shape_keys.count(1), 0u);
    EXPECT_EQ(d.camera_keys.count(0), 0u);
    ASSERT_EQ(d.camera_keys[1].size(), 2u);
    EXPECT_EQ(d.camera_keys[1][0].frame, 1);
    EXPECT_EQ(d.camera_keys[1][1].frame, 7);
    EXPECT_LE(d.pose_keys[0].size(), 1u);
}

// Rotation keys are unrolled: a turn through 180 degrees stays continuous.
TEST_F(AnimationTest, RotationKeysUnrolled)
{
    std::string text = "[Hierarchy,0,EMPTY,Spin,-1]\n[Node,0,BindPose,,0]\n[Node,0,PoseKey,Take,0]\n"
                       "[BindPose,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n";
    for (int k = 0; k < 3; ++k)
    {
        DezAMatrix m;
        m.SetR(DezVector4(0, 0, 150.0 + 20.0 * k, 0));
        text += "[PoseKey,0," + std::to_string(k) + ",3," + std::to_string(k + 1);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                text += "," + double_to_text(m.Get(r, c));
        text += "]\n";
    }
    DezScene* scene = Build(text);
    DezAnimLayer* layer = scene->GetSrcObject<DezAnimStack>(0)->GetSrcObject<DezAnimLayer>(0);
    DezAnimCurve* z = scene->GetRootNode()->GetChild(0)->LclRotation.GetCurve(layer, "Lcl Rotation", "Z", false);
    ASSERT_TRUE(z);
    ASSERT_EQ(z->KeyGetCount(), 3);
    EXPECT_NEAR(z->KeyGetValue(2), 190.0, 1e-3);
}

// Spans: a curve interval reaching below 0 starts at time 0; a take-info span (no
// node curves in the stack) keeps its negative start and frame numbers.
TEST_F(AnimationTest, SpansOfStacks)
{
    DezNode* node = Add("Early", 'n');
    Keys(node->LclTranslation, Stack("Curves"), "X", {{-2, 0}, {3, 5}});
    // Blend-shape channels are not node curves: this stack's span is the take's.
    DezBlendShape* blend = Blend(Triangle("Face"), 1);
    Keys(blend->GetBlendShapeChannel(0)->DeformPercent, Stack("Take"), nullptr, {{-2, 20}, {1, 50}});
    DezTakeInfo take;
    take.mName = "Take";
    take.mLocalTimeSpan.Set(Frame(-2), Frame(1));
    mScene->SetTakeInfo(take);

    MyImportOptions options;
    options.import_animation = true;
    MyDictionaries d;
    Extract(mScene, options, &d);
    ASSERT_EQ(d.sampled_pose_keys.size(), 1u);
    ASSERT_EQ(d.sampled_pose_keys.list(0).size(), 4u);
    EXPECT_EQ(d.sampled_pose_keys.list(0)[0].frame, 1);
    EXPECT_NEAR(d.sampled_pose_keys.list(0)[0].matrix.GetT()[0], 0.02, 1e-6) << "time 0, not the first key";
    ASSERT_EQ(d.shape_keys.size(), 2u);
    ASSERT_EQ(d.shape_keys[1].size(), 4u);
    EXPECT_EQ(d.shape_keys[1][0].frame, 0);
    EXPECT_EQ(d.shape_keys[1][3].frame, 3);
    ASSERT_EQ(d.shape_keys[1][0].weights.size(), 1u);
    EXPECT_NEAR(d.shape_keys[1][0].weights[0].second, 0.2, 1e-6);
}

// Options of both roads: with the Blender option an armature's samples are the
// identity; with the game-engine option an armature's own keys are R(90) about x;
// ignoring armatures, a bone under a top armature keys S × P.
TEST_F(AnimationTest, ArmatureOptions)
{
    DezNode* rig = Add("Rig", 'n');
    Move(rig, 100, 0, 0);
    DezNode* bone = Add("Bone", 'b', rig);
    Keys(bone->LclTranslation, Stack("Take"), "Y", {{0, 0}, {1, 100}});
    MyImportOptions blender;
    blender.import_animation = true;
    blender.optimize_for_blender = true;
    MyDictionaries d;
    Extract(mScene, blender, &d);
    ASSERT_EQ(d.sampled_pose_keys.size(), 2u);
    for (const MyPoseKey& key : d.sampled_pose_keys.list(0))
        EXPECT_EQ(key.matrix, DezAMatrix());

    const std::string text =
        "[Hierarchy,0,ARMATURE,Rig,-1]\n[Hierarchy,0.1,BONE,Bone,0]\n"
        "[Node,0,BindPose,,0]\n[Node,0,PoseKey,Take,0]\n[Node,0.1,BindPose,,1]\n[Node,0.1,PoseKey,Take,1]\n"
        "[BindPose,0,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n[BindPose,1,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n"
        "[PoseKey,0,0,1,1,1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]\n"
        "[PoseKey,1,0,1,1,1,0,0,0,0,1,0,0,0,0,1,0,0,3,0,1]\n";
    MyExportOptions game;
    game.optimize_for_game = true;
    DezScene* scene = Build(text, game);
    DezAnimLayer* layer = scene->GetSrcObject<DezAnimStack>(0)->GetSrcObject<DezAnimLayer>(0);
    DezNode* built_rig = scene->GetRootNode()->GetChild(0);
    DezAnimCurve* rx = built_rig->LclRotation.GetCurve(layer, "Lcl Rotation", "X", false);
    DezAnimCurve* tx = built_rig->LclTranslation.GetCurve(layer, "Lcl Translation", "X", false);
    DezAnimCurve* sx = built_rig->LclScaling.GetCurve(layer, "Lcl Scaling", "X", false);
    ASSERT_TRUE(rx && tx && sx);
    EXPECT_FLOAT_EQ(rx->KeyGetValue(0), 90.0f);
    EXPECT_FLOAT_EQ(tx->KeyGetValue(0), 0.0f);
    EXPECT_FLOAT_EQ(sx->KeyGetValue(0), 1.0f);

    MyExportOptions ignore;
    ignore.ignore_armature = true;
    scene = Build(text, ignore);
    layer = scene->GetSrcObject<DezAnimStack>(0)->GetSrcObject<DezAnimLayer>(0);
    DezNode* built_bone = nullptr;
    for (int i = 0; i < scene->GetSrcObjectCount<DezNode>(); ++i)
        if (std::string(scene->GetSrcObject<DezNode>(i)->GetName()) == "Bone")
            built_bone = scene->GetSrcObject<DezNode>(i);
    ASSERT_TRUE(built_bone);
    DezAnimCurve* ty = built_bone->LclTranslation.GetCurve(layer, "Lcl Translation", "Y", false);
    ASSERT_TRUE(ty);
    EXPECT_FLOAT_EQ(ty->KeyGetValue(0), 300.0f);
}

// A chain of twelve bones under a static armature (the keys from "0.10" on sort
// before "0.2", so children come before their parents), sampled in a stack of one
// layer and in a stack of two active layers: every PoseKey matrix is, bit for bit,
// the evaluator's global matrix of its node at its sample's time, in text units.
TEST_F(AnimationTest, SampledChainsHoldTheEvaluatorsMatrices)
{
    DezNode* top = Add("Rig", 'n');
    std::map<DezNode*, int> bones;
    DezNode* parent = top;
    for (int i = 0; i < 12; ++i)
    {
        parent = Add(("b" + std::to_string(i)).c_str(), 'b', parent);
        bones[parent] = i;
    }
    DezAnimLayer* single = Stack("Single");
    DezAnimLayer* base = Stack("Blended");
    DezAnimLayer* extra = DezAnimLayer::Create(mScene, "Extra");
    base->GetDstObject<DezAnimStack>()->AddMember(extra);
    for (const auto& [bone, i] : bones)
    {
        bone->PreRotation.Set(DezDouble3(0, 5.0 * i, 0));
        bone->RotationActive.Set(true);
        Keys(bone->LclRotation, single, "Z", {{0, 0}, {3, 10.0 + i}, {7, -4}});
        Keys(bone->LclTranslation, single, "X", {{0, 1.0 + i}, {7, -i}});
        Keys(bone->LclScaling, single, "Y", {{0, 1}, {5, 1.0 + 0.1 * i}});
        Keys(bone->LclRotation, base, "Z", {{0, i}, {7, 2.0 * i}});
        Keys(bone->LclRotation, extra, "X", {{0, 0}, {7, 30}});
    }
    MyImportOptions options;
    options.import_animation = true;
    MyDictionaries d;
    Extract(mScene, options, &d);

    const DezAMatrix scale = get_blender_pose(-1.0);
    const DezTime period = scene_frame_period(mScene);
    int checked = 0;
    for (const auto& [key, record] : d.hierarchy)
    {
        auto bone = bones.find(record.context.node);
        if (bone == bones.end())
            continue;
        for (const MyNode& entry : d.nodes[key]["PoseKey"])
        {
            DezAnimStack* stack = nullptr;
            for (int s = 0; s < mScene->GetSrcObjectCount<DezAnimStack>(); ++s)
                if (entry.text == mScene->GetSrcObject<DezAnimStack>(s)->GetName())
                    stack = mScene->GetSrcObject<DezAnimStack>(s);
            ASSERT_NE(stack, nullptr) << entry.text;
            mScene->SetCurrentAnimationStack(stack);
            DezTimeSpan span;
            ASSERT_TRUE(mScene->GetRootNode()->GetAnimationInterval(span, stack, 0));
            DezAnimEvaluator* evaluator = mScene->GetAnimationEvaluator();
            evaluator->Reset();
            const std::span<const MyPoseKey> list = d.sampled_pose_keys.list(entry.value);
            ASSERT_EQ(list.size(), 8u) << key;
            for (size_t j = 0; j < list.size(); ++j)
            {
                const DezTime t =
                    sample_time(span.GetStart(), span.GetStop(), period, static_cast<int32_t>(j));
                const DezAMatrix expected =
                    scale * (evaluator->GetNodeGlobalTransform(bone->first, t) * GetGeometry(bone->first));
                EXPECT_EQ(std::memcmp(static_cast<const double*>(list[j].matrix),
                                      static_cast<const double*>(expected), 16 * sizeof(double)),
                          0)
                    << key << " " << entry.text << " sample " << j;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 12 * 2 * 8);
}
