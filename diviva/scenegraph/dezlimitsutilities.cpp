/*
 * Translates between an older description of limits and the limits and source pivot set of one
 * bound node. Most calls fetch the matching DezLimits through Limits and do nothing, or return a
 * neutral value, when there is none. Rotation is split: its default is the pre-rotation, its axis
 * the post-rotation and its type the rotation order, while its minimum and maximum stay in the
 * limits. UpdateAutomatic ties these together by measuring a posed node, finding where its bone
 * ends and writing the result through the same setters.
 */
#include "diviva/scenegraph/dezlimitsutilities.h"

#include <cmath>

#include "diviva/geometry/dezgeometry.h"
#include "diviva/scenegraph/dezmarker.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezskeleton.h"

namespace diviva
{

namespace
{

// Limits hold three components and callers expect four, so w is filled with 1 on the way out and
// dropped by Xyz on the way in.
DezVector4 WithW1(const DezDouble3& v)
{
    return DezVector4(v[0], v[1], v[2], 1.0);
}

DezDouble3 Xyz(const DezVector4& v)
{
    return DezDouble3(v[0], v[1], v[2]);
}

double Length3(const DezVector4& v)
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// A zero vector stays zero instead of dividing by zero. The result has w 0 because it is a
// direction: (0, 3, 4) has length 5 and gives (0, 0.6, 0.8).
DezVector4 Normalized3(const DezVector4& v)
{
    const double len = Length3(v);
    return len > 0.0 ? DezVector4(v[0] / len, v[1] / len, v[2] / len, 0.0) : DezVector4(0, 0, 0, 0);
}

// The rotation part of a global transform with unit rows.
DezAMatrix UnitRotation(const DezAMatrix& m)
{
    // Dividing out the row lengths removes scaling. For perpendicular axes the transpose is then
    // the inverse, which UpdateAutomatic relies on.
    DezAMatrix r;
    for (int i = 0; i < 3; ++i)
        r.SetRow(i, Normalized3(m.GetRow(i)));
    return r;
}

} // namespace

// Returns a pointer into the bound node, so callers write straight to its limits and must not free
// it. Null means no node or an unlisted type.
DezLimits* DezLimitsUtilities::Limits(EType type) const
{
    if (!mNode)
        return nullptr;
    switch (type)
    {
    case eTranslation:
        return &mNode->GetTranslationLimits();
    case eRotation:
        return &mNode->GetRotationLimits();
    case eScaling:
        return &mNode->GetScalingLimits();
    }
    return nullptr;
}

void DezLimitsUtilities::SetAuto(EType type, bool automatic)
{
    DezLimits* limits = Limits(type);
    if (!limits)
        return;
    limits->SetActive(!automatic);
    // An active rotation limit uses the rotation space for limiting only. Going back to automatic
    // leaves this flag unchanged.
    if (type == eRotation && !automatic)
        mNode->SetUseRotationSpaceForLimitOnly(DezNode::eSourcePivot, true);
}

bool DezLimitsUtilities::GetAuto(EType type) const
{
    const DezLimits* limits = Limits(type);
    return limits ? !limits->GetActive() : true;
}

void DezLimitsUtilities::SetEnable(EType type, bool enable)
{
    DezLimits* limits = Limits(type);
    // Compares against any bit, so a partial set survives enabling: with only the X minimum on,
    // enabling changes nothing, while disabling clears all six.
    if (!limits || limits->GetAnyMinMaxActive() == enable)
        return;
    limits->SetMinActive(enable, enable, enable);
    limits->SetMaxActive(enable, enable, enable);
}

bool DezLimitsUtilities::GetEnable(EType type) const
{
    const DezLimits* limits = Limits(type);
    return limits && limits->GetAnyMinMaxActive();
}

void DezLimitsUtilities::SetDefault(EType type, DezVector4 value)
{
    if (type == eRotation)
    {
        // For rotation the minimum and maximum are left alone; they are set separately through
        // SetMin and SetMax.
        if (mNode)
            mNode->SetPreRotation(DezNode::eSourcePivot, value);
        return;
    }
    if (DezLimits* limits = Limits(type))
    {
        // Both ends get the same value, which pins the channel and lets GetDefault read it back
        // from the minimum. Any earlier range is overwritten.
        limits->SetMin(Xyz(value));
        limits->SetMax(Xyz(value));
    }
}

DezVector4 DezLimitsUtilities::GetDefault(EType type) const
{
    if (type == eRotation)
        return mNode ? mNode->GetPreRotation(DezNode::eSourcePivot) : DezVector4(0, 0, 0, 0);
    const DezLimits* limits = Limits(type);
    return limits ? WithW1(limits->GetMin()) : DezVector4(0, 0, 0, 0);
}

void DezLimitsUtilities::SetMin(EType type, DezVector4 value)
{
    if (DezLimits* limits = Limits(type))
        limits->SetMin(Xyz(value));
}

void DezLimitsUtilities::SetMax(EType type, DezVector4 value)
{
    if (DezLimits* limits = Limits(type))
        limits->SetMax(Xyz(value));
}

DezVector4 DezLimitsUtilities::GetMin(EType type) const
{
    const DezLimits* limits = Limits(type);
    return limits ? WithW1(limits->GetMin()) : DezVector4(0, 0, 0, 0);
}

DezVector4 DezLimitsUtilities::GetMax(EType type) const
{
    const DezLimits* limits = Limits(type);
    return limits ? WithW1(limits->GetMax()) : DezVector4(0, 0, 0, 0);
}

void DezLimitsUtilities::SetRotationType(ERotationType type)
{
    if (mNode)
        mNode->SetRotationOrder(DezNode::eSourcePivot,
                                type == eRotationTypeSpheric ? DezEuler::eOrderSphericXYZ : DezEuler::eOrderXYZ);
}

DezLimitsUtilities::ERotationType DezLimitsUtilities::GetRotationType() const
{
    // The two numberings run opposite ways: clamp type 1 is spheric, but eRotationTypeSpheric is
    // 0, so convert through this comparison and not by a cast.
    return GetRotationClampType() == 1 ? eRotationTypeSpheric : eRotationTypeEuler;
}

int DezLimitsUtilities::GetRotationClampType() const
{
    if (!mNode)
        return 0;
    // Starts as XYZ, the order that counts as not spheric.
    DezEuler::EOrder order = DezEuler::eOrderXYZ;
    mNode->GetRotationOrder(DezNode::eSourcePivot, order);
    return order == DezEuler::eOrderSphericXYZ ? 1 : 0;
}

void DezLimitsUtilities::SetRotationAxis(DezVector4 axis)
{
    if (mNode)
        mNode->SetPostRotation(DezNode::eSourcePivot, axis);
}

DezVector4 DezLimitsUtilities::GetRotationAxis() const
{
    return mNode ? mNode->GetPostRotation(DezNode::eSourcePivot) : DezVector4(0, 0, 0, 0);
}

DezVector4 DezLimitsUtilities::GetEndSite(DezNode* node) const
{
    DezGeometry* geometry = node ? node->GetGeometry() : nullptr;
    const int count = geometry ? geometry->GetControlPointsCount() : 0;
    const DezVector4* points = count > 0 ? geometry->GetControlPoints() : nullptr;
    if (!points)
        return DezVector4(0, 0, 0, 1);
    DezVector4 best(0, 0, 0, 0);
    double bestLength = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double length = Length3(points[i]);
        // Strictly greater, so the first of equally distant points wins. When all points lie at
        // the origin the result is all zeros, including w.
        if (length > bestLength)
        {
            bestLength = length;
            best = points[i];
        }
    }
    return best;
}

