// Sampling of node, shape-key and camera-key animation, and their three sections.
#include "converter/animextract.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

#include "converter/converterstate.h"
#include "converter/nodeextract.h"
#include "converter/meshtext.h"
#include "converter/poses.h"
#include "converter/samplebudget.h"
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimevalclassic.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimutilities.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/objects/dezpropertyvalue.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

namespace scenebridge
{

using namespace diviva;

MyAnimation::~MyAnimation()
{
    for (int i = 0; i < stack_names.GetCount(); ++i)
        DezDelete(stack_names[i]);
    stack_names.Clear();
}

DezTime scene_frame_period(const DezScene* scene)
{
    DezTime period;
    const DezGlobalSettings* settings = scene ? const_cast<DezScene*>(scene)->GetGlobalSettings() : nullptr;
    const DezTime::EMode mode = settings ? settings->GetTimeMode() : DezTime::eFrames30;
    if (mode == DezTime::eCustom && settings)
    {
        // The custom rate is the scene's own, not the process-wide custom row.
        const double rate = settings->GetCustomFrameRate();
        if (std::isfinite(rate) && rate > 0.0)
            period.SetSecondDouble(1.0 / rate);
        return period;
    }
    period.SetTime(0, 0, 0, 1, 0, mode);
    return period;
}

void init_animation(MyAnimation& animation, DezManager* manager, DezScene* scene)
{
    animation.manager = manager;
    animation.scene = scene;
    if (scene)
        scene->FillAnimStackNameArray(animation.stack_names);
    animation.layer = nullptr;
    animation.start = animation.stop = animation.current = DezTimeInfinite;
    animation.period = scene_frame_period(scene);
}

// ---- Frame counting

bool frame_span(DezTime start, DezTime stop, DezTime period, int32_t& frame_count, int32_t& first_frame)
{
    const double p = period.GetSecondDouble();
    const double a = start.GetSecondDouble();
    const double b = stop.GetSecondDouble();
    if (!(p > 0.0) || !std::isfinite(p) || !std::isfinite(a) || !std::isfinite(b))
        return false;
    constexpr double kMax = std::numeric_limits<int32_t>::max();
    const double count = std::trunc((b - a) / p + 0.5) + 1.0;
    const double first = std::trunc(a / p + 0.5) + 1.0;
    if (!(count >= 1.0) || count > kMax || !(first >= -kMax) || first + count - 1.0 > kMax)
        return false;
    frame_count = static_cast<int32_t>(count);
    first_frame = static_cast<int32_t>(first);
    return true;
}

DezTime sample_time(DezTime start, DezTime stop, DezTime period, int32_t j)
{
    // The start rounded to the nearest whole frame, then one frame a sample: for a span
    // starting at or after time 0 that is the time of the frame the sample is numbered
    // with (frame_span), so that a span starting between frames gives each frame the pose
    // of its own time. In ticks as long double: the time can pass the 64-bit range
    // before the clamp.
    const double frames = std::floor(start.GetSecondDouble() / period.GetSecondDouble() + 0.5);
    const long double at = (static_cast<long double>(frames) + static_cast<long double>(j)) *
                           static_cast<long double>(period.Get());
    DezTime current = at > static_cast<long double>(stop.Get()) ? stop : DezTime(static_cast<long long>(at));
    if (start > current)
        current = start;
    return current;
}

// ---- Which entries are animated

namespace
{

bool has_transform_curve(DezNode* node, DezAnimLayer* layer)
{
    return node && layer &&
           (node->LclTranslation.GetCurveNode(layer, false) || node->LclRotation.GetCurveNode(layer, false) ||
            node->LclScaling.GetCurveNode(layer, false));
}

bool is_armature_part(const std::string& type)
{
    return type == "ARMATURE" || type == "BONE";
}

} // namespace

std::unordered_set<std::string> animated_armatures(const MyHierarchyDic& hierarchy, DezAnimLayer* layer)
{
    std::unordered_set<std::string> armatures;
    for (const auto& [key, record] : hierarchy)
        if (has_transform_curve(record.context.node, layer))
            armatures.insert(armature_key_of(key));
    return armatures;
}

bool mark_node_animation(MyNodeDic& nodes, const std::string& key, const MyHierarchy& record,
                         const std::unordered_set<std::string>& armatures, DezAnimLayer* layer)
{
    MyNodeEntries& entries = nodes[key];
    entries.erase("Animation");
    const bool animated = is_armature_part(record.type) ? armatures.count(armature_key_of(key)) > 0
                                                        : has_transform_curve(record.context.node, layer);
    if (animated)
        entries["Animation"];
    return animated;
}

// ---- The sampled PoseKey lists

// The samples are made in place in storage taken raw, and a block is dropped without
// visiting them.
static_assert(std::is_trivially_copyable_v<MyPoseKey> && std::is_trivially_destructible_v<MyPoseKey>);

MyPoseKey* MySampledPoseKeys::add_stack(size_t lists, size_t frames)
{
    if (lists == 0 || frames == 0)
        return nullptr;
    assert(frames <= std::numeric_limits<size_t>::max() / sizeof(MyPoseKey) / lists);
    Block& block = mBlocks.emplace_back();
    block.keys.reset(static_cast<MyPoseKey*>(::operator new(lists * frames * sizeof(MyPoseKey))));
    block.lists = lists;
    block.frames = frames;
    mLists += lists;
    return block.keys.get();
}

MySampledPoseKeys::MySampledPoseKeys(const MySampledPoseKeys& other)
{
    mBlocks.reserve(other.mBlocks.size());
    for (const Block& block : other.mBlocks)
        std::memcpy(add_stack(block.lists, block.frames), block.keys.get(),
                    block.lists * block.frames * sizeof(MyPoseKey));
}

MySampledPoseKeys& MySampledPoseKeys::operator=(const MySampledPoseKeys& other)
{
    if (this != &other)
        *this = MySampledPoseKeys(other);
    return *this;
}

std::span<const MyPoseKey> MySampledPoseKeys::list(long long index) const
{
    for (const Block& block : mBlocks)
    {
        if (index >= 0 && static_cast<size_t>(index) < block.lists)
            return {block.keys.get() + static_cast<size_t>(index) * block.frames, block.frames};
        index -= static_cast<long long>(block.lists);
    }
    return {};
}

// ---- The sampling plan of one stack

namespace
{

// One animated entry: where its samples go and how its matrix is adjusted.
struct MyPoseWork
{
    DezNode* node = nullptr;
    DezAMatrix geometry; // the node's geometric transform, the same at every time
    MyPoseKey* list = nullptr; // the entry's frame_count samples in the stack's block
    bool armature = false;
    DezAMatrix armature_bind; // the armature's bind pose (used for an ARMATURE)
    bool has_armature_bind = false;
    // Blender adjustment: M := left × (M with its translation scaled by t_scale) × right.
    bool adjust = false;
    bool identity = false;
    DezAMatrix left;
    DezAMatrix right;
    DezVector4 t_scale{1.0, 1.0, 1.0, 1.0};
    const DezAMatrix* sampled = nullptr; // the node's global matrix at the time, when sampled beforehand
};

// A sampled node whose transform follows the stack's only active layer: its global
// matrix is made from its curve nodes and its parent's matrix, parents first, without
// the evaluator's per-node cache.
struct MySingleLayerNode
{
    DezNode* node = nullptr;
    DezAnimCurveNode* curve_nodes[3] = {};
    int parent = -1;                 // the parent's place in the list, or -1
    DezNode* other_parent = nullptr; // a parent outside the list, asked of the evaluator
    DezAMatrix global;
    DezVector4 local_scaling;
};

// The sampled nodes that take the single-layer road, each after its parent, and the
// works pointed at their matrices; none when the evaluator is not the library's. The
// nodes on or below a parent cycle among them (a malformed scene) are left to the
// evaluator.
std::vector<MySingleLayerNode> plan_single_layer_nodes(std::vector<MyPoseWork>& poses,
                                                       DezAnimEvaluator* evaluator)
{
    std::vector<MySingleLayerNode> plain;
    auto* classic = evaluator && typeid(*evaluator) == typeid(DezAnimEvalClassic)
                        ? static_cast<DezAnimEvalClassic*>(evaluator)
                        : nullptr;
    if (!classic)
        return plain;
    std::unordered_map<DezNode*, size_t> place;
    for (MyPoseWork& work : poses)
    {
        DezAnimCurveNode* curve_nodes[3] = {};
        if (!work.node || place.count(work.node) || !classic->SingleLayerCurveNodes(work.node, curve_nodes))
            continue;
        MySingleLayerNode entry;
        entry.node = work.node;
        std::copy(curve_nodes, curve_nodes + 3, entry.curve_nodes);
        place.emplace(work.node, plain.size());
        plain.push_back(entry);
    }
    // Each node's depth among the list's nodes, each found once: the path walked up
    // from a node stops at a node already known, or at one outside the list.
    constexpr long kUnknown = -1;
    constexpr long kOnPath = -2;
    constexpr long kLeft = -3;
    std::vector<long> depth(plain.size(), kUnknown);
    auto list_parent = [&](size_t at) -> long
    {
        auto found = place.find(plain[at].node->GetParent());
        return found == place.end() ? -1 : static_cast<long>(found->second);
    };
    std::vector<size_t> path;
    for (size_t i = 0; i < plain.size(); ++i)
    {
        path.clear();
        long at = static_cast<long>(i);
        while (at >= 0 && depth[static_cast<size_t>(at)] == kUnknown)
        {
            depth[static_cast<size_t>(at)] = kOnPath;
            path.push_back(static_cast<size_t>(at));
            at = list_parent(static_cast<size_t>(at));
        }
        long next = at < 0                                ? 0
                    : depth[static_cast<size_t>(at)] >= 0 ? depth[static_cast<size_t>(at)] + 1
                                                          : kLeft;
        for (size_t k = path.size(); k-- > 0;)
        {
            depth[path[k]] = next;
            if (next != kLeft)
                ++next;
        }
    }
    std::vector<size_t> order;
    for (size_t i = 0; i < plain.size(); ++i)
        if (depth[i] >= 0)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return depth[a] < depth[b]; });
    std::vector<MySingleLayerNode> ordered;
    ordered.reserve(order.size());
    std::unordered_map<DezNode*, int> ordered_place;
    for (const size_t at : order)
    {
        MySingleLayerNode entry = plain[at];
        DezNode* parent = entry.node->GetParent();
        auto found = parent ? ordered_place.find(parent) : ordered_place.end();
        if (found != ordered_place.end())
            entry.parent = found->second;
        else
            entry.other_parent = parent;
        ordered_place.emplace(entry.node, static_cast<int>(ordered.size()));
        ordered.push_back(entry);
    }
    for (MyPoseWork& work : poses)
    {
        auto found = work.node ? ordered_place.find(work.node) : ordered_place.end();
        if (found != ordered_place.end())
            work.sampled = &ordered[static_cast<size_t>(found->second)].global;
    }
    return ordered;
}

