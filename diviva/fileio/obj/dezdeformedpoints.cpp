/*
 * Deforms the control points of a mesh in place through two separate functions: one adds blend
 * shape offsets, the other applies the clusters of a skin. The caller's array must hold at least
 * GetControlPointsCount() points. The first gathers its offsets in a copy and writes that back at
 * the end; the second builds one matrix and one weight sum per point, then moves the weighted
 * points. Both read the array they overwrite, so skinning sees blended points only if it runs
 * second.
 */
#include "diviva/fileio/obj/dezdeformedpoints.h"

#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezdeformer.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/deztime.h"
#include "diviva/scenegraph/deznode.h"

#include <algorithm>
#include <vector>

namespace diviva
{

void MatrixScale(DezAMatrix& m, double s)
{
    double* entries = m;
    for (int i = 0; i < 16; ++i)
        entries[i] *= s;
}

void MatrixAddToDiagonal(DezAMatrix& m, double s)
{
    // The diagonal of a 4x4 matrix stored as 16 consecutive entries sits at 0, 5, 10 and 15.
    double* entries = m;
    for (int i = 0; i < 4; ++i)
        entries[i * 5] += s;
}

void MatrixAdd(DezAMatrix& m, const DezAMatrix& n)
{
    double* entries = m;
    const double* others = n;
    for (int i = 0; i < 16; ++i)
        entries[i] += others[i];
}

DezAMatrix DezEvaluatedGlobalMatrix(DezNode* node)
{
    return node ? node->EvaluateGlobalTransform(DezTimeInfinite, DezNode::eSourcePivot, false, false) : DezAMatrix();
}

namespace
{

// Adds (target - base) * factor over the points both hold.
void AddOffset(std::vector<DezVector4>& result, const DezVector4* base, int count, const DezShape* target,
               double factor)
{
    const DezVector4* points = target ? target->GetControlPoints() : nullptr;
    if (!points)
        return;
    const int n = std::min(count, target->GetControlPointsCount());
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            result[static_cast<size_t>(i)][c] += (points[i][c] - base[i][c]) * factor;
}

} // namespace

void ComputeShapeDeformation(DezNode* /*node*/, DezMesh* mesh, DezVector4* points)
{
    if (!mesh || !points)
        return;
    const int count = mesh->GetControlPointsCount();
    // Offsets are measured against `points`, which stays unchanged until the final copy, so
    // channels add up without seeing each other's results.
    std::vector<DezVector4> result(points, points + count);
    const int deformers = mesh->GetDeformerCount(DezDeformer::eBlendShape);
    for (int d = 0; d < deformers; ++d)
    {
        auto* blendShape = static_cast<DezBlendShape*>(mesh->GetDeformer(d, DezDeformer::eBlendShape));
        if (!blendShape)
            continue;
        for (int c = 0; c < blendShape->GetBlendShapeChannelCount(); ++c)
        {
            DezBlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
            if (!channel)
                continue;
            const double weight = channel->DeformPercent.Get();
            // The smaller count keeps an index valid for both the shapes and their full weights.
            const int targets = std::min(channel->GetTargetShapeCount(), channel->GetTargetShapeFullWeightsCount());
            const double* full = channel->GetTargetShapeFullWeights();
            if (targets <= 0 || !full)
                continue;
            if (targets == 1)
            {
                if (weight > 0.0 && weight < full[0])
                    AddOffset(result, points, count, channel->GetTargetShape(0), weight * 0.01);
                continue;
            }
            // In-between targets: the two whose full weights hold the weight are
            // blended (below the first, from the points to the first target).
            if (weight <= 0.0)
                continue;
            int upper = 0;
            // This relies on full weights in ascending order. The last target is never passed:
            // with full weights 50 and 100, weights of 75 and 120 both end at 1.
            while (upper < targets - 1 && full[upper] < weight)
                ++upper;
            const double high = full[upper];
            if (upper == 0 || weight >= high)
            {
                // With full weights 50 and 100, a weight of 25 adds half of the first target, and
                // 120 adds the last one whole instead of extrapolating.
                const double factor = weight >= high ? 1.0 : (high > 0.0 ? weight / high : 0.0);
                AddOffset(result, points, count, channel->GetTargetShape(upper), factor);
                continue;
            }
            const double low = full[upper - 1];
            // The search left `low` under the weight and `high` is above it here, so t lies
            // between 0 and 1: 75 between 50 and 100 gives 0.5.
            const double t = high > low ? (weight - low) / (high - low) : 1.0;
            AddOffset(result, points, count, channel->GetTargetShape(upper - 1), 1.0 - t);
            AddOffset(result, points, count, channel->GetTargetShape(upper), t);
        }
    }
    std::copy(result.begin(), result.end(), points);
}

void ComputeLinkDeformation(const DezAMatrix& global, DezMesh* mesh, DezVector4* points,
                            const DezLinkMatrixFunction& linkMatrix)
{
    if (!mesh || !points || mesh->GetDeformerCount(DezDeformer::eSkin) == 0)
        return;
    auto* skin = static_cast<DezSkin*>(mesh->GetDeformer(0, DezDeformer::eSkin));
    if (!skin || skin->GetClusterCount() == 0)
        return;
    const int count = mesh->GetControlPointsCount();
    // The mode of the first cluster is applied to the whole skin.
    const DezCluster::ELinkMode mode = skin->GetCluster(0)->GetLinkMode();
    DezAMatrix start;
    // Additive mode multiplies matrices together; the other modes sum them and so must start from
    // zero.
    if (mode != DezCluster::eAdditive)
        MatrixScale(start, 0.0);
    std::vector<DezAMatrix> accumulated(static_cast<size_t>(count), start);
    std::vector<double> weights(static_cast<size_t>(count), 0.0);
    for (int c = 0; c < skin->GetClusterCount(); ++c)
    {
        DezCluster* cluster = skin->GetCluster(c);
        DezNode* link = cluster ? cluster->GetLink() : nullptr;
        if (!link)
            continue;
        DezAMatrix x;
        cluster->GetTransformMatrix(x);
        DezAMatrix clusterGlobal = global;
        // In additive mode an associate model replaces the mesh as the reference: both x and the
        // global matrix are then taken from it.
        if (mode == DezCluster::eAdditive && cluster->GetAssociateModel())
        {
            cluster->GetTransformAssociateModelMatrix(x);
            clusterGlobal = linkMatrix(cluster->GetAssociateModel());
        }
        DezAMatrix bindLink;
        cluster->GetTransformLinkMatrix(bindLink);
        const DezAMatrix linkGlobal = linkMatrix(link);
        // Multiplied out, this is inverse(clusterGlobal) * linkGlobal * inverse(bindLink) * x.
        // With linkGlobal equal to bindLink and clusterGlobal equal to x it is the identity, and
        // the point stays put.
        const DezAMatrix k = (linkGlobal.Inverse() * clusterGlobal).Inverse() * (bindLink.Inverse() * x);
        const int entries = cluster->GetControlPointIndicesCount();
        const int* indices = cluster->GetControlPointIndices();
        const double* values = cluster->GetControlPointWeights();
        for (int j = 0; j < entries && indices && values; ++j)
        {
            const int index = indices[j];
            const double weight = values[j];
            if (weight == 0.0 || index < 0 || index >= count)
                continue;
            DezAMatrix w = k;
            MatrixScale(w, weight);
            if (mode == DezCluster::eAdditive)
            {
                // Blends k with the identity: a weight of 0.25 takes a quarter of k and adds 0.75
                // to the diagonal. The product below makes the result depend on the cluster order.
                MatrixAddToDiagonal(w, 1.0 - weight);
                accumulated[static_cast<size_t>(index)] = w * accumulated[static_cast<size_t>(index)];
                weights[static_cast<size_t>(index)] = 1.0;
            }
            else
            {
                MatrixAdd(accumulated[static_cast<size_t>(index)], w);
                weights[static_cast<size_t>(index)] += weight;
            }
        }
    }
    for (int i = 0; i < count; ++i)
    {
        const double weight = weights[static_cast<size_t>(i)];
        // Points without weight keep their position, which also keeps eNormalize from dividing by
        // zero.
        if (weight == 0.0)
            continue;
        const DezVector4 point = points[i];
        DezVector4 moved = accumulated[static_cast<size_t>(i)].MultT(point);
        // For weights summing to 0.8, eNormalize divides the result by 0.8, while eTotalOne fills
        // the missing 0.2 with the undeformed point.
        if (mode == DezCluster::eNormalize)
            moved = moved / weight;
        else if (mode == DezCluster::eTotalOne)
            moved = moved + point * (1.0 - weight);
        points[i] = moved;
    }
}

} // namespace diviva
