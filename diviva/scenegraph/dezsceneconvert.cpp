/*
 * Keeps a whole-scene conversion from changing shared objects twice: both functions record what
 * they have met in the caller's Visited sets, so one Visited has to serve all nodes of one
 * conversion call.
 */
#include "diviva/scenegraph/dezsceneconvertimpl.h"

#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva::sceneconvert
{

bool FirstVisitOfAttribute(DezNode* node, Visited& visited)
{
    const DezNodeAttribute* attribute = node ? node->GetNodeAttribute() : nullptr;
    return attribute && visited.mAttributes.insert(attribute).second;
}

void PremultiplyNewClusters(DezNode* node, const DezAMatrix& m, Visited& visited)
{
    DezGeometry* geometry = node ? node->GetGeometry() : nullptr;
    if (!geometry)
        return;
    DezAMatrix value;
    for (int s = 0, skins = geometry->GetDeformerCount(DezDeformer::eSkin); s < skins; ++s)
    {
        auto* skin = static_cast<DezSkin*>(geometry->GetDeformer(s, DezDeformer::eSkin));
        for (int c = 0, clusters = skin ? skin->GetClusterCount() : 0; c < clusters; ++c)
        {
            DezCluster* cluster = skin->GetCluster(c);
            // The insert marks the cluster before it is changed, so one that comes up again,
            // through another skin or a second node with the same geometry, is skipped and gets m
            // once rather than m * m.
            if (!cluster || !visited.mClusters.insert(cluster).second)
                continue;
            cluster->SetTransformMatrix(m * cluster->GetTransformMatrix(value));
            cluster->SetTransformLinkMatrix(m * cluster->GetTransformLinkMatrix(value));
            cluster->SetTransformAssociateModelMatrix(m * cluster->GetTransformAssociateModelMatrix(value));
        }
    }
}

} // namespace diviva::sceneconvert
