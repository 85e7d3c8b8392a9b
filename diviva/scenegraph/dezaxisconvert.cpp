// Whole-scene axis conversion of DezAxisSystem. It lives with the scene model because
// it walks nodes, curves, cameras, skins and poses.
#include <unordered_set>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezaxissystem.h"
#include "diviva/objects/dezarray.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlimitsutilities.h"
#include "diviva/scenegraph/dezobjectscontainer.h"
#include "diviva/scenegraph/dezrootnodeutility.h"
#include "diviva/scenegraph/dezsceneconvertimpl.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

// Where each source axis goes and with which sign: the up, front and coordinate
// roles keep their role, each multiplied by the product of its two signs.
struct AxisMove
{
    // All three arrays are indexed by role: 0 is up, 1 is front, 2 is the coordinate axis. mFrom
    // and mTo hold axis indices from 0 to 2, mSign holds the factor for that role.
    int mFrom[3];
    int mTo[3];
    int mSign[3];
};

AxisMove MoveOf(const DezAxisSystem& source, const DezAxisSystem& target)
{
    const DezAxisSystem::AxisDef* from[3] = {&source.mUpVector, &source.mFrontVector, &source.mCoorSystem};
    const DezAxisSystem::AxisDef* to[3] = {&target.mUpVector, &target.mFrontVector, &target.mCoorSystem};
    AxisMove move{};
    for (int role = 0; role < 3; ++role)
    {
        move.mFrom[role] = from[role]->mAxis;
        move.mTo[role] = to[role]->mAxis;
        // Equal signs give +1 and opposite signs -1, so two axes that both point the negative way
        // keep the coordinate as it is.
        move.mSign[role] = from[role]->mSign * to[role]->mSign;
    }
    return move;
}

void Move(const AxisMove& move, const double in[3], double out[3])
{
    // If up goes from axis 1 to axis 2 with sign -1, in[1] = 5 becomes out[2] = -5. `in` and `out`
    // must be different arrays, since a slot may be written before it has been read. The three
    // target axes have to differ for every slot to be filled.
    for (int role = 0; role < 3; ++role)
        out[move.mTo[role]] = in[move.mFrom[role]] * move.mSign[role];
}

DezDouble3 Turned(const DezAMatrix& m, const DezDouble3& v)
{
    const DezVector4 p = m.MultT(DezVector4(v));
    return DezDouble3(p[0], p[1], p[2]);
}

} // namespace

// Only the sign of the factor counts: -1 and -2.5 both mirror the curve once, while zero, a
// positive factor or a NaN leaves it alone. There is no scaling here.
void DezAxisSystem::MultCurve(DezAnimCurve* curve, float factor)
{
    if (!curve || !(factor < 0.0f) || curve->KeyGetCount() == 0)
        return;
    curve->KeyModifyBegin();
    for (int key = 0, keys = curve->KeyGetCount(); key < keys; ++key)
    {
        curve->KeyMultValue(key, -1.0f);
        // The slopes must turn with the values: a curve that climbs from 0 to 10 with slope 3 has
        // to fall from 0 to -10 with slope -3, or it would overshoot between its keys.
        curve->KeyMultTangent(key, -1.0f);
    }
    curve->KeyModifyEnd();
}

// Converts the contents first and records the new axis system last, because the settings tell
// which system the scene is still in. A second call finds the systems equal and changes nothing.
void DezAxisSystem::ConvertScene(DezScene* scene) const
{
    if (!scene)
        return;
    DezGlobalSettings* settings = scene->GetGlobalSettings();
    const DezAxisSystem source = settings->GetAxisSystem();
    if (source == *this)
        return;
    ConvertChildren(scene->GetRootNode(), source);
    DezMatrix m;
    GetConversionMatrix(source, m);
    AdjustPoses(scene, m);
    settings->SetAxisSystem(*this);
}

