// DezAnimUtilities: static helpers around the animation model: whether objects are
// animated, curve sharing between properties, the handle classes through which the
// DEZ 5 and 6 readers and writers handle legacy take curve nodes and key-frame curves
// without their types, time warps, the merging of a legacy node's layers and time warp
// into plain curves, curve comparison, resampling and the splitting of a stack.
#pragma once

#include "diviva/animation/dezanimcurvedef.h"
#include "diviva/objects/dezarray.h"
#include "diviva/objects/dezstring.h"
#include "diviva/objects/deztime.h"

namespace diviva
{

class DezAnimCurve;
class DezAnimCurveNode;
class DezAnimLayer;
class DezAnimStack;
class DezIO;
class DezMultiMap;
class DezObject;
class DezProperty;
class DezScene;

class DezAnimUtilities
{
public:
    /// A handle on a legacy curve node (KFCurveNode); owns nothing. Every query of a
    /// null handle answers null, 0 or false.
    class CurveNodeIntfce
    {
    public:
        explicit CurveNodeIntfce(void* handle = nullptr) : mHandle(handle) {}
        ~CurveNodeIntfce() { mHandle = nullptr; }
        CurveNodeIntfce(const CurveNodeIntfce&) = default;
        CurveNodeIntfce& operator=(const CurveNodeIntfce&) = default;

        void* GetHandle() const { return mHandle; }
        /// Child i; null when i is not below the child count.
        void* GetHandle(unsigned int i) const;
        unsigned int GetCount() const;
        /// The curve of child i, or of the node itself for -1; null out of range.
        void* GetCurveHandle(int i = -1) const;
        /// Gives child i (the node for -1) the curve, keeping the old one alive.
        void SetCurveHandle(void* curve, int i = -1);
        const char* GetTimeWarpName() const;
        CurveNodeIntfce GetTimeWarp() const;
        /// The node's layer node of that id.
        CurveNodeIntfce GetLayer(int id) const;
        /// The descendant of that name (null for a null name).
        CurveNodeIntfce FindRecursive(const char* name) const;

    private:
        void* mHandle;
    };

    /// A handle on a key-frame curve (KFCurve) or on an animation curve of the
    /// key-frame class; owns nothing. A null handle answers 0 or null, and 1
    /// (constant) for the extrapolation types.
    class CurveIntfce
    {
    public:
        /// Wraps a KFCurve.
        explicit CurveIntfce(void* curve) : mHandle(curve), mIsAnimCurve(false) {}
        /// Wraps the curve when it is a key-frame animation curve; null otherwise.
        explicit CurveIntfce(DezAnimCurve* curve);
        ~CurveIntfce() { mHandle = nullptr; }
        CurveIntfce(const CurveIntfce&) = default;
        CurveIntfce& operator=(const CurveIntfce&) = default;

        float GetValue() const;
        void SetValue(float value);
        int KeyGetCount() const;
        /// The KFCurve (of the animation curve for that kind).
        void* GetCurveHandle() const;
        /// Gives a wrapped animation curve that KFCurve; nothing for a wrapped KFCurve.
        void SetCurveHandle(void* curve);
        int GetPreExtrapolation() const;
        int GetPostExtrapolation() const;
        unsigned long GetPreExtrapolationCount() const;
        unsigned long GetPostExtrapolationCount() const;
        bool IsAnimCurve() const { return mIsAnimCurve; }

    private:
        friend class DezAnimUtilities;
        void* mHandle;
        bool mIsAnimCurve;
    };

    /// One stack to make by SplitAnimationIntoMultipleStacks.
    struct DezAnimSplitDef
    {
        DezString mName;
        DezTime mStart;
        DezTime mStop;
    };

    // ---- Queries and sharing

    /// True when an animatable property of the object has a curve node whose channel's
    /// first curve has keys.
    static bool IsAnimated(DezObject* object);
    /// The same for one channel of one property (found by name, case sensitive).
    static bool IsChannelAnimated(DezObject* object, const char* property, const char* channel);
    /// In every layer of the scene where src has a curve node, dst's node (made when
    /// missing) gets src's curves on the same channels.
    static void ShareAnimCurves(DezProperty& dst, DezProperty& src, DezScene* scene);

    // ---- Legacy curve nodes, storage and time warps

