// Node tree building: object nodes, links, local transforms and the bind pose.
#include "converter/nodebuild.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "converter/converterstate.h"
#include "converter/poses.h"
#include "converter/nodeextract.h"
#include "converter/textfile.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/math/deztransform.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/dezskeleton.h"

namespace scenebridge
{

using namespace diviva;

DezNode* object_node(const MyNodeDic& nodes, const std::string& key)
{
    const MyNode* entry = find_node_entry(nodes, key, "Object");
    return entry ? entry->context.node : nullptr;
}

bool object_bind_matrix(const MyNodeDic& nodes, const MyPoseDic& bind_poses, const std::string& key,
                        DezAMatrix& matrix)
{
    const MyNode* entry = find_node_entry(nodes, key, "BindPose");
    if (!entry)
        return false;
    auto found = bind_poses.find(entry->value);
    if (found == bind_poses.end())
        return false;
    matrix = found->second;
    return true;
}

namespace
{

// Makes the null of a record below the root and adds it to the key's node entries.
DezNode* create_null_node(DezScene* scene, const MyHierarchy& record, MyNodeEntries& entries)
{
    DezNull* null = DezNull::Create(scene, record.name.c_str());
    DezNode* node = DezNode::Create(scene, record.name.c_str());
    if (!node)
        return nullptr;
    // A new null already shows the cross.
    if (null)
        node->SetNodeAttribute(null);
    scene->GetRootNode()->AddChild(node);
    make_node(entries, "Object", "", -1, MyContextObject{node, null, -1});
    return node;
}

DezNode* create_null_node(DezScene* scene, const std::string& key, const MyHierarchy& record, MyNodeDic& nodes)
{
    return create_null_node(scene, record, nodes[key]);
}

// Which keys name a key as their parent, in key order; the parent keys are viewed in
// the records. Only keys of the hierarchy are looked up: the top-level objects, whose
// parent key is "-1", are left out unless an object has that key.
using MyChildren = std::unordered_map<std::string_view, std::vector<const std::string*>>;

MyChildren children_by_parent(const MyHierarchyDic& hierarchy)
{
    MyChildren children;
    const bool root_key_used = hierarchy.find(std::string_view("-1")) != hierarchy.end();
    for (const auto& [key, record] : hierarchy)
        if (root_key_used || record.parent_key != "-1")
            children[record.parent_key].push_back(&key);
    return children;
}

// The nodes that the hierarchy moves from the top to a parent of theirs, for one
// disconnection of them all: moved one at a time, each left the top's list of
// children, which holds nearly every node of a big scene, by a search and a shift of
// that list (quadratic in the node count). Only a node still at the top whose parent
// key names an object, and whose chain of parent keys never comes round, is taken:
// no AddChild can refuse it, so it is never left without a parent.
std::vector<DezObject*> nodes_leaving_top(const MyHierarchyDic& hierarchy, const MyNodeDic& nodes, const DezNode* top)
{
    // A few moves cost little one at a time: most scenes are spared the walks below.
    constexpr size_t kFewMoves = 256;
    size_t below = 0;
    for (const auto& [key, record] : hierarchy)
        below += record.parent_key != "-1" ? 1 : 0;
    if (below < kFewMoves)
        return {};

    // Per record: whether its chain of parent keys ends (a record met again on the
    // walk marks a chain that comes round, and so does every record leading into one).
    enum class Chain : char
    {
        OnWalk,
        Ends,
        ComesRound
    };
    std::unordered_map<const MyHierarchy*, Chain> chains;
    chains.reserve(hierarchy.size());
    std::vector<const MyHierarchy*> walk;
    std::vector<DezObject*> leaving;
    for (auto entry = hierarchy.begin(); entry != hierarchy.end(); ++entry)
    {
        const auto parent = hierarchy.find(entry->second.parent_key);
        if (parent == hierarchy.end())
            continue;
        walk.clear();
        Chain result = Chain::Ends;
        for (auto at = entry; at != hierarchy.end(); at = hierarchy.find(at->second.parent_key))
        {
            auto [known, added] = chains.try_emplace(&at->second, Chain::OnWalk);
            if (!added)
            {
                result = known->second == Chain::OnWalk ? Chain::ComesRound : known->second;
                break;
            }
            walk.push_back(&at->second);
        }
        for (const MyHierarchy* on : walk)
            chains[on] = result;
        if (result != Chain::Ends || !object_node(nodes, parent->first))
            continue;
        if (DezNode* node = object_node(nodes, entry->first); node && node->GetParent() == top)
            leaving.push_back(node);
    }
    return leaving;
}

void set_local_transform(DezNode* node, const DezAMatrix& local)
{
    DezVector4 t = local.GetT();
    DezVector4 r = local.GetR();
    DezVector4 s = local.GetS();
    node->LclTranslation.Set(DezDouble3(t[0], t[1], t[2]));
    node->LclRotation.Set(DezDouble3(r[0], r[1], r[2]));
    node->LclScaling.Set(DezDouble3(s[0], s[1], s[2]));
}

// The largest difference between the linear parts of two matrices, and the largest
// entry of the first (the measure the difference is judged by).
double linear_difference(const DezAMatrix& a, const DezAMatrix& b)
{
    double difference = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            difference = std::max(difference, std::abs(a.Get(r, c) - b.Get(r, c)));
    return difference;
}

double linear_size(const DezAMatrix& m)
{
    double size = 0.0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            size = std::max(size, std::abs(m.Get(r, c)));
    return size;
}

// Whether the matrices agree to the six decimals the scene text holds, relative to
// the size of the first.
bool agree(const DezAMatrix& a, const DezAMatrix& b)
{
    return linear_difference(a, b) <= 1e-5 * std::max(1.0, linear_size(a));
}

DezAMatrix rotation_only(const DezAMatrix& m)
{
    DezAMatrix r;
    r.SetROnly(m.GetR());
    return r;
}

// Whether translation, rotation and scaling alone give the matrix (it has no shear).
bool is_plain_trs(const DezAMatrix& m) { return agree(m, DezAMatrix(m.GetT(), m.GetR(), m.GetS())); }

// Places a node whose parent stands at `parent` (world) so that it stands at `world`;
// `local` is parent.Inverse() * world.
// The node's evaluation composes rotations and scalings apart by default: the parent's
// scaling acts along the child's own axes, which holds every unsheared world matrix;
// the inherit type RSrs composes whole matrices, which holds a child whose local
// matrix is a plain translation, rotation and scaling. Under an evenly scaled parent
// the two agree, and the local matrix is set as it is.
void place_under_parent(DezNode* node, const DezAMatrix& parent, const DezAMatrix& world, const DezAMatrix& local)
{
    const DezVector4 ps = parent.GetS();
    const DezVector4 ls = local.GetS();
    // What the default composition makes of the local matrix as it is.
    DezAMatrix composed;
    composed.SetTRS(DezVector4(), rotation_only(parent) * rotation_only(local),
                    DezVector4(ps[0] * ls[0], ps[1] * ls[1], ps[2] * ls[2], 1.0));
    if (agree(world, composed) || !is_plain_trs(parent))
    {
        set_local_transform(node, local);
        return;
    }
    if (is_plain_trs(local))
    {
        node->SetTransformationInheritType(DezTransform::eInheritRSrs);
        set_local_transform(node, local);
        return;
    }
    const DezVector4 ws = world.GetS();
    if (is_plain_trs(world) && ps[0] != 0.0 && ps[1] != 0.0 && ps[2] != 0.0)
    {
        // The world's rotation relative to the parent's, and its scaling over the
        // parent's; the translation is the local matrix's.
        const DezVector4 t = local.GetT();
        const DezVector4 r = (rotation_only(parent).Inverse() * rotation_only(world)).GetR();
        node->LclTranslation.Set(DezDouble3(t[0], t[1], t[2]));
        node->LclRotation.Set(DezDouble3(r[0], r[1], r[2]));
        node->LclScaling.Set(DezDouble3(ws[0] / ps[0], ws[1] / ps[1], ws[2] / ps[2]));
        return;
    }
    // A sheared world under a sheared local: nothing here holds it whole.
    set_local_transform(node, local);
}

} // namespace

DezAMatrix with_rotation_and_scaling_reset(DezAMatrix m)
{
    m.SetR(DezVector4(0.0, 0.0, 0.0, 0.0));
    m.SetS(DezVector4(1.0, 1.0, 1.0, 1.0));
    return m;
}

DezAMatrix adjust_for_game(DezAMatrix m, const std::string& type, const std::string& key, const MyNodeDic& nodes,
                           const MyPoseDic& bind_poses, bool reset_mesh_origin)
{
    const double s = converter_state().export_scale;
    const DezAMatrix s_inverse = get_dez_pose(-1.0).Inverse();
    const DezAMatrix r90 = get_rotate_x_pose(90.0);
    if (type == "BONE")
    {
        DezVector4 t = m.GetT();
        m.SetT(DezVector4(t[0] * s, t[1] * s, t[2] * s, 0.0));
        DezVector4 scale = m.GetS();
        DezVector4 armature = get_armature_scale(nodes, bind_poses, key);
        m.SetS(DezVector4(scale[0] / armature[0], scale[1] / armature[1], scale[2] / armature[2], 1.0));
        return s_inverse * m;
    }
    if (type == "MESH")
    {
        if (reset_mesh_origin)
            return r90 * s_inverse;
        return with_rotation_and_scaling_reset(m) * r90 * s_inverse;
    }
    if (type == "EMPTY")
    {
        DezAMatrix n = with_rotation_and_scaling_reset(m);
        DezAMatrix rest = m;
        rest.SetT(DezVector4(0.0, 0.0, 0.0, 0.0));
        return n * r90 * s_inverse * rest;
    }
    return m;
}


void create_dummy_dic(DezScene* scene, const MyHierarchyDic& hierarchy, MyNodeDic& nodes)
{
    if (!scene)
        return;
    // Keys come in order: the node entries of each are reached by walking along.
    auto at = nodes.begin();
    for (const auto& [key, record] : hierarchy)
    {
        if (record.type != "EMPTY")
            continue;
        while (at != nodes.end() && at->first < key)
            ++at;
        if (at == nodes.end() || at->first != key)
            at = nodes.emplace_hint(at, key, MyNodeEntries());
        create_null_node(scene, record, at->second);
    }
}

void create_armature_dic(DezScene* scene, const MyHierarchyDic& hierarchy, MyNodeDic& nodes)
{
    if (!scene)
        return;
    // Bones grouped by the armature key their own key names, in key order.
    std::unordered_map<std::string, std::vector<const std::string*>> bones_of;
    for (const auto& [key, record] : hierarchy)
    {
        if (record.type != "BONE")
            continue;
        std::vector<std::string> pieces = split(key, ".");
        if (pieces.size() == 2)
            bones_of[pieces[0]].push_back(&key);
    }
    for (const auto& [key, record] : hierarchy)
    {
        if (record.type != "ARMATURE")
            continue;
        DezNode* armature = create_null_node(scene, key, record, nodes);
        auto found = bones_of.find(key);
        if (!armature || found == bones_of.end())
            continue;
        const std::vector<const std::string*>& bones = found->second;
        std::unordered_map<std::string, std::vector<DezNode*>> bone_children;
        std::vector<DezNode*> bone_nodes;
        for (const std::string* bone_key : bones)
        {
            const MyHierarchy& bone = hierarchy.find(*bone_key)->second;
            DezSkeleton* skeleton = create_limb_node(scene, nullptr, bone.name.c_str());
            DezNode* node = DezNode::Create(scene, bone.name.c_str());
            if (node && skeleton)
                node->SetNodeAttribute(skeleton);
            make_node(nodes, *bone_key, "Object", "", -1, MyContextObject{node, skeleton, -1});
            bone_nodes.push_back(node);
            bone_children[bone.parent_key].push_back(node);
        }
        for (size_t i = 0; i < bones.size(); ++i)
        {
            DezNode* node = bone_nodes[i];
            if (!node)
                continue;
            if (hierarchy.find(*bones[i])->second.parent_key == key)
                armature->AddChild(node);
            auto children = bone_children.find(*bones[i]);
            if (children == bone_children.end())
                continue;
            for (DezNode* child : children->second)
                if (child)
                    node->AddChild(child);
        }
    }
}

void create_hierarchy_dic(DezScene* scene, const MyHierarchyDic& hierarchy, const MyNodeDic& nodes,
                          const MyPoseDic& bind_poses, bool optimize_for_game, bool ignore_armature,
                          bool reset_mesh_origin)
{
    if (!scene)
        return;
    DezPose* pose = DezPose::Create(scene, "Bind Pose List");
    if (!pose)
        return;
    pose->SetIsBindPose(true);
    const DezAMatrix s = get_dez_pose(-1.0);
    MyChildren children = children_by_parent(hierarchy);
    if (DezNode* top = scene->GetRootNode())
    {
        const std::vector<DezObject*> leaving = nodes_leaving_top(hierarchy, nodes, top);
        top->DisconnectSrcObjects(leaving.data(), static_cast<int>(leaving.size()));
    }

    // The bind matrix of a key whose node entries are given, or found when null.
    static const std::string kObject = "Object";
    static const std::string kBindPose = "BindPose";
    auto adjusted_bind = [&](const std::string& key, const MyHierarchy& record, const MyNodeEntries* entries,
                             DezAMatrix& matrix) {
        const MyNode* bind = entries ? first_node_entry(entries, kBindPose) : find_node_entry(nodes, key, kBindPose);
        auto found = bind ? bind_poses.find(bind->value) : bind_poses.end();
        if (found == bind_poses.end())
            return false;
        matrix = found->second;
        if (optimize_for_game)
            matrix = adjust_for_game(matrix, record.type, key, nodes, bind_poses, reset_mesh_origin);
        return true;
    };

    // Both dictionaries are ordered by key: each object's node entries are reached by
    // walking along instead of being searched for.
    MyNodeWalk walk(nodes);
    for (const auto& [key, record] : hierarchy)
    {
        const MyNodeEntries* entries = walk.entries_of(key);
        const MyNode* object = first_node_entry(entries, kObject);
        DezNode* node = object ? object->context.node : nullptr;
        if (!node)
            continue;
        auto linked = children.find(key);
        if (linked != children.end())
            for (const std::string* child_key : linked->second)
                if (DezNode* child = object_node(nodes, *child_key))
                    node->AddChild(child);

        DezAMatrix b;
        if (!adjusted_bind(key, record, entries, b))
            continue;
        const DezAMatrix global = s * b;
        DezAMatrix local = global;
        auto parent = record.parent_key == "-1" ? hierarchy.end() : hierarchy.find(record.parent_key);
        DezAMatrix p;
        bool under_parent = false;
        if (parent != hierarchy.end() && adjusted_bind(parent->first, parent->second, nullptr, p))
        {
            local = p.Inverse() * b;
            under_parent = true;
            if (optimize_for_game && parent->second.type == "ARMATURE")
            {
                local = get_rotate_x_pose(-90.0) * s * b;
                under_parent = false;
            }
        }
        if (optimize_for_game && record.type == "ARMATURE")
        {
            local = get_rotate_x_pose(90.0);
            under_parent = false;
        }
        if (under_parent)
            place_under_parent(node, p, b, local);
        else
            set_local_transform(node, local);
        pose->Add(node, DezMatrix(global), false, true);
    }

    if (ignore_armature)
    {
        DezNode* root = scene->GetRootNode();
        for (const auto& [key, record] : hierarchy)
        {
            if (record.type != "ARMATURE")
                continue;
            DezNode* armature = object_node(nodes, key);
            if (!armature)
                continue;
            DezAMatrix a = armature->EvaluateLocalTransform(DezTimeInfinite, DezNode::eSourcePivot, false, false);
            DezNode* new_parent = record.parent_key == "-1" ? root : armature->GetParent();
            if (!new_parent)
                new_parent = root;
            auto linked = children.find(key);
            if (linked != children.end())
                for (const std::string* child_key : linked->second)
                {
                    DezNode* child = object_node(nodes, *child_key);
                    if (!child || child == armature)
                        continue;
                    DezAMatrix c = child->EvaluateLocalTransform(DezTimeInfinite, DezNode::eSourcePivot, false, false);
                    new_parent->AddChild(child);
                    set_local_transform(child, a * c);
                }
            pose->Remove(pose->Find(armature));
            new_parent->RemoveChild(armature);
        }
    }
    scene->AddPose(pose);
}

} // namespace scenebridge
