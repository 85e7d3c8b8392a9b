// Default and bind poses, their sections, and the armature and empty scales.
#include "converter/poses.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "converter/converterstate.h"
#include "converter/meshtext.h"
#include "converter/nodeextract.h"
#include "converter/skins.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezpose.h"
#include "diviva/scenegraph/dezscene.h"

namespace scenebridge
{

using namespace diviva;

namespace
{

// The node's local matrix at the infinite time. Where node transforms are static,
// time 0 answers the same, and there the default poses have left the node's state up
// to date: asked there, the matrix costs a product instead of an evaluation. Only for
// a chain of parents that ends: in one that comes round, a node evaluates to what its
// parent held before, which depends on what was asked first.
DezAMatrix local_at_infinity(const DezNode* node, bool parents_end)
{
    DezNode* writable = const_cast<DezNode*>(node);
    DezAnimEvaluator* evaluator = writable->GetAnimationEvaluator();
    if (!evaluator)
        return writable->EvaluateLocalTransform(DezTimeInfinite, DezNode::eSourcePivot, false, false);
    const DezTime time = parents_end && evaluator->NodeTransformsAreStatic() ? DezTime(0) : DezTimeInfinite;
    return evaluator->GetNodeLocalTransform(writable, time, DezNode::eSourcePivot, false, false);
}

// The nodes met on a walk up the parents, in walk order, kept in the caller's vector
// (reused from walk to walk for its capacity). A short walk (the usual one: up to a
// parent already known) is checked for coming round by a scan of its few nodes,
// without the allocations of a set; a long one switches to a set.
class MyNodeChain
{
public:
    explicit MyNodeChain(std::vector<const DezNode*>& nodes) : mNodes(nodes) { mNodes.clear(); }
    /// False when the node is on the chain already.
    bool add(const DezNode* node)
    {
        if (mNodes.size() < kScanLimit)
        {
            if (std::find(mNodes.begin(), mNodes.end(), node) != mNodes.end())
                return false;
        }
        else
        {
            if (mSeen.empty())
                mSeen.insert(mNodes.begin(), mNodes.end());
            if (!mSeen.insert(node).second)
                return false;
        }
        mNodes.push_back(node);
        return true;
    }
    const std::vector<const DezNode*>& nodes() const { return mNodes; }

private:
    static constexpr size_t kScanLimit = 16;
    std::vector<const DezNode*>& mNodes;
    std::unordered_set<const DezNode*> mSeen;
};

bool has_nan(const DezAMatrix& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::isnan(m.Get(r, c)))
                return true;
    return false;
}

DezAMatrix without_translation_and_rotation(DezAMatrix m)
{
    m.SetT(DezVector4(0.0, 0.0, 0.0, 0.0));
    m.SetR(DezVector4(0.0, 0.0, 0.0, 0.0));
    return m;
}

DezAMatrix inverse_scaling(const DezVector4& scale)
{
    DezAMatrix m;
    m.SetS(DezVector4(1.0 / scale[0], 1.0 / scale[1], 1.0 / scale[2], 1.0 / scale[3]));
    return m;
}

} // namespace

int add_pose(MyPoseDic& poses, const DezAMatrix& matrix)
{
    int index = static_cast<int>(poses.size());
    // Indexes are counted up, so the new one belongs at the end: no search for its place.
    poses.insert_or_assign(poses.end(), index, matrix);
    return index;
}

std::string armature_key_of(const std::string& key)
{
    size_t dot = key.find('.');
    return dot == std::string::npos ? key : key.substr(0, dot);
}

// ---- Sources

uint32_t MyNodeNumbers::number(const DezNode* node)
{
    uint32_t number = mNumbers.Find(node);
    if (number == kNone)
    {
        mNumbers.ReserveOne();
        number = static_cast<uint32_t>(mNumbers.Size());
        mNumbers.Insert(node, number);
    }
    return number;
}

uint32_t MyNodeNumbers::find(const DezNode* node) const
{
    return mNumbers.Find(node);
}

