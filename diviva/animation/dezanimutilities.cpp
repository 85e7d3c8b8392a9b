/*
 * Helpers over two layers of animation data: the scene's curve nodes and animation curves, and the
 * legacy KFCurveNode and KFCurve engines beneath them. The handle classes carry engine pointers as
 * void*, and the local cast helpers turn them back into typed ones, so each handle method first
 * resolves its pointer and then forwards to the engine. Merging, resampling and splitting go
 * further: they read keys or samples from one curve and write them into another, working on a copy
 * wherever source and target would be the same curve. The sampling bounds are plain arithmetic and
 * touch no scene.
 */
#include "diviva/animation/dezanimutilities.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvefilterhooks.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/dezanimstack.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurvenode.h"
#include "diviva/animation/kfcurveplot.h"
#include "diviva/animation/kfcurvesettings.h"
#include "diviva/animation/kfcurveutils.h"
#include "diviva/objects/dezmultimap.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/scenegraph/dezscene.h"

namespace diviva
{

namespace
{

// The cast is unchecked, so a handle must have been made from a KFCurveNode pointer. Null stays
// null, which is why callers test the result rather than the handle.
KFCurveNode* NodeOf(void* handle)
{
    return static_cast<KFCurveNode*>(handle);
}

// The first source of the property that is a curve node.
DezAnimCurveNode* FirstCurveNode(const DezProperty& property)
{
    for (int i = 0, n = property.GetSrcObjectCount(); i < n; ++i)
    {
        DezObject* source = property.GetSrcObject(i);
        if (source && source->Is<DezAnimCurveNode>())
            return static_cast<DezAnimCurveNode*>(source);
    }
    return nullptr;
}

// Looks at the channel's curve 0 alone: keys on a second or later curve of the same channel do not
// count.
bool ChannelHasKeys(DezAnimCurveNode* node, unsigned int channel)
{
    DezAnimCurve* curve = node->GetCurve(channel, 0u, nullptr);
    return curve && curve->KeyGetCount() > 0;
}

// The engine of a key-frame animation curve; null for another curve.
KFCurve* EngineOf(DezAnimCurve* curve)
{
    // The class test comes before GetKFCurve, so a curve of another class yields null instead of
    // being asked for an engine.
    return curve && curve->Is<DezAnimCurveKFCurve>() ? curve->GetKFCurve() : nullptr;
}

// First source (or destination) object of the class.
template <class T> T* FirstSrc(const DezObject* object)
{
    for (int i = 0, n = object->GetSrcObjectCount(); i < n; ++i)
        if (DezObject* source = object->GetSrcObject(i); source && source->Is<T>())
            return static_cast<T*>(source);
    return nullptr;
}
template <class T> T* FirstDst(const DezObject* object)
{
    for (int i = 0, n = object->GetDstObjectCount(); i < n; ++i)
        if (DezObject* destination = object->GetDstObject(i); destination && destination->Is<T>())
            return static_cast<T*>(destination);
    return nullptr;
}

} // namespace

// ---- Handles

void* DezAnimUtilities::CurveNodeIntfce::GetHandle(unsigned int i) const
{
    KFCurveNode* node = NodeOf(mHandle);
    // The index is unsigned, so one comparison with the child count covers the whole range, and a
    // node without children answers null for every index.
    if (!node || i >= static_cast<unsigned int>(node->GetCount()))
        return nullptr;
    return node->Get(static_cast<int>(i));
}

unsigned int DezAnimUtilities::CurveNodeIntfce::GetCount() const
{
    KFCurveNode* node = NodeOf(mHandle);
    return node ? static_cast<unsigned int>(node->GetCount()) : 0u;
}

void* DezAnimUtilities::CurveNodeIntfce::GetCurveHandle(int i) const
{
    KFCurveNode* node = NodeOf(mHandle);
    if (!node)
        return nullptr;
    // -1 has to be handled before the range test below, which rejects negative indexes.
    if (i == -1)
        return node->FCurveGet();
    if (i < 0 || i >= node->GetCount())
        return nullptr;
    return node->Get(i)->FCurveGet();
}

void DezAnimUtilities::CurveNodeIntfce::SetCurveHandle(void* curve, int i)
{
    KFCurveNode* node = NodeOf(mHandle);
    if (!node)
        return;
    // Passing false leaves the curve being replaced alive, so whoever holds it must still dispose
    // of it. An index out of range changes nothing.
    if (i == -1)
        node->FCurveSet(static_cast<KFCurve*>(curve), false);
    else if (i >= 0 && i < node->GetCount())
        node->Get(i)->FCurveSet(static_cast<KFCurve*>(curve), false);
}

const char* DezAnimUtilities::CurveNodeIntfce::GetTimeWarpName() const
{
    KFCurveNode* node = NodeOf(mHandle);
    return node ? node->GetTimeWarpName() : nullptr;
}

// A missing warp becomes a null handle rather than an error, so calls can be chained:
// GetTimeWarp().GetCount() is 0 for a node without a warp.
DezAnimUtilities::CurveNodeIntfce DezAnimUtilities::CurveNodeIntfce::GetTimeWarp() const
{
    KFCurveNode* node = NodeOf(mHandle);
    return CurveNodeIntfce(node ? node->TimeWarpGet() : nullptr);
}

DezAnimUtilities::CurveNodeIntfce DezAnimUtilities::CurveNodeIntfce::GetLayer(int id) const
{
    KFCurveNode* node = NodeOf(mHandle);
    return CurveNodeIntfce(node ? node->GetLayerNode(id) : nullptr);
}

DezAnimUtilities::CurveNodeIntfce DezAnimUtilities::CurveNodeIntfce::FindRecursive(const char* name) const
{
    KFCurveNode* node = NodeOf(mHandle);
    return CurveNodeIntfce(node && name ? node->FindRecursive(name) : nullptr);
}

// mIsAnimCurve is computed from mHandle, which works because the class declares mHandle first and
// members are initialized in declaration order. Swapping the two declarations would read mHandle
// before it is set. A curve of another class leaves a null handle with the flag false.
DezAnimUtilities::CurveIntfce::CurveIntfce(DezAnimCurve* curve)
    : mHandle(curve && curve->Is<DezAnimCurveKFCurve>() ? curve : nullptr), mIsAnimCurve(mHandle != nullptr)
{
}

namespace
{

// The KFCurve behind a curve handle of either kind.
KFCurve* EngineOfHandle(void* handle, bool isAnimCurve)
{
    if (!handle)
        return nullptr;
    // A void* carries no type, so the flag alone decides the cast. It has to stay in step with the
    // handle, which is why both are set together in the constructors.
    return isAnimCurve ? static_cast<DezAnimCurve*>(handle)->GetKFCurve() : static_cast<KFCurve*>(handle);
}

} // namespace

float DezAnimUtilities::CurveIntfce::GetValue() const
{
    KFCurve* engine = EngineOfHandle(mHandle, mIsAnimCurve);
    return engine ? engine->GetValue() : 0.0f;
}

void DezAnimUtilities::CurveIntfce::SetValue(float value)
{
    if (KFCurve* engine = EngineOfHandle(mHandle, mIsAnimCurve))
        engine->SetValue(value);
}

int DezAnimUtilities::CurveIntfce::KeyGetCount() const
{
    if (!mHandle)
        return 0;
    // An animation curve is asked for its own key count; the engine is read directly only when the
    // handle wraps a bare KFCurve.
    if (mIsAnimCurve)
        return static_cast<DezAnimCurve*>(mHandle)->KeyGetCount();
    return static_cast<KFCurve*>(mHandle)->KeyGetCount();
}

void* DezAnimUtilities::CurveIntfce::GetCurveHandle() const
{
    return EngineOfHandle(mHandle, mIsAnimCurve);
}

void DezAnimUtilities::CurveIntfce::SetCurveHandle(void* curve)
{
    // The cast to the key-frame class holds because the constructor that sets the flag admits no
    // other class. A wrapped KFCurve is itself the engine and has nothing to replace.
    if (mHandle && mIsAnimCurve)
        static_cast<DezAnimCurveKFCurve*>(mHandle)->SetKFCurve(static_cast<KFCurve*>(curve));
}

int DezAnimUtilities::CurveIntfce::GetPreExtrapolation() const
{
    if (!mHandle)
        return DezAnimCurveBase::eConstant;
    if (mIsAnimCurve)
        return static_cast<DezAnimCurve*>(mHandle)->GetPreExtrapolation();
    return static_cast<KFCurve*>(mHandle)->mPreExtrapolation;
}

int DezAnimUtilities::CurveIntfce::GetPostExtrapolation() const
{
    if (!mHandle)
        return DezAnimCurveBase::eConstant;
    if (mIsAnimCurve)
        return static_cast<DezAnimCurve*>(mHandle)->GetPostExtrapolation();
    return static_cast<KFCurve*>(mHandle)->mPostExtrapolation;
}

unsigned long DezAnimUtilities::CurveIntfce::GetPreExtrapolationCount() const
{
    if (!mHandle)
        return 0;
    if (mIsAnimCurve)
        return static_cast<DezAnimCurve*>(mHandle)->GetPreExtrapolationCount();
    // Going through uint32_t keeps the result within 32 bits: a field holding -1 reads as
    // 4294967295 whether unsigned long has 32 or 64 bits.
    return static_cast<uint32_t>(static_cast<KFCurve*>(mHandle)->mPreExtrapolationCount);
}

unsigned long DezAnimUtilities::CurveIntfce::GetPostExtrapolationCount() const
{
    if (!mHandle)
        return 0;
    if (mIsAnimCurve)
        return static_cast<DezAnimCurve*>(mHandle)->GetPostExtrapolationCount();
    return static_cast<uint32_t>(static_cast<KFCurve*>(mHandle)->mPostExtrapolationCount);
}

// ---- Queries and sharing

bool DezAnimUtilities::IsAnimated(DezObject* object)
{
    if (!object)
        return false;
    for (DezProperty property = object->GetFirstProperty(); property.IsValid();
         property = object->GetNextProperty(property))
    {
        if (!property.GetFlag(DezPropertyFlags::eAnimatable))
            continue;
        // Just the first curve node among the property's sources is examined, whatever layer it
        // belongs to, so keys held by a later node do not make the property animated here.
        DezAnimCurveNode* node = FirstCurveNode(property);
        if (!node)
            continue;
        for (unsigned int c = 0, n = node->GetChannelsCount(); c < n; ++c)
            if (ChannelHasKeys(node, c))
                return true;
    }
    return false;
}

bool DezAnimUtilities::IsChannelAnimated(DezObject* object, const char* propertyName, const char* channel)
{
    if (!object || !propertyName)
        return false;
    const DezProperty property = object->mRootProperty.Find(propertyName, true);
    if (!property.IsValid() || !property.GetFlag(DezPropertyFlags::eAnimatable))
        return false;
    DezAnimCurveNode* node = FirstCurveNode(property);
    if (!node)
        return false;
    const int index = node->GetChannelIndex(channel);
    // The sign is tested before the cast: a negative index, cast to unsigned, would turn into a
    // huge channel number.
    return index >= 0 && ChannelHasKeys(node, static_cast<unsigned int>(index));
}

void DezAnimUtilities::ShareAnimCurves(DezProperty& dst, DezProperty& src, DezScene* scene)
{
    if (!scene)
        return;
    // Only layers that are direct sources of the scene are visited.
    for (int i = 0, n = scene->GetSrcObjectCount(); i < n; ++i)
    {
        DezObject* source = scene->GetSrcObject(i);
        if (!source || !source->Is<DezAnimLayer>())
            continue;
        DezAnimLayer* layer = static_cast<DezAnimLayer*>(source);
        // With false no node is made for src, so a layer where src has none is skipped. The true
        // passed for dst below then makes a node only in layers that have something to share.
        DezAnimCurveNode* from = src.GetCurveNode(layer, false);
        if (!from)
            continue;
        DezAnimCurveNode* to = dst.GetCurveNode(layer, true);
        if (!to)
            continue;
        // The curves are connected, not copied: afterwards both properties use the same curve
        // objects, and a key edited through one shows in the other. Channels are matched by index,
        // not by name.
        for (unsigned int c = 0, channels = from->GetChannelsCount(); c < channels; ++c)
            for (int k = 0, curves = from->GetCurveCount(c); k < curves; ++k)
                if (DezAnimCurve* curve = from->GetCurve(c, unsigned(k), nullptr))
                    to->ConnectToChannel(curve, c, false);
    }
}

// ---- Legacy curve nodes

DezAnimUtilities::CurveNodeIntfce DezAnimUtilities::CreateCurveNode(const char* name)
{
    // The typed null tells the compiler which KFCurveNodeCreate overload is meant; the function is
    // also called here with names and with a DezIO.
    return CurveNodeIntfce(KFCurveNodeCreate(name, static_cast<KDataType*>(nullptr), 0, 0));
}

DezAnimUtilities::CurveNodeIntfce DezAnimUtilities::CreateCurveNode(DezIO* io)
{
    return CurveNodeIntfce(io ? KFCurveNodeCreate(io, false, false) : nullptr);
}

DezAnimUtilities::CurveNodeIntfce DezAnimUtilities::CreateCurveNode(DezIO* io, CurveNodeIntfce& into,
                                                                    bool onlyDefaults)
{
    return CurveNodeIntfce(io ? KFCurveNodeCreate(io, NodeOf(into.GetHandle()), onlyDefaults, true, false)
                              : nullptr);
}

void DezAnimUtilities::RestrieveCurveNode(CurveNodeIntfce& node, DezIO* io)
{
    if (io && node.GetHandle())
        NodeOf(node.GetHandle())->DezInternalRetrieve(io, false, false, false);
}

void DezAnimUtilities::StoreCurveNode(CurveNodeIntfce& node, DezIO* io)
{
    if (io && node.GetHandle())
        NodeOf(node.GetHandle())->DezStore(io, false, true, true, "Channel", true, 4005);
}

DezAnimUtilities::CurveNodeIntfce DezAnimUtilities::GrabCurveNode(DezAnimCurveNode* node)
{
    return CurveNodeIntfce(node ? node->GetKFCurveNode(false) : nullptr);
}

// Takes the curve node that was given to GrabCurveNode, not the handle it returned.
void DezAnimUtilities::ReleaseCurveNode(DezAnimCurveNode* node)
{
    if (node)
        node->ReleaseKFCurveNode();
}

void DezAnimUtilities::DestroyCurveNode(CurveNodeIntfce& node)
{
    KFCurveNode* legacy = NodeOf(node.GetHandle());
    if (!legacy)
        return;
    // A leaf's curve belongs to whoever handed it over: it survives the node.
    if (legacy->GetCount() == 0)
        legacy->FCurveSet(nullptr, false);
    legacy->Destroy(false);
}

// The two kinds are destroyed differently: for an animation curve the whole object goes, not just
// its engine. Clearing the handle afterwards makes later queries through it answer as for null,
// but copies made of the handle earlier still hold the old pointer.
void DezAnimUtilities::DestroyCurve(CurveIntfce& curve)
{
    if (!curve.mHandle)
        return;
    if (curve.mIsAnimCurve)
        static_cast<DezAnimCurve*>(curve.mHandle)->Destroy();
    else
        static_cast<KFCurve*>(curve.mHandle)->Destroy();
    curve.mHandle = nullptr;
}

void DezAnimUtilities::CopyFrom(DezAnimCurve* destination, CurveIntfce& source)
{
    // GetCurveHandle resolves either kind of handle to its engine, so the source may wrap an
    // animation curve as well as a KFCurve. If either engine is missing, the destination stays as
    // it was.
    KFCurve* from = static_cast<KFCurve*>(source.GetCurveHandle());
    KFCurve* to = destination ? destination->GetKFCurve() : nullptr;
    if (from && to)
        to->CopyFrom(*from, true);
}

void DezAnimUtilities::SetTimeWarpSet(DezMultiMap* set)
{
    KFCurve_SetTWSet(set);
}

DezAnimUtilities::CurveNodeIntfce DezAnimUtilities::CreateTimeWarpNode(DezAnimCurve* curve, const char* name)
{
    KFCurve* engine = EngineOf(curve);
    if (!engine)
        return CurveNodeIntfce();
    // The curve's own name wins; the name argument is used only when that is null or empty, and an
    // empty string when both are missing.
    const char* curveName = curve->GetName();
    const char* warpName = curveName && *curveName ? curveName : (name ? name : "");
    KFCurveNode* node = KFCurveNodeCreate("", warpName, "TimeWarp", 0, 0);
    if (!node)
        return CurveNodeIntfce();
    // The node refers to the curve's own engine, not a copy, so later key changes on the curve
    // also change the warp.
    node->FCurveSet(engine, false);
    // The handle returned below owns nothing and its destructor just clears a pointer, so dropping
    // the handle does not give this reference back.
    node->IncReferenceCount();
    return CurveNodeIntfce(node);
}

void DezAnimUtilities::ConnectTimeWarp(DezAnimCurveNode* node, CurveNodeIntfce& wrapped, DezMultiMap& warps)
{
    if (!node || !wrapped.GetHandle())
        return;
    // The way to the warp set runs from the node to its layer, to the layer's stack, and by the
    // stack's name to the scene's set for that take. A gap anywhere along it leaves the wrapped
    // node without a change.
    DezAnimCurve* curve = FirstSrc<DezAnimCurve>(node);
    DezScene* scene = node->GetScene();
    DezAnimLayer* layer = FirstDst<DezAnimLayer>(node);
    DezAnimStack* stack = layer ? FirstDst<DezAnimStack>(layer) : nullptr;
    if (!curve || !scene || !stack)
        return;
    DezMultiMap* set = scene->GetTakeTimeWarpSet(stack->GetName());
    if (!set)
        return;
    // The set stores curve pointers as integers under warp keys. Here the curve is known and the
    // key is wanted, so the entries are scanned by value instead of looked up.
    const unsigned long long wanted = reinterpret_cast<uintptr_t>(curve);
    for (int i = 0, n = set->GetCount(); i < n; ++i)
    {
        unsigned long long key = 0;
        if (set->GetFromIndex(i, &key) != wanted)
            continue;
        // The key found in the scene's set is then looked up in warps, whose values are
        // KFCurveNode pointers stored as integers: key 3 leads to warps.Get(3). A key with its top
        // bit set is negative when read as signed and connects nothing. Either way the first entry
        // matching the curve ends the search.
        if (static_cast<long long>(key) >= 0)
        {
            const unsigned long long warp = warps.Get(key);
            NodeOf(wrapped.GetHandle())->TimeWarpSet(reinterpret_cast<KFCurveNode*>(static_cast<uintptr_t>(warp)));
        }
        return;
    }
}

void DezAnimUtilities::MergeLayerAndTimeWarp(DezObject* object, DezAnimLayer* layer)
{
    if (!object || !layer)
        return;
    for (DezProperty property = object->GetFirstProperty(); property.IsValid();
         property = object->GetNextProperty(property))
    {
        DezAnimCurveNode* curveNode = property.GetCurveNode(layer, false);
        if (!curveNode)
            continue;
        // The mirror as the take reader filled it: rebuilding it from the channels
        // would drop the layers and the time warp to merge.
        KFCurveNode* legacy = curveNode->GetKFCurveNodeAsIs();
        // A node without a legacy layer has nothing to flatten here and keeps its curves as they
        // are.
        if (!legacy || !legacy->LayerGet())
            continue;
        // The span starts out inverted, and therefore empty, until GetAnimationInterval fills it
        // in. When the node has a time warp, the span is taken from the warp instead of from the
        // node's own curves.
        DezTime start = DezTimeInfinite;
        DezTime stop = DezTime(INT64_MIN);
        if (KFCurveNode* warp = legacy->TimeWarpGet())
            warp->GetAnimationInterval(start, stop);
        else
            legacy->GetAnimationInterval(start, stop);
        // The plot and the rotation filter work on copies of the engines of the node's
        // animation curves, which take the result back afterwards: the engines see one
        // change, made whatever locks they carry.
        struct Shared
        {
            KFCurveNode* mMirror;
            KFCurve* mEngine;
        };
        std::vector<Shared> shared;
        const unsigned int channels = curveNode->GetChannelsCount();
        for (unsigned int c = 0; c < channels; ++c)
        {
            // A node with one channel keeps its curve on the legacy node itself; with several,
            // channel c belongs to child c. Three channels thus use children 0, 1 and 2, and a
            // channel without a child is left out.
            KFCurveNode* mirror = channels == 1 ? legacy : (int(c) < legacy->GetCount() ? legacy->Get(int(c)) : nullptr);
            KFCurve* engine = EngineOf(curveNode->GetCurve(c, 0u, nullptr));
            // Only a mirror that really holds the channel's engine is swapped, since the
            // write-back below would otherwise overwrite an engine with an unrelated curve.
            if (!mirror || !engine || mirror->FCurveGet() != engine)
                continue;
            KFCurve* copy = engine->Copy();
            if (!copy)
                continue;
            // The false keeps the engine alive while the copy stands in for it; the animation
            // curve still uses that engine.
            mirror->FCurveSet(copy, false);
            shared.push_back({mirror, engine});
        }
        KFCurve_PlotInLayers(legacy, nullptr, 0, KFCURVE_PLOT_REPLACE_LAYER, start, stop, KFCURVE_GetPlotPeriod(),
                             nullptr, nullptr, true, nullptr);
        // Filtering follows the plot because it has to work on the plotted rotations, and precedes
        // the loop below so that the engines receive the filtered result in a single copy.
        KFCURVE_ApplyRotationFilter(legacy, DezTime(INT64_MIN), DezTimeInfinite);
        for (const Shared& entry : shared)
        {
            // The curve is fetched from the mirror again rather than remembered from the swap, so
            // whatever curve the plot left there is the one copied back. The copying must come
            // before the next call, whose true disposes of that curve as the engine returns to its
            // place.
            if (KFCurve* result = entry.mMirror->FCurveGet())
                entry.mEngine->CopyFrom(*result, true);
            entry.mMirror->FCurveSet(entry.mEngine, true);
        }
        // The reducer works on the node's animation curves, so it can run only once their engines
        // hold the merged result.
        if (KFCURVE_GetUseConstantKeyReducer())
            DezAnimCurveReduceConstantKeys(*curveNode);
    }
}

// ---- Curves

// ---- Sampling

bool DezAnimUtilities::SamplesWithinBound(long long frames, long long nodes, long long already, long long bound)
{
    // Negative earlier samples count as none, and a caller's bound can lower the limit but not
    // raise it past kMaxSamples. Having already passed the bound fails even when no more frames
    // are asked for.
    already = already < 0 ? 0 : already;
    bound = std::min(bound, kMaxSamples);
    if (already > bound)
        return false;
    if (frames <= 0 || nodes <= 0)
        return true;
    // Dividing the remaining room avoids the product frames * nodes, which could overflow. With
    // 10000 nodes and nothing sampled yet, 100000000 / 10000 allows 10000 frames, and 10001 fails.
    // Integer division rounds down, so 3 nodes get 33333333 frames.
    return frames <= (bound - already) / nodes;
}

DezString DezAnimUtilities::SampleBoundText(long long frames, long long nodes, long long bound)
{
    // The bound is clamped just as in SamplesWithinBound, so the text names the limit that was
    // really applied.
    const std::string text = std::to_string(frames) + " frames of " + std::to_string(nodes) +
                             (nodes == 1 ? " node" : " nodes") + " pass the bound of " +
                             std::to_string(std::min(bound, kMaxSamples)) + " samples";
    return DezString(text.c_str());
}

long long DezAnimUtilities::SampleBoundForKeys(long long keys)
{
    if (keys <= 0)
        return kSampleFloor;
    // This returns before the multiplication below can overflow. The limit is reached at 100000000
    // / 1000 = 100000 keys. Below that, 5000 keys give 5000000 samples, while 1500 keys would give
    // 1500000 and are raised to the floor of 2000000.
    if (keys >= kMaxSamples / kSamplesPerKey)
        return kMaxSamples;
    return std::max(kSampleFloor, keys * kSamplesPerKey);
}

bool DezAnimUtilities::CompareCurves(DezAnimCurve* a, DezAnimCurve* b)
{
    if (!a || !b)
        return false;
    return KFCurveUtils::CompareCurve(a->GetKFCurve(), b->GetKFCurve());
}

void DezAnimUtilities::Resample(DezAnimCurve& src, DezAnimCurve& dst, DezTime& start, DezTime& stop,
                                DezTime& period, DezAnimCurveDef::EInterpolationType interpolation,
                                DezAnimCurveDef::ETangentMode tangent, bool stopKey)
{
    KFCurve* from = src.GetKFCurve();
    KFCurve* to = dst.GetKFCurve();
    // If either curve has no engine, dst keeps the keys it had.
    if (from && to)
        KFCurveUtils::Resample(*from, *to, start, stop, period, unsigned(interpolation), unsigned(tangent),
                               stopKey);
}

void DezAnimUtilities::Resample(DezAnimCurve& src, DezAnimCurve& dst, DezTime& start, DezTime& stop,
                                DezTime& period, bool stopKey)
{
    KFCurve* from = src.GetKFCurve();
    KFCurve* to = dst.GetKFCurve();
    if (from && to)
        KFCurveUtils::Resample(*from, *to, start, stop, period, stopKey);
}

void DezAnimUtilities::Resample(DezAnimCurve& curve, DezTime period, DezTime start, DezTime stop, bool onFrame)
{
    KFCurve* engine = curve.GetKFCurve();
    // ResampleSpan decides whether there is a span to resample; when it answers false, the curve
    // keeps its keys.
    if (!engine || !KFCurveUtils::ResampleSpan(*engine, period, start, stop, onFrame))
        return;
    // The samples are taken from this clone because the engine's own keys are cleared before the
    // loop. The clone is made first, so a failed copy returns with the curve intact.
    KFCurve* clone = engine->Copy();
    if (!clone)
        return;
    engine->KeyClear();
    engine->KeyModifyBegin();
    // Keys fall at start and then every period up to stop, in the rising order that appending
    // needs: start 0, stop 10 and period 4 give keys at 0, 4 and 8, with none at 10. The loop
    // relies on a positive period, since t has to advance for it to end.
    for (DezTime t = start; t <= stop;)
    {
        engine->KeyAppendFast(t, clone->Evaluate(t));
        // Stops before t + period would pass the largest 64-bit time. Signed overflow is
        // undefined, and a wrapped t could stay below stop and keep the loop running.
        if (t.Get() > INT64_MAX - period.Get())
            break;
        t = t + period;
    }
    engine->KeyModifyEnd();
    clone->Destroy();
}

// Works through the definitions in order, building each stack from its layers down to single keys.
// The source is only read. New stacks are appended to out, which is not cleared first, and nothing
// is undone on an early return: stacks made before a null definition or a failed creation stay in
// the scene and in out.
int DezAnimUtilities::SplitAnimationIntoMultipleStacks(DezScene* scene,
                                                       const DezArray<DezAnimSplitDef*>& definitions,
                                                       const DezAnimStack* source, DezArray<DezAnimStack*>& out)
{
    if (!scene || definitions.GetCount() == 0 || !source)
        return 1;
    int result = 0;
    for (int d = 0; d < definitions.GetCount(); ++d)
    {
        const DezAnimSplitDef* def = definitions[d];
        if (!def)
            return 1;
        DezAnimStack* stack = DezAnimStack::Create(scene, def->mName.Buffer());
        if (!stack)
            return 2;
        stack->Description.Set(DezString(""));
        stack->LocalStart.Set(def->mStart);
        stack->ReferenceStart.Set(def->mStart);
        stack->LocalStop.Set(def->mStop);
        stack->ReferenceStop.Set(def->mStop);
        out.Add(stack);
        for (int l = 0, layers = source->GetSrcObjectCount(); l < layers; ++l)
        {
            DezObject* object = source->GetSrcObject(l);
            if (!object || !object->Is<DezAnimLayer>())
                continue;
            DezAnimLayer* from = static_cast<DezAnimLayer*>(object);
            DezAnimLayer* to = DezAnimLayer::Create(scene, from->GetName());
            if (!to)
                return 2;
            // Copying the layer does not replace the loop below, which makes the curve nodes one
            // by one so that their keys can be cut to the span.
            to->Copy(*from);
            stack->AddMember(to);
            for (int c = 0, members = from->GetSrcObjectCount(); c < members; ++c)
            {
                DezObject* member = from->GetSrcObject(c);
                if (!member || !member->Is<DezAnimCurveNode>())
                    continue;
                DezAnimCurveNode* node = static_cast<DezAnimCurveNode*>(member);
                if (node->IsComposite())
                {
                    // A composite node is skipped but the split goes on, so 3 means the stacks
                    // exist without those nodes. A later failure still returns 2 instead.
                    result = 3;
                    continue;
                }
                // One copy is made for each property the node drives, so a node shared by two
                // properties becomes two independent nodes in the new layer.
                for (int p = 0, targets = node->mRootProperty.GetDstPropertyCount(); p < targets; ++p)
                {
                    DezProperty target = node->mRootProperty.GetDstProperty(p);
                    DezAnimCurveNode* copy = target.IsValid() ? target.CreateCurveNode(to) : nullptr;
                    if (!copy)
                        return 2;
                    copy->Copy(*node);
                    // A node without animation is still copied, so its values carry over, but it
                    // gets no curves.
                    if (!node->IsAnimated(false))
                        continue;
                    for (unsigned int ch = 0, channels = node->GetChannelsCount(); ch < channels; ++ch)
                    {
                        for (int k = 0, curves = node->GetCurveCount(ch); k < curves; ++k)
                        {
                            DezAnimCurve* curve = node->GetCurve(ch, unsigned(k), nullptr);
                            if (!curve)
                                continue;
                            // A new curve is made rather than connecting the source's, because
                            // removing the keys outside the span from a shared curve would change
                            // the source stack too.
                            DezAnimCurve* made = copy->CreateCurve(copy->GetName(), ch);
                            if (!made)
                                return 2;
                            made->KeyModifyBegin();
                            for (int i = 0, keys = curve->KeyGetCount(); i < keys; ++i)
                            {
                                const DezTime t = curve->KeyGetTime(i);
                                // Both ends of the span are inclusive, and keys keep their
                                // original times instead of being shifted to zero. No key is added
                                // at the ends: for a span of 10 to 20, keys at 5, 10, 15 and 25
                                // leave those at 10 and 15.
                                if (t < def->mStart || t > def->mStop)
                                    continue;
                                DezAnimCurveKey key = curve->KeyGet(i);
                                made->KeyAdd(t, key);
                            }
                            made->KeyModifyEnd();
                        }
                    }
                }
            }
        }
    }
    return result;
}

} // namespace diviva