    static CurveNodeIntfce CreateCurveNode(const char* name);
    /// A node read from the current "Channel" field.
    static CurveNodeIntfce CreateCurveNode(DezIO* io);
    /// A node read from the current field into the children of `into`.
    static CurveNodeIntfce CreateCurveNode(DezIO* io, CurveNodeIntfce& into, bool onlyDefaults);
    /// Reads the current field's block into the wrapped node.
    static void RestrieveCurveNode(CurveNodeIntfce& node, DezIO* io);
    /// Writes the wrapped node as a "Channel" field in the DEZ 5 key layout.
    static void StoreCurveNode(CurveNodeIntfce& node, DezIO* io);
    /// The legacy view of a curve node.
    static CurveNodeIntfce GrabCurveNode(DezAnimCurveNode* node);
    static void ReleaseCurveNode(DezAnimCurveNode* node);
    /// Destroys the wrapped node; a node without children keeps its curve alive.
    static void DestroyCurveNode(CurveNodeIntfce& node);
    static void DestroyCurve(CurveIntfce& curve);
    /// Copies the wrapped KFCurve into the animation curve's.
    static void CopyFrom(DezAnimCurve* destination, CurveIntfce& source);
    /// The time-warp set used while takes are read and written.
    static void SetTimeWarpSet(DezMultiMap* set);
    /// A time-warp node over the curve's KFCurve (key-frame curves only).
    static CurveNodeIntfce CreateTimeWarpNode(DezAnimCurve* curve, const char* name);
    /// Gives the wrapped node the warp of `warps` that the curve node's stack uses.
    static void ConnectTimeWarp(DezAnimCurveNode* node, CurveNodeIntfce& wrapped, DezMultiMap& warps);
    /// Plots the layers and time warp of the object's legacy curve nodes of the layer
    /// into their curves, then filters rotations and (when set) constant keys.
    static void MergeLayerAndTimeWarp(DezObject* object, DezAnimLayer* layer);

    // ---- Sampling

    /// The most samples (frames times sampled nodes) one read or write samples an
    /// animation into: 10^8, a scene of 10^4 nodes over 10^4 frames. One far-away key
    /// (a damaged file, a typing slip) makes a span of a billion frames; past the bound
    /// the caller fails and names the span instead of working for hours and filling
    /// the memory.
    static constexpr long long kMaxSamples = 100000000;
    /// Whether `frames` frames of `nodes` nodes, after `already` samples taken before,
    /// stay within kMaxSamples (no overflow for any counts; a negative count counts as
    /// none).
    static bool SamplesWithinBound(long long frames, long long nodes, long long already = 0,
                                   long long bound = kMaxSamples);
    /// The words a caller's message ends with when the samples pass the bound:
    /// "<frames> frames of <nodes> nodes pass the bound of 100000000 samples".
    static DezString SampleBoundText(long long frames, long long nodes, long long bound = kMaxSamples);
    /// The samples a scene whose curves hold `keys` keys in all may take: at most
    /// kSamplesPerKey per key, never fewer than kSampleFloor (which real scenes stay
    /// under), never more than kMaxSamples. A few changed bytes that move one key far
    /// away thus cannot make a small file sample for minutes.
    static constexpr long long kSamplesPerKey = 1000;
    static constexpr long long kSampleFloor = 2000000;
    static long long SampleBoundForKeys(long long keys);

    // ---- Curves

    /// Same default value, keys, interpolations and used tangent data; false for null.
    static bool CompareCurves(DezAnimCurve* a, DezAnimCurve* b);
    /// dst = src sampled every period with fixed modes (and at stop with stopKey).
    static void Resample(DezAnimCurve& src, DezAnimCurve& dst, DezTime& start, DezTime& stop, DezTime& period,
                         DezAnimCurveDef::EInterpolationType interpolation, DezAnimCurveDef::ETangentMode tangent,
                         bool stopKey);
    /// The same with each key's modes taken from the source key at or before it.
    static void Resample(DezAnimCurve& src, DezAnimCurve& dst, DezTime& start, DezTime& stop, DezTime& period,
                         bool stopKey);
    /// Resamples the curve in place over [start, stop].
    static void Resample(DezAnimCurve& curve, DezTime period, DezTime start, DezTime stop, bool onFrame);
    /// One new stack per definition with copies of the source stack's layers holding
    /// only the keys inside the definition's span: 0, 1 for a bad argument, 2 when an
    /// object could not be made, 3 when composite curve nodes were skipped.
    static int SplitAnimationIntoMultipleStacks(DezScene* scene, const DezArray<DezAnimSplitDef*>& definitions,
                                                const DezAnimStack* source, DezArray<DezAnimStack*>& out);
};

} // namespace diviva
