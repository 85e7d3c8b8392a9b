#include "diviva/animation/dezanimevalclassic.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezconnectionpoint.h"
#include "diviva/objects/deztypes.h"

namespace diviva
{

namespace
{

constexpr double kQuaternionEpsilon = 2.220446049250313e-16;

// A matrix holding only the rotation of m.
DezAMatrix RotationPart(const DezAMatrix& m)
{
    DezAMatrix r;
    r.SetQOnly(m.GetQ());
    return r;
}

// Whether the two matrices hold the same bits (a NaN equals itself, -0.0 differs from
// 0.0).
bool SameBits(const DezAMatrix& a, const DezAMatrix& b)
{
    return std::memcmp(static_cast<const double*>(a), static_cast<const double*>(b), 16 * sizeof(double)) == 0;
}

// A matrix holding only the scaling s.
DezAMatrix ScalingOnly(const DezVector4& s)
{
    DezAMatrix r;
    r.MultSM(s);
    return r;
}

// The node's transform as it reads now, kept in its state for what reads the state
// later. A node reads a shared default until its transform first changes, so a state
// made before then must not be trusted to point at the node's own.
const DezTransform& ReadTransform(DezNodeEvalState& state, const DezNode& node)
{
    state.mTransform = &node.GetTransform();
    return *state.mTransform;
}

// v clamped by the limits; w is kept.
void ApplyLimits(const DezLimits& limits, DezVector4& v)
{
    const DezDouble3 limited = limits.Apply(DezDouble3(v[0], v[1], v[2]));
    v[0] = limited[0];
    v[1] = limited[1];
    v[2] = limited[2];
}

// The stored value of an enum property, whatever number it holds.
int ModeValue(const DezProperty& property)
{
    return property.Get<int>();
}

// A row of a rotation matrix (w 0, so the matrix stays affine).
DezVector4 Row(const DezVector4& v)
{
    return DezVector4(v[0], v[1], v[2], 0.0);
}

// A component count bounded for use as an int.
int ChannelCount(unsigned count)
{
    return count > static_cast<unsigned>(INT_MAX / 16) ? INT_MAX / 16 : static_cast<int>(count);
}

// The component count of a curve node, bounded for use as an int.
int ChannelCount(const DezAnimCurveNode& curveNode)
{
    return ChannelCount(curveNode.GetChannelsCount());
}

} // namespace

// ---- Quaternion helpers

void QWeight(double* q, double w)
{
    const double a = std::acos(q[3]);
    if (std::fabs(a) > kQuaternionEpsilon)
    {
        const double k = std::sin(w * a) / std::sin(a);
        q[0] *= k;
        q[1] *= k;
        q[2] *= k;
        q[3] = std::cos(w * a);
    }
}

void QSlerp(double* out, double* a, double* b, double t)
{
    const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    double result[4];
    if (d + 1.0 > 1e-6)
    {
        const double c = std::clamp(std::fabs(d), -1.0, 1.0);
        double k0 = 1.0 - t;
        double k1 = t;
        if (1.0 - c > 1e-6)
        {
            const double h = std::acos(c);
            const double s = std::sin(h);
            k0 = std::sin((1.0 - t) * h) / s;
            k1 = std::sin(t * h) / s;
        }
        if (d < 0.0)
            k1 = -k1;
        for (int i = 0; i < 4; ++i)
            result[i] = k0 * a[i] + k1 * b[i];
    }
    else if (std::fabs(a[3] - 1.0) < kQuaternionEpsilon && std::fabs(a[0]) < kQuaternionEpsilon &&
             std::fabs(a[1]) < kQuaternionEpsilon && std::fabs(a[2]) < kQuaternionEpsilon &&
             std::fabs(b[3] + a[3]) < kQuaternionEpsilon)
    {
        std::memcpy(result, b, sizeof(result));
    }
    else
    {
        const double s1 = std::sin((0.5 - t) * std::numbers::pi);
        const double s2 = std::sin(t * std::numbers::pi);
        result[0] = a[0] * s1 - a[1] * s2;
        result[1] = a[1] * s1 + a[0] * s2;
        result[2] = a[2] * s1 - a[3] * s2;
        result[3] = a[3] * s1 + a[2] * s2;
    }
    std::memcpy(out, result, sizeof(result));
}

// ---- Class

DEZ_OBJECT_IMPLEMENT(DezAnimEvalClassic)

std::atomic<uint64_t> DezAnimEvalClassic::sLayerListCount{0};

DezAnimEvalClassic::DezAnimEvalClassic(DezManager& manager, const char* name)
    : DezAnimEvaluator(manager, name)
{
}

void DezAnimEvalClassic::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    mPropertyValues = nullptr;
    mPropertyValuesCapacity = 0;
    mChannelValues = nullptr;
    mChannelValuesCapacity = 0;
    // Evaluators belong to the session, never to a file.
    SetObjectFlags(eSavable, false);
}

void DezAnimEvalClassic::Destruct(bool recursive)
{
    DezFree(mPropertyValues);
    mPropertyValues = nullptr;
    mPropertyValuesCapacity = 0;
    DezFree(mChannelValues);
    mChannelValues = nullptr;
    mChannelValuesCapacity = 0;
    mActiveLayers.clear();
    mActiveLayers.shrink_to_fit();
    mLayerCurveNodes.clear();
    mLayerCurveNodes.shrink_to_fit();
    mLayerBlends.clear();
    mLayerBlends.shrink_to_fit();
    mLayerBlendsValid = false;
    ParentClass::Destruct(recursive);
}

