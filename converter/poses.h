// Default and bind poses of exported objects, their two sections, and the scale
// functions that carry vertices and keys into the text file's space.
//
// A bind matrix comes from the first source that knows the node: a skin cluster, a
// bind pose of the scene, or else the parent's bind matrix times the node's static
// local transform. MyBindPoseSources answers these questions for one run from
// indexes built once, and remembers every node's bind matrix, so the walk up the
// ancestors is done once per node and never recurses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "converter/records.h"
#include "converter/textfile.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezaddresstable.h"

namespace diviva
{
class DezNodeAttribute;
class DezScene;
} // namespace diviva

namespace scenebridge
{

/// Dense numbers (0, 1, 2, ... in the order first met) of the nodes a run asks about,
/// found in one table probed in place: a scene of many nodes costs no allocation per
/// node, where a node-keyed hash map makes one for every node.
class MyNodeNumbers
{
public:
    static constexpr uint32_t kNone = UINT32_MAX;
    /// The (non-null) node's number; a new one (the count before) when it had none.
    uint32_t number(const diviva::DezNode* node);
    /// The node's number; kNone when it has none.
    uint32_t find(const diviva::DezNode* node) const;
    size_t size() const { return mNumbers.Size(); }

private:
    diviva::DezAddressTable<diviva::DezNode, uint32_t, kNone> mNumbers;
};

/// The bind-pose sources of one run over one hierarchy.
class MyBindPoseSources
{
public:
    explicit MyBindPoseSources(const MyHierarchyDic& hierarchy) : mHierarchy(hierarchy) {}

    const MyHierarchyDic& hierarchy() const { return mHierarchy; }

    /// Transform-link matrix of the first cluster linking the node (meshes in key order).
    bool retrieve_bone_bind_pose_from_skin_mesh(const diviva::DezNode* node, diviva::DezAMatrix& matrix);
    /// Cluster-0 transform of the first skin of the first mesh record carried by the node.
    bool retrieve_mesh_bind_pose_from_skin_mesh(const diviva::DezNode* node, diviva::DezAMatrix& matrix);
    /// The node's matrix in the first bind pose of its scene that holds it.
    bool retrieve_bind_pose_from_lib_pose(const diviva::DezNode* node, diviva::DezAMatrix& matrix);

    enum EKind
    {
        eBone = 0,
        eMesh = 1,
        eGeneric = 2
    };
    /// The node's bind matrix with the sources of the kind tried at every level.
    diviva::DezAMatrix bind_matrix(EKind kind, const diviva::DezNode* node);
    /// Whether the node's chain of parents ends without coming round.
    bool parents_end(const diviva::DezNode* node);
    /// get_blender_pose(-1.0), made again only when the stored scale changed: making
    /// it costs as much as the rest of an empty node's pose.
    const diviva::DezAMatrix& blender_pose();

private:
    /// What is known of one node, under its number: indexes into the matrix stores
    /// (kNone: not known) and whether its parents end (-1: not asked yet).
    struct MyFacts
    {
        uint32_t memo[3] = {MyNodeNumbers::kNone, MyNodeNumbers::kNone, MyNodeNumbers::kNone};
        uint32_t library_pose = MyNodeNumbers::kNone;
        int8_t parents_end = -1;
    };
    /// The facts of the node, made when missing.
    MyFacts& facts(const diviva::DezNode* node);
    /// The facts of the node; null when it has none.
    const MyFacts* find_facts(const diviva::DezNode* node) const;
    /// The node's remembered bind matrix of the kind; null when none.
    const diviva::DezAMatrix* memo(EKind kind, const diviva::DezNode* node) const;
    void remember(EKind kind, const diviva::DezNode* node, const diviva::DezAMatrix& matrix);

    bool source(EKind kind, const diviva::DezNode* node, diviva::DezAMatrix& matrix);
    void index_clusters();
    void index_poses(const diviva::DezScene* scene);