void MyBindPoseSources::index_clusters()
{
    mClustersIndexed = true;
    for (const auto& [key, record] : mHierarchy)
    {
        if (record.type != "MESH" || !record.context.attribute)
            continue;
        DezNodeAttribute* mesh = record.context.attribute;
        for_each_cluster_link(mesh, [&](DezNode* link, const DezAMatrix& matrix) {
            if (link)
                mBoneClusters.emplace(link, matrix);
        });
        if (const DezNode* owner = mesh->GetNode(0))
            mMeshOfNode.emplace(owner, mesh);
    }
}

void MyBindPoseSources::index_poses(const DezScene* scene)
{
    mPosesIndexed = true;
    mPoseScene = scene;
    if (!mLibraryPoses.empty())
        for (MyFacts& known : mFacts)
            known.library_pose = MyNodeNumbers::kNone;
    mLibraryPoses.clear();
    if (!scene)
        return;
    DezScene* writable = const_cast<DezScene*>(scene);
    for (int p = 0; p < writable->GetPoseCount(); ++p)
    {
        const DezPose* pose = writable->GetPose(p);
        if (!pose || !pose->IsBindPose())
            continue;
        for (int i = 0; i < pose->GetCount(); ++i)
            if (const DezNode* node = pose->GetNode(i))
            {
                // The first pose holding the node wins.
                MyFacts& known = facts(node);
                if (known.library_pose != MyNodeNumbers::kNone)
                    continue;
                known.library_pose = static_cast<uint32_t>(mLibraryPoses.size());
                mLibraryPoses.emplace_back(pose->GetMatrix(i));
            }
    }
}

bool MyBindPoseSources::retrieve_bone_bind_pose_from_skin_mesh(const DezNode* node, DezAMatrix& matrix)
{
    if (!mClustersIndexed)
        index_clusters();
    auto found = mBoneClusters.find(node);
    if (found == mBoneClusters.end())
        return false;
    matrix = found->second;
    return true;
}

bool MyBindPoseSources::retrieve_mesh_bind_pose_from_skin_mesh(const DezNode* node, DezAMatrix& matrix)
{
    if (!mClustersIndexed)
        index_clusters();
    auto found = mMeshOfNode.find(node);
    return found != mMeshOfNode.end() && first_cluster_transform(found->second, matrix);
}

bool MyBindPoseSources::retrieve_bind_pose_from_lib_pose(const DezNode* node, DezAMatrix& matrix)
{
    if (!node)
        return false;
    const DezScene* scene = node->GetScene();
    if (!mPosesIndexed || scene != mPoseScene)
        index_poses(scene);
    const MyFacts* known = find_facts(node);
    if (!known || known->library_pose == MyNodeNumbers::kNone)
        return false;
    matrix = mLibraryPoses[known->library_pose];
    return true;
}

bool MyBindPoseSources::source(EKind kind, const DezNode* node, DezAMatrix& matrix)
{
    if (kind == eBone && retrieve_bone_bind_pose_from_skin_mesh(node, matrix))
        return true;
    if (kind == eMesh && retrieve_mesh_bind_pose_from_skin_mesh(node, matrix))
        return true;
    return retrieve_bind_pose_from_lib_pose(node, matrix);
}

MyBindPoseSources::MyFacts& MyBindPoseSources::facts(const DezNode* node)
{
    const uint32_t number = mNumbers.number(node);
    if (number == mFacts.size())
        mFacts.emplace_back();
    return mFacts[number];
}

const MyBindPoseSources::MyFacts* MyBindPoseSources::find_facts(const DezNode* node) const
{
    const uint32_t number = mNumbers.find(node);
    return number == MyNodeNumbers::kNone ? nullptr : &mFacts[number];
}

const DezAMatrix* MyBindPoseSources::memo(EKind kind, const DezNode* node) const
{
    const MyFacts* known = find_facts(node);
    return known && known->memo[kind] != MyNodeNumbers::kNone ? &mMemo[kind][known->memo[kind]] : nullptr;
}

void MyBindPoseSources::remember(EKind kind, const DezNode* node, const DezAMatrix& matrix)
{
    MyFacts& known = facts(node);
    if (known.memo[kind] == MyNodeNumbers::kNone)
    {
        known.memo[kind] = static_cast<uint32_t>(mMemo[kind].size());
        mMemo[kind].push_back(matrix);
    }
    else
        mMemo[kind][known.memo[kind]] = matrix;
}