double* DezAnimEvalClassic::Grow(double*& array, int& capacity, int count)
{
    if (count > capacity)
    {
        // Small requests take a whole cache line at once: most nodes have 1 to 16 channels.
        const int wanted = std::max(count, 16);
        array = static_cast<double*>(
            DezRealloc(array, DezAllocSize(static_cast<size_t>(wanted), sizeof(double))));
        capacity = wanted;
    }
    return array;
}

// ---- Curve nodes

bool DezAnimEvalClassic::HasAnimationCurveNode(DezProperty& property, DezAnimLayer* layer)
{
    return property.GetCurveNode(layer, false) != nullptr;
}

// ---- Blending

void DezAnimEvalClassic::BlendSimple(double* dst, int dstCount, const double* src, int srcCount, double w,
                                     DezAnimLayer::EBlendMode mode)
{
    if (dstCount <= 0 || srcCount <= 0)
        return;
    const int n = std::min(dstCount, srcCount);
    switch (mode)
    {
    case DezAnimLayer::eBlendAdd:
        for (int i = 0; i < n; ++i)
            dst[i] = src[i] * w + dst[i];
        break;
    case DezAnimLayer::eBlendReplace:
        for (int i = 0; i < n; ++i)
            dst[i] = src[i] * w;
        break;
    case DezAnimLayer::eBlendMix:
        for (int i = 0; i < n; ++i)
            dst[i] = src[i] * w + (1.0 - w) * dst[i];
        break;
    default:
        break;
    }
}

void DezAnimEvalClassic::BlendScaling(double* dst, int dstCount, const double* src, int srcCount, double w,
                                      DezAnimLayer::EBlendMode mode,
                                      DezAnimLayer::EScaleAccumulationMode accumulation)
{
    if (accumulation == DezAnimLayer::eScaleAdd)
    {
        BlendSimple(dst, dstCount, src, srcCount, w, mode);
        return;
    }
    if (accumulation != DezAnimLayer::eScaleMultiply || dstCount <= 0 || srcCount <= 0)
        return;
    const int n = std::min(dstCount, srcCount);
    switch (mode)
    {
    case DezAnimLayer::eBlendAdd:
        for (int i = 0; i < n; ++i)
            dst[i] = std::fabs(dst[i]) * std::pow(std::fabs(src[i]), w);
        break;
    case DezAnimLayer::eBlendReplace:
        for (int i = 0; i < n; ++i)
            dst[i] = std::pow(std::fabs(src[i]), w);
        break;
    case DezAnimLayer::eBlendMix:
        for (int i = 0; i < n; ++i)
            dst[i] = std::pow(std::fabs(dst[i]), 1.0 - w) * std::pow(std::fabs(src[i]), w);
        break;
    default:
        break;
    }
}

void DezAnimEvalClassic::BlendRotation(double* dst, int dstCount, const double* src, int srcCount, double w,
                                       DezAnimLayer::EBlendMode mode,
                                       DezAnimLayer::ERotationAccumulationMode accumulation,
                                       int rotationOrder)
{
    if (accumulation == DezAnimLayer::eRotationPerChannel)
    {
        BlendSimple(dst, dstCount, src, srcCount, w, mode);
        return;
    }
    if (accumulation != DezAnimLayer::eRotationPerLayer || dstCount <= 0)
        return;
    if (mode != DezAnimLayer::eBlendAdd && mode != DezAnimLayer::eBlendReplace &&
        mode != DezAnimLayer::eBlendMix)
        return;

    // Missing angles on either side read as 0; only the angles dst holds are written.
    double srcAngles[3] = {0.0, 0.0, 0.0};
    double dstAngles[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < 3; ++i)
    {
        if (i < srcCount)
            srcAngles[i] = src[i];
        if (i < dstCount)
            dstAngles[i] = dst[i];
    }
    DezAMatrix m;
    m.SetR(DezVector4(dstAngles[0], dstAngles[1], dstAngles[2]), rotationOrder);
    DezQuaternion qd = m.GetUnnormalizedQ();
    m.SetR(DezVector4(srcAngles[0], srcAngles[1], srcAngles[2]), rotationOrder);
    DezQuaternion qs = m.GetUnnormalizedQ();

    switch (mode)
    {
    case DezAnimLayer::eBlendAdd:
        QWeight(qs, w);
        qd = qd.Product(qs);
        break;
    case DezAnimLayer::eBlendReplace:
        QWeight(qs, w);
        qd = qs;
        break;
    default: // eBlendMix
    {
        DezQuaternion mixed;
        QSlerp(mixed, qd, qs, w);
        qd = mixed;
        break;
    }
    }

    DezAMatrix result;
    result.SetQOnly(qd);
    const DezVector4 angles = result.GetR(rotationOrder);
    for (int i = 0; i < 3 && i < dstCount; ++i)
        dst[i] = angles[i];
}

