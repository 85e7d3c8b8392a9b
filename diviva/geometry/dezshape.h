// DezShape: a blend-shape target, a geometry holding target positions of the base
// geometry's control points (all of them, or those listed by index).
#pragma once

#include "diviva/geometry/dezgeometrybase.h"

namespace diviva
{

class DezBlendShapeChannel;
class DezGeometry;

class DezShape : public DezGeometryBase
{
    DEZ_OBJECT_DECLARE(DezShape, DezGeometryBase)

public:
    DezPropertyT<bool> LegacyStyle;
    DezPropertyT<bool> AbsoluteMode;

    EType GetAttributeType() const override { return eShape; }
    /// {"Shape"}.
    DezStringList GetTypeFlags() const override;

    void SetLegacyStyle(bool legacy);
    void SetAbsoluteMode(bool absolute);
    bool IsLegacyStyle() const;
    /// False whenever the shape is legacy style.
    bool IsAbsoluteMode() const;

    /// The channel the shape is a target of; null when none.
    DezBlendShapeChannel* GetBlendShapeChannel() const;
    /// Joins the channel (no full weight is given); null leaves every channel.
    bool SetBlendShapeChannel(DezBlendShapeChannel* channel);
    /// The geometry of the blend shape of the shape's channel; null when any link is missing.
    DezGeometry* GetBaseGeometry() const;

    /// Base-geometry index of each of the shape's points (may be empty: all points).
    int GetControlPointIndicesCount() const { return mControlPointIndices.GetCount(); }
    int* GetControlPointIndices() const { return mControlPointIndices.GetArray(); }
    void SetControlPointIndicesCount(int count) { mControlPointIndices.Resize(count); }
    /// Appends an index (negative ones are ignored); adds no control point.
    void AddControlPointIndex(int index);
    /// Frees the index list; the channel link stays.
    void Reset();

    void Compact() override;
    /// Geometry and indices; the copy joins the source's channel unless made by a clone.
    DezObject& Copy(const DezObject& source) override;
    DezObject* Clone(ECloneType type, DezObject* container = nullptr, void* cloneSet = nullptr) const override;

protected:
    void ConstructProperties(bool forceSet) override;

private:
    DezArray<int> mControlPointIndices;
};

} // namespace diviva
