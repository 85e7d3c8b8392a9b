// The tokens and index marks of parametric geometry records. The NURBS, patch,
// curve, line, boundary and trimmed-surface records use them once those classes
// exist; until then such attributes keep header and properties.
#include "diviva/fileio/dez7/dezwriterdez7impl.h"

namespace diviva
{

const char* GetNurbsFormToken(int type)
{
    if (type == 0)
        return "Periodic";
    if (type == 1)
        return "Closed";
    return "Open";
}

const char* GetNurbsCurveFormToken(int form)
{
    if (form == 1)
        return "Closed";
    if (form == 2)
        return "Periodic";
    return "Open";
}

const char* GetPatchTypeToken(int type)
{
    static const char* const kTypes[] = {"Bezier", "BezierQuadric", "Cardinal", "BSpline", "Linear"};
    return type >= 0 && type < 5 ? kTypes[type] : nullptr;
}

std::vector<int> MarkLineEnds(const int* indices, int count, const int* ends, int endCount)
{
    std::vector<int> marked(indices, indices + (count > 0 ? count : 0));
    for (int e = 0; e < endCount; ++e)
    {
        const int at = ends[e];
        // A position listed twice or already negative keeps its mark.
        if (at >= 0 && at < count && marked[static_cast<size_t>(at)] >= 0)
            marked[static_cast<size_t>(at)] = -(marked[static_cast<size_t>(at)] + 1);
    }
    return marked;
}

} // namespace diviva
