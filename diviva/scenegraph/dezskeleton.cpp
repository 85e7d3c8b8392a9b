/*
 * Implements a bone attribute whose stored type drives its DEZ names, its flags and whether its
 * colour can be set and saved. SetSkeletonType has to run before SetLimbNodeColor, because the
 * colour is refused unless the stored type is limb or limb node. Construct and Copy both go
 * through Reset, so type and is-set flags start from root and unset before anything else is filled
 * in.
 */
#include "diviva/scenegraph/dezskeleton.h"

#include "diviva/objects/dezdatatypes.h"
#include "diviva/scenegraph/deznode.h"

namespace diviva
{

const char* DezSkeleton::sSize = "Size";
const char* DezSkeleton::sLimbLength = "LimbLength";
const double DezSkeleton::sDefaultSize = 100.0;
const double DezSkeleton::sDefaultLimbLength = 1.0;

namespace
{

bool HasLimbColor(DezSkeleton::EType type)
{
    return type == DezSkeleton::eLimb || type == DezSkeleton::eLimbNode;
}

bool IsRootLike(DezSkeleton::EType type)
{
    return type == DezSkeleton::eRoot || type == DezSkeleton::eEffector;
}

} // namespace

DEZ_OBJECT_IMPLEMENT(DezSkeleton)

DezSkeleton::DezSkeleton(DezManager& manager, const char* name) : DezNodeAttribute(manager, name) {}

void DezSkeleton::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    // A clone keeps the property values it was made with.
    Reset(from == nullptr);
}

void DezSkeleton::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    Size.StaticInit(this, sSize, DezDoubleDT, sDefaultSize, forceSet);
    LimbLength.StaticInit(this, sLimbLength, DezDoubleDT, sDefaultLimbLength, forceSet);
    LimbLength.ModifyFlag(DezPropertyFlags::eHidden, true);
}

void DezSkeleton::Reset(bool resetProperties)
{
    // These three go back before the early return, so a clone too starts as an unset root while
    // its property values survive.
    mSkeletonType = eRoot;
    mLimbNodeColorIsSet = false;
    mSkeletonTypeIsSet = false;
    if (!resetProperties)
        return;
    Color.Set(sDefaultColor, true);
    // Matches the root type set above, which carries no limb colour; SetSkeletonType lifts the
    // flag once a limb or limb node is chosen.
    Color.ModifyFlag(DezPropertyFlags::eNotSavable, true);
    Size.Set(sDefaultSize, true);
    LimbLength.Set(sDefaultLimbLength, true);
}

DezObject& DezSkeleton::Copy(const DezObject& other)
{
    if (!Copyable(other))
        return *this;
    Reset();
    ParentClass::Copy(other);
    const DezSkeleton& source = static_cast<const DezSkeleton&>(other);
    // The type must be in place first, since SetLimbNodeColor below tests this object's type and
    // not the source's.
    SetSkeletonType(source.mSkeletonType);
    if (source.mSkeletonType == eLimb)
        LimbLength.Set(source.LimbLength.Get(), true);
    if (HasLimbColor(source.mSkeletonType))
        SetLimbNodeColor(source.GetLimbNodeColor());
    // SetLimbNodeColor has just raised this flag for a limb or limb node; taking the source's flag
    // keeps a colour that was never set reported as unset.
    mLimbNodeColorIsSet = source.mLimbNodeColorIsSet;
    return *this;
}

const char* DezSkeleton::GetTypeName() const
{
    switch (mSkeletonType)
    {
    case eRoot:
    case eEffector:
        return "Root";
    case eLimb:
        return "Limb";
    case eLimbNode:
        return "LimbNode";
    default:
        return "";
    }
}

DezStringList DezSkeleton::GetTypeFlags() const
{
    DezStringList flags;
    if (IsRootLike(mSkeletonType))
    {
        flags.Add("Null");
        flags.Add("Skeleton");
        flags.Add("Root");
    }
    else if (HasLimbColor(mSkeletonType))
    {
        flags.Add("Skeleton");
    }
    return flags;
}

void DezSkeleton::SetSkeletonType(EType type)
{
    mSkeletonType = type;
    mSkeletonTypeIsSet = true;
    // For eLimb the flag becomes false and the colour is saved; for eEffector it becomes true and
    // the colour stays out of files.
    Color.ModifyFlag(DezPropertyFlags::eNotSavable, !HasLimbColor(type));
}

bool DezSkeleton::SetLimbNodeColor(const DezColor& color)
{
    if (!HasLimbColor(mSkeletonType))
        return false;
    Color.Set(DezDouble3(color.mRed, color.mGreen, color.mBlue), true);
    mLimbNodeColorIsSet = true;
    return true;
}

DezColor DezSkeleton::GetLimbNodeColor() const
{
    return DezColor(Color.Get(), 1.0);
}

DezColor DezSkeleton::GetLimbNodeColorDefaultValue() const
{
    return DezColor(sDefaultColor, 1.0);
}

bool DezSkeleton::IsSkeletonRoot() const
{
    // When several nodes share the attribute, the first one alone decides the answer.
    DezNode* node = GetNode(0);
    if (!node)
        return false;
    DezNode* parent = node->GetParent();
    // The stored type is not consulted: a limb below a node without skeleton counts as a root as
    // well.
    return !parent || !parent->GetSkeleton();
}

} // namespace diviva
