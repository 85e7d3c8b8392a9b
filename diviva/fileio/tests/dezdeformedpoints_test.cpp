// Skin deformation of points: the points sorted by cluster entry give the bits of a
// matrix kept per point and updated cluster by cluster.
#include "diviva/fileio/dezdeformedpoints.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/objects/dezmanager.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace diviva;

namespace
{

/// The walk the sorted one replaces: a matrix per point, updated in cluster and entry order.
void DeformWithMatrixPerPoint(const DezAMatrix& global, DezMesh* mesh, DezVector4* points)
{
    // The skin must be deformer 0 and hold at least one cluster, as neither pointer is checked.
    // The first cluster's link mode decides for the whole skin.
    auto* skin = static_cast<DezSkin*>(mesh->GetDeformer(0, DezDeformer::eSkin));
    const int count = mesh->GetControlPointsCount();
    const DezCluster::ELinkMode mode = skin->GetCluster(0)->GetLinkMode();
    // Additive mode multiplies matrices onto the default one. The other modes sum them, so their
    // start is scaled to zero.
    DezAMatrix start;
    if (mode != DezCluster::eAdditive)
        MatrixScale(start, 0.0);
    std::vector<DezAMatrix> accumulated(static_cast<size_t>(count), start);
    // Holds the sum of weights per point, and in additive mode just the mark 1.0 for a point that
    // was reached.
    std::vector<double> weights(static_cast<size_t>(count), 0.0);
    for (int c = 0; c < skin->GetClusterCount(); ++c)
    {
        DezCluster* cluster = skin->GetCluster(c);
        // A cluster without a link adds neither matrix nor weight. Point 3 below therefore totals
        // 0.6 + 0.4, without the 0.5 of the unlinked cluster.
        if (!cluster->GetLink())
            continue;
        DezAMatrix x;
        cluster->GetTransformMatrix(x);
        DezAMatrix clusterGlobal = global;
        // Only additive mode looks at the associate model, whose bind matrix and current global
        // matrix then take the place of the mesh's.
        if (mode == DezCluster::eAdditive && cluster->GetAssociateModel())
        {
            cluster->GetTransformAssociateModelMatrix(x);
            clusterGlobal = DezEvaluatedGlobalMatrix(cluster->GetAssociateModel());
        }
        DezAMatrix bindLink;
        cluster->GetTransformLinkMatrix(bindLink);
        // Algebraically this is the inverse of clusterGlobal, times the link's global, times the
        // inverse bind link, times x. The products and inverses keep this grouping because another
        // one would round differently and the comparison is by bits.
        const DezAMatrix k = (DezEvaluatedGlobalMatrix(cluster->GetLink()).Inverse() * clusterGlobal).Inverse() *
                             (bindLink.Inverse() * x);
        for (int j = 0; j < cluster->GetControlPointIndicesCount(); ++j)
        {
            const int index = cluster->GetControlPointIndices()[j];
            const double weight = cluster->GetControlPointWeights()[j];
            if (weight == 0.0 || index < 0 || index >= count)
                continue;
            DezAMatrix w = k;
            MatrixScale(w, weight);
            const size_t i = static_cast<size_t>(index);
            if (mode == DezCluster::eAdditive)
            {
                // Blends k with the identity: weight 0.3 gives 0.3 k plus 0.7 on the diagonal. The
                // new matrix goes on the left, so entry order matters and a point named twice is
                // multiplied twice.
                MatrixAddToDiagonal(w, 1.0 - weight);
                accumulated[i] = w * accumulated[i];
                weights[i] = 1.0;
            }
            else
            {
                // Repeated entries add up in the order met. That order shows in the bits, since
                // 0.1 + 0.2 in doubles is not exactly 0.3.
                MatrixAdd(accumulated[i], w);
                weights[i] += weight;
            }
        }
    }
    for (int i = 0; i < count; ++i)
    {
        // A total of zero leaves the point where it was and keeps the division below from dividing
        // by zero.
        const double weight = weights[static_cast<size_t>(i)];
        if (weight == 0.0)
            continue;
        DezVector4 moved = accumulated[static_cast<size_t>(i)].MultT(points[i]);
        // Point 0 has a total of 0.3 here: normalizing divides the sum by 0.3, while total-one
        // adds 0.7 of the unmoved point. Additive mode needs neither.
        if (mode == DezCluster::eNormalize)
            moved = moved / weight;
        else if (mode == DezCluster::eTotalOne)
            moved = moved + points[i] * (1.0 - weight);
        points[i] = moved;
    }
}

} // namespace

