// DezAnimEvalClassic: the evaluator of the library.
//
// Values are computed over the layers of the current animation stack of the
// evaluator's scene. Muted layers never count. A layer's weight (a percentage) and
// blend mode combine its value with the layers below it; rotations can blend as
// quaternions and scalings by powers and products. A node's local translation,
// rotation and scaling become its global matrix through its parent, inherit type,
// pivots, limits and look-at target.
//
// Every scene makes one for itself ("DivIvaSceneEvaluator") and the manager makes a
// default one on first request ("DivIvaDefaultEvaluator") for objects outside any
// scene. Evaluators are never written to files.
#pragma once

#include <atomic>
#include <cstdint>

#include "diviva/animation/dezanimevaluator.h"
#include "diviva/animation/dezanimlayer.h"

namespace diviva
{

class DezAnimStack;
class DezAnimCurveNode;

/// Scales the rotation angle of the quaternion q (x, y, z, w) by w, in place.
void QWeight(double* q, double w);
/// Spherical interpolation from quaternion a to b at t, into out (may not alias a or b).
void QSlerp(double* out, double* a, double* b, double t);

class DezAnimEvalClassic : public DezAnimEvaluator
{
    DEZ_OBJECT_DECLARE(DezAnimEvalClassic, DezAnimEvaluator)

public:
    /// Simple, rotation and scaling blending of BlendPropertyEvalWithLayer.
    enum EBlendType
    {
        eBlendSimple = 0,
        eBlendRotation = 1,
        eBlendScaling = 2
    };

    void EvaluateNodeTransform(DezNodeEvalState* state, DezNode* node, const DezTime& time,
                               DezNode::EPivotSet pivotSet, bool applyTarget) override;
    void EvaluatePropertyValue(DezPropertyEvalState* state, DezProperty& property,
                               const DezTime& time) override;
    /// True when no layer of the current stack has a member: each node then takes its
    /// static values at every time.
    bool NodeTransformsAreStatic() override;

    /// True when a curve node drives the property in the layer.
    bool HasAnimationCurveNode(DezProperty& property, DezAnimLayer* layer);
    /// Fills the state's local translation, rotation and scaling over the stack's layers.
    void ComputeTRSLocal(DezNodeEvalState* state, DezNode* node, const DezTime& time, DezAnimStack* stack);
    /// Applies one layer to T, R, S: evaluated straight in without blending, blended otherwise.
    void ComputeTRSAnimationLayer(DezNodeEvalState* state, DezNode* node, DezVector4& translation,
                                  DezVector4& rotation, DezVector4& scaling, const DezTime& time,
                                  DezAnimLayer* layer, bool blend);
    /// Blends the value of the property's curve node in the layer into `values`
    /// (blend type: an EBlendType); nothing without a curve node or channels.
    void BlendPropertyEvalWithLayer(double* values, int count, DezProperty& property, DezNodeEvalState* state,
                                    const DezTime& time, DezAnimLayer* layer, int blendType);
    /// Per-component blend of src into dst at weight w.
    void BlendSimple(double* dst, int dstCount, const double* src, int srcCount, double w,
                     DezAnimLayer::EBlendMode mode);
    /// Per-component scaling blend (powers and products, or as BlendSimple).
    void BlendScaling(double* dst, int dstCount, const double* src, int srcCount, double w,
                      DezAnimLayer::EBlendMode mode, DezAnimLayer::EScaleAccumulationMode accumulation);
    /// Rotation blend (as quaternions per layer, or per channel as BlendSimple).
    void BlendRotation(double* dst, int dstCount, const double* src, int srcCount, double w,
                       DezAnimLayer::EBlendMode mode, DezAnimLayer::ERotationAccumulationMode accumulation,
                       int rotationOrder);
    /// Fills the state's global matrix.
    void ComputeGlobalTransform(DezNodeEvalState* state, DezNode* node, const DezTime& time,
                                DezAnimStack* stack, DezNode::EPivotSet pivotSet, bool applyTarget);
    /// Fills the state's local matrix (relative to the parent's global one).
    void ComputeLocalTransform(DezNodeEvalState* state, DezNode* node, const DezTime& time,
                               DezAnimStack* stack, DezNode::EPivotSet pivotSet, bool applyTarget);

    /// The curve nodes of the node's local translation, rotation and scaling in the only
    /// active layer of the current stack (null where a property has none); false when
    /// the stack has not exactly one active layer or the node no evaluator. Such a node
    /// can be sampled through SingleLayerGlobalTransform.
    bool SingleLayerCurveNodes(DezNode* node, DezAnimCurveNode* curveNodes[3]);
    /// The global matrix (source pivots, no target) evaluating the node at the time
    /// gives, from the curve nodes SingleLayerCurveNodes found, under a parent of the
    /// global matrix and local scaling given (parentGlobal null: none); `localScaling`
    /// receives the node's local scaling, which its children's matrices read.
    void SingleLayerGlobalTransform(DezAMatrix& global, DezVector4& localScaling, DezNode* node,
                                    DezAnimCurveNode* const curveNodes[3], const DezTime& time,
                                    const DezAMatrix* parentGlobal, const DezVector4* parentLocalScaling);

protected:
    /// EvaluateNodeTransform with the parent (and its state, when known) found already.
    bool EvaluateNodeTransformUnder(DezNodeEvalState* state, DezNode* node, DezNode* parent,
                                    const DezNodeEvalState* parentState, const DezTime& time,
                                    DezNode::EPivotSet pivotSet, bool applyTarget) override;
    /// The base construction, empty scratch arrays, not savable.
    void Construct(const DezObject* from) override;
    /// Frees the scratch arrays, then the base destruction.
    void Destruct(bool recursive) override;

private:
    /// Grows a scratch array to at least `count` doubles (never shrinks).
    static double* Grow(double*& array, int& capacity, int count);
    /// The layers of the stack that take part in a node's transform: not muted and
    /// with at least one member (refreshed per call into mActiveLayers).
    void CollectActiveLayers(DezAnimStack* stack);