// The global matrices of the single-layer nodes at the time, parents first.
void sample_single_layer_nodes(std::vector<MySingleLayerNode>& plain, DezAnimEvaluator* evaluator,
                               DezTime time)
{
    auto* classic = static_cast<DezAnimEvalClassic*>(evaluator);
    for (MySingleLayerNode& entry : plain)
    {
        const DezAMatrix* parent_global = nullptr;
        const DezVector4* parent_scaling = nullptr;
        if (entry.parent >= 0)
        {
            const MySingleLayerNode& parent = plain[static_cast<size_t>(entry.parent)];
            parent_global = &parent.global;
            parent_scaling = &parent.local_scaling;
        }
        else if (entry.other_parent)
        {
            const DezNodeEvalState* state =
                evaluator->GetNodeEvalState(entry.other_parent, time, DezNode::eSourcePivot, false, false);
            parent_global = &state->mGlobalTransform;
            parent_scaling = &state->mLocalScaling;
        }
        classic->SingleLayerGlobalTransform(entry.global, entry.local_scaling, entry.node, entry.curve_nodes,
                                            time, parent_global, parent_scaling);
    }
}

// One sampled mesh: its list and its channel curves (null where the channel has none).
struct MyShapeWork
{
    std::vector<MyShapeKey>* list = nullptr;
    std::vector<std::pair<int32_t, DezAnimCurve*>> channels;
};

