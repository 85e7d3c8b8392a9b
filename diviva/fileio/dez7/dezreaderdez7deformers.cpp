// Deformer records of a DEZ 7 read: skins, clusters, blend shapes and their
// channels, and the cluster links older files keep inside a geometry block.
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/fileio/dez7/dezreaderdez7impl.h"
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

namespace diviva
{

namespace
{

// A weighted map keeps one slot per source and destination element whether linked or
// not, so its counts are bounded: no geometry this library reads has more control
// points, and a damaged count cannot claim gigabytes.
constexpr int kMaxWeightedMapElements = 1 << 24;

DezCluster::ELinkMode LinkMode(const DezString& token)
{
    if (token.CompareNoCase("Additive") == 0)
        return DezCluster::eAdditive;
    if (token.CompareNoCase("Total1") == 0)
        return DezCluster::eTotalOne;
    return DezCluster::eNormalize;
}

} // namespace

bool DezReaderDez7_Impl::ReadMatrixField(const char* field, bool zeroFilled, DezAMatrix& matrix)
{
    matrix.SetIdentity();
    if (!mIO->FieldReadBegin(field))
        return false;
    if (zeroFilled)
        ReadValueArray(16, static_cast<double*>(matrix));
    else
    {
        // Values the field holds replace the identity's; a short field keeps the rest.
        int n = 0;
        const double* values = mIO->FieldReadArrayD(n);
        if (values && n > 0)
            std::copy_n(values, std::min(n, 16), static_cast<double*>(matrix));
    }
    mIO->FieldReadEnd();
    return true;
}

void DezReaderDez7_Impl::ReadClusterModeAndUserData(DezCluster& cluster)
{
    cluster.SetLinkMode(DezCluster::eNormalize);
    if (mIO->FieldReadBegin("Mode"))
    {
        cluster.SetLinkMode(LinkMode(DezString(mIO->FieldReadC())));
        mIO->FieldReadEnd();
    }
    if (mIO->FieldReadBegin("UserData"))
    {
        const DezString id(mIO->FieldReadC());
        const DezString data(mIO->FieldReadC());
        cluster.SetUserData(id.Buffer(), data.Buffer());
        mIO->FieldReadEnd();
    }
}

/// "Indexes" as an array, copied as they are, then as many weights of `weights`
/// (missing ones 0); the owner is a skin (blend weights) or a cluster.
template <class Owner> void DezReaderDez7_Impl::ReadIndicesAndWeights(Owner& owner, const char* weights)
{
    if (!mIO->FieldReadBegin("Indexes"))
        return;
    auto room = [&owner](int count) -> int* {
        owner.SetControlPointIWCount(count);
        return owner.GetControlPointIndices();
    };
    const int n = std::max(mIO->FieldReadArrayInto<int>(room), 0);
    if (n == 0)
        owner.SetControlPointIWCount(0);
    mIO->FieldReadEnd();
    if (n > 0 && mIO->FieldReadBegin(weights))
    {
        if constexpr (std::is_same_v<Owner, DezSkin>)
            ReadValueArray(n, owner.GetControlPointBlendWeights());
        else
            ReadValueArray(n, owner.GetControlPointWeights());
        mIO->FieldReadEnd();
    }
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
        ReadIndicesAndWeights(skin, "BlendWeights");
    return true;
}

bool DezReaderDez7_Impl::ReadCluster(DezCluster& cluster)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&cluster);
    ReadClusterModeAndUserData(cluster);
    ReadIndicesAndWeights(cluster, "Weights");
    DezAMatrix transform, link, model;
    ReadMatrixField("Transform", true, transform);
    ReadMatrixField("TransformLink", true, link);
    cluster.SetTransformMatrix(link * transform);
    cluster.SetTransformLinkMatrix(link);
    if (mIO->FieldReadBegin("AssociateModel"))
    {
        if (mIO->FieldReadBlockBegin())
        {
            if (ReadMatrixField("Transform", true, model))
                cluster.SetTransformAssociateModelMatrix(link * model);
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    ReadTransformParent(cluster);
    return true;
}

void DezReaderDez7_Impl::ReadTransformParent(DezCluster& cluster)
{
    if (!mIO->FieldReadBegin("TransformParent"))
        return;
    DezAMatrix parent;
    ReadValueArray(16, static_cast<double*>(parent));
    cluster.SetTransformParentMatrix(parent);
    mIO->FieldReadEnd();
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
    auto& geometry = static_cast<DezGeometry&>(base);
    DezSkin* skin = nullptr;
    while (mIO->FieldReadBegin("Link"))
    {
        DezCluster* cluster = DezCluster::Create(mManager, "");
        ReadLink(*cluster);
        if (!skin && geometry.GetDeformerCount(DezDeformer::eSkin) == 0)
        {
            skin = DezSkin::Create(mManager, "");
            geometry.AddDeformer(skin);
        }
        if (skin)
            skin->AddCluster(cluster);
        mIO->FieldReadEnd();
    }
    return true;
}

bool DezReaderDez7_Impl::ReadLink(DezCluster& cluster)
{
    cluster.mLinkName = mIO->FieldReadC();
    if (!mIO->FieldReadBlockBegin())
        return true;
    ReadClusterModeAndUserData(cluster);
    if (mIO->FieldReadBegin("Indexes"))
    {
        // Plain values: the count is what the field holds.
        const int n = std::max(mIO->FieldReadGetCount(), 0);
        cluster.SetControlPointIWCount(n);
        int* indices = cluster.GetControlPointIndices();
        for (int i = 0; i < n; ++i)
            indices[i] = mIO->FieldReadI();
        mIO->FieldReadEnd();
        if (mIO->FieldReadBegin("Weights"))
        {
            double* weights = cluster.GetControlPointWeights();
            const int m = std::min(n, std::max(mIO->FieldReadGetCount(), 0));
            for (int i = 0; i < n; ++i)
                weights[i] = i < m ? mIO->FieldReadD() : 0.0;
            mIO->FieldReadEnd();
        }
    }
    DezAMatrix transform, link, model;
    ReadMatrixField("Transform", false, transform);
    if (ReadMatrixField("TransformLink", true, link))
        cluster.SetTransformLinkMatrix(link);
    else
        cluster.GetTransformLinkMatrix(link);
    cluster.SetTransformMatrix(link * transform);
    if (mIO->FieldReadBegin("AssociateModel"))
    {
        cluster.mAssociateModelName = mIO->FieldReadC();
        if (mIO->FieldReadBlockBegin())
        {
            if (ReadMatrixField("Transform", false, model))
                cluster.SetTransformAssociateModelMatrix(link * model);
            mIO->FieldReadBlockEnd();
        }
        mIO->FieldReadEnd();
    }
    ReadTransformParent(cluster);
    mIO->FieldReadBlockEnd();
    return true;
}

bool DezReaderDez7_Impl::ReadVertexCacheDeformer(DezVertexCacheDeformer& deformer)
{
    mIO->FieldReadI("Version", 100);
    ReadPropertiesAndFlags(&deformer);
    return true;
}

bool DezReaderDez7_Impl::ReadGeometryWeightedMap(DezGeometryWeightedMap& map)
{
    mIO->FieldReadI("PatchVersion", 100);
    const int sources = mIO->FieldReadI("SourceCount", 0);
    if (!mIO->FieldReadBegin("DestinationCount"))
        return false;
    const int destinations = mIO->FieldReadI();
    mIO->FieldReadEnd();
    if (sources <= 0 || destinations <= 0 || sources > kMaxWeightedMapElements ||
        destinations > kMaxWeightedMapElements)
        return false;
    DezWeightedMapping mapping(sources, destinations);
    for (int i = 0; i < sources && mIO->FieldReadBegin("IndexMapping"); ++i)
    {
        // Source index, pair count, then the pairs: no more pairs than the field holds.
        const int source = mIO->FieldReadI();
        const int pairs = std::min(mIO->FieldReadI(), (mIO->FieldReadGetCount() - 2) / 2);
        for (int k = 0; k < pairs; ++k)
        {
            const int destination = mIO->FieldReadI();
            mapping.Add(source, destination, mIO->FieldReadD());
        }
        mIO->FieldReadEnd();
    }
    map.SetValues(&mapping);
    return true;
}

} // namespace diviva
