// Default and bind poses, their sections and the scale functions.
#include "converter/poses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "converter/converterstate.h"
#include "converter/nodeextract.h"
#include "converter/tests/scenefixture.h"
#include "converter/textfile.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/scenegraph/dezpose.h"

using namespace diviva;
using namespace scenebridge;
using scenebridge::testing::SceneFixture;

namespace
{

// Checks how poses are computed from scene nodes, written as text and read back, and how the
// lookup structures beneath them behave. The tests on this fixture build small node trees in the
// scene, set local transforms and then ask a MyBindPoseSources for matrices, while the plain tests
// compare text records, node numbers, the kept Blender pose and the pose dictionary with simple
// reference models. The scale behind get_blender_pose is state held outside these objects: passing
// -1.0 asks for the pose at the stored scale, and the Blender pose test passes other values to
// change it. Matrices keep their translation in row 3.
struct PosesTest : SceneFixture
{
    MyContextObject Context(DezNode* node) { return {node, node->GetNodeAttributeByIndex(0), -1}; }
    // Writes one pose as a BindPose record and splits it into its fields. Field 0 is the section
    // name, field 1 the index, and fields 2 to 17 are the matrix elements in row order, so element
    // (r, c) is field 2 + 4r + c. The index must be present, because the result of find is
    // dereferenced without a check.
    static std::vector<std::string> Fields(const MyPoseDic& poses, int index)
    {
        MyPoseDic one{{index, poses.find(index)->second}};
        MyTextWriter out;
        save_pose_dic(out, "BindPose", one);
        // Starting at 1 drops the opening bracket; the length is the position of the closing
        // bracket less one, which leaves that bracket out too.
        return split(out.text().substr(1, out.text().find(']') - 1), ",");
    }
};

// Compares the translation row alone, so a caller that cares about rotation or scale has to check
// those elements itself.
void ExpectTranslation(const DezAMatrix& m, double x, double y, double z)
{
    EXPECT_NEAR(m.Get(3, 0), x, 1e-9);
    EXPECT_NEAR(m.Get(3, 1), y, 1e-9);
    EXPECT_NEAR(m.Get(3, 2), z, 1e-9);
}

} // namespace

TEST_F(PosesTest, ScaledPosesOfAnObject)
{
    DezNode* node = Add("E", 'n');
    Move(node, 100, 0, 0);
    MyHierarchyDic h;
    MyBindPoseSources sources(h);
    MyPoseDic defaults;
    MyPoseDic binds;
    EXPECT_EQ(make_default_pose_dic(defaults, Context(node), sources), 0);
    // The returned value is the index the pose was stored under. The two dictionaries count
    // separately, so both start at 0, and the second bind pose gets 1.
    EXPECT_EQ(make_bind_pose_dic(binds, "EMPTY", Context(node), sources), 0);
    EXPECT_EQ(make_bind_pose_dic(binds, "CAMERA", Context(node), sources), 1);
    for (const MyPoseDic* poses : {&defaults, &binds})
    {
        std::vector<std::string> fields = Fields(*poses, 0);
        ASSERT_EQ(fields.size(), 18u);
        // Field 14 is element (3, 0), the X translation: 100 scene units times the 0.01 scale
        // gives 1. Field 2 is element (0, 0), the bare scale, and field 17 is the corner element,
        // which stays 1.
        EXPECT_EQ(fields[14], "1.000000");
        EXPECT_EQ(fields[2], "0.010000");
        EXPECT_EQ(fields[17], "1.000000");
    }
    // An armature's bind record keeps only its scaling.
    node->LclRotation.Set(DezDouble3(0, 0, 30));
    node->LclScaling.Set(DezDouble3(2, 2, 2));
    // New sources are made after the rotation and scaling change, so nothing worked out from the
    // earlier transforms can enter the result.
    MyBindPoseSources later(h);
    make_bind_pose_dic(binds, "ARMATURE", Context(node), later);
    // The node still stands at X = 100 and is turned by 30 degrees, yet the armature's record has
    // no translation and a zero at (0, 1). Had the rotation been kept, that element would be 0.02
    // * sin 30 = 0.01. The diagonal is the node's scaling of 2 times 0.01.
    ExpectTranslation(binds[2], 0, 0, 0);
    EXPECT_NEAR(binds[2].Get(0, 0), 0.02, 1e-12);
    EXPECT_NEAR(binds[2].Get(0, 1), 0.0, 1e-12);
}

