// Whole-scene unit conversion of DezSystemUnit. It lives with the scene model because
// it walks nodes, curves, lights, cameras, skins and poses.
#include <cmath>
#include <unordered_set>
#include <utility>
#include <vector>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezsystemunit.h"
#include "diviva/objects/dezarray.h"
#include "diviva/scenegraph/dezcamera.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/dezlight.h"
#include "diviva/scenegraph/dezlimitsutilities.h"
#include "diviva/scenegraph/dezobjectscontainer.h"
#include "diviva/scenegraph/dezrootnodeutility.h"
#include "diviva/scenegraph/dezsceneconvertimpl.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

DezDouble3 Scaled(const DezDouble3& v, double k)
{
    return DezDouble3(v[0] * k, v[1] * k, v[2] * k);
}

DezAMatrix Translation(const DezVector4& t)
{
    DezAMatrix m;
    m.SetT(t);
    return m;
}

DezAMatrix Scaling(const DezVector4& s)
{
    DezAMatrix m;
    m.SetS(s);
    return m;
}

// The caller's set is passed on so that one traversal shares a single record of the clusters it
// has handled.
void ScaleClusters(DezNode* node, double k, sceneconvert::Visited& visited)
{
    sceneconvert::PremultiplyNewClusters(node, Scaling(DezVector4(k, k, k)), visited);
}

// Both units are real lengths: a factor that is zero, negative or not finite would
// collapse, mirror or blow up every transform.
bool BothValid(const DezSystemUnit& a, const DezSystemUnit& b)
{
    return a.IsValidScaleFactor() && b.IsValidScaleFactor();
}

} // namespace

// Converts the scene in place by rewriting the nodes below the root. The multiplier goes in before
// ConvertChildren, which records the old local transforms first thing, so those already contain it
// when the pivots are solved. Poses hold their own matrices and are scaled separately.
void DezSystemUnit::ConvertScene(DezScene* scene, const ConversionOptions& options) const
{
    if (!scene)
        return;
    DezGlobalSettings* settings = scene->GetGlobalSettings();
    // A copy, because the old unit is still needed after the conversion to record it as the
    // original one.
    const DezSystemUnit source = settings->GetSystemUnit();
    if (source != *this && BothValid(source, *this))
    {
        const double k = GetConversionFactor(mScaleFactor, source.mScaleFactor);
        ApplyMultiplier(scene->GetRootNode(), true);
        ConvertChildren(scene->GetRootNode(), source, false, options);
        AdjustPoses(scene, k);
    }
    // Reached for equal or invalid units too: the settings then change while the geometry stays as
    // it is.
    settings->SetOriginalSystemUnit(source);
    settings->SetSystemUnit(*this);
}

// Carries the conversion in the scaling of one root node instead of rewriting the transforms below
// it. Unlike the other overload it returns without touching the settings when the units are equal,
// and it does not set the original unit.
void DezSystemUnit::ConvertScene(DezScene* scene, DezNode* dezRoot, const ConversionOptions& options) const
{
    if (!scene || !dezRoot || !DezRootNodeUtility::IsDezRootNode(dezRoot))
        return;
    DezGlobalSettings* settings = scene->GetGlobalSettings();
    const DezSystemUnit source = settings->GetSystemUnit();
    if (source == *this)
        return;
    if (BothValid(source, *this))
    {
        const double k = GetConversionFactor(mScaleFactor, source.mScaleFactor);
        // Replaces whatever scaling the node had. ApplyMultiplier has to follow, since it
        // multiplies this value: k = 0.01 with a multiplier of 2 ends as 0.02.
        dezRoot->LclScaling.Set(DezDouble3(k, k, k));
        ApplyMultiplier(dezRoot, false);
        // The true argument leaves child transforms and curves alone, as the root's scaling
        // already reaches them; limits, clusters, lights and cameras are still adjusted as the
        // options ask.
        ConvertChildren(dezRoot, source, true, options);
        AdjustPoses(scene, k);
    }
    settings->SetSystemUnit(*this);
}