void DezAnimEvalClassic::BlendPropertyEvalWithLayer(double* values, int count, DezProperty& property,
                                                    DezNodeEvalState* state, const DezTime& time,
                                                    DezAnimLayer* layer, int blendType)
{
    BlendCurveNode(values, count, property.GetCurveNode(layer, false), property.GetType(), state, time, layer,
                   blendType);
}

double DezAnimEvalClassic::LayerWeight(DezAnimLayer* layer, const DezTime& time)
{
    // The weight is read first: its curve node is evaluated into the same scratch
    // array that then receives the property's channels.
    double w = layer->Weight.Get();
    if (DezAnimCurveNode* weightNode = layer->Weight.GetCurveNode(layer, false))
    {
        const int weightChannels = ChannelCount(*weightNode);
        if (weightChannels > 0)
        {
            Grow(mChannelValues, mChannelValuesCapacity, weightChannels);
            weightNode->Evaluate(mChannelValues, time);
            w = mChannelValues[0];
        }
    }
    return w / 100.0;
}

int DezAnimEvalClassic::EvaluateChannels(DezAnimCurveNode& curveNode, const DezTime& time)
{
    const unsigned written =
        curveNode.EvaluateWithin(mChannelValues, static_cast<unsigned>(mChannelValuesCapacity), time);
    const int channels = ChannelCount(written);
    if (channels > 0 && written > static_cast<unsigned>(mChannelValuesCapacity))
    {
        Grow(mChannelValues, mChannelValuesCapacity, channels);
        curveNode.Evaluate(mChannelValues, time);
    }
    return channels;
}

void DezAnimEvalClassic::BlendCurveNode(double* values, int count, DezAnimCurveNode* curveNode,
                                        EDezType valueType, DezNodeEvalState* state, const DezTime& time,
                                        DezAnimLayer* layer, int blendType)
{
    if (!curveNode || !layer)
        return;
    const int channels = ChannelCount(*curveNode);
    if (channels <= 0)
        return;
    const double w = LayerWeight(layer, time);
    Grow(mChannelValues, mChannelValuesCapacity, channels);
    curveNode->Evaluate(mChannelValues, time);
    const int rawMode =
        layer->GetBlendModeBypass(valueType) ? int(DezAnimLayer::eBlendReplace) : ModeValue(layer->BlendMode);
    BlendEvaluated(values, count, channels, w, rawMode, blendType, ModeValue(layer->RotationAccumulationMode),
                   ModeValue(layer->ScaleAccumulationMode), state);
}

void DezAnimEvalClassic::BlendEvaluated(double* values, int count, int channels, double w, int rawMode,
                                        int blendType, int rotationAccumulation, int scaleAccumulation,
                                        DezNodeEvalState* state)
{
    // The modes are read as integers: a file may hold any number, and one outside
    // an enum's values changes nothing, as the blend rules say.
    if (rawMode < DezAnimLayer::eBlendAdd || rawMode > DezAnimLayer::eBlendMix)
        return;
    const auto mode = static_cast<DezAnimLayer::EBlendMode>(rawMode);
    switch (blendType)
    {
    case eBlendRotation:
    {
        if (rotationAccumulation != DezAnimLayer::eRotationPerLayer &&
            rotationAccumulation != DezAnimLayer::eRotationPerChannel)
            return;
        const int order = state && state->mTransform ? state->mTransform->GetRotationOrder().GetOrder() : 0;
        BlendRotation(values, count, mChannelValues, channels, w, mode,
                      static_cast<DezAnimLayer::ERotationAccumulationMode>(rotationAccumulation), order);
        break;
    }
    case eBlendScaling:
    {
        if (scaleAccumulation != DezAnimLayer::eScaleMultiply && scaleAccumulation != DezAnimLayer::eScaleAdd)
            return;
        BlendScaling(values, count, mChannelValues, channels, w, mode,
                     static_cast<DezAnimLayer::EScaleAccumulationMode>(scaleAccumulation));
        break;
    }
    case eBlendSimple:
        BlendSimple(values, count, mChannelValues, channels, w, mode);
        break;
    default:
        break;
    }
}

const std::vector<DezAnimEvalClassic::LayerBlend>& DezAnimEvalClassic::ActiveLayerBlends(DezAnimStack* stack,
                                                                                       const DezTime& time)
{
    const uint64_t generation = mEvalState ? mEvalState->GetGeneration() : 0;
    if (mLayerBlendsValid && mLayerBlendStack == stack && mLayerBlendTime == time &&
        mLayerBlendGeneration == generation)
        return mLayerBlends;
    CollectActiveLayers(stack);
    // Another list of layers gets another number: what node states keep per layer
    // list must not be taken for it.
    bool sameLayers = mLayerBlends.size() == mActiveLayers.size() && mLayerListNumber != 0;
    for (size_t i = 0; sameLayers && i < mActiveLayers.size(); ++i)
        sameLayers = mLayerBlends[i].mLayer == mActiveLayers[i];
    if (!sameLayers)
        mLayerListNumber = sLayerListCount.fetch_add(1, std::memory_order_relaxed) + 1;
    mLayerBlends.clear();
    for (DezAnimLayer* layer : mActiveLayers)
    {
        LayerBlend blend;
        blend.mLayer = layer;
        blend.mWeight = LayerWeight(layer, time);
        blend.mMode = ModeValue(layer->BlendMode);
        blend.mBypassDouble3 = layer->GetBlendModeBypass(eDezDouble3);
        blend.mRotationAccumulation = ModeValue(layer->RotationAccumulationMode);
        blend.mScaleAccumulation = ModeValue(layer->ScaleAccumulationMode);
        mLayerBlends.push_back(blend);
    }
    mLayerBlendStack = stack;
    mLayerBlendTime = time;
    // Reading the weights may have evaluated curves, never flushed the cache.
    mLayerBlendGeneration = mEvalState ? mEvalState->GetGeneration() : 0;
    mLayerBlendsValid = true;
    return mLayerBlends;
}