// Puts the whole turn on dezRoot and leaves the transforms of the nodes below it as they are; they
// follow through their parent. Cameras, clusters and poses hold data that does not follow, so they
// are still adjusted. A node that is not recognised as such a root ends the call with no change.
void DezAxisSystem::ConvertScene(DezScene* scene, DezNode* dezRoot) const
{
    if (!scene || !dezRoot || !DezRootNodeUtility::IsDezRootNode(dezRoot))
        return;
    DezGlobalSettings* settings = scene->GetGlobalSettings();
    const DezAxisSystem source = settings->GetAxisSystem();
    if (source == *this)
        return;
    DezMatrix m;
    GetConversionMatrix(source, m);
    const DezVector4 r = DezAMatrix(m).GetR();
    // Replaces the rotation that dezRoot had rather than adding to it.
    dezRoot->LclRotation.Set(DezDouble3(r[0], r[1], r[2]));
    ConvertChildren(dezRoot, source, true);
    AdjustPoses(scene, m);
    settings->SetAxisSystem(*this);
}

void DezAxisSystem::ConvertChildren(DezNode* parent, const DezAxisSystem& source) const
{
    ConvertChildren(parent, source, false);
}

// Works in two passes. The first changes the local transforms of the direct children, and deeper
// nodes inherit the turn from them. The second visits the whole subtree for cameras and clusters,
// which store directions and matrices of their own. adjustOnly skips the first pass for callers
// that have already placed the turn on the parent.
void DezAxisSystem::ConvertChildren(DezNode* parent, const DezAxisSystem& source, bool adjustOnly) const
{
    if (!parent || source == *this)
        return;
    DezMatrix m;
    GetConversionMatrix(source, m);
    const DezArray<DezNodeAttribute::EType> noSkippedTypes;
    DezObjectsContainer container;
    if (!adjustOnly)
    {
        // Only direct children are gathered, because turning a grandchild as well would apply the
        // conversion twice to it.
        container.ExtractSceneObjects(parent, DezObjectsContainer::eChildOnly, noSkippedTypes);
        ConvertCurveNodes(container.mTranslationCurveNodes, source);
        ConvertTProperty(container.mNodeList, source);
        const DezNode::EPivotSet set = DezNode::eSourcePivot;
        for (int i = 0; i < container.mNodeList.GetCount(); ++i)
        {
            DezNode* node = container.mNodeList[i];
            if (!node->GetRotationActive())
            {
                // The stored rotations had no effect; the turn alone must.
                node->SetPreRotation(set, DezVector4(0, 0, 0, 0));
                node->SetPostRotation(set, DezVector4(0, 0, 0, 0));
                node->SetRotationOrder(set, DezEuler::eOrderXYZ);
                node->SetRotationActive(true);
            }
            AdjustPreRotation(node, m);
            AdjustPivots(node, m);
            AdjustLimits(node, m);
        }
        // The same container is filled again below, so it must not still hold the direct children.
        container.Clear();
    }
    container.ExtractSceneObjects(parent, DezObjectsContainer::eChildAndSubChild, noSkippedTypes);
    const DezAMatrix turn(m);
    // One set for the whole walk, so an attribute or cluster that is reached through several nodes
    // is turned only once.
    sceneconvert::Visited visited;
    for (int i = 0; i < container.mNodeList.GetCount(); ++i)
    {
        DezNode* node = container.mNodeList[i];
        if (sceneconvert::FirstVisitOfAttribute(node, visited))
            AdjustCamera(node, m);
        sceneconvert::PremultiplyNewClusters(node, turn, visited);
    }
}

// Rewrites the stored translation only; keyed values are handled by ConvertCurveNodes with the
// same axis move.
void DezAxisSystem::ConvertTProperty(DezArray<DezNode*, 16>& nodes, const DezAxisSystem& source) const
{
    const AxisMove move = MoveOf(source, *this);
    for (int i = 0; i < nodes.GetCount(); ++i)
    {
        DezNode* node = nodes[i];
        if (!node)
            continue;
        const DezDouble3 t = node->LclTranslation.Get();
        const double in[3] = {t[0], t[1], t[2]};
        double out[3] = {0, 0, 0};
        Move(move, in, out);
        node->LclTranslation.Set(DezDouble3(out[0], out[1], out[2]));
    }
}

