// The nodes' pivot-animation conversion: a node's translation, rotation and scaling
// animation is resampled so that, evaluated with the other pivot set, it keeps the
// placement it had. The scene graph sits below the curve filters, so these node
// operations live beside the matrix converter they drive.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/constraints/dezanimcurvefiltermatrixconverter.h"
#include "diviva/constraints/dezanimcurvefilterunroll.h"
#include "diviva/constraints/dezcurvefilterimpl.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <algorithm>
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

void DezNode::ConvertPivotAnimation(DezAnimStack* stack, EPivotSet target, double frameRate, bool keyReduce,
                                    DezSet<uint64_t>& processed)
{
    DezScene* scene = GetScene();
    if (!scene)
        return;
    UpdatePropertiesFromPivotsAndLimits();
    const EPivotSet to = target;
    const EPivotSet from = target == eSourcePivot ? eDestinationPivot : eSourcePivot;
    DezAnimCurveFilterMatrixConverter converter;
    const bool need = ConvertPivotAnimation_SetupMatrixConverter(converter, from, to, frameRate, keyReduce, processed);
    const bool fa = IsActive(*this, from);
    const bool ta = IsActive(*this, to);
    DezVector4 offset(0.0, 0.0, 0.0, 0.0);
    for (int c = 0; c < 3; ++c)
        offset[c] = (fa ? GetRotationOffset(from)[c] : 0.0) - (ta ? GetRotationOffset(to)[c] : 0.0);

    // The given stack, else each of the scene's, else none (null). Taken by index, not
    // listed first: the conversion adds and removes no stacks, and the list would be
    // a heap block for every node.
    const DezCriteria criteria = DezCriteria::ObjectType(DezAnimStack::ClassId);
    const int sceneStacks = stack ? 0 : scene->GetSrcObjectCount(criteria);
    const int stackCount = std::max(sceneStacks, 1);
    const EDezQuatInterpMode quaternion = GetQuaternionInterpolation(from);
    DezPropertyT<DezDouble3>* properties[3] = {&LclTranslation, &LclRotation, &LclScaling};
    for (int s = 0; s < stackCount; ++s)
    {
        DezAnimStack* current =
            stack ? stack : sceneStacks > 0 ? static_cast<DezAnimStack*>(scene->GetSrcObject(criteria, s)) : nullptr;
        if (quaternion != eQuatInterpOff)
        {
            if (DezAnimCurveNode* rotation = LclRotation.GetCurveNode(current, false))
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
                                   : DezAnimCurveNode::CreateTypedCurveNode(*properties[i], scene);
            if (nodes[0] && nodes[1] && nodes[2])
            {
                nodes[1]->SetQuaternionInterpolation(static_cast<unsigned short>(quaternion));
                converter.Apply(nodes, nullptr);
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
        if (DezAnimCurveNode* translation = current ? LclTranslation.GetCurveNode(current, true) : nullptr)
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
        if (converter.GetResampleTranslation())
            TranslationActive.Set(false);
        if (Differs(GetPostRotation(from), GetPostRotation(to)) || Differs(GetPreRotation(from), GetPreRotation(to)))
            SetRotationActive(false);
        else
            RotationActive.Set(false);
        ScalingActive.Set(false);
    }
    DezDouble3 translation = LclTranslation.Get();
    for (int c = 0; c < 3; ++c)
        translation[c] += offset[c];
    LclTranslation.Set(translation);
}

void DezNode::ConvertPivotAnimationRecurseLoop(DezAnimStack* stack, EPivotSet target, double frameRate,
                                               bool keyReduce, DezSet<uint64_t>& processed)
{
    // Parents first, children in order, without recursion (deep chains).
    std::vector<DezNode*> pending{this};
    while (!pending.empty())
    {
        DezNode* node = pending.back();
        pending.pop_back();
        node->ConvertPivotAnimation(stack, target, frameRate, keyReduce, processed);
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

void DezNode::ResetPivotSetAndConvertAnimation(double frameRate, bool keyReduce, bool toNodeCenter,
                                               bool forceResetLimits)
{
    if (!toNodeCenter)
        SetRotationPivotAsCenterRecursive(DezVector4(0.0, 0.0, 0.0, 0.0));
    ResetPivotSet(eDestinationPivot);
    SetPivotStateRecursive(this, eSourcePivot, ePivotActive);
    ConvertPivotAnimationRecursive(nullptr, eDestinationPivot, frameRate, keyReduce);
    ResetPivotSet(eSourcePivot);
    if (forceResetLimits)
        ResetLimitsRecursive(this);
}

} // namespace diviva
