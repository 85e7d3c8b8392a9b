// The animation operations of DezProperty: finding the evaluator that computes a
// property's value, the curve node that animates it in a layer and the curves of
// that node's channels, and creating them on request.
#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezobject.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezpropertyvalue.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

// The owner of a valid property, or null.
DezObject* OwnerOf(const DezProperty& property)
{
    return property.IsValid() ? property.GetDezObject() : nullptr;
}

// The first layer of the stack, or null.
DezAnimLayer* FirstLayerOf(DezAnimStack* stack)
{
    return stack ? stack->GetSrcObject<DezAnimLayer>(0) : nullptr;
}

} // namespace

DezAnimEvaluator* DezProperty::GetAnimationEvaluator() const
{
    return DezAnimEvaluator::GetEvaluatorOf(GetDezObject());
}

DezPropertyValue* DezProperty::EvaluateValue(const DezTime& time, bool forceEval)
{
    DezAnimEvaluator* evaluator = GetAnimationEvaluator();
    return evaluator ? evaluator->GetPropertyValue(*this, time, forceEval) : nullptr;
}

// Fetches the evaluation state for the given time and has its value write itself to dst as the
// requested type. The answer is false when there is no evaluator, no state or no value, and then
// dst is not written, or when Get itself reports failure.
bool DezProperty::EvaluateValueAs(void* dst, EDezType type, const DezTime& time, bool forceEval)
{
    DezAnimEvaluator* evaluator = GetAnimationEvaluator();
    if (!evaluator)
        return false;
    DezPropertyEvalState* state = evaluator->GetPropertyEvalState(*this, time, forceEval);
    return state && state->mValue && state->mValue->Get(dst, type);
}

DezAnimCurveNode* DezProperty::CreateCurveNode(DezAnimLayer* layer)
{
    return layer ? layer->CreateCurveNode(*this) : nullptr;
}

DezAnimCurveNode* DezProperty::GetCurveNode(DezAnimLayer* layer, bool create)
{
    if (!OwnerOf(*this) || !layer)
        return nullptr;
    DezAnimEvaluator* evaluator = GetAnimationEvaluator();
    // Without an evaluator the look-up the evaluator caches is made directly.
    DezAnimCurveNode* node =
        evaluator ? evaluator->GetPropertyCurveNode(*this, layer) : FindAnimCurveNode(*this, layer);
    // Creation is tried only after the look-up has failed, so a node that is found is reused and
    // not doubled. With create false the caller simply gets null.
    if (!node && create)
        node = CreateCurveNode(layer);
    return node;
}

DezAnimCurveNode* DezProperty::GetCurveNode(bool create)
{
    DezObject* owner = OwnerOf(*this);
    DezScene* scene = owner ? owner->GetScene() : nullptr;
    if (!scene)
        return nullptr;
    // A property owned by a layer is looked up in that layer itself, whichever stack is current.
    if (owner->Is<DezAnimLayer>())
        return GetCurveNode(static_cast<DezAnimLayer*>(owner), create);
    DezAnimStack* stack = scene->GetCurrentAnimationStack();
    // Without a current stack the scene's first one serves. If there is none either, FirstLayerOf
    // gives null and the layer overload answers null.
    if (!stack)
        stack = scene->GetSrcObject<DezAnimStack>(0);
    return GetCurveNode(FirstLayerOf(stack), create);
}

DezAnimCurveNode* DezProperty::GetCurveNode(DezAnimStack* stack, bool create)
{
    DezObject* owner = OwnerOf(*this);
    DezScene* scene = owner ? owner->GetScene() : nullptr;
    if (!scene)
        return nullptr;
    // A null stack stands for the scene's first stack, not for the current one that
    // GetCurveNode(bool) prefers.
    if (!stack)
        stack = scene->GetSrcObject<DezAnimStack>(0);
    // The cast selects the layer overload, since a bare nullptr would fit the stack overload
    // equally well. A null layer makes that overload answer null, so a scene without stacks yields
    // null here before the owner's type is looked at.
    if (!stack)
        return GetCurveNode(static_cast<DezAnimLayer*>(nullptr), create);
    if (owner->Is<DezAnimLayer>())
        return GetCurveNode(static_cast<DezAnimLayer*>(owner), create);
    return GetCurveNode(FirstLayerOf(stack), create);
}

DezAnimCurve* DezProperty::GetCurve(DezAnimLayer* layer, const char* propertyName, const char* channelName,
                                    bool create)
{
    if (!IsValid() || !layer || !propertyName || !*propertyName)
        return nullptr;
    DezAnimCurveNode* node = GetCurveNode(layer, create);
    if (!node && create)
        node = CreateCurveNode(layer);
    if (!node)
        return nullptr;
    const int channel = node->GetChannelIndex(channelName);
    // The node was fetched or created before the channel name was resolved, so with create set a
    // new node stays behind even when the name matches no channel and the answer is null.
    if (channel < 0)
        return nullptr;
    DezAnimCurve* curve = node->GetCurve(static_cast<unsigned>(channel), 0u, propertyName);
    if (!curve && create)
        curve = node->CreateCurve(propertyName, channelName);
    return curve;
}

DezAnimCurve* DezProperty::GetCurve(DezAnimLayer* layer, bool create)
{
    return GetCurve(layer, GetNameAsCStr(), nullptr, create);
}

DezAnimCurve* DezProperty::GetCurve(DezAnimLayer* layer, const char* channelName, bool create)
{
    return GetCurve(layer, GetNameAsCStr(), channelName, create);
}

bool DezProperty::IsAnimated(DezAnimLayer* layer)
{
    // Both look-ups pass create as false, so asking whether a property is animated adds no node. A
    // null layer leaves the choice of layer to GetCurveNode(bool).
    DezAnimCurveNode* node = layer ? GetCurveNode(layer, false) : GetCurveNode(false);
    return node && node->IsAnimated(false);
}

} // namespace diviva