DezVector4 DezLimitsUtilities::GetEndPointTranslation(DezNode* node) const
{
    if (!node)
        return DezVector4(0, 0, 0, 1);
    enum Group
    {
        kNoAttribute,
        kMarker,
        kSkeleton,
        kRootSkeleton,
        kOther,
        kGroupCount
    };
    // The group a node falls into by its default attribute.
    const auto groupOf = [](DezNode* n) -> int
    {
        if (!n->GetNodeAttribute())
            return kNoAttribute;
        if (n->GetMarker())
            return kMarker;
        if (const DezSkeleton* skeleton = n->GetSkeleton())
            return skeleton->GetSkeletonType() == DezSkeleton::eRoot ? kRootSkeleton : kSkeleton;
        return kOther;
    };
    // One slot for each group plus a last one for all children together, at index kGroupCount.
    DezVector4 best[kGroupCount + 1];
    double bestLength[kGroupCount + 1] = {};
    const int all = kGroupCount;
    for (int i = 0, n = node->GetChildCount(); i < n; ++i)
    {
        DezNode* child = node->GetChild(i);
        const DezVector4 t = child->EvaluateLocalTranslation(DezTimeInfinite, DezNode::eSourcePivot);
        const double length = Length3(t);
        // Each child competes twice, in its own group and in the overall slot. A child with no
        // offset never wins, so a best length of 0 means that nothing usable was found.
        for (int g : {groupOf(child), all})
            if (length > bestLength[g])
            {
                bestLength[g] = length;
                best[g] = t;
            }
    }
    const int own = groupOf(node);
    // Children of the node's own kind come first even when shorter: for a skeleton node with a
    // marker at distance 10 and a skeleton child at distance 4, the child at 4 is the end. The
    // mixed group kOther says nothing about kinship, so it goes straight to the overall longest.
    if (own != kOther && bestLength[own] > 0.0)
        return best[own];
    if (bestLength[all] > 0.0)
        return best[all];
    return GetEndSite(node);
}

