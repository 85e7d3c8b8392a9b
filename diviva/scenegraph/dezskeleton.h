// DezSkeleton: the node attribute of a bone. Its type marks the node as a skeleton
// root, a limb, a limb node (a joint) or an effector; the DEZ sub-type and type flags
// follow from it. The limb node colour is the attribute's "Color", which is written
// to files only while the type is limb or limb node.
#pragma once

#include "diviva/objects/deztypes.h"
#include "diviva/scenegraph/deznodeattribute.h"

namespace diviva
{

class DezSkeleton : public DezNodeAttribute
{
    DEZ_OBJECT_DECLARE(DezSkeleton, DezNodeAttribute)

public:
    /// What the bone is.
    enum EType : int
    {
        eRoot = 0,
        eLimb = 1,
        eLimbNode = 2,
        eEffector = 3
    };

    /// eSkeleton.
    DezNodeAttribute::EType GetAttributeType() const override { return DezNodeAttribute::eSkeleton; }
    /// "Root" (root, effector), "Limb" or "LimbNode"; "" for any other stored type.
    const char* GetTypeName() const override;
    /// {"Null", "Skeleton", "Root"} (root, effector), {"Skeleton"} (limb, limb node), else empty.
    DezStringList GetTypeFlags() const override;

    /// Stores the type and makes "Color" savable only for a limb or a limb node.
    void SetSkeletonType(EType type);
    EType GetSkeletonType() const { return mSkeletonType; }
    /// SetSkeletonType was called since the last reset.
    bool GetSkeletonTypeIsSet() const { return mSkeletonTypeIsSet; }
    /// eRoot.
    EType GetSkeletonTypeDefaultValue() const { return eRoot; }

    /// For a limb or a limb node: stores red, green and blue into "Color" and returns
    /// true; for any other type false, nothing changed.
    bool SetLimbNodeColor(const DezColor& color);
    /// "Color" with alpha 1, whatever the type.
    DezColor GetLimbNodeColor() const;
    /// SetLimbNodeColor stored a colour since the last reset.
    bool GetLimbNodeColorIsSet() const { return mLimbNodeColorIsSet; }
    /// (0.8, 0.8, 0.8, 1.0).
    DezColor GetLimbNodeColorDefaultValue() const;
    /// 1.0.
    double GetLimbLengthDefaultValue() const { return sDefaultLimbLength; }
    /// 100.0.
    double GetLimbNodeSizeDefaultValue() const { return sDefaultSize; }

    /// The first node carrying the attribute has no parent, or a parent without
    /// skeleton; false when no node carries it.
    bool IsSkeletonRoot() const;

    /// Type root, both is-set flags cleared; with `resetProperties` also "Color",
    /// "Size" and "LimbLength" back to their defaults.
    void Reset(bool resetProperties = true);

    /// Resets, copies the other skeleton's names and properties, then its type,
    /// limb length and limb node colour.
    DezObject& Copy(const DezObject& other) override;

    DezPropertyT<double> Size;
    DezPropertyT<double> LimbLength;

    static const char* sSize;
    static const char* sLimbLength;
    static const double sDefaultSize;
    static const double sDefaultLimbLength;

    EType mSkeletonType = eRoot;
    bool mLimbNodeColorIsSet = false;
    bool mSkeletonTypeIsSet = false;

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;
};

} // namespace diviva