// ---- Node transform

void DezAnimEvalClassic::CollectActiveLayers(DezAnimStack* stack)
{
    mActiveLayers.clear();
    if (!stack)
        return;
    const int count = stack->GetSrcObjectCount();
    for (int i = 0; i < count; ++i)
    {
        DezObject* source = stack->GetSrcObject(i);
        if (!source || !source->Is<DezAnimLayer>())
            continue;
        DezAnimLayer* layer = static_cast<DezAnimLayer*>(source);
        if (!layer->Mute.Get() && layer->GetSrcObjectCount() > 0)
            mActiveLayers.push_back(layer);
    }
}

bool DezAnimEvalClassic::NodeTransformsAreStatic()
{
    // Without a layer that has members none takes part, and a node's transform is made
    // of its static values at every time (see ComputeTRSLocal), as at the infinite one.
    // Muted layers are not told apart: the answer then follows only the stack and the
    // connections, and is kept while neither changes (some callers ask once per node).
    DezAnimStack* stack = GetCurrentStack();
    const uint64_t connections = DezConnectionPoint::GetChangeCount();
    if (!mStaticKnown || stack != mStaticStack || connections != mStaticConnections)
    {
        bool anyMembers = false;
        const int count = stack ? stack->GetSrcObjectCount() : 0;
        for (int i = 0; i < count && !anyMembers; ++i)
        {
            DezObject* source = stack->GetSrcObject(i);
            anyMembers = source && source->Is<DezAnimLayer>() && source->GetSrcObjectCount() > 0;
        }
        mStatic = !anyMembers;
        mStaticStack = stack;
        mStaticConnections = connections;
        mStaticKnown = true;
    }
    return mStatic;
}

void DezAnimEvalClassic::ComputeTRSAnimationLayer(DezNodeEvalState* state, DezNode* node,
                                                  DezVector4& translation, DezVector4& rotation,
                                                  DezVector4& scaling, const DezTime& time,
                                                  DezAnimLayer* layer, bool blend)
{
    if (!node || !layer)
        return;
    DezAnimEvaluator* lookup = GetEvaluatorOf(node);
    if (!lookup)
        return;
    DezAnimCurveNode* curveNodes[3] = {lookup->GetPropertyCurveNode(node->LclTranslation, layer),
                                       lookup->GetPropertyCurveNode(node->LclRotation, layer),
                                       lookup->GetPropertyCurveNode(node->LclScaling, layer)};
    ApplyLayerToTRS(state, curveNodes, translation, rotation, scaling, time, layer, blend);
}

void DezAnimEvalClassic::ApplyLayerToTRS(DezNodeEvalState* state, DezAnimCurveNode* const* curveNodes,
                                         DezVector4& translation, DezVector4& rotation, DezVector4& scaling,
                                         const DezTime& time, DezAnimLayer* layer, bool blend)
{
    DezVector4* vectors[3] = {&translation, &rotation, &scaling};
    if (blend)
    {
        static constexpr int kBlendTypes[3] = {eBlendSimple, eBlendRotation, eBlendScaling};
        for (int k = 0; k < 3; ++k)
            BlendCurveNode(*vectors[k], 3, curveNodes[k], eDezDouble3, state, time, layer, kBlendTypes[k]);
        return;
    }
    for (int k = 0; k < 3; ++k)
    {
        DezAnimCurveNode* curveNode = curveNodes[k];
        if (!curveNode)
            continue;
        // Through the scratch array: a malformed node may carry more channels than
        // the three components the vector receives.
        const int channels = EvaluateChannels(*curveNode, time);
        for (int i = 0; i < 3 && i < channels; ++i)
            (*vectors[k])[i] = mChannelValues[i];
    }
}

DezAnimCurveNode* const* DezAnimEvalClassic::LayerCurveNodes(DezNodeEvalState* state, DezNode* node,
                                                             DezAnimEvaluator* lookup,
                                                             const std::vector<LayerBlend>& layers)
{
    const size_t layerCount = layers.size();
    const bool keep = layerCount <= size_t(DezNodeEvalState::kKeptLayers);
    const uint64_t generation = DezAnimEvalState::GetCurveNodeGeneration();
    if (keep && state->mKeptCurveNodesLookup == lookup && state->mKeptCurveNodesLayers == mLayerListNumber &&
        state->mKeptCurveNodesGeneration == generation)
        return state->mKeptCurveNodes;
    // The curve node of each of T, R, S in each layer, looked up once.
    DezAnimCurveNode** curveNodes = state->mKeptCurveNodes;
    if (!keep)
    {
        mLayerCurveNodes.resize(layerCount * 3);
        curveNodes = mLayerCurveNodes.data();
    }
    DezProperty* properties[3] = {&node->LclTranslation, &node->LclRotation, &node->LclScaling};
    for (size_t i = 0; i < layerCount; ++i)
        for (int k = 0; k < 3; ++k)
            curveNodes[i * 3 + size_t(k)] = lookup->GetPropertyCurveNode(*properties[k], layers[i].mLayer);
    if (keep)
    {
        // Places past the layers in use hold nothing (the evaluator fetches ahead
        // through every kept curve node while the count holds).
        for (size_t i = layerCount * 3; i < size_t(DezNodeEvalState::kKeptLayers) * 3; ++i)
            curveNodes[i] = nullptr;
        state->mKeptCurveNodesLookup = lookup;
        state->mKeptCurveNodesLayers = mLayerListNumber;
        state->mKeptCurveNodesGeneration = generation;
    }
    return curveNodes;
}

