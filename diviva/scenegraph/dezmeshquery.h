// Spatial helpers of the node's mesh queries (bounding box, ray picking): the
// deformed scene-space points of a mesh at a time, and a ray and triangle test.
#pragma once

#include "diviva/math/dezmath.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

class DezMesh;
class DezNode;

/// `points` holds the mesh's control points on entry and their scene-space positions
/// on return: skinned (and shaped) at a finite time through the deformation evaluator,
/// otherwise through the node matrix. Left alone for a null node or mesh, a mesh
/// without points, a vertex cache at a finite time, or an evaluator that cannot start.
void DezComputeMeshDeformation(DezArray<DezVector4>& points, DezNode* node, DezMesh* mesh, const DezTime& time);

/// Ray and triangle test on x, y, z (epsilon 1e-6). With culling, triangles seen from
/// the back or edge-on never hit. True for a hit beyond 1e-6 along the ray; t is
/// written only then.
bool DezTriangleIntersect(double& t, const DezVector4& origin, const DezVector4& direction, const DezVector4& p0,
                          const DezVector4& p1, const DezVector4& p2, bool culling);

} // namespace diviva
