/*
 * Registers a layer's properties with their defaults, restores them, edits the per-type bypass
 * mask and attaches new curve nodes to properties. Construction and reset repeat the same
 * defaults, so a changed default has to be changed in both. The mask is kept in the
 * BlendModeBypass property: the setter reads it, alters bits and writes it back, while the getter
 * extracts one bit.
 */
#include "diviva/animation/dezanimlayer.h"

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

const DezDouble3 kDefaultLayerColor(0.8, 0.8, 0.8);
constexpr double kDefaultLayerWeight = 100.0;

// The bypass mask covers the value types 1 to 23; 24 stands for all of them when setting.
constexpr int kFirstBypassType = 1;
constexpr int kLastBypassType = 23;
constexpr int kAllBypassTypes = 24;
// Covers bits 0 to 23. Setting types 1 to 23 one by one gives 0xFFFFFE instead, but the getter
// rejects type 0, so both masks read the same.
constexpr unsigned long long kAllBypassMask = 0xFFFFFFULL;

} // namespace

DEZ_OBJECT_IMPLEMENT(DezAnimLayer)

DezAnimLayer::DezAnimLayer(DezManager& manager, const char* name) : DezCollection(manager, name) {}

void DezAnimLayer::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    Weight.StaticInit(this, "Weight", DezDoubleDT, kDefaultLayerWeight, forceSet,
                      DezPropertyFlags::eAnimatable);
    Mute.StaticInit(this, "Mute", DezBoolDT, false, forceSet);
    Solo.StaticInit(this, "Solo", DezBoolDT, false, forceSet);
    Lock.StaticInit(this, "Lock", DezBoolDT, false, forceSet);
    Color.StaticInit(this, "Color", DezColor3DT, kDefaultLayerColor, forceSet);
    BlendMode.StaticInit(this, "BlendMode", DezEnumDT, eBlendAdd, forceSet);
    RotationAccumulationMode.StaticInit(this, "RotationAccumulationMode", DezEnumDT, eRotationPerLayer,
                                        forceSet);
    ScaleAccumulationMode.StaticInit(this, "ScaleAccumulationMode", DezEnumDT, eScaleMultiply, forceSet);
    BlendModeBypass.StaticInit(this, "BlendModeBypass", DezULongLongDT, 0ULL, forceSet);
}

void DezAnimLayer::Reset()
{
    Weight.Set(kDefaultLayerWeight);
    Mute.Set(false);
    Solo.Set(false);
    Lock.Set(false);
    Color.Set(kDefaultLayerColor);
    BlendMode.Set(eBlendAdd);
    RotationAccumulationMode.Set(eRotationPerLayer);
    ScaleAccumulationMode.Set(eScaleMultiply);
    BlendModeBypass.Set(0ULL);
}

// Types outside 1 to 24 leave the mask untouched. Type 3 works on 1 << 3 = 8: setting it turns
// mask 0 into 8, and clearing it keeps the other bits.
void DezAnimLayer::SetBlendModeBypass(EDezType type, bool bypass)
{
    const int bit = static_cast<int>(type);
    if (bit < kFirstBypassType || bit > kAllBypassTypes)
        return;
    unsigned long long mask = BlendModeBypass.Get();
    if (bit == kAllBypassTypes)
        mask = bypass ? kAllBypassMask : 0ULL;
    else if (bypass)
        mask |= 1ULL << bit;
    else
        mask &= ~(1ULL << bit);
    BlendModeBypass.Set(mask);
}

bool DezAnimLayer::GetBlendModeBypass(EDezType type) const
{
    const int bit = static_cast<int>(type);
    // 24 is a request to the setter and has no bit of its own, so asking for it gives false even
    // after all bits were set.
    if (bit < kFirstBypassType || bit > kLastBypassType)
        return false;
    return (BlendModeBypass.Get() >> bit) & 1ULL;
}

DezAnimCurveNode* DezAnimLayer::CreateCurveNode(DezProperty& property)
{
    if (!property.IsValid() || !property.GetFlag(DezPropertyFlags::eAnimatable))
        return nullptr;
    DezScene* scene = GetScene();
    if (!scene)
        return nullptr;
    DezAnimCurveNode* node = DezAnimCurveNode::CreateTypedCurveNode(property, scene);
    if (!node)
        return nullptr;
    // Connections and the flag change after the last early return, so a null result leaves the
    // layer's members and the property's animated state as they were.
    ConnectSrcObject(node);
    property.ModifyFlag(DezPropertyFlags::eAnimated, true);
    property.ConnectSrcObject(node);
    return node;
}

} // namespace diviva
