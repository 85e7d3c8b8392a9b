// The nodes' pivot-animation conversion: a node's translation, rotation and scaling
// animation is resampled so that, evaluated with the other pivot set, it keeps the
// placement it had. The scene graph sits below the curve filters, so these node
// operations live beside the matrix converter they drive.
#include "diviva/constraints/deznodepivotanimation.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/constraints/dezanimcurvefiltermatrixconverter.h"
#include "diviva/constraints/dezanimcurvefilterunroll.h"
#include "diviva/constraints/dezcurvefilterimpl.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodepivotbake.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

namespace diviva
{

namespace
{

using Matrix = DezAnimCurveFilterMatrixConverter;
using curvefilter::RotationMatrix;
using curvefilter::TranslationMatrix;

bool Differs(const DezVector4& a, const DezVector4& b)
{
    return a.Compare(b, 1e-6) != 0;
}

bool IsActive(const DezNode& node, DezNode::EPivotSet set)
{
    DezNode::EPivotState state;
    node.GetPivotState(set, state);
    return state == DezNode::ePivotActive;
}

} // namespace

bool DezNode::ConvertPivotAnimation_SetupMatrixConverter(DezAnimCurveFilterMatrixConverter& converter,
                                                         const EPivotSet& from, const EPivotSet& to,
                                                         double frameRate, bool keyReduce,
                                                         DezSet<uint64_t>& processed)
{
    const bool fa = IsActive(*this, from);
    const bool ta = IsActive(*this, to);
    const DezVector4 zero(0.0, 0.0, 0.0, 0.0);
    // The difference of one pivot term between the two sets, inactive sets counting as zero.
    auto difference = [&](const DezVector4& (DezNode::*get)(EPivotSet) const)
    {
        const DezVector4 a = fa ? (this->*get)(from) : zero;
        const DezVector4 b = ta ? (this->*get)(to) : zero;
        return DezVector4(a[0] - b[0], a[1] - b[1], a[2] - b[2], 0.0);
    };
    bool need = false;
    auto setTranslation = [&](Matrix::EMatrixIndex index, const DezVector4& d)
    {
        if (!Differs(d, zero))
            return;
        DezAMatrix m = TranslationMatrix(d);
        converter.SetSourceMatrix(index, m);
        need = true;
    };
    setTranslation(Matrix::eRotationPivot, difference(&DezNode::GetRotationPivot));
    ConvertPivotAnimation_ApplyGeometryPivot(from, to, processed);
    setTranslation(Matrix::eScalingPivot, difference(&DezNode::GetScalingPivot));
    setTranslation(Matrix::eRotatedOffset, difference(&DezNode::GetScalingOffset));

    const bool fr = fa && !GetUseRotationSpaceForLimitOnly(from);
    const bool tr = ta && !GetUseRotationSpaceForLimitOnly(to);
    const bool pf = Differs(GetPreRotation(from), zero);
    const bool pt = Differs(GetPreRotation(to), zero);
    if (RotationActive.Get() && ((pf && fr) || (pt && tr)))
    {
        DezAMatrix a = fr ? RotationMatrix(GetPreRotation(from)) : DezAMatrix();
        DezAMatrix b = tr ? RotationMatrix(GetPreRotation(to)) : DezAMatrix();
        b = b.Inverse() * a;
        if (Differs(b.GetR(), zero))
        {
            converter.SetSourceMatrix(Matrix::eBeforeRotation, b);
            need = true;
        }
        else
        {
            converter.SetSourceMatrix(Matrix::eOffsetBeforeRotation, a);
        }
    }
    const bool qf = Differs(GetPostRotation(from), zero);
    const bool qt = Differs(GetPostRotation(to), zero);
    if (RotationActive.Get() && ((qf && fr) || (qt && tr)))
    {
        DezAMatrix a = fr ? RotationMatrix(GetPostRotation(from)) : DezAMatrix();
        DezAMatrix b = tr ? RotationMatrix(GetPostRotation(to)) : DezAMatrix();
        a = a.Inverse() * b;
        if (Differs(a.GetR(), zero))
        {
            converter.SetSourceMatrix(Matrix::eAfterRotation, a);
            need = true;
        }
        else
        {
            DezAMatrix inverse = b.Inverse();
            converter.SetSourceMatrix(Matrix::eOffsetAfterRotation, inverse);
        }
    }
    auto order = [this](EPivotSet set)
    {
        DezEuler::EOrder value = DezEuler::eOrderXYZ;
        if (!GetUseRotationSpaceForLimitOnly(set))
            GetRotationOrder(set, value);
        return value;
    };
    const DezEuler::EOrder fromOrder = order(from);
    const DezEuler::EOrder toOrder = order(to);
    converter.SetSrcRotateOrder(fromOrder);
    converter.SetDestRotateOrder(toOrder);
    if (fromOrder != toOrder || GetQuaternionInterpolation(from) != GetQuaternionInterpolation(to))
    {
        converter.SetForceApply(true);
        need = true;
    }
    DezTime period;
    period.SetSecondDouble(frameRate != 0.0 ? 1.0 / frameRate : 0.0);
    converter.SetResamplingPeriod(period);
    converter.SetGenerateLastKeyExactlyAtEndTime(true);
    converter.SetApplyUnroll(true);
    converter.SetApplyConstantKeyReducer(keyReduce);
    converter.SetResampleTranslation(false);
    // Read through the const transform: the mutable one would give every node a
    // transform of its own (most share a default one).
    const DezTransform& transform = std::as_const(*this).GetTransform();
    converter.SetTranslationLimits(transform.GetTranslationLimits());
    converter.SetRotationLimits(transform.GetRotationLimits());
    converter.SetScalingLimits(transform.GetScalingLimits());
    return need;
}

namespace
{

// The stacks a conversion goes through: the given one, else each of the node's scene,
// else none (the static values alone).
void ListStacks(DezAnimStack* stack, DezScene& scene, std::vector<DezAnimStack*>& stacks)
{
    stacks.clear();
    if (stack)
    {
        stacks.push_back(stack);
        return;
    }
    const DezCriteria criteria = DezCriteria::ObjectType(DezAnimStack::ClassId);
    for (int s = 0, n = scene.GetSrcObjectCount(criteria); s < n; ++s)
        stacks.push_back(static_cast<DezAnimStack*>(scene.GetSrcObject(criteria, s)));
}

// The stacks for a node of `scene`, listed anew only when the scene is not the one
// `listed` holds them for: the conversion adds and removes no stacks, so a walk lists
// them once.
const std::vector<DezAnimStack*>& StacksFor(DezAnimStack* stack, DezScene& scene, DezScene*& listed,
                                            std::vector<DezAnimStack*>& stacks)
{
    if (&scene != listed)
    {
        listed = &scene;
        ListStacks(stack, scene, stacks);
    }
    return stacks;
}

// Neither pivot set of the node holds values: both read the shared default.
bool NoPivotSets(const DezNode& node)
{
    return !node.mPivots.mPivots[DezNode::eSourcePivot] && !node.mPivots.mPivots[DezNode::eDestinationPivot];
}

// The conversion of one node once its converter is set up: static values and curves
// of each of `stacks` (none: the static values alone) moved to `to`. `converter` is
// what the set-up prepared, and may be null when `need` is false.
void ApplyPivotConversion(DezNode& node, DezScene& scene, const std::vector<DezAnimStack*>& stacks,
                          DezNode::EPivotSet from, DezNode::EPivotSet to, DezAnimCurveFilterMatrixConverter* converter,
                          bool need)
{
    assert(converter || !need);
    const bool fa = IsActive(node, from);
    const bool ta = IsActive(node, to);
    DezVector4 offset(0.0, 0.0, 0.0, 0.0);
    for (int c = 0; c < 3; ++c)
        offset[c] = (fa ? node.GetRotationOffset(from)[c] : 0.0) - (ta ? node.GetRotationOffset(to)[c] : 0.0);

    const int stackCount = std::max(static_cast<int>(stacks.size()), 1);
    const EDezQuatInterpMode quaternion = node.GetQuaternionInterpolation(from);
    DezPropertyT<DezDouble3>* properties[3] = {&node.LclTranslation, &node.LclRotation, &node.LclScaling};
    for (int s = 0; s < stackCount; ++s)
    {
        DezAnimStack* current = stacks.empty() ? nullptr : stacks[static_cast<size_t>(s)];
        if (quaternion != eQuatInterpOff)
        {
            if (DezAnimCurveNode* rotation = node.LclRotation.GetCurveNode(current, false))
            {
                rotation->SetQuaternionInterpolation(static_cast<unsigned short>(quaternion));
                DezAnimCurveFilterUnroll unroll;
                unroll.Apply(*rotation, nullptr);
            }
        }
        if (need)
        {
            DezAnimCurveNode* nodes[3] = {};
            for (int i = 0; i < 3; ++i)
                nodes[i] = current ? properties[i]->GetCurveNode(current, true)
                                   : DezAnimCurveNode::CreateTypedCurveNode(*properties[i], &scene);
            if (nodes[0] && nodes[1] && nodes[2])
            {
                nodes[1]->SetQuaternionInterpolation(static_cast<unsigned short>(quaternion));
                converter->Apply(nodes, nullptr);
            }
            if (!current)
            {
                for (int i = 0; i < 3; ++i)
                {
                    if (!nodes[i])
                        continue;
                    DezDouble3 value = properties[i]->Get();
                    for (unsigned int c = 0; c < 3; ++c)
                        value[static_cast<int>(c)] = nodes[i]->GetChannelValue<double>(c, value[static_cast<int>(c)]);
                    properties[i]->Set(value);
                    nodes[i]->Destroy();
                }
            }
        }
        if (DezAnimCurveNode* translation = current ? node.LclTranslation.GetCurveNode(current, true) : nullptr)
        {
            for (unsigned int c = 0; c < 3; ++c)
            {
                if (DezAnimCurve* curve = translation->GetCurve(c, 0u, nullptr))
                {
                    curve->KeyModifyBegin();
                    for (int k = 0, n = curve->KeyGetCount(); k < n; ++k)
                        curve->KeyIncValue(k, static_cast<float>(offset[static_cast<int>(c)]));
                    curve->KeyModifyEnd();
                }
                else
                {
                    // Static values shift in double precision.
                    translation->SetChannelValue<double>(
                        c, translation->GetChannelValue<double>(c, 0.0) + offset[static_cast<int>(c)]);
                }
            }
        }
    }
    if (need)
    {
        if (converter->GetResampleTranslation())
            node.TranslationActive.Set(false);
        if (Differs(node.GetPostRotation(from), node.GetPostRotation(to)) ||
            Differs(node.GetPreRotation(from), node.GetPreRotation(to)))
            node.SetRotationActive(false);
        else
            node.RotationActive.Set(false);
        node.ScalingActive.Set(false);
    }
    DezDouble3 translation = node.LclTranslation.Get();
    for (int c = 0; c < 3; ++c)
        translation[c] += offset[c];
    node.LclTranslation.Set(translation);
}

// ConvertPivotAnimation of one node of `scene` through `stacks`. `geometry` points to
// the node's geometry when the caller holds it, else is null (then it is looked up).
void ConvertNodePivotAnimation(DezNode& node, DezScene& scene, const std::vector<DezAnimStack*>& stacks,
                               DezGeometry* const* geometry, DezNode::EPivotSet target, double frameRate,
                               bool keyReduce, DezSet<uint64_t>& processed)
{
    node.UpdatePropertiesFromPivotsAndLimits();
    const DezNode::EPivotSet to = target;
    const DezNode::EPivotSet from = target == DezNode::eSourcePivot ? DezNode::eDestinationPivot
                                                                    : DezNode::eSourcePivot;
    // With both sets at their defaults and no geometry the matrix converter finds no
    // difference, the same order and quaternion mode and nothing to re-pivot, so it
    // would need nothing and change nothing: it is not made (most nodes of big scenes).
    if (NoPivotSets(node) && !(geometry ? *geometry : node.GetGeometry()))
    {
        ApplyPivotConversion(node, scene, stacks, from, to, nullptr, false);
        return;
    }
    DezAnimCurveFilterMatrixConverter converter;
    const bool need =
        node.ConvertPivotAnimation_SetupMatrixConverter(converter, from, to, frameRate, keyReduce, processed);
    ApplyPivotConversion(node, scene, stacks, from, to, &converter, need);
}

} // namespace

void DezNode::ConvertPivotAnimation(DezAnimStack* stack, EPivotSet target, double frameRate, bool keyReduce,
                                    DezSet<uint64_t>& processed)
{
    DezScene* scene = GetScene();
    if (!scene)
        return;
    std::vector<DezAnimStack*> stacks;
    ListStacks(stack, *scene, stacks);
    ConvertNodePivotAnimation(*this, *scene, stacks, nullptr, target, frameRate, keyReduce, processed);
}

void DezNode::ConvertPivotAnimationRecurseLoop(DezAnimStack* stack, EPivotSet target, double frameRate,
                                               bool keyReduce, DezSet<uint64_t>& processed)
{
    // Parents first, children in order, without recursion (deep chains).
    DezScene* listed = nullptr;
    std::vector<DezAnimStack*> stacks;
    std::vector<DezNode*> pending{this};
    while (!pending.empty())
    {
        DezNode* node = pending.back();
        pending.pop_back();
        if (DezScene* scene = node->GetScene())
            ConvertNodePivotAnimation(*node, *scene, StacksFor(stack, *scene, listed, stacks), nullptr, target,
                                      frameRate, keyReduce, processed);
        for (int c = node->GetChildCount(false) - 1; c >= 0; --c)
        {
            if (DezNode* child = node->GetChild(c))
                pending.push_back(child);
        }
    }
}

void DezNode::ConvertPivotAnimationRecursive(DezAnimStack* stack, EPivotSet target, double frameRate, bool keyReduce)
{
    DezSet<uint64_t> processed;
    ConvertPivotAnimationRecurseLoop(stack, target, frameRate, keyReduce, processed);
}

void DezPivotBake::Bake(DezNode& node, DezGeometry* geometry)
{
    ResetNodePivotSet(node, DezNode::eDestinationPivot, geometry);
    node.SetPivotState(DezNode::eSourcePivot, DezNode::ePivotActive);
    if (DezScene* scene = node.GetScene())
        ConvertNodePivotAnimation(node, *scene, StacksFor(nullptr, *scene, mStacksScene, mStacks), &geometry,
                                  DezNode::eDestinationPivot, mFrameRate, mKeyReduce, mProcessed);
    ResetNodePivotSet(node, DezNode::eSourcePivot, geometry);
}

void DezNode::ResetPivotSetAndConvertAnimation(double frameRate, bool keyReduce, bool toNodeCenter,
                                               bool forceResetLimits)
{
    if (!toNodeCenter)
        SetRotationPivotAsCenterRecursive(DezVector4(0.0, 0.0, 0.0, 0.0));
    // One walk, each node baked whole in turn (see DezPivotBake::Bake): a walk of its
    // own for each step cost about as much as the bake of a node with no pivots.
    DezPivotBake bake(frameRate, keyReduce);
    std::vector<DezNode*> pending{this};
    while (!pending.empty())
    {
        DezNode* node = pending.back();
        pending.pop_back();
        bake.Bake(*node, node->GetGeometry());
        for (int c = node->GetChildCount(false) - 1; c >= 0; --c)
        {
            if (DezNode* child = node->GetChild(c))
                pending.push_back(child);
        }
    }
    if (forceResetLimits)
        ResetLimitsRecursive(this);
}

} // namespace diviva
