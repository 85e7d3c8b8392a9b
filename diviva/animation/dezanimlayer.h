// DezAnimLayer: one layer of an animation stack.
//
// A layer is a collection whose members are the curve nodes animating properties
// in it. Its properties tell the evaluator how the layer's values combine with the
// layers below it: the weight (a percentage, the one animatable property), mute,
// solo and lock switches, a display colour, the blend mode, how rotations and
// scalings accumulate, and "BlendModeBypass", a mask indexed by EDezType whose bit
// n makes properties of value type n blend by replacement whatever the blend mode.
#pragma once

#include "diviva/math/dezmath.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/deztypes.h"
#include "diviva/scenegraph/dezcollection.h"

namespace diviva
{

class DezAnimCurveNode;

class DezAnimLayer : public DezCollection
{
    DEZ_OBJECT_DECLARE(DezAnimLayer, DezCollection)

public:
    // The modes have a fixed underlying type: a value read from a file that names
    // no mode stays representable (the evaluator treats it as no blending).
    enum EBlendMode : int
    {
        eBlendAdd = 0,
        eBlendReplace = 1,
        eBlendMix = 2
    };

    enum ERotationAccumulationMode : int
    {
        eRotationPerLayer = 0,
        eRotationPerChannel = 1
    };

    enum EScaleAccumulationMode : int
    {
        eScaleMultiply = 0,
        eScaleAdd = 1
    };

    /// The layer itself.
    virtual DezAnimLayer* GetAnimLayer() { return this; }

    /// Every property back to its default (with the equality check).
    void Reset();

    /// A new curve node animating the property in this layer: a member of the layer
    /// and a source of the property, which becomes animated. Null when the property
    /// is invalid or not animatable, the layer is in no scene, or the node cannot be made.
    DezAnimCurveNode* CreateCurveNode(DezProperty& property);

    /// Sets or clears the bypass bit of a value type (1 to 23); 24 sets or clears all.
    void SetBlendModeBypass(EDezType type, bool bypass);
    /// Bit `type` of the bypass mask; false outside 1 to 23.
    bool GetBlendModeBypass(EDezType type) const;

    DezPropertyT<double> Weight;
    DezPropertyT<bool> Mute;
    DezPropertyT<bool> Solo;
    DezPropertyT<bool> Lock;
    DezPropertyT<DezDouble3> Color;
    DezPropertyT<EBlendMode> BlendMode;
    DezPropertyT<ERotationAccumulationMode> RotationAccumulationMode;
    DezPropertyT<EScaleAccumulationMode> ScaleAccumulationMode;
    DezPropertyT<unsigned long long> BlendModeBypass;

protected:
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
