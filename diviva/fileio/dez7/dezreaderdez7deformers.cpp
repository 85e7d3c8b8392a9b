// Deformer records of a DEZ 7 read: skins, clusters, blend shapes and their
// channels, and the cluster links older files keep inside a geometry block.
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/fileio/dez7/dezreaderdez7geometry.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
#include "diviva/fileio/dez7/dezreaderrecords.h"
#include "diviva/fileio/dezio.h"
#include "diviva/geometry/dezblendshape.h"
#include "diviva/geometry/dezgeometry.h"
#include "diviva/geometry/dezgeometryweightedmap.h"
#include "diviva/geometry/dezskin.h"
#include "diviva/geometry/dezweightedmapping.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezmanager.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

namespace diviva
{

namespace
{

DezCluster::ELinkMode LinkMode(const DezString& token)
{
    if (token.CompareNoCase("Additive") == 0)
        return DezCluster::eAdditive;
    if (token.CompareNoCase("Total1") == 0)
        return DezCluster::eTotalOne;
    return DezCluster::eNormalize;
}

} // namespace

bool DezReadMatrixField(DezIO& io, const char* field, bool zeroFilled, DezAMatrix& matrix)
{
    matrix.SetIdentity();
    if (!io.FieldReadBegin(field))
        return false;
    if (zeroFilled)
        DezReadValuesZeroFilled(io, 16, static_cast<double*>(matrix));
    else
    {
        // Values the field holds replace the identity's; a short field keeps the rest.
        std::vector<double> values;
        auto room = [&values](int n) -> double* {
            values.resize(size_t(n));
            return values.data();
        };
        const int n = DezReadValuesInto<double>(io, room);
        if (n > 0)
            std::copy_n(values.data(), std::min(n, 16), static_cast<double*>(matrix));
    }
    io.FieldReadEnd();
    return true;
}

void DezReadClusterModeAndUserData(DezIO& io, DezCluster& cluster)
{
    cluster.SetLinkMode(DezCluster::eNormalize);
    if (io.FieldReadBegin("Mode"))
    {
        cluster.SetLinkMode(LinkMode(DezString(io.FieldReadC())));
        io.FieldReadEnd();
    }
    if (io.FieldReadBegin("UserData"))
    {
        const DezString id(io.FieldReadC());
        const DezString data(io.FieldReadC());
        cluster.SetUserData(id.Buffer(), data.Buffer());
        io.FieldReadEnd();
    }
}

template <class Owner> void DezReadIndicesAndWeights(DezIO& io, Owner& owner, const char* weights)
{
    if (!io.FieldReadBegin("Indexes"))
        return;
    auto room = [&owner](int count) -> int* {
        owner.SetControlPointIWCount(count);
        return owner.GetControlPointIndices();
    };
    const int n = std::max(DezReadValuesInto<int>(io, room), 0);
    if (n == 0)
        owner.SetControlPointIWCount(0);
    io.FieldReadEnd();
    if (n > 0 && io.FieldReadBegin(weights))
    {
        if constexpr (std::is_same_v<Owner, DezSkin>)
            DezReadValuesZeroFilled(io, n, owner.GetControlPointBlendWeights());
        else
            DezReadValuesZeroFilled(io, n, owner.GetControlPointWeights());
        io.FieldReadEnd();
    }
}

template void DezReadIndicesAndWeights<DezSkin>(DezIO& io, DezSkin& owner, const char* weights);
template void DezReadIndicesAndWeights<DezCluster>(DezIO& io, DezCluster& owner, const char* weights);

void DezReadTransformParent(DezIO& io, DezCluster& cluster)
{
    if (!io.FieldReadBegin("TransformParent"))
        return;
    DezAMatrix parent;
    DezReadValuesZeroFilled(io, 16, static_cast<double*>(parent));
    cluster.SetTransformParentMatrix(parent);
    io.FieldReadEnd();
}

void DezReadClusterFields(DezIO& io, DezCluster& cluster)
{
    DezReadClusterModeAndUserData(io, cluster);
    DezReadIndicesAndWeights(io, cluster, "Weights");
    DezAMatrix transform, link, model;
    DezReadMatrixField(io, "Transform", true, transform);
    DezReadMatrixField(io, "TransformLink", true, link);
    cluster.SetTransformMatrix(link * transform);
    cluster.SetTransformLinkMatrix(link);
    if (io.FieldReadBegin("AssociateModel"))
    {
        if (io.FieldReadBlockBegin())
        {
            if (DezReadMatrixField(io, "Transform", true, model))
                cluster.SetTransformAssociateModelMatrix(link * model);
            io.FieldReadBlockEnd();
        }
        io.FieldReadEnd();
    }
    DezReadTransformParent(io, cluster);
}

bool DezReaderDez7_Impl::ReadSkin(DezSkin& skin)
{
    const int version = mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&skin);
    if (mIO->FieldReadBegin("Link_DeformAcuracy"))
    {
        skin.SetDeformAccuracy(mIO->FieldReadD());
        mIO->FieldReadEnd();
    }
    if (version <= 100)
        return true;
    skin.SetSkinningType(DezSkin::eRigid);
    if (mIO->FieldReadBegin("SkinningType"))
    {
        const DezString type(mIO->FieldReadC());
        if (type.CompareNoCase("Linear") == 0)
            skin.SetSkinningType(DezSkin::eLinear);
        else if (type.CompareNoCase("DualQuaternion") == 0)
            skin.SetSkinningType(DezSkin::eDualQuaternion);
        else if (type.CompareNoCase("Blend") == 0)
            skin.SetSkinningType(DezSkin::eBlend);
        mIO->FieldReadEnd();
    }
    if (skin.GetSkinningType() == DezSkin::eBlend)
        DezReadIndicesAndWeights(*mIO, skin, "BlendWeights");
    return true;
}

