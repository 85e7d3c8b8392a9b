// KFCurveNode: key counts, first, last and neighbouring keys, intervals, default
// values, adding and appending keys for every channel, extrapolation and the
// curves of a subtree.
//
// Selection masks slide: the own curve is gated by mask[0], child i by mask[i],
// and child i receives the mask starting at mask[i]. A null mask selects
// everything, at every depth.
#include "diviva/animation/kfcurvenode.h"

#include "diviva/animation/kdatatypes.h"
#include "diviva/math/dezmath.h"
#include "diviva/math/dezrotationorder.h"

#include <climits>
#include <cmath>

namespace diviva
{

namespace
{

// Reads key 0 unchecked, so the curve must hold at least one key; the callers test KeyGetCount
// before they compare or read times.
inline DezTime FirstKeyTime(KFCurve* curve)
{
    return curve->InternalPriKeyRead(0)->mTime;
}

// An empty curve would turn the index into -1, so the same precondition of at least one key
// applies here.
inline DezTime LastKeyTime(KFCurve* curve)
{
    return curve->InternalPriKeyRead(curve->KeyGetCount() - 1)->mTime;
}

// Latest key of one curve strictly before time.
bool CurvePrevKey(KFCurve* curve, DezTime time, DezTime& result)
{
    const int count = curve->KeyGetCount();
    if (count == 0)
        return false;
    // KeyFind's result is used as a fractional key index. Subtracting a small epsilon before the
    // floor makes an exact hit step back to the key before it: 2.0 gives 1, while 2.4 gives 2. A
    // position of 0.0 gives -1, which the range test rejects as "no earlier key".
    const double position = curve->KeyFind(time, nullptr);
    const double candidate = std::floor(position - 0.000001);
    if (candidate < 0.0 || candidate >= count)
        return false;
    const DezTime keyTime = curve->InternalPriKeyRead(static_cast<int>(candidate))->mTime;
    // The strict "before" is settled on the key's own time, not on the rounded position, so a key
    // at time itself is not reported.
    if (!(keyTime < time))
        return false;
    result = keyTime;
    return true;
}

// Earliest key of one curve strictly after time.
bool CurveNextKey(KFCurve* curve, DezTime time, DezTime& result)
{
    const int count = curve->KeyGetCount();
    if (count == 0)
        return false;
    // Mirror of the search above: 2.0 and 2.4 both give 3. With three keys, index 3 equals count,
    // so the search ends with false.
    const double position = curve->KeyFind(time, nullptr);
    const double candidate = std::ceil(position + 0.000001);
    if (candidate < 0.0 || candidate >= count)
        return false;
    const DezTime keyTime = curve->InternalPriKeyRead(static_cast<int>(candidate))->mTime;
    if (!(keyTime > time))
        return false;
    result = keyTime;
    return true;
}

// Writes best only when it returns true; the callers rely on that and ignore it otherwise. Layers
// are not followed in this direction. As mask[0] gates both the own curve and child 0, clearing it
// drops both.
bool PrevKeyRecursive(KFCurveNode* node, DezTime time, bool* mask, DezTime& best)
{
    bool found = false;
    DezTime key;
    if (node->mFCurve && KFCurveNodeSelected(mask, 0) && CurvePrevKey(node->mFCurve, time, key))
    {
        best = key;
        found = true;
    }
    const int count = node->GetCount();
    for (int i = 0; i < count; ++i)
    {
        if (!KFCurveNodeSelected(mask, i))
            continue;
        DezTime childBest;
        // Each subtree returns its latest key before time, so the later of two candidates is the
        // nearer one. With time 100 and candidates 40 and 70, 70 wins. The !found test keeps best
        // from being read before it has been written.
        if (PrevKeyRecursive(node->Get(i), time, KFCurveNodeSubMask(mask, i), childBest) &&
            (!found || childBest > best))
        {
            best = childBest;
            found = true;
        }
    }
    return found;
}

// Like PrevKeyRecursive, best is meaningful only on a true result. withLayers governs just the
// chain that hangs from this node.
bool NextKeyRecursive(KFCurveNode* node, DezTime time, bool* mask, bool withLayers, DezTime& best)
{
    bool found = false;
    DezTime key;
    if (node->mFCurve && KFCurveNodeSelected(mask, 0) && CurveNextKey(node->mFCurve, time, key))
    {
        best = key;
        found = true;
    }
    const int count = node->GetCount();
    for (int i = 0; i < count; ++i)
    {
        if (!KFCurveNodeSelected(mask, i))
            continue;
        DezTime childBest;
        // Children are searched without layers, because every layer node reached through the chain
        // below searches its own children. Here the earliest candidate is the nearest, so the
        // comparison is reversed.
        if (NextKeyRecursive(node->Get(i), time, KFCurveNodeSubMask(mask, i), false, childBest) &&
            (!found || childBest < best))
        {
            best = childBest;
            found = true;
        }
    }
    if (withLayers && node->mLayer)
    {
        DezTime layerBest;
        // The layer gets the same mask, not a shifted one, as it stands for the same channel as
        // this node and not for a child. Passing true carries the search on to the end of the
        // chain.
        if (NextKeyRecursive(node->mLayer, time, mask, true, layerBest) && (!found || layerBest < best))
        {
            best = layerBest;
            found = true;
        }
    }
    return found;
}

} // namespace

// ---- Counting keys -----------------------------------------------------------------------------

int KFCurveNode::KeyGetCount(bool withLayers)
{
    // Children are counted without their layers; a layer brings its own children when the chain is
    // followed. For three children with 2 keys each and a layer whose three children hold 5 each,
    // the result is 6 without layers and 6 + 15 = 21 with them.
    int total = mFCurve ? mFCurve->KeyGetCount() : 0;
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        total += mChildren[i]->KeyGetCount(false);
    if (withLayers && mLayer)
        total += mLayer->KeyGetCount(true);
    return total;
}

int KFCurveNode::KeyGetCountOnChild(int index)
{
    int total = 0;
    // Adds up the child at the same index in this node and in each layer after it. A layer for
    // which Get yields no child adds nothing.
    for (KFCurveNode* node = this; node; node = node->mLayer)
        if (KFCurveNode* child = node->Get(index))
            total += child->KeyGetCount(false);
    return total;
}

void KFCurveNode::KeyGetCount(int& curveCount, int& totalKeys, int& minKeys, int& maxKeys)
{
    curveCount = 0;
    totalKeys = 0;
    // The extremes start inverted so that the first curve replaces both. If the subtree has no
    // curve at all they stay that way, so callers should test curveCount before using minKeys or
    // maxKeys.
    minKeys = INT_MAX;
    maxKeys = INT_MIN;
    KeyGetCountRecursive(curveCount, totalKeys, minKeys, maxKeys);
}

void KFCurveNode::KeyGetCountRecursive(int& curveCount, int& totalKeys, int& minKeys, int& maxKeys)
{
    // A curve without keys still counts as a curve and pulls minKeys down to 0. Layers are left
    // out of these totals.
    if (mFCurve)
    {
        const int keys = mFCurve->KeyGetCount();
        ++curveCount;
        totalKeys += keys;
        if (keys < minKeys)
            minKeys = keys;
        if (keys > maxKeys)
            maxKeys = keys;
    }
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        mChildren[i]->KeyGetCountRecursive(curveCount, totalKeys, minKeys, maxKeys);
}

// ---- First and last keys -----------------------------------------------------------------------

void KFCurveNode::GetCurveWithFirstKey(KFCurve*& curve, bool* mask, bool withLayers)
{
    // curve is both input and output: null means nothing found so far, and a curve passed in must
    // have keys since its first time is read. The comparison is strict, so on equal times the
    // curve visited first is kept: own curve, then layers, then children.
    if (mFCurve && KFCurveNodeSelected(mask, 0) && mFCurve->KeyGetCount() > 0 &&
        (!curve || FirstKeyTime(mFCurve) < FirstKeyTime(curve)))
        curve = mFCurve;
    // The layer reuses this node's mask unshifted. Unlike the key counts, this search also passes
    // withLayers down to the children.
    if (withLayers && mLayer)
        mLayer->GetCurveWithFirstKey(curve, mask, true);
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        if (KFCurveNodeSelected(mask, i))
            mChildren[i]->GetCurveWithFirstKey(curve, KFCurveNodeSubMask(mask, i), withLayers);
}

void KFCurveNode::GetCurveWithLastKey(KFCurve*& curve, bool* mask, bool withLayers)
{
    // Same visiting order and tie rule as GetCurveWithFirstKey, but it compares last keys and
    // keeps the latest.
    if (mFCurve && KFCurveNodeSelected(mask, 0) && mFCurve->KeyGetCount() > 0 &&
        (!curve || LastKeyTime(mFCurve) > LastKeyTime(curve)))
        curve = mFCurve;
    if (withLayers && mLayer)
        mLayer->GetCurveWithLastKey(curve, mask, true);
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        if (KFCurveNodeSelected(mask, i))
            mChildren[i]->GetCurveWithLastKey(curve, KFCurveNodeSubMask(mask, i), withLayers);
}

DezTime KFCurveNode::GetFirstKeyTime(bool* mask, bool withLayers)
{
    KFCurve* curve = nullptr;
    GetCurveWithFirstKey(curve, mask, withLayers);
    // Without a selected key the result is minus infinity, and GetLastKeyTime gives plus infinity,
    // so an empty selection reads as an unbounded range. GetTimeSpan reports the opposite for an
    // empty tree.
    return curve ? FirstKeyTime(curve) : DezTimeMinusInfinite;
}

DezTime KFCurveNode::GetLastKeyTime(bool* mask, bool withLayers)
{
    KFCurve* curve = nullptr;
    GetCurveWithLastKey(curve, mask, withLayers);
    return curve ? LastKeyTime(curve) : DezTimeInfinite;
}

// ---- Neighbouring keys -------------------------------------------------------------------------

DezTime KFCurveNode::GetPrevKeyTime(DezTime time, bool* mask)
{
    DezTime best;
    // Returns time itself when there is no earlier key. A key that is found lies strictly before
    // time, so comparing the result with the argument tells the two cases apart.
    return PrevKeyRecursive(this, time, mask, best) ? best : time;
}

DezTime KFCurveNode::GetNextKeyTime(DezTime time, bool* mask, bool withLayers)
{
    DezTime best;
    // As with GetPrevKeyTime, an unchanged time means that no later key exists.
    return NextKeyRecursive(this, time, mask, withLayers, best) ? best : time;
}

// ---- Intervals and sampling --------------------------------------------------------------------

bool KFCurveNode::GetAnimationInterval(DezTime& start, DezTime& stop)
{
    // The caller must set start and stop beforehand, since the recursion only widens them.
    // Starting from 100 to 200, keys from 50 to 150 give 50 to 200. To get the bare key range, use
    // GetTimeSpan.
    return GetAnimationIntervalRecursive(start, stop);
}

bool KFCurveNode::GetAnimationIntervalRecursive(DezTime& start, DezTime& stop)
{
    bool found = false;
    if (mFCurve && mFCurve->KeyGetCount() > 0)
    {
        const DezTime first = FirstKeyTime(mFCurve);
        const DezTime last = LastKeyTime(mFCurve);
        if (first < start)
            start = first;
        if (last > stop)
            stop = last;
        // Set for a curve with keys even if the interval did not grow, so true means "keys exist",
        // not "the interval changed".
        found = true;
    }
    if (mLayer && mLayer->GetAnimationIntervalRecursive(start, stop))
        found = true;
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        if (mChildren[i]->GetAnimationIntervalRecursive(start, stop))
            found = true;
    return found;
}

void KFCurveNode::GetTimeSpan(DezTime& start, DezTime& stop)
{
    // An inverted interval lets the first keyed curve set both ends. If no curve has keys, start
    // stays at plus infinity and stop at minus infinity, so start > stop marks the empty case.
    DezTime first = DezTimeInfinite;
    DezTime last = DezTimeMinusInfinite;
    GetAnimationIntervalRecursive(first, last);
    start = first;
    stop = last;
}

bool KFCurveNode::LookLikeSampledData(DezTime period)
{
    if (mFCurve)
    {
        DezTime average, shortest, longest;
        mFCurve->KeyGetPeriods(average, shortest, longest);
        // An average equal to the shortest gap points to evenly spaced keys: gaps of 10, 10 and 40
        // average 20 and fail. period is an upper limit on the spacing, not an exact match. One
        // curve that passes is enough to answer true for the whole subtree.
        if (average == shortest && average <= period && mFCurve->NormalsSeemsToComeFromAPlot())
            return true;
    }
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        if (mChildren[i]->LookLikeSampledData(period))
            return true;
    return false;
}

// ---- Values and keys ---------------------------------------------------------------------------

double* KFCurveNode::GetValue(double* values)
{
    // values is a cursor: a node with a curve takes one slot, a node without one takes none, and
    // the children follow in order. The returned pointer is one past the last slot written, which
    // is how each sibling finds its place. The array needs one slot per curve in the subtree.
    if (mFCurve)
        *values++ = mFCurve->GetValue();
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        values = mChildren[i]->GetValue(values);
    return values;
}

double* KFCurveNode::SetValue(double* values)
{
    // Consumes the slots in the order GetValue fills them, so an array from one can be passed to
    // the other on the same tree. Values are narrowed from double to float.
    if (mFCurve)
        mFCurve->SetValue(static_cast<float>(*values++));
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        values = mChildren[i]->SetValue(values);
    return values;
}

double* KFCurveNode::KeyAdd(DezTime time, double* values)
{
    // Uses the same slot order as GetValue: each curve in the subtree takes one value and receives
    // a key at the same time.
    if (mFCurve)
    {
        KFCurveKey key{};
        key.mTime = time;
        key.mValue = static_cast<float>(*values++);
        key.mFlags = int(DezAnimCurveDef::eInterpolationCubic) | int(DezAnimCurveDef::eTangentAuto) |
                     int(DezAnimCurveDef::eTangentGenericTimeIndependent);
        key.mWeight[0] = key.mWeight[1] = 3333;
        mFCurve->KeyAdd(time, key, nullptr);
    }
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        values = mChildren[i]->KeyAdd(time, values);
    return values;
}

double* KFCurveNode::KeyAppend(DezTime time, double* values, bool continuousRotation)
{
    if (mFCurve)
        mFCurve->KeyAppendFast(time, static_cast<float>(*values++));
    const int count = GetCount();
    // The correction applies only to a node that has no curve of its own and has exactly three
    // children. The children are always called with false, so it happens at the level where the
    // caller asked for it and not further down.
    if (continuousRotation && !mFCurve && count == 3)
    {
        // Only x, y and z are read: the rotation's fourth component never matters.
        const DezVector4 in(values[0], values[1], values[2], 0.0);
        // Starts as a copy of the input, so out holds usable values even where
        // GetContinuousRotation leaves it alone.
        DezVector4 out = in;
        GetContinuousRotation(out, in, time);
        double corrected[3] = {out[0], out[1], out[2]};
        double* cursor = corrected;
        // The children read from the corrected copy, so the caller's array stays unchanged. A
        // child without any curve does not move the cursor.
        for (int i = 0; i < count && cursor < corrected + 3; ++i)
            cursor = mChildren[i]->KeyAppend(time, cursor, false);
        // Converts the distance covered in the local array into the same distance in the caller's.
        // Three children with one curve each give values + 3.
        return values + (cursor - corrected);
    }
    for (int i = 0; i < count; ++i)
        values = mChildren[i]->KeyAppend(time, values, false);
    return values;
}

// ---- Extrapolation -----------------------------------------------------------------------------

// Writes one extrapolation setting of the node's own curve and posts the attribute change.
bool KFCurveNode::SetExtrapolationField(KFCurveTrackedField<int32_t> KFCurve::*field, unsigned int value,
                                        bool respectLock)
{
    // False covers two cases: there is no own curve, or the node is user locked and the caller
    // asked to respect that. Nothing is written or posted then. Children and layers are not
    // touched.
    if (!mFCurve || (respectLock && IsUserLocked()))
        return false;
    mFCurve->*field = static_cast<int32_t>(value);
    mFCurve->CallbackAddEvent(0x8010, -1);
    return true;
}

bool KFCurveNode::SetPreExtrapolation(unsigned int mode, bool respectLock)
{
    return SetExtrapolationField(&KFCurve::mPreExtrapolation, mode, respectLock);
}

bool KFCurveNode::SetPreExtrapolationCount(unsigned int count, bool respectLock)
{
    return SetExtrapolationField(&KFCurve::mPreExtrapolationCount, count, respectLock);
}

bool KFCurveNode::SetPostExtrapolation(unsigned int mode, bool respectLock)
{
    return SetExtrapolationField(&KFCurve::mPostExtrapolation, mode, respectLock);
}

bool KFCurveNode::SetPostExtrapolationCount(unsigned int count, bool respectLock)
{
    return SetExtrapolationField(&KFCurve::mPostExtrapolationCount, count, respectLock);
}

// ---- Curves of the subtree ---------------------------------------------------------------------

bool KFCurveNode::FCurveCreated()
{
    // On a node with children only the leaves decide; a curve on the node itself is ignored. This
    // matches CreateFCurve, which creates curves at the leaves.
    const int count = GetCount();
    if (count == 0)
        return mFCurve != nullptr;
    for (int i = 0; i < count; ++i)
        if (!mChildren[i]->FCurveCreated())
            return false;
    return true;
}

void KFCurveNode::CreateFCurve()
{
    const int count = GetCount();
    if (count > 0)
    {
        for (int i = 0; i < count; ++i)
            mChildren[i]->CreateFCurve();
    }
    else if (!mFCurve)
    {
        FCurveSet(KFCurveCreate(), false);
    }
}

float* KFCurveNode::GetColor()
{
    // Null tells the caller that this node has no curve of its own; the children are not asked.
    return mFCurve ? mFCurve->GetColor() : nullptr;
}

void KFCurveNode::SetColor(float* color)
{
    if (mFCurve)
        mFCurve->SetColor(color);
}

bool KFCurveNode::GetTransformCurves(KFCurve** translation, KFCurve** rotation, KFCurve** scaling)
{
    static const char* const kChannels[3] = {"T", "R", "S"};
    static const char* const kAxes[3] = {"X", "Y", "Z"};
    // Fallback for trees whose channels are not named T, R and S. A type that is not registered
    // gives null, and the fallback is then skipped for that channel.
    KDataType* const types[3] = {KDataTypeGet("Lcl Translation"), KDataTypeGet("Lcl Rotation"),
                                 KDataTypeGet("Lcl Scaling")};
    KFCurve** const outputs[3] = {translation, rotation, scaling};
    for (int c = 0; c < 3; ++c)
    {
        KFCurveNode* channel = FindRecursive(kChannels[c]);
        if (!channel && types[c])
            channel = FindRecursive(types[c]);
        if (!channel)
            return false;
        // Each output must have room for three pointers, ordered X, Y, Z; outputs[0][2] is the Z
        // curve of the translation. Slots are filled as the search proceeds, so a false result can
        // leave earlier ones written: without a rotation channel, translation is already complete.
        for (int a = 0; a < 3; ++a)
        {
            KFCurveNode* axis = channel->FindRecursive(kAxes[a]);
            if (!axis || !axis->mFCurve)
                return false;
            outputs[c][a] = axis->mFCurve;
        }
    }
    return true;
}

} // namespace diviva