TEST_F(PosesTest, NotANumberNeverWrittenWithASign)
{
    DezNode* node = Add("E", 'n');
    Move(node, -std::numeric_limits<double>::quiet_NaN(), 0, 0);
    MyHierarchyDic h;
    MyBindPoseSources sources(h);
    MyPoseDic defaults;
    MyPoseDic binds;
    make_default_pose_dic(defaults, Context(node), sources);
    make_bind_pose_dic(binds, "EMPTY", Context(node), sources);
    // A NaN in the node's translation makes the default pose fall back to the bare Blender pose
    // instead of carrying the NaN along.
    EXPECT_EQ(defaults[0], get_blender_pose(-1.0));
    MyPoseDic negative{{0, binds[0]}};
    // Fills the whole translation row with negative NaNs directly, so the writer's handling of the
    // sign is tested whatever the pose calculation produced.
    for (int c = 0; c < 4; ++c)
        negative[0].mData[3][c] = -std::numeric_limits<double>::quiet_NaN();
    MyTextWriter out;
    save_pose_dic(out, "BindPose", negative);
    save_pose_dic(out, "BindPose", binds);
    EXPECT_EQ(out.text().find("-nan"), std::string::npos) << out.text();
    // Guards the check above from passing for the wrong reason: the NaNs must really have reached
    // the text, without a sign.
    EXPECT_NE(out.text().find(",nan"), std::string::npos);

    // Reading back: 16 elements in row order under the index.
    MyPoseDic read;
    // The strings must outlive the parse call, since the parser receives views into them. The
    // section name is still the first field, followed by the index 5.
    const std::vector<std::string> fields = split("BindPose,5,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", ",");
    parse_default_pose_dic(read, std::vector<std::string_view>(fields.begin(), fields.end()));
    EXPECT_EQ(read[5].Get(0, 1), 2.0);
    EXPECT_EQ(read[5].Get(3, 0), 13.0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(read[5].Get(i / 4, i % 4), i + 1.0) << i;
}

// Pose records read in any order hold the matrix of their index, the last record of an
// index winning: counted up, counted down, and a repeat in between.
TEST(PoseSection, RecordsInAnyOrderKeepTheLastOfEachIndex)
{
    // Builds a record whose elements reveal their origin: tag 2, element 3 is written as
    // 203.500000. The half is exact in binary, so the values read back can be compared for
    // equality.
    const auto record = [](const char* section, int index, int tag) {
        std::string line = std::string("[") + section + "," + std::to_string(index);
        for (int i = 0; i < 16; ++i)
            line += "," + std::to_string(tag * 100 + i) + ".500000";
        return line + "]";
    };
    // In the last order index 2 comes at positions 0 and 2, so it must end up with tag 2, and five
    // records leave four poses.
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 2, 3, 1}};
    for (const std::vector<int>& order : orders)
    {
        MyDictionaries d;
        std::map<int, int> last;
        for (size_t i = 0; i < order.size(); ++i)
        {
            parse_scene_text_line(record("BindPose", order[i], static_cast<int>(i)), d);
            // The tag is shifted by 50 so that a record stored in the wrong dictionary would show:
            // position 2 gives 200.5 onwards for the bind pose and 5200.5 onwards for the default
            // pose.
            parse_scene_text_line(record("DefaultPose", order[i], static_cast<int>(i) + 50), d);
            last[order[i]] = static_cast<int>(i);
        }
        ASSERT_EQ(d.bind_poses.size(), last.size());
        ASSERT_EQ(d.default_poses.size(), last.size());
        for (const auto& [index, tag] : last)
            for (int i = 0; i < 16; ++i)
            {
                EXPECT_EQ(d.bind_poses[index].Get(i / 4, i % 4), tag * 100 + i + 0.5) << index << " " << i;
                EXPECT_EQ(d.default_poses[index].Get(i / 4, i % 4), (tag + 50) * 100 + i + 0.5) << index;
            }
    }
}