    double* mPropertyValues = nullptr;
    int mPropertyValuesCapacity = 0;
    double* mChannelValues = nullptr;
    int mChannelValuesCapacity = 0;
    /// Evaluates the curve node into mChannelValues (grown as needed); its channel count
    /// (bounded for use as an int), nothing evaluated without channels.
    int EvaluateChannels(DezAnimCurveNode& curveNode, const DezTime& time);
    /// Blends an already found curve node of a property of value type `valueType`.
    void BlendCurveNode(double* values, int count, DezAnimCurveNode* curveNode, EDezType valueType,
                        DezNodeEvalState* state, const DezTime& time, DezAnimLayer* layer, int blendType);
    /// ComputeGlobalTransform with the parent's state already found (null: no parent).
    void GlobalFromParent(DezNodeEvalState* state, DezNode* node, const DezNodeEvalState* parentState,
                          const DezTime& time, DezNode::EPivotSet pivotSet, bool applyTarget);
    /// What a child's global matrix takes from its parent's: the rotation part and
    /// what is left once the rotation is undone.
    struct ParentParts
    {
        DezAMatrix mGlobal;   ///< the parent's global matrix they were made from
        DezAMatrix mRotation; ///< the rotation part of mGlobal
        DezAMatrix mScaling;  ///< mRotation's inverse times mGlobal
    };
    /// The parts of the parent's global matrix when they are kept; null when the
    /// caller makes them. Siblings share a parent, and a scene of many nodes has many
    /// siblings: making the parts costs a third of a node's evaluation.
    const ParentParts* KeptParts(const DezAMatrix& parentGlobal)
    {
        // Only a parent met twice in a row has its parts kept: in a chain of single
        // children (a skeleton's limbs) every node comes with another parent, and
        // keeping would only add copies.
        if (&parentGlobal != mPartsParent)
        {
            mPartsParent = &parentGlobal;
            return nullptr;
        }
        return &KeepParts(parentGlobal);
    }
    /// The parts of the parent's global matrix, kept; made again for another matrix.
    const ParentParts& KeepParts(const DezAMatrix& parentGlobal);
    /// Clamps the local translation, rotation and scaling by the transform's active limits.
    void ApplyTRSLimits(const DezTransform& transform, DezNode* node, DezVector4& translation,
                        DezVector4& rotation, DezVector4& scaling);
    /// ComputeTRSAnimationLayer with the curve nodes of T, R and S already found.
    void ApplyLayerToTRS(DezNodeEvalState* state, DezAnimCurveNode* const* curveNodes,
                         DezVector4& translation, DezVector4& rotation, DezVector4& scaling,
                         const DezTime& time, DezAnimLayer* layer, bool blend);

    /// What blending needs of one active layer at one time, read once per time.
    struct LayerBlend
    {
        DezAnimLayer* mLayer;
        double mWeight;            ///< the weight at the time, divided by 100
        int mMode;                 ///< blend mode as stored
        bool mBypassDouble3;       ///< three-component values replace instead
        int mRotationAccumulation; ///< as stored
        int mScaleAccumulation;    ///< as stored
    };
    /// The active layers of the stack with their blend settings at the time; read
    /// again for another stack or time, or after the cache was flushed or reset.
    const std::vector<LayerBlend>& ActiveLayerBlends(DezAnimStack* stack, const DezTime& time);
    /// The weight of the layer at the time (its weight curve when it has one), / 100.
    double LayerWeight(DezAnimLayer* layer, const DezTime& time);
    /// Blends `channels` evaluated values (in mChannelValues) into `values`.
    void BlendEvaluated(double* values, int count, int channels, double w, int rawMode, int blendType,
                        int rotationAccumulation, int scaleAccumulation, DezNodeEvalState* state);

    /// The last answer of NodeTransformsAreStatic, for the stack and connection change
    /// count it was made at.
    bool mStaticKnown = false;
    bool mStatic = false;
    const DezAnimStack* mStaticStack = nullptr;
    uint64_t mStaticConnections = 0;
    /// The parts kept, the parent's global matrix met last (only compared, never read).
    ParentParts mParentParts;
    bool mParentPartsKept = false;
    const DezAMatrix* mPartsParent = nullptr;
    /// Scratch list of the active layers of one node evaluation.
    std::vector<DezAnimLayer*> mActiveLayers;
    /// The blend settings of the active layers at mLayerBlendTime.
    std::vector<LayerBlend> mLayerBlends;
    DezAnimStack* mLayerBlendStack = nullptr;
    DezTime mLayerBlendTime;
    uint64_t mLayerBlendGeneration = 0;
    bool mLayerBlendsValid = false;
    /// Scratch list of the curve nodes of T, R and S per active layer (more layers
    /// than a node state keeps).
    std::vector<DezAnimCurveNode*> mLayerCurveNodes;
    /// The curve nodes of T, R and S of the node in each of the layers (layer i,
    /// property k at i * 3 + k): those the state keeps while they hold, else looked up.
    DezAnimCurveNode* const* LayerCurveNodes(DezNodeEvalState* state, DezNode* node, DezAnimEvaluator* lookup,
                                             const std::vector<LayerBlend>& layers);
    /// The number of the list of layers in mLayerBlends (0: none yet), unique in the
    /// process.
    uint64_t mLayerListNumber = 0;
    static std::atomic<uint64_t> sLayerListCount;
};

} // namespace diviva
