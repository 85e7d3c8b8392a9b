#include "diviva/scenegraph/dezsceneconvertimpl.h"

#include <cstring>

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
            if (!cluster || !visited.mClusters.insert(cluster).second)
                continue;
            cluster->SetTransformMatrix(m * cluster->GetTransformMatrix(value));
            cluster->SetTransformLinkMatrix(m * cluster->GetTransformLinkMatrix(value));
            cluster->SetTransformAssociateModelMatrix(m * cluster->GetTransformAssociateModelMatrix(value));
        }
    }
}

DezLimits* LimitsAccess::Limits(int type) const
{
    if (!mNode)
        return nullptr;
    switch (type)
    {
    case 0: return &mNode->GetTranslationLimits();
    case 1: return &mNode->GetRotationLimits();
    case 2: return &mNode->GetScalingLimits();
    default: return nullptr;
    }
}

DezVector4 LimitsAccess::GetMin(int type) const
{
    const DezLimits* limits = Limits(type);
    return limits ? DezVector4(limits->GetMin()) : DezVector4();
}

DezVector4 LimitsAccess::GetMax(int type) const
{
    const DezLimits* limits = Limits(type);
    return limits ? DezVector4(limits->GetMax()) : DezVector4();
}

void LimitsAccess::SetMin(int type, const DezVector4& v) const
{
    if (DezLimits* limits = Limits(type))
        limits->SetMin(DezDouble3(v[0], v[1], v[2]));
}

void LimitsAccess::SetMax(int type, const DezVector4& v) const
{
    if (DezLimits* limits = Limits(type))
        limits->SetMax(DezDouble3(v[0], v[1], v[2]));
}

bool IsInsertedRootNode(const DezNode* node)
{
    const char* name = node ? node->GetName() : nullptr;
    return name && std::strstr(name, "Dez_Root") != nullptr;
}

} // namespace diviva::sceneconvert
