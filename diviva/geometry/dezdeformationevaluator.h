// DezDeformationsEvaluator: the deformed control points of a mesh at a time, first
// its blend shapes, then its first skin with linear, dual-quaternion or blended
// skinning, in any of the three cluster link modes. Works on a caller's array of
// points (one per control point) in place.
#pragma once

#include "diviva/geometry/dezskin.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezquaternion.h"
#include "diviva/objects/deztime.h"

#include <vector>

namespace diviva
{

class DezAnimLayer;
class DezMesh;
class DezNode;
class DezPose;

class DezDeformationsEvaluator
{
public:
    DezDeformationsEvaluator() = default;
    DezDeformationsEvaluator(const DezDeformationsEvaluator&) = delete;
    DezDeformationsEvaluator& operator=(const DezDeformationsEvaluator&) = delete;
    virtual ~DezDeformationsEvaluator();

    /// Prepares the buffers for the mesh of the node. False (unusable) for a missing
    /// node or mesh, a mesh that is not the node's, or a scene without a current
    /// stack with a layer.
    bool Init(const DezNode* node, const DezMesh* mesh);
    /// Adds the blend shapes at the time to the points; false when not initialised or
    /// without points.
    bool ComputeShapeDeformation(DezVector4* points, DezTime time);
    /// Deforms the points by the mesh's first skin; false when not initialised,
    /// without points or without a skin.
    bool ComputeSkinDeformation(DezVector4* points, DezTime time, DezAMatrix* globalPosition = nullptr,
                                DezPose* pose = nullptr);
    void ComputeLinearDeformation(DezVector4* points, DezTime time, const DezAMatrix& globalPosition, DezPose* pose);
    void ComputeDualQuaternionDeformation(DezVector4* points, DezTime time, const DezAMatrix& globalPosition,
                                          DezPose* pose);
    /// The cluster's vertex transform at the time; the identity without a cluster or link.
    void ComputeClusterDeformation(DezVector4* points, DezTime time, const DezAMatrix& globalPosition,
                                   DezCluster* cluster, DezAMatrix& vertexTransform, DezPose* pose);
    /// Frees every buffer and forgets node, mesh and layer.
    void Cleanup();

private:
    /// Calls apply.Cluster(transform) for every linked cluster of every skin, then, when
    /// Apply::WalksWeights(), apply.Weight(transform, point, weight) for each of its weights
    /// on a point of the mesh.
    template <class Apply>
    void ForEachWeight(DezVector4* points, DezTime time, const DezAMatrix& globalPosition, DezPose* pose,
                       Apply&& apply);
    /// The link mode of the first cluster of the first skin (it applies to all).
    DezCluster::ELinkMode LinkMode() const;
    /// Fills the per-point blend weights of the skin (0 for a point it does not list).
    void LoadBlendWeights(const DezSkin& skin);

    bool mInitialized = false;
    const DezNode* mNode = nullptr;
    const DezMesh* mMesh = nullptr;
    DezAnimLayer* mAnimLayer = nullptr;
    int mPointCount = 0;
    std::vector<DezVector4> mShapePoints;
    std::vector<DezVector4> mLinearPoints;
    std::vector<DezVector4> mDualQuaternionPoints;
    std::vector<DezAMatrix> mClusterDeformations;
    std::vector<double> mClusterWeights;
    std::vector<DezDualQuaternion> mDQClusterDeformations;
    std::vector<double> mBlendWeights;
    // Blended skinning computes each linked cluster's transform once for both methods.
    std::vector<DezAMatrix> mClusterTransforms;
    bool mSharedTransforms = false;
};

} // namespace diviva
