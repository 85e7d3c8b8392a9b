// A take's import offset applied to the animation of the scene's nodes.
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/constraints/dezanimcurvefilters.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

namespace diviva
{

bool DezReaderDez7_Impl::TimeShiftNodeAnimation(DezScene& scene, DezTakeInfo* take)
{
    if (!take)
        return true;
    DezAnimStack* stack = static_cast<DezAnimStack*>(
        scene.FindSrcObject(DezCriteria::ObjectType(DezAnimStack::ClassId), take->mImportName.Buffer()));
    const DezCriteria nodes = DezCriteria::ObjectType(DezNode::ClassId);
    const int nodeCount = scene.GetSrcObjectCount(nodes);
    DezTime shift = take->mImportOffset;
    if (take->mImportOffsetType != DezTakeInfo::eRelative)
    {
        DezTimeSpan span(DezTimeInfinite, DezTime(-DezTimeInfinite.Get()));
        for (int i = 0; i < nodeCount; ++i)
            static_cast<DezNode*>(scene.GetSrcObject(nodes, i))->GetAnimationInterval(span, stack, 0);
        shift = take->mImportOffset - span.GetStart();
    }
    if (shift.Get() == 0)
        return true;
    DezAnimCurveFilterTSS filter;
    filter.SetStartTime(DezTimeMinusInfinite);
    filter.SetStopTime(DezTimeInfinite);
    filter.SetShift(shift);
    DezArray<DezAnimCurve*> curves;
    for (int i = 0; i < nodeCount; ++i)
    {
        curves.Clear();
        GetAllAnimCurves(scene.GetSrcObject(nodes, i), stack, curves);
        if (curves.GetCount() > 0)
            filter.Apply(&curves[0], curves.GetCount(), nullptr);
    }
    take->mLocalTimeSpan.Set(take->mLocalTimeSpan.GetStart() + shift, take->mLocalTimeSpan.GetStop() + shift);
    return true;
}

} // namespace diviva