void DezAnimEvalClassic::ComputeTRSLocal(DezNodeEvalState* state, DezNode* node, const DezTime& time,
                                         DezAnimStack* stack)
{
    if (!state || !node)
        return;
    // Read first: blending rotations reads its rotation order through the state.
    const DezTransform& transform = ReadTransform(*state, *node);
    const std::vector<LayerBlend>* layers = nullptr;
    DezAnimCurveNode* const* curveNodes = nullptr;
    if (stack && time != DezTimeInfinite)
    {
        // Nothing below evaluates another node, so the scratch lists stay intact.
        layers = &ActiveLayerBlends(stack, time);
        DezAnimEvaluator* lookup = layers->empty() ? nullptr : GetEvaluatorOf(*state, node);
        if (lookup)
        {
            curveNodes = LayerCurveNodes(state, node, lookup, *layers);
            // Large scenes are memory bound: the curve nodes' fields are fetched at once
            // (already at hand when the evaluator fetched ahead for this node).
            const size_t curveNodeCount = layers->size() * 3;
            for (size_t i = 0; i < curveNodeCount; ++i)
                if (curveNodes[i])
                    DezAnimCurveNode::PrefetchFields(curveNodes[i]);
        }
    }
    // The first layer's curve node replaces the static value, which is then not read;
    // without one, later layers blend into the static value (a multiplied scaling must
    // not start from zero).
    const DezVector4 zero(DezDouble3(0.0, 0.0, 0.0));
    DezVector4 translation = curveNodes && curveNodes[0] ? zero : DezVector4(node->LclTranslation.Get());
    DezVector4 rotation = curveNodes && curveNodes[1] ? zero : DezVector4(node->LclRotation.Get());
    DezVector4 scaling = curveNodes && curveNodes[2] ? zero : DezVector4(node->LclScaling.Get());

    if (curveNodes)
    {
        DezVector4* vectors[3] = {&translation, &rotation, &scaling};
        ApplyLayerToTRS(state, curveNodes, translation, rotation, scaling, time, (*layers)[0].mLayer, false);
        static constexpr int kBlendTypes[3] = {eBlendSimple, eBlendRotation, eBlendScaling};
        for (size_t i = 1; i < layers->size(); ++i)
        {
            const LayerBlend& blend = (*layers)[i];
            const int rawMode = blend.mBypassDouble3 ? int(DezAnimLayer::eBlendReplace) : blend.mMode;
            for (int k = 0; k < 3; ++k)
            {
                DezAnimCurveNode* curveNode = curveNodes[i * 3 + size_t(k)];
                const int channels = curveNode ? EvaluateChannels(*curveNode, time) : 0;
                if (channels <= 0)
                    continue;
                BlendEvaluated(*vectors[k], 3, channels, blend.mWeight, rawMode, kBlendTypes[k],
                               blend.mRotationAccumulation, blend.mScaleAccumulation, state);
            }
        }
    }

    ApplyTRSLimits(transform, node, translation, rotation, scaling);
    state->mLocalTranslation = translation;
    state->mLocalRotation = rotation;
    state->mLocalScaling = scaling;
}

void DezAnimEvalClassic::ApplyTRSLimits(const DezTransform& transform, DezNode* node, DezVector4& translation,
                                        DezVector4& rotation, DezVector4& scaling)
{
    // Limits without an active bound change nothing: the switch that enables them is
    // read only when one is set (or, for rotation, when the limits' own rotation space
    // makes a round trip through a matrix).
    if (transform.GetTranslationLimits().GetAnyMinMaxActive() && node->TranslationActive.Get())
        ApplyLimits(transform.GetTranslationLimits(), translation);
    const bool limitSpace = node->GetUseRotationSpaceForLimitOnly(DezNode::eSourcePivot);
    if ((limitSpace || transform.GetRotationLimits().GetAnyMinMaxActive()) && node->RotationActive.Get())
    {
        if (limitSpace)
        {
            DezAMatrix m;
            transform.DoF2LRM(m, rotation, false);
            transform.LRM2DoF(rotation, m, true);
            ApplyLimits(transform.GetRotationLimits(), rotation);
            transform.DoF2LRM(m, rotation, true);
            transform.LRM2DoF(rotation, m, false);
        }
        else
        {
            ApplyLimits(transform.GetRotationLimits(), rotation);
        }
    }
    if (transform.GetScalingLimits().GetAnyMinMaxActive() && node->ScalingActive.Get())
        ApplyLimits(transform.GetScalingLimits(), scaling);
}