// Every mode, on clusters that overlap, repeat a point, cancel a weight to zero, name
// points out of range or have no link, with turned and moved joints whose products
// round: the sorted walk gives the per-point walk's points bit for bit.
TEST(DezDeformedPoints, SortedClusterEntriesGiveTheBitsOfAMatrixPerPoint)
{
    using Entries = std::vector<std::pair<int, double>>;
    struct Cluster
    {
        bool linked;
        bool associate;
        Entries entries;
    };
    // With eight points, indices 9 and -1 fall out of range. Point 1 totals 1.05, above one, point
    // 4 is named only by the unlinked cluster and point 7 by none, so both stay put.
    const std::vector<Cluster> clusters = {
        {true, false, {{0, 0.3}, {1, 0.7}, {2, 0.1}, {5, 0.45}, {2, 0.2}, {9, 1.0}, {-1, 1.0}}},
        {true, true, {{1, 0.3}, {2, -0.3}, {3, 0.6}, {5, 0.55}, {0, 0.0}}},
        {false, false, {{4, 1.0}, {3, 0.5}}},
        {true, false, {{3, 0.4}, {2, 0.3}, {6, 1.0 / 3.0}, {1, 0.05}}},
    };
    for (DezCluster::ELinkMode mode : {DezCluster::eNormalize, DezCluster::eTotalOne, DezCluster::eAdditive})
    {
        DezManager* manager = DezManager::Create();
        DezScene* scene = DezScene::Create(manager, "s");
        DezMesh* mesh = DezMesh::Create(scene, "m");
        mesh->InitControlPoints(8);
        for (int i = 0; i < 8; ++i)
            mesh->GetControlPoints()[i] = DezVector4(0.1 * i + 1.0 / 7.0, 2.0 - i / 3.0, i * i * 0.37, 1.0);
        DezSkin* skin = DezSkin::Create(scene, "k");
        mesh->AddDeformer(skin);
        int n = 0;
        for (const Cluster& c : clusters)
        {
            DezCluster* cluster = DezCluster::Create(scene, "c");
            cluster->SetLinkMode(mode);
            // Counted before its use, so the divisions by n below start at 1. Unlinked clusters
            // count too, which gives the joints n = 1, 2 and 4.
            ++n;
            if (c.linked)
            {
                DezNode* joint = DezNode::Create(scene, "j");
                scene->GetRootNode()->AddChild(joint);
                joint->LclTranslation.Set(DezDouble3(0.3 * n, -1.7 / n, 2.9));
                joint->LclRotation.Set(DezDouble3(17.0 * n, 31.0, -11.0 * n));
                cluster->SetLink(joint);
                // The bind pose differs from the joint's current transform; were they to match,
                // the deformation could cancel out and hide differences.
                cluster->SetTransformLinkMatrix(
                    DezAMatrix(DezVector4(1.0 / n, 0.5, 0.25), DezVector4(5.0 * n, 0, 3), DezVector4(1, 1, 1)));
                cluster->SetTransformMatrix(DezAMatrix(DezVector4(0.1, 0.2, 0.3), DezVector4(0, 7, 0), DezVector4(1, 1, 1)));
            }
            if (c.associate)
            {
                DezNode* model = DezNode::Create(scene, "a");
                scene->GetRootNode()->AddChild(model);
                model->LclTranslation.Set(DezDouble3(1.0 / 3.0, 0, 0));
                cluster->SetAssociateModel(model);
                cluster->SetTransformAssociateModelMatrix(
                    DezAMatrix(DezVector4(0, 0.7, 0), DezVector4(0, 0, 13), DezVector4(1, 1, 1)));
            }
            for (auto [index, weight] : c.entries)
                cluster->AddControlPointIndex(index, weight);
            skin->AddCluster(cluster);
        }
        const DezAMatrix global(DezVector4(1.5, -2, 0.25), DezVector4(10, 20, 30), DezVector4(1, 2, 1));
        // Both walks overwrite their points in place, so each gets its own copy and the mesh keeps
        // the originals for the last check.
        std::vector<DezVector4> sorted(mesh->GetControlPoints(), mesh->GetControlPoints() + 8);
        std::vector<DezVector4> perPoint = sorted;
        ComputeLinkDeformation(global, mesh, sorted.data(), DezEvaluatedGlobalMatrix);
        DeformWithMatrixPerPoint(global, mesh, perPoint.data());
        // Comparing bytes allows no tolerance and even tells 0.0 from -0.0.
        EXPECT_EQ(std::memcmp(sorted.data(), perPoint.data(), sorted.size() * sizeof(DezVector4)), 0) << mode;
        // Without this, two walks that both moved nothing would pass as equal.
        EXPECT_NE(std::memcmp(sorted.data(), mesh->GetControlPoints(), sorted.size() * sizeof(DezVector4)), 0)
            << mode << ": the points moved";
        // Comes after the comparisons because the last one still reads the mesh's control points.
        manager->Destroy();
    }
}
