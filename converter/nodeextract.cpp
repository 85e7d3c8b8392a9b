// Scene walk, attribute passes, classification and the Hierarchy section.
#include "converter/nodeextract.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

#include "converter/skins.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/objects/dezaddresstable.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezskeleton.h"
#include "diviva/scenegraph/dezscene.h"

namespace scenebridge
{

using namespace diviva;

namespace
{

// The nodes a walk has met, filed in one table probed in place: no allocation per node.
class MyVisitedNodes
{
public:
    /// True when the node was not met before.
    bool insert(const DezNode* node)
    {
        if (mMet.Find(node))
            return false;
        mMet.ReserveOne();
        // The stored 1 only has to differ from 0, the value Find() gives for a node that is not in
        // the table.
        mMet.Insert(node, 1);
        return true;
    }

private:
    DezAddressTable<DezNode, uint8_t, 0> mMet;
};

// Pre-order walk of the subtrees of `starts` (children in order), each node once.
template <class Visit> void walk_subtrees(const std::vector<DezNode*>& starts, Visit&& visit)
{
    MyVisitedNodes visited;
    MyNodeLinks links;
    // The stack is filled from back to front, so the first start is popped first. Children are
    // pushed the same way below, which gives pre-order with siblings in their own order.
    std::vector<DezNode*> stack(starts.rbegin(), starts.rend());
    while (!stack.empty())
    {
        DezNode* node = stack.back();
        stack.pop_back();
        // Null entries are dropped here, so callers may pass a null start. A node reached by two
        // paths is handled at its first pop and ignored at later ones.
        if (!node || !visited.insert(node))
            continue;
        visit(node);
        // The children are read after the visit, and copied to the stack before the next call to
        // links overwrites the list. The visitor must not rely on this MyNodeLinks; those that
        // need one bring their own.
        const std::vector<DezNode*>& children = links.children(node);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
}

std::vector<DezNode*> children_of(DezNode* root)
{
    if (!root)
        return {};
    // One allocation for the list of a root of many children, not one per doubling.
    MyNodeLinks links;
    // A negative count would turn into a huge size_t, hence the clamp to 0.
    links.reserve_children(static_cast<size_t>(std::max(root->GetChildCount(false), 0)));
    return links.children(root);
}

DezObject* container_of(DezNode* node)
{
    return node->GetScene();
}

// Makes the null in the node's scene, or directly with its manager when the node has no scene. The
// result can be null and is not attached yet: callers test it and attach it themselves.
DezNull* create_cross_null(DezNode* node)
{
    DezObject* container = container_of(node);
    DezNull* null = container ? DezNull::Create(container, node->GetName())
                              : DezNull::Create(node->GetDezManager(), node->GetName());
    if (null)
        null->Look.Set(DezNull::eCross);
    return null;
}

bool has_skeleton(const DezNode* node)
{
    return is_node_type(node, DezNodeAttribute::eSkeleton);
}

// Walks the ancestors of a node, nearest first, until `visit` returns true or the
// chain ends; a cycle among the parents ends the walk once it comes round.
template <class Visit> void walk_ancestors(const DezNode* node, Visit&& visit)
{
    // The mark moves to the 1st, 3rd, 7th, 15th ancestor and so on, the distance doubling each
    // time. Once the mark lies on a cycle and the distance covers the cycle's length, the walk
    // meets it again and stops. This needs no set of visited nodes, but `visit` can see a node
    // twice, or the start node itself: with A and B as each other's parent, a walk from A visits
    // B, then A, and stops at B.
    const DezNode* mark = node;
    size_t power = 1;
    size_t steps = 0;
    for (const DezNode* ancestor = node->GetParent(); ancestor; ancestor = ancestor->GetParent())
    {
        if (ancestor == mark)
            return;
        if (visit(ancestor))
            return;
        if (++steps == power)
        {
            mark = ancestor;
            power *= 2;
            steps = 0;
        }
    }
}

// Whether a subtree holds a skeleton attribute, each node computed once per run.
class MyBoneScan
{
public:
    // Depth-first with an explicit stack. A hit sets `found` on the parent frame as each frame is
    // popped, so it climbs to the start without looking at further children. Finished answers stay
    // in mResult for later calls, so the scene must not change between calls on one scan.
    bool contains(const DezNode* start)
    {
        if (!start)
            return false;
        auto known = mResult.find(start);
        if (known != mResult.end())
            return known->second;
        // Post-order: a node's answer is its own attributes or any child's answer.
        // A node met again while still open (a cycle) adds nothing.
        struct Frame
        {
            const DezNode* node;
            int next_child;
            bool found;
        };
        std::vector<Frame> stack{{start, 0, has_skeleton(start)}};
        std::unordered_set<const DezNode*> open{start};
        while (!stack.empty())
        {
            Frame& top = stack.back();
            if (top.found || top.next_child >= top.node->GetChildCount(false))
            {
                // Copied out because pop_back() destroys the frame that `top` refers to.
                bool found = top.found;
                mResult[top.node] = found;
                open.erase(top.node);
                stack.pop_back();
                if (!stack.empty() && found)
                    stack.back().found = true;
                continue;
            }
            // The child index advances before the push below, which can reallocate the stack and
            // leave `top` dangling. The loop fetches `top` again on each round.
            const DezNode* child = top.node->GetChild(top.next_child++);
            if (!child || open.count(child))
                continue;
            auto cached = mResult.find(child);
            if (cached != mResult.end())
            {
                top.found = top.found || cached->second;
                continue;
            }
            open.insert(child);
            stack.push_back({child, 0, has_skeleton(child)});
        }
        return mResult[start];
    }

private:
    std::unordered_map<const DezNode*, bool> mResult;
};

// Parent-key index of the hierarchy: which keys name a key as their parent.
class MyParentIndex
{
public:
    explicit MyParentIndex(const MyHierarchyDic& hierarchy)
    {
        for (const auto& [key, record] : hierarchy)
            mChildren[record.parent_key].push_back(key);
    }
    void add(const std::string& parent, const std::string& child) { mChildren[parent].push_back(child); }
    void remove(const std::string& parent, const std::string& child)
    {
        auto found = mChildren.find(parent);
        if (found == mChildren.end())
            return;
        auto& list = found->second;
        auto at = std::find(list.begin(), list.end(), child);
        if (at != list.end())
            list.erase(at);
    }
    // Hands the list over and drops it from the index, so the caller can add entries while looping
    // over the result without disturbing it.
    std::vector<std::string> take(const std::string& parent)
    {
        auto found = mChildren.find(parent);
        if (found == mChildren.end())
            return {};
        std::vector<std::string> list = std::move(found->second);
        mChildren.erase(found);
        return list;
    }

private:
    std::unordered_map<std::string, std::vector<std::string>> mChildren;
};

// Moves a record to a new key and re-points its children, through the index when there is one and
// by a scan of the whole dictionary otherwise. An unknown old key, or one equal to the new key,
// changes nothing. A record already under the new key is overwritten, and children that named it
// now belong to the moved record.
void replace_key(MyHierarchyDic& hierarchy, const std::string& old_key, const std::string& new_key,
                 MyParentIndex* index)
{
    auto found = hierarchy.find(old_key);
    if (found == hierarchy.end() || old_key == new_key)
        return;
    // The record is copied first because the erase invalidates `found`.
    MyHierarchy record = found->second;
    hierarchy.erase(found);
    auto replaced = hierarchy.find(new_key);
    if (index)
    {
        index->remove(record.parent_key, old_key);
        // The overwritten record leaves its own parent's list, or the new key would stay listed
        // under a parent it no longer has.
        if (replaced != hierarchy.end())
            index->remove(replaced->second.parent_key, new_key);
        index->add(record.parent_key, new_key);
    }
    // Stored before the children are re-pointed, so that a record naming itself as parent is found
    // under its new key and corrected too.
    hierarchy[new_key] = record;
    if (index)
    {
        for (const std::string& child : index->take(old_key))
        {
            auto at = hierarchy.find(child);
            if (at == hierarchy.end())
                continue;
            at->second.parent_key = new_key;
            index->add(new_key, child);
        }
        return;
    }
    for (auto& [key, other] : hierarchy)
        if (other.parent_key == old_key)
            other.parent_key = new_key;
}

// The records of a hierarchy that carry an attribute, grouped by node, each group in
// key order: a sorted list and one table probed in place, with no allocation per node.
class MyRecordsByNode
{
public:
    using Entry = MyHierarchyDic::value_type;

    // Keeps pointers to the dictionary's own entries, so it may be asked only while none of them
    // is erased. Changes to parent keys or types through these pointers do no harm, since the
    // grouping depends on the node alone.
    explicit MyRecordsByNode(MyHierarchyDic& hierarchy)
    {
        for (Entry& entry : hierarchy)
            if (entry.second.context.attribute)
                mRecords.push_back(&entry);
        // Stable: each node's records stay in key order.
        std::stable_sort(mRecords.begin(), mRecords.end(), [](const Entry* a, const Entry* b) {
            // std::less orders any two pointers consistently, which a plain < on unrelated objects
            // does not promise.
            return std::less<const DezNode*>()(a->second.context.node, b->second.context.node);
        });
        // mFirst maps each node to the position where its group starts. With records sorted as
        // null, A, A, B it holds A at 1 and B at 3.
        for (size_t i = 0; i < mRecords.size(); ++i)
        {
            const DezNode* node = node_at(i);
            if (i > 0 && node == node_at(i - 1))
                continue;
            if (!node)
                continue; // the group of records without node comes first: it starts at 0
            mFirst.ReserveOne();
            mFirst.Insert(node, static_cast<uint32_t>(i));
        }
    }
    /// The node's records in key order; none when it has none.
    std::span<Entry* const> of(const DezNode* node) const
    {
        // A null node starts at 0, where its group would be. If there is no such group, the record
        // at 0 has another node and the check below returns an empty span.
        const uint32_t first = node ? mFirst.Find(node) : 0;
        if (first == kNone || first >= mRecords.size() || node_at(first) != node)
            return {};
        size_t end = first + 1;
        while (end < mRecords.size() && node_at(end) == node)
            ++end;
        return {mRecords.data() + first, end - first};
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    const DezNode* node_at(size_t i) const { return mRecords[i]->second.context.node; }

    std::vector<Entry*> mRecords;
    DezAddressTable<DezNode, uint32_t, kNone> mFirst;
};

// Names the record type for an attribute, which must not be null. A mesh without polygons gives
// null like an unsupported attribute, and make_hierarchy_dic() then makes no record for it.
const char* type_of_attribute(const DezNodeAttribute* attribute)
{
    switch (attribute->GetAttributeType())
    {
    case DezNodeAttribute::eSkeleton: return "BONE";
    case DezNodeAttribute::eMesh: return static_cast<const DezMesh*>(attribute)->GetPolygonCount() > 0 ? "MESH" : nullptr;
    case DezNodeAttribute::eNull: return "EMPTY";
    case DezNodeAttribute::eCamera: return "CAMERA";
    case DezNodeAttribute::eLight: return "LIGHT";
    default: return nullptr;
    }
}

std::string first_key_of(const MyHierarchyDic& hierarchy, const DezNode* node, const char* type)
{
    for (const auto& [key, record] : hierarchy)
        if (record.type == type && record.context.node == node)
            return key;
    return "-1";
}

} // namespace

// ---- Node questions

const std::vector<DezNode*>& MyNodeLinks::children(const DezNode* node)
{
    // mObjects is scratch shared with attributes(), but the result lists are separate. A children
    // list therefore survives a call to attributes() and the other way round, which
    // walk_contexts() relies on.
    mObjects.clear();
    mChildren.clear();
    if (node)
        node->mRootProperty.GetSrcObjects(DezCriteria::ObjectType(DezNode::ClassId), mObjects);
    for (DezObject* object : mObjects)
        mChildren.push_back(static_cast<DezNode*>(object));
    return mChildren;
}

void MyNodeLinks::reserve_children(size_t count)
{
    mObjects.reserve(count);
    mChildren.reserve(count);
}

const std::vector<DezNodeAttribute*>& MyNodeLinks::attributes(const DezNode* node)
{
    mObjects.clear();
    mAttributes.clear();
    if (node && DezNodeAttribute::ClassId.IsValid())
        node->mRootProperty.GetSrcObjects(DezCriteria::ObjectType(DezNodeAttribute::ClassId), mObjects);
    for (DezObject* object : mObjects)
        mAttributes.push_back(static_cast<DezNodeAttribute*>(object));
    return mAttributes;
}

bool is_node_type(const DezNode* node, DezNodeAttribute::EType type)
{
    if (!node)
        return false;
    for (int i = 0; i < node->GetNodeAttributeCount(); ++i)
    {
        const DezNodeAttribute* attribute = node->GetNodeAttributeByIndex(i);
        if (attribute && attribute->GetAttributeType() == type)
            return true;
    }
    return false;
}

bool contain_bone(const DezNode* node)
{
    if (!node)
        return false;
    if (has_skeleton(node))
        return true;
    // Looks one level down only; contain_bone_recursive() covers the whole subtree.
    for (int i = 0; i < node->GetChildCount(false); ++i)
        if (has_skeleton(node->GetChild(i)))
            return true;
    return false;
}

bool contain_bone_recursive(const DezNode* node)
{
    // The scan lives for this one call, so nothing is remembered between calls. Code with many
    // questions about one unchanged scene does better to keep a MyBoneScan, as
    // make_hierarchy_dic() does.
    MyBoneScan scan;
    return scan.contains(node);
}

DezSkeleton* create_limb_node(DezObject* container, DezManager* manager, const char* name)
{
    DezSkeleton* skeleton = container ? DezSkeleton::Create(container, name) : DezSkeleton::Create(manager, name);
    if (skeleton)
        skeleton->SetSkeletonType(DezSkeleton::eLimbNode);
    return skeleton;
}

DezAMatrix GetGeometry(const DezNode* node)
{
    if (!node)
        return DezAMatrix();
    return DezAMatrix(node->GetGeometricTranslation(DezNode::eSourcePivot),
                      node->GetGeometricRotation(DezNode::eSourcePivot),
                      node->GetGeometricScaling(DezNode::eSourcePivot));
}

// ---- Attribute passes

void fix_none_attributes(DezNode* node)
{
    walk_subtrees({node}, [](DezNode* n) {
        if (n->GetNodeAttributeCount() == 0)
            if (DezNull* null = create_cross_null(n))
                n->AddNodeAttribute(null);
    });
}

void fix_all_none_attributes(DezNode* root)
{
    walk_subtrees(children_of(root), [](DezNode* n) {
        if (n->GetNodeAttributeCount() == 0)
            if (DezNull* null = create_cross_null(n))
                n->AddNodeAttribute(null);
    });
}

void get_deform_node(DezNode* node, MyNodeSet& deform_set)
{
    walk_subtrees({node}, [&](DezNode* n) {
        for (int i = 0; i < n->GetNodeAttributeCount(); ++i)
        {
            DezNodeAttribute* attribute = n->GetNodeAttributeByIndex(i);
            if (attribute && attribute->GetAttributeType() == DezNodeAttribute::eMesh)
                collect_cluster_links(attribute, deform_set);
        }
    });
}

void get_all_deform_nodes(DezNode* root, MyNodeSet& deform_set)
{
    // One walk of all the subtrees: a node under two of them adds the same links again.
    MyNodeLinks links;
    walk_subtrees(children_of(root), [&](DezNode* n) {
        for (DezNodeAttribute* attribute : links.attributes(n))
            if (attribute && attribute->GetAttributeType() == DezNodeAttribute::eMesh)
                collect_cluster_links(attribute, deform_set);
    });
}

void fix_none_attributes_and_get_deform_nodes(DezNode* root, MyNodeSet& deform_set)
{
    // One walk for both passes, which each touch every node's connections: the null
    // given to a node without attributes is no mesh, and no other node's attributes or
    // children change, so the links collected are those the second walk would find.
    MyNodeLinks links;
    walk_subtrees(children_of(root), [&](DezNode* n) {
        const std::vector<DezNodeAttribute*>& attributes = links.attributes(n);
        if (attributes.empty())
        {
            if (DezNull* null = create_cross_null(n))
                n->AddNodeAttribute(null);
            // The list was read before the null was added, so it is empty and has nothing to
            // collect.
            return;
        }
        for (DezNodeAttribute* attribute : attributes)
            if (attribute && attribute->GetAttributeType() == DezNodeAttribute::eMesh)
                collect_cluster_links(attribute, deform_set);
    });
}

namespace
{

// Gives one node its attribute. A deforming node whose current attribute is missing or no skeleton
// gets a limb node; any other node gets a null only when it has no current attribute. fixed_set
// receives just the nodes where an attribute was really made, and make_hierarchy_dic() later uses
// it to tell such empties from those already in the scene.
void fix_one_node(DezNode* node, const MyNodeSet& deform_set, MyNodeSet& fixed_set)
{
    DezNodeAttribute* current = node->GetNodeAttribute();
    if (deform_set.count(node) && (!current || current->GetAttributeType() != DezNodeAttribute::eSkeleton))
    {
        if (DezSkeleton* skeleton = create_limb_node(container_of(node), node->GetDezManager(), node->GetName()))
        {
            node->SetNodeAttribute(skeleton);
            fixed_set.insert(node);
        }
        // Leaves even when the skeleton could not be created, so a deforming node never falls back
        // to a null here.
        return;
    }
    if (!current)
    {
        if (DezNull* null = create_cross_null(node))
        {
            node->SetNodeAttribute(null);
            fixed_set.insert(node);
        }
    }
}

} // namespace

void fix_attributes(DezNode* node, const MyNodeSet& deform_set, MyNodeSet& fixed_set)
{
    walk_subtrees({node}, [&](DezNode* n) { fix_one_node(n, deform_set, fixed_set); });
}

void fix_all_attributes(DezNode* root, const MyNodeSet& deform_set, MyNodeSet& fixed_set)
{
    walk_subtrees(children_of(root), [&](DezNode* n) { fix_one_node(n, deform_set, fixed_set); });
}

// ---- Scene walk

namespace
{

struct MyWalkItem
{
    DezNode* node;
    int armature_index;
};

// Lists the context objects in pre-order and hands each node's armature index down to its
// children. An index of -1 means outside any armature, and only there can a new one start, so this
// walk does not nest armatures. An armature's index is its own position in the list, which keeps
// the keys built from positions in make_hierarchy_dic() distinct.
void walk_contexts(std::vector<MyWalkItem> stack, std::vector<MyContextObject>& list, bool only_deform_bones,
                   const MyNodeSet& deform_set)
{
    std::reverse(stack.begin(), stack.end());
    MyVisitedNodes visited;
    // The node's attributes and children, read once for all the questions below.
    MyNodeLinks links;
    while (!stack.empty())
    {
        MyWalkItem item = stack.back();
        stack.pop_back();
        DezNode* node = item.node;
        if (!node || !visited.insert(node))
            continue;
        const std::vector<DezNodeAttribute*>& attributes = links.attributes(node);
        auto first_of_type = [&](DezNodeAttribute::EType type) -> DezNodeAttribute* {
            for (DezNodeAttribute* attribute : attributes)
                if (attribute && attribute->GetAttributeType() == type)
                    return attribute;
            return nullptr;
        };
        const std::vector<DezNode*>& children = links.children(node);
        int armature_index = item.armature_index;
        const DezNodeAttribute* skip = nullptr;
        bool skeleton = first_of_type(DezNodeAttribute::eSkeleton) != nullptr;
        bool deforms = deform_set.count(node) != 0;
        if (armature_index == -1)
        {
            DezNodeAttribute* null = first_of_type(DezNodeAttribute::eNull);
            // An empty holding a skeleton itself or in a direct child starts an armature.
            if (null && (skeleton || std::any_of(children.begin(), children.end(), has_skeleton)))
            {
                int k = static_cast<int>(list.size());
                skip = null;
                // The null itself stands for the armature and is skipped in the attribute loop
                // below, or it would be listed twice. make_hierarchy_dic() first files it as an
                // empty and then promotes it.
                list.push_back({node, null, k});
                armature_index = k;
            }
            else if (skeleton && (!only_deform_bones || deforms))
            {
                int k = static_cast<int>(list.size());
                // The missing attribute marks an armature that has no object of its own in the
                // scene. The skeleton follows as a separate entry: with k = 2 the armature gets
                // key 2 and the skeleton, at position 3, key 2.3.
                list.push_back({node, nullptr, k});
                armature_index = k;
            }
        }
        // With only_deform_bones, a skeleton node that deforms nothing lists none of its
        // attributes, not even a mesh it also carries. Its children are still walked and keep the
        // armature index.
        if (!(only_deform_bones && skeleton && !deforms))
        {
            for (DezNodeAttribute* attribute : attributes)
                if (attribute && attribute != skip)
                    list.push_back({node, attribute, armature_index});
        }
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back({*child, armature_index});
    }
}

} // namespace

void get_context_objects(DezNode* node, std::vector<MyContextObject>& list, int armature_index,
                         bool only_deform_bones, const MyNodeSet& deform_set)
{
    // With an armature_index other than -1 the whole subtree counts as part of that armature, and
    // no new one is started in it.
    walk_contexts({{node, armature_index}}, list, only_deform_bones, deform_set);
}

void get_all_context_objects(DezNode* root, std::vector<MyContextObject>& list, bool only_deform_bones,
                             const MyNodeSet& deform_set)
{
    std::vector<MyWalkItem> starts;
    for (DezNode* child : children_of(root))
        starts.push_back({child, -1});
    walk_contexts(std::move(starts), list, only_deform_bones, deform_set);
}

// ---- Hierarchy dictionary

void make_hierarchy_dic(MyHierarchyDic& hierarchy, const std::vector<MyContextObject>& list,
                        const MyNodeSet& fixed_set)
{
    // 1. One record per classifiable context object. Keys are made in counting order,
    // so each is tried right after the one made before.
    auto next = hierarchy.end();
    // The position i in the list goes into the key, so an entry that gets no record leaves a gap
    // in the numbers instead of shifting the later keys.
    for (size_t i = 0; i < list.size(); ++i)
    {
        const MyContextObject& context = list[i];
        std::string key;
        const char* type;
        std::string name = context.node ? context.node->GetName() : "";
        if (!context.attribute)
        {
            type = "ARMATURE";
            key = std::to_string(context.armature_index);
            name = "Armature";
        }
        else
        {
            type = type_of_attribute(context.attribute);
            if (!type)
                continue;
            // A bone's key starts with its armature's index: position 5 in armature 4 gives 4.5,
            // while a mesh at position 5 gets 5. armature_key_of() gets the armature back by
            // cutting at the dot.
            key = std::string_view(type) == "BONE"
                      ? std::to_string(context.armature_index) + "." + std::to_string(i)
                      : std::to_string(i);
        }
        place_key(hierarchy, key, &next)->second = MyHierarchy{type, std::move(name), "-1", context};
    }

    // Records with an attribute per node, in key order.
    const MyRecordsByNode by_node(hierarchy);

    // 2. Parent: the first qualifying record at the nearest ancestor that has one.
    for (auto& [key, record] : hierarchy)
    {
        if (!record.context.node)
            continue;
        bool bone = record.type == "BONE";
        // Points at a key inside the dictionary, which stays valid because this loop neither
        // inserts nor erases.
        const std::string* parent = nullptr;
        walk_ancestors(record.context.node, [&](const DezNode* ancestor) {
            for (const MyRecordsByNode::Entry* candidate : by_node.of(ancestor))
            {
                const MyHierarchy& other = candidate->second;
                if (!bone || other.type == "BONE" || other.type == "EMPTY")
                {
                    parent = &candidate->first;
                    return true;
                }
            }
            // Going on to the next ancestor lets a bone pass over nodes that hold, say, only a
            // mesh, camera or light. Records of other types accept the first record of any type.
            return false;
        });
        record.parent_key = parent ? *parent : "-1";
    }

    // 3. An armature made from a skeleton node adopts the first record of its node.
    for (const auto& [key, record] : hierarchy)
    {
        if (record.context.attribute)
            continue;
        const std::span<MyRecordsByNode::Entry* const> found = by_node.of(record.context.node);
        // Step 2 could not find this link, because records without an attribute are not in
        // by_node. With armature 2 and bone 2.3 on one node, 2.3 now gets parent 2, while the
        // armature keeps the parent found among the ancestors.
        if (!found.empty())
            found.front()->second.parent_key = key;
    }

    // 4. Empties inside an armature become armatures or bones.
    MyBoneScan scan;
    // The keys are collected and replaced after the loop, since replace_key() erases and inserts
    // entries and would break the iteration.
    std::vector<std::string> armatures;
    std::vector<std::string> bones;
    for (auto& [key, record] : hierarchy)
    {
        if (record.type != "EMPTY" || record.context.armature_index == -1)
            continue;
        auto parent = record.parent_key == "-1" ? hierarchy.end() : hierarchy.find(record.parent_key);
        // No parent, or one outside any armature, means that this empty is the top of its
        // armature.
        if (parent == hierarchy.end() || parent->second.context.armature_index == -1)
        {
            record.type = "ARMATURE";
            armatures.push_back(key);
        }
        else if (scan.contains(record.context.node))
        {
            // A skeleton somewhere below makes the empty a link in a bone chain, so it has to be a
            // bone itself.
            record.type = "BONE";
            bones.push_back(key);
        }
        else if (fixed_set.count(record.context.node) &&
                 (parent->second.type == "BONE" || scan.contains(parent->second.context.node)))
        {
            // Only nodes in fixed_set come here: their null was made by the attribute pass. An
            // empty already in the scene with no skeleton below it stays an empty. The parent's
            // type is read as it stands now, so a parent promoted earlier in this loop counts as a
            // bone.
            record.type = "BONE";
            bones.push_back(key);
        }
    }
    if (armatures.empty() && bones.empty())
        return;

    // 5, 6. New keys for the promoted records.
    MyParentIndex index(hierarchy);
    for (const std::string& key : armatures)
    {
        auto found = hierarchy.find(key);
        // For an empty that started its armature in walk_contexts(), position and armature index
        // are equal, so the key stays the same and replace_key() returns at once.
        if (found != hierarchy.end())
            replace_key(hierarchy, key, std::to_string(found->second.context.armature_index), &index);
    }
    for (const std::string& key : bones)
    {
        auto found = hierarchy.find(key);
        // Gives the key a skeleton at that position would have had: empty 6 in armature 4 becomes
        // 4.6, and records that named 6 as parent now name 4.6.
        if (found != hierarchy.end())
            replace_key(hierarchy, key, std::to_string(found->second.context.armature_index) + "." + key, &index);
    }
}

void replace_hierarchy_key(MyHierarchyDic& hierarchy, const std::string& old_key, const std::string& new_key)
{
    replace_key(hierarchy, old_key, new_key, nullptr);
}

void fix_hierarchy_for_vodove_zuzarav(MyHierarchyDic& hierarchy)
{
    for (auto& [key, record] : hierarchy)
    {
        if (record.type != "ARMATURE" || record.parent_key == "-1")
            continue;
        auto parent = hierarchy.find(record.parent_key);
        if (parent == hierarchy.end() || parent->second.type != "MESH")
            continue;
        // The mesh's old parent must be read before the next line overwrites it. With armature 4
        // under mesh 2 and mesh 2 at the top, 4 gets parent -1 and 2 gets parent 4. If a second
        // armature 7 also hangs under mesh 2, it is slotted in between: 4, then 7, then 2.
        record.parent_key = parent->second.parent_key;
        parent->second.parent_key = key;
    }
}

std::string get_hierarchy_key_from_empty_node(const MyHierarchyDic& hierarchy, const DezNode* node)
{
    // Scans the dictionary on each call; MyHierarchyNodeIndex suits repeated questions better.
    return first_key_of(hierarchy, node, "EMPTY");
}

std::string get_hierarchy_key_from_bone_node(const MyHierarchyDic& hierarchy, const DezNode* node)
{
    return first_key_of(hierarchy, node, "BONE");
}

void MyHierarchyNodeIndex::build() const
{
    if (mBuilt)
        return;
    mBuilt = true;
    // emplace() keeps the first key filed for a node, and the loop runs in key order, so the
    // answers match those of first_key_of().
    for (const auto& [key, record] : mHierarchy)
    {
        if (record.type == "EMPTY")
            mEmpty.emplace(record.context.node, key);
        else if (record.type == "BONE")
            mBone.emplace(record.context.node, key);
    }
}

std::string MyHierarchyNodeIndex::empty_key(const DezNode* node) const
{
    build();
    auto found = mEmpty.find(node);
    return found == mEmpty.end() ? "-1" : found->second;
}

std::string MyHierarchyNodeIndex::bone_key(const DezNode* node) const
{
    build();
    auto found = mBone.find(node);
    return found == mBone.end() ? "-1" : found->second;
}

void mark_all_deform_bones(const MyHierarchyDic& hierarchy, MyNodeDic& nodes, const MyNodeSet& deform_set)
{
    for (const auto& [key, record] : hierarchy)
        if (record.type == "BONE")
            make_node(nodes, key, "Deform", "", deform_set.count(record.context.node) ? 1 : 0, record.context);
}

void save_hierarchy_dic(MyTextWriter& out, const MyHierarchyDic& hierarchy)
{
    for (const auto& [key, record] : hierarchy)
    {
        // The order of the fields is a contract with parse_hierarchy_dic(), which reads key, type,
        // name and parent key from fields 1 to 4. A change here needs the same change there.
        out.begin("Hierarchy").field(key).field(record.type);
        field_utf8(out, record.name).field(record.parent_key).end();
    }
    out.blank();
}

void parse_hierarchy_dic(MyHierarchyDic& hierarchy, MyFields fields, MyHierarchyDic::iterator* next)
{
    // The text carries no scene objects, so a parsed record keeps only its type, name and parent
    // key. The armature index is set to 0 for all of them and says nothing about the armature; the
    // key does.
    MyContextObject none;
    none.armature_index = 0;
    place_key(hierarchy, fields[1], next)->second =
        MyHierarchy{std::string(fields[2]), std::string(fields[3]), std::string(fields[4]), none};
}

} // namespace scenebridge