void DezAnimEvalClassic::ComputeGlobalTransform(DezNodeEvalState* state, DezNode* node, const DezTime& time,
                                                DezAnimStack* /*stack*/, DezNode::EPivotSet pivotSet,
                                                bool applyTarget)
{
    if (!state || !node || !state->mTransform)
        return;
    DezNode* parent = node->GetParent();
    GlobalFromParent(state, node, parent ? GetNodeEvalState(parent, time, pivotSet, applyTarget, false) : nullptr,
                     time, pivotSet, applyTarget);
}

const DezAnimEvalClassic::ParentParts& DezAnimEvalClassic::KeepParts(const DezAMatrix& global)
{
    // Compared bit for bit: the parent may have been evaluated again since.
    if (!mParentPartsKept || !SameBits(global, mParentParts.mGlobal))
    {
        mParentParts.mGlobal = global;
        mParentParts.mRotation = RotationPart(global);
        mParentParts.mScaling = mParentParts.mRotation.Inverse() * global;
        mParentPartsKept = true;
    }
    return mParentParts;
}

namespace
{

// The rotation, scaling and translation of a node's global matrix before its target.
struct GlobalParts
{
    DezAMatrix mRotation;
    DezAMatrix mScaling;
    DezVector4 mTranslation;
};

// The parts of a node's global matrix from its local translation, rotation and scaling
// under the parent of the global matrix and local scaling given (parentGlobal null: no
// parent). The rotation part of the parent's matrix and what is left once it is undone
// are made here unless given (keptRotation and keptScaling, made the same way).
void ComposeGlobalParts(GlobalParts& parts, const DezTransform& transform, const DezVector4& translation,
                        const DezVector4& rotation, const DezVector4& scaling, const DezAMatrix* parentGlobal,
                        const DezVector4* parentLocalScaling, const DezAMatrix* keptRotation,
                        const DezAMatrix* keptScaling)
{
    if (!parentGlobal)
    {
        transform.DoF2LRM(parts.mRotation, rotation, false);
        parts.mScaling = ScalingOnly(scaling);
        transform.DoF2LT(parts.mTranslation, translation, parts.mRotation, parts.mScaling);
        return;
    }
    DezAMatrix localRotation;
    transform.DoF2LRM(localRotation, rotation, false);
    const DezAMatrix localScaling = ScalingOnly(scaling);
    auto underParent = [&](const DezAMatrix& parentRotation, const DezAMatrix& parentScaling)
    {
        parts.mRotation = parentRotation * localRotation;
        transform.LSM2GSM(parts.mScaling, parentScaling, localScaling, localRotation, *parentLocalScaling);
    };
    if (keptRotation && keptScaling)
        underParent(*keptRotation, *keptScaling);
    else
    {
        const DezAMatrix parentRotation = RotationPart(*parentGlobal);
        underParent(parentRotation, parentRotation.Inverse() * *parentGlobal);
    }
    DezVector4 localTranslation;
    transform.DoF2LT(localTranslation, translation, localRotation, localScaling);
    parts.mTranslation = parentGlobal->MultT(localTranslation);
}

} // namespace

bool DezAnimEvalClassic::SingleLayerCurveNodes(DezNode* node, DezAnimCurveNode* curveNodes[3])
{
    DezAnimStack* stack = GetCurrentStack();
    if (!node || !stack)
        return false;
    CollectActiveLayers(stack);
    if (mActiveLayers.size() != 1)
        return false;
    DezAnimEvaluator* lookup = GetEvaluatorOf(node);
    if (!lookup)
        return false;
    DezAnimLayer* layer = mActiveLayers[0];
    curveNodes[0] = lookup->GetPropertyCurveNode(node->LclTranslation, layer);
    curveNodes[1] = lookup->GetPropertyCurveNode(node->LclRotation, layer);
    curveNodes[2] = lookup->GetPropertyCurveNode(node->LclScaling, layer);
    return true;
}