struct MyCameraWork
{
    std::vector<MyCameraKey>* list = nullptr;
    DezAnimCurve* focal = nullptr;
    DezAnimCurve* focus = nullptr;
};

DezGeometry* context_geometry(const MyContextObject& context)
{
    return dynamic_cast<DezGeometry*>(context.attribute);
}

bool has_shape_animation_source(DezGeometry* geometry)
{
    return geometry && geometry->GetShapeCount() > 0 && geometry->GetDeformerCount(DezDeformer::eBlendShape) > 0;
}

// The "Animation" marker of the entry.
bool is_marked(const MyNodeEntries& entries)
{
    return entries.count("Animation") > 0;
}

// The last record's number of an entry, or -1.
int last_value(const MyNodeDic& nodes, const std::string& key, const char* entry)
{
    auto object = nodes.find(key);
    if (object == nodes.end())
        return -1;
    auto found = object->second.find(entry);
    return found == object->second.end() || found->second.empty() ? -1 : found->second.back().value;
}

// Owner test and index of a shared attribute's key list (shape or camera keys).
// Returns the list to fill, or null when another entry owns the attribute (the entry
// then only gets the owner's record).
template <class Key>
std::vector<Key>* claim_key_list(MyNodeDic& nodes, const std::string& key, const MyContextObject& context,
                                 const char* section, const void* attribute, std::map<int, std::vector<Key>>& keys,
                                 const std::string& stack_name, MyObjectIndexMap& object_index)
{
    const int number = text_to_int(key);
    auto [owner, added] = object_index.try_emplace({section, attribute}, number);
    if (!added && owner->second != number)
    {
        int index = last_value(nodes, std::to_string(owner->second), section);
        if (index >= 0)
            make_node(nodes, key, section, stack_name, index, context);
        return nullptr;
    }
    const int index = static_cast<int>(keys.size());
    std::vector<Key>& list = keys[index];
    make_node(nodes, key, section, stack_name, index, context);
    return &list;
}