void DezAxisSystem::ConvertCurveNodes(DezArray<DezAnimCurveNode*, 16>& curveNodes, const DezAxisSystem& source) const
{
    const AxisMove move = MoveOf(source, *this);
    // A curve that several curve nodes share flips once.
    std::unordered_set<const DezAnimCurve*> flipped;
    for (int i = 0; i < curveNodes.GetCount(); ++i)
    {
        DezAnimCurveNode* curveNode = curveNodes[i];
        if (!curveNode)
            continue;
        // At most three channels are looked at for curves; a curve node with fewer leaves the
        // remaining entries of `curves` null.
        const unsigned count = curveNode->GetChannelsCount() < 3 ? curveNode->GetChannelsCount() : 3;
        double in[3];
        for (unsigned c = 0; c < 3; ++c)
            in[c] = curveNode->GetChannelValue<double>(c, 0.0);
        double out[3] = {0, 0, 0};
        Move(move, in, out);
        for (unsigned c = 0; c < 3; ++c)
            curveNode->SetChannelValue<double>(c, out[c]);

        // All curves come off their channels before any goes back on. Reconnecting one at a time
        // would place a moved curve on a channel that still holds its old one. Only the first
        // curve of each channel is taken.
        DezAnimCurve* curves[3] = {nullptr, nullptr, nullptr};
        for (unsigned c = 0; c < count; ++c)
        {
            curves[c] = curveNode->GetCurve(c, 0u, nullptr);
            if (curves[c])
                curveNode->DisconnectFromChannel(curves[c], c);
        }
        for (int role = 0; role < 3; ++role)
        {
            DezAnimCurve* curve = curves[move.mFrom[role]];
            if (!curve)
                continue;
            if (flipped.insert(curve).second)
                MultCurve(curve, static_cast<float>(move.mSign[role]));
            // With up going from axis 1 to axis 2, the curve that drove channel 1 now drives
            // channel 2. Any sign change has already been put into its keys.
            curveNode->ConnectToChannel(curve, static_cast<unsigned>(move.mTo[role]));
        }
    }
}

// Multiplies the turn in from the left, so it acts outside the old pre-rotation and the node's own
// rotation values and keys can stay as they are.
void DezAxisSystem::AdjustPreRotation(DezNode* node, const DezMatrix& m) const
{
    if (!node)
        return;
    DezAMatrix r;
    r.SetR(node->GetPreRotation(DezNode::eSourcePivot));
    r = DezAMatrix(m) * r;
    node->SetPreRotation(DezNode::eSourcePivot, r.GetR());
}

void DezAxisSystem::AdjustPivots(DezNode* node, const DezMatrix& m) const
{
    if (!node)
        return;
    const DezNode::EPivotSet set = DezNode::eSourcePivot;
    const DezAMatrix turn(m);
    const DezVector4 rp = node->GetRotationPivot(set);
    const DezVector4 ro = node->GetRotationOffset(set);
    // Turns a point by making it the translation of a matrix and reading the translation of the
    // product.
    auto turned = [&turn](const DezVector4& v) {
        DezAMatrix t;
        t.SetT(v);
        return (turn * t).GetT();
    };
    const DezVector4 rpTurned = turned(rp);
    const DezVector4 roTurned = turned(ro);
    // The pivot itself stays put, so the offset takes up the difference and offset plus pivot
    // equals the turned sum. With no offset, a pivot (0, 10, 0) and a turn that sends y to z, the
    // new offset is (0, -10, 10); added to the pivot it gives (0, 0, 10), the turned pivot.
    node->SetRotationOffset(set, DezVector4(roTurned[0] + rpTurned[0] - rp[0], roTurned[1] + rpTurned[1] - rp[1],
                                            roTurned[2] + rpTurned[2] - rp[2], ro[3]));
}