void DezAnimEvalClassic::SingleLayerGlobalTransform(DezAMatrix& global, DezVector4& localScaling,
                                                    DezNode* node, DezAnimCurveNode* const curveNodes[3],
                                                    const DezTime& time, const DezAMatrix* parentGlobal,
                                                    const DezVector4* parentLocalScaling)
{
    // What ComputeTRSLocal and GlobalFromParent make of the node with one active layer,
    // source pivots and no target.
    const DezTransform& transform = static_cast<const DezNode&>(*node).GetTransform();
    // At the infinite time only the static values count.
    DezAnimCurveNode* const none[3] = {};
    DezAnimCurveNode* const* used = time != DezTimeInfinite ? curveNodes : none;
    const DezVector4 zero(DezDouble3(0.0, 0.0, 0.0));
    DezVector4 translation = used[0] ? zero : DezVector4(node->LclTranslation.Get());
    DezVector4 rotation = used[1] ? zero : DezVector4(node->LclRotation.Get());
    DezVector4 scaling = used[2] ? zero : DezVector4(node->LclScaling.Get());
    // ApplyLayerToTRS of the one layer, the values a curve node sampled ahead at the
    // time read without the evaluation's calls (a sixth of sampling a rig).
    DezVector4* vectors[3] = {&translation, &rotation, &scaling};
    for (int k = 0; k < 3; ++k)
    {
        if (!used[k])
            continue;
        double values[3];
        const unsigned read = used[k]->ReadSampledAhead(values, 3, time);
        const int channels = read > 0 ? static_cast<int>(read) : EvaluateChannels(*used[k], time);
        const double* from = read > 0 ? values : mChannelValues;
        for (int i = 0; i < 3 && i < channels; ++i)
            (*vectors[k])[i] = from[i];
    }
    ApplyTRSLimits(transform, node, translation, rotation, scaling);
    const DezTransform::EInheritType inheritType = node->InheritType.Get();
    // The node's transform is read again only when setting its inherit type made it
    // its own.
    const DezTransform* current = &transform;
    if (transform.GetInheritType() != inheritType)
    {
        node->GetTransform().SetInheritType(inheritType);
        current = &static_cast<const DezNode&>(*node).GetTransform();
    }
    // Siblings under one parent (a rig's bones under its root) share its parts.
    const ParentParts* kept = parentGlobal ? KeptParts(*parentGlobal) : nullptr;
    GlobalParts parts;
    ComposeGlobalParts(parts, *current, translation, rotation, scaling, parentGlobal, parentLocalScaling,
                       kept ? &kept->mRotation : nullptr, kept ? &kept->mScaling : nullptr);
    current->GTRSM2GX(global, parts.mTranslation, parts.mRotation, parts.mScaling);
    localScaling = scaling;
}

void DezAnimEvalClassic::GlobalFromParent(DezNodeEvalState* state, DezNode* node,
                                          const DezNodeEvalState* parentState, const DezTime& time,
                                          DezNode::EPivotSet pivotSet, bool applyTarget)
{
    if (!state || !node || !state->mTransform)
        return;
    const DezTransform& transform = ReadTransform(*state, *node);
    const ParentParts* kept = parentState ? KeptParts(parentState->mGlobalTransform) : nullptr;
    GlobalParts parts;
    ComposeGlobalParts(parts, transform, state->mLocalTranslation, state->mLocalRotation,
                       state->mLocalScaling, parentState ? &parentState->mGlobalTransform : nullptr,
                       parentState ? &parentState->mLocalScaling : nullptr, kept ? &kept->mRotation : nullptr,
                       kept ? &kept->mScaling : nullptr);
    DezAMatrix& globalRotation = parts.mRotation;
    const DezAMatrix& globalScaling = parts.mScaling;
    const DezVector4& globalTranslation = parts.mTranslation;

    DezNode* target = applyTarget ? node->GetTarget() : nullptr;
    if (target)
    {
        const DezNodeEvalState* targetState = GetNodeEvalState(target, time, pivotSet, false, false);
        DezVector4 aim = targetState->mGlobalTransform.GetT() - globalTranslation;
        aim.Normalize();
        DezVector4 up;
        DezVector4 fallback;
        if (DezNode* upNode = node->GetTargetUp())
        {
            const DezNodeEvalState* upState = GetNodeEvalState(upNode, time, pivotSet, false, false);
            up = upState->mGlobalTransform.GetT() - globalTranslation;
            fallback = DezVector4(0.0, 0.0, 0.0);
        }
        else
        {
            up = DezVector4(0.0, 1.0, 0.0);
            fallback = DezVector4(0.0, 0.0, aim[1]);
            DezAMatrix axis;
            if (GetSceneAxisMatrix(node, axis) && !axis.IsIdentity(1e-6))
            {
                up = axis.MultT(DezVector4(0.0, 1.0, 0.0));
                fallback = axis.MultT(DezVector4(0.0, 0.0, up.DotProduct(aim)));
            }
        }
        DezVector4 side = aim.CrossProduct(up);
        if (side.Length() < 1e-6)
            up = fallback;
        up.Normalize();
        side = aim.CrossProduct(up);
        if (side.DotProduct(aim) < -1e-6)
            side = -side;
        up = side.CrossProduct(aim);
        if (up.DotProduct(side) < -1e-6)
            up = -up;
        up.Normalize();
        side.Normalize();
        DezAMatrix aimMatrix;
        aimMatrix.SetRow(0, Row(aim));
        aimMatrix.SetRow(1, Row(up));
        aimMatrix.SetRow(2, Row(side));
        DezAMatrix postRotation;
        postRotation.SetROnly(node->GetPostTargetRotation());
        globalRotation = aimMatrix * postRotation;
    }

    transform.GTRSM2GX(state->mGlobalTransform, globalTranslation, globalRotation, globalScaling);
}

void DezAnimEvalClassic::ComputeLocalTransform(DezNodeEvalState* state, DezNode* node, const DezTime& time,
                                               DezAnimStack* /*stack*/, DezNode::EPivotSet pivotSet,
                                               bool applyTarget)
{
    if (!state || !node)
        return;
    DezNode* parent = node->GetParent();
    if (!parent)
    {
        state->mLocalTransform = state->mGlobalTransform;
        return;
    }
    const DezNodeEvalState* parentState = GetNodeEvalState(parent, time, pivotSet, applyTarget, false);
    state->mLocalTransform = parentState->mGlobalTransform.Inverse() * state->mGlobalTransform;
}