bool DezReaderDez7_Impl::ReadCluster(DezCluster& cluster)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&cluster);
    DezReadClusterFields(*mIO, cluster);
    return true;
}

bool DezReaderDez7_Impl::ReadBlendShape(DezBlendShape& blendShape)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&blendShape);
    return true;
}

bool DezReaderDez7_Impl::ReadBlendShapeChannel(DezBlendShapeChannel& channel)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&channel);
    if (mIO->FieldReadBegin("FullWeights"))
    {
        int m = 0;
        const double* weights = mIO->FieldReadArrayD(m);
        m = weights && m > 0 ? m : 0;
        channel.SetFullWeightsCount(m);
        std::copy_n(weights, m, channel.GetTargetShapeFullWeights());
        mIO->FieldReadEnd();
    }
    return true;
}

bool DezReaderDez7_Impl::ReadGeometryLinks(DezGeometryBase& base)
{
    if (!GetOption("Import|AdvOptGrp|FileFormat|Dez|Link", true) || !base.Is<DezGeometry>())
        return true;
    DezReadGeometryLinks(*mIO, *mManager, static_cast<DezGeometry&>(base));
    return true;
}

void DezReadGeometryLinks(DezIO& io, DezManager& manager, DezGeometry& geometry)
{
    DezSkin* skin = nullptr;
    while (io.FieldReadBegin("Link"))
    {
        DezCluster* cluster = DezCluster::Create(&manager, "");
        DezReadLink(io, *cluster);
        if (!skin && geometry.GetDeformerCount(DezDeformer::eSkin) == 0)
        {
            skin = DezSkin::Create(&manager, "");
            geometry.AddDeformer(skin);
        }
        if (skin)
            skin->AddCluster(cluster);
        io.FieldReadEnd();
    }
}

void DezReadLink(DezIO& io, DezCluster& cluster)
{
    cluster.mLinkName = io.FieldReadC();
    if (!io.FieldReadBlockBegin())
        return;
    DezReadClusterModeAndUserData(io, cluster);
    DezReadIndicesAndWeights(io, cluster, "Weights");
    DezAMatrix transform, link, model;
    DezReadMatrixField(io, "Transform", false, transform);
    if (DezReadMatrixField(io, "TransformLink", true, link))
        cluster.SetTransformLinkMatrix(link);
    else
        cluster.GetTransformLinkMatrix(link);
    cluster.SetTransformMatrix(link * transform);
    if (io.FieldReadBegin("AssociateModel"))
    {
        cluster.mAssociateModelName = io.FieldReadC();
        if (io.FieldReadBlockBegin())
        {
            if (DezReadMatrixField(io, "Transform", false, model))
                cluster.SetTransformAssociateModelMatrix(link * model);
            io.FieldReadBlockEnd();
        }
        io.FieldReadEnd();
    }
    DezReadTransformParent(io, cluster);
    io.FieldReadBlockEnd();
}

bool DezReaderDez7_Impl::ReadVertexCacheDeformer(DezVertexCacheDeformer& deformer)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&deformer);
    return true;
}

bool DezReaderDez7_Impl::ReadGeometryWeightedMap(DezGeometryWeightedMap& map)
{
    return DezReadGeometryWeightedMap(*mIO, map);
}

} // namespace diviva
