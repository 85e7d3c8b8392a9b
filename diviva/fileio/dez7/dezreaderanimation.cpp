// Animation steps shared by the DEZ 6 and DEZ 7 readers.
#include "diviva/fileio/dez7/dezreaderanimation.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/constraints/dezanimcurvefilters.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

namespace diviva
{

// Works in up to two passes over the scene's nodes: an absolute offset first needs their common
// start, then the curves are moved node by node.
DezTime DezShiftNodeAnimation(DezScene& scene, DezAnimStack* stack, int offsetType, DezTime offset)
{
    const DezCriteria nodes = DezCriteria::ObjectType(DezNode::ClassId);
    const int nodeCount = scene.GetSrcObjectCount(nodes);
    DezTime shift = offset;
    if (offsetType != DezTakeInfo::eRelative)
    {
        // Starts inverted so that the first interval found sets both ends. With nodes starting at
        // 2 s and 5 s and an offset of 10 s, the shift is 10 - 2 = 8 s.
        DezTimeSpan span(DezTimeInfinite, DezTime(-DezTimeInfinite.Get()));
        for (int i = 0; i < nodeCount; ++i)
            static_cast<DezNode*>(scene.GetSrcObject(nodes, i))->GetAnimationInterval(span, stack, 0);
        // No animated node leaves the union empty: there is no start to move.
        shift = span.GetStart() > span.GetStop() ? DezTime(0) : offset - span.GetStart();
    }
    if (shift.Get() == 0)
        return shift;
    // The open time range lets the shift reach every key, however early or late.
    DezAnimCurveFilterTSS filter;
    filter.SetStartTime(DezTimeMinusInfinite);
    filter.SetStopTime(DezTimeInfinite);
    filter.SetShift(shift);
    DezArray<DezAnimCurve*> curves;
    for (int i = 0; i < nodeCount; ++i)
    {
        // Emptied per node so that curves gathered for one node are not shifted again with the
        // next.
        curves.Clear();
        GetAllAnimCurves(scene.GetSrcObject(nodes, i), stack, curves);
        if (curves.GetCount() > 0)
            filter.Apply(&curves[0], curves.GetCount(), nullptr);
    }
    return shift;
}

} // namespace diviva
