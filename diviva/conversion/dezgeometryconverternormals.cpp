// Per-corner normals held per control point: every polygon corner gets a control
// point of its own, and blend-shape targets and skin weights follow the copies.
#include "diviva/conversion/dezgeometryconverter.h"

#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezlayer.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/scenegraph/dezscene.h"

#include <vector>

namespace diviva
{

namespace
{

using E = DezLayerElement;

/// The normal element of the first layer holding one; null when none.
DezLayerElementNormal* FirstNormalElement(DezGeometryBase* geometry)
{
    DezLayer* layer = geometry->GetLayer(0, E::eNormal);
    return layer ? layer->GetNormals() : nullptr;
}

/// Every non-null target shape of every blend shape of the geometry.
std::vector<DezShape*> EmulationTargetShapes(DezGeometry* geometry)
{
    std::vector<DezShape*> shapes;
    for (int d = 0, n = geometry->GetDeformerCount(DezDeformer::eBlendShape); d < n; ++d)
    {
        auto* blend = static_cast<DezBlendShape*>(geometry->GetDeformer(d, DezDeformer::eBlendShape));
        for (int c = 0, channels = blend ? blend->GetBlendShapeChannelCount() : 0; c < channels; ++c)
        {
            DezBlendShapeChannel* channel = blend->GetBlendShapeChannel(c);
            for (int t = 0, targets = channel ? channel->GetTargetShapeCount() : 0; t < targets; ++t)
                if (DezShape* shape = channel->GetTargetShape(t))
                    shapes.push_back(shape);
        }
    }
    return shapes;
}

/// For each old control point, the new points copied from it (compressed rows), from the old index of every new point.
struct CopiesOfPoint
{
    CopiesOfPoint(const int* oldOfNew, int newCount, int oldCount)
        : mStart(static_cast<size_t>(oldCount) + 1, 0), mNew(static_cast<size_t>(newCount))
    {
        for (int j = 0; j < newCount; ++j)
            if (oldOfNew[j] >= 0 && oldOfNew[j] < oldCount)
                ++mStart[size_t(oldOfNew[j]) + 1];
        for (size_t k = 1; k < mStart.size(); ++k)
            mStart[k] += mStart[k - 1];
        std::vector<int> fill(mStart.begin(), mStart.end() - 1);
        for (int j = 0; j < newCount; ++j)
            if (oldOfNew[j] >= 0 && oldOfNew[j] < oldCount)
                mNew[size_t(fill[size_t(oldOfNew[j])]++)] = j;
    }
    /// Calls fn for every new point copied from old point k (none for k out of range).
    template <class Fn> void ForEach(int k, Fn fn) const
    {
        if (k < 0 || static_cast<size_t>(k) + 1 >= mStart.size())
            return;
        for (int i = mStart[size_t(k)]; i < mStart[size_t(k) + 1]; ++i)
            fn(mNew[size_t(i)]);
    }

    std::vector<int> mStart;
    std::vector<int> mNew;
};

/// The skin's clusters replaced by clusters over the new points, each new point weighted as its old point.
void SpreadSkinOverCopies(DezSkin& skin, const CopiesOfPoint& copies, DezManager* manager)
{
    std::vector<DezCluster*> old;
    for (int i = 0, n = skin.GetClusterCount(); i < n; ++i)
        if (DezCluster* cluster = skin.GetCluster(i))
            old.push_back(cluster);
    for (DezCluster* cluster : old)
        skin.RemoveCluster(cluster);
    for (DezCluster* cluster : old)
    {
        DezCluster* fresh = DezCluster::Create(manager, cluster->GetName());
        if (!fresh)
            continue;
        fresh->Copy(*cluster);
        fresh->SetControlPointIWCount(0);
        const int* indices = cluster->GetControlPointIndices();
        const double* weights = cluster->GetControlPointWeights();
        for (int i = 0, n = cluster->GetControlPointIndicesCount(); i < n && indices && weights; ++i)
            copies.ForEach(indices[i], [&](int j) { fresh->AddControlPointIndex(j, weights[i]); });
        if (DezScene* scene = cluster->GetScene())
            scene->ConnectSrcObject(fresh);
        skin.AddCluster(fresh);
        cluster->Destroy();
    }
    // The skin's own blend weights name control points too.
    const int count = skin.GetControlPointIndicesCount();
    if (count > 0 && skin.GetControlPointIndices() && skin.GetControlPointBlendWeights())
    {
        const std::vector<int> indices(skin.GetControlPointIndices(), skin.GetControlPointIndices() + count);
        const std::vector<double> weights(skin.GetControlPointBlendWeights(),
                                          skin.GetControlPointBlendWeights() + count);
        skin.SetControlPointIWCount(0);
        for (int i = 0; i < count; ++i)
            copies.ForEach(indices[size_t(i)], [&](int j) { skin.AddControlPointIndex(j, weights[size_t(i)]); });
    }
}

} // namespace

bool DezGeometryConverter::EmulateNormalsByPolygonVertex(DezMesh* mesh)
{
    if (!mesh)
        return false;
    const int pointCount = mesh->GetControlPointsCount();
    const int corners = mesh->GetPolygonVertexCount();
    DezLayerElementNormal* normals = FirstNormalElement(mesh);
    if (!normals || normals->GetDirectArray().GetCount() != corners)
        return false;
    const std::vector<DezShape*> shapes = EmulationTargetShapes(mesh);
    for (DezShape* shape : shapes)
    {
        DezLayerElementNormal* own = FirstNormalElement(shape);
        if (shape->GetControlPointsCount() != pointCount || !own || own->GetDirectArray().GetCount() != corners)
            return false;
    }

    DezArray<int> vertices;
    vertices.Resize(corners);
    for (int j = 0; j < corners; ++j)
        vertices[j] = mesh->GetPolygonVertices()[j];

    normals->SetMappingMode(E::eByControlPoint);
    DuplicateControlPoints(mesh->mControlPoints, vertices);
    for (DezShape* shape : shapes)
    {
        FirstNormalElement(shape)->SetMappingMode(E::eByControlPoint);
        DuplicateControlPoints(shape->mControlPoints, vertices);
    }

    if (auto* skin = static_cast<DezSkin*>(mesh->GetDeformer(0, DezDeformer::eSkin)))
    {
        // A corner naming no control point carries no weight.
        const CopiesOfPoint copies(vertices.GetArray(), corners, pointCount);
        SpreadSkinOverCopies(*skin, copies, mManager);
    }

    int* own = mesh->GetPolygonVertices();
    for (int j = 0; j < corners; ++j)
        own[j] = j;
    return true;
}

} // namespace diviva
