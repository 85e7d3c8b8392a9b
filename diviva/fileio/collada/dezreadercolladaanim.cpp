// DezReaderCollada: animation. The samplers aimed at a property or a node's matrix
// become key-frame curves in the layer of the clip that instantiates them (the
// default take otherwise), converted from the animation's own unit.
#include "diviva/fileio/collada/dezreadercollada.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/collada/dezcolladaanimation.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

// The factor from the animation's own unit to the document's; 1 without one.
double AnimUnitFactor(const AnimationElement& animation, const DezGlobalSettings* settings)
{
    const DezSystemUnit* unit = animation.GetUnit();
    if (!unit || !settings)
        return 1.0;
    return unit->GetConversionFactorTo(settings->GetSystemUnit());
}

} // namespace

// Walks the elements recorded for this target, giving each its own layer and unit factor. Returns
// false when nothing animates the target as well as when a reading or conversion fails. An
// unreadable element is noted and skipped, so the curves of the others are still made.
bool DezReaderCollada::ImportPropertyAnimation(DezProperty& property, const DezString& target, const char* channel,
                                               double scale)
{
    auto found = mAnimationMap.find(target.Buffer());
    if (found == mAnimationMap.end())
        return false;
    bool result = true;
    for (xmlNode* element : found->second)
    {
        AnimationElement animation;
        if (!animation.FromCOLLADA(element, mSourceMap, target.Buffer()))
        {
            NoteUnreadAnimation(element, target);
            result = false;
            continue;
        }
        DezAnimLayer* layer = GetAnimLayer(animation.GetID());
        // Both factors are folded into one before the keys are converted. The morph import passes
        // 100 as the scale, so with a unit factor of 1 a weight key of 0.5 is meant to end as 50
        // percent.
        const double factor = scale * AnimUnitFactor(animation, mGlobalSettings);
        if (animation.GetChannelCount() == 1)
        {
            DezAnimCurve* curve = property.GetCurve(layer, channel, true);
            if (!animation.ToDEZ(curve, 0, factor))
                result = false;
        }
        else if (animation.GetChannelCount() == 3)
        {
            // With three channels the caller's channel name is not used: output 0 goes to X, 1 to
            // Y and 2 to Z. A component that fails does not stop the other two.
            static const char* const kChannels[3] = {"X", "Y", "Z"};
            for (int c = 0; c < 3; ++c)
                if (!animation.ToDEZ(property.GetCurve(layer, kChannels[c], true), c, factor))
                    result = false;
        }
        else
        {
            result = false;
        }
    }
    return result;
}

// Unlike the property import, a target without animation counts as success here, and the first
// element that fails ends the import. Curves made from the elements before it are not taken back.
bool DezReaderCollada::ImportMatrixAnimation(DezNode* node, const DezString& target)
{
    auto found = mAnimationMap.find(target.Buffer());
    if (found == mAnimationMap.end())
        return true;
    for (xmlNode* element : found->second)
    {
        AnimationElement animation;
        if (!animation.FromCOLLADA(element, mSourceMap, target.Buffer()))
        {
            NoteUnreadAnimation(element, target);
            return false;
        }
        DezAnimLayer* layer = GetAnimLayer(animation.GetID());
        if (!animation.ToDEZ(node, layer, AnimUnitFactor(animation, mGlobalSettings)))
            return false;
    }
    return true;
}

void DezReaderCollada::NoteUnreadAnimation(xmlNode* element, const DezString& target)
{
    AddNotificationWarning(DezString("Animation ") +
                           DAE_Quoted(DAE_GetElementAttributeValue(element, "id").Buffer()) + " of " +
                           DAE_Quoted(target.Buffer()) +
                           " is not read: its key times or values are not all finite numbers, or their counts "
                           "disagree.");
}

// Shifts the node's translation keys by the offset in each layer of each stack, X, Y and Z by
// their own component; the fourth component is not read. With an X offset of 2, a key of 5 becomes
// 7. A null node, or one without a scene, changes nothing.
void DezReaderCollada::IncreaseLclTranslationAnimation(DezNode* node, const DezVector4& offset)
{
    DezScene* scene = node ? node->GetScene() : nullptr;
    if (!scene)
        return;
    static const char* const kChannels[3] = {"X", "Y", "Z"};
    for (int s = 0; s < scene->GetSrcObjectCount<DezAnimStack>(); ++s)
    {
        DezAnimStack* stack = scene->GetSrcObject<DezAnimStack>(s);
        for (int l = 0; l < stack->GetSrcObjectCount<DezAnimLayer>(); ++l)
        {
            DezAnimLayer* layer = stack->GetSrcObject<DezAnimLayer>(l);
            // Curves are looked up without creation, so a channel not animated in this layer does
            // not gain an empty curve.
            for (int c = 0; c < 3; ++c)
                if (DezAnimCurve* curve = node->LclTranslation.GetCurve(layer, kChannels[c], false))
                    for (int k = 0; k < curve->KeyGetCount(); ++k)
                        curve->KeyIncValue(k, static_cast<float>(offset[c]));
        }
    }
}

} // namespace diviva