TEST(PoseSection, ElementsWrittenAsEveryNumberIs)
{
    // Values round 0 and 1 (exact, signed, just off), NaNs of both signs and the
    // numbers written outside the fixed-point range, each in every column.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,  -0.0, 1.0,  -1.0, 1e-9,  -1e-9, 5e-7, 0.9999995, 1.0000004, 1.0000005,
                             nan,  -nan, inf,  -inf, 5e9,   -4e9,  2.0,  0.5,       1e300,     -1e-300};
    const size_t count = sizeof values / sizeof values[0];
    // Five passes of four poses give the starting offsets 0 to 19. As the table has 20 values and
    // wraps round, each value lands once in each of the 16 element positions.
    for (size_t first = 0; first < count; first += 4)
    {
        MyPoseDic poses;
        for (int k = 0; k < 4; ++k)
        {
            DezAMatrix m;
            for (int e = 0; e < 16; ++e)
                m.mData[e / 4][e % 4] = values[(first + static_cast<size_t>(k + e)) % count];
            add_pose(poses, m);
        }
        MyTextWriter out;
        save_pose_dic(out, "DefaultPose", poses);
        MyTextWriter expected;
        for (const auto& [index, m] : poses)
        {
            expected.begin("DefaultPose").field_int(index);
            for (int e = 0; e < 16; ++e)
            {
                const double value = m.Get(e / 4, e % 4);
                // The reference text is built with the general number writer, after NaNs of either
                // sign are replaced by the positive one. The pose writer must therefore match it
                // character for character, with the NaN sign as the single difference.
                expected.field_double(std::isnan(value) ? nan : value);
            }
            expected.end();
        }
        // The section ends with a blank line after its last record, so the reference needs one too
        // for the whole texts to be equal.
        expected.blank();
        EXPECT_EQ(out.text(), expected.text());
    }
}

TEST_F(PosesTest, BindMatrixSources)
{
    // top -> mid -> leaf; a bind pose of the scene knows mid, a rest pose knows leaf.
    DezNode* top = Add("top", 'n');
    DezNode* mid = Add("mid", 'b', top);
    DezNode* leaf = Add("leaf", 'b', mid);
    Move(top, 1, 0, 0);
    Move(mid, 0, 2, 0);
    Move(leaf, 0, 0, 3);
    MyHierarchyDic h;
    {
        MyBindPoseSources sources(h);
        // With no pose in the scene yet, the bind matrix is the product of the local transforms: 1
        // from top, 2 from mid and 3 from leaf, on separate axes so that a missing node would
        // show.
        ExpectTranslation(sources.bind_matrix(MyBindPoseSources::eBone, leaf), 1, 2, 3);
    }
    DezPose* bind = DezPose::Create(mScene, "bind");
    bind->SetIsBindPose(true);
    DezMatrix at50;
    at50[3][0] = 50;
    bind->Add(mid, at50);
    mScene->AddPose(bind);
    // This pose is never flagged as a bind pose, so the lookup for leaf below must fail although
    // the pose holds a matrix for it.
    DezPose* rest = DezPose::Create(mScene, "rest");
    rest->Add(leaf, at50);
    mScene->AddPose(rest);
    MyBindPoseSources sources(h);
    DezAMatrix m;
    EXPECT_TRUE(sources.retrieve_bind_pose_from_lib_pose(mid, m));
    EXPECT_FALSE(sources.retrieve_bind_pose_from_lib_pose(leaf, m));
    // No mesh here is skinned to the bone, so this source has nothing to give and the climb below
    // has to rely on the scene's bind pose.
    EXPECT_FALSE(sources.retrieve_bone_bind_pose_from_skin_mesh(mid, m));
    ASSERT_TRUE(get_bone_bind_pose_recursive(sources, leaf, m));
    // The climb from leaf stops at mid, whose bind pose is a global matrix. Leaf's own offset of 3
    // is added to X = 50, while mid's local 2 and top's 1 do not count.
    ExpectTranslation(m, 50, 0, 3);
    ASSERT_TRUE(get_generic_bind_pose_recursive(sources, top, m));
    ExpectTranslation(m, 1, 0, 0);

    // A parent cycle ends the climb as if the top had been reached.
    DezNode* a = DezNode::Create(mScene, "A");
    DezNode* b = DezNode::Create(mScene, "B");
    a->AddChild(b);
    // AddChild makes a the parent of b, and this connection makes b the parent of a, which closes
    // the loop.
    b->ConnectSrcObject(a);
    Move(a, 1, 0, 0);
    Move(b, 1, 0, 0);
    // Both nodes are counted once, b and then a, so X is 1 + 1 = 2 and the climb ends instead of
    // going round again.
    ExpectTranslation(sources.bind_matrix(MyBindPoseSources::eGeneric, b), 2, 0, 0);
    EXPECT_FALSE(sources.parents_end(a));
    MyPoseDic defaults;
    make_default_pose_dic(defaults, {a, nullptr, -1}, sources);
    // A node whose parents never end gets the bare Blender pose as its default, with its own
    // translation of 1 left out.
    EXPECT_EQ(defaults[0], get_blender_pose(-1.0));
}

