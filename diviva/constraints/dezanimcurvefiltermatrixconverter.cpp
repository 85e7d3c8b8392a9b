/*
 * Re-expresses nine curves, three each for translation, rotation and scaling, from one set of
 * surrounding matrices and rotation order to another. DoConvert samples the curves at a fixed
 * period; for each sample, Total builds one matrix using the source cell and Extract splits it
 * again using the destination cell. The node form of Apply collects the curves, inverts the
 * destination cell around the conversion, and afterwards writes channel values, unrolls the
 * rotation and drops constant keys as configured. Samples go into work curves, and the source
 * curves are overwritten only once sampling has finished.
 */
#include "diviva/constraints/dezanimcurvefiltermatrixconverter.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/constraints/dezanimcurvefilterconstantkeyreducer.h"
#include "diviva/constraints/dezanimcurvefilters.h"
#include "diviva/constraints/dezanimcurvefilterunroll.h"
#include "diviva/constraints/dezcurvefilterimpl.h"
#include "diviva/objects/dezstatus.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace diviva
{

namespace
{

using Def = DezAnimCurveDef;
using Matrix = DezAnimCurveFilterMatrixConverter;

// Cell::Set compares against this default-constructed matrix to decide whether a factor can be
// skipped.
const DezAMatrix kIdentity;
using curvefilter::ScalingMatrix;
using curvefilter::TranslationMatrix;

DezVector4 Limited(const DezLimits& limits, bool active, const DezVector4& v)
{
    if (!active)
        return v;
    // Only the first three components are limited; the fourth passes through unchanged.
    const DezDouble3 clamped = limits.Apply(DezDouble3(v[0], v[1], v[2]));
    return DezVector4(clamped[0], clamped[1], clamped[2], v[3]);
}

// The interpolation and tangent mode a resampled key takes from a curve at a time.
struct KeyKind
{
    // A curve without keys gets these defaults, because KindAt then returns early.
    unsigned interpolation = Def::eInterpolationCubic;
    unsigned tangent = Def::eTangentAuto;
};

KeyKind KindAt(KFCurve& curve, DezTime time, int& hint)
{
    KeyKind kind;
    if (curve.KeyGetCount() == 0)
        return kind;
    // Takes the key at or before the time: position 2.7 gives key 2. Times before the first key
    // use key 0, and the next line holds times past the end to the last key.
    const int index = std::max(0, static_cast<int>(curve.KeyFind(time, &hint)));
    const int flags = curve.KeyGetFlags(std::min(index, curve.KeyGetCount() - 1));
    kind.interpolation =
        static_cast<unsigned>(flags & (Def::eInterpolationConstant | Def::eInterpolationLinear | Def::eInterpolationCubic));
    kind.tangent = static_cast<unsigned>(flags & 0x0F00);
    const unsigned plain = kind.tangent & ~static_cast<unsigned>(Def::eTangentGenericBreak);
    // Auto and user tangents pass with or without the break bit, and TCB passes as it is. Other
    // modes are replaced: by auto on a cubic key, by no tangent bits on the rest.
    if (plain != Def::eTangentAuto && plain != Def::eTangentUser && kind.tangent != Def::eTangentTCB)
        kind.tangent = kind.interpolation == Def::eInterpolationCubic ? static_cast<unsigned>(Def::eTangentAuto) : 0u;
    return kind;
}

// The span to sample: from the earliest first key to the latest last key of the
// curves, within the filter's start and stop, the start moved down to a multiple of
// the period when asked. Returns null, or why the span cannot be sampled.
const char* SampleSpan(KFCurve* const (&sources)[9], DezTime filterStart, DezTime filterStop, DezTime period,
                       bool onPeriodMultiple, DezTime& start, DezTime& stop)
{
    // Starting from minus infinity lets the first curve with keys set the value; curves without
    // keys take no part.
    stop = DezTimeMinusInfinite;
    for (KFCurve* source : sources)
    {
        if (const int keys = source->KeyGetCount())
            stop = std::max(stop, curvefilter::KeyTime(*source, keys - 1));
    }
    stop = std::min(stop, filterStop);
    // Starting from the already limited stop, the start can only move down to an earlier first
    // key. Keys over 10 to 50 and 5 to 40 with a filter of 0 to 45 give 5 to 45.
    start = stop;
    for (KFCurve* source : sources)
    {
        if (source->KeyGetCount())
            start = std::min(start, curvefilter::KeyTime(*source, 0));
    }
    start = std::max(start, filterStart);
    // Integer division drops the remainder: a start of 105 with a period of 20 becomes 100. This
    // follows the clamp, so the start may land just before the filter's start. The period test
    // prevents a division by zero; such a period is refused further down.
    if (onPeriodMultiple && period.Get() > 0)
        start = DezTime((start.Get() / period.Get()) * period.Get());
    // Happens when the keys all lie outside the filter's span.
    if (stop < start)
        return "Invalid time interval definition.";
    if ((stop == DezTimeMinusInfinite || stop == DezTimeInfinite) && start != stop)
        return "Bad time interval range";
    if (period.Get() < 1)
        return "Bad period";
    return nullptr;
}

} // namespace

// ---- cell ---------------------------------------------------------------------------------------

void Matrix::Cell::Reset()
{
    std::fill(std::begin(mIsIdentity), std::end(mIsIdentity), true);
    mAllIdentity = true;
}

void Matrix::Cell::Set(EMatrixIndex index, const DezAMatrix& matrix)
{
    mMatrix[index] = matrix;
    mIsIdentity[index] = matrix == kIdentity;
    // The first matrix that is not identity turns this off, and only Reset turns it on again.
    // Extract chooses its path by it.
    mAllIdentity = mAllIdentity && mIsIdentity[index];
}

// Works in place and leaves the flags alone, as the inverse of a matrix that is not identity is
// not identity either. A second call brings the matrices back, apart from rounding.
void Matrix::Cell::Invert()
{
    if (mAllIdentity)
        return;
    for (int i = 0; i < eMatrixIndexCount; ++i)
    {
        if (!mIsIdentity[i])
            mMatrix[i] = mMatrix[i].Inverse();
    }
}

// ---- settings -----------------------------------------------------------------------------------

DezAnimCurveFilterMatrixConverter::DezAnimCurveFilterMatrixConverter()
    : mPeriod(0), mSourceOrder(DezEuler::eOrderXYZ), mDestOrder(DezEuler::eOrderXYZ), mQuaternionNode(nullptr)
{
    // Reset leaves the period and the two rotation orders alone, so they are initialised above.
    // The initial period of 0 is refused when there are keys to sample, so a period has to be set
    // first.
    DezAnimCurveFilterMatrixConverter::Reset();
}

void DezAnimCurveFilterMatrixConverter::Reset()
{
    DezAnimCurveFilter::Reset();
    mOnFrameRateMultiple = true;
    mLastKeyExactlyAtEnd = true;
    mApplyUnroll = true;
    mApplyConstantKeyReducer = true;
    mResampleTranslation = true;
    mForceApply = false;
    mQuaternionNode = nullptr;
    mSource.Reset();
    mDest.Reset();
}

void DezAnimCurveFilterMatrixConverter::SetSourceMatrix(EMatrixIndex index, DezAMatrix& matrix)
{
    mSource.Set(index, matrix);
}

void DezAnimCurveFilterMatrixConverter::GetSourceMatrix(EMatrixIndex index, DezAMatrix& matrix) const
{
    matrix = mSource.mMatrix[index];
}

void DezAnimCurveFilterMatrixConverter::SetDestMatrix(EMatrixIndex index, DezAMatrix& matrix)
{
    mDest.Set(index, matrix);
}

void DezAnimCurveFilterMatrixConverter::GetDestMatrix(EMatrixIndex index, DezAMatrix& matrix) const
{
    matrix = mDest.mMatrix[index];
}

// ---- matrices -----------------------------------------------------------------------------------

DezAMatrix DezAnimCurveFilterMatrixConverter::Total(const DezAMatrix& t, const DezAMatrix& r, const DezAMatrix& s)
{
    // The product is built from left to right, so the order of the calls below is the order of the
    // factors. Identity factors are skipped, which saves multiplications without changing the
    // result.
    const Cell& c = mSource;
    auto use = [&c](DezAMatrix& m, int i)
    {
        if (!c.mIsIdentity[i])
            m = m * c.mMatrix[i];
    };
    DezAMatrix total;
    use(total, eLeftGlobal);
    use(total, eBeforeTranslation);
    total = total * t;
    use(total, eAfterTranslation);
    if (!c.mIsIdentity[eRotatedOffset])
    {
        DezAMatrix offset;
        // The offset's own rotation matrix counts only when the ordinary before-rotation matrix is
        // identity; the same holds after the rotation. These substitutes affect the offset alone,
        // never the rotation factor further down.
        if (!c.mIsIdentity[eBeforeRotation])
            offset = offset * c.mMatrix[eBeforeRotation];
        else if (!c.mIsIdentity[eOffsetBeforeRotation])
            offset = offset * c.mMatrix[eOffsetBeforeRotation];
        offset = offset * r;
        if (!c.mIsIdentity[eAfterRotation])
            offset = offset * c.mMatrix[eAfterRotation];
        else if (!c.mIsIdentity[eOffsetAfterRotation])
            offset = offset * c.mMatrix[eOffsetAfterRotation];
        offset = offset * c.mMatrix[eRotatedOffset];
        // Only the translation part of the offset product enters the total; its rotation is
        // discarded.
        total = total * TranslationMatrix(offset.GetT());
        // The translation now depends on the rotation, so the translation curves have to be
        // rewritten as well. DoConvert reads this flag after sampling.
        mResampleTranslation = true;
    }
    // A pivot likewise lets rotation or scaling shift the translation.
    if (!c.mIsIdentity[eRotationPivot] || !c.mIsIdentity[eScalingPivot])
        mResampleTranslation = true;
    // A factor between its before and after matrices, the whole about its pivot.
    auto pivoted = [&](EMatrixIndex pivot, EMatrixIndex before, const DezAMatrix& factor, EMatrixIndex after)
    {
        // The pivot is applied before the factor and its inverse after it, so the factor acts
        // about that point.
        if (!c.mIsIdentity[pivot])
            total = total * c.mMatrix[pivot];
        use(total, before);
        total = total * factor;
        use(total, after);
        if (!c.mIsIdentity[pivot])
            total = total * c.mMatrix[pivot].Inverse();
    };
    pivoted(eRotationPivot, eBeforeRotation, r, eAfterRotation);
    pivoted(eScalingPivot, eBeforeScaling, s, eAfterScaling);
    use(total, eRightGlobal);
    return total;
}

// Splits a matrix into translation, rotation and scaling. It reads the destination cell as it
// stands, so the node form of Apply must have inverted it beforehand.
DezAnimCurveFilterMatrixConverter::Transform DezAnimCurveFilterMatrixConverter::Extract(const DezAMatrix& total) const
{
    Transform out;
    if (mDest.mAllIdentity)
    {
        out.s = total.GetS();
        // Dividing the scaling out first leaves a matrix of rotation and translation only. A
        // translation of 1, 2, 3 times a scaling of 2 gives s = 2, 2, 2 and leaves x with just the
        // translation.
        const DezAMatrix x = total * ScalingMatrix(out.s).Inverse();
        out.r = x.GetR();
        out.t = x.GetT();
    }
    else
    {
        const Cell& d = mDest;
        auto factor = [&d](int i) { return d.mIsIdentity[i] ? kIdentity : d.mMatrix[i]; };
        DezAMatrix x = factor(eLeftGlobal) * factor(eBeforeTranslation) * total * factor(eRightGlobal) *
                       factor(eAfterScaling);
        const DezAMatrix p =
            (factor(eAfterTranslation) * factor(eBeforeRotation) * factor(eAfterRotation) * factor(eBeforeScaling))
                .Inverse() *
            x;
        out.s = p.GetS();
        x = x * p.Inverse() * factor(eBeforeScaling) * factor(eAfterRotation);
        DezAMatrix q;
        q.SetR(factor(eBeforeRotation).GetR());
        if (!d.mIsIdentity[eAfterTranslation])
            q.SetR(d.mMatrix[eAfterTranslation].GetR());
        DezAMatrix held;
        held.SetR(x.GetR());
        q = q.Inverse() * held;
        out.r = q.GetR();
        x = x * q.Inverse() * factor(eBeforeRotation) * factor(eAfterTranslation);
        out.t = x.GetT();
    }
    // The angles so far are in XYZ order; going through a matrix expresses the same rotation in
    // the destination order.
    if (mDestOrder.GetOrder() != DezEuler::eOrderXYZ)
    {
        DezAMatrix rotation;
        rotation.SetR(out.r);
        mDestOrder.M2V(out.r, rotation);
    }
    return out;
}

// ---- application --------------------------------------------------------------------------------

bool DezAnimCurveFilterMatrixConverter::Apply(DezAnimCurve** curves, int count, DezStatus* status)
{
    ClearStatus(status);
    if (count != 9 || !curves)
    {
        Fail(status, "9 curves required");
        return false;
    }
    // Neutral transform: zero translation and rotation, unit scaling. DoConvert also writes its
    // result here, and this form discards it.
    double values[9] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
    return DoConvert(curves, values, status);
}

// Both arrays must hold nine entries, ordered as translation, rotation, scaling. The values are
// input as well as output: they are overwritten with the transform of the first sample, or with
// their own conversion when no curve has keys.
bool DezAnimCurveFilterMatrixConverter::Apply(DezAnimCurve** curves, double* values, DezStatus* status)
{
    ClearStatus(status);
    return DoConvert(curves, values, status);
}

bool DezAnimCurveFilterMatrixConverter::NeedApply(DezAnimCurveNode** nodes, DezStatus* status)
{
    ClearStatus(status);
    return nodes && nodes[0] && nodes[1] && nodes[2];
}

bool DezAnimCurveFilterMatrixConverter::Apply(DezAnimCurveNode** nodes, DezStatus* status)
{
    ClearStatus(status);
    if (!nodes)
        return false;
    DezAnimCurve* curves[9] = {};
    int count = 0;
    for (int n = 0; n < 3; ++n)
    {
        DezAnimCurveNode* node = nodes[n];
        if (!node)
            return false;
        for (unsigned int channel = 0, channels = node->GetChannelsCount(); channel < channels; ++channel)
        {
            DezAnimCurve* curve = node->GetCurve(channel, 0u);
            // Channels without a curve get one for the time of the conversion, because DoConvert
            // refuses a missing curve. Those still without keys at the end are removed again.
            if (!curve)
                curve = node->CreateCurve(node->GetName(), channel);
            if (!curve)
                continue;
            // Counting goes on past nine while storing stops, so surplus channels are refused
            // without overrunning the array: channel counts of 3, 4 and 3 give 10.
            if (count < 9)
                curves[count] = curve;
            ++count;
        }
    }
    if (count != 9)
    {
        Fail(status, "Not enough curves provided");
        return false;
    }
    bool result = false;
    // With equal orders and equal matrices there is nothing to convert, unless the caller forces
    // it. The comparison has to come before the destination cell is inverted.
    bool same = !mForceApply && mSourceOrder.GetOrder() == mDestOrder.GetOrder();
    for (int i = 0; same && i < eMatrixIndexCount; ++i)
        same = mSource.mMatrix[i] == mDest.mMatrix[i];
    if (same)
    {
        Fail(status, "No key were changed by filter");
    }
    else
    {
        mDest.Invert();
        double values[9];
        for (int n = 0; n < 3; ++n)
        {
            for (unsigned int axis = 0; axis < 3; ++axis)
            {
                double value = 0.0;
                const DezProperty channel = nodes[n]->GetChannel(axis);
                const bool valid = channel.IsValid() && channel.Get(&value, eDezDouble);
                // A missing or nearly zero scale becomes 1, since a zero scale would give a matrix
                // that cannot be inverted. The absolute value lets negative scales such as -2
                // through.
                if (n == 2 && (!valid || std::fabs(value) <= 1e-6))
                    value = 1.0;
                values[n * 3 + axis] = valid || n == 2 ? value : 0.0;
            }
        }
        // Makes DoConvert read the rotation from the node's own evaluation instead of from the
        // three separate curves.
        if (nodes[1]->GetQuaternionInterpolation() != 0)
            mQuaternionNode = nodes[1];
        result = DoConvert(curves, values, status);
        // Done before the result is tested, so the caller's matrices come back after a failure
        // too.
        mDest.Invert();
        if (result)
        {
            for (int n = 0; n < 3; ++n)
            {
                for (unsigned int axis = 0; axis < 3; ++axis)
                    nodes[n]->SetChannelValue<double>(axis, values[n * 3 + axis]);
            }
            if (mApplyUnroll)
            {
                DezAnimCurveFilterUnroll unroll;
                // The rotation curves are now written in the destination order, so the unroll
                // filter has to work in that order.
                unroll.SetRotationOrder(static_cast<DezEuler::EOrder>(mDestOrder.GetOrder()));
                unroll.SetForceAutoTangents(true);
                unroll.Apply(*nodes[1], nullptr);
                DezAnimCurveFilterResample resample;
                resample.SetIntelligentMode(true);
                resample.SetPeriodTime(mPeriod);
                resample.SetKeysOnFrame(mOnFrameRateMultiple);
                resample.Apply(*nodes[1], status);
                nodes[1]->ReleaseKFCurveNode();
            }
            if (mApplyConstantKeyReducer)
            {
                DezAnimCurveFilterConstantKeyReducer reducer;
                reducer.Apply(curves, 9, nullptr);
            }
        }
    }
    // Curves left without keys leave their channels.
    for (int n = 0; n < 3; ++n)
    {
        // Runs whether or not the conversion took place, so curves created above for channels that
        // got no keys are cleaned up in every case that reaches this point.
        for (unsigned int channel = 0, channels = nodes[n]->GetChannelsCount(); channel < channels; ++channel)
        {
            DezAnimCurve* curve = nodes[n]->GetCurve(channel, 0u);
            if (curve && curve->KeyGetCount() == 0)
            {
                // Disconnected first, while the curve still exists.
                nodes[n]->DisconnectFromChannel(curve, channel);
                curve->Destroy();
            }
        }
    }
    return result;
}

// Samples, converts and writes back. All failures return before a source curve or an entry of
// values is changed.
bool DezAnimCurveFilterMatrixConverter::DoConvert(DezAnimCurve** curves, double* values, DezStatus* status)
{
    KFCurve* sources[9];
    for (int i = 0; i < 9; ++i)
    {
        sources[i] = curves[i] ? curves[i]->GetKFCurve() : nullptr;
        if (!sources[i])
        {
            Fail(status, "9 curves required");
            return false;
        }
    }
    // Samples are collected here because each later sample still needs the original curves.
    curvefilter::OwnedCurve work[9];
    for (int i = 0; i < 9; ++i)
    {
        work[i].curve = KFCurveCreate();
        work[i].curve->CopyFrom(*sources[i], false);
    }
    const bool translationLimits = mTranslationLimits.GetActive();
    const bool rotationLimits = mRotationLimits.GetActive();
    const bool scalingLimits = mScalingLimits.GetActive();

    // The transform of three vectors through both cells.
    auto convert = [&](const DezVector4& t, const DezVector4& r, const DezVector4& s)
    {
        DezAMatrix rotation;
        mSourceOrder.V2M(rotation, Limited(mRotationLimits, rotationLimits, r));
        const DezAMatrix total = Total(TranslationMatrix(Limited(mTranslationLimits, translationLimits && mResampleTranslation, t)),
                                       rotation, ScalingMatrix(Limited(mScalingLimits, scalingLimits, s)));
        return Extract(total);
    };
    // The converted static values, which become the result when no curve has keys; otherwise the
    // first sample replaces them.
    Transform first = convert(DezVector4(values[0], values[1], values[2]), DezVector4(values[3], values[4], values[5]),
                              DezVector4(values[6], values[7], values[8], 1.0));

    bool anyKey = false;
    for (KFCurve* source : sources)
        anyKey = anyKey || source->KeyGetCount() > 0;
    if (anyKey)
    {
        const double periodSeconds = mPeriod.GetSecondDouble();
        // A fortieth of the period, 1 ms for a period of 40 ms. It keeps the loop below from
        // placing a sample almost on top of the final one.
        DezTime epsilon;
        epsilon.SetSecondDouble(0.025 * periodSeconds);
        DezTime start, stop;
        if (const char* problem = SampleSpan(sources, mStart, mStop, mPeriod, mOnFrameRateMultiple, start, stop))
        {
            Fail(status, problem);
            return false;
        }
        // Estimates the number of keys: one second at 40 ms gives 25 + 2 - 0.001, cut to 26, which
        // matches 25 regular samples and a final one. The clamp keeps the conversion to int in
        // range.
        const double room = (stop.GetSecondDouble() - start.GetSecondDouble()) / periodSeconds + 2.0 -
                            0.025 * periodSeconds;
        const int reserve = static_cast<int>(std::clamp(room, 1.0, 1073741823.0));
        for (curvefilter::OwnedCurve& w : work)
        {
            w.curve->ResizeKeyBuffer(reserve, false);
            w.curve->KeyModifyBegin();
        }

        // Each curve has its own hints, since its keys, and so its position in them, differ from
        // those of the others.
        int evalHints[9], kindHints[9];
        std::fill(std::begin(evalHints), std::end(evalHints), -1);
        std::fill(std::begin(kindHints), std::end(kindHints), 0);
        Transform previous;
        DezVector4 previousRotation(0.0, 0.0, 0.0);
        int key = 0;
        auto sample = [&](DezTime t)
        {
            KeyKind kinds[9];
            double sampled[9];
            for (int i = 0; i < 9; ++i)
            {
                kinds[i] = KindAt(*sources[i], t, kindHints[i]);
                sampled[i] = sources[i]->Evaluate(t, &evalHints[i]);
            }
            if (mQuaternionNode)
            {
                double rotation[16] = {};
                // The buffer has sixteen slots, so a node with more channels is not evaluated and
                // the rotation stays zero.
                if (mQuaternionNode->GetChannelsCount() <= 16)
                    mQuaternionNode->Evaluate(rotation, t);
                sampled[3] = rotation[0];
                sampled[4] = rotation[1];
                sampled[5] = rotation[2];
            }
            Transform current = convert(DezVector4(sampled[0], sampled[1], sampled[2]),
                                        DezVector4(sampled[3], sampled[4], sampled[5]),
                                        DezVector4(sampled[6], sampled[7], sampled[8], 1.0));
            const DezVector4* groups[3] = {&current.t, &current.r, &current.s};
            for (int i = 0; i < 9; ++i)
            {
                KFCurveKey k{};
                // The slopes start at zero; kinds that need explicit ones receive them below, once
                // the previous sample is there to compare with.
                k.Set(t, static_cast<float>((*groups[i / 3])[i % 3]), kinds[i].interpolation, kinds[i].tangent, 0.0f,
                      0.0f, Def::eWeightedNone, Def::sDEFAULT_WEIGHT, Def::sDEFAULT_WEIGHT, Def::sDEFAULT_VELOCITY,
                      Def::sDEFAULT_VELOCITY);
                work[i].curve->KeySet(key, k);
            }
            const DezVector4 written(curvefilter::KeyValue(*work[3].curve, key),
                                     curvefilter::KeyValue(*work[4].curve, key),
                                     curvefilter::KeyValue(*work[5].curve, key));
            // Uses the previous rotation as reference. The key just stored keeps its angles; the
            // adjusted ones serve the slopes, the next reference and, for the first key, the
            // returned values.
            mDestOrder.V2VRef(current.r, written, previousRotation);
            if (key == 0)
            {
                first = current;
            }
            else
            {
                const DezVector4* before[3] = {&previous.t, &previous.r, &previous.s};
                for (int i = 0; i < 9; ++i)
                {
                    // Only tangent kinds with one of these bits set get explicit slopes.
                    if (!(kinds[i].tangent & 0xC00))
                        continue;
                    // The change between two samples divided by the period in seconds, used at
                    // both ends of the segment: going from 2 to 3 in 40 ms gives 25.
                    const float slope =
                        static_cast<float>(((*groups[i / 3])[i % 3] - (*before[i / 3])[i % 3]) / periodSeconds);
                    work[i].curve->KeySetRightDerivative(key - 1, slope);
                    work[i].curve->KeySetLeftDerivative(key, slope);
                }
            }
            previous = current;
            previousRotation = current.r;
            ++key;
        };
        DezTime t = start;
        // The span is too short for the loop, so a single key is written, either at the stop or
        // one period after the start.
        if (t >= stop - epsilon)
        {
            t = mLastKeyExactlyAtEnd ? stop : t + mPeriod;
        }
        else
        {
            // A start of 0, stop of 0.1 and period of 0.04 seconds sample 0, 0.04 and 0.08 here.
            // The call after the loop adds 0.1, or 0.12 when the last key need not fall on the
            // end.
            for (; t < stop - epsilon; t += mPeriod)
                sample(t);
            if (mLastKeyExactlyAtEnd)
                t = stop;
        }
        sample(t);
        for (curvefilter::OwnedCurve& w : work)
            w.curve->KeyModifyEnd();
    }
    // The translation curves, 0 to 2, are left as they were unless resampling is on. This is
    // decided only now because Total may have switched it on during sampling.
    for (int i = mResampleTranslation ? 0 : 3; i < 9; ++i)
    {
        sources[i]->KeyModifyBegin();
        sources[i]->CopyFrom(*work[i].curve, true);
        sources[i]->KeyModifyEnd();
    }
    const DezVector4* results[3] = {&first.t, &first.r, &first.s};
    // The quotient picks the vector and the remainder the axis: entry 7 is the second scaling
    // component.
    for (int i = 0; i < 9; ++i)
        values[i] = (*results[i / 3])[i % 3];
    return true;
}

} // namespace diviva
