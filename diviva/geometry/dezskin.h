// DezSkin and DezCluster: a skin binds a geometry's control points to bones; each of
// its clusters names one bone (the link), the points it moves with their weights,
// the bind matrices of the geometry and of the link, and how its weights combine
// with the other clusters' (the link mode).
#pragma once

#include "diviva/geometry/dezdeformer.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezCluster;
class DezGeometry;
class DezNode;

class DezSkin : public DezDeformer
{
    DEZ_OBJECT_DECLARE(DezSkin, DezDeformer)

public:
    /// The skinning method.
    enum EType : int
    {
        eRigid = 0,
        eLinear = 1,
        eDualQuaternion = 2,
        eBlend = 3 ///< per point, linear and dual-quaternion results mixed by the blend weight
    };

    EDeformerType GetDeformerType() const override { return eSkin; }
    /// {"Deformer"}.
    DezStringList GetTypeFlags() const override;

    void SetDeformAccuracy(double accuracy) { mDeformAccuracy = accuracy; }
    double GetDeformAccuracy() const { return mDeformAccuracy; }
    void SetSkinningType(EType type) { mSkinningType = type; }
    EType GetSkinningType() const { return mSkinningType; }

    DezGeometry* GetGeometry() const;
    bool SetGeometry(DezGeometry* geometry);

    /// Connects the cluster; false for null or a refused connection.
    bool AddCluster(DezCluster* cluster);
    /// Disconnects the cluster; it, or null when it was not one.
    DezCluster* RemoveCluster(DezCluster* cluster);
    int GetClusterCount() const;
    DezCluster* GetCluster(int index) const;

    /// The points with a blend weight and their weights (null when empty).
    int GetControlPointIndicesCount() const { return mControlPointIndices.GetCount(); }
    int* GetControlPointIndices() const { return mControlPointIndices.GetArray(); }
    double* GetControlPointBlendWeights() const { return mControlPointBlendWeights.GetArray(); }
    /// Sizes both lists (new entries zero; negative counts are ignored).
    void SetControlPointIWCount(int count);
    /// Appends the index with its blend weight clamped to [0, 1]; negative indices are ignored.
    void AddControlPointIndex(int index, double blendWeight);

    void Compact() override;
    /// Fields, lists and copies of the source's clusters after this skin's own.
    DezObject& Copy(const DezObject& source) override;
    DezObject* Clone(ECloneType type, DezObject* container = nullptr, void* cloneSet = nullptr) const override;

protected:
    void Construct(const DezObject* from) override;

private:
    double mDeformAccuracy = 50.0;
    EType mSkinningType = eRigid;
    DezArray<int> mControlPointIndices;
    DezArray<double> mControlPointBlendWeights;
};

class DezCluster : public DezSubDeformer
{
    DEZ_OBJECT_DECLARE(DezCluster, DezSubDeformer)

public:
    /// How a cluster's weights combine with the other clusters'.
    enum ELinkMode : int
    {
        eNormalize = 0, ///< the weighted sum divided by the point's total weight
        eAdditive = 1,  ///< each transform, blended with identity by its weight, applied in turn
        eTotalOne = 2   ///< the weighted sum; the rest of the weight keeps the undeformed point
    };

    /// The associate model (a reference to a node).
    DezPropertyT<DezObject*> SrcModelReference;

    /// The link name as read from or written to DEZ 5 files.
    DezString mLinkName;
    /// The associate model's name as written to DEZ 5 files.
    DezString mAssociateModelName;

    ESubDeformerType GetSubDeformerType() const override { return eCluster; }
    /// {"SubDeformer"}.
    DezStringList GetTypeFlags() const override;

    /// Back to the state of a new cluster (the first link is disconnected).
    void Reset();

    /// Connects the node as a link (earlier links stay; the first is the link).
    void SetLink(const DezNode* node);
    DezNode* GetLink() const;
    void SetAssociateModel(DezNode* node);
    DezNode* GetAssociateModel() const;

    void SetUserData(const char* id, const char* data);
    const char* GetUserDataID() const { return mUserDataID.Buffer(); }
    const char* GetUserData() const { return mUserData.Buffer(); }
    /// The user data when `id` equals the stored ID ignoring case, else "".
    const char* GetUserData(const char* id) const;

    void SetLinkMode(ELinkMode mode) { mLinkMode = mode; }
    ELinkMode GetLinkMode() const { return mLinkMode; }

    void SetTransformMatrix(const DezAMatrix& matrix) { mTransform = matrix; }
    void SetTransformLinkMatrix(const DezAMatrix& matrix) { mTransformLink = matrix; }
    void SetTransformAssociateModelMatrix(const DezAMatrix& matrix) { mTransformAssociateModel = matrix; }
    void SetTransformParentMatrix(const DezAMatrix& matrix);
    /// The stored matrices rebuilt from their translation, rotation and scaling (shear is lost).
    DezAMatrix& GetTransformMatrix(DezAMatrix& matrix) const;
    DezAMatrix& GetTransformLinkMatrix(DezAMatrix& matrix) const;
    DezAMatrix& GetTransformAssociateModelMatrix(DezAMatrix& matrix) const;
    DezAMatrix& GetTransformParentMatrix(DezAMatrix& matrix) const;
    bool IsTransformParentSet() const { return mIsTransformParentSet; }

    /// The moved points and their weights (null when empty).
    int GetControlPointIndicesCount() const { return mControlPointIndices.GetCount(); }
    int* GetControlPointIndices() const { return mControlPointIndices.GetArray(); }
    double* GetControlPointWeights() const { return mControlPointWeights.GetArray(); }
    /// Sizes both lists (new entries zero; negative counts are ignored).
    void SetControlPointIWCount(int count);
    /// Appends the index with its weight as given; negative indices are ignored.
    void AddControlPointIndex(int index, double weight);

    /// Everything of the source, its matrices exactly; the copy shares the source's link.
    DezObject& Copy(const DezObject& source) override;

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;

private:
    ELinkMode mLinkMode = eAdditive;
    DezString mUserDataID;
    DezString mUserData;
    DezArray<int> mControlPointIndices;
    DezArray<double> mControlPointWeights;
    DezMatrix mTransform;
    DezMatrix mTransformLink;
    DezMatrix mTransformAssociateModel;
    DezMatrix mTransformParent;
    bool mIsTransformParentSet = false;
};

} // namespace diviva