TEST_F(PosesTest, LongChainsAndLongCycles)
{
    // Chains longer than a short walk: one that ends, and one that comes round.
    const int length = 40;
    std::vector<DezNode*> line;
    std::vector<DezNode*> ring;
    for (int i = 0; i < length; ++i)
    {
        line.push_back(Add(("L" + std::to_string(i)).c_str(), 'n', i ? line.back() : nullptr));
        // Chain nodes move along X and ring nodes along Y, one unit each, so a resulting
        // translation counts the nodes that were multiplied in.
        Move(line.back(), 1, 0, 0);
        DezNode* node = DezNode::Create(mScene, ("R" + std::to_string(i)).c_str());
        if (i)
            ring.back()->AddChild(node);
        ring.push_back(node);
        Move(node, 0, 1, 0);
    }
    // Makes the last ring node the parent of the first, so a climb from anywhere in the ring comes
    // back to its start.
    ring.back()->ConnectSrcObject(ring.front());
    MyHierarchyDic h;
    MyBindPoseSources sources(h);
    EXPECT_TRUE(sources.parents_end(line.back()));
    EXPECT_TRUE(sources.parents_end(line[length / 2]));
    ExpectTranslation(sources.bind_matrix(MyBindPoseSources::eGeneric, line.back()), length, 0, 0);
    // Asked after the full chain, a node part of the way down must still give its own result:
    // nodes 0 to 9 make 10, not 40.
    ExpectTranslation(sources.bind_matrix(MyBindPoseSources::eGeneric, line[9]), 10, 0, 0);
    EXPECT_FALSE(sources.parents_end(ring.back()));
    EXPECT_FALSE(sources.parents_end(ring[length / 2]));
    // The ring is walked exactly once, so all 40 nodes count and none is counted twice.
    ExpectTranslation(sources.bind_matrix(MyBindPoseSources::eGeneric, ring.back()), 0, length, 0);
    EXPECT_EQ(default_pose_matrix({ring[3], nullptr, -1}, sources), get_blender_pose(-1.0));
    DezAMatrix global;
    global.SetT(DezVector4(length, 0, 0, 0));
    // The Blender pose stands on the left of the node's global matrix. Swapping the factors would
    // leave the translation of 40 without the scale and axis change.
    const DezAMatrix expected = get_blender_pose(-1.0) * global;
    ExpectTranslation(default_pose_matrix({line.back(), nullptr, -1}, sources), expected.Get(3, 0),
                      expected.Get(3, 1), expected.Get(3, 2));
}

