// Weighted mappings from the control points of a geometry to those of a triangle
// mesh standing for it: mesh to mesh by casting each destination point's normal
// through the source triangles (neighbour blend for misses), NURBS and patches to
// mesh through the mesh's UVs and the B-spline basis.
#include "diviva/conversion/dezgeometryconverter.h"

#include "diviva/conversion/dezgeometryconverterimpl.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezweightedmapping.h"

#include <algorithm>
#include <vector>

namespace diviva
{

namespace
{

// The determinant in intersect_triangle is compared with this absolute value, so it depends on the
// length of the direction and the area of the triangle. A unit direction square to a right
// triangle with legs of 0.0005 gives 2.5e-7, which counts as no hit.
constexpr double kRayEpsilon = 1e-6;

void RaySub(const double* a, const double* b, double* out)
{
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
}

void RayCross(const double* a, const double* b, double* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double RayDot(const double* a, const double* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

/// The knot span of t for a direction of `count` points and `order` (the last span at the end).
int KnotSpan(double t, const double* knots, int knotCount, int count, int order)
{
    // The end of the domain belongs to the last span that has a width. With knots 0,0,0,0,1,1,1,1,
    // four points and order 4, t = 1 equals knots[4] and gives span 3; the search below would stop
    // at 7, past the last control point.
    if (count < knotCount && t == knots[count])
        return count - 1;
    // The search runs down from the last usable knot and stops at the first one not above t, so
    // among equal knots the highest index wins. With the knots above, t = 0.5 steps from 7 down to
    // 3. A t below the whole vector ends at 0.
    int span = std::min(order + count - 1, knotCount - 1);
    while (span > 0 && knots[span] > t)
        --span;
    return span;
}

} // namespace

// Solves origin + t * direction = corner0 + u * (corner1 - corner0) + v * (corner2 - corner0) by
// determinants, leaving early once a coordinate falls outside the triangle. Returns 1 for a hit
// and 0 otherwise; on a miss u and v may already have been written, so callers must look at the
// result first.
int intersect_triangle(double* origin, double* direction, double* corner0, double* corner1, double* corner2,
                       double* t, double* u, double* v)
{
    double e1[3], e2[3], p[3], s[3], q[3];
    RaySub(corner1, corner0, e1);
    RaySub(corner2, corner0, e2);
    RayCross(direction, e2, p);
    const double det = RayDot(e1, p);
    // Both signs are tested because a triangle may be met from its front or its back; only a
    // direction nearly in its plane, or a triangle with almost no area, is refused before the
    // division.
    if (det > -kRayEpsilon && det < kRayEpsilon)
        return 0;
    const double inverse = 1.0 / det;
    RaySub(origin, corner0, s);
    *u = RayDot(s, p) * inverse;
    if (*u < 0.0 || *u > 1.0)
        return 0;
    RayCross(s, e1, q);
    *v = RayDot(direction, q) * inverse;
    // u and v can each lie in 0..1 and still be outside: u = 0.7 and v = 0.5 add up to 1.2, beyond
    // the edge from corner1 to corner2.
    if (*v < 0.0 || *u + *v > 1.0)
        return 0;
    *t = RayDot(e2, q) * inverse;
    // The sign of t is not tested, so the ray acts as a full line: a triangle behind the origin
    // counts as well as one in front.
    return 1;
}

// Turns the hit into one weight per corner, which add up to 1: u = 0.25 and v = 0.25 give 0.5,
// 0.25 and 0.25. The weights are written only on a hit. The vectors go in by the address of their
// first component, of which the ray helpers read three.
bool ComputeBarycentricWeight(DezVector4* point, DezVector4* direction, DezVector4* corner0, DezVector4* corner1,
                              DezVector4* corner2, double* weight0, double* weight1, double* weight2)
{
    double t = 0, u = 0, v = 0;
    if (!intersect_triangle(&(*point)[0], &(*direction)[0], &(*corner0)[0], &(*corner1)[0], &(*corner2)[0], &t, &u,
                            &v))
        return false;
    *weight0 = 1.0 - u - v;
    *weight1 = u;
    *weight2 = v;
    return true;
}

// Works in two passes: points whose normal meets a source triangle take that triangle's
// barycentric weights, then the missed points borrow relations from their polygon neighbours. The
// first triangle hit in polygon order is taken, not the nearest. A false result can leave
// relations already added to the mapping.
bool ComputeMeshToMeshControlPointsWeightedMapping(DezMesh* source, DezMesh* destination, DezWeightedMapping* mapping)
{
    if (!source || !destination || !mapping || source->GetControlPointsCount() <= 0 ||
        destination->GetControlPointsCount() <= 0)
        return false;
    DezLayerElementArrayTemplate<DezVector4>* normalArray = nullptr;
    if (!destination->GetNormals(&normalArray) || !normalArray)
        return false;
    const std::vector<DezVector4> normals = geometryconversion::ReadAll(*normalArray);
    std::vector<int> normalIndex;
    DezLayerElementArrayTemplate<int>* indexArray = nullptr;
    const int points = destination->GetControlPointsCount();
    // Indices are used only when there is exactly one per control point; otherwise the normal at
    // position p of the direct array serves point p.
    if (destination->GetNormalsIndices(&indexArray) && indexArray && indexArray->GetCount() == points)
        normalIndex = geometryconversion::ReadAll(*indexArray);

    const int sourcePoints = source->GetControlPointsCount();
    DezVector4* from = source->GetControlPoints();
    DezVector4* to = destination->GetControlPoints();
    std::vector<bool> missed(static_cast<size_t>(points), false);
    bool stopped = false;
    for (int p = 0; p < points && !stopped; ++p)
    {
        const long long n = normalIndex.empty() ? p : normalIndex[static_cast<size_t>(p)];
        DezVector4 normal = geometryconversion::ValueAt(normals, n);
        bool hit = false;
        for (int polygon = 0, polygons = source->GetPolygonCount(); polygon < polygons && !hit; ++polygon)
        {
            // Three corner weights need a triangle, so a source polygon of another size fails the
            // whole call as soon as the search reaches it.
            if (source->GetPolygonSize(polygon) != 3)
                return false;
            int c[3];
            for (int k = 0; k < 3; ++k)
                c[k] = source->GetPolygonVertex(polygon, k);
            // A corner outside the points ends the search (as a corner of -1 does).
            if (std::any_of(c, c + 3, [&](int i) { return i < 0 || i >= sourcePoints; }))
            {
                missed[static_cast<size_t>(p)] = true;
                // The break leaves only the polygon loop; this flag also ends the loop over points
                // and makes the function return false before the blending pass.
                stopped = true;
                break;
            }
            double w[3];
            if (!ComputeBarycentricWeight(&to[p], &normal, &from[c[0]], &from[c[1]], &from[c[2]], &w[0], &w[1],
                                          &w[2]))
                continue;
            hit = true;
            // Tiny weights are dropped and near-full ones rounded, so a normal passing through a
            // corner gives one clean relation: 0.9999995, 0.0000003 and 0.0000002 become a single
            // weight of 1.
            for (int k = 0; k < 3; ++k)
                if (w[k] > 1e-6)
                    mapping->Add(c[k], p, w[k] > 0.999999 ? 1.0 : w[k]);
        }
        if (!hit)
            missed[static_cast<size_t>(p)] = true;
    }
    if (stopped)
        return false;

    // Misses take their neighbours' relations, shared by distance.
    std::vector<std::vector<int>> polygonsOf(static_cast<size_t>(points));
    // Polygons are listed only for missed points, which spares the points already mapped.
    for (int polygon = 0, polygons = destination->GetPolygonCount(); polygon < polygons; ++polygon)
        for (int k = 0, size = destination->GetPolygonSize(polygon); k < size; ++k)
        {
            const int point = destination->GetPolygonVertex(polygon, k);
            if (point >= 0 && point < points && missed[static_cast<size_t>(point)])
                polygonsOf[static_cast<size_t>(point)].push_back(polygon);
        }
    // Points are filled in index order and their new relations go straight into the mapping, so a
    // later miss can draw on an earlier one that was filled here. A neighbour still without
    // relations contributes nothing.
    for (int m = 0; m < points; ++m)
    {
        if (!missed[static_cast<size_t>(m)])
            continue;
        std::vector<int> neighbours;
        std::vector<double> distances;
        double sum = 0;
        for (int polygon : polygonsOf[static_cast<size_t>(m)])
            for (int k = 0, size = destination->GetPolygonSize(polygon); k < size; ++k)
            {
                const int q = destination->GetPolygonVertex(polygon, k);
                // Two polygons sharing an edge name the same neighbour twice; it must enter the
                // sum once, or its share would be counted double.
                if (q == m || q < 0 || q >= points || std::find(neighbours.begin(), neighbours.end(), q) != neighbours.end())
                    continue;
                neighbours.push_back(q);
                distances.push_back(to[m].Distance(to[q]));
                sum += distances.back();
            }
        // Without neighbours, or with all of them at the same position as the point, there is no
        // distance to divide by and the point stays unmapped.
        if (sum <= 0)
            continue;
        for (size_t k = 0; k < neighbours.size(); ++k)
        {
            const int q = neighbours[k];
            // The neighbour's relations are copied out first, because the Add calls below change
            // the mapping they are read from.
            std::vector<DezWeightedMapping::Element> links;
            for (int r = 0, n = mapping->GetRelationCount(DezWeightedMapping::eDestination, q); r < n; ++r)
                links.push_back(mapping->GetRelation(DezWeightedMapping::eDestination, q, r));
            for (const DezWeightedMapping::Element& link : links)
                mapping->Add(link.mIndex, m, distances[k] / sum * link.mWeight);
        }
    }
    return mapping->GetElementCount(DezWeightedMapping::eDestination) == points;
}

bool DezGeometryConverter::ComputeGeometryControlPointsWeightedMapping(DezGeometry* source, DezGeometry* destination,
                                                                      DezWeightedMapping* mapping, bool scaleUV)
{
    // The type test comes first because the destination is cast to a mesh without a further check.
    if (!source || !destination || !mapping || destination->GetAttributeType() != DezNodeAttribute::eMesh)
        return false;
    auto* mesh = static_cast<DezMesh*>(destination);
    bool mapped = false;
    switch (source->GetAttributeType())
    {
    case DezNodeAttribute::eMesh:
        mapped = ComputeMeshToMeshControlPointsWeightedMapping(static_cast<DezMesh*>(source), mesh, mapping);
        break;
    case DezNodeAttribute::eNurbs:
    {
        // The converted surface stands for the source from here on (it is not destroyed).
        DezNurbsSurface* surface = ConvertNurbsToNurbsSurface(static_cast<DezNurbs*>(source));
        // Clusters and shapes are then read from the converted surface, whose control points the
        // mapping's source indices refer to. A failed conversion gives null, which the mapping
        // function refuses.
        source = surface;
        mapped = ComputeNurbsToMeshControlPointsWeightedMapping(surface, mesh, mapping, scaleUV, false);
        break;
    }
    case DezNodeAttribute::ePatch:
        mapped = ComputePatchToMeshControlPointsWeightedMapping(static_cast<DezPatch*>(source), mesh, mapping, scaleUV);
        break;
    case DezNodeAttribute::eNurbsSurface:
        mapped = ComputeNurbsToMeshControlPointsWeightedMapping(static_cast<DezNurbsSurface*>(source), mesh, mapping,
                                                                scaleUV, false);
        break;
    default:
        return false;
    }
    if (!mapped)
        return false;
    // Reached only with a complete mapping, so a failure above leaves the destination's clusters
    // and shapes as they were.
    ConvertClusters(source, destination, mapping);
    ConvertShapes(source, destination, mapping);
    return true;
}

bool DezGeometryConverter::ComputePatchToMeshControlPointsWeightedMapping(DezPatch* patch, DezMesh* mesh,
                                                                         DezWeightedMapping* mapping, bool scaleUV)
{
    if (!patch || !mesh || !mapping || patch->GetControlPointsCount() <= 0 || mesh->GetControlPointsCount() <= 0)
        return false;
    // The temporary surface lives only for the computation and is destroyed whether or not it
    // succeeds. The dispatcher goes on to use the resulting indices with the patch itself, so the
    // surface has to number its control points as the patch does.
    DezNurbsSurface* surface = CreateNurbsSurfaceFromPatch(patch);
    if (!surface)
        return false;
    const bool mapped = ComputeNurbsToMeshControlPointsWeightedMapping(surface, mesh, mapping, scaleUV, false);
    surface->Destroy();
    return mapped;
}

// Treats a mesh point's UV as surface parameters and evaluates the B-spline basis there; the
// product of the two directional values is the weight of a control point. Succeeds only when the
// mapping ends up with as many destination elements as the mesh has points, so a point without a
// usable UV makes it false.
bool DezGeometryConverter::ComputeNurbsToMeshControlPointsWeightedMapping(DezNurbsSurface* surface, DezMesh* mesh,
                                                                         DezWeightedMapping* mapping, bool scaleUV,
                                                                         bool swapUV)
{
    if (!surface || !mesh || !mapping || surface->GetControlPointsCount() <= 0 || mesh->GetControlPointsCount() <= 0)
        return false;
    DezLayerElementArrayTemplate<DezVector2>* uvArray = nullptr;
    if (!mesh->GetTextureUV(&uvArray) || !uvArray)
        return false;
    const std::vector<DezVector2> uvValues = geometryconversion::ReadAll(*uvArray);
    const int uCount = surface->GetUCount(), vCount = surface->GetVCount();
    const int uOrder = static_cast<int>(surface->GetUOrder()), vOrder = static_cast<int>(surface->GetVOrder());
    const int uKnotCount = surface->GetUKnotCount(), vKnotCount = surface->GetVKnotCount();
    const double* uKnots = surface->GetUKnotVector();
    const double* vKnots = surface->GetVKnotVector();
    // The basis reads knots from span - order + 1 to span + order: the vectors must hold them.
    if (!uKnots || !vKnots || uCount <= 0 || vCount <= 0 || uOrder <= 0 || vOrder <= 0 ||
        uKnotCount < uCount + uOrder || vKnotCount < vCount + vOrder ||
        static_cast<long long>(uCount) * vCount > surface->GetControlPointsCount())
        return false;
    // The valid parameters run from knot order - 1 to knot count - order. Knots 0,0,0,0,1,2,2,2,2
    // with order 4 start at knots[3] = 0 and end at knots[5] = 2, so a UV of 0.5 scales to 1.
    const double uStart = uKnots[uOrder - 1], uRange = uKnots[uKnotCount - uOrder] - uStart;
    const double vStart = vKnots[vOrder - 1], vRange = vKnots[vKnotCount - vOrder] - vStart;
    const bool uOpen = surface->GetUType() == DezNurbsSurface::eOpen;
    const bool vOpen = surface->GetVType() == DezNurbsSurface::eOpen;

    const int points = mesh->GetControlPointsCount();
    // Each point is mapped from the first corner that offers it an unused UV, and each UV serves
    // one point. On a seam, where a point has several UVs, later ones are ignored; mapping them
    // too would add a second full set of weights.
    std::vector<bool> usedUV(uvValues.size(), false), donePoint(static_cast<size_t>(points), false);
    std::vector<double> nu(static_cast<size_t>(uOrder)), nv(static_cast<size_t>(vOrder));
    for (int polygon = 0, polygons = mesh->GetPolygonCount(); polygon < polygons; ++polygon)
        for (int k = 0, size = mesh->GetPolygonSize(polygon); k < size; ++k)
        {
            const int point = mesh->GetPolygonVertex(polygon, k);
            const int uvIndex = mesh->GetTextureUVIndex(polygon, k);
            if (point < 0 || point >= points || uvIndex < 0 || uvIndex >= static_cast<int>(uvValues.size()) ||
                usedUV[static_cast<size_t>(uvIndex)] || donePoint[static_cast<size_t>(point)])
                continue;
            usedUV[static_cast<size_t>(uvIndex)] = true;
            donePoint[static_cast<size_t>(point)] = true;
            double u = uvValues[static_cast<size_t>(uvIndex)][0], v = uvValues[static_cast<size_t>(uvIndex)][1];
            // Swapping comes before scaling so that each value is scaled by the range of the
            // direction it ends up in.
            if (swapUV)
                std::swap(u, v);
            if (scaleUV)
            {
                u = u * uRange + uStart;
                v = v * vRange + vStart;
            }
            // The upper limit keeps span + order inside the knot vector: with 8 knots and order 4
            // it is 3, and the basis then reads up to knot 7.
            const int uSpan = std::clamp(KnotSpan(u, uKnots, uKnotCount, uCount, uOrder), 0,
                                         uKnotCount - uOrder - 1);
            const int vSpan = std::clamp(KnotSpan(v, vKnots, vKnotCount, vCount, vOrder), 0,
                                         vKnotCount - vOrder - 1);
            BasisFunctions(u, uSpan, uKnots, uOrder, nu.data());
            BasisFunctions(v, vSpan, vKnots, vOrder, nv.data());
            for (int b = 0; b < vOrder; ++b)
            {
                // The basis values of a span belong to the control points from span - order + 1 to
                // span: span 5 with order 4 covers 2, 3, 4 and 5.
                int j = vSpan - vOrder + 1 + b;
                if (vOpen ? (j < 0 || j >= vCount) : false)
                    continue;
                // Surfaces that are not open in this direction wrap round. The remainder of a
                // negative number is negative in C++, hence the added count: with 6 rows, 7
                // becomes 1 and -1 becomes 5. In an open direction the index is already in range
                // and stays unchanged.
                j = ((j % vCount) + vCount) % vCount;
                for (int a = 0; a < uOrder; ++a)
                {
                    int i = uSpan - uOrder + 1 + a;
                    if (uOpen && (i < 0 || i >= uCount))
                        continue;
                    i = ((i % uCount) + uCount) % uCount;
                    const double weight = nu[static_cast<size_t>(a)] * nv[static_cast<size_t>(b)];
                    if (weight != 0)
                        mapping->Add(j * uCount + i, point, weight);
                }
            }
        }
    return mapping->GetElementCount(DezWeightedMapping::eDestination) == points;
}

} // namespace diviva
