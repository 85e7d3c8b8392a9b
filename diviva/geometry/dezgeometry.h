// DezGeometry: the geometry that deformers, blend-shape targets and a pivot attach to.
//
// Deformers are source objects of the geometry (in connection order) of the
// deformer classes; target shapes are reached through the blend shapes' channels
// by one running index: blend shapes in order, their channels in order, their
// targets in order. The deformer classes are met here through their class records
// and connections only (see dezgeometry.cpp).
#pragma once

#include "diviva/geometry/dezgeometrybase.h"
#include "diviva/math/dezaffinematrix.h"

namespace diviva
{

class DezStatus;

/// The kinds of deformer a geometry tells apart.
namespace DezDeformerKind
{
enum EDeformerType : int
{
    eUnknown = 0,
    eSkin = 1,
    eBlendShape = 2,
    eVertexCache = 3
};

/// The kind of a deformer object by its class; eUnknown for anything else.
EDeformerType TypeOf(const DezObject* deformer);
} // namespace DezDeformerKind

class DezGeometry : public DezGeometryBase
{
    DEZ_OBJECT_DECLARE(DezGeometry, DezGeometryBase)

public:
    using EDeformerType = DezDeformerKind::EDeformerType;

    // Deformers.
    /// Connects a deformer; its index, or -1 for null, a non-deformer or a refusal.
    int AddDeformer(DezObject* deformer);
    int GetDeformerCount() const;
    /// Deformers of the type (all of them for eUnknown).
    int GetDeformerCount(EDeformerType type) const;
    /// The deformer at `index`; null with eIndexOutOfRange.
    DezObject* GetDeformer(int index, DezStatus* status = nullptr) const;
    /// The index-th deformer of the type; null with eFailure "Cannot retrieve deformer".
    DezObject* GetDeformer(int index, EDeformerType type, DezStatus* status = nullptr) const;
    /// Disconnects the deformer at `index` and returns it (not destroyed).
    DezObject* RemoveDeformer(int index, DezStatus* status = nullptr);

    // Target shapes of the blend shapes.
    /// Number of target shapes over all channels of all blend shapes.
    int GetShapeCount() const;
    /// Target count of one channel; -1 with eIndexOutOfRange.
    int GetShapeCount(int blendShape, int channel, DezStatus* status = nullptr) const;
    /// A target shape; null with eIndexOutOfRange.
    DezGeometryBase* GetShape(int blendShape, int channel, int shape, DezStatus* status = nullptr) const;
    /// The target shape at a running shape index; null out of range.
    DezGeometryBase* GetShape(int runningIndex) const;
    /// Sets the channel's "DeformPercent"; nothing for a missing channel.
    void SetDefaultShape(DezObject* channel, double percent);
    void SetDefaultShape(int blendShape, int channel, double percent);
    /// The channel's "DeformPercent"; 0 for a missing channel.
    double GetDefaultShape(DezObject* channel) const;
    double GetDefaultShape(int blendShape, int channel) const;
    /// Disconnects every blend shape (not destroyed); other deformers stay.
    void ClearShape();

    // Pivot.
    /// The pivot, or the identity when none is stored.
    DezAMatrix& GetPivot(DezAMatrix& matrix) const;
    /// Stores the pivot (allocating it on first use).
    void SetPivot(DezAMatrix& matrix);
    /// Takes the source's pivot; allocates none for an identity when this has none.
    void CopyPivot(const DezGeometry* source);
    /// Bakes the pivot into the points, the equal-sized targets and layer 0's normals.
    void ApplyPivot();

    // Weighted maps.
    /// The first weighted map connected as a source; null when none.
    DezObject* GetSourceGeometryWeightedMap();
    int GetDestinationGeometryWeightedMapCount() const;
    DezObject* GetDestinationGeometryWeightedMap(int index);

    // Copying.
    /// Replaces the deformers by deep clones of the source's.
    void CopyDeformers(const DezGeometry* source);
    DezObject& Copy(const DezObject& source) override;
    /// A deep clone carries clones of the deformers (each once).
    DezObject* Clone(ECloneType type, DezObject* container = nullptr, void* cloneSet = nullptr) const override;

protected:
    ~DezGeometry() override;
    void Construct(const DezObject* from) override;
    void Destruct(bool recursive) override;

private:
    /// The channel of a blend shape; null when either is missing.
    DezObject* GetChannel(int blendShape, int channel) const;
    /// Adds a deformer's clone; destroys a clone that cannot be added.
    void AddDeformerClone(DezObject* clone);

    DezAMatrix* mPivot = nullptr;
};

} // namespace diviva