// For a caller that names the source unit itself: poses and the scene's unit settings are not
// updated on this path.
void DezSystemUnit::ConvertChildren(DezNode* root, const DezSystemUnit& source, const ConversionOptions& options) const
{
    ConvertChildren(root, source, false, options);
}

// Works in two stages. Unless adjustOnly is set, the first scales translation, scaling, their
// curves and the pivots of the nodes extracted as direct children, whose scaling then carries down
// to what hangs below them. The second always runs and visits deeper nodes as well, for values
// that no parent transform reaches.
void DezSystemUnit::ConvertChildren(DezNode* root, const DezSystemUnit& source, bool adjustOnly,
                                    const ConversionOptions& options) const
{
    if (!root || *this == source || !BothValid(source, *this))
        return;
    const double k = GetConversionFactor(mScaleFactor, source.mScaleFactor);
    const DezArray<DezNodeAttribute::EType> noSkippedTypes;
    DezObjectsContainer container;
    if (!adjustOnly)
    {
        container.ExtractSceneObjects(root, DezObjectsContainer::eChildOnly, noSkippedTypes);
        // Taken before the curves and properties below change, because AdjustPivots needs each
        // transform as it was. Entry i belongs to node i of the container, so the node list must
        // not be refilled until the pivots are done.
        std::vector<DezAMatrix> oldLocals;
        oldLocals.reserve(static_cast<size_t>(container.mNodeList.GetCount()));
        for (int i = 0; i < container.mNodeList.GetCount(); ++i)
            oldLocals.push_back(
                container.mNodeList[i]->EvaluateLocalTransform(DezTimeInfinite, DezNode::eSourcePivot, false, true));
        ConvertAnimCurveNode(container.mScalingCurveNodes, k);
        ConvertAnimCurveNode(container.mTranslationCurveNodes, k);
        ConvertSTProperties(container.mNodeList, k);
        for (int i = 0; i < container.mNodeList.GetCount(); ++i)
            AdjustPivots(container.mNodeList[i], k, oldLocals[static_cast<size_t>(i)]);
        // These nodes do not take their parent's scaling, so the factor given to the upper nodes
        // misses them and is applied here directly.
        if (options.mScaleNonInheritingNodes)
        {
            container.Clear();
            container.ExtractSceneObjects(root, DezObjectsContainer::eNonScaleInheritingSubChild, noSkippedTypes);
            ConvertAnimCurveNode(container.mScalingCurveNodes, k);
            // ConvertScene gives the multiplier to the root's own children only, so it is joined
            // in here: k = 0.01 and a multiplier of 2 turn a scaling of 1 into 0.02.
            ConvertSProperty(container.mNodeList, k * mMultiplier);
        }
        container.Clear();
    }
    container.ExtractSceneObjects(root, DezObjectsContainer::eChildAndSubChild, noSkippedTypes);
    sceneconvert::Visited visited;
    for (int i = 0; i < container.mNodeList.GetCount(); ++i)
    {
        DezNode* node = container.mNodeList[i];
        // Limits belong to the node; the rest to its attribute, which other nodes may share.
        if (options.mScaleLimits)
            AdjustLimits(node, k);
        if (options.mScaleClusters)
            ScaleClusters(node, k, visited);
        // Without this stop a light carried by two nodes would be scaled twice: with k = 0.01 a
        // radius of 5 would end at 0.0005 instead of 0.05.
        if (!sceneconvert::FirstVisitOfAttribute(node, visited))
            continue;
        if (options.mScaleLightIntensity)
            AdjustLightIntensity(node, k);
        if (options.mScalePhotometricProperties)
            AdjustPhotometricLightProperties(node, k);
        if (options.mScaleCameraClipPlanes)
            AdjustCameraClipPlanes(node, k);
    }
}