// Bind matrices are the nodes' local matrices at the infinite time multiplied down
// the parents, bit for bit, whether node transforms are static (a stack whose layer
// has no member: time 0 is asked, where the default poses left the states) or not
// (an animated layer, which time 0 would take).
TEST_F(PosesTest, BindMatricesAreTheInfiniteTimesWhateverTheAnimation)
{
    DezNode* top = Add("top", 'n');
    DezNode* mid = Add("mid", 'n', top);
    DezNode* leaf = Add("leaf", 'n', mid);
    DezNode* side = Add("side", 'n', top);
    Move(top, 1, 2, 3);
    top->LclRotation.Set(DezDouble3(30, 45, 60));
    top->LclScaling.Set(DezDouble3(2, 3, 4));
    Move(mid, 0, 5, 0);
    mid->LclRotation.Set(DezDouble3(0, 0, 15));
    Move(leaf, 7, 0, 0);
    Move(side, 0, 0, 9);
    DezAnimStack* stack = DezAnimStack::Create(mScene, "stack");
    DezAnimLayer* layer = DezAnimLayer::Create(mScene, "layer");
    stack->AddMember(layer);
    mScene->SetCurrentAnimationStack(stack);
    DezAnimEvaluator* evaluator = mScene->GetAnimationEvaluator();
    const std::vector<DezNode*> nodes{top, mid, leaf, side};
    // The static pass has to come first, because the curve added in the second pass stays on the
    // node.
    for (bool animated : {false, true})
    {
        if (animated)
        {
            DezAnimCurve* curve = top->LclTranslation.GetCurve(layer, "X", true);
            curve->KeyModifyBegin();
            // At time 0 the curve puts top at X = 50, whereas its static value is 1. A bind matrix
            // taken at time 0 would therefore differ plainly from the expected one.
            curve->KeySetValue(curve->KeyAdd(DezTime(0)), 50.0f);
            curve->KeyModifyEnd();
        }
        // Clears what the evaluator has cached, so the new curve is taken into account. The
        // assertion then confirms that the pass really runs in the mode it is meant for.
        evaluator->Reset();
        ASSERT_EQ(evaluator->NodeTransformsAreStatic(), !animated);
        MyHierarchyDic h;
        MyBindPoseSources sources(h);
        // Default poses are made before the bind matrices on purpose: they leave evaluated node
        // states behind, and the bind matrices must come out right in spite of that.
        for (DezNode* node : nodes)
            default_pose_matrix({node, nullptr, -1}, sources);
        std::vector<DezAMatrix> binds;
        for (DezNode* node : nodes)
            binds.push_back(sources.bind_matrix(MyBindPoseSources::eGeneric, node));
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            std::vector<DezNode*> chain;
            // Climbs to the top and inserts at the front, so the product below runs from the top
            // down with the parent on the left.
            for (DezNode* at = nodes[i]; at; at = at->GetParent())
                chain.insert(chain.begin(), at);
            DezAMatrix expected;
            for (DezNode* at : chain)
                expected = expected * at->EvaluateLocalTransform(DezTimeInfinite, DezNode::eSourcePivot, false, false);
            // A tolerance of zero demands equal elements. Multiplying in another grouping could
            // change the last bits and fail here.
            EXPECT_EQ(binds[i].Compare(expected, 0.0), 0) << animated << " " << nodes[i]->GetName();
        }
    }
}