    const MyHierarchyDic& mHierarchy;
    bool mClustersIndexed = false;
    std::unordered_map<const diviva::DezNode*, diviva::DezAMatrix> mBoneClusters;
    std::unordered_map<const diviva::DezNode*, diviva::DezNodeAttribute*> mMeshOfNode;
    const diviva::DezScene* mPoseScene = nullptr;
    bool mPosesIndexed = false;
    MyNodeNumbers mNumbers;
    std::vector<MyFacts> mFacts;                     ///< by node number
    std::vector<diviva::DezAMatrix> mLibraryPoses;   ///< by MyFacts::library_pose
    std::vector<diviva::DezAMatrix> mMemo[3];        ///< by MyFacts::memo
    std::vector<const diviva::DezNode*> mChain;      ///< scratch of the parent walks, kept for its capacity
    uint64_t mBlenderScale = 0;                      ///< the bits of the scale mBlenderPose was made for
    bool mBlenderPoseMade = false;
    diviva::DezAMatrix mBlenderPose;
};

/// The spelled-out recursive forms; true with the node's bind matrix.
bool get_bone_bind_pose_recursive(MyBindPoseSources& sources, const diviva::DezNode* node, diviva::DezAMatrix& out);
bool get_mesh_bind_pose_recursive(MyBindPoseSources& sources, const diviva::DezNode* node, diviva::DezAMatrix& out);
bool get_generic_bind_pose_recursive(MyBindPoseSources& sources, const diviva::DezNode* node,
                                     diviva::DezAMatrix& out);

/// Writes one pose section ("DefaultPose" or "BindPose").
void save_pose_dic(MyTextWriter& out, const char* section, const MyPoseDic& poses);
/// Reads one 18-field pose record into the dictionary.
void parse_default_pose_dic(MyPoseDic& poses, MyFields fields);
/// Reads the fields of a pose record in the writers' own form from `text` on: the
/// index, then sixteen numbers [-]digits "." six decimals (one to eight digits before
/// the point), each ended by "," and the last by "]". Returns the position after the
/// "]", or null for text of any other form (left to parse_default_pose_dic()); the
/// values are those parse_default_pose_dic() reads from the same fields. Reads at most
/// 8 bytes past the text's end, which must be readable, the first of them zero.
const char* read_usual_pose_fields(const char* text, int32_t& index, diviva::DezAMatrix& matrix);

/// The object's pose at time 0, as its DefaultPose record holds it.
diviva::DezAMatrix default_pose_matrix(const MyContextObject& context, MyBindPoseSources& sources);
/// Stores a pose under the next index and returns that index.
int add_pose(MyPoseDic& poses, const diviva::DezAMatrix& matrix);
/// Stores the object's pose at time 0 and returns its index.
int make_default_pose_dic(MyPoseDic& default_poses, const MyContextObject& context, MyBindPoseSources& sources);
/// Stores the object's bind matrix for its record type and returns its index.
int make_bind_pose_dic(MyPoseDic& bind_poses, const std::string& type, const MyContextObject& context,
                       MyBindPoseSources& sources);

/// The matrix a "MESH" record stores; remembered per node for the process.
diviva::DezAMatrix calculate_mesh_bind_pose(MyBindPoseSources& sources, const diviva::DezNode* node);
/// Scaling of an armature's bind matrix without translation and rotation; per armature key.
diviva::DezVector4 calculate_armature_scale(MyBindPoseSources& sources, const std::string& key);
/// Scaling of an object's bind matrix; per armature key.
diviva::DezVector4 calculate_empty_scale(MyBindPoseSources& sources, const std::string& key);
diviva::DezAMatrix calculate_armature_scale_inverse(MyBindPoseSources& sources, const std::string& key);
diviva::DezAMatrix calculate_empty_scale_inverse(MyBindPoseSources& sources, const std::string& key);
/// Scaling of the armature's BindPose record (export road); (1, 1, 1, 1) when the
/// armature has no such record.
diviva::DezVector4 get_armature_scale(const MyNodeDic& nodes, const MyPoseDic& bind_poses, const std::string& key);

/// Replaces the pose just stored under `index` by its Blender adjustment.
void adjust_pose_for_blender(MyPoseDic& poses, int index, bool bind_pose, const std::string& type,
                             const std::string& key, const MyContextObject& context, bool reset_mesh_origin,
                             MyBindPoseSources& sources);

/// The part of an object key before its first "."; the whole key without one.
std::string armature_key_of(const std::string& key);

} // namespace scenebridge
