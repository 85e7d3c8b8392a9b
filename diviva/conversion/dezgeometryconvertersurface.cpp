// Tessellation of NURBS and patches: the surface sampled on a regular grid by an
// evaluator, every grid cell cut into two triangles with UVs of their own, and the
// surface's skin and blend shapes carried onto the new mesh (skins through the
// weights of the surface's control points on the grid points, shapes by sampling
// each target with the same evaluator).
#include "diviva/conversion/dezgeometryconverter.h"

#include "diviva/conversion/dezgeometryconverterimpl.h"
#include "diviva/conversion/dezsurfaceevaluator.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezlayerelement.h"
#include "diviva/geometry/dezpatch.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezweightedmapping.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/sceneutils/dezscenecheckutility.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace diviva
{

namespace
{

using E = DezLayerElement;

/// Most grid points one tessellation makes (steps come from files and multiply the
/// spans: a few points and a huge step must not allocate gigabytes).
constexpr uint64_t kMaxGridPoints = uint64_t(1) << 24;

/// The points of a geometry as the evaluator reads them (four doubles each).
double* PointDoubles(const DezGeometryBase& geometry)
{
    DezVector4* points = geometry.GetControlPoints();
    return points ? &points[0][0] : nullptr;
}

/// Whether the geometry holds the whole u x v grid the evaluator will read.
bool HoldsGrid(const DezGeometryBase& geometry, int u, int v)
{
    return u > 0 && v > 0 && static_cast<long long>(u) * v <= geometry.GetControlPointsCount();
}

/// Frees an evaluator on every return path.
struct EvaluatorDeleter
{
    void operator()(DezSurfaceEvaluator* evaluator) const { evaluator->Destroy(); }
};
using EvaluatorPtr = std::unique_ptr<DezSurfaceEvaluator, EvaluatorDeleter>;

/// An evaluator set up for a surface, with the buffers it reads.
struct SurfaceSampler
{
    EvaluatorPtr evaluator;
    int uCount = 0, vCount = 0;
    std::vector<double> weights, scratch;
};

/// The NURBS evaluator for the NURBS's orders, forms, steps (times the factor), points, knots and weights.
bool SetUpNurbs(SurfaceSampler& sampler, const DezNurbs& nurbs, int factor)
{
    if (!HoldsGrid(nurbs, nurbs.GetUCount(), nurbs.GetVCount()))
        return false;
    KDEZNURBSurfaceEvaluator* evaluator = DezNurbsSurfaceEvaluatorCreate(nurbs.GetUOrder(), nurbs.GetVOrder());
    sampler.evaluator.reset(evaluator);
    sampler.uCount = nurbs.GetUCount();
    sampler.vCount = nurbs.GetVCount();
    evaluator->SetEvaluationModeU(nurbs.GetUType() != DezNurbs::eOpen ? 1 : 0);
    evaluator->SetEvaluationModeV(nurbs.GetVType() != DezNurbs::eOpen ? 1 : 0);
    evaluator->SetEvaluationStepU(static_cast<unsigned>(std::max(nurbs.GetUStep(), 0) * factor));
    evaluator->SetEvaluationStepV(static_cast<unsigned>(std::max(nurbs.GetVStep(), 0) * factor));
    evaluator->SetSourceArray(PointDoubles(nurbs), static_cast<unsigned>(sampler.uCount),
                              static_cast<unsigned>(sampler.vCount));
    // The evaluator reads no more knots than the vectors hold.
    evaluator->SetAuxSourceArray(1, nurbs.GetUKnotVector());
    evaluator->SetKnotCountU(static_cast<unsigned>(std::max(nurbs.GetUKnotCount(), 0)));
    evaluator->SetAuxSourceArray(2, nurbs.GetVKnotVector());
    evaluator->SetKnotCountV(static_cast<unsigned>(std::max(nurbs.GetVKnotCount(), 0)));
    const int points = nurbs.GetControlPointsCount();
    sampler.weights.resize(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i)
        sampler.weights[static_cast<size_t>(i)] = nurbs.GetControlPoints()[i][3];
    evaluator->SetAuxSourceArray(0, sampler.weights.data());
    sampler.scratch.assign(3 * static_cast<size_t>(points), 0.0);
    evaluator->SetAuxSourceArray(5, sampler.scratch.data());
    return true;
}

/// The uniform evaluator for the patch's bases, closed flags, steps (times the factor) and points.
bool SetUpPatch(SurfaceSampler& sampler, const DezPatch& patch, int factor)
{
    if (!HoldsGrid(patch, patch.GetUCount(), patch.GetVCount()))
        return false;
    sampler.evaluator.reset(DezGeneralUniformSurfaceCreate(patch.GetUType(), patch.GetVType()));
    DezSurfaceEvaluator* evaluator = sampler.evaluator.get();
    sampler.uCount = patch.GetUCount();
    sampler.vCount = patch.GetVCount();
    evaluator->SetEvaluationModeU(patch.GetUClosed() ? 1 : 0);
    evaluator->SetEvaluationModeV(patch.GetVClosed() ? 1 : 0);
    evaluator->SetEvaluationStepU(static_cast<unsigned>(std::max(patch.GetUStep(), 0) * factor));
    evaluator->SetEvaluationStepV(static_cast<unsigned>(std::max(patch.GetVStep(), 0) * factor));
    evaluator->SetSourceArray(PointDoubles(patch), static_cast<unsigned>(sampler.uCount),
                              static_cast<unsigned>(sampler.vCount));
    return true;
}

/// Gives the geometry its points and a normal element and points the evaluator's
/// output at the points and at a buffer of normals (W 1), which StoreNormals copies
/// into the element once evaluated: a locked array may move when locked again.
void PrepareGrid(DezGeometryBase& geometry, DezSurfaceEvaluator& evaluator, int points, std::vector<double>& normals)
{
    geometry.InitControlPoints(points);
    geometry.InitNormals();
    evaluator.SetDestinationArray(PointDoubles(geometry));
    normals.assign(4 * static_cast<size_t>(points), 0.0);
    for (size_t i = 3; i < normals.size(); i += 4)
        normals[i] = 1.0;
    evaluator.SetDestinationNormalArray(normals.data());
    DezGeometryConverter::InitializeWeightInControlPoints(&geometry);
}

/// Writes the evaluated normals into the geometry's normal element.
void StoreNormals(DezGeometryBase& geometry, const std::vector<double>& normals)
{
    DezLayerElementArrayTemplate<DezVector4>* array = nullptr;
    if (!geometry.GetNormals(&array) || !array)
        return;
    std::vector<DezVector4> values(normals.size() / 4);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = DezVector4(&normals[4 * i]);
    geometryconversion::WriteAll(*array, values);
}

/// The surface sampled into a new mesh; its mapping from surface points to mesh points
/// is filled when asked. Null when the surface gives no grid.
DezMesh* Sample(DezGeometryConverter& converter, DezManager* manager, const DezGeometry& surface,
                SurfaceSampler& sampler, std::unique_ptr<DezWeightedMapping>* mapping, bool transfer);

/// The UV element the tessellation writes: channel 14 of the first layer holding UVs, or a new one in layer 0.
DezLayerElementUV* TessellationUVs(DezMesh& mesh)
{
    if (DezLayer* layer = mesh.GetLayer(0, E::eTextureDiffuse, true))
        if (DezLayerElementUV* uvs = layer->GetUVs(E::eTextureDiffuse))
            return uvs;
    DezLayer* first = mesh.GetLayer(0);
    if (!first)
        first = mesh.GetLayer(mesh.CreateLayer());
    DezLayerElementUV* uvs = DezLayerElementUV::Create(&mesh, "");
    first->SetUVs(uvs, E::eTextureDiffuse);
    return uvs;
}

/// For every target shape of the source (blend shape i, channel j), the shape the
/// visitor makes of it is added to the destination at (i, j) with the same full
/// weight; blend shapes and channels the destination lacks are made with the source's names.
template <class F> void TransferTargetShapes(DezManager* manager, const DezGeometry& source, DezGeometry& destination, F&& make)
{
    for (int i = 0, n = source.GetDeformerCount(DezDeformer::eBlendShape); i < n; ++i)
    {
        auto* from = static_cast<DezBlendShape*>(source.GetDeformer(i, DezDeformer::eBlendShape));
        if (!from)
            continue;
        auto* to = i < destination.GetDeformerCount(DezDeformer::eBlendShape)
                       ? static_cast<DezBlendShape*>(destination.GetDeformer(i, DezDeformer::eBlendShape))
                       : nullptr;
        if (!to)
        {
            to = DezBlendShape::Create(manager, from->GetName());
            destination.AddDeformer(to);
        }
        for (int j = 0, channels = from->GetBlendShapeChannelCount(); j < channels; ++j)
        {
            DezBlendShapeChannel* channel = from->GetBlendShapeChannel(j);
            if (!channel)
                continue;
            if (j >= to->GetBlendShapeChannelCount())
                to->AddBlendShapeChannel(DezBlendShapeChannel::Create(manager, channel->GetName()));
            const double* fullWeights = channel->GetTargetShapeFullWeights();
            const int weights = channel->GetTargetShapeFullWeightsCount();
            for (int k = 0, shapes = channel->GetTargetShapeCount(); k < shapes; ++k)
            {
                DezShape* shape = channel->GetTargetShape(k);
                DezShape* made = shape ? make(*shape) : nullptr;
                if (made)
                    destination.AddShape(i, j, made, fullWeights && k < weights ? fullWeights[k] : 100.0);
            }
        }
    }
}

/// Divides the weights of every element of the set by the sum of (the absolute values
/// of) its weights, both sides of each link; an element summing to 0 gets weights 0.
/// The same values as the mapping's own Normalize, whose look-up of each link's twin
/// is linear in the twin's links: here every link is visited once per side.
void NormalizeMapping(DezWeightedMapping& mapping, DezWeightedMapping::ESet set, bool absolute)
{
    const DezWeightedMapping::ESet other =
        set == DezWeightedMapping::eSource ? DezWeightedMapping::eDestination : DezWeightedMapping::eSource;
    std::vector<double> sums(static_cast<size_t>(mapping.GetElementCount(set)));
    for (size_t i = 0; i < sums.size(); ++i)
        sums[i] = mapping.GetRelationSum(set, static_cast<int>(i), absolute);
    auto scaled = [absolute](double weight, double sum) {
        if (sum == 0.0)
            return 0.0;
        return absolute ? std::fabs(weight / sum) : weight / sum;
    };
    for (size_t i = 0; i < sums.size(); ++i)
        for (int k = 0, n = mapping.GetRelationCount(set, static_cast<int>(i)); k < n; ++k)
        {
            DezWeightedMapping::Element& link = mapping.GetRelation(set, static_cast<int>(i), k);
            link.mWeight = scaled(link.mWeight, sums[i]);
        }
    for (int j = 0, elements = mapping.GetElementCount(other); j < elements; ++j)
        for (int k = 0, n = mapping.GetRelationCount(other, j); k < n; ++k)
        {
            DezWeightedMapping::Element& link = mapping.GetRelation(other, j, k);
            if (link.mIndex >= 0 && static_cast<size_t>(link.mIndex) < sums.size())
                link.mWeight = scaled(link.mWeight, sums[static_cast<size_t>(link.mIndex)]);
        }
}

/// The weights one cluster reaches per destination point, kept between clusters:
/// only the points touched are reset, so a skin costs one array, not one per cluster.
struct ClusterWeights
{
    std::vector<double> weight;
    std::vector<int> touched;
};

/// Adds to the cluster, in ascending point order, the sum over every path cluster i ->
/// source point s -> destination point d of |a x b|, for the points whose sum is not 0.
void AccumulateCluster(int i, DezWeightedMapping& clusterToSource, DezWeightedMapping& sourceToDestination,
                       DezCluster& cluster, ClusterWeights& scratch)
{
    const size_t points = static_cast<size_t>(sourceToDestination.GetElementCount(DezWeightedMapping::eDestination));
    if (scratch.weight.size() < points)
        scratch.weight.resize(points, 0.0);
    scratch.touched.clear();
    for (int a = 0, n = clusterToSource.GetRelationCount(DezWeightedMapping::eSource, i); a < n; ++a)
    {
        const DezWeightedMapping::Element s = clusterToSource.GetRelation(DezWeightedMapping::eSource, i, a);
        for (int b = 0, m = sourceToDestination.GetRelationCount(DezWeightedMapping::eSource, s.mIndex); b < m; ++b)
        {
            const DezWeightedMapping::Element d =
                sourceToDestination.GetRelation(DezWeightedMapping::eSource, s.mIndex, b);
            if (d.mIndex < 0 || static_cast<size_t>(d.mIndex) >= points)
                continue;
            double& sum = scratch.weight[static_cast<size_t>(d.mIndex)];
            if (sum == 0.0)
                scratch.touched.push_back(d.mIndex);
            sum += std::fabs(s.mWeight * d.mWeight);
        }
    }
    // A point may be listed twice when its sum went back to 0 (terms of 0); once is kept.
    std::sort(scratch.touched.begin(), scratch.touched.end());
    scratch.touched.erase(std::unique(scratch.touched.begin(), scratch.touched.end()), scratch.touched.end());
    for (int point : scratch.touched)
    {
        double& sum = scratch.weight[static_cast<size_t>(point)];
        if (sum != 0.0)
            cluster.AddControlPointIndex(point, sum);
        sum = 0.0;
    }
}

/// The geometry's first skin, or null.
DezSkin* FirstSkin(const DezGeometry& geometry)
{
    return geometry.GetDeformerCount(DezDeformer::eSkin) > 0
               ? static_cast<DezSkin*>(geometry.GetDeformer(0, DezDeformer::eSkin))
               : nullptr;
}

/// Destroys every skin of the destination; the source's first skin, or null.
DezSkin* ReplaceSkins(const DezGeometry& source, DezGeometry& destination)
{
    for (int d = destination.GetDeformerCount(DezDeformer::eSkin); d > 0; --d)
        if (DezDeformer* old = destination.GetDeformer(0, DezDeformer::eSkin))
            old->Destroy();
    return FirstSkin(source);
}

void ListClusters(const DezSkin& skin, DezArray<DezCluster*>& clusters)
{
    for (int c = 0, n = skin.GetClusterCount(); c < n; ++c)
        if (DezCluster* cluster = skin.GetCluster(c))
            clusters.Add(cluster);
}

/// One new cluster per source cluster with its link, associate model, user data, link
/// mode (normalize becoming total-one, the weights being normalized) and matrices; no weights yet.
void MakeClusterShells(DezManager* manager, const DezArray<DezCluster*>& clusters, DezArray<DezCluster*>& converted)
{
    for (int i = 0; i < clusters.GetCount(); ++i)
    {
        const DezCluster& from = *clusters[i];
        DezCluster* cluster = DezCluster::Create(manager, "");
        cluster->SetLink(from.GetLink());
        cluster->SetAssociateModel(from.GetAssociateModel());
        cluster->SetUserData(from.GetUserDataID(), from.GetUserData());
        cluster->SetLinkMode(from.GetLinkMode() == DezCluster::eNormalize ? DezCluster::eTotalOne : from.GetLinkMode());
        DezAMatrix matrix;
        cluster->SetTransformMatrix(from.GetTransformMatrix(matrix));
        cluster->SetTransformLinkMatrix(from.GetTransformLinkMatrix(matrix));
        cluster->SetTransformAssociateModelMatrix(from.GetTransformAssociateModelMatrix(matrix));
        converted.Add(cluster);
    }
}

/// A clone of the skin holding the converted clusters in place of its own copies, added to the destination.
void InstallSkin(const DezSkin& skin, DezGeometry& destination, const DezArray<DezCluster*>& converted)
{
    auto* clone = static_cast<DezSkin*>(skin.Clone(DezObject::eDeepClone));
    for (int c = clone->GetClusterCount(); c > 0; --c)
        if (DezCluster* copy = clone->GetCluster(0))
        {
            clone->RemoveCluster(copy);
            copy->Destroy();
        }
    for (int c = 0; c < converted.GetCount(); ++c)
        clone->AddCluster(converted[c]);
    destination.AddDeformer(clone);
}

/// The skin carried onto the grid as the evaluator hands over the weights of the
/// surface's points on each grid point in turn: the weights of one grid point are
/// normalized, passed through the clusters holding each surface point, and the sums
/// appended to the new clusters. The same values as the mapping-based conversion,
/// without holding the mapping of every grid point at once.
class GridSkinSink final : public DezSurfaceWeightSink
{
public:
    GridSkinSink(const DezArray<DezCluster*>& clusters, int sourceCount, DezArray<DezCluster*>& converted)
        : mConverted(converted), mClustersOf(static_cast<size_t>(std::max(sourceCount, 0))),
          mWeight(static_cast<size_t>(clusters.GetCount()), 0.0), mSeen(static_cast<size_t>(clusters.GetCount()), 0)
    {
        for (int i = 0; i < clusters.GetCount(); ++i)
        {
            const DezCluster* cluster = clusters[i];
            const int* indices = cluster->GetControlPointIndices();
            const double* weights = cluster->GetControlPointWeights();
            for (int k = 0, n = indices && weights ? cluster->GetControlPointIndicesCount() : 0; k < n; ++k)
                if (indices[k] >= 0 && static_cast<size_t>(indices[k]) < mClustersOf.size())
                    mClustersOf[static_cast<size_t>(indices[k])].emplace_back(i, weights[k]);
        }
        if (clusters.GetCount() > 0 && clusters[0]->GetLinkMode() == DezCluster::eNormalize)
            for (auto& links : mClustersOf)
            {
                double sum = 0;
                for (const auto& link : links)
                    sum += std::fabs(link.second);
                for (auto& link : links)
                    link.second = sum != 0.0 ? std::fabs(link.second / sum) : 0.0;
            }
    }

    void Add(int source, int point, double weight) override
    {
        if (point != mPoint)
            Flush();
        mPoint = point;
        mLinks.emplace_back(source, weight);
    }

    /// Hands over the last grid point's sums.
    void Flush()
    {
        double sum = 0;
        for (const auto& link : mLinks)
            sum += std::fabs(link.second);
        if (sum != 0.0)
            for (const auto& [source, weight] : mLinks)
            {
                if (source < 0 || static_cast<size_t>(source) >= mClustersOf.size())
                    continue;
                const double b = std::fabs(weight / sum);
                for (const auto& [cluster, a] : mClustersOf[static_cast<size_t>(source)])
                {
                    if (!mSeen[static_cast<size_t>(cluster)])
                    {
                        mSeen[static_cast<size_t>(cluster)] = 1;
                        mTouched.push_back(cluster);
                    }
                    mWeight[static_cast<size_t>(cluster)] += std::fabs(a * b);
                }
            }
        for (int cluster : mTouched)
        {
            double& total = mWeight[static_cast<size_t>(cluster)];
            if (total != 0.0)
                mConverted[cluster]->AddControlPointIndex(mPoint, total);
            total = 0.0;
            mSeen[static_cast<size_t>(cluster)] = 0;
        }
        mTouched.clear();
        mLinks.clear();
    }

private:
    DezArray<DezCluster*>& mConverted;
    std::vector<std::vector<std::pair<int, double>>> mClustersOf;
    std::vector<double> mWeight;
    std::vector<char> mSeen;
    std::vector<int> mTouched;
    std::vector<std::pair<int, double>> mLinks;
    int mPoint = -1;
};

/// The surface sampled into a new mesh, with (transfer) its shapes sampled and its skin
/// carried over, and (mapping) the weights of its points on the grid points returned.
/// Null when the surface gives no grid.
DezMesh* Sample(DezGeometryConverter& converter, DezManager* manager, const DezGeometry& surface,
                SurfaceSampler& sampler, std::unique_ptr<DezWeightedMapping>* mapping, bool transfer)
{
    DezSurfaceEvaluator& evaluator = *sampler.evaluator;
    const unsigned x = evaluator.GetCurvePointCountX(), y = evaluator.GetCurvePointCountY();
    if (x == 0 || y == 0 || uint64_t(x) * y > kMaxGridPoints)
        return nullptr;
    const int points = static_cast<int>(x * y);
    DezMesh* mesh = converter.CreateMeshFromParametricSurface(&surface);
    std::vector<double> normals;
    PrepareGrid(*mesh, evaluator, points, normals);
    DezSkin* skin = transfer ? ReplaceSkins(surface, *mesh) : nullptr;
    DezArray<DezCluster*> clusters, converted;
    if (skin)
    {
        ListClusters(*skin, clusters);
        MakeClusterShells(manager, clusters, converted);
    }
    if (mapping)
    {
        *mapping = std::make_unique<DezWeightedMapping>(surface.GetControlPointsCount(), points);
        evaluator.EvaluateSurface(mapping->get());
    }
    else if (skin)
    {
        GridSkinSink sink(clusters, surface.GetControlPointsCount(), converted);
        evaluator.EvaluateSurfaceWeights(sink);
        sink.Flush();
    }
    else
        evaluator.EvaluateSurface(nullptr);
    StoreNormals(*mesh, normals);
    if (transfer)
        converter.ConvertShapes(&surface, mesh, &evaluator, sampler.uCount, sampler.vCount);
    if (skin)
        InstallSkin(*skin, *mesh, converted);
    converter.TriangulateContinuousSurface(mesh, &evaluator, x, y, false);
    return mesh;
}

} // namespace

void DezGeometryConverter::InitializeWeightInControlPoints(DezGeometryBase* geometry)
{
    DezVector4* points = geometry ? geometry->GetControlPoints() : nullptr;
    for (int i = 0, n = points ? geometry->GetControlPointsCount() : 0; i < n; ++i)
        points[i][3] = 1.0;
}

void DezGeometryConverter::InitializeWeightInNormals(DezLayerContainer* container)
{
    if (!container)
        return;
    DezLayer* layer = container->GetLayer(0, E::eNormal);
    DezLayerElementNormal* normals = layer ? layer->GetNormals() : nullptr;
    if (!normals)
        return;
    DezLayerElementArrayTemplate<DezVector4>& array = normals->GetDirectArray();
    const int count = array.GetCount();
    if (count <= 0)
        return;
    DezVector4* items = array.GetLocked(static_cast<DezVector4*>(nullptr), DezLayerElementArray::eWriteLock);
    if (!items)
        return;
    for (int i = 0; i < count; ++i)
        items[i][3] = 1.0;
    void* data = items;
    array.Release(&data, DezLayerElementArrayTemplate<DezVector4>::kType);
}

DezMesh* DezGeometryConverter::TriangulateNurbsInternal(const DezNurbs* nurbs)
{
    if (!nurbs || !DezSceneCheckUtility::ValidateObjectData(nurbs))
        return nullptr;
    SurfaceSampler sampler;
    if (!SetUpNurbs(sampler, *nurbs, 1))
        return nullptr;
    return Sample(*this, mManager, *nurbs, sampler, nullptr, true);
}

DezMesh* DezGeometryConverter::TriangulatePatchInternal(const DezPatch* patch)
{
    SurfaceSampler sampler;
    if (!patch || !SetUpPatch(sampler, *patch, 1))
        return nullptr;
    return Sample(*this, mManager, *patch, sampler, nullptr, true);
}

void DezGeometryConverter::TriangulateContinuousSurface(DezMesh* mesh, DezSurfaceEvaluator* evaluator, unsigned x,
                                                        unsigned y, bool flip)
{
    if (!mesh || !evaluator || x < 2 || y < 2)
        return;
    const bool closedU = evaluator->GetEvaluationModeU() == 1, closedV = evaluator->GetEvaluationModeV() == 1;
    const double du = closedU ? x : x - 1.0, dv = closedV ? y : y - 1.0;
    const size_t cellsU = x - 1 + (closedU ? 1 : 0), cellsV = y - 1 + (closedV ? 1 : 0);
    const size_t cells = cellsU * cellsV;

    DezLayerElementUV* uvs = TessellationUVs(*mesh);
    uvs->SetMappingMode(E::eByPolygonVertex);
    uvs->SetReferenceMode(E::eIndexToDirect);
    std::vector<DezVector2> values = geometryconversion::ReadAll(uvs->GetDirectArray());
    const size_t base = values.size();
    values.reserve(base + 4 * cells);
    std::vector<int> corners, uvIndex;
    corners.reserve(6 * cells);
    uvIndex.reserve(6 * cells);

    for (size_t r = 0; r < cellsV; ++r)
        for (size_t c = 0; c < cellsU; ++c)
        {
            const size_t r1 = (r + 1) % y, c1 = (c + 1) % x;
            const int p00 = static_cast<int>(r * x + c), p01 = static_cast<int>(r * x + c1);
            const int p10 = static_cast<int>(r1 * x + c), p11 = static_cast<int>(r1 * x + c1);
            const DezVector2 v00(c / du, r / dv), v01((c + 1) / du, r / dv), v10(c / du, (r + 1) / dv),
                v11((c + 1) / du, (r + 1) / dv);
            // Cells across the U seam list their four values in another order.
            const int at = static_cast<int>(values.size());
            int i00 = at, i01 = at + 1, i10 = at + 2, i11 = at + 3;
            if (c + 1 == x)
            {
                values.insert(values.end(), {v00, v11, v10, v01});
                i11 = at + 1;
                i01 = at + 3;
            }
            else
                values.insert(values.end(), {v00, v01, v10, v11});
            if (!flip)
            {
                corners.insert(corners.end(), {p00, p10, p01, p01, p10, p11});
                uvIndex.insert(uvIndex.end(), {i00, i10, i01, i01, i10, i11});
            }
            else
            {
                corners.insert(corners.end(), {p00, p01, p10, p01, p11, p10});
                uvIndex.insert(uvIndex.end(), {i00, i01, i10, i01, i11, i10});
            }
        }

    // Triangles appended in bulk, as BeginPolygon / AddPolygon would: layer 0's
    // by-polygon material and diffuse texture indices get -1 per triangle.
    const int first = mesh->mPolygonVertices.GetCount();
    const int polygonsBefore = mesh->mPolygons.GetCount();
    const int triangles = static_cast<int>(corners.size() / 3);
    mesh->mPolygons.Resize(polygonsBefore + triangles);
    mesh->mPolygonVertices.Resize(first + static_cast<int>(corners.size()));
    DezMesh::PolygonDef* polygons = mesh->mPolygons.GetArray();
    for (int t = 0; t < triangles; ++t)
        polygons[polygonsBefore + t] = DezMesh::PolygonDef{first + 3 * t, 3, -1};
    std::copy(corners.begin(), corners.end(), mesh->mPolygonVertices.GetArray() + first);
    if (DezLayer* layer = mesh->GetLayer(0))
    {
        DezLayerElement* byPolygon[] = {layer->GetMaterials(), layer->GetTextures(E::eTextureDiffuse)};
        for (DezLayerElement* element : byPolygon)
            if (element && element->GetMappingMode() == E::eByPolygon && element->GetReferenceMode() != E::eDirect)
            {
                auto& indices = element == byPolygon[0] ? layer->GetMaterials()->GetIndexArray()
                                                        : layer->GetTextures(E::eTextureDiffuse)->GetIndexArray();
                geometryconversion::WriteAll(indices, std::vector<int>(static_cast<size_t>(polygonsBefore + triangles), -1));
            }
    }
    geometryconversion::WriteAll(uvs->GetDirectArray(), values);
    std::vector<int> indices = geometryconversion::ReadAll(uvs->GetIndexArray());
    indices.resize(static_cast<size_t>(first), -1);
    indices.insert(indices.end(), uvIndex.begin(), uvIndex.end());
    geometryconversion::WriteAll(uvs->GetIndexArray(), indices);
}

void DezGeometryConverter::ConvertShapes(const DezGeometry* surface, DezGeometry* mesh, DezSurfaceEvaluator* evaluator,
                                         int uCount, int vCount)
{
    if (!surface || !mesh || !evaluator)
        return;
    const unsigned x = evaluator->GetCurvePointCountX(), y = evaluator->GetCurvePointCountY();
    const int points = static_cast<int>(x * y);
    TransferTargetShapes(
        mManager, *surface, *mesh, [&](DezShape& shape) -> DezShape* {
            // A target holding fewer points than the surface's grid is not sampled (it would be read past its end).
            if (!HoldsGrid(shape, uCount, vCount))
                return nullptr;
            evaluator->SetSourceArray(PointDoubles(shape), static_cast<unsigned>(uCount), static_cast<unsigned>(vCount));
            auto* clone = static_cast<DezShape*>(shape.Clone(DezObject::eDeepClone));
            std::vector<double> normals;
            PrepareGrid(*clone, *evaluator, points, normals);
            evaluator->EvaluateSurface(nullptr);
            StoreNormals(*clone, normals);
            return clone;
        });
}

void DezGeometryConverter::ConvertShapes(const DezGeometry* source, DezGeometry* destination,
                                         DezWeightedMapping* mapping)
{
    if (!source || !destination || !mapping)
        return;
    const int points = destination->GetControlPointsCount();
    TransferTargetShapes(mManager, *source, *destination, [&](DezShape& shape) -> DezShape* {
        auto* clone = static_cast<DezShape*>(shape.Clone(DezObject::eDeepClone));
        clone->InitControlPoints(points);
        clone->InitNormals();
        InitializeWeightInControlPoints(clone);
        InitializeWeightInNormals(clone);
        const DezVector4* from = shape.GetControlPoints();
        const int fromCount = from ? shape.GetControlPointsCount() : 0;
        DezVector4* to = clone->GetControlPoints();
        for (int d = 0; d < points && d < mapping->GetElementCount(DezWeightedMapping::eDestination); ++d)
        {
            double sum[3] = {0, 0, 0};
            for (int k = 0, n = mapping->GetRelationCount(DezWeightedMapping::eDestination, d); k < n; ++k)
            {
                const DezWeightedMapping::Element& link = mapping->GetRelation(DezWeightedMapping::eDestination, d, k);
                // A source point the shape does not hold adds nothing.
                if (link.mIndex < 0 || link.mIndex >= fromCount)
                    continue;
                for (int c = 0; c < 3; ++c)
                    sum[c] += link.mWeight * from[link.mIndex][c];
            }
            to[d] = DezVector4(sum[0], sum[1], sum[2], 1.0);
        }
        return clone;
    });
}

void DezGeometryConverter::ConvertClusters(const DezGeometry* source, DezGeometry* destination,
                                           DezWeightedMapping* mapping)
{
    if (!source || !destination)
        return;
    DezSkin* skin = ReplaceSkins(*source, *destination);
    if (!skin || !mapping)
        return;
    DezArray<DezCluster*> clusters, converted;
    ListClusters(*skin, clusters);
    ConvertClusters(clusters, source->GetControlPointsCount(), converted, destination->GetControlPointsCount(),
                    mapping);
    InstallSkin(*skin, *destination, converted);
}

void DezGeometryConverter::ConvertClusters(const DezArray<DezCluster*>& clusters, int sourceCount,
                                           DezArray<DezCluster*>& converted, int destinationCount,
                                           DezWeightedMapping* mapping)
{
    (void)destinationCount;
    if (clusters.GetCount() == 0 || !mapping)
        return;
    NormalizeMapping(*mapping, DezWeightedMapping::eDestination, true);
    DezWeightedMapping clusterToSource(clusters.GetCount(), std::max(sourceCount, 0));
    BuildClusterToSourceMapping(clusters, &clusterToSource);
    if (clusters[0]->GetLinkMode() == DezCluster::eNormalize)
        NormalizeMapping(clusterToSource, DezWeightedMapping::eDestination, true);
    else
        CheckClusterToSourceMapping(&clusterToSource);
    MakeClusterShells(mManager, clusters, converted);
    ClusterWeights scratch;
    for (int i = 0; i < converted.GetCount(); ++i)
        AccumulateCluster(i, clusterToSource, *mapping, *converted[i], scratch);
}

void DezGeometryConverter::BuildClusterToSourceMapping(const DezArray<DezCluster*>& clusters,
                                                       DezWeightedMapping* mapping)
{
    if (!mapping)
        return;
    for (int i = 0; i < clusters.GetCount(); ++i)
    {
        const DezCluster* cluster = clusters[i];
        const int* indices = cluster ? cluster->GetControlPointIndices() : nullptr;
        const double* weights = cluster ? cluster->GetControlPointWeights() : nullptr;
        // Indices outside the source's points (from files) are refused by the mapping: no weight.
        for (int k = 0, n = indices && weights ? cluster->GetControlPointIndicesCount() : 0; k < n; ++k)
            mapping->Add(i, indices[k], weights[k]);
    }
}

void DezGeometryConverter::CheckClusterToSourceMapping(DezWeightedMapping* /*mapping*/)
{
    // Weights of clusters that do not normalize are used as they are: their sums per
    // point are not needed, and nothing is changed.
}

void DezGeometryConverter::ConvertCluster(int i, DezWeightedMapping* clusterToSource,
                                          DezWeightedMapping* sourceToDestination, DezCluster* cluster)
{
    if (!clusterToSource || !sourceToDestination || !cluster)
        return;
    ClusterWeights scratch;
    AccumulateCluster(i, *clusterToSource, *sourceToDestination, *cluster, scratch);
}

bool DezGeometryConverter::AddTriangulatedMeshGeometry(DezNode* node, int factor)
{
    DezGeometry* geometry = node ? node->GetGeometry() : nullptr;
    if (!geometry || factor <= 0)
        return false;
    SurfaceSampler sampler;
    bool ready = false;
    if (geometry->GetAttributeType() == DezNodeAttribute::eNurbs)
        ready = SetUpNurbs(sampler, *static_cast<DezNurbs*>(geometry), factor);
    else if (geometry->GetAttributeType() == DezNodeAttribute::ePatch)
        ready = SetUpPatch(sampler, *static_cast<DezPatch*>(geometry), factor);
    if (!ready)
        return false;
    std::unique_ptr<DezWeightedMapping> mapping;
    DezMesh* mesh = Sample(*this, mManager, *geometry, sampler, &mapping, false);
    if (!mesh)
        return false;
    return AddAlternateGeometry(node, geometry, mesh, mapping.get(), true);
}

} // namespace diviva
