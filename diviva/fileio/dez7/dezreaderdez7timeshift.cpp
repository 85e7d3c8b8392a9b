// A take's import offset applied to the animation of the scene's nodes.
#include "diviva/animation/dezanimstack.h"
#include "diviva/fileio/dezkit/dezreaderanimation.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/dezscene.h"
#include "diviva/scenegraph/deztakeinfo.h"

namespace diviva
{

// A null take leaves nothing to shift and counts as success. Otherwise the stack found under the
// take's import name goes to DezShiftNodeAnimation, and the shift it returns is applied to the
// take as well.
bool DezReaderDez7_Impl::TimeShiftNodeAnimation(DezScene& scene, DezTakeInfo* take)
{
    if (!take)
        return true;
    auto* stack = static_cast<DezAnimStack*>(
        scene.FindSrcObject(DezCriteria::ObjectType(DezAnimStack::ClassId), take->mImportName.Buffer()));
    const DezTime shift = DezShiftNodeAnimation(scene, stack, take->mImportOffsetType, take->mImportOffset);
    // Both ends move by the same amount, so the duration stays: 10 to 50 shifted by 5 becomes 15
    // to 55.
    if (shift.Get() != 0)
        take->mLocalTimeSpan.Set(take->mLocalTimeSpan.GetStart() + shift,
                                 take->mLocalTimeSpan.GetStop() + shift);
    return true;
}

} // namespace diviva
