// Geometry fix-ups a DEZ 6 scene gets once every section is read: trim regions,
// subdivisions, shape weights moved onto their channels and layered-texture alphas.
#include "diviva/fileio/dez6/dezreaderdez6impl.h"
#include "diviva/fileio/dezkit/dezgeometryreading.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezmesh.h"
#include "diviva/geometry/dezshape.h"
#include "diviva/geometry/dezsubdiv.h"
#include "diviva/objects/dezcriteria.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

/// The node's attribute at the index when it is a mesh, else null.
DezMesh* Dez6FixupMeshAt(DezNode& node, int index)
{
    DezNodeAttribute* attribute = node.GetNodeAttributeByIndex(index);
    return attribute && attribute->Is<DezMesh>() ? static_cast<DezMesh*>(attribute) : nullptr;
}

} // namespace

void DezReaderDez6_Impl::RebuildTrimRegions(DezScene& scene)
{
    DezRebuildTrimRegions(scene);
}

void DezReaderDez6_Impl::SetSubdivision(DezScene& scene)
{
    // A subdivision's node carries it first, then its base mesh and, last, its finest
    // mesh; a subdivision without node or an attribute there that is no mesh is left as is.
    const DezCriteria criteria = DezCriteria::ObjectType(DezSubDiv::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(criteria); i < n; ++i)
    {
        auto* subdiv = static_cast<DezSubDiv*>(scene.GetSrcObject(criteria, i));
        DezNode* node = subdiv->GetNode(0);
        if (!node)
            continue;
        if (DezMesh* base = Dez6FixupMeshAt(*node, 1))
            subdiv->SetBaseMesh(base);
        const int count = node->GetNodeAttributeCount();
        if (count > 2)
            if (DezMesh* finest = Dez6FixupMeshAt(*node, count - 1))
                subdiv->SetFinestMesh(finest);
    }
}

void DezReaderDez6_Impl::ConvertShapeDeformProperty(DezScene& scene)
{
    const DezCriteria criteria = DezCriteria::ObjectType(DezGeometry::ClassId);
    for (int i = 0, n = scene.GetSrcObjectCount(criteria); i < n; ++i)
    {
        auto* geometry = static_cast<DezGeometry*>(scene.GetSrcObject(criteria, i));
        for (int d = 0; d < geometry->GetDeformerCount(DezDeformer::eBlendShape); ++d)
        {
            auto* blend = static_cast<DezBlendShape*>(geometry->GetDeformer(d, DezDeformer::eBlendShape));
            for (int c = 0; blend && c < blend->GetBlendShapeChannelCount(); ++c)
            {
                DezBlendShapeChannel* channel = blend->GetBlendShapeChannel(c);
                if (DezShape* shape = channel ? channel->GetTargetShape(0) : nullptr)
                    DezMoveShapeProperty(scene, *shape, *channel, *geometry, true);
            }
        }
    }
}

void DezReaderDez6_Impl::RebuildLayeredTextureAlphas(DezScene& scene)
{
    DezTakeLayeredTextureAlphas(scene);
}

} // namespace diviva
