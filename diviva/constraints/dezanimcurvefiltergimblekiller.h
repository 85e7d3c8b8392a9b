// DezAnimCurveFilterGimbleKiller: repairs rotation curves whose consecutive keys are
// far apart in angle space (near gimbal lock): every key goes onto the Euler branch
// nearest the previous one, and where two keys stay more than about 8.7 degrees apart,
// rotations taken between them are inserted. Works on the three curves of an Euler
// rotation node or the four of a quaternion rotation node; the curve-node forms take the
// rotation order of the scene node whose property the curve node drives.
#pragma once

#include "diviva/constraints/dezanimcurvefilter.h"
#include "diviva/math/dezrotationorder.h"

namespace diviva
{

class DezAnimCurveFilterGimbleKiller : public DezAnimCurveFilter
{
public:
    DezAnimCurveFilterGimbleKiller();
    const char* GetName() const override { return "Gimble Killer"; }

    bool GetApplyKeySyncFilter() const { return mApplyKeySyncFilter; }
    void SetApplyKeySyncFilter(bool apply) { mApplyKeySyncFilter = apply; }

    bool NeedApply(DezAnimStack*, DezStatus*) override { return false; }
    bool NeedApply(DezObject*, DezAnimStack*, DezStatus*) override { return false; }
    bool NeedApply(DezAnimCurveNode& node, DezStatus* status) override;
    /// True for three curves.
    bool NeedApply(DezAnimCurve**, int count, DezStatus*) override { return count == 3; }
    bool NeedApply(DezAnimCurve&, DezStatus*) override { return false; }
    bool Apply(DezAnimStack*, DezStatus*) override { return false; }
    bool Apply(DezObject*, DezAnimStack*, DezStatus*) override { return false; }
    bool Apply(DezAnimCurveNode& node, DezStatus* status) override;
    bool Apply(DezAnimCurve** curves, int count, DezStatus* status) override;
    bool Apply(DezAnimCurve&, DezStatus*) override { return false; }
    /// Span, key sync on, layer type 0; the rotation order stays.
    void Reset() override;

private:
    /// Steps shared by the node forms; the expected curve count, 0 on refusal.
    int CheckNode(DezAnimCurveNode& node, DezStatus* status, bool takeOrder);

    DezRotationOrder mRotationOrder;
    bool mApplyKeySyncFilter;
    int mLayerType;
};

} // namespace diviva
