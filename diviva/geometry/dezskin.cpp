/*
 * Implements the binding of a geometry to bones: a skin holds its clusters as connected source
 * objects, and each cluster holds its bone the same way, while the associate model sits in a
 * reference property. Both classes keep point indices and weights in two parallel arrays, where
 * entry i of one belongs to entry i of the other, so the arrays are resized and appended to
 * together. Copying a skin makes new clusters that share the source's bones. Deep cloning
 * suppresses that step with eCopyCalledByClone and clones the clusters separately.
 */
#include "diviva/geometry/dezskin.h"

#include "diviva/geometry/dezgeometry.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/deznode.h"

namespace diviva
{

DEZ_OBJECT_IMPLEMENT(DezSkin)
DEZ_OBJECT_IMPLEMENT(DezCluster)

// ---- Skin

DezSkin::DezSkin(DezManager& manager, const char* name) : DezDeformer(manager, name) {}

void DezSkin::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mDeformAccuracy = 50.0;
    mSkinningType = eRigid;
}

DezStringList DezSkin::GetTypeFlags() const
{
    return DezDeformerLinks::Flags("Deformer");
}

DezGeometry* DezSkin::GetGeometry() const
{
    return DezDeformerLinks::GetDestination<DezGeometry>(*this);
}

bool DezSkin::SetGeometry(DezGeometry* geometry)
{
    return DezDeformerLinks::SetDestination(*this, GetGeometry(), geometry);
}

bool DezSkin::AddCluster(DezCluster* cluster)
{
    return cluster && ConnectSrcObject(cluster);
}

DezCluster* DezSkin::RemoveCluster(DezCluster* cluster)
{
    // The connection test comes first, so a cluster that is not attached to this skin gives null
    // without a disconnect being tried.
    return cluster && IsConnectedSrcObject(cluster) && DisconnectSrcObject(cluster) ? cluster : nullptr;
}

int DezSkin::GetClusterCount() const
{
    return GetSrcObjectCount<DezCluster>();
}

DezCluster* DezSkin::GetCluster(int index) const
{
    return GetSrcObject<DezCluster>(index);
}

void DezSkin::SetControlPointIWCount(int count)
{
    mControlPointIndices.Resize(count);
    mControlPointBlendWeights.Resize(count);
}

void DezSkin::AddControlPointIndex(int index, double blendWeight)
{
    // Rejecting the index before either Add keeps the two lists the same length.
    if (index < 0)
        return;
    mControlPointIndices.Add(index);
    // Clamps to [0, 1]: a weight of 1.4 is stored as 1.0 and -0.2 as 0.0.
    if (blendWeight <= 0.0)
        blendWeight = 0.0;
    else if (blendWeight >= 1.0)
        blendWeight = 1.0;
    mControlPointBlendWeights.Add(blendWeight);
}

void DezSkin::Compact()
{
    mControlPointIndices.Compact();
    mControlPointBlendWeights.Compact();
    ParentClass::Compact();
}

DezObject& DezSkin::Copy(const DezObject& source)
{
    if (!Copyable(source))
        return *this;
    ParentClass::Copy(source);
    const auto& skin = static_cast<const DezSkin&>(source);
    mDeformAccuracy = skin.mDeformAccuracy;
    mSkinningType = skin.mSkinningType;
    mControlPointIndices = skin.mControlPointIndices;
    mControlPointBlendWeights = skin.mControlPointBlendWeights;
    // A deep clone gets its clusters from Clone after this call; copying them here as well would
    // give it two sets.
    if (GetObjectFlags(eCopyCalledByClone))
        return *this;
    // The copies are added to the clusters already present: a skin with 2 clusters that copies one
    // with 3 ends up with 5, provided each can be created and connected.
    for (int i = 0, n = skin.GetClusterCount(); i < n; ++i)
    {
        DezCluster* cluster = DezCluster::Create(GetDezManager(), "");
        if (!cluster)
            continue;
        cluster->Copy(*skin.GetCluster(i));
        AddCluster(cluster);
    }
    return *this;
}

DezObject* DezSkin::Clone(ECloneType type, DezObject* container, void* cloneSet) const
{
    if (type != eDeepClone)
        return ParentClass::Clone(type, container, cloneSet);
    auto* clone = static_cast<DezSkin*>(DezDeformerLinks::CreateCloneOf(*this, container));
    if (!clone)
        return nullptr;
    clone->SetObjectFlags(eCopyCalledByClone, true);
    clone->Copy(*this);
    clone->SetObjectFlags(eCopyCalledByClone, false);
    // Runs once the flag is lowered. The first callback reads clusters from this skin, the second
    // attaches each copy to the clone, and the same container and clone set are handed on.
    DezDeformerLinks::CloneDependents<DezCluster>(
        GetClusterCount(), [this](int i) { return GetCluster(i); },
        [clone](DezCluster* copy) { clone->AddCluster(copy); }, container, cloneSet);
    return clone;
}

// ---- Cluster

DezCluster::DezCluster(DezManager& manager, const char* name) : DezSubDeformer(manager, name) {}

void DezCluster::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    // Sharing Reset with later callers keeps one definition of a new cluster's state.
    Reset();
}

