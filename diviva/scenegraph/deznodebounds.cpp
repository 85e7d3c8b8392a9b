// The node's mesh queries: the scene-space bounding box of its meshes and the
// nearest point where a ray meets its triangle meshes, both at a time.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "diviva/geometry/dezdeformationevaluator.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/scenegraph/dezmeshquery.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva
{

namespace
{

// Used both as the smallest determinant and as the smallest ray parameter accepted. It is
// absolute, so the determinant test depends on the triangle's size and the direction's length.
constexpr double kEpsilon = 1e-6;

// Callers take an infinite time to mean the undeformed mesh: they skip skin and shapes but still
// apply the node matrix.
bool IsInfinite(const DezTime& time)
{
    return time.Get() == DezTimeInfinite.Get();
}

bool HasSkin(const DezMesh& mesh)
{
    return mesh.GetDeformerCount(DezDeformer::eSkin) > 0;
}

bool HasShapes(const DezMesh& mesh)
{
    return mesh.GetShapeCount() > 0;
}

// The mesh attribute at the index: a mesh with polygons or with content not loaded.
DezMesh* MeshAttribute(DezNode& node, int index)
{
    DezNodeAttribute* attribute = node.GetNodeAttributeByIndex(index);
    // Both the type and the class check must pass before the static cast below.
    if (!attribute || attribute->GetAttributeType() != DezNodeAttribute::eMesh || !attribute->Is<DezMesh>())
        return nullptr;
    auto* mesh = static_cast<DezMesh*>(attribute);
    return mesh->GetPolygonCount() > 0 || !mesh->ContentIsLoaded() ? mesh : nullptr;
}

// The node's global matrix at the time times its geometric matrix.
DezAMatrix NodeMatrix(DezNode& node, const DezTime& time)
{
    DezAMatrix geometric;
    geometric.SetT(node.GetGeometricTranslation(DezNode::eSourcePivot));
    geometric.SetR(node.GetGeometricRotation(DezNode::eSourcePivot));
    geometric.SetS(node.GetGeometricScaling(DezNode::eSourcePivot));
    const DezAMatrix global = node.EvaluateGlobalTransform(time, DezNode::eSourcePivot, false, false);
    // The geometric matrix is the right-hand factor: it offsets the mesh's points before the
    // global transform places them.
    return global * geometric;
}

// Shapes, then the first skin, applied in place; false when the evaluator cannot
// work on this node and mesh (the points are then untouched).
bool Deform(DezVector4* points, DezNode& node, DezMesh& mesh, const DezTime& time)
{
    DezDeformationsEvaluator evaluator;
    if (!evaluator.Init(&node, &mesh))
        return false;
    // Both steps write in place, so shapes must come first for the skin to move the shaped points.
    if (HasShapes(mesh))
        evaluator.ComputeShapeDeformation(points, time);
    evaluator.ComputeSkinDeformation(points, time, nullptr, nullptr);
    return true;
}

// Grows x, y and z and leaves w alone. The box must start inverted, at DBL_MAX and -DBL_MAX, so
// that the first point sets both ends. A NaN coordinate fails both comparisons and changes
// nothing.
void Widen(DezVector4& min, DezVector4& max, const DezVector4& point)
{
    for (int i = 0; i < 3; ++i)
    {
        min[i] = std::min(min[i], point[i]);
        max[i] = std::max(max[i], point[i]);
    }
}

void Transform(DezArray<DezVector4>& points, const DezAMatrix& matrix)
{
    DezVector4* p = points.GetArray();
    for (int i = 0, n = points.GetCount(); i < n; ++i)
        p[i] = matrix.MultT(p[i]);
}

} // namespace

// Works in place on the caller's copy of the control points. Skinned points are only deformed,
// shaped ones are deformed and then multiplied by the node matrix, and plain ones, or those at an
// infinite time, get the matrix alone.
void DezComputeMeshDeformation(DezArray<DezVector4>& points, DezNode* node, DezMesh* mesh, const DezTime& time)
{
    if (!node || !mesh || mesh->GetControlPointsCount() == 0 || points.GetCount() == 0)
        return;
    const bool skin = HasSkin(*mesh);
    const bool shapes = HasShapes(*mesh);
    const bool cache = mesh->GetDeformerCount(DezDeformer::eVertexCache) > 0;
    const bool infinite = IsInfinite(time);
    if (!infinite && (cache || skin || shapes))
    {
        // A vertex cache owns the points at a finite time: nothing to compute here.
        if (cache || points.GetCount() < mesh->GetControlPointsCount() || !Deform(points.GetArray(), *node, *mesh, time))
            return;
        // Skinned points are global already; shaped ones still need the node matrix.
        if (skin)
            return;
    }
    Transform(points, NodeMatrix(*node, time));
}

// Solves origin + t * direction = p0 + u * e1 + v * e2, and writes t only on a hit. With origin
// (0.25, 0.25, 1), direction (0, 0, -1) and corners (0, 0, 0), (1, 0, 0), (0, 1, 0), det is 1, u
// and v are 0.25 and t is 1.
bool DezTriangleIntersect(double& t, const DezVector4& origin, const DezVector4& direction, const DezVector4& p0,
                          const DezVector4& p1, const DezVector4& p2, bool culling)
{
    const DezVector4 e1 = p1 - p0;
    const DezVector4 e2 = p2 - p0;
    const DezVector4 p = direction.CrossProduct(e2);
    const double det = e1.DotProduct(p);
    // A determinant near zero means a ray parallel to the triangle or a degenerate triangle, and
    // would spoil the division below. Its sign tells the side: culling keeps only triangles whose
    // corners run counterclockwise as seen from the ray's origin.
    if (culling ? det < kEpsilon : std::fabs(det) <= kEpsilon)
        return false;
    const double inv = 1.0 / det;
    const DezVector4 s = origin - p0;
    const double u = s.DotProduct(p) * inv;
    if (u < 0.0 || u > 1.0)
        return false;
    const DezVector4 q = s.CrossProduct(e1);
    const double v = direction.DotProduct(q) * inv;
    // Beyond u + v = 1 lies the far side of the edge p1-p2; points on the edges count as hits.
    if (v < 0.0 || u + v > 1.0)
        return false;
    const double hit = e2.DotProduct(q) * inv;
    // Drops triangles behind the origin or touching it. The parameter counts lengths of direction,
    // which need not be normalised.
    if (hit <= kEpsilon)
        return false;
    t = hit;
    return true;
}

// Merges the boxes of the node's meshes. Without a usable mesh it returns false, with min and max
// still inverted and center zero.
bool DezNode::EvaluateGlobalBoundingBoxMinMaxCenter(DezVector4& min, DezVector4& max, DezVector4& center,
                                                    const DezTime& time)
{
    center = DezZeroVector4;
    min = DezVector4(DBL_MAX, DBL_MAX, DBL_MAX, 0.0);
    max = DezVector4(-DBL_MAX, -DBL_MAX, -DBL_MAX, 0.0);
    bool contributed = false;
    bool haveMatrix = false;
    DezAMatrix nodeMatrix;
    DezArray<DezVector4> points;
    for (int i = 0, n = GetNodeAttributeCount(); i < n; ++i)
    {
        DezMesh* mesh = MeshAttribute(*this, i);
        if (!mesh)
            continue;
        mesh->ComputeBBox();
        DezVector4 localMin(mesh->BBoxMin.Get());
        DezVector4 localMax(mesh->BBoxMax.Get());
        // Evaluated at the first mesh and shared by the rest, so a node without meshes never pays
        // for it.
        if (!haveMatrix)
        {
            nodeMatrix = NodeMatrix(*this, time);
            haveMatrix = true;
        }
        // A copy for each mesh, since a skinned one replaces it with the identity while the next
        // may need the node matrix.
        DezAMatrix corner = nodeMatrix;
        const int count = mesh->GetControlPointsCount();
        const bool skin = HasSkin(*mesh);
        if (!IsInfinite(time) && count > 0 && (skin || HasShapes(*mesh)))
        {
            // Deformation runs on a copy, so the mesh keeps its own control points.
            points = mesh->mControlPoints;
            Deform(points.GetArray(), *this, *mesh, time);
            localMin = DezVector4(DBL_MAX, DBL_MAX, DBL_MAX);
            localMax = DezVector4(-DBL_MAX, -DBL_MAX, -DBL_MAX);
            for (int p = 0; p < count; ++p)
                Widen(localMin, localMax, points[p]);
            for (int c = 0; c < 3; ++c)
            {
                // An end still at its start value was moved by no point, as when the coordinate is
                // NaN throughout.
                if (localMin[c] == DBL_MAX)
                    localMin[c] = 0.0;
                if (localMax[c] == -DBL_MAX)
                    localMax[c] = 0.0;
            }
            if (skin)
                corner.SetIdentity();
        }
        // Bounds the eight transformed corners, not the points, so a rotated box can be loose: a
        // circle of radius 1 turned by 45 degrees gets about 1.414 each way.
        for (int k = 0; k < 8; ++k)
        {
            const DezVector4 point((k == 1 || k == 2 || k == 5 || k == 6) ? localMax[0] : localMin[0],
                                   (k == 2 || k == 3 || k == 6 || k == 7) ? localMax[1] : localMin[1],
                                   k >= 4 ? localMax[2] : localMin[2], 1.0);
            Widen(min, max, corner.MultT(point));
        }
        contributed = true;
    }
    if (!contributed)
        return false;
    center = (min + max) / 2.0;
    return true;
}

// Keeps one nearest parameter across all meshes; out is untouched when nothing is hit.
bool DezNode::EvaluateRayIntersectionPoint(DezVector4& out, const DezVector4& origin, const DezVector4& direction,
                                           bool culling, const DezTime& time)
{
    double best = DBL_MAX;
    bool hit = false;
    DezArray<DezVector4> points;
    for (int i = 0, n = GetNodeAttributeCount(); i < n; ++i)
    {
        DezMesh* mesh = MeshAttribute(*this, i);
        if (!mesh || !mesh->IsTriangleMesh())
            continue;
        points = mesh->mControlPoints;
        DezComputeMeshDeformation(points, this, mesh, time);
        const DezVector4* p = points.GetArray();
        const int count = points.GetCount();
        const int* corners = mesh->mPolygonVertices.GetArray();
        const int cornerCount = mesh->mPolygonVertices.GetCount();
        for (int polygon = 0, polygons = mesh->mPolygons.GetCount(); polygon < polygons; ++polygon)
        {
            const DezMesh::PolygonDef& def = mesh->mPolygons[polygon];
            // Subtracting from the count avoids overflow in mIndex + 3. With 6 corners the last
            // valid start is 3; with fewer than 3 none passes.
            if (def.mSize < 3 || def.mIndex < 0 || def.mIndex > cornerCount - 3)
                continue;
            // Indices come from files: a corner outside the points skips the triangle.
            const int i0 = corners[def.mIndex], i1 = corners[def.mIndex + 1], i2 = corners[def.mIndex + 2];
            if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= count || i1 >= count || i2 >= count)
                continue;
            double t = 0.0;
            // The strict comparison keeps the first of equally near triangles.
            if (DezTriangleIntersect(t, origin, direction, p[i0], p[i1], p[i2], culling) && t < best)
            {
                best = t;
                hit = true;
            }
        }
        if (hit)
            out = DezVector4(origin[0] + direction[0] * best, origin[1] + direction[1] * best,
                             origin[2] + direction[2] * best, 1.0);
    }
    return hit;
}

} // namespace diviva
