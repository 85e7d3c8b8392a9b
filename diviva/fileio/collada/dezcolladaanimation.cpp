#include "diviva/fileio/collada/dezcolladaanimation.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvedef.h"
#include "diviva/animation/dezanimlayer.h"
#include "diviva/animation/kfcurve.h"
#include "diviva/objects/deztime.h"
#include "diviva/scenegraph/deznode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

namespace diviva
{

namespace
{

using Def = DezAnimCurveDef;

constexpr float kAnimWeight = Def::sDEFAULT_WEIGHT;
constexpr double kAnimEpsilon = std::numeric_limits<double>::epsilon();

// Reads exactly `wanted` values of the source's array: false when it holds fewer or
// more. Room for the announced count is taken at once, so long arrays are not copied
// as they grow, but never more than the text can hold (a value and a separator take
// two characters): a huge announced count costs nothing beyond the text.
template <class T> bool AnimReadExactly(SourceElementContentAccessor<T>& accessor, int64_t wanted, std::vector<T>& out)
{
    const char* text = accessor.GetCursor();
    const int64_t most = text ? static_cast<int64_t>(std::strlen(text) / 2 + 1) : 0;
    out.clear();
    out.reserve(static_cast<size_t>(std::clamp<int64_t>(wanted, 0, most)));
    if constexpr (std::is_same_v<T, double>)
    {
        accessor.GetNextNumbers(out, wanted);
    }
    else
    {
        T value{};
        while (static_cast<int64_t>(out.size()) < wanted && accessor.GetNext(&value))
            out.push_back(std::move(value));
    }
    if (static_cast<int64_t>(out.size()) != wanted)
        return false;
    T extra{};
    return !accessor.GetNext(&extra);
}

// Passes exactly `wanted` words of the source's array as AnimReadExactly reads them,
// without keeping them: false when it holds fewer or more.
bool AnimSkipExactly(ElementContentAccessor& accessor, int64_t wanted)
{
    int64_t passed = 0;
    while (passed < wanted && accessor.SkipWord())
        ++passed;
    return passed == wanted && !accessor.SkipWord();
}

// Reads a tangent source: at least one tuple per key, every announced value present.
bool AnimReadTangents(const xmlNode* source, int keys, std::vector<double>& out, int& stride)
{
    SourceElementContentAccessor<double> accessor(source);
    if (accessor.mStride < 1 || accessor.mCount < keys)
        return false;
    stride = accessor.mStride;
    return AnimReadExactly(accessor, static_cast<int64_t>(accessor.mCount) * stride, out);
}

// The tangent data of key k for one channel: one number, or a point (time, value)
// when the stride is neither 1 nor the channel count.
struct AnimTangent
{
    bool mPresent = false;
    bool mPoint = false;
    double mX = 0.0;
    double mY = 0.0;
};

AnimTangent AnimTangentAt(const std::vector<double>& values, int stride, int channels, int key, int channel)
{
    AnimTangent tangent;
    if (values.empty() || stride < 1)
        return tangent;
    tangent.mPresent = true;
    tangent.mPoint = !(stride == 1 || stride == channels);
    const int64_t offset = stride == 1 ? 0 : static_cast<int64_t>(stride / channels) * channel;
    const int64_t index = static_cast<int64_t>(stride) * key + offset;
    auto at = [&](int64_t i) { return i >= 0 && i < static_cast<int64_t>(values.size()) ? values[size_t(i)] : 0.0; };
    tangent.mX = at(index);
    tangent.mY = tangent.mPoint ? at(index + 1) : 0.0;
    return tangent;
}

// A slope as the curve stores it: a non-finite result (keys at one time) is flat.
float AnimSlope(double slope)
{
    return std::isfinite(slope) ? static_cast<float>(slope) : 0.0f;
}

DezTime AnimTime(double seconds)
{
    DezTime time;
    time.SetSecondDouble(seconds);
    return time;
}

// Whether each key time comes after the one before, as written files hold them.
bool TimesIncrease(const std::vector<double>& times)
{
    for (size_t k = 1; k < times.size(); ++k)
        if (!(AnimTime(times[k - 1]) < AnimTime(times[k])))
            return false;
    return true;
}

// Takes storage for `count` keys on a curve just cleared. When their times increase
// every key lands after the last and its slot is written whole as it is added: the
// storage is then not zero-filled first, a pass over memory that the keys overwrite
// right after.
void ReserveKeysFor(KFCurve* engine, int count, bool increasing)
{
    if (!engine || engine->IsLocked())
        return;
    if (increasing && engine->KeyGetCount() == 0)
        engine->InitBuffersToFill(count);
    else
        engine->ReserveKeysFromFile(count);
}

// The source element shared by both value kinds: the array then its accessor.
template <class Append>
xmlNode* AnimAddSource(xmlNode* parent, const DezString& id, const char* arrayTag, const char* paramType, int count,
                       int stride, Append append)
{
    xmlNode* source = DAE_AddChildElement(parent, "source");
    DAE_AddAttribute(source, "id", id);
    const DezString arrayId = id + "-array";
    const int64_t total = static_cast<int64_t>(count) * stride;
    std::string text;
    for (int64_t i = 0; i < total; ++i)
    {
        if (i > 0)
            text += ' ';
        append(text, i);
    }
    xmlNode* array = DAE_AddChildElement(source, arrayTag, DezString(text.c_str()));
    DAE_AddAttribute(array, "id", arrayId);
    DAE_AddAttribute(array, "count", static_cast<int>(total));
    xmlNode* common = DAE_AddChildElement(source, "technique_common");
    xmlNode* accessor = DAE_AddChildElement(common, "accessor");
    DAE_AddAttribute(accessor, "source", URL(arrayId));
    DAE_AddAttribute(accessor, "count", count);
    DAE_AddAttribute(accessor, "stride", stride);
    for (int i = 0; i < stride; ++i)
        DAE_AddAttribute(DAE_AddChildElement(accessor, "param"), "type", paramType);
    return source;
}

} // namespace

xmlNode* AddSourceElement(xmlNode* parent, const DezString& id, const double* values, int count, int stride)
{
    if (!parent || !values)
        return nullptr;
    return AnimAddSource(parent, id, "float_array", "float", count, stride,
                         [&](std::string& text, int64_t i) { DAE_AppendNumber(text, values[i]); });
}

xmlNode* AddSourceElement(xmlNode* parent, const DezString& id, const DezString* values, int count, int stride)
{
    if (!parent || !values)
        return nullptr;
    return AnimAddSource(parent, id, "Name_array", "name", count, stride,
                         [&](std::string& text, int64_t i) { text += values[i].Buffer(); });
}

AnimationElement::~AnimationElement() = default;

void AnimationElement::Clear()
{
    mKeyCount = 0;
    mChannelCount = 0;
    mInterpolationStride = 0;
    mInTangentStride = 0;
    mOutTangentStride = 0;
    mTimes.clear();
    mValues.clear();
    mInterpolations.clear();
    mInTangents.clear();
    mOutTangents.clear();
}

bool AnimationElement::FromCOLLADA(xmlNode* animation, const std::map<std::string, xmlNode*>& sources,
                                   const char* target)
{
    if (animation)
        SetElement(animation);
    animation = GetElement();
    if (!animation)
        return true;
    Clear();
    // The channel aimed at the target: an animation may carry one sampler per channel.
    xmlNode* channel = nullptr;
    for (xmlNode* child = animation->children; child; child = child->next)
    {
        if (!DAE_IsElementNamed(child, "channel"))
            continue;
        if (!channel)
            channel = child;
        if (target && DAE_GetIDFromTargetAttribute(child) == target)
        {
            channel = child;
            break;
        }
    }
    const DezString samplerId = DAE_GetIDFromSourceAttribute(channel);
    const xmlNode* sampler = DAE_FindChildElementByAttribute(animation, "id", samplerId.Buffer(), "");
    if (!sampler || !DAE_IsElementNamed(sampler, "sampler"))
        return true;
    const xmlNode* input = DAE_GetSourceWithSemantic(sampler, "INPUT", sources);
    const xmlNode* output = DAE_GetSourceWithSemantic(sampler, "OUTPUT", sources);
    const xmlNode* interpolation = DAE_GetSourceWithSemantic(sampler, "INTERPOLATION", sources);
    const xmlNode* inTangent = DAE_GetSourceWithSemantic(sampler, "IN_TANGENT", sources);
    const xmlNode* outTangent = DAE_GetSourceWithSemantic(sampler, "OUT_TANGENT", sources);
    if (!input || !output)
        return true;

    SourceElementContentAccessor<double> times(input);
    SourceElementContentAccessor<double> values(output);
    if (times.mCount < 0 || values.mStride < 1 || values.mCount < 0)
        return false;
    // Every key has one OUTPUT tuple: the conversions read K × C values.
    if (values.mCount != times.mCount)
        return false;
    mKeyCount = times.mCount;
    mChannelCount = values.mStride;
    if (mKeyCount > 0 && !AnimReadExactly(times, mKeyCount, mTimes))
        return false;
    const int64_t valueCount = static_cast<int64_t>(mChannelCount) * values.mCount;
    if (valueCount > 0 && !AnimReadExactly(values, valueCount, mValues))
        return false;
    if (interpolation)
    {
        SourceElementContentAccessor<DezString> names(interpolation);
        if (names.mStride < 1)
            return false;
        mInterpolationStride = names.mStride;
        const int64_t wanted = static_cast<int64_t>(mKeyCount) * mInterpolationStride;
        // The keys of a matrix are all linear: their names are counted, not kept.
        if (wanted > 0 && mChannelCount == 16 && !AnimSkipExactly(names, wanted))
            return false;
        if (wanted > 0 && mChannelCount != 16 && !AnimReadExactly(names, wanted, mInterpolations))
            return false;
    }
    if (inTangent && !AnimReadTangents(inTangent, mKeyCount, mInTangents, mInTangentStride))
        return false;
    if (outTangent && !AnimReadTangents(outTangent, mKeyCount, mOutTangents, mOutTangentStride))
        return false;
    return true;
}

bool AnimationElement::ToDEZ(DezAnimCurve* curve, int channel, double scale)
{
    const int C = mChannelCount;
    if (C == 16 || !curve || mKeyCount == 0 || channel < 0 || channel >= C || mTimes.empty() || mValues.empty())
        return false;
    const int K = mKeyCount;
    const bool hasIn = !mInTangents.empty();
    const bool hasOut = !mOutTangents.empty();
    auto value = [&](int k) { return mValues[static_cast<size_t>(k) * C + channel]; };
    const DezString linear("LINEAR");
    auto name = [&](int k) -> const DezString& { return mInterpolations.empty() ? linear : mInterpolations[size_t(k)]; };
    bool result = true;

    curve->KeyModifyBegin();
    curve->KeyClear();
    ReserveKeysFor(curve->GetKFCurve(), K, TimesIncrease(mTimes));
    int last = 0;
    for (int k = 0; k < K; ++k)
    {
        const double t = mTimes[size_t(k)];
        const double v = value(k);
        const DezTime time = AnimTime(t);
        const int index = curve->KeyAdd(time, &last);
        const float stored = static_cast<float>(scale * v);
        const DezString& kind = name(k);
        const bool isLast = k + 1 >= K;
        const double dt = isLast ? 0.0 : mTimes[size_t(k) + 1] - t;
        if (kind == "LINEAR" || kind == "STEP")
        {
            const bool step = kind == "STEP";
            curve->KeySet(index, time, stored, step ? Def::eInterpolationConstant : Def::eInterpolationLinear,
                          Def::eTangentAuto, 0.0f, 0.0f, Def::eWeightedNone, kAnimWeight, kAnimWeight);
            if (step)
                curve->KeySetConstantMode(index, Def::eConstantStandard);
            continue;
        }
        const bool hermite = kind == "HERMITE";
        if (!hermite && !(kind == "BEZIER"))
            result = false;
        if ((!hasIn && !hasOut) || isLast)
        {
            curve->KeySet(index, time, stored, Def::eInterpolationCubic, hasIn || hasOut ? Def::eTangentUser
                                                                                          : Def::eTangentAuto,
                          0.0f, 0.0f, Def::eWeightedNone, kAnimWeight, kAnimWeight);
            continue;
        }
        const double next = value(k + 1);
        float right = 0.0f, nextLeft = 0.0f;
        float rightWeight = kAnimWeight, nextLeftWeight = kAnimWeight;
        unsigned weighted = Def::eWeightedNone;
        const AnimTangent out = AnimTangentAt(mOutTangents, mOutTangentStride, C, k, channel);
        const AnimTangent in = AnimTangentAt(mInTangents, mInTangentStride, C, k + 1, channel);
        if (hermite)
        {
            if ((hasOut && mOutTangentStride != C) || (hasIn && mInTangentStride != C))
                result = false;
            if (out.mPresent)
            {
                right = AnimSlope(scale * (next - v) * out.mX / dt);
                weighted |= Def::eWeightedRight;
            }
            if (in.mPresent)
            {
                nextLeft = AnimSlope(scale * (next - v) * in.mX / dt);
                weighted |= Def::eWeightedNextLeft;
            }
        }
        else
        {
            if (out.mPresent)
            {
                weighted |= Def::eWeightedRight;
                if (!out.mPoint)
                {
                    right = AnimSlope(scale * out.mX / (dt * kAnimWeight));
                }
                else
                {
                    const double dx = out.mX - t;
                    right = std::fabs(dx) < kAnimEpsilon ? 0.0f : AnimSlope(scale * (out.mY - v) / dx);
                    rightWeight = std::fabs(dx) < kAnimEpsilon ? 0.0f : AnimSlope(dx / dt);
                }
            }
            if (name(k + 1) == "LINEAR")
            {
                nextLeft = AnimSlope(scale * (next - v) / dt);
            }
            else if (in.mPresent)
            {
                weighted |= Def::eWeightedNextLeft;
                if (!in.mPoint)
                {
                    nextLeft = AnimSlope(scale * in.mX / (dt * kAnimWeight));
                }
                else
                {
                    const double dx = mTimes[size_t(k) + 1] - in.mX;
                    nextLeft = std::fabs(dx) < kAnimEpsilon ? 0.0f : AnimSlope(scale * (next - in.mY) / dx);
                    nextLeftWeight = std::fabs(dx) < kAnimEpsilon ? 0.0f : AnimSlope(dx / dt);
                }
            }
        }
        curve->KeySet(index, time, stored, Def::eInterpolationCubic, Def::eTangentUser, right, nextLeft,
                      static_cast<Def::EWeightedMode>(weighted), rightWeight, nextLeftWeight);
    }
    curve->KeyModifyEnd();
    return result;
}

namespace
{

// Adds the keys of one curve of a matrix animation, all linear, inside its open
// modification. A key after the curve's last one shares the attribute record of the key
// before it, which is what merging equal records at the end of the modification makes
// of separate ones; the first key, and a key at or before the last one, are added and
// set in full. After the first key, the keys whose times increase go in as one run
// (a search, a record and an event step per key were a sixth of reading a rig).
void AddLinearKeys(DezAnimCurve* curve, const DezTime* times, const float* values, int count)
{
    KFCurve* engine = curve->GetKFCurve();
    int last = 0;
    auto addInFull = [&](int k) {
        const int index = curve->KeyAdd(times[k], &last);
        curve->KeySet(index, times[k], values[k], Def::eInterpolationLinear, Def::eTangentAuto, 0.0f, 0.0f,
                      Def::eWeightedNone, kAnimWeight, kAnimWeight);
        return index;
    };
    int k = 0;
    if (engine && count > 1 && engine->KeyGetCount() == 0)
    {
        const int first = addInFull(0);
        k = 1;
        if (first == 0 && engine->KeyGetCount() == 1)
            k += engine->KeyAddSharedRun(times + 1, values + 1, count - 1, engine->KeyGet(0));
    }
    for (; k < count; ++k)
    {
        if (engine)
        {
            const int keys = engine->KeyGetCount();
            if (keys > 0 && engine->InternalPriKeyRead(keys - 1)->mTime < times[k])
            {
                engine->KeyAppendSharingLast(times[k], values[k]);
                continue;
            }
        }
        addInFull(k);
    }
}

} // namespace

bool AnimationElement::ToDEZ(DezNode* node, DezAnimLayer* layer, double scale)
{
    if (mChannelCount != 16 || !node)
        return false;
    if (mKeyCount == 0)
        return true;
    DezAnimCurve* curves[9] = {};
    DezPropertyT<DezDouble3>* properties[3] = {&node->LclTranslation, &node->LclRotation, &node->LclScaling};
    static const char* const kChannels[3] = {"X", "Y", "Z"};
    for (int p = 0; p < 3; ++p)
        for (int c = 0; c < 3; ++c)
        {
            DezAnimCurve* curve = properties[p]->GetCurve(layer, kChannels[c], true);
            if (!curve)
                return false;
            curve->KeyModifyBegin();
            curve->KeyClear();
            curves[p * 3 + c] = curve;
        }
    // The key times, converted once for the order check and the keys.
    const size_t K = static_cast<size_t>(mKeyCount);
    std::vector<DezTime> times(K);
    bool increasing = true;
    for (size_t k = 0; k < K; ++k)
    {
        times[k] = AnimTime(mTimes[k]);
        increasing = increasing && (k == 0 || times[k - 1] < times[k]);
    }
    // Storage is taken once every curve is there, to be filled by the loop below.
    for (DezAnimCurve* curve : curves)
        ReserveKeysFor(curve->GetKFCurve(), mKeyCount, increasing);
    // Every key decomposed once into its nine values, laid out curve by curve.
    std::vector<float> values(9 * K);
    for (size_t k = 0; k < K; ++k)
    {
        // Value j of the key is row j mod 4, column j div 4.
        DezAMatrix m;
        const double* key = mValues.data() + k * 16;
        for (int column = 0; column < 4; ++column)
            for (int row = 0; row < 4; ++row)
                m[row][column] = key[column * 4 + row];
        // The unit factor applies to lengths: the translation.
        const DezVector4 t = m.GetT();
        DezVector4 r;
        DezVector4 s;
        m.GetRS(r, s);
        const DezVector4* parts[3] = {&t, &r, &s};
        for (int p = 0; p < 3; ++p)
            for (int c = 0; c < 3; ++c)
                values[static_cast<size_t>(p * 3 + c) * K + k] =
                    static_cast<float>((*parts[p])[c] * (p == 0 ? scale : 1.0));
    }
    for (int i = 0; i < 9; ++i)
        AddLinearKeys(curves[i], times.data(), values.data() + static_cast<size_t>(i) * K, mKeyCount);
    for (DezAnimCurve* curve : curves)
        curve->KeyModifyEnd();
    return true;
}

bool AnimationElement::FromDEZ(DezAnimCurve* curve, double scale)
{
    Clear();
    if (!curve)
        return true;
    const int K = curve->KeyGetCount();
    mKeyCount = K;
    mChannelCount = 1;
    mInterpolationStride = 1;
    mTimes.resize(size_t(K));
    mValues.resize(size_t(K));
    mInterpolations.resize(size_t(K));
    bool cubic = false;
    for (int k = 0; k < K; ++k)
    {
        mTimes[size_t(k)] = curve->KeyGetTime(k).GetSecondDouble();
        mValues[size_t(k)] = curve->KeyGetValue(k) / scale;
        const Def::EInterpolationType kind = curve->KeyGetInterpolation(k);
        mInterpolations[size_t(k)] = kind == Def::eInterpolationConstant ? "STEP"
                                     : kind == Def::eInterpolationLinear ? "LINEAR"
                                                                         : "BEZIER";
        cubic = cubic || kind == Def::eInterpolationCubic;
    }
    if (!cubic)
        return true;
    mInTangentStride = mOutTangentStride = 2;
    mInTangents.assign(size_t(K) * 2, 0.0);
    mOutTangents.assign(size_t(K) * 2, 0.0);
    for (int k = 0; k < K; ++k)
    {
        const double t = mTimes[size_t(k)];
        const double v = mValues[size_t(k)];
        if (k > 0)
        {
            const double span = t - mTimes[size_t(k) - 1];
            const double w = curve->KeyGetLeftTangentWeight(k);
            const double d = curve->KeyGetLeftDerivative(k) / scale;
            mInTangents[size_t(k) * 2] = t - w * span;
            mInTangents[size_t(k) * 2 + 1] = v - d * w * span;
        }
        if (k + 1 < K)
        {
            const double span = mTimes[size_t(k) + 1] - t;
            const double w = curve->KeyGetRightTangentWeight(k);
            const double d = curve->KeyGetRightDerivative(k) / scale;
            mOutTangents[size_t(k) * 2] = t + w * span;
            mOutTangents[size_t(k) * 2 + 1] = v + d * w * span;
        }
    }
    return true;
}

bool AnimationElement::ToCOLLADA(xmlNode* parent, const DezString& targetId, const DezString& targetMember)
{
    const DezString base = targetId + "-" + targetMember;
    xmlNode* animation = DAE_AddChildElement(parent, "animation");
    const int K = mKeyCount;
    AddSourceElement(animation, base + "-input", mTimes.data(), K, 1);
    AddSourceElement(animation, base + "-output", mValues.data(), K, 1);
    AddSourceElement(animation, base + "-interpolation", mInterpolations.data(), K, 1);
    const bool tangents = !mInTangents.empty() && !mOutTangents.empty();
    if (tangents)
    {
        AddSourceElement(animation, base + "-intan", mInTangents.data(), K, 2);
        AddSourceElement(animation, base + "-outtan", mOutTangents.data(), K, 2);
    }
    xmlNode* sampler = DAE_AddChildElement(animation, "sampler");
    DAE_AddAttribute(sampler, "id", base);
    DAE_AddInput14(sampler, "INPUT", (base + "-input").Buffer());
    DAE_AddInput14(sampler, "OUTPUT", (base + "-output").Buffer());
    DAE_AddInput14(sampler, "INTERPOLATION", (base + "-interpolation").Buffer());
    if (tangents)
    {
        DAE_AddInput14(sampler, "IN_TANGENT", (base + "-intan").Buffer());
        DAE_AddInput14(sampler, "OUT_TANGENT", (base + "-outtan").Buffer());
    }
    xmlNode* channel = DAE_AddChildElement(animation, "channel");
    DAE_AddAttribute(channel, "source", URL(base));
    DAE_AddAttribute(channel, "target", targetId + "/" + targetMember);
    return true;
}

} // namespace diviva