TEST_F(PosesTest, ArmatureScalesAndBlenderAdjustment)
{
    DezNode* rig = Add("Rig", 'n');
    rig->LclScaling.Set(DezDouble3(2, 2, 2));
    Move(rig, 5, 0, 0);
    DezNode* bone = Add("B", 'b', rig);
    Move(bone, 0, 10, 0);
    // Keys are dotted paths: "0.1" lies under the armature "0", and the third member of an entry
    // is its parent's key, "-1" for the top.
    MyHierarchyDic h{{"0", MyHierarchy{"ARMATURE", "Rig", "-1", {rig, nullptr, 0}}},
                     {"0.1", MyHierarchy{"BONE", "B", "0", {bone, nullptr, 0}}}};
    MyBindPoseSources sources(h);
    // Asking with the bone's key gives the scale of its armature: 2 * 0.01 = 0.02. The inverse is
    // 1 / 0.02 = 50.
    DezVector4 a = calculate_armature_scale(sources, "0.1");
    EXPECT_NEAR(a[0], 0.02, 1e-12);
    EXPECT_NEAR(calculate_empty_scale(sources, "0")[1], 0.02, 1e-12);
    EXPECT_NEAR(calculate_armature_scale_inverse(sources, "0").Get(2, 2), 50.0, 1e-9);
    // Remembered per armature key for the process.
    rig->LclScaling.Set(DezDouble3(4, 4, 4));
    EXPECT_NEAR(calculate_armature_scale(sources, "0")[0], 0.02, 1e-12);
    // A key with no entry in the hierarchy gives a neutral scale of 1.
    EXPECT_EQ(calculate_armature_scale(sources, "7")[0], 1.0);

    MyPoseDic poses{{0, get_blender_pose(-1.0)}, {1, DezAMatrix()}, {2, DezAMatrix()}};
    poses[1].SetT(DezVector4(10, 20, 30, 0));
    adjust_pose_for_blender(poses, 0, true, "ARMATURE", "0", h.at("0").context, false, sources);
    // For the armature the Blender pose is taken back out, so a pose that held nothing else
    // becomes the identity.
    EXPECT_EQ(poses[0], DezAMatrix());
    adjust_pose_for_blender(poses, 1, false, "BONE", "0.1", h.at("0.1").context, false, sources);
    // The bone's axes are multiplied by the inverse armature scale of 50, but its translation is
    // kept. A scale applied from the other side would have turned 10 into 500.
    ExpectTranslation(poses[1], 10, 20, 30);
    EXPECT_NEAR(poses[1].Get(0, 0), 50.0, 1e-9);
    adjust_pose_for_blender(poses, 2, false, "CAMERA", "0", h.at("0").context, false, sources);
    EXPECT_EQ(poses[2], DezAMatrix());

    // On the export road the scale comes from the armature's BindPose record.
    MyNodeDic nodes;
    make_node(nodes, "3", "BindPose", "", 4, {});
    make_node(nodes, "5", "BindPose", "", 9, {});
    MyPoseDic binds{{4, get_blender_pose(-1.0)}};
    // The part of the key before the dot names the armature node. Node "3" refers to bind pose 4,
    // which holds the 0.01 scale. Node "5" refers to pose 9, which is not in the dictionary, and
    // "6" has no node, so both fall back to 1.
    EXPECT_NEAR(get_armature_scale(nodes, binds, "3.8")[0], 0.01, 1e-12);
    EXPECT_EQ(get_armature_scale(nodes, binds, "5.1")[0], 1.0);
    EXPECT_EQ(get_armature_scale(nodes, binds, "6")[0], 1.0);
}

TEST(NodeNumbers, AgreeWithAHashMapThroughGrowth)
{
    // Addresses as nodes lie: 16 bytes apart, and at strides that share low bits.
    static char storage[1 << 20];
    for (size_t stride : {size_t(16), size_t(64), size_t(4096), size_t(48)})
    {
        MyNodeNumbers numbers;
        std::unordered_map<const DezNode*, uint32_t> plain;
        const size_t count = sizeof(storage) / stride;
        // 7919 is prime and divides none of the four counts, so the multiplication visits each
        // slot once in a scattered order. Different i below count therefore give different
        // addresses.
        auto node = [&](size_t i) { return reinterpret_cast<const DezNode*>(storage + (i * 7919 % count) * stride); };
        for (size_t i = 0; i < count; ++i)
        {
            // Every node asked twice: the second time gives the same number.
            const DezNode* n = node(i / 2);
            const size_t before = numbers.size();
            const uint32_t made = numbers.number(n);
            // The map's size before the insertion is the next free number, so the reference
            // expects numbers from 0 in order of first appearance.
            const auto [it, added] = plain.try_emplace(n, static_cast<uint32_t>(plain.size()));
            ASSERT_EQ(made, it->second) << stride << " " << i;
            EXPECT_EQ(added, numbers.size() == before + 1);
        }
        EXPECT_EQ(numbers.size(), plain.size());
        // Runs over all slots, although halving i above numbered just the first half of the
        // sequence. The rest must be reported as kNone, which tests failed lookups in a filled
        // table.
        for (size_t i = 0; i < count; ++i)
        {
            auto it = plain.find(node(i));
            ASSERT_EQ(numbers.find(node(i)), it == plain.end() ? MyNodeNumbers::kNone : it->second);
        }
    }
    EXPECT_EQ(MyNodeNumbers().find(reinterpret_cast<const DezNode*>(storage)), MyNodeNumbers::kNone);
}

