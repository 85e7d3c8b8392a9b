// Building the node tree on the export road: empties, armatures and bones, then the
// links between object nodes, their local transforms from the bind matrices and the
// bind pose "Bind Pose List".
#pragma once

#include <string>

#include "converter/records.h"

namespace diviva
{
class DezNode;
class DezScene;
} // namespace diviva

namespace scenebridge
{

/// Makes a null node under the root for every "EMPTY" record.
void create_dummy_dic(diviva::DezScene* scene, const MyHierarchyDic& hierarchy, MyNodeDic& nodes);
/// Makes every "ARMATURE" node with its bones and links the bones of each armature.
void create_armature_dic(diviva::DezScene* scene, const MyHierarchyDic& hierarchy, MyNodeDic& nodes);
/// Links every object node under its parent object, sets its local transform, records
/// it in the bind pose and, when asked, removes the armature nodes.
void create_hierarchy_dic(diviva::DezScene* scene, const MyHierarchyDic& hierarchy, const MyNodeDic& nodes,
                          const MyPoseDic& bind_poses, bool optimize_for_game, bool ignore_armature,
                          bool reset_mesh_origin);

/// The matrix with rotation (0, 0, 0) and scaling (1, 1, 1).
diviva::DezAMatrix with_rotation_and_scaling_reset(diviva::DezAMatrix m);
/// The bind matrix of a record as the game-engine option places it.
diviva::DezAMatrix adjust_for_game(diviva::DezAMatrix m, const std::string& type, const std::string& key,
                                   const MyNodeDic& nodes, const MyPoseDic& bind_poses, bool reset_mesh_origin);
/// The node built for an object key (its first "Object" entry), or null.
diviva::DezNode* object_node(const MyNodeDic& nodes, const std::string& key);
/// The bind matrix of an object key (its first "BindPose" entry); false when missing.
bool object_bind_matrix(const MyNodeDic& nodes, const MyPoseDic& bind_poses, const std::string& key,
                        diviva::DezAMatrix& matrix);

} // namespace scenebridge
