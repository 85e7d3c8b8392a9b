/*
 * Deforms a mesh's control points in place, in two independent steps: blend shapes add weighted
 * offsets towards target shapes, and skin clusters move points by weighted matrices. The caller
 * chooses the order, and the later step works on the points the earlier one left. The array passed
 * in must hold as many points as the mesh has control points. Null input or a mesh without the
 * matching deformer leaves the points as they are. The skinning step takes its link matrices from
 * a function supplied by the caller.
 */
#include "diviva/fileio/dezdeformedpoints.h"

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
    double* entries = m;
    // The diagonal of a 4 by 4 matrix lies at the entries 0, 5, 10 and 15.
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
    // Offsets gather in this copy while points keeps the undeformed base, so a channel's offset is
    // measured from the same base whatever channels came before it.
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
            // Stops at the first target whose full weight reaches the channel's weight, or at the
            // last target. With full weights 50 and 100, a weight of 75 gives upper = 1 and t =
            // 0.5, half of each target's offset; 25 gives half of the first target, and 120 the
            // last target in full.
            while (upper < targets - 1 && full[upper] < weight)
                ++upper;
            const double high = full[upper];
            if (upper == 0 || weight >= high)
            {
                const double factor = weight >= high ? 1.0 : (high > 0.0 ? weight / high : 0.0);
                AddOffset(result, points, count, channel->GetTargetShape(upper), factor);
                continue;
            }
            const double low = full[upper - 1];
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
    const DezCluster::ELinkMode mode = skin->GetCluster(0)->GetLinkMode();
    DezAMatrix start;
    // Additive mode multiplies matrices together and starts from the default matrix; the other
    // modes sum them and must start from zero.
    if (mode != DezCluster::eAdditive)
        MatrixScale(start, 0.0);
    // A point's matrix is the start matrix updated by its cluster entries, in cluster
    // order and, within a cluster, in entry order. Instead of a matrix per point
    // (128 bytes each: on a large mesh that fresh memory cost more than the sums),
    // the entries are first sorted by point, keeping that order, and each point's
    // matrix is then built and used at once; every point gets the same operations in
    // the same order, so the same bits.
    const int clusters = skin->GetClusterCount();
    std::vector<DezAMatrix> clusterMatrix(static_cast<size_t>(clusters));
    std::vector<size_t> ends(static_cast<size_t>(std::max(count, 0)) + 1, 0);
    // Both passes of the sort go through this one filter. They must accept the same entries in the
    // same order, or the places counted in the first pass would not fit those filled in the
    // second.
    auto forEachEntry = [&](auto visit) {
        for (int c = 0; c < clusters; ++c)
        {
            DezCluster* cluster = skin->GetCluster(c);
            if (!cluster || !cluster->GetLink())
                continue;
            const int entries = cluster->GetControlPointIndicesCount();
            const int* indices = cluster->GetControlPointIndices();
            const double* values = cluster->GetControlPointWeights();
            for (int j = 0; j < entries && indices && values; ++j)
                if (values[j] != 0.0 && indices[j] >= 0 && indices[j] < count)
                    visit(c, indices[j], values[j]);
        }
    };
    for (int c = 0; c < clusters; ++c)
    {
        DezCluster* cluster = skin->GetCluster(c);
        DezNode* link = cluster ? cluster->GetLink() : nullptr;
        if (!link)
            continue;
        DezAMatrix x;
        cluster->GetTransformMatrix(x);
        DezAMatrix clusterGlobal = global;
        if (mode == DezCluster::eAdditive && cluster->GetAssociateModel())
        {
            cluster->GetTransformAssociateModelMatrix(x);
            clusterGlobal = linkMatrix(cluster->GetAssociateModel());
        }
        DezAMatrix bindLink;
        cluster->GetTransformLinkMatrix(bindLink);
        const DezAMatrix linkGlobal = linkMatrix(link);
        // Takes a point through the bind pose into the link's space, out again with the link's
        // present matrix and back into the mesh's space. If the link and the mesh stand as they
        // did at binding, the factors cancel to the identity and the point stays put.
        clusterMatrix[static_cast<size_t>(c)] =
            (linkGlobal.Inverse() * clusterGlobal).Inverse() * (bindLink.Inverse() * x);
    }
    // Counting sort: ends[i + 1] first counts point i's entries; the running sums
    // make ends[i] where point i's entries start, and placing them moves it to where
    // they end.
    forEachEntry([&](int, int index, double) { ++ends[static_cast<size_t>(index) + 1]; });
    // For three points with 2, 0 and 1 entries, the counts {0, 2, 0, 1} become the starts {0, 2,
    // 2, 3}, and placing the entries turns them into the ends {2, 2, 3, 3}. The last element is
    // the total and is not moved by the placing.
    for (size_t i = 1; i < ends.size(); ++i)
        ends[i] += ends[i - 1];
    std::vector<int> entryCluster(ends.back());
    std::vector<double> entryWeight(ends.back());
    forEachEntry([&](int c, int index, double weight) {
        const size_t at = ends[static_cast<size_t>(index)]++;
        entryCluster[at] = c;
        entryWeight[at] = weight;
    });
    for (int i = 0; i < count; ++i)
    {
        DezAMatrix accumulated = start;
        double weight = 0.0;
        for (size_t e = i > 0 ? ends[static_cast<size_t>(i) - 1] : 0; e < ends[static_cast<size_t>(i)]; ++e)
        {
            const double entryWeightValue = entryWeight[e];
            DezAMatrix w = clusterMatrix[static_cast<size_t>(entryCluster[e])];
            MatrixScale(w, entryWeightValue);
            if (mode == DezCluster::eAdditive)
            {
                // Blends the cluster's matrix with the identity: a weight of 0.25 gives a quarter
                // of the matrix plus 0.75 on the diagonal. The product below depends on cluster
                // order, which the sort preserves.
                MatrixAddToDiagonal(w, 1.0 - entryWeightValue);
                accumulated = w * accumulated;
                weight = 1.0;
            }
            else
            {
                MatrixAdd(accumulated, w);
                weight += entryWeightValue;
            }
        }
        // Points without entries keep their position, and a weight sum of zero never reaches the
        // division below.
        if (weight == 0.0)
            continue;
        const DezVector4 point = points[i];
        // The summed matrix carries the total weight. Normalising divides it out, so weights 1 and
        // 3 act as 0.25 and 0.75; in the total-one mode a sum of 0.75 is filled up with 0.25 of
        // the unmoved point.
        DezVector4 moved = accumulated.MultT(point);
        if (mode == DezCluster::eNormalize)
            moved = moved / weight;
        else if (mode == DezCluster::eTotalOne)
            moved = moved + point * (1.0 - weight);
        points[i] = moved;
    }
}

} // namespace diviva