// The sources keep the Blender pose they made: it must follow every change of the
// stored scale, a change of the sign of a zero scale too.
TEST(BlenderPose, FollowsTheStoredScale)
{
    MyHierarchyDic h;
    MyBindPoseSources sources(h);
    auto same_bits = [](const DezAMatrix& a, const DezAMatrix& b) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (std::signbit(a.Get(r, c)) != std::signbit(b.Get(r, c)) || !(a.Get(r, c) == b.Get(r, c)))
                    return false;
        return true;
    };
    // The list repeats a scale, which must change nothing, and goes from 0.0 to -0.0 and back,
    // where a plain comparison of old and new scale would see no change and keep a stale pose.
    for (double scale : {0.01, 0.01, 2.5, 0.0, -0.0, 0.0, 1.0})
    {
        get_blender_pose(scale);
        EXPECT_TRUE(same_bits(sources.blender_pose(), get_blender_pose(-1.0))) << scale;
    }
    // Resetting the converter also affects the stored scale, so the existing sources must follow
    // that route as well as a direct call.
    reset_converter_state();
    EXPECT_TRUE(same_bits(sources.blender_pose(), get_blender_pose(-1.0)));
}

// The pose dictionary keeps what a map of index to matrix would keep, whatever order and
// repeats the indexes come in, and finds each index as the map does.
TEST(PoseDic, AgreesWithAMapWhateverTheOrder)
{
    // Tags are never reused, so each addition has its own matrix and a stale value left by a
    // repeated index can be told from the last one.
    const auto matrix = [](int tag) {
        DezAMatrix m;
        m.SetT(DezVector4(tag, -tag, 0.5 * tag, 0.0));
        return m;
    };
    // The fixed seed gives the same orders in each run, so a failure can be repeated.
    std::mt19937 random(5);
    // Counted up (the usual case), counted down, repeats and gaps, at random.
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {0, 1, 1, 2, 0, 7, 3, 7}, {-3, 2, -3, 9, 4}, {}};
    std::vector<std::vector<int>> all = orders;
    for (int run = 0; run < 20; ++run)
    {
        std::vector<int> order;
        for (int i = 0, n = static_cast<int>(random() % 300); i < n; ++i)
            order.push_back(static_cast<int>(random() % 200) - 20);
        all.push_back(order);
    }
    int tag = 0;
    for (const std::vector<int>& order : all)
    {
        MyPoseDic poses;
        std::map<int, DezAMatrix> expected;
        for (size_t i = 0; i < order.size(); ++i)
        {
            const DezAMatrix m = matrix(++tag);
            poses.insert_or_assign(order[i], m);
            expected.insert_or_assign(order[i], m);
            // A look-up between additions settles what came out of order.
            if (i % 7 == 3)
            {
                ASSERT_FALSE(poses.find(order[i]) == poses.end());
            }
        }
        ASSERT_EQ(poses.size(), expected.size());
        // Walks both containers side by side: iteration must be in ascending index order with one
        // entry per index, even where no lookup came after the last addition.
        auto at = poses.begin();
        for (const auto& [index, m] : expected)
        {
            ASSERT_EQ(at->first, index);
            ASSERT_TRUE(at->second == m) << index;
            ++at;
        }
        // The range reaches past both ends of the random indexes, so lookups below the first
        // entry, above the last and in gaps are all tried.
        for (int index = -25; index < 205; ++index)
        {
            auto found = poses.find(index);
            ASSERT_EQ(found == poses.end(), expected.count(index) == 0) << index;
            if (found != poses.end())
            {
                ASSERT_TRUE(found->second == expected[index]);
            }
        }
        // An absent index asked for with [] is added as an identity matrix, in its place.
        const size_t before = poses.size();
        // 1000 and -1000 lie outside all the orders used, so both are new: one belongs at the end
        // and the other at the front, which the check of the first entry confirms.
        EXPECT_TRUE(poses[1000] == DezAMatrix());
        EXPECT_TRUE(poses[-1000] == DezAMatrix());
        EXPECT_EQ(poses.size(), before + 2);
        EXPECT_EQ(poses.begin()->first, -1000);
    }
}
