// The geometry converter's copy between the two NURBS surface classes.
#pragma once

#include "diviva/geometry/deznurbs.h"
#include "diviva/geometry/deznurbssurface.h"

#include <algorithm>

namespace diviva
{

/// Turns polygons, NURBS and patches of a scene into triangle meshes.
class DezGeometryConverter
{
public:
    /// Copies orders, counts, knot types (values other than 0 and 1 become 2), control
    /// points, knots, steps, flip flags, deformers, layers and pivot of src into dst,
    /// which must already exist.
    template <class Dst, class Src> static void ConvertNurbs(Dst* dst, Src* src)
    {
        auto mapType = [](int t) { return static_cast<typename Dst::EType>(t == 0 || t == 1 ? t : 2); };
        dst->SetOrder(src->GetUOrder(), src->GetVOrder());
        dst->InitControlPoints(src->GetUCount(), mapType(src->GetUType()), src->GetVCount(), mapType(src->GetVType()));
        const DezVector4* from = src->GetControlPoints();
        DezVector4* to = dst->GetControlPoints();
        const int points = std::min(src->GetControlPointsCount(), dst->GetControlPointsCount());
        for (int i = 0; i < points && from && to; ++i)
            to[i] = from[i];
        auto copyKnots = [](double* out, const double* in, int count) {
            for (int i = 0; i < count && out && in; ++i)
                out[i] = in[i];
        };
        // Bounded by the destination's knot count too: a knot type read from a file as
        // another value than 0, 1 or 2 may have sized the source differently.
        copyKnots(dst->GetUKnotVector(), src->GetUKnotVector(), std::min(src->GetUKnotCount(), dst->GetUKnotCount()));
        copyKnots(dst->GetVKnotVector(), src->GetVKnotVector(), std::min(src->GetVKnotCount(), dst->GetVKnotCount()));
        dst->SetStep(src->GetUStep(), src->GetVStep());
        dst->SetApplyFlipLinks(src->GetApplyFlipLinks());
        dst->SetApplyFlipUV(src->GetApplyFlipUV());
        dst->CopyDeformers(src);
        dst->CopyLayers(src);
        dst->CopyPivot(src);
    }
};

} // namespace diviva