DezAnimStack* find_stack(DezScene* scene, const DezString* name)
{
    if (!scene || !name)
        return nullptr;
    const int count = scene->GetSrcObjectCount<DezAnimStack>();
    for (int i = 0; i < count; ++i)
    {
        DezAnimStack* stack = scene->GetSrcObject<DezAnimStack>(i);
        if (stack && std::string(stack->GetName()) == name->Buffer())
            return stack;
    }
    return nullptr;
}

// Takes the stack's layer and span into the record; false when the stack is missing
// (the previous stack's layer and span stay in force).
bool enter_stack(MyAnimation& animation, DezAnimStack* stack)
{
    if (!stack)
        return false;
    animation.layer = stack->GetSrcObject<DezAnimLayer>(0);
    animation.scene->SetCurrentAnimationStack(stack);
    DezTimeSpan span;
    DezNode* root = animation.scene->GetRootNode();
    if (root && root->GetAnimationInterval(span, stack, 0))
    {
        animation.start = span.GetStart() < DezTime(0) ? DezTime(0) : span.GetStart();
        animation.stop = span.GetStop() < DezTime(0) ? DezTime(0) : span.GetStop();
    }
    else if (const DezTakeInfo* take = animation.scene->GetTakeInfo(DezString(stack->GetName())))
    {
        animation.start = take->mLocalTimeSpan.GetStart();
        animation.stop = take->mLocalTimeSpan.GetStop();
    }
    else
    {
        DezTimeSpan timeline;
        if (DezGlobalSettings* settings = animation.scene->GetGlobalSettings())
            settings->GetTimelineDefaultTimeSpan(timeline);
        animation.start = timeline.GetStart();
        animation.stop = timeline.GetStop();
    }
    animation.current = animation.start;
    return true;
}

// The pose work of one animated entry: the node record of its list `index` and the
// adjustments of its type (its samples' place is given once the stack's block is taken).
MyPoseWork plan_pose(MyDictionaries& d, const std::string& key, const MyHierarchy& record, int index,
                     const std::string& stack_name, MyBindPoseSources& sources, bool optimize_for_blender,
                     bool reset_mesh_origin)
{
    MyPoseWork work;
    work.node = record.context.node;
    work.geometry = GetGeometry(work.node);
    make_node(d.nodes, key, "PoseKey", stack_name, index, record.context);
    if (record.type == "ARMATURE")
    {
        work.armature = true;
        if (const MyNode* bind = find_node_entry(d.nodes, key, "BindPose"))
        {
            auto found = d.bind_poses.find(bind->value);
            if (found != d.bind_poses.end())
            {
                work.armature_bind = found->second;
                work.has_armature_bind = true;
            }
        }
    }
    if (!optimize_for_blender)
        return work;
    work.adjust = true;
    if (record.type == "EMPTY")
        work.right = calculate_empty_scale_inverse(sources, key);
    else if (record.type == "MESH")
    {
        DezAMatrix b = calculate_mesh_bind_pose(sources, record.context.node);
        if (!reset_mesh_origin)
            b.SetT(DezVector4(0.0, 0.0, 0.0, 0.0));
        work.right = b.Inverse();
    }
    else if (record.type == "ARMATURE")
        work.identity = true;
    else if (record.type == "BONE")
    {
        work.t_scale = calculate_armature_scale(sources, key);
        work.left = calculate_armature_scale_inverse(sources, key);
    }
    else
        work.adjust = false;
    return work;
}

// Samples one node at the time into position `j` of its list, made in place in the
// stack's block. `evaluator` is the one every node of the scene reaches (asked once per
// stack, not per sample).
void make_pose_key_dic(MyPoseWork& work, DezAnimEvaluator* evaluator, DezTime time, int32_t j,
                       int32_t frame_number, const DezAMatrix& scale)
{
    DezAMatrix m;
    if (work.node)
        m = (work.sampled ? *work.sampled
             : evaluator
                 ? evaluator->GetNodeGlobalTransform(work.node, time, DezNode::eSourcePivot, false, false)
                 : DezAMatrix()) *
            work.geometry;
    const double* e = m;
    for (int i = 0; i < 16; ++i)
        if (std::isnan(e[i]))
        {
            m = DezAMatrix();
            break;
        }
    m = scale * m;
    if (work.armature && work.has_armature_bind)
        m = work.armature_bind;
    if (work.adjust)
    {
        if (work.identity)
            m = DezAMatrix();
        else
        {
            const DezVector4 t = m.GetT();
            const DezVector4& s = work.t_scale;
            m.SetT(DezVector4(t[0] * s[0], t[1] * s[1], t[2] * s[2], 0.0));
            m = work.left * m * work.right;
        }
    }
    ::new (static_cast<void*>(work.list + j)) MyPoseKey{frame_number, m};
}

