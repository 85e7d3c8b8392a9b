// DezLimitsUtilities: a node's translation, rotation and scaling limits read and
// written as one unit, in the vocabulary of older files: an automatic switch (the
// limit is inactive), an enable switch (any minimum or maximum bit), a default, a
// rotation type and a rotation axis. It works on the node's transform limits and its
// source pivot set and owns nothing.
#pragma once

#include "diviva/math/dezmath.h"

namespace diviva
{

class DezNode;
class DezLimits;

class DezLimitsUtilities
{
public:
    /// Which limits an operation addresses; any other value addresses nothing.
    enum EType : int
    {
        eTranslation = 0,
        eRotation = 1,
        eScaling = 2
    };

    /// Stored as the source set's rotation order: spheric XYZ or XYZ.
    enum ERotationType : int
    {
        eRotationTypeSpheric = 0,
        eRotationTypeEuler = 1
    };

    /// Binds the node (not owned); axis length 1.0.
    explicit DezLimitsUtilities(DezNode* node) : mNode(node) {}

    /// Limits inactive when automatic; a non-automatic rotation also limits only in rotation space.
    void SetAuto(EType type, bool automatic);
    /// Whether the limits are inactive; true for another type.
    bool GetAuto(EType type) const;
    /// Sets or clears all six minimum and maximum bits unless they already agree with `enable`.
    void SetEnable(EType type, bool enable);
    /// Any minimum or maximum bit set; false for another type.
    bool GetEnable(EType type) const;
    /// Translation, scaling: minimum and maximum; rotation: the source pre-rotation.
    void SetDefault(EType type, DezVector4 value);
    /// Translation, scaling: the minimum with w 1; rotation: the source pre-rotation; else zeros.
    DezVector4 GetDefault(EType type) const;
    void SetMin(EType type, DezVector4 value);
    void SetMax(EType type, DezVector4 value);
    /// The minimum or maximum with w 1; zeros for another type.
    DezVector4 GetMin(EType type) const;
    DezVector4 GetMax(EType type) const;
    /// Spheric XYZ for eRotationTypeSpheric, XYZ for any other value.
    void SetRotationType(ERotationType type);
    ERotationType GetRotationType() const;
    /// 1 for a spheric rotation order, else 0.
    int GetRotationClampType() const;
    /// The source post-rotation.
    void SetRotationAxis(DezVector4 axis);
    DezVector4 GetRotationAxis() const;
    void SetAxisLength(double length) { mAxisLength = length; }
    double GetAxisLength() const { return mAxisLength; }

    /// The node's farthest geometry control point; (0, 0, 0, 1) without geometry or points.
    DezVector4 GetEndSite(DezNode* node) const;
    /// Where the node's bone ends: the longest child translation of the node's own kind,
    /// else the longest of all children, else the end site.
    DezVector4 GetEndPointTranslation(DezNode* node) const;
    /// Sets every automatic limit of the bound node from the pose of `node`.
    void UpdateAutomatic(DezNode* node);

    DezNode* mNode;
    double mAxisLength = 1.0;

private:
    DezLimits* Limits(EType type) const;
};

} // namespace diviva
