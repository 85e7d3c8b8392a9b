#include "diviva/constraints/dezcurvefilterentries.h"

#include "diviva/constraints/dezanimcurvefilterconstantkeyreducer.h"
#include "diviva/constraints/dezanimcurvefilters.h"
#include "diviva/constraints/dezanimcurvefilterunroll.h"
#include "diviva/fileio/deziosettings.h"

namespace diviva
{

bool DezFilterReduceConstantKeys(DezAnimCurveNode& node)
{
    DezAnimCurveFilterConstantKeyReducer filter;
    return filter.Apply(node, nullptr);
}

bool DezFilterUnrollRotation(DezAnimCurveNode& node)
{
    DezAnimCurveFilterUnroll filter;
    return filter.Apply(node, nullptr);
}

bool DezFilterScaleCurve(DezAnimCurve& curve, double factor)
{
    DezAnimCurveFilterScale filter;
    filter.SetScale(factor);
    return filter.Apply(curve, nullptr);
}

bool DezFilterCompensateScale(DezAnimCurve& child, DezAnimCurve& parent, DezIOSettings& settings)
{
    DezAnimCurveFilterScaleCompensate compensate;
    DezAnimCurve* pair[] = {&child, &parent};
    if (!compensate.Apply(pair, 2, settings, nullptr))
        return false;
    DezAnimCurveFilterConstantKeyReducer reducer;
    reducer.SetModes(false, settings);
    reducer.SetValueTolerance(settings.GetDoubleProp(
        "Import|IncludeGrp|Animation|CurveFilter|CurveFilterApplyCstKeyRed|CurveFilterCstKeyRedRPrec",
        reducer.GetValueTolerance()));
    reducer.SetKeepNotPureAutoKeys(false);
    reducer.Apply(child, nullptr);
    return true;
}

} // namespace diviva