MyShapeWork plan_shapes(DezGeometry* geometry, DezAnimLayer* layer)
{
    MyShapeWork work;
    int running = 1;
    const int deformers = geometry->GetDeformerCount(DezDeformer::eBlendShape);
    for (int b = 0; b < deformers; ++b)
    {
        auto* blend = static_cast<DezBlendShape*>(geometry->GetDeformer(b, DezDeformer::eBlendShape));
        const int channels = blend ? blend->GetBlendShapeChannelCount() : 0;
        for (int c = 0; c < channels; ++c)
        {
            if (!blend->GetBlendShapeChannel(c) || !layer)
                continue;
            if (DezAnimCurve* curve = geometry->GetShapeChannel(b, c, layer, false))
                work.channels.emplace_back(running + c, curve);
        }
        running += channels;
    }
    return work;
}

// Whether one of the geometry's channels has a keyed weight curve in the layer.
bool has_keyed_channel(DezGeometry* geometry, DezAnimLayer* layer)
{
    const MyShapeWork work = plan_shapes(geometry, layer);
    return std::any_of(work.channels.begin(), work.channels.end(),
                       [](const auto& channel) { return channel.second->KeyGetCount() > 0; });
}

// Whether the geometry's shapes are keyed in any of the stacks sampled. A mesh whose
// shapes are keyed nowhere gets no shape-key records (they would hold no weight);
// one keyed in any stack gets records in every stack, because the records of a mesh
// are read back by their position among the scene's stacks.
bool has_shape_keys_in_any_stack(DezGeometry* geometry, const MyAnimation& animation)
{
    for (int s = 0; s < animation.stack_names.GetCount(); ++s)
    {
        DezAnimStack* stack = find_stack(animation.scene, animation.stack_names[s]);
        if (stack && has_keyed_channel(geometry, stack->GetSrcObject<DezAnimLayer>(0)))
            return true;
    }
    return false;
}

// The weights of one mesh's animated channels at the time.
void make_shape_key_dic(MyShapeWork& work, DezTime time, int32_t frame_number)
{
    MyShapeKey& key = work.list->emplace_back();
    key.frame = frame_number;
    key.weights.reserve(work.channels.size());
    for (const auto& [channel, curve] : work.channels)
        key.weights.emplace_back(channel, 0.01 * static_cast<double>(curve->Evaluate(time)));
}

// The lens values of one camera at the time; the focus distance in text units.
void make_camera_key_dic(MyCameraWork& work, DezTime time, int32_t frame_number, double b)
{
    const double focal = work.focal ? static_cast<double>(work.focal->Evaluate(time)) : 0.0;
    const double focus = work.focus ? static_cast<double>(work.focus->Evaluate(time)) * 0.001 * b : 0.0;
    work.list->push_back(MyCameraKey{frame_number, focal, focus});
}

DezAnimCurve* lens_curve(DezProperty property, DezAnimLayer* layer)
{
    return layer ? property.GetCurve(layer, true) : nullptr;
}

} // namespace