DezAMatrix MyBindPoseSources::bind_matrix(EKind kind, const DezNode* node)
{
    if (node)
    {
        if (const DezAMatrix* known = memo(kind, node))
            return *known;
    }
    // Asked before the walk, which takes over the scratch of the one this may make.
    const bool ends = parents_end(node);
    // Up the parents until a node is known (remembered or told by a source) or the
    // chain ends; a chain that comes round ends as if it reached the top.
    MyNodeChain chain(mChain);
    DezAMatrix base;
    for (const DezNode* at = node; at; at = at->GetParent())
    {
        if (const DezAMatrix* known = memo(kind, at))
        {
            base = *known;
            break;
        }
        DezAMatrix found;
        if (source(kind, at, found))
        {
            remember(kind, at, found);
            base = found;
            break;
        }
        if (!chain.add(at))
            break;
    }
    for (auto it = chain.nodes().rbegin(); it != chain.nodes().rend(); ++it)
    {
        base = base * local_at_infinity(*it, ends);
        remember(kind, *it, base);
    }
    if (!node)
        return DezAMatrix();
    const DezAMatrix* made = memo(kind, node);
    return made ? *made : base;
}

bool MyBindPoseSources::parents_end(const DezNode* node)
{
    // Most nodes are asked about more than once: answer those without a walk.
    if (node)
    {
        const MyFacts* known = find_facts(node);
        if (known && known->parents_end >= 0)
            return known->parents_end != 0;
    }
    MyNodeChain chain(mChain);
    bool ends = true;
    for (const DezNode* at = node; at; at = at->GetParent())
    {
        const MyFacts* known = find_facts(at);
        if (known && known->parents_end >= 0)
        {
            ends = known->parents_end != 0;
            break;
        }
        if (!chain.add(at))
        {
            ends = false;
            break;
        }
    }
    for (const DezNode* at : chain.nodes())
        facts(at).parents_end = ends ? 1 : 0;
    return ends;
}

const DezAMatrix& MyBindPoseSources::blender_pose()
{
    // Compared bit for bit: a scale of -0.0 makes another matrix than 0.0 does.
    const uint64_t scale = std::bit_cast<uint64_t>(converter_state().import_scale);
    if (!mBlenderPoseMade || scale != mBlenderScale)
    {
        mBlenderPose = get_blender_pose(-1.0);
        mBlenderScale = scale;
        mBlenderPoseMade = true;
    }
    return mBlenderPose;
}

bool get_bone_bind_pose_recursive(MyBindPoseSources& sources, const DezNode* node, DezAMatrix& out)
{
    out = sources.bind_matrix(MyBindPoseSources::eBone, node);
    return true;
}

bool get_mesh_bind_pose_recursive(MyBindPoseSources& sources, const DezNode* node, DezAMatrix& out)
{
    out = sources.bind_matrix(MyBindPoseSources::eMesh, node);
    return true;
}

bool get_generic_bind_pose_recursive(MyBindPoseSources& sources, const DezNode* node, DezAMatrix& out)
{
    out = sources.bind_matrix(MyBindPoseSources::eGeneric, node);
    return true;
}

// ---- Sections

void save_pose_dic(MyTextWriter& out, const char* section, const MyPoseDic& poses)
{
    for (const auto& [index, matrix] : poses)
    {
        out.begin(section).field_int(index);
        for (int r = 0; r < 4; ++r)
        {
            char* at = out.reserve(4 * kDoubleFieldRoom);
            for (int c = 0; c < 4; ++c)
                at = format_matrix_field(at, matrix.Get(r, c));
            out.commit(at);
        }
        out.end();
    }
    out.blank();
}

void parse_default_pose_dic(MyPoseDic& poses, MyFields fields)
{
    // The sixteen numbers go straight into the matrix's doubles, row after row.
    DezAMatrix matrix;
    double* values = matrix;
    for (size_t i = 0; i < 16; ++i)
        values[i] = read_double(fields[2 + i]);
    // Indexes come counted up: each goes at the end without a search.
    poses.insert_or_assign(read_int(fields[1]), matrix);
}