// Reads the pose from the given node and writes to the bound one, which may be different nodes. A
// parent is required because the default rotation is measured against it. Limits that are active
// are left untouched.
void DezLimitsUtilities::UpdateAutomatic(DezNode* node)
{
    if (!node || !node->GetParent() || !mNode)
        return;
    const bool translationAuto = !mNode->GetTranslationLimits().GetActive();
    const bool rotationAuto = !mNode->GetRotationLimits().GetActive();
    const bool scalingAuto = !mNode->GetScalingLimits().GetActive();
    if (translationAuto)
    {
        const DezVector4 t = node->EvaluateLocalTranslation();
        SetMin(eTranslation, t);
        SetMax(eTranslation, t);
    }
    if (rotationAuto)
    {
        const DezAMatrix global = node->EvaluateGlobalTransform();
        const DezAMatrix parentGlobal = node->GetParent()->EvaluateGlobalTransform();
        const DezAMatrix nodeRotation = UnitRotation(global);
        const DezAMatrix parentRotation = UnitRotation(parentGlobal);
        const DezVector4 end = GetEndPointTranslation(node);
        const double endLength = Length3(end);
        // Without an end point the node's own axes are used, so the rotation axis comes out as no
        // rotation.
        DezAMatrix orientation = nodeRotation;
        if (endLength > 0.0)
        {
            // The end-point direction in world space becomes the first axis; the node's
            // second axis, made orthogonal to it, the second (its third when parallel).
            const DezVector4 e = Normalized3(end);
            // Turns the local end direction into world space as a weighted sum of the node's axes.
            const DezVector4 first = Normalized3(nodeRotation.GetRow(0) * e[0] + nodeRotation.GetRow(1) * e[1] +
                                                 nodeRotation.GetRow(2) * e[2]);
            DezVector4 second = nodeRotation.GetRow(1);
            // Removes the part that lies along the first axis, leaving what is perpendicular to
            // it.
            second = second - first * first.DotProduct(second);
            // Nearly nothing is left when the bone runs along the second axis. With an unrotated
            // node and an end at (0, 2, 0), first is (0, 1, 0), the remainder is zero, the third
            // axis (0, 0, 1) steps in and the cross product gives (1, 0, 0).
            if (Length3(second) < 1e-9)
            {
                second = nodeRotation.GetRow(2);
                second = second - first * first.DotProduct(second);
            }
            second = Normalized3(second);
            orientation.SetRow(0, first);
            orientation.SetRow(1, second);
            orientation.SetRow(2, first.CrossProduct(second));
        }
        // Rows are axes in world space, so a rotation relative to R is O * R^T.
        SetDefault(eRotation, (orientation * parentRotation.Transpose()).GetR());
        // Measured against the node itself rather than its parent: how far the bone direction is
        // turned from the node's own axes.
        SetRotationAxis((orientation * nodeRotation.Transpose()).GetR());
        // Kept in this object and not in the node; it is 0 when no end point was found.
        SetAxisLength(endLength);
        // A node placed exactly on its parent gets the spheric type, and one at any distance gets
        // Euler.
        const double distance = Length3(global.GetT() - parentGlobal.GetT());
        SetRotationType(distance > 0.0 ? eRotationTypeEuler : eRotationTypeSpheric);
    }
    if (scalingAuto)
    {
        const DezVector4 s = node->EvaluateLocalScaling();
        SetMin(eScaling, s);
        SetMax(eScaling, s);
    }
}

} // namespace diviva