namespace
{

// What the entries of a stack sample, counted for the memory their samples take.
MySampledEntries sampled_entries(size_t poses, const std::vector<MyShapeWork>& shapes, size_t cameras)
{
    MySampledEntries entries;
    entries.poses = static_cast<long long>(poses);
    entries.shapes = static_cast<long long>(shapes.size());
    for (const MyShapeWork& work : shapes)
        entries.shape_channels += static_cast<long long>(work.channels.size());
    entries.cameras = static_cast<long long>(cameras);
    return entries;
}

// The stack being sampled, for the message when its keys do not fit in memory.
struct MySampledSpan
{
    std::string stack_name;
    int32_t frame_count = 0;
};

void sample_stacks(MyDictionaries& d, MyAnimation& animation, MyObjectIndexMap& object_index,
                   MyBindPoseSources& sources, bool optimize_for_blender, bool reset_mesh_origin,
                   MySampledSpan& span)
{
    const DezAMatrix scale = get_blender_pose(-1.0);
    const double b = scale.GetS()[0];
    std::vector<MyPoseWork> poses;
    std::vector<MyShapeWork> shapes;
    std::vector<MyCameraWork> cameras;
    std::unordered_map<DezGeometry*, bool> keyed_geometries;
    long long sampled = 0;
    // The samples are bounded by what the file holds as well: its curves' keys.
    long long keys = 0;
    const DezCriteria curves = DezCriteria::ObjectType(DezAnimCurve::ClassId);
    for (int c = 0, n = animation.scene->GetSrcObjectCount(curves); c < n; ++c)
        if (auto* curve = static_cast<DezAnimCurve*>(animation.scene->GetSrcObject(curves, c)))
            keys += curve->KeyGetCount();
    const long long bound = DezAnimUtilities::SampleBoundForKeys(keys);
    // And by memory: the records and text of every stack's samples.
    const long long sample_budget = sample_memory_budget();
    long long sample_bytes = 0;
    for (int s = 0; s < animation.stack_names.GetCount(); ++s)
    {
        const DezString* name = animation.stack_names[s];
        const std::string stack_name = name ? name->Buffer() : "";
        enter_stack(animation, find_stack(animation.scene, name));
        DezAnimLayer* layer = animation.layer;
        const std::unordered_set<std::string> armatures = animated_armatures(d.hierarchy, layer);
        for (const auto& [key, record] : d.hierarchy)
            mark_node_animation(d.nodes, key, record, armatures, layer);
        int32_t frame_count = 0;
        int32_t first_frame = 0;
        if (!frame_span(animation.start, animation.stop, animation.period, frame_count, first_frame))
        {
            check_frame_counter(animation.scene, animation.file_name, stack_name, animation.start, animation.stop,
                                animation.period);
            continue;
        }
        span = {stack_name, frame_count};

        // Frame position 0 of every entry, in key order: the lists and node records.
        poses.clear();
        shapes.clear();
        cameras.clear();
        for (const auto& [key, record] : d.hierarchy)
        {
            if (is_marked(d.nodes[key]))
            {
                const int index = static_cast<int>(d.sampled_pose_keys.size() + poses.size());
                poses.push_back(plan_pose(d, key, record, index, stack_name, sources, optimize_for_blender,
                                          reset_mesh_origin));
            }
            if (record.type == "MESH")
            {
                DezGeometry* geometry = context_geometry(record.context);
                if (!has_shape_animation_source(geometry))
                    continue;
                auto [keyed, first_seen] = keyed_geometries.try_emplace(geometry, false);
                if (first_seen)
                    keyed->second = has_shape_keys_in_any_stack(geometry, animation);
                if (!keyed->second)
                    continue;
                if (auto* list = claim_key_list(d.nodes, key, record.context, "ShapeKey", geometry, d.shape_keys,
                                                stack_name, object_index))
                {
                    shapes.push_back(plan_shapes(geometry, layer));
                    shapes.back().list = list;
                }
            }
            else if (record.type == "CAMERA")
            {
                auto* camera = dynamic_cast<DezCamera*>(record.context.attribute);
                if (!camera || !layer ||
                    (!camera->FocalLength.GetCurveNode(layer, false) && !camera->FocusDistance.GetCurveNode(layer, false)))
                    continue;
                if (auto* list = claim_key_list(d.nodes, key, record.context, "CameraKey", camera, d.camera_keys,
                                                stack_name, object_index))
                {
                    MyCameraWork work;
                    work.list = list;
                    work.focal = lens_curve(camera->FocalLength, layer);
                    camera->FocusDistance.ModifyFlag(DezPropertyFlags::eAnimatable, true);
                    work.focus = lens_curve(camera->FocusDistance, layer);
                    cameras.push_back(work);
                }
            }
        }

        // Every stack's samples count against one bound: a far-away key fails the run
        // here, before any frame is sampled.
        const long long entries = static_cast<long long>(poses.size() + shapes.size() + cameras.size());
        if (!DezAnimUtilities::SamplesWithinBound(frame_count, entries, sampled, bound))
            throw MyAnimationTooLarge("the sampled animation of stack \"" + stack_name + "\": " +
                                      DezAnimUtilities::SampleBoundText(frame_count, entries, bound).Buffer());
        sampled += static_cast<long long>(frame_count) * entries;
        check_sample_memory(stack_name, frame_count, sampled_entries(poses.size(), shapes, cameras.size()),
                            sample_bytes, sample_budget);
        note_many_samples(animation.file_name, animation.file_bytes, stack_name, frame_count, entries, sampled);
        // Every list takes one sample per frame: the room of the stack's poses is taken
        // in one block, the other lists' once each.
        MyPoseKey* block = d.sampled_pose_keys.add_stack(poses.size(), static_cast<size_t>(frame_count));
        for (size_t p = 0; p < poses.size(); ++p)
            poses[p].list = block + p * static_cast<size_t>(frame_count);
        for (MyShapeWork& work : shapes)
            work.list->reserve(work.list->size() + static_cast<size_t>(frame_count));
        for (MyCameraWork& work : cameras)
            work.list->reserve(work.list->size() + static_cast<size_t>(frame_count));

        // The evaluator every node of the scene reaches, asked of its root once.
        DezNode* root = animation.scene->GetRootNode();
        DezAnimEvaluator* evaluator = root ? root->GetAnimationEvaluator() : nullptr;
        // The transform curves of the sampled nodes evaluated ahead, curve by curve, a
        // block of frames at a time: the frames of a block one period apart (none clamped
        // to the span's ends) are read from there.
        DezAnimSampleAhead ahead;
        for (MyPoseWork& work : poses)
            if (work.node)
                for (DezProperty* property : {static_cast<DezProperty*>(&work.node->LclTranslation),
                                              static_cast<DezProperty*>(&work.node->LclRotation),
                                              static_cast<DezProperty*>(&work.node->LclScaling)})
                    ahead.AddProperty(*property, animation.scene->GetCurrentAnimationStack());
        // Matrices of nodes on the single-layer road, made each frame before the works
        // read them.
        std::vector<MySingleLayerNode> plain = plan_single_layer_nodes(poses, evaluator);
        for (int32_t j = 0; j < frame_count; ++j)
        {
            const DezTime t = sample_time(animation.start, animation.stop, animation.period, j);
            if (j % DezAnimSampleAhead::kBlockTimes == 0)
            {
                const int32_t block = std::min(DezAnimSampleAhead::kBlockTimes, frame_count - j);
                const DezTime last = sample_time(animation.start, animation.stop, animation.period, j + block - 1);
                long long apart = 0;
                long long steps = 0;
                const bool even = !__builtin_sub_overflow(last.Get(), t.Get(), &apart) &&
                                  !__builtin_mul_overflow(static_cast<long long>(block - 1),
                                                          static_cast<long long>(animation.period.Get()), &steps) &&
                                  apart == steps;
                ahead.Sample(t, animation.period, even ? block : 0);
            }
            animation.current = t;
            const int32_t frame_number = first_frame + j;
            sample_single_layer_nodes(plain, evaluator, t);
            for (MyPoseWork& work : poses)
                make_pose_key_dic(work, evaluator, t, j, frame_number, scale);
            for (MyShapeWork& work : shapes)
                make_shape_key_dic(work, t, frame_number);
            for (MyCameraWork& work : cameras)
                make_camera_key_dic(work, t, frame_number, b);
        }
    }
}

} // namespace

