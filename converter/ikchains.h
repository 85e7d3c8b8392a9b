// IK chains on both roads: one IK record per bone that ends a single-chain IK
// constraint (its name, its effector's key and the chain's length in parent steps),
// and one constraint rebuilt per record.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "converter/nodeextract.h"
#include "converter/meshextract.h"
#include "converter/records.h"
#include "converter/textfile.h"

namespace diviva
{
class DezConstraintSingleChainIK;
class DezObject;
class DezNode;
class DezScene;
} // namespace diviva

namespace scenebridge
{

/// The single-chain IK constraints of a scene by end joint, each list in connection order.
class MyIKIndex
{
public:
    explicit MyIKIndex(diviva::DezScene* scene);
    const std::vector<diviva::DezConstraintSingleChainIK*>* ending_at(const diviva::DezNode* node) const;

private:
    std::unordered_map<const diviva::DezObject*, std::vector<diviva::DezConstraintSingleChainIK*>> mByEnd;
};

/// Fills name, effector and step count for the first constraint ending at the node
/// whose first joint is one of its ancestors (or the node); a constraint whose first
/// joint is not met leaves the count of nodes up to the top and the search goes on.
/// The outs are untouched when no constraint ends at the node.
void get_ik_chain(const MyIKIndex& index, diviva::DezNode* end, std::string& name, diviva::DezNode*& effector,
                  int32_t& count);
/// The IK record of a bone; -1 when no constraint ends at it.
int make_ik_dic(const MyHierarchyNodeIndex& keys, std::map<int, MyIK>& iks, const MyContextObject& context,
                MyObjectIndexMap& object_index, const MyIKIndex& index);
void save_ik_dic(MyTextWriter& out, const std::map<int, MyIK>& iks);
/// Reads one five-field IK record.
void parse_ik_dic(std::map<int, MyIK>& iks, const std::vector<std::string>& fields);
/// One constraint per object with an "IK" entry.
void create_ik_dic(diviva::DezScene* scene, const MyHierarchyDic& hierarchy, MyNodeDic& nodes,
                   const std::map<int, MyIK>& iks);

} // namespace scenebridge