// With allChildren the direct children are multiplied, but neither the node itself nor its
// grandchildren; without it, just the node.
void DezSystemUnit::ApplyMultiplier(DezNode* node, bool allChildren) const
{
    if (!node || mMultiplier == 1.0)
        return;
    auto multiply = [this](DezNode* target) {
        const DezDouble3 s = target->LclScaling.Get();
        target->LclScaling.Set(Scaled(s, mMultiplier));
    };
    if (!allChildren)
    {
        multiply(node);
        return;
    }
    for (int i = 0, n = node->GetChildCount(); i < n; ++i)
    {
        if (DezNode* child = node->GetChild(i))
            multiply(child);
    }
}

void DezSystemUnit::ConvertSTProperties(DezArray<DezNode*, 16>& nodes, double k) const
{
    for (int i = 0; i < nodes.GetCount(); ++i)
    {
        if (DezNode* node = nodes[i])
        {
            // With k = 0.01 a translation of 250 becomes 2.5 and a scaling of 1 becomes 0.01,
            // which shrinks the contents of the node along with its position.
            node->LclTranslation.Set(Scaled(node->LclTranslation.Get(), k));
            node->LclScaling.Set(Scaled(node->LclScaling.Get(), k));
        }
    }
}

void DezSystemUnit::ConvertSProperty(DezArray<DezNode*, 16>& nodes, double k) const
{
    for (int i = 0; i < nodes.GetCount(); ++i)
    {
        if (DezNode* node = nodes[i])
            node->LclScaling.Set(Scaled(node->LclScaling.Get(), k));
    }
}

void DezSystemUnit::ConvertAnimCurveNode(DezArray<DezAnimCurveNode*, 16>& curveNodes, double k) const
{
    const float factor = static_cast<float>(k);
    // Remembers curves already scaled in this call, since one curve may drive several channels or
    // curve nodes.
    std::unordered_set<const DezAnimCurve*> scaled;
    for (int i = 0; i < curveNodes.GetCount(); ++i)
    {
        DezAnimCurveNode* curveNode = curveNodes[i];
        if (!curveNode)
            continue;
        for (unsigned channel = 0; channel < 3; ++channel)
        {
            // The channel value belongs to the curve node, not to the curve, so it is scaled even
            // when the curve below is skipped as empty or already done.
            const double value = curveNode->GetChannelValue<double>(channel, 0.0);
            curveNode->SetChannelValue<double>(channel, value * k);
            DezAnimCurve* curve = curveNode->GetCurve(channel, 0u, nullptr);
            if (!curve || curve->KeyGetCount() == 0 || !scaled.insert(curve).second)
                continue;
            curve->KeyModifyBegin();
            for (int key = 0, keys = curve->KeyGetCount(); key < keys; ++key)
            {
                curve->KeyMultValue(key, factor);
                // Key times stay put while values are multiplied by k, so the slopes need the same
                // factor for the curve to keep its shape.
                curve->KeyMultTangent(key, factor);
            }
            curve->KeyModifyEnd();
        }
    }
}