void DezAxisSystem::AdjustLimits(DezNode* node, const DezMatrix& m) const
{
    if (!node)
        return;
    DezLimitsUtilities access(node);
    DezLimits& limits = node->GetTranslationLimits();
    // Limits and their active flags are all read before anything is written, since each new axis
    // may draw on any old one.
    const DezVector4 min = access.GetMin(DezLimitsUtilities::eTranslation);
    const DezVector4 max = access.GetMax(DezLimitsUtilities::eTranslation);
    bool minActive[3], maxActive[3];
    limits.GetMinActive(minActive[0], minActive[1], minActive[2]);
    limits.GetMaxActive(maxActive[0], maxActive[1], maxActive[2]);
    double newMin[3] = {0, 0, 0}, newMax[3] = {0, 0, 0};
    bool newMinActive[3] = {false, false, false}, newMaxActive[3] = {false, false, false};
    for (int j = 0; j < 3; ++j)
    {
        int k = 0;
        // Finds the old axis k that feeds new axis j: the first row with a nonzero entry in column
        // j. This rests on the matrix only swapping and mirroring axes; row 2 is taken without a
        // test when the first two are zero.
        while (k < 2 && m.Get(k, j) == 0.0)
            ++k;
        if (m.Get(k, j) >= 0.0)
        {
            newMin[j] = min[k];
            newMax[j] = max[k];
            newMinActive[j] = minActive[k];
            newMaxActive[j] = maxActive[k];
        }
        else
        {
            // Mirroring swaps the ends of the range: 2 to 5 becomes -5 to -2. The active flags
            // swap along with them, so a limit that only had an upper bound ends up with only a
            // lower one.
            newMin[j] = -max[k];
            newMax[j] = -min[k];
            newMinActive[j] = maxActive[k];
            newMaxActive[j] = minActive[k];
        }
    }
    limits.SetMinActive(newMinActive[0], newMinActive[1], newMinActive[2]);
    limits.SetMaxActive(newMaxActive[0], newMaxActive[1], newMaxActive[2]);
    access.SetMin(DezLimitsUtilities::eTranslation, DezVector4(newMin[0], newMin[1], newMin[2]));
    access.SetMax(DezLimitsUtilities::eTranslation, DezVector4(newMax[0], newMax[1], newMax[2]));
}

// Turns the stored position, up vector and interest point; a null node or one without a camera is
// left alone.
void DezAxisSystem::AdjustCamera(DezNode* node, const DezMatrix& m) const
{
    DezCamera* camera = node ? node->GetCamera() : nullptr;
    if (!camera)
        return;
    const DezAMatrix turn(m);
    camera->Position.Set(Turned(turn, camera->Position.Get()));
    camera->UpVector.Set(Turned(turn, camera->UpVector.Get()));
    camera->InterestPosition.Set(Turned(turn, camera->InterestPosition.Get()));
}

void DezAxisSystem::AdjustCluster(DezNode* node, const DezMatrix& m) const
{
    const DezAMatrix turn(m);
    // This set lasts for one call, so clusters seen here are not remembered for the next;
    // ConvertChildren keeps one set over its whole walk instead.
    sceneconvert::Visited visited;
    sceneconvert::PremultiplyNewClusters(node, turn, visited);
}

void DezAxisSystem::AdjustPoses(DezScene* scene, const DezMatrix& m) const
{
    if (!scene)
        return;
    for (int p = 0, n = scene->GetPoseCount(); p < n; ++p)
    {
        DezPose* pose = scene->GetPose(p);
        if (!pose || pose->GetCount() == 0)
            continue;
        sceneconvert::RewritePose(*pose, [&](int i) -> std::optional<DezMatrix> {
            // A local matrix is relative to a parent whose matrix already carries the turn, so
            // turning it too would count the turn twice. Global entries get the turn from the
            // left.
            if (pose->IsLocalMatrix(i))
                return std::nullopt;
            return m * pose->GetMatrix(i);
        });
    }
}

} // namespace diviva
