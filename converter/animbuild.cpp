// Animation curves built from the PoseKey, ShapeKey and CameraKey records.
#include "converter/animbuild.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "converter/animextract.h"
#include "converter/converterstate.h"
#include "converter/nodebuild.h"
#include "converter/poses.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/constraints/dezanimcurvefilterunroll.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/objects/dezpropertyvalue.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace scenebridge
{

using namespace diviva;

// Compares v with the previous sample to find jumps and with the last key to find slow drift; the
// first and last samples always get a key. The tolerance grows with the size of the values, and
// the floor of 0.1 keeps it above zero near zero for a positive factor. With factor 0.01, the
// samples 0, 0, 0, 10 give a key at 0; at sample 3 the step of 10 exceeds 0.1, so samples 2 and 3
// become keys. The caller must update s.prev afterwards.
MyKeyDecision decide_key(MyKeyThinning& s, double v, int32_t k, int32_t count, double factor)
{
    MyKeyDecision d;
    if (k == 0)
        d.key = true;
    else if (std::fabs(v - s.prev) > factor * std::max(0.1, std::fabs(s.prev) + std::fabs(v)))
    {
        // The sample before a jump becomes a key too, unless it already is one. Without it, a
        // linear curve would ramp from the last key across the whole flat stretch.
        d.extra = s.last_position != k - 1;
        d.key = true;
    }
    else if (std::fabs(v - s.last) > factor * std::max(0.1, std::fabs(s.last) + std::fabs(v)) || k == count - 1)
        d.key = true;
    // The comparison with the last key catches drift too slow to count as a step. With factor
    // 0.01, the values 10, 10.15, 10.3 never step by more than about 0.2, but 10.3 is 0.3 away
    // from the key at 10 and so becomes a key.
    if (d.key)
    {
        s.last = v;
        s.last_position = k;
    }
    return d;
}

DezAnimLayer* stack_layer_at(DezScene* scene, int p, const std::string& name)
{
    // The p-th stack itself, not the first of its name: stacks may share a name.
    if (scene->GetSrcObjectCount<DezAnimStack>() > p)
    {
        DezAnimStack* stack = scene->GetSrcObject<DezAnimStack>(p);
        return stack ? stack->GetSrcObject<DezAnimLayer>(0) : nullptr;
    }
    // One stack is made per call, whatever p is, so callers pass p upwards from 0 without gaps.
    // The name is used only here; an existing stack keeps its own.
    DezAnimStack* stack = DezAnimStack::Create(scene, name.c_str());
    DezAnimLayer* layer = DezAnimLayer::Create(scene, "Base Layer");
    if (stack && layer)
        stack->AddMember(layer);
    return layer;
}

namespace
{

// Adds one key the way every key of a built curve is made: linear; shape and camera
// keys also get user tangents and broken tangents. The key's index, -1 for none.
int add_key(DezAnimCurve* curve, DezTime t, float v, bool user_tangent)
{
    const int index = curve->KeyAdd(t);
    curve->KeySetValue(index, v);
    curve->KeySetInterpolation(index, DezAnimCurveDef::eInterpolationLinear);
    if (user_tangent)
    {
        curve->KeySetTangentMode(index, DezAnimCurveDef::eTangentUser);
        curve->KeySetBreak(index, true);
    }
    return index;
}

} // namespace

// Both buffers are emptied on every path, so the object can gather the keys of another curve
// afterwards. A null curve is allowed and simply drops what was gathered.
void MyCurveKeys::build(DezAnimCurve* curve, bool user_tangent)
{
    const size_t count = times_.size();
    if (!curve || count == 0)
    {
        times_.clear();
        values_.clear();
        return;
    }
    curve->KeyModifyBegin();
    // Storage for all of them at once, not grown key by key.
    const size_t room = static_cast<size_t>(std::max(0, curve->KeyGetCount())) + count;
    // The buffer size is an int, so a larger total skips the reservation. That costs speed only,
    // as the keys are added all the same.
    if (room <= static_cast<size_t>(INT32_MAX))
        curve->ResizeKeyBuffer(static_cast<int>(room));
    // The first key is made in full because the others take their interpolation and tangent
    // settings from it.
    const int first = add_key(curve, times_[0], values_[0], user_tangent);
    if (first >= 0 && first < curve->KeyGetCount())
    {
        // Every later key differs from the first only in time and value. A key-frame
        // curve takes the run in one piece, its keys sharing the attribute record the
        // end of the bracket would give them (a record made per key, then merged, took
        // a seventh of an animation export to DEZ); the rest is added as a copy of the first.
        size_t i = 1;
        // Null for any other kind of curve, in which case every later key goes through the loop
        // below.
        auto* engine_curve = dynamic_cast<DezAnimCurveKFCurve*>(curve);
        if (KFCurve* engine = engine_curve ? engine_curve->GetEvaluatedKFCurve() : nullptr;
            engine && count - 1 <= static_cast<size_t>(INT32_MAX))
            i += static_cast<size_t>(engine->KeyAddSharedRun(times_.data() + 1, values_.data() + 1,
                                                             static_cast<int>(count - 1), engine->KeyGet(first)));
        // `i` now stands behind the keys the run accepted. With 100 keys and all 99 later ones
        // taken, i is 100 and the loop does nothing; if none were taken, it starts at 1.
        DezAnimCurveKey key = curve->KeyGet(first);
        for (; i < count; ++i)
        {
            key.SetTime(times_[i]);
            key.SetValue(values_[i]);
            curve->KeyAdd(times_[i], key);
        }
    }
    else
        for (size_t i = 1; i < count; ++i)
            add_key(curve, times_[i], values_[i], user_tangent);
    // Every path that opened the bracket comes through here, so it is always closed, and the
    // buffers are emptied only after the keys have been read from them.
    curve->KeyModifyEnd();
    times_.clear();
    values_.clear();
}

namespace
{

// Gathers the keys a decision asks for: the extra key first.
void write_keys(MyCurveKeys& keys, const MyKeyDecision& d, DezTime prev_time, double prev, DezTime time,
                double value)
{
    // The extra key belongs to the sample before, so adding it first keeps the times ascending.
    if (d.extra)
        keys.add(prev_time, prev);
    if (d.key)
        keys.add(time, value);
}

// Decides and gathers one channel's sample.
void key_sample(MyCurveKeys& keys, MyKeyThinning& state, bool simplify, double factor, double value, int32_t k,
                int32_t count, DezTime prev_time, DezTime time)
{
    MyKeyDecision d;
    if (simplify)
        d = decide_key(state, value, k, count, factor);
    else
        d.key = true;
    // Reads state.prev while it still holds the sample before this one; the caller replaces it
    // only after this call. Without simplification no extra key is asked for, so prev and
    // prev_time go unused.
    write_keys(keys, d, prev_time, state.prev, time, value);
}

// Frames count from 1, so frame 1 falls on time zero. With a period of 0.04 seconds, frame 26
// falls on 0.04 * 25 = 1 second. Frames below 1 give negative times.
DezTime key_time(double period_seconds, int32_t frame)
{
    DezTime t;
    t.SetSecondDouble(period_seconds * (static_cast<double>(frame) - 1.0));
    return t;
}

// Rules applied to sampled matrices when optimising for a game engine.
DezAMatrix game_adjusted(const DezAMatrix& x, const std::string& type, const std::string& key, const MyNodeDic& nodes,
                         const MyPoseDic& bind_poses, bool reset_mesh_origin)
{
    if (type == "MESH")
    {
        // Takes the mesh's bind matrix out of the sample. With the whole of b, a sample equal to
        // the bind pose leaves just the inverse of the two constant poses. When the origin is not
        // reset, the translation is first cleared in b, so the bind position is not taken out and
        // stays in the result.
        DezAMatrix b;
        object_bind_matrix(nodes, bind_poses, key, b);
        if (!reset_mesh_origin)
            b.SetT(DezVector4(0.0, 0.0, 0.0, 0.0));
        return x * (get_dez_pose(-1.0) * get_rotate_x_pose(-90.0) * b).Inverse();
    }
    return adjust_for_game(x, type, key, nodes, bind_poses, reset_mesh_origin);
}

// Where an entry's matrix at (p, k) comes from when it is a parent: its own samples,
// or its bind pose where it has none (also past the end of a shorter list).
struct MyParentSamples
{
    // Points into the caller's map of pose keys and owns nothing, so that map must not change
    // while this is in use.
    const std::vector<MyPoseKey>* list = nullptr;
    DezAMatrix bind;
    const DezAMatrix& at(int32_t k) const
    {
        return list && static_cast<size_t>(k) < list->size() ? (*list)[static_cast<size_t>(k)].matrix : bind;
    }
};

MyParentSamples parent_samples(const MyNodeDic& nodes, const MyPoseDic& bind_poses,
                               const std::map<int, std::vector<MyPoseKey>>& pose_keys, const std::string& key, int p)
{
    MyParentSamples s;
    // The bind pose is fetched first, so every early return below still leaves something for at()
    // to fall back on.
    object_bind_matrix(nodes, bind_poses, key, s.bind);
    auto object = nodes.find(key);
    if (object == nodes.end())
        return s;
    auto entry = object->second.find("PoseKey");
    if (entry == object->second.end() || static_cast<size_t>(p) >= entry->second.size())
        return s;
    // The parent's p-th record is paired with the child's p-th record, so both are taken from the
    // same stack.
    auto list = pose_keys.find(entry->second[static_cast<size_t>(p)].value);
    if (list != pose_keys.end())
        s.list = &list->second;
    return s;
}

// The records of an entry under `section` and the attribute built for the entry;
// null records when either is missing.
template <class Attribute>
const MyNodeList* keyed_attribute(const MyNodeDic& nodes, const std::string& key, const char* section,
                                           Attribute*& attribute)
{
    // The attribute is null when the entry was built as another type. It can also be set while the
    // result is null, namely when the section is missing, so callers have to test the returned
    // records.
    const MyNode* built = find_node_entry(nodes, key, "Object");
    attribute = built ? dynamic_cast<Attribute*>(built->context.attribute) : nullptr;
    auto object = nodes.find(key);
    if (!attribute || object == nodes.end())
        return nullptr;
    auto records = object->second.find(section);
    return records == object->second.end() ? nullptr : &records->second;
}

// Euler angles are taken from each matrix separately and may jump by a full turn, for instance
// from 179 to -179 degrees for a turn of two. The filter needs finished curves, so this runs after
// the keys are built. No curve node is created where there is none.
void unroll_rotation(DezNode* node, DezAnimLayer* layer)
{
    DezAnimCurveNode* curve_node = node->LclRotation.GetCurveNode(layer, false);
    if (!curve_node)
        return;
    DezAnimCurveFilterUnroll filter;
    filter.SetForceAutoTangents(true);
    filter.Apply(*curve_node, nullptr);
}

} // namespace

void create_pose_key_dic(DezScene* scene, const MyHierarchyDic& hierarchy, const MyNodeDic& nodes,
                         const MyPoseDic& bind_poses, const std::map<int, std::vector<MyPoseKey>>& pose_keys,
                         bool optimize_for_game, bool ignore_armature, bool reset_mesh_origin, bool simplify,
                         double factor)
{
    const double period = scene_frame_period(scene).GetSecondDouble();
    const DezAMatrix s = get_dez_pose(-1.0);
    const DezAMatrix rx_minus_90 = get_rotate_x_pose(-90.0);
    const DezAMatrix rx_90 = get_rotate_x_pose(90.0);
    // The keys of the nine channels, gathered in buffers every entry reuses.
    MyCurveKeys keys[9];
    static const std::string kObject = "Object";
    static const std::string kPoseKey = "PoseKey";
    // Each object's node entries are reached by walking along the node dictionary.
    MyNodeWalk walk(nodes);
    for (const auto& [key, record] : hierarchy)
    {
        // A skipped armature gets no curves of its own; its children are rebased onto its parent
        // further down.
        if (ignore_armature && record.type == "ARMATURE")
            continue;
        const MyNodeEntries* entries = walk.entries_of(key);
        // Most objects have no PoseKey entry: that is looked at first.
        if (!first_node_entry(entries, kPoseKey))
            continue;
        const MyNode* built = first_node_entry(entries, kObject);
        DezNode* node = built ? built->context.node : nullptr;
        if (!node)
            continue;
        // Cannot miss, since a PoseKey record of this object was found above.
        auto records = entries->find(kPoseKey);
        const MyHierarchy* parent = nullptr;
        // The key "-1" stands for no parent. A parent key that is not in the hierarchy is treated
        // the same way, so such an object is handled as a root.
        if (record.parent_key != "-1")
        {
            auto found = hierarchy.find(record.parent_key);
            parent = found == hierarchy.end() ? nullptr : &found->second;
        }
        // Needed only where an armature is ignored, as its children then hang from the armature's
        // own parent.
        const MyHierarchy* grandparent = nullptr;
        if (parent && parent->parent_key != "-1")
        {
            auto found = hierarchy.find(parent->parent_key);
            grandparent = found == hierarchy.end() ? nullptr : &found->second;
        }
        DezProperty* properties[3] = {&node->LclTranslation, &node->LclRotation, &node->LclScaling};
        static const char* const kChannels[3] = {"X", "Y", "Z"};
        for (size_t p = 0; p < records->second.size(); ++p)
        {
            const MyNode& pose_record = records->second[p];
            // Called before any record is skipped, so stack p exists even for a record without
            // samples, and the next p finds the stacks in step.
            DezAnimLayer* layer = stack_layer_at(scene, static_cast<int>(p), pose_record.text);
            auto found = pose_keys.find(pose_record.value);
            if (!layer || found == pose_keys.end() || found->second.empty())
                continue;
            const std::vector<MyPoseKey>& samples = found->second;
            const int32_t count = static_cast<int32_t>(std::min<size_t>(samples.size(), INT32_MAX));
            DezAnimCurve* curves[9];
            // i / 3 picks the property and i % 3 the axis: i = 4 is the Y channel of the rotation.
            // Missing curves are created.
            for (int i = 0; i < 9; ++i)
                curves[i] = properties[i / 3]->GetCurve(layer, properties[i / 3]->GetName().Buffer(),
                                                        kChannels[i % 3], true);
            MyParentSamples q;
            MyParentSamples g;
            if (parent)
                q = parent_samples(nodes, bind_poses, pose_keys, record.parent_key, static_cast<int>(p));
            if (grandparent)
                g = parent_samples(nodes, bind_poses, pose_keys, parent->parent_key, static_cast<int>(p));
            // Starts afresh for each record, since samples of another stack must not influence
            // which keys are kept here.
            MyKeyThinning thinning[9];
            for (MyCurveKeys& channel : keys)
                channel.reserve(static_cast<size_t>(count));
            DezTime prev_time;
            for (int32_t k = 0; k < count; ++k)
            {
                DezAMatrix m = samples[static_cast<size_t>(k)].matrix;
                if (optimize_for_game)
                    m = game_adjusted(m, record.type, key, nodes, bind_poses, reset_mesh_origin);
                // The cases below run from general to special, and a later one overwrites the
                // result of an earlier one, so their order decides which rule wins.
                DezAMatrix l;
                if (!parent)
                    l = s * m;
                else
                {
                    // Inverse parent times child gives the local matrix. The constant s is not
                    // needed here, since it would cancel: (s * q)^-1 * (s * m) equals q^-1 * m.
                    // Only matrices without a parent have to carry it.
                    DezAMatrix mq = q.at(k);
                    if (optimize_for_game)
                        mq = game_adjusted(mq, parent->type, record.parent_key, nodes, bind_poses, reset_mesh_origin);
                    l = mq.Inverse() * m;
                    // Under an armature in game mode the parent's samples are dropped. The child
                    // keeps its own motion under a constant turn, which goes with the fixed matrix
                    // the armature itself receives below.
                    if (optimize_for_game && parent->type == "ARMATURE")
                        l = rx_minus_90 * s * m;
                }
                // The same for every sample, so with simplification only the first and the last
                // sample become keys.
                if (optimize_for_game && record.type == "ARMATURE")
                    l = rx_90;
                // The armature is left out of the scene, so the matrix is made relative to the
                // armature's parent, or to the scene when the armature is a root. Coming last,
                // this also overrides the game rule above.
                if (ignore_armature && parent && parent->type == "ARMATURE")
                    l = parent->parent_key == "-1" ? s * m : g.at(k).Inverse() * m;

                const DezTime t = key_time(period, samples[static_cast<size_t>(k)].frame);
                const DezVector4 values[3] = {l.GetT(), l.GetR(), l.GetS()};
                if (!simplify)
                {
                    // Unthinned, every sample is a key of each of the nine channels.
                    for (int i = 0; i < 9; ++i)
                        keys[i].add(t, values[i / 3][i % 3]);
                    continue;
                }
                for (int i = 0; i < 9; ++i)
                    key_sample(keys[i], thinning[i], true, factor, values[i / 3][i % 3], k, count,
                               prev_time, t);
                // Updated only after all nine channels have been decided, because an extra key
                // takes its value and time from the sample before.
                for (int i = 0; i < 9; ++i)
                    thinning[i].prev = values[i / 3][i % 3];
                prev_time = t;
            }
            // Building also empties the buffers, which makes them ready for the next record.
            for (int i = 0; i < 9; ++i)
                keys[i].build(curves[i], false);
            unroll_rotation(node, layer);
        }
    }
}

void create_shape_key_dic(DezScene* scene, const MyHierarchyDic& hierarchy, const MyNodeDic& nodes,
                          const std::map<int, std::vector<MyShapeKey>>& shape_keys, bool simplify, double factor)
{
    const double period = scene_frame_period(scene).GetSecondDouble();
    for (const auto& [key, record] : hierarchy)
    {
        DezGeometry* geometry = nullptr;
        const MyNodeList* records =
            record.type == "MESH" ? keyed_attribute(nodes, key, "ShapeKey", geometry) : nullptr;
        if (!records)
            continue;
        // Bounds the per-slot state below; a negative count is treated as no shapes.
        const size_t slots = static_cast<size_t>(std::max(0, geometry->GetShapeCount()));
        for (size_t p = 0; p < records->size(); ++p)
        {
            const MyNode& shape_record = (*records)[p];
            DezAnimLayer* layer = stack_layer_at(scene, static_cast<int>(p), shape_record.text);
            // A curve already on the first channel means that this geometry has been filled for
            // this layer, and a second pass would add its keys again. The false asks without
            // creating a curve.
            if (!layer || geometry->GetShapeChannel(0, 0, layer, false))
                continue;
            auto found = shape_keys.find(shape_record.value);
            if (found == shape_keys.end())
                continue;
            const std::vector<MyShapeKey>& samples = found->second;
            const int32_t count = static_cast<int32_t>(std::min<size_t>(samples.size(), INT32_MAX));
            std::vector<MyKeyThinning> thinning(slots);
            // Keeps the latest value of each slot, so a sample with fewer weights leaves the
            // others at what they last had instead of dropping them to zero.
            std::vector<double> current(slots, 0.0);
            // Curves in the order their channels first appear, each with its keys.
            std::unordered_map<int32_t, size_t> curve_of;
            std::vector<std::pair<DezAnimCurve*, MyCurveKeys>> curves;
            DezTime prev_time;
            for (int32_t k = 0; k < count; ++k)
            {
                const MyShapeKey& sample = samples[static_cast<size_t>(k)];
                const DezTime t = key_time(period, sample.frame);
                // Weights beyond the geometry's shapes are ignored, as no thinning state exists
                // for them.
                const size_t pairs = std::min(sample.weights.size(), slots);
                for (size_t i = 0; i < pairs; ++i)
                {
                    // Thinning follows the position i in the list while the curve follows the
                    // channel number, so the samples need to list their channels in the same order
                    // for values to be compared with their own past.
                    const auto [channel, weight] = sample.weights[i];
                    // Weights are given as fractions and keyed in percent: 0.5 becomes 50.
                    const double v = 100.0 * weight;
                    current[i] = v;
                    MyKeyDecision d;
                    if (simplify)
                        d = decide_key(thinning[i], v, k, count, factor);
                    else
                        d.key = true;
                    // Stores an index rather than a pointer, because `curves` may move its
                    // elements as it grows. For a new channel the index is the present size, which
                    // is where emplace_back then puts it.
                    auto [at, added] = curve_of.try_emplace(channel, curves.size());
                    // Channel numbers start at 1, and the geometry's at 0. A number below 1 gets a
                    // null curve; its keys are gathered like the others and dropped when built.
                    if (added)
                        curves.emplace_back(channel >= 1 ? geometry->GetShapeChannel(0, channel - 1, layer, true)
                                                         : nullptr,
                                            MyCurveKeys());
                    write_keys(curves[at->second].second, d, prev_time, thinning[i].prev, t, v);
                }
                if (simplify)
                {
                    // Runs over all slots, not just the pairs of this sample, and only after every
                    // weight has been decided against the sample before.
                    for (size_t i = 0; i < slots; ++i)
                        thinning[i].prev = current[i];
                    prev_time = t;
                }
            }
            for (auto& [curve, keys] : curves)
                keys.build(curve, true);
        }
    }
}

void create_camera_key_dic(DezScene* scene, const MyHierarchyDic& hierarchy, const MyNodeDic& nodes,
                           const std::map<int, std::vector<MyCameraKey>>& camera_keys, bool simplify, double factor)
{
    const double period = scene_frame_period(scene).GetSecondDouble();
    // The factor on the first axis of the constant pose, applied to the focus distance below so
    // that it follows the same scaling as the poses.
    const double f = get_dez_pose(-1.0).GetS()[0];
    for (const auto& [key, record] : hierarchy)
    {
        DezCamera* camera = nullptr;
        const MyNodeList* records =
            record.type == "CAMERA" ? keyed_attribute(nodes, key, "CameraKey", camera) : nullptr;
        if (!records)
            continue;
        for (size_t p = 0; p < records->size(); ++p)
        {
            const MyNode& camera_record = (*records)[p];
            DezAnimLayer* layer = stack_layer_at(scene, static_cast<int>(p), camera_record.text);
            // A curve node on either property means that this camera already has its keys on this
            // layer, so nothing is added twice.
            if (!layer || camera->FocalLength.GetCurveNode(layer, false) ||
                camera->FocusDistance.GetCurveNode(layer, false))
                continue;
            auto found = camera_keys.find(camera_record.value);
            if (found == camera_keys.end())
                continue;
            const std::vector<MyCameraKey>& samples = found->second;
            const int32_t count = static_cast<int32_t>(std::min<size_t>(samples.size(), INT32_MAX));
            DezAnimCurve* focal = camera->FocalLength.GetCurve(layer, true);
            // Made animatable before its curve is requested on the next line; the order matters.
            camera->FocusDistance.ModifyFlag(DezPropertyFlags::eAnimatable, true);
            DezAnimCurve* focus = camera->FocusDistance.GetCurve(layer, true);
            MyKeyThinning thinning[2];
            MyCurveKeys keys[2];
            DezTime prev_time;
            for (int32_t k = 0; k < count; ++k)
            {
                const MyCameraKey& sample = samples[static_cast<size_t>(k)];
                const DezTime t = key_time(period, sample.frame);
                // The focal length is passed on unchanged, while the distance is scaled by 1000
                // and by f. A distance of 2 becomes 2000 * f.
                const double values[2] = {sample.focal_length, 1000.0 * sample.focus_distance * f};
                key_sample(keys[0], thinning[0], simplify, factor, values[0], k, count, prev_time, t);
                key_sample(keys[1], thinning[1], simplify, factor, values[1], k, count, prev_time, t);
                if (simplify)
                {
                    // Both channels are decided before either previous value or the shared time
                    // moves on to this sample.
                    thinning[0].prev = values[0];
                    thinning[1].prev = values[1];
                    prev_time = t;
                }
            }
            // Camera curves take user tangents, unlike the pose curves. The buffers belong to this
            // record alone, so nothing carries over to the next one.
            keys[0].build(focal, true);
            keys[1].build(focus, true);
        }
    }
}

} // namespace scenebridge