// Chooses new pivots and offsets so that the node's local transform becomes the old one
// premultiplied by a uniform scaling of k. It must run after ConvertSTProperties, because it reads
// translation and scaling as already converted; oldLocal is the matrix from before. The transform
// it solves for is T * Roff * Rp * Q * Rp^-1 * Soff * Sp * S * Sp^-1.
void DezSystemUnit::AdjustPivots(DezNode* node, double k, DezAMatrix& oldLocal) const
{
    // A zero factor could not be divided out of the translation further down.
    if (!node || k == 0.0)
        return;
    const DezNode::EPivotSet set = DezNode::eSourcePivot;
    const DezVector4 translation(node->LclTranslation.Get());
    const DezAMatrix Sp = Translation(node->GetScalingPivot(set));
    const DezAMatrix S = Scaling(DezVector4(node->LclScaling.Get()));
    // The node's whole rotation as its transform composes it: rotation order, pre-
    // and post-rotation (inverted) when its rotation is active.
    DezAMatrix Q;
    std::as_const(*node).GetTransform().DoF2LRM(Q, DezVector4(node->LclRotation.Get()));
    const DezAMatrix Roff = Translation(node->GetRotationOffset(set));
    const DezVector4 rp = node->GetRotationPivot(set);
    const DezAMatrix Rp = Translation(rp);
    const DezAMatrix T = Translation(translation);
    const DezAMatrix K = Scaling(DezVector4(k, k, k));
    // Recovers the translation from before the conversion: 2.5 with k = 0.01 gives 250 again.
    const DezAMatrix T0 = Translation(DezVector4(translation[0] / k, translation[1] / k, translation[2] / k));

    // The point that the old pivot reached, scaled, must be reached by the new pivot.
    const DezAMatrix turnAboutRp = Rp * Q * Rp.Inverse();
    // The rotation leaves its own pivot in place. With no rotation or offset, an old translation
    // of 100, a pivot of 10 and k = 0.01, p is 0.01 * 110 = 1.1; the converted translation is 1,
    // so the new pivot comes out as 0.1.
    const DezVector4 p = (K * T0 * Roff * turnAboutRp).MultT(rp);
    const DezVector4 newRp = (T * Roff * turnAboutRp).Inverse().MultT(p);
    node->SetRotationPivot(set, newRp);

    const DezAMatrix newRpM = Translation(newRp);
    const DezAMatrix G = newRpM * Q * newRpM.Inverse();
    // Makes up for the moved pivot so that offset and rotation together act as before. Both
    // factors turn by Q, which cancels in the product, so a pure translation is left and GetT
    // loses nothing.
    const DezVector4 newRoff = (Roff * turnAboutRp * G.Inverse()).GetT();
    node->SetRotationOffset(set, newRoff);

    const DezAMatrix B = T * Translation(newRoff) * G;
    const DezAMatrix C = Sp * S * Sp.Inverse();
    // Solves B * Soff * C = K * oldLocal for the scaling offset. C holds the scaling already
    // multiplied by k, which cancels K, so again only a translation remains.
    node->SetScalingOffset(set, (B.Inverse() * K * oldLocal * C.Inverse()).GetT());
}

void DezSystemUnit::AdjustPoses(DezScene* scene, double k) const
{
    if (!scene)
        return;
    // Multiplying from the left scales a matrix's translation as well as its axes, in the same way
    // as the nodes.
    const DezMatrix M(Scaling(DezVector4(k, k, k)));
    DezNode* root = scene->GetRootNode();
    for (int p = 0, n = scene->GetPoseCount(); p < n; ++p)
    {
        DezPose* pose = scene->GetPose(p);
        if (!pose)
            continue;
        sceneconvert::RewritePose(*pose, [&](int i) -> std::optional<DezMatrix> {
            // A local entry below another node moves with that node.
            const DezNode* node = pose->GetNode(i);
            // Global entries all get the factor; a local entry gets it only when its node sits
            // directly under the scene root, where nothing above passes the scaling on.
            if (pose->IsLocalMatrix(i) && !(node && root && node->GetParent() == root))
                return std::nullopt;
            return M * pose->GetMatrix(i);
        });
    }
}

void DezSystemUnit::AdjustLimits(DezNode* node, double k) const
{
    if (!node)
        return;
    DezLimitsUtilities limits(node);
    // Rotation is left out because angles do not depend on the length unit. Scaling limits follow
    // the local scaling, which is multiplied too; with k = 0.01 a translation minimum of -50
    // becomes -0.5.
    for (DezLimitsUtilities::EType type : {DezLimitsUtilities::eScaling, DezLimitsUtilities::eTranslation})
    {
        const DezVector4 min = limits.GetMin(type);
        const DezVector4 max = limits.GetMax(type);
        limits.SetMin(type, DezVector4(min[0] * k, min[1] * k, min[2] * k));
        limits.SetMax(type, DezVector4(max[0] * k, max[1] * k, max[2] * k));
    }
}

