// Deformer fields the DEZ readers read alike: cluster matrices, modes, indices and
// weights, and the "Link" fields of a geometry block that make a skin of clusters.
#include "diviva/cache/dezvertexcachedeformer.h"
#include "diviva/fileio/dezkit/dezgeometryreading.h"
#include "diviva/fileio/dezkit/dezreaderrecords.h"
#include "diviva/fileio/dezcontainer/dezio.h"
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

// Case is ignored, and any other token, an empty one included, gives eNormalize, the same mode a
// cluster without the field gets.
DezCluster::ELinkMode LinkMode(const DezString& token)
{
    if (token.CompareNoCase("Additive") == 0)
        return DezCluster::eAdditive;
    if (token.CompareNoCase("Total1") == 0)
        return DezCluster::eTotalOne;
    return DezCluster::eNormalize;
}

} // namespace

// The two modes differ only for a short field. With 12 values, zero filling makes the last four 0,
// 0, 0, 0, while the other mode keeps the identity's 0, 0, 0, 1.
bool DezReadMatrixField(DezIO& io, const char* field, bool zeroFilled, DezAMatrix& matrix)
{
    // Set before the field is looked up, so that callers can multiply with the matrix even when
    // the field is missing.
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
        // An empty array (0) or one that cannot be inflated (-1) leaves the identity. The cap of
        // 16 keeps a longer field from writing past the matrix.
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
        // Both strings are consecutive values of one field, so the id has to be read before the
        // data.
        const DezString id(io.FieldReadC());
        const DezString data(io.FieldReadC());
        cluster.SetUserData(id.Buffer(), data.Buffer());
        io.FieldReadEnd();
    }
}

// The number of indices decides everything: weights are read only when there is at least one
// index, and exactly as many as there are indices.
template <class Owner> void DezReadIndicesAndWeights(DezIO& io, Owner& owner, const char* weights)
{
    if (!io.FieldReadBegin("Indexes"))
        return;
    // This one call also makes the room for the weights, which are later written for n entries
    // without sizing the owner again.
    auto room = [&owner](int count) -> int* {
        owner.SetControlPointIWCount(count);
        return owner.GetControlPointIndices();
    };
    const int n = std::max(DezReadValuesInto<int>(io, room), 0);
    // The callback may already have set a count before the array failed to inflate, so the owner
    // is emptied explicitly.
    if (n == 0)
        owner.SetControlPointIWCount(0);
    io.FieldReadEnd();
    if (n > 0 && io.FieldReadBegin(weights))
    {
        // The branch not taken is not instantiated, so each owner needs only its own weight
        // accessor. With five indices and three weights, the last two weights become 0.
        if constexpr (std::is_same_v<Owner, DezSkin>)
            DezReadValuesZeroFilled(io, n, owner.GetControlPointBlendWeights());
        else
            DezReadValuesZeroFilled(io, n, owner.GetControlPointWeights());
        io.FieldReadEnd();
    }
}

// The template's body is visible only in this source file, so another owner type needs its own
// line here to link.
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

// The link has to be read before anything is stored, because the cluster takes products with it.
// If the link moves by 5 along an axis and the transform by -2, the stored transform moves by 3.
// Without "TransformLink" the link is the identity and the transform is stored as read.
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
            // This "Transform" belongs to the associate model, so it is read only while that block
            // is open.
            if (DezReadMatrixField(io, "Transform", true, model))
                cluster.SetTransformAssociateModelMatrix(link * model);
            io.FieldReadBlockEnd();
        }
        io.FieldReadEnd();
    }
    DezReadTransformParent(io, cluster);
}

void DezReadGeometryLinks(DezIO& io, DezManager& manager, DezGeometry& geometry)
{
    DezSkin* skin = nullptr;
    // Each call has to move on to the next "Link" of the block; the loop ends when there is none.
    while (io.FieldReadBegin("Link"))
    {
        DezCluster* cluster = DezCluster::Create(&manager, "");
        DezReadLink(io, *cluster);
        // The skin is made with the first link, so a geometry without links gets none. Once it
        // exists, the count is not asked again and the later clusters join it.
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

// Unlike DezReadClusterFields, this takes the followed node's name from the field's own value
// first. A link without a block sets nothing but that name.
void DezReadLink(DezIO& io, DezCluster& cluster)
{
    cluster.mLinkName = io.FieldReadC();
    if (!io.FieldReadBlockBegin())
        return;
    DezReadClusterModeAndUserData(io, cluster);
    DezReadIndicesAndWeights(io, cluster, "Weights");
    DezAMatrix transform, link, model;
    // A short "Transform" keeps the identity's remaining values here, while a short
    // "TransformLink" is filled with zeros.
    DezReadMatrixField(io, "Transform", false, transform);
    // Without the field the cluster's own link matrix is fetched instead, so the products below
    // use the link the cluster really holds.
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
            // Without this field the cluster's associate model matrix is not touched, though the
            // model's name has been stored.
            if (DezReadMatrixField(io, "Transform", false, model))
                cluster.SetTransformAssociateModelMatrix(link * model);
            io.FieldReadBlockEnd();
        }
        io.FieldReadEnd();
    }
    DezReadTransformParent(io, cluster);
    io.FieldReadBlockEnd();
}

} // namespace diviva
