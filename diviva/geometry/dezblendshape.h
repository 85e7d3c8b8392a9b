// DezBlendShape and DezBlendShapeChannel: morph targets of a geometry. A blend shape
// is a deformer of its base geometry; its channels each carry an animatable deform
// percentage and ordered target shapes with the full weight at which each is reached.
#pragma once

#include "diviva/geometry/dezdeformer.h"

namespace diviva
{

class DezBlendShapeChannel;
class DezGeometry;
class DezShape;

class DezBlendShape : public DezDeformer
{
    DEZ_OBJECT_DECLARE(DezBlendShape, DezDeformer)

public:
    EDeformerType GetDeformerType() const override { return eBlendShape; }
    /// {"Deformer"}.
    DezStringList GetTypeFlags() const override;

    DezGeometry* GetGeometry() const;
    bool SetGeometry(DezGeometry* geometry);

    /// Connects the channel; false for null or a refused connection.
    bool AddBlendShapeChannel(DezBlendShapeChannel* channel);
    /// Disconnects the channel; it, or null when it was not one.
    DezBlendShapeChannel* RemoveBlendShapeChannel(DezBlendShapeChannel* channel);
    int GetBlendShapeChannelCount() const;
    DezBlendShapeChannel* GetBlendShapeChannel(int index) const;
    /// Disconnects every channel (they stay alive).
    void Reset();

    /// Properties and copies of the source's channels (the geometry link is not copied).
    DezObject& Copy(const DezObject& source) override;
    DezObject* Clone(ECloneType type, DezObject* container = nullptr, void* cloneSet = nullptr) const override;
};

class DezBlendShapeChannel : public DezSubDeformer
{
    DEZ_OBJECT_DECLARE(DezBlendShapeChannel, DezSubDeformer)

public:
    /// How far the channel is applied, in percent (animatable).
    DezPropertyT<double> DeformPercent;

    ESubDeformerType GetSubDeformerType() const override { return eBlendShapeChannel; }
    /// {"SubDeformer"}.
    DezStringList GetTypeFlags() const override;

    DezBlendShape* GetBlendShapeDeformer() const;
    bool SetBlendShapeDeformer(DezBlendShape* blendShape);

    /// Connects the target and appends its full weight (in call order; the weight is
    /// kept only when the shape is connected).
    bool AddTargetShape(DezShape* shape, double fullWeight = 100.0);
    /// Disconnects the target and drops its full weight; the shape, or null when it was none.
    DezShape* RemoveTargetShape(DezShape* shape);
    int GetTargetShapeCount() const;
    DezShape* GetTargetShape(int index) const;
    /// Position among the targets; -1 when not one (null included).
    int GetTargetShapeIndex(DezShape* shape) const;
    /// The full weights, in target order; null when there is none.
    double* GetTargetShapeFullWeights() const { return mShapeFullWeights.GetArray(); }
    /// Number of full weights (readers size the list apart from the targets).
    int GetTargetShapeFullWeightsCount() const { return mShapeFullWeights.GetCount(); }
    /// Sizes the full-weight list (new entries 0.0; negative counts are ignored).
    void SetFullWeightsCount(int count) { mShapeFullWeights.Resize(count); }
    /// Percentage 0, no full weight, every target disconnected (they stay alive).
    void Reset();

    /// Percentage, copies of the source's targets and its full weights.
    DezObject& Copy(const DezObject& source) override;
    DezObject* Clone(ECloneType type, DezObject* container = nullptr, void* cloneSet = nullptr) const override;

protected:
    void Construct(const DezObject* from) override;
    void ConstructProperties(bool forceSet) override;

private:
    DezArray<double> mShapeFullWeights;
};

} // namespace diviva
