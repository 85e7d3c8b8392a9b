// Hierarchy records: the scene walk into context objects, attribute passes, the
// classification of context objects into armatures, bones, meshes, empties, cameras
// and lights, and the Hierarchy section.
//
// Every walk over the scene is iterative and visits a node once, so a cycle among
// nodes or a very deep chain never hangs or exhausts the stack.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "converter/records.h"
#include "converter/textfile.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva
{
class DezObject;
class DezSkeleton;
}

namespace scenebridge
{

using MyNodeSet = std::unordered_set<diviva::DezNode*>;

// ---- Node questions

/// Reads a node's children and attributes, each list in one walk of the node's
/// connections, into vectors kept for their capacity: asking for a count and then for
/// each item by index repeats the connection look-up per item, which a root of 10^5
/// children feels. Each list is the one GetChild(i) / GetNodeAttributeByIndex(i) give,
/// in that order, and stays valid until the next call of the same function.
class MyNodeLinks
{
public:
    const std::vector<diviva::DezNode*>& children(const diviva::DezNode* node);
    const std::vector<diviva::DezNodeAttribute*>& attributes(const diviva::DezNode* node);
    /// Room for `count` children at once, for a node known to have many.
    void reserve_children(size_t count);

private:
    std::vector<diviva::DezObject*> mObjects;
    std::vector<diviva::DezNode*> mChildren;
    std::vector<diviva::DezNodeAttribute*> mAttributes;
};

/// Whether any attribute of the node has the type.
bool is_node_type(const diviva::DezNode* node, diviva::DezNodeAttribute::EType type);
/// Whether the node or one of its direct children carries a skeleton attribute.
bool contain_bone(const diviva::DezNode* node);
/// Whether the node or any descendant carries a skeleton attribute.
bool contain_bone_recursive(const diviva::DezNode* node);
/// A new limb-node skeleton named `name` in the container (the manager when null).
diviva::DezSkeleton* create_limb_node(diviva::DezObject* container, diviva::DezManager* manager, const char* name);
/// The node's geometric transform in its source pivot set.
diviva::DezAMatrix GetGeometry(const diviva::DezNode* node);

// ---- Attribute passes (the root itself is never changed or collected)

/// A node without attributes gets a null ("Look" Cross) named after it; then its subtree.
void fix_none_attributes(diviva::DezNode* node);
void fix_all_none_attributes(diviva::DezNode* root);
/// Collects the cluster link nodes of the skins of the meshes in the subtree.
void get_deform_node(diviva::DezNode* node, MyNodeSet& deform_set);
void get_all_deform_nodes(diviva::DezNode* root, MyNodeSet& deform_set);
/// fix_all_none_attributes() and then get_all_deform_nodes(), in one walk.
void fix_none_attributes_and_get_deform_nodes(diviva::DezNode* root, MyNodeSet& deform_set);
/// Gives deforming nodes a limb-node skeleton and attribute-less nodes a null.
void fix_attributes(diviva::DezNode* node, const MyNodeSet& deform_set, MyNodeSet& fixed_set);
void fix_all_attributes(diviva::DezNode* root, const MyNodeSet& deform_set, MyNodeSet& fixed_set);

// ---- Scene walk

/// Appends the context objects of the subtree, armature contexts included.
void get_context_objects(diviva::DezNode* node, std::vector<MyContextObject>& list, int armature_index,
                         bool only_deform_bones, const MyNodeSet& deform_set);
/// The same for every child of the root, in child order.
void get_all_context_objects(diviva::DezNode* root, std::vector<MyContextObject>& list, bool only_deform_bones,
                             const MyNodeSet& deform_set);

// ---- Hierarchy dictionary

/// Classifies the context objects into records with keys and parent keys.
void make_hierarchy_dic(MyHierarchyDic& hierarchy, const std::vector<MyContextObject>& list,
                        const MyNodeSet& fixed_set);
/// Moves the record to the new key and re-points the records whose parent it was.
void replace_hierarchy_key(MyHierarchyDic& hierarchy, const std::string& old_key, const std::string& new_key);
/// An armature whose parent is a mesh takes the mesh's place; the mesh goes under it.
void fix_hierarchy_for_vodove_zuzarav(MyHierarchyDic& hierarchy);
/// Key of the first "EMPTY" / "BONE" record of the node in key order; "-1" when none.
std::string get_hierarchy_key_from_empty_node(const MyHierarchyDic& hierarchy, const diviva::DezNode* node);
std::string get_hierarchy_key_from_bone_node(const MyHierarchyDic& hierarchy, const diviva::DezNode* node);
/// The same look-ups answered from one index built over the dictionary on the first
/// question (a scene without skins and chains asks none); the dictionary must outlive
/// the index and stay as it is while it is asked.
class MyHierarchyNodeIndex
{
public:
    explicit MyHierarchyNodeIndex(const MyHierarchyDic& hierarchy) : mHierarchy(hierarchy) {}
    std::string empty_key(const diviva::DezNode* node) const;
    std::string bone_key(const diviva::DezNode* node) const;

private:
    void build() const;

    const MyHierarchyDic& mHierarchy;
    mutable bool mBuilt = false;
    mutable std::unordered_map<const diviva::DezNode*, std::string> mEmpty;
    mutable std::unordered_map<const diviva::DezNode*, std::string> mBone;
};
/// Adds a "Deform" entry to every bone: 1 when its node deforms a mesh.
void mark_all_deform_bones(const MyHierarchyDic& hierarchy, MyNodeDic& nodes, const MyNodeSet& deform_set);

/// Writes the Hierarchy section.
void save_hierarchy_dic(MyTextWriter& out, const MyHierarchyDic& hierarchy);
/// Reads one Hierarchy record (five fields); `next` as place_key() takes it.
void parse_hierarchy_dic(MyHierarchyDic& hierarchy, MyFields fields, MyHierarchyDic::iterator* next = nullptr);

} // namespace scenebridge