namespace
{

// Whether no stack of the scene has a first layer with a member: then no node, mesh or
// camera has a curve node to sample, and sampling would add no record.
bool nothing_animated(DezScene* scene)
{
    for (int i = 0, n = scene->GetSrcObjectCount<DezAnimStack>(); i < n; ++i)
    {
        DezAnimStack* stack = scene->GetSrcObject<DezAnimStack>(i);
        DezAnimLayer* layer = stack ? stack->GetSrcObject<DezAnimLayer>(0) : nullptr;
        if (layer && layer->GetSrcObjectCount() > 0)
            return false;
    }
    return true;
}

} // namespace

void make_pose_key_node_dic(MyDictionaries& d, MyAnimation& animation, MyObjectIndexMap& object_index,
                            MyBindPoseSources& sources, bool optimize_for_blender, bool reset_mesh_origin)
{
    if (!animation.scene || nothing_animated(animation.scene))
        return;
    MySampledSpan span;
    auto drop_keys = [&d] {
        d.sampled_pose_keys.clear();
        d.shape_keys.clear();
        d.camera_keys.clear();
    };
    try
    {
        sample_stacks(d, animation, object_index, sources, optimize_for_blender, reset_mesh_origin, span);
    }
    catch (const MyAnimationTooLarge&)
    {
        drop_keys();
        throw;
    }
    catch (const std::bad_alloc&)
    {
        // What was sampled goes first, so that the message can be made.
        drop_keys();
        throw MyAnimationTooLarge("the sampled animation of stack \"" + span.stack_name + "\" (" +
                                  std::to_string(span.frame_count) + " frames) does not fit in memory");
    }
    catch (...)
    {
        // A stack's block left part-written is never read.
        drop_keys();
        throw;
    }
}

// ---- Sections

namespace
{

// One record per sample: section, index, position, count, frame, then the sample's
// own fields; an empty line after each index.
template <class Key, class Put>
void save_keyed_lists(MyTextWriter& out, const char* section, const std::map<int, std::vector<Key>>& keys, Put put)
{
    for (const auto& [index, list] : keys)
    {
        const long long count = static_cast<long long>(list.size());
        for (size_t position = 0; position < list.size(); ++position)
        {
            out.begin(section).field_int(index).field_int(static_cast<long long>(position)).field_int(count);
            out.field_int(list[position].frame);
            put(list[position]);
            out.end();
        }
        out.blank();
    }
}

} // namespace

