// DezGeometry: the geometry that deformers, blend-shape targets and a pivot attach to.
//
// Deformers are source objects of the geometry (in connection order) of the
// deformer classes; target shapes are reached through the blend shapes' channels
// by one running index: blend shapes in order, their channels in order, their
// targets in order.
#pragma once

#include "diviva/geometry/dezdeformer.h"
#include "diviva/geometry/dezgeometrybase.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/objects/dezstring.h"

namespace diviva
{

class DezAnimCurve;
class DezAnimLayer;
class DezBlendShapeChannel;
class DezGeometryWeightedMap;
class DezShape;
class DezStatus;

class DezGeometry : public DezGeometryBase
{
    DEZ_OBJECT_DECLARE(DezGeometry, DezGeometryBase)

public:
    using EDeformerType = DezDeformer::EDeformerType;

    /// Display mode of a parametric surface (NURBS, patch), kept and written as an
    /// int from 0 (coarsest) to 4; new surfaces take the default.
    enum ESurfaceMode : int
    {
        eSurfaceModeDefault = 4
    };

    // Deformers.
    /// Connects a deformer; its index, or -1 for null or a refusal.
    int AddDeformer(DezDeformer* deformer);
    int GetDeformerCount() const;
    /// Deformers of the type (all of them for eUnknown).
    int GetDeformerCount(EDeformerType type) const;
    /// The deformer at `index`; null with eIndexOutOfRange.
    DezDeformer* GetDeformer(int index, DezStatus* status = nullptr) const;
    /// The index-th deformer of the type; null with eFailure "Cannot retrieve deformer".
    DezDeformer* GetDeformer(int index, EDeformerType type, DezStatus* status = nullptr) const;
    /// Disconnects the deformer at `index` and returns it (not destroyed).
    DezDeformer* RemoveDeformer(int index, DezStatus* status = nullptr);

    // Target shapes of the blend shapes.
    /// Adds a target to a channel of the blend shape of that index (among the
    /// blend shapes); false with eInvalidParameter for a null shape and with
    /// eIndexOutOfRange for a missing blend shape or channel.
    bool AddShape(int blendShape, int channel, DezShape* shape, double percent, DezStatus* status = nullptr);
    /// Number of target shapes over all channels of all blend shapes.
    int GetShapeCount() const;
    /// Target count of one channel; -1 with eIndexOutOfRange.
    int GetShapeCount(int blendShape, int channel, DezStatus* status = nullptr) const;
    /// A target shape; null with eIndexOutOfRange.
    DezShape* GetShape(int blendShape, int channel, int shape, DezStatus* status = nullptr) const;
    /// The target shape at a running shape index; null out of range.
    DezShape* GetShape(int runningIndex) const;
    /// Sets the channel's "DeformPercent"; nothing for a missing channel.
    void SetDefaultShape(DezBlendShapeChannel* channel, double percent);
    void SetDefaultShape(int blendShape, int channel, double percent);
    /// The channel's "DeformPercent"; 0 for a missing channel.
    double GetDefaultShape(DezBlendShapeChannel* channel) const;
    double GetDefaultShape(int blendShape, int channel) const;
    /// Disconnects every blend shape (not destroyed); other deformers stay.
    void ClearShape();

    // Shape channel curves and DEZ 5 shape names.
    /// The curve of the channel's "DeformPercent" in the layer (made when asked);
    /// null with eFailure for a null layer, eIndexOutOfRange for a missing channel.
    DezAnimCurve* GetShapeChannel(int blendShape, int channel, DezAnimLayer* layer, bool createAsNeeded = false,
                                  DezStatus* status = nullptr);
    /// "Shape NN (Shape)" for the running index (numbered from 1); "" for a negative index.
    static DezString CreateShapeChannelName(int shapeIndex);
    /// The name without trailing blanks, ending in " (Shape)".
    static DezString CreateShapeChannelName(DezString name);
    /// True when the property exists; else makes it (animatable double 0) and returns the set's result.
    bool CreateShapeChannelProperties(DezString& name);
    /// Gives the targets their DEZ 5 names and their curve nodes the original names,
    /// remembering the names (nothing without a take name or a node).
    void ConvertShapeNamesToV5Format(DezString takeName);
    void ConvertShapeNamesToV5Format(DezString takeName, int shapeIndex);
    /// Undoes the conversion where the shape's property is animated in the take.
    void RevertShapeNamesToV6Format(DezString takeName);
    void RevertShapeNamesToV6Format(DezString takeName, int shapeIndex);
    /// Joins the second curve node a DEZ 5 file may hold for a shape into the first.
    void CleanShapeChannels(DezAnimLayer* layer);
    void CleanShapeChannel(DezAnimLayer* layer, int shapeIndex);
    /// Forgets the names remembered by the conversion.
    void ClearTemporaryShapeNames();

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
    DezGeometryWeightedMap* GetSourceGeometryWeightedMap();
    int GetDestinationGeometryWeightedMapCount() const;
    DezGeometryWeightedMap* GetDestinationGeometryWeightedMap(int index);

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
    DezBlendShapeChannel* GetChannel(int blendShape, int channel) const;
    /// Adds a deformer's clone; destroys a clone that cannot be added (false then).
    bool AddDeformerClone(DezObject* clone);

    DezAMatrix* mPivot = nullptr;
    /// Every target shape in running-index order.
    void CollectShapes(DezArray<DezShape*>& shapes) const;
    /// The property that animates a shape: the geometry's property of the shape's
    /// name, else its channel's "DeformPercent"; invalid when neither exists.
    DezProperty ShapeProperty(const DezShape* shape) const;
    /// The first layer of the take's stack in the scene of the first node; null when none.
    DezAnimLayer* TakeLayer(const DezString& takeName) const;
    // One shape's step of the name operations, and the walk over every shape.
    using ShapeStep = void (DezGeometry::*)(int shapeIndex, DezShape* shape, DezAnimLayer* layer);
    void ForEachShape(DezAnimLayer* layer, ShapeStep step);
    void ConvertShapeName(int shapeIndex, DezShape* shape, DezAnimLayer* layer);
    void RevertShapeName(int shapeIndex, DezShape* shape, DezAnimLayer* layer);
    void CleanShapeChannelOf(int shapeIndex, DezShape* shape, DezAnimLayer* layer);

    // Names per running shape index, filled by the DEZ 5 conversion.
    DezArray<DezString*> mShapeOriginalNames;
    DezArray<DezString*> mShapeV5Names;
    DezArray<DezString*> mShapeChannelNames;
};

} // namespace diviva