void DezSystemUnit::AdjustCluster(DezNode* node, double k) const
{
    // The set lives for this call only, so a second call on the same node starts with no memory of
    // the first.
    sceneconvert::Visited visited;
    ScaleClusters(node, k, visited);
}

// Keeps the light reaching a surface constant while distances change by k, by giving the intensity
// the same power of k as its decay. With quadratic decay and k = 0.01, intensity 400 at distance
// 200 gives 0.01; afterwards 0.04 at distance 2 gives 0.01 again.
void DezSystemUnit::AdjustLightIntensity(DezNode* node, double k) const
{
    DezLight* light = node ? node->GetLight() : nullptr;
    DezScene* scene = node ? node->GetScene() : nullptr;
    if (!light || !scene)
        return;
    double d = 1.0;
    switch (light->DecayType.Get())
    {
    case DezLight::eLinear: d = k; break;
    case DezLight::eQuadratic: d = k * k; break;
    case DezLight::eCubic: d = k * k * k; break;
    default: break;
    }
    // Covers lights without one of these decays, whose intensity does not depend on distance, and
    // a k of 1.
    if (d == 1.0)
        return;
    const float factor = static_cast<float>(d);
    for (int s = 0, stacks = scene->GetSrcObjectCount<DezAnimStack>(); s < stacks; ++s)
    {
        DezAnimStack* stack = scene->GetSrcObject<DezAnimStack>(s);
        // A null stack counts as having no layers, so the loop body can use the pointer unchecked.
        for (int l = 0, layers = stack ? stack->GetSrcObjectCount<DezAnimLayer>() : 0; l < layers; ++l)
        {
            DezAnimLayer* layer = stack->GetSrcObject<DezAnimLayer>(l);
            // The false argument asks for an existing curve node only, so layers that do not
            // animate the intensity are passed over.
            if (DezAnimCurveNode* curveNode = light->Intensity.GetCurveNode(layer, false))
            {
                const float value = curveNode->GetChannelValue<float>(0u, 0.0f);
                curveNode->SetChannelValue<float>(0u, value * factor);
            }
            if (DezAnimCurve* curve = light->Intensity.GetCurve(layer, false))
            {
                for (int key = 0, keys = curve->KeyGetCount(); key < keys; ++key)
                {
                    curve->KeyMultValue(key, factor);
                    curve->KeyMultTangent(key, factor);
                }
            }
        }
    }
}

void DezSystemUnit::AdjustPhotometricLightProperties(DezNode* node, double k) const
{
    DezLight* light = node ? node->GetLight() : nullptr;
    if (!light)
        return;
    // These are looked up by name, and a light lacking one, or holding a value that cannot be read
    // as a double, simply skips it. With k = 0.01 a disc_radius of 5 becomes 0.05.
    for (const char* name :
         {"illuminanceAt", "disc_radius", "cylinder_radius", "sphere_radius", "rectangle_width", "rectangle_length"})
    {
        DezProperty property = light->FindProperty(name);
        double value = 0.0;
        if (property.IsValid() && property.Get(&value, eDezDouble))
        {
            value *= k;
            property.Set(static_cast<const void*>(&value), eDezDouble, true);
        }
    }
    // Handled apart from the list because it is a triple: all three components take the factor,
    // which changes its length and keeps its direction.
    DezProperty axis = light->FindProperty("cylinder_axis");
    DezDouble3 value;
    if (axis.IsValid() && axis.Get(&value, eDezDouble3))
    {
        value = Scaled(value, k);
        axis.Set(static_cast<const void*>(&value), eDezDouble3, true);
    }
}

void DezSystemUnit::AdjustCameraClipPlanes(DezNode* node, double k) const
{
    DezCamera* camera = node ? node->GetCamera() : nullptr;
    if (!camera)
        return;
    // Both planes take the same factor, so their ratio is kept: 10 and 4000 become 0.1 and 40 with
    // k = 0.01.
    camera->NearPlane.Set(camera->NearPlane.Get() * k);
    camera->FarPlane.Set(camera->FarPlane.Get() * k);
}

} // namespace diviva