namespace
{

bool is_digit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

// An integer field of the writers' form, [-]digits (one to eight), at `p` and ended
// by `delimiter`: the position after the delimiter, or null for text of another form.
// The value is the one read_int() gives the field.
const char* read_usual_int(const char* p, char delimiter, int32_t& value)
{
    const bool negative = *p == '-';
    p += negative;
    const char* end = p;
    while (end - p < 9 && is_digit(*end))
        ++end;
    const size_t digits = static_cast<size_t>(end - p);
    uint32_t magnitude = 0;
    if (*end != delimiter || digits - 1 >= 8 || !number_text::short_digits(p, digits, magnitude))
        return nullptr;
    value = negative ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
    return end + 1;
}

// The digits of a real field of the writers' form with two to eight digits before
// the point, from its first digit at `p` on: the value in millionths, and the position
// after the six decimals; null for text of another form.
const char* read_millionths(const char* p, uint64_t& units)
{
    const char* point = p;
    while (point - p < 9 && is_digit(*point))
        ++point;
    const size_t digits = static_cast<size_t>(point - p);
    if (*point != '.' || digits - 1 >= 8)
        return nullptr;
    // The six decimals read as eight digits, the point and the digit before it taken as "0".
    uint64_t word;
    std::memcpy(&word, point - 1, 8);
    uint32_t fraction = 0;
    uint32_t whole = 0;
    if (!number_text::word_digits((word & ~0xFFFFull) | 0x3030ull, fraction) ||
        !number_text::short_digits(p, digits, whole))
        return nullptr;
    units = static_cast<uint64_t>(whole) * 1000000 + fraction;
    return point + 7;
}

// A real field of the writers' form, [-]digits (one to eight) "." six decimals, at `p`
// and ended by `delimiter`, as read_usual_int() reads an integer. The value is the one
// read_double() gives the field: the digits as an exact integer over 10^6. Kept inline
// in the loop over a matrix's sixteen values, whose calls would cost a fifth more.
[[gnu::always_inline]] inline const char* read_usual_double(const char* p, char delimiter, double& value)
{
    const bool negative = *p == '-';
    p += negative;
    uint64_t word;
    std::memcpy(&word, p, 8);
    // The millionths stay below 2^53: converted exactly, as a signed number (which
    // spares the test of the top bit an unsigned one takes).
    uint64_t units = 0;
    const char* end = p + 8;
    if (((word >> 8) & 0xFF) == '.')
    {
        // One digit before the point (most values of a matrix): moved into the point's
        // place with a "0" before it, eight digits of the value in millionths.
        uint32_t eight = 0;
        if (!number_text::word_digits((word & ~0xFFFFull) | ((word & 0xFFull) << 8) | 0x30ull, eight))
            return nullptr;
        units = eight;
    }
    else if (!(end = read_millionths(p, units)))
        return nullptr;
    if (*end != delimiter)
        return nullptr;
    const double magnitude = static_cast<double>(static_cast<int64_t>(units)) / 1e6;
    value = negative ? -magnitude : magnitude;
    return end + 1;
}

} // namespace

const char* read_usual_pose_fields(const char* text, int32_t& index, DezAMatrix& matrix)
{
    const char* at = read_usual_int(text, ',', index);
    double* values = matrix;
    for (size_t i = 0; at && i < 15; ++i)
        at = read_usual_double(at, ',', values[i]);
    return at ? read_usual_double(at, ']', values[15]) : nullptr;
}

// ---- Records

DezAMatrix default_pose_matrix(const MyContextObject& context, MyBindPoseSources& sources)
{
    DezAMatrix m;
    DezNode* node = context.node;
    if (node && sources.parents_end(node))
    {
        m = node->EvaluateGlobalTransform(DezTime(0), DezNode::eSourcePivot, false, false) * GetGeometry(node);
        if (has_nan(m))
            m = DezAMatrix();
    }
    return sources.blender_pose() * m;
}

int make_default_pose_dic(MyPoseDic& default_poses, const MyContextObject& context, MyBindPoseSources& sources)
{
    return add_pose(default_poses, default_pose_matrix(context, sources));
}

