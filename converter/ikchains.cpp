// IK chains: the IK section, extraction and rebuilding of single-chain IK constraints.
#include "converter/ikchains.h"

#include <cmath>

#include "converter/nodeextract.h"
#include "converter/nodebuild.h"
#include "diviva/constraints/dezconstraintsinglechainik.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznull.h"
#include "diviva/scenegraph/dezscene.h"

namespace scenebridge
{

using namespace diviva;

// Carries single-chain IK constraints between a scene and the IK section of the text. For
// extraction, the constraints are indexed by end joint, and make_ik_dic stores each chain it finds
// as a name, an effector key and the number of parent steps from the end joint up to the first
// joint. For rebuilding, create_ik_dic climbs that number of parents again, so the nodes must
// already be built and parented.
MyIKIndex::MyIKIndex(DezScene* scene)
{
    if (!scene)
        return;
    const int count = scene->GetSrcObjectCount<DezConstraintSingleChainIK>();
    for (int i = 0; i < count; ++i)
        if (DezConstraintSingleChainIK* constraint = scene->GetSrcObject<DezConstraintSingleChainIK>(i))
            if (DezObject* end = constraint->GetEndJointObject())
                mByEnd[end].push_back(constraint);
}

// Null, not an empty list, when no chain ends at the node. The pointer leads into the index's own
// map and must not outlive it.
const std::vector<DezConstraintSingleChainIK*>* MyIKIndex::ending_at(const DezNode* node) const
{
    auto found = mByEnd.find(node);
    return found == mByEnd.end() ? nullptr : &found->second;
}

// Leaves the outputs untouched when no constraint ends at the node; the caller's starting count of
// -1 then tells it so. With hip, knee and ankle in a line and the ankle as end, the count is 2; it
// is 0 when the first joint is the end itself.
void get_ik_chain(const MyIKIndex& index, DezNode* end, std::string& name, DezNode*& effector, int32_t& count)
{
    const auto* constraints = index.ending_at(end);
    if (!constraints)
        return;
    const int limit = end->GetScene() ? end->GetScene()->GetSrcObjectCount<DezNode>() + 1 : 1 << 20;
    // The first constraint whose first joint is met on the way up ends the search. Otherwise the
    // next one starts over with its own name, effector and count.
    for (DezConstraintSingleChainIK* constraint : *constraints)
    {
        name = constraint->GetName();
        // Null when the effector is absent or is not a node; make_ik_dic then stores the key "-1".
        effector = dynamic_cast<DezNode*>(constraint->GetEffectorObject());
        count = 0;
        const DezObject* first = constraint->GetFirstJointObject();
        // Bounded by the node count, so that a cycle among parents cannot hang the walk.
        for (DezNode* at = end; at && count <= limit; at = at->GetParent())
        {
            if (at == first)
                return;
            ++count;
        }
    }
}

int make_ik_dic(const MyHierarchyNodeIndex& keys, std::map<int, MyIK>& iks, const MyContextObject& context,
                MyObjectIndexMap& object_index, const MyIKIndex& index)
{
    // Nodes sharing an attribute share one record: the first one to yield a chain registers it,
    // and later calls get the same index.
    auto known = object_index.find({"IK", context.attribute});
    if (known != object_index.end())
        return known->second;
    if (!context.node)
        return -1;
    // Taken before the insertion, so records are numbered 0, 1, 2 and so on.
    const int i = static_cast<int>(iks.size());
    std::string name;
    DezNode* effector = nullptr;
    int32_t count = -1;
    get_ik_chain(index, context.node, name, effector, count);
    if (count == -1)
        return -1;
    iks[i] = MyIK{name, effector ? keys.empty_key(effector) : "-1", count};
    object_index[{"IK", context.attribute}] = i;
    return i;
}

void save_ik_dic(MyTextWriter& out, const std::map<int, MyIK>& iks)
{
    for (const auto& [index, ik] : iks)
        out.begin("IK").field_int(index).field(ensure_utf8_string(ik.name)).field(ik.effector_key).field_int(
            ik.parent_steps).end();
    out.blank();
}

// Takes the fields in the order save_ik_dic writes them, from the index in f[1] to the steps in
// f[4], so five fields are needed. A repeated index replaces the earlier record.
void parse_ik_dic(std::map<int, MyIK>& iks, const std::vector<std::string>& f)
{
    iks[text_to_int(f[1])] = MyIK{f[2], f[3], text_to_int(f[4])};
}

namespace
{

// A null named after the constraint under the root, at the end joint's place at time 0.
DezNode* make_effector(DezScene* scene, const std::string& name, DezNode* end)
{
    DezNull* null = DezNull::Create(scene, "");
    DezNode* node = DezNode::Create(scene, name.c_str());
    if (!null || !node)
        return nullptr;
    null->Look.Set(DezNull::eCross);
    node->SetNodeAttribute(null);
    scene->GetRootNode()->AddChild(node);
    // The geometry matrix is multiplied in, so the null also follows the end joint's geometric
    // offset.
    DezAMatrix m = end->EvaluateGlobalTransform(DezTime(0), DezNode::eSourcePivot, false, false) * GetGeometry(end);
    const double* e = m;
    for (int k = 0; k < 16; ++k)
        if (std::isnan(e[k]))
        {
            // One NaN anywhere spoils the matrix; the identity puts the null at the origin
            // instead.
            m = DezAMatrix();
            break;
        }
    const DezVector4 t = m.GetT();
    node->LclTranslation.Set(DezDouble3(t[0], t[1], t[2]));
    return node;
}

} // namespace

void create_ik_dic(DezScene* scene, const MyHierarchyDic& hierarchy, MyNodeDic& nodes, const std::map<int, MyIK>& iks)
{
    // Without IK records no entry names a chain: the walk over every object is skipped.
    if (iks.empty())
        return;
    static const std::string kIK = "IK";
    static const std::string kObject = "Object";
    // Each object's node entries are reached by walking along the node dictionary.
    MyNodeWalk walk(nodes);
    for (const auto& [key, record] : hierarchy)
    {
        const MyNodeEntries* entries = walk.entries_of(key);
        const MyNode* entry = first_node_entry(entries, kIK);
        const MyNode* built = entry ? first_node_entry(entries, kObject) : nullptr;
        DezNode* end = built ? built->context.node : nullptr;
        // The value of the IK entry is the index of its record; an object without the entry, or
        // with an index that has no record, is skipped.
        auto found = entry ? iks.find(entry->value) : iks.end();
        if (!end || found == iks.end())
            continue;
        const MyIK& ik = found->second;
        DezNode* first = end;
        // Two steps from the ankle reach the hip again. Climbing past the topmost node leaves
        // null, and no constraint is made.
        for (int32_t step = 0; first && step < ik.parent_steps; ++step)
            first = first->GetParent();
        if (!first)
            continue;
        DezNode* effector = ik.effector_key != "-1" ? object_node(nodes, ik.effector_key) : nullptr;
        // Reached both for the key "-1" and for a key that gives no built node.
        if (!effector)
            effector = make_effector(scene, ik.name, end);
        DezConstraintSingleChainIK* constraint = DezConstraintSingleChainIK::Create(scene, ik.name.c_str());
        if (!constraint)
            continue;
        constraint->SetFirstJointObject(first);
        constraint->SetEndJointObject(end);
        constraint->SetEffectorObject(effector);
    }
}

} // namespace scenebridge