void DezAnimEvalClassic::EvaluateNodeTransform(DezNodeEvalState* state, DezNode* node, const DezTime& time,
                                               DezNode::EPivotSet pivotSet, bool applyTarget)
{
    if (!state || !node || !state->mTransform)
        return;
    EvaluateNodeTransformUnder(state, node, node->GetParent(), nullptr, time, pivotSet, applyTarget);
}

bool DezAnimEvalClassic::EvaluateNodeTransformUnder(DezNodeEvalState* state, DezNode* node, DezNode* parent,
                                                    const DezNodeEvalState* parentState, const DezTime& time,
                                                    DezNode::EPivotSet pivotSet, bool applyTarget)
{
    if (!state || !node || !state->mTransform)
        return false;
    // A caller that knows the parent's state, up to date, keeps it for the local
    // matrix, made when asked for from the same two matrices. A parent still being
    // evaluated (a parent cycle of a malformed scene) gives its matrix as it is now.
    const bool leaveLocal = parentState != nullptr && parentState->mUpToDate;
    const bool destination = pivotSet == DezNode::eDestinationPivot;
    if (destination)
        node->PivotSetToMBTransform(DezNode::eDestinationPivot);
    DezAnimStack* stack = GetCurrentStack();
    ComputeTRSLocal(state, node, time, stack);
    // The transform takes the property's inherit type; a transform that already has it
    // is left alone, so that a node reading the shared default is not given a copy.
    const DezTransform::EInheritType inheritType = node->InheritType.Get();
    if (ReadTransform(*state, *node).GetInheritType() != inheritType)
        node->GetTransform().SetInheritType(inheritType);
    // The parent's state serves both matrices (found once).
    if (parent && !parentState)
        parentState = GetNodeEvalState(parent, time, pivotSet, applyTarget, false);
    GlobalFromParent(state, node, parentState, time, pivotSet, applyTarget);
    if (!leaveLocal)
        state->mLocalTransform = parentState ? parentState->mGlobalTransform.Inverse() * state->mGlobalTransform
                                             : state->mGlobalTransform;
    if (destination)
        node->PivotSetToMBTransform(DezNode::eSourcePivot);
    state->mUpToDate = true;
    // What the next evaluation of the node reads first, for the evaluator to fetch ahead.
    // The transform model is read from its start through its limits and rotation
    // space, and at its rotation order.
    const char* transform = reinterpret_cast<const char*>(state->mTransform);
    const DezPropertyPage* page = node->InheritType.GetHandle().GetPage();
    const void* fetch[DezNodeEvalState::kFetchAhead] = {
        &node->mEvalSlot,
        &node->InheritType,
        &node->GetPivots(),
        page,
        page ? page->GetPageDataPtr() : nullptr,
        page ? page->GetEntries() : nullptr,
        transform,
        transform + 64,
        transform + 128,
        transform + 192,
        transform + 256,
        &state->mTransform->GetRotationOrder()};
    std::copy(std::begin(fetch), std::end(fetch), state->mFetchAhead);
    return leaveLocal;
}

// ---- Property value

void DezAnimEvalClassic::EvaluatePropertyValue(DezPropertyEvalState* state, DezProperty& property,
                                               const DezTime& time)
{
    if (!state || !property.IsValid())
        return;
    const int count = DezTypeComponentCount(property.GetType());
    EDezType valueType;
    switch (count)
    {
    case 1:
        valueType = eDezDouble;
        break;
    case 2:
        valueType = eDezDouble2;
        break;
    case 3:
        valueType = eDezDouble3;
        break;
    case 4:
        valueType = eDezDouble4;
        break;
    case 16:
        valueType = eDezDouble4x4;
        break;
    default:
        return;
    }

    double* values = Grow(mPropertyValues, mPropertyValuesCapacity, count);
    // A value that cannot be read as doubles starts from zeros.
    std::fill(values, values + count, 0.0);
    property.Get(values, valueType);

    DezAnimStack* stack = GetCurrentStack();
    DezAnimEvaluator* lookup =
        stack && time != DezTimeInfinite ? GetEvaluatorOf(property.GetDezObject()) : nullptr;
    if (lookup)
    {
        const int sources = stack->GetSrcObjectCount();
        bool animated = false;
        for (int i = 0; i < sources && !animated; ++i)
        {
            DezObject* source = stack->GetSrcObject(i);
            if (source && source->Is<DezAnimLayer>())
            {
                DezAnimLayer* layer = static_cast<DezAnimLayer*>(source);
                animated = !layer->Mute.Get() && lookup->GetPropertyCurveNode(property, layer);
            }
        }
        if (animated)
        {
            std::fill(values, values + count, 0.0);
            const EDezType propertyType = property.GetType();
            for (int i = 0; i < sources; ++i)
            {
                DezObject* source = stack->GetSrcObject(i);
                if (!source || !source->Is<DezAnimLayer>())
                    continue;
                DezAnimLayer* layer = static_cast<DezAnimLayer*>(source);
                if (!layer->Mute.Get())
                    BlendCurveNode(values, count, lookup->GetPropertyCurveNode(property, layer), propertyType,
                                   nullptr, time, layer, eBlendSimple);
            }
        }
    }

    if (state->mValue)
        state->mValue->Set(values, valueType);
    state->mUpToDate = true;
}

} // namespace diviva