int make_bind_pose_dic(MyPoseDic& bind_poses, const std::string& type, const MyContextObject& context,
                       MyBindPoseSources& sources)
{
    const DezNode* node = context.node;
    const DezAMatrix& sb = sources.blender_pose();
    if (type == "BONE")
        return add_pose(bind_poses, sb * (sources.bind_matrix(MyBindPoseSources::eBone, node) * GetGeometry(node)));
    if (type == "MESH")
        return add_pose(bind_poses, calculate_mesh_bind_pose(sources, node));
    DezAMatrix m = sources.bind_matrix(MyBindPoseSources::eGeneric, node) * GetGeometry(node);
    if (type == "ARMATURE")
        m = without_translation_and_rotation(m);
    return add_pose(bind_poses, sb * m);
}

// ---- Scales

DezAMatrix calculate_mesh_bind_pose(MyBindPoseSources& sources, const DezNode* node)
{
    auto& memo = converter_state().mesh_bind_poses;
    auto found = memo.find(node);
    if (found != memo.end())
        return found->second;
    DezAMatrix m =
        get_blender_pose(-1.0) * (sources.bind_matrix(MyBindPoseSources::eMesh, node) * GetGeometry(node));
    memo.emplace(node, m);
    return m;
}

namespace
{

DezVector4 armature_scale(MyBindPoseSources& sources, const std::string& key, bool reset,
                          std::map<std::string, DezVector4>& memo)
{
    std::string armature = armature_key_of(key);
    auto known = memo.find(armature);
    if (known != memo.end())
        return known->second;
    auto record = sources.hierarchy().find(armature);
    if (record == sources.hierarchy().end())
        return DezVector4(1.0, 1.0, 1.0, 1.0);
    const DezNode* node = record->second.context.node;
    DezAMatrix m = sources.bind_matrix(MyBindPoseSources::eGeneric, node) * GetGeometry(node);
    if (reset)
        m = without_translation_and_rotation(m);
    DezVector4 scale = (get_blender_pose(-1.0) * m).GetS();
    memo.emplace(armature, scale);
    return scale;
}

} // namespace

DezVector4 calculate_armature_scale(MyBindPoseSources& sources, const std::string& key)
{
    return armature_scale(sources, key, true, converter_state().armature_scales);
}

DezVector4 calculate_empty_scale(MyBindPoseSources& sources, const std::string& key)
{
    return armature_scale(sources, key, false, converter_state().empty_scales);
}

DezAMatrix calculate_armature_scale_inverse(MyBindPoseSources& sources, const std::string& key)
{
    return inverse_scaling(calculate_armature_scale(sources, key));
}

DezAMatrix calculate_empty_scale_inverse(MyBindPoseSources& sources, const std::string& key)
{
    return inverse_scaling(calculate_empty_scale(sources, key));
}

DezVector4 get_armature_scale(const MyNodeDic& nodes, const MyPoseDic& bind_poses, const std::string& key)
{
    const MyNode* entry = find_node_entry(nodes, armature_key_of(key), "BindPose");
    if (!entry)
        return DezVector4(1.0, 1.0, 1.0, 1.0);
    auto found = bind_poses.find(entry->value);
    if (found == bind_poses.end())
        return DezVector4(1.0, 1.0, 1.0, 1.0);
    return found->second.GetS();
}

// ---- Blender adjustment

void adjust_pose_for_blender(MyPoseDic& poses, int index, bool bind_pose, const std::string& type,
                             const std::string& key, const MyContextObject& context, bool reset_mesh_origin,
                             MyBindPoseSources& sources)
{
    auto found = poses.find(index);
    if (found == poses.end())
        return;
    DezAMatrix& pose = found->second;
    if (type == "EMPTY")
        pose = pose * calculate_empty_scale_inverse(sources, key);
    else if (type == "MESH")
    {
        DezAMatrix m = calculate_mesh_bind_pose(sources, context.node);
        if (reset_mesh_origin)
            pose = bind_pose ? DezAMatrix() : pose * m.Inverse();
        else
        {
            m.SetT(DezVector4(0.0, 0.0, 0.0, 0.0));
            pose = pose * m.Inverse();
        }
    }
    else if (type == "ARMATURE")
        pose = DezAMatrix();
    else if (type == "BONE")
    {
        DezVector4 a = calculate_armature_scale(sources, key);
        DezVector4 t = pose.GetT();
        pose.SetT(DezVector4(t[0] * a[0], t[1] * a[1], t[2] * a[2], 0.0));
        pose = calculate_armature_scale_inverse(sources, key) * pose;
    }
}

} // namespace scenebridge
