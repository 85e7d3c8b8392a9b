// Deformed vertex positions for the writers of static geometry (OBJ and DXF): the
// blend shapes and the first skin of a mesh baked into an array of its points.
//
// Both writers call these with their own global matrix of the mesh node and their own
// way to find a link node's global matrix (the OBJ writer evaluates the node at the
// largest time, the DXF writer multiplies local transforms up the parents). Everything
// comes from the values the scene holds, not from an animation time.
#pragma once

#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezmath.h"

#include <functional>

namespace diviva
{

class DezMesh;
class DezNode;

/// The global matrix of a link node or associate model, as the caller defines it.
using DezLinkMatrixFunction = std::function<DezAMatrix(DezNode* node)>;

/// Adds to every point the weighted offsets of the mesh's blend-shape targets, each
/// taken against the points as given (the channels add up in any order). `points`
/// holds the mesh's control-point count of entries.
void ComputeShapeDeformation(DezNode* node, DezMesh* mesh, DezVector4* points);
/// Moves the points with the clusters of the mesh's first skin from the bind pose to
/// the pose of the link nodes; `global` is the mesh node's global matrix. The result
/// is in the mesh's own space. Cluster entries outside the points are skipped.
void ComputeLinkDeformation(const DezAMatrix& global, DezMesh* mesh, DezVector4* points,
                            const DezLinkMatrixFunction& linkMatrix);
/// A node's global matrix evaluated at the largest time, source pivots, no forced
/// evaluation: the OBJ writer's link matrix.
DezAMatrix DezEvaluatedGlobalMatrix(DezNode* node);

/// All sixteen entries times s.
void MatrixScale(DezAMatrix& m, double s);
/// s added to the four diagonal entries.
void MatrixAddToDiagonal(DezAMatrix& m, double s);
/// n added to m entry by entry.
void MatrixAdd(DezAMatrix& m, const DezAMatrix& n);

} // namespace diviva