namespace
{

// A PoseKey record is a tenth of an animated scene's text: each is written in place,
// its head counted up in text from record to record, then its frame and its sixteen
// numbers, eight to a reservation (the most one reservation holds).
void save_pose_key_list(MyTextWriter& out, long long index, std::span<const MyPoseKey> list)
{
    static_assert(8 * kDoubleFieldRoom <= 4096);
    MyListHead head("PoseKey", index, list.size());
    for (size_t position = 0; position < list.size(); ++position, head.next())
    {
        const MyPoseKey& key = list[position];
        out.commit(format_int_field(head.put(out.reserve(head.room() + kIntFieldRoom)), key.frame));
        const double* e = key.matrix;
        for (int half = 0; half < 16; half += 8)
        {
            char* at = out.reserve(8 * kDoubleFieldRoom);
            for (int i = half; i < half + 8; ++i)
                at = format_matrix_field(at, e[i]);
            out.commit(at);
        }
        out.end();
    }
    out.blank();
}

} // namespace

void save_pose_key_dic(MyTextWriter& out, const std::map<int, std::vector<MyPoseKey>>& pose_keys)
{
    for (const auto& [index, list] : pose_keys)
        save_pose_key_list(out, index, list);
}

void save_pose_key_dic(MyTextWriter& out, const MySampledPoseKeys& pose_keys)
{
    pose_keys.for_each_list(
        [&out](long long index, std::span<const MyPoseKey> list) { save_pose_key_list(out, index, list); });
}

void save_shape_key_dic(MyTextWriter& out, const std::map<int, std::vector<MyShapeKey>>& shape_keys)
{
    save_keyed_lists(out, "ShapeKey", shape_keys, [&](const MyShapeKey& key) {
        for (const auto& [channel, weight] : key.weights)
            out.field_int(channel).field_double(weight);
    });
}

void save_camera_key_dic(MyTextWriter& out, const std::map<int, std::vector<MyCameraKey>>& camera_keys)
{
    save_keyed_lists(out, "CameraKey", camera_keys, [&](const MyCameraKey& key) {
        out.field_double(key.focal_length).field_double(key.focus_distance);
    });
}

namespace
{

// The sample a keyed record writes: its list grown to reach the position when the
// position lies inside the count the list's first record gave; null otherwise.
template <class Key>
Key* keyed_sample(MyDictionaries& d, MyListSection section, std::map<int, std::vector<Key>>& keys, MyFields f)
{
    const int index = read_int(f[1]);
    const int32_t position = read_int(f[2]);
    auto found = keys.find(index);
    const size_t size = found == keys.end() ? 0 : found->second.size();
    // The count is read only when the list's first record declares it.
    if (!accept_list_record(d.declared_counts, section, index, position, f[3], size))
        return nullptr;
    if (found == keys.end())
    {
        // The list's first record: room for the records its count announces.
        found = keys.try_emplace(index).first;
        found->second.reserve(d.take_list_room(read_int(f[3]), f.size()));
    }
    std::vector<Key>& list = found->second;
    if (static_cast<size_t>(position) >= list.size())
        list.resize(static_cast<size_t>(position) + 1);
    return &list[static_cast<size_t>(position)];
}

} // namespace

void parse_pose_key_dic(MyDictionaries& d, MyFields f)
{
    MyPoseKey* key = keyed_sample(d, ePoseKeyList, d.pose_keys, f);
    if (!key)
        return;
    key->frame = read_int(f[4]);
    // The sixteen numbers row by row, straight into the matrix.
    double* e = key->matrix;
    for (int i = 0; i < 16; ++i)
        e[i] = read_double(f[5 + i]);
}

void parse_shape_key_dic(MyDictionaries& d, MyFields f)
{
    MyShapeKey* key = keyed_sample(d, eShapeKeyList, d.shape_keys, f);
    if (!key)
        return;
    key->frame = read_int(f[4]);
    key->weights.clear();
    // A last channel without its weight is dropped.
    for (size_t i = 5; i + 1 < f.size(); i += 2)
        key->weights.emplace_back(read_int(f[i]), read_double(f[i + 1]));
}

void parse_camera_key_dic(MyDictionaries& d, MyFields f)
{
    // A record needs seven fields; a shorter one is dropped before it fixes a count.
    if (f.size() < 7)
        return;
    MyCameraKey* key = keyed_sample(d, eCameraKeyList, d.camera_keys, f);
    if (!key)
        return;
    key->frame = read_int(f[4]);
    key->focal_length = read_double(f[5]);
    key->focus_distance = read_double(f[6]);
}

} // namespace scenebridge