void DezCluster::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    SrcModelReference.StaticInit(this, "SrcModelReference", DezReferenceObjectDT, nullptr, forceSet);
}

DezStringList DezCluster::GetTypeFlags() const
{
    return DezDeformerLinks::Flags("SubDeformer");
}

void DezCluster::Reset()
{
    mUserDataID = "";
    mUserData = "";
    mLinkMode = eAdditive;
    mTransform = DezMatrix();
    mTransformLink = DezMatrix();
    mTransformAssociateModel = DezMatrix();
    mTransformParent = DezMatrix();
    mIsTransformParentSet = false;
    mControlPointIndices.Clear();
    mControlPointWeights.Clear();
    mLinkName = "";
    mAssociateModelName = "";
    if (DezNode* link = GetLink())
        DisconnectSrcObject(link);
    SrcModelReference.Set(nullptr);
}

void DezCluster::SetLink(const DezNode* node)
{
    // Null does not unlink: both the connection and mLinkName stay as they are. Use Reset to
    // disconnect the link.
    if (!node)
        return;
    ConnectSrcObject(const_cast<DezNode*>(node));
    mLinkName = node->GetName();
}

DezNode* DezCluster::GetLink() const
{
    return GetSrcObject<DezNode>(0);
}

void DezCluster::SetAssociateModel(DezNode* node)
{
    SrcModelReference.Set(node);
    // Unlike SetLink, null is accepted here and clears both the reference and the name.
    mAssociateModelName = node ? node->GetName() : "";
}

DezNode* DezCluster::GetAssociateModel() const
{
    DezObject* model = SrcModelReference.GetSrcObject(0);
    // The property holds a plain DezObject pointer, so the type is tested before the downcast; a
    // model that is not a node reads as null.
    return model && model->Is<DezNode>() ? static_cast<DezNode*>(model) : nullptr;
}

void DezCluster::SetUserData(const char* id, const char* data)
{
    mUserDataID = id ? id : "";
    mUserData = data ? data : "";
}

const char* DezCluster::GetUserData(const char* id) const
{
    // The pointer returned on a match refers to mUserData's own buffer, so don't hold it across a
    // change to the user data.
    return id && mUserDataID.CompareNoCase(id) == 0 ? mUserData.Buffer() : "";
}

void DezCluster::SetTransformParentMatrix(const DezAMatrix& matrix)
{
    mTransformParent = matrix;
    // Lets callers tell a parent matrix that was set from the default one, even when the two are
    // equal.
    mIsTransformParentSet = true;
}

namespace
{

// Translation, rotation and scaling of the stored matrix, recomposed.
DezAMatrix& Recomposed(const DezMatrix& stored, DezAMatrix& out)
{
    // The getters rebuild their result here on each call and leave the stored matrix untouched.
    // Storing a result back therefore replaces the original with its version without shear.
    const DezAMatrix affine(static_cast<const DezDouble4x4&>(stored));
    out.SetTRS(affine.GetT(), affine.GetR(), affine.GetS());
    return out;
}

} // namespace

DezAMatrix& DezCluster::GetTransformMatrix(DezAMatrix& matrix) const
{
    return Recomposed(mTransform, matrix);
}

DezAMatrix& DezCluster::GetTransformLinkMatrix(DezAMatrix& matrix) const
{
    return Recomposed(mTransformLink, matrix);
}

DezAMatrix& DezCluster::GetTransformAssociateModelMatrix(DezAMatrix& matrix) const
{
    return Recomposed(mTransformAssociateModel, matrix);
}

DezAMatrix& DezCluster::GetTransformParentMatrix(DezAMatrix& matrix) const
{
    return Recomposed(mTransformParent, matrix);
}

void DezCluster::SetControlPointIWCount(int count)
{
    mControlPointIndices.Resize(count);
    mControlPointWeights.Resize(count);
}

void DezCluster::AddControlPointIndex(int index, double weight)
{
    if (index < 0)
        return;
    mControlPointIndices.Add(index);
    // The weight is not clamped as the skin's blend weights are: 1.4 stays 1.4.
    mControlPointWeights.Add(weight);
}

DezObject& DezCluster::Copy(const DezObject& source)
{
    if (!Copyable(source))
        return *this;
    // Drops the current link first, because the step below does nothing when the source has no
    // link and the old one would remain.
    Reset();
    ParentClass::Copy(source);
    const auto& cluster = static_cast<const DezCluster&>(source);
    if (DezNode* link = cluster.GetLink())
        SetLink(link);
    SetAssociateModel(cluster.GetAssociateModel());
    SetUserData(cluster.GetUserDataID(), cluster.GetUserData());
    SetLinkMode(cluster.GetLinkMode());
    // Members are assigned directly: the getters would lose shear, and SetTransformParentMatrix
    // would raise its flag even for a source whose parent matrix was never set.
    mTransform = cluster.mTransform;
    mTransformLink = cluster.mTransformLink;
    mTransformAssociateModel = cluster.mTransformAssociateModel;
    mTransformParent = cluster.mTransformParent;
    mIsTransformParentSet = cluster.mIsTransformParentSet;
    mControlPointIndices = cluster.mControlPointIndices;
    mControlPointWeights = cluster.mControlPointWeights;
    return *this;
}

} // namespace diviva
