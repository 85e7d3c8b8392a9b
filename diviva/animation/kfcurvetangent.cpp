// Tangents of KFCurve keys: derivatives, Bezier control values, automatic-tangent
// values, weights, velocities and the mode changes that keep the curve's shape.
//
// The right tangent of key i lives in key i's attribute (data word 0, right
// weight and velocity), its left tangent in key i - 1's attribute (data word 1,
// next-left weight and velocity). Arithmetic is done in double on float inputs,
// each result rounded to float.
#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurveflagsimpl.h"
#include "diviva/animation/kfcurveglobal.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace diviva
{

namespace
{

using namespace keyflags;

// A key's mode is one of auto, TCB or user, and break is a separate bit on top: 0x900 is 0x100
// with 0x800, 0xc00 is 0x400 with 0x800. A bit test such as flags & kAuto therefore accepts the
// broken variant too, while comparing the whole nibble tells the two apart.
constexpr int kAuto = 0x100;
constexpr int kTCB = 0x200;
constexpr int kUser = 0x400;
constexpr int kBreak = 0x800;
constexpr int kAutoBreak = 0x900;
constexpr int kUserBreak = 0xc00;
// These modifiers refine an auto key. Clamp counts only together with kAuto, and progressive only
// together with kTimeIndependent.
constexpr int kClamp = 0x1000;
constexpr int kTimeIndependent = 0x2000;
constexpr int kProgressive = 0x4000;
constexpr int kAttrEvent = KFCURVEEVENT_KEY | KFCURVEEVENT_KEY_ATTR;
// One third is the weight reported for a side without a weight flag. It matches the dt * slope / 3
// spacing of the Bezier control values below.
constexpr float kDefaultWeight = 0.33333334f;

bool IsLinear(int flags)
{
    return (flags & kInterpolationMask) == DezAnimCurveDef::eInterpolationLinear;
}
bool IsConstant(int flags)
{
    return (flags & kInterpolationMask) == DezAnimCurveDef::eInterpolationConstant;
}
int Nibble(int flags)
{
    return flags & kTangentNibbleMask;
}
bool IsAutoNibble(int flags)
{
    return Nibble(flags) == kAuto || Nibble(flags) == kAutoBreak;
}
// Cubic with the auto mode proper (break and overrides aside).
bool IsPlainAuto(int flags)
{
    // Mask 0x700 leaves out the break bit, so 0x900 passes as well as 0x100, while a nibble that
    // also carries the TCB or user bit fails.
    return IsCubic(flags) && (flags & 0x700) == kAuto;
}

// The weight words follow the two data floats in both key records, which is
// what lets TangentWeightAndAdjustTangent work from the data pointer alone.
static_assert(offsetof(KPriFCurveKeyAttr, mWeight) == offsetof(KPriFCurveKeyAttr, mData) + 2 * sizeof(float));
static_assert(offsetof(KFCurveKey, mWeight) == offsetof(KFCurveKey, mData) + 2 * sizeof(float));

} // namespace

// ---- Helpers over key values and times -------------------------------------------------------

namespace
{

// Read-only shorthand over a curve that must outlive it. It adds no range check, so callers pass
// existing indices, and Slope needs two keys at different times because it divides by their
// distance.
struct KeyView
{
    const KFCurve& curve;
    double V(int i) const { return curve.InternalPriKeyRead(i)->mValue; }
    DezTime T(int i) const { return curve.InternalPriKeyRead(i)->mTime; }
    double Seconds(int a, int b) const { return (T(b) - T(a)).GetSecondDouble(); }
    // Slope from key a to key b.
    double Slope(int a, int b) const { return (V(b) - V(a)) / Seconds(a, b); }
};

// A tangent as the setters take it: a slope (derivative) or an auto value.
enum class TangentForm
{
    eSlope,
    eAuto
};

// `input` turned into the other form by `convert`, one of the conversions of a key's side.
float Converted(void (*convert)(double&, double&, KFCurve*, int), KFCurve& curve, int index, float input)
{
    double out;
    // The converters take both numbers by non-const reference, so the float is widened into a
    // local of its own, and the result is narrowed only once at the end.
    double in = input;
    convert(out, in, &curve, index);
    return static_cast<float>(out);
}

// Stores `input`, given in `form`, as cubic key index's right tangent in the form its mode
// keeps: an auto value for an auto key, a slope for a user key; other modes keep theirs.
void SetRightTangent(KFCurve& curve, int index, int flags, float input, TangentForm form)
{
    // The word must hold what KeyGetRightDerivative expects for the same mode, hence the
    // conversion when form and mode differ. A TCB key falls through both branches, as its word 0
    // is the tension.
    const bool slope = form == TangentForm::eSlope;
    if (IsAutoNibble(flags))
        curve.KeySetDataDouble(
            index, DezAnimCurveDef::eRightAuto,
            slope ? Converted(KFCURVE_ComputeRightAutoFromBezierForKey, curve, index, input) : input);
    else if (IsUserNibble(flags))
        curve.KeySetDataDouble(
            index, DezAnimCurveDef::eRightSlope,
            slope ? input : Converted(KFCURVE_ComputeRightBezierFromAutoForKey, curve, index, input));
}

// Sets key index's left tangent (kept in key index - 1) from `input`, given in `form`.
// A constant or linear previous key stores it as given. A cubic auto or user previous key
// stores it as given when the mode that keeps this form (user for slopes, auto for auto
// values) speaks for it, converted otherwise: a previous key of that mode unless the key
// is cubic without it, a previous key of the other mode only when the key is cubic with
// it; as given after the last key. An unbroken user key gets the same on its right side.
void SetLeftTangent(KFCurve& curve, int index, float input, TangentForm form)
{
    const int count = curve.KeyGetCount();
    // An index equal to count is allowed: it addresses the next-left word of the last key, which
    // exists although no key follows it.
    if (index < 1 || index > count)
        return;
    curve.KeyModifyBegin();
    curve.CandidateReset();
    const bool slope = form == TangentForm::eSlope;
    const int p = index - 1;
    const int pf = curve.KeyGetFlags(p);
    const bool exists = index < count;
    const int kf = exists ? curve.KeyGetFlags(index) : 0;
    // KeyGetLeftDerivative interprets the shared word by the mode of the key on its right when
    // that key is cubic, and by the previous key's mode otherwise. The choices below store the
    // word in the form that reader will expect.
    const int keeps = slope ? kUser : kAuto;
    const bool previousKeeps = slope ? IsUserNibble(pf) : IsAutoNibble(pf);
    const bool previousConverts = slope ? IsAutoNibble(pf) : IsUserNibble(pf);
    const auto slot = slope ? DezAnimCurveDef::eNextLeftSlope : DezAnimCurveDef::eNextLeftAuto;
    bool store = IsConstant(pf) || IsLinear(pf);
    bool asGiven = true;
    if (IsCubic(pf) && previousKeeps)
    {
        store = true;
        // Example with a slope: a user key followed by a cubic auto key gets the slope converted
        // to an auto value, since the auto key will read the word as one. Followed by a linear
        // key, the slope stays as it is.
        asGiven = !exists || !IsCubic(kf) || (kf & keeps);
    }
    else if (IsCubic(pf) && previousConverts)
    {
        store = true;
        // The mirrored case: an auto key followed by a cubic user key keeps the slope as given,
        // while one followed by a linear key gets an auto value, because the previous key's mode
        // then decides the reading.
        asGiven = !exists || (IsCubic(kf) && (kf & keeps));
    }
    // A cubic TCB previous key leaves store false, because its word 1 is the continuity and a
    // tangent written there would change its shape.
    if (store)
        curve.KeySetDataDouble(p, slot,
                               asGiven ? input
                                       : Converted(slope ? KFCURVE_ComputeLeftAutoFromBezierForKey
                                                         : KFCURVE_ComputeLeftBezierFromAutoForKey,
                                                   curve, index, input));
    // The exact nibble test leaves out the broken user mode, whose sides are independent. After a
    // TCB key this mirrored write is the one that counts, as KeyGetLeftDerivative then takes the
    // slope from the key's own word 0. On the last key the right setter for slopes returns without
    // effect.
    if (exists && IsCubic(kf) && Nibble(kf) == kUser)
    {
        if (slope)
            curve.KeySetRightDerivative(index, input);
        else
            curve.KeySetRightAuto(index, input);
    }
    curve.KeyModifyEnd();
}

} // namespace

// ---- Clamping ----------------------------------------------------------------------------------

void KFCurve::IsClamped(int index, bool& left, bool& right) const
{
    left = false;
    right = false;
    const int flags = KeyGetFlags(index);
    // Both bits are required, so a clamp flag left on a user or TCB key has no effect.
    if ((flags & (kAuto | kClamp)) != (kAuto | kClamp))
        return;
    KeyView k{*this};
    const double v = k.V(index);
    const bool broken = (flags & kBreak) != 0;
    const bool previousCubic = index > 0 && IsCubic(KeyGetFlags(index - 1));
    // Only values are compared, not times: 5.0 followed by 5.00005 counts as flat. The previous
    // key must be cubic because it owns the segment on the left. An unbroken key flattens both
    // sides at once, so the next key need not be looked at.
    if (previousCubic && std::fabs(v - k.V(index - 1)) <= 0.0001)
    {
        left = true;
        if (!broken)
        {
            right = true;
            return;
        }
    }
    // Reached when the left neighbour did not settle an unbroken key, or when the key is broken
    // and each side answers for itself. The left side follows the right only if the key is
    // unbroken and its incoming segment is cubic.
    if (index < mKeyCount - 1 && std::fabs(v - k.V(index + 1)) <= 0.0001)
    {
        right = true;
        if (previousCubic && !broken)
            left = true;
    }
}

// ---- Derivatives -------------------------------------------------------------------------------

float KFCurve::KeyGetRightDerivative(int index)
{
    const int count = mKeyCount;
    // The last key has no outgoing segment and answers with its left derivative. This cannot
    // bounce back: with two or more keys, the left getter hands over to this method only for the
    // first key or for inner keys.
    if (index >= count - 1)
        return count < 2 ? 0.0f : KeyGetLeftDerivative(index);
    KeyView k{*this};
    const KPriFCurveKeyAttr* attr = InternalPriKeyAttrRead(index);
    const int flags = attr ? attr->mFlags : 0;
    if (IsLinear(flags))
        return static_cast<float>(k.Slope(index, index + 1));
    if (!IsCubic(flags))
        return 0.0f;
    switch (Nibble(flags))
    {
    case kAuto:
    case kAutoBreak:
    {
        bool left, right;
        IsClamped(index, left, right);
        // A clamped side is flat whatever auto value is stored, so this test comes before any use
        // of the word.
        if (right)
            return 0.0f;
        double d = attr->mData[0];
        // With both bits set the tangent is computed from the neighbouring keys and the stored
        // auto value is ignored.
        if ((flags & (kTimeIndependent | kProgressive)) == (kTimeIndependent | kProgressive))
        {
            double l, r;
            KFCURVE_ComputeProgressiveClampedTangents(l, r, this, index);
            return static_cast<float>(r);
        }
        // An auto value near zero means no manual offset, so the tangent is the slope between the
        // two neighbours, skipping the key itself. Keys (0 s, 0), (1 s, 1), (3 s, 6) give the
        // middle one 6 / 3 = 2. The first key has no predecessor and uses its own outgoing slope.
        if ((flags & kTimeIndependent) && std::fabs(d) < 0.01)
        {
            int p = index > 0 ? index - 1 : index;
            return static_cast<float>(k.Slope(p, index + 1));
        }
        double derivative;
        KFCURVE_ComputeRightBezierFromAutoForKey(derivative, d, this, index);
        return static_cast<float>(derivative);
    }
    case kTCB:
    {
        // A TCB key keeps tension and continuity in the two data words, so neither may be read as
        // a slope. With all three parameters zero the result is the mean of both segment slopes: 1
        // in and 3 out give 2.
        const double t = attr->mData[0];
        const double c = attr->mData[1];
        const double b = attr->GetTCBBias();
        const double out = k.Slope(index, index + 1);
        // The first key has only an outgoing segment, so its slope counts in full instead of by
        // half.
        if (index == 0)
            return static_cast<float>((1.0 - t) * static_cast<float>((1.0 - c) * (1.0 - b) * out));
        const double in = k.Slope(index - 1, index);
        // The weighted slopes are rounded to float before they are added; dropping these casts can
        // change the low bits of the result.
        return static_cast<float>((1.0 - t) * 0.5 *
                                  (static_cast<float>((1.0 + c) * (1.0 + b) * in) +
                                   static_cast<float>((1.0 - c) * (1.0 - b) * out)));
    }
    case kUser:
    case kUserBreak:
        return attr->mData[0];
    default:
        return 0.0f;
    }
}

// The left TCB derivative of key index with the tension, continuity and bias of
// the given record.
float KFCurve::TCBLeftDerivative(int index, const KPriFCurveKeyAttr& tcb)
{
    // Index must be at least 1, since the incoming slope is always needed. The continuity signs
    // are swapped against the right side, so a non-zero continuity makes a corner: with c = 0.5, t
    // = b = 0 and slopes 1 in and 3 out, the left side gives 2.5 and the right side 1.5. The
    // record is a parameter because a broken user key after a TCB key is evaluated with its
    // neighbour's settings.
    KeyView k{*this};
    const double t = tcb.mData[0];
    const double c = tcb.mData[1];
    const double b = tcb.GetTCBBias();
    const double in = k.Slope(index - 1, index);
    // The last key has only an incoming segment, whose slope then counts in full.
    if (index == mKeyCount - 1)
        return static_cast<float>((1.0 - t) * static_cast<float>((1.0 - c) * (1.0 + b) * in));
    const double out = k.Slope(index, index + 1);
    return static_cast<float>(
        (1.0 - t) * 0.5 *
        (static_cast<float>((1.0 - c) * (1.0 + b) * in) + static_cast<float>((1.0 + c) * (1.0 - b) * out)));
}

float KFCurve::KeyGetLeftDerivative(int index)
{
    const int count = mKeyCount;
    // The first key has no incoming segment and answers with its right derivative. With two or
    // more keys that call does not return here.
    if (index <= 0)
        return count < 2 ? 0.0f : KeyGetRightDerivative(index);
    // Past the last key the left side of the last key answers.
    if (index > count - 1)
        index = count - 1;
    // Catches a curve with fewer than two keys after the index was pulled back, so that p below is
    // never negative.
    if (index <= 0)
        return 0.0f;
    KeyView k{*this};
    const int p = index - 1;
    const KPriFCurveKeyAttr* pAttr = InternalPriKeyAttrRead(p);
    const KPriFCurveKeyAttr* kAttr = InternalPriKeyAttrRead(index);
    // Two flag sets matter here: the previous key owns the segment and its interpolation, while
    // the key itself, if cubic, decides how the shared word is read.
    const int pf = pAttr ? pAttr->mFlags : 0;
    const int kf = kAttr ? kAttr->mFlags : 0;
    const bool last = index == count - 1;
    // A linear segment has one slope throughout, whatever mode the key at its end has.
    if (IsLinear(pf))
        return static_cast<float>(k.Slope(p, index));
    if (!IsCubic(pf))
        return 0.0f;

    // An auto left side whose auto value is d, read with the flags of the key
    // that owns the override bits.
    auto autoLeft = [&](double d, int overrideFlags) -> float
    {
        if ((overrideFlags & (kTimeIndependent | kProgressive)) == (kTimeIndependent | kProgressive))
        {
            double l, r;
            KFCURVE_ComputeProgressiveClampedTangents(l, r, this, index);
            return static_cast<float>(l);
        }
        if ((overrideFlags & kTimeIndependent) && std::fabs(d) < 0.01)
        {
            // The last key has no successor, so the neighbour slope shrinks to that of the
            // incoming segment.
            int n = last ? index : index + 1;
            return static_cast<float>(k.Slope(p, n));
        }
        double derivative;
        KFCURVE_ComputeLeftBezierFromAutoForKey(derivative, d, this, index);
        return static_cast<float>(derivative);
    };

    if (IsCubic(kf))
    {
        switch (Nibble(kf))
        {
        case kAuto:
        case kAutoBreak:
        {
            bool left, right;
            IsClamped(index, left, right);
            if (left)
                return 0.0f;
            double d;
            // After a TCB key no left auto value is stored, as word 1 holds its continuity. An
            // unbroken inner key uses its own right auto value with the sign reversed, a broken
            // one the same 100 that KeyGetLeftAuto reports, and an unbroken last key zero.
            if (Nibble(pf) == kTCB)
                d = (kf & kBreak) ? 100.0 : (!last ? -static_cast<double>(kAttr->mData[0]) : 0.0);
            else
                d = pAttr->mData[1];
            return autoLeft(d, kf);
        }
        case kTCB:
            // The right derivative of the last key is its left one: only inner
            // keys can take it without a loop.
            if (gsTCB4051EvalMode && !last)
                return KeyGetRightDerivative(index);
            // The key's own parameters are used even though the segment belongs to the previous
            // key.
            return TCBLeftDerivative(index, *kAttr);
        case kUser:
            // An unbroken user key has one slope for both sides, so its own word 0 stands in when
            // the previous key's word 1 is a continuity.
            if (Nibble(pf) == kTCB)
                return !last ? kAttr->mData[0] : 0.0f;
            return pAttr->mData[1];
        case kUserBreak:
            if (Nibble(pf) == kTCB)
                return TCBLeftDerivative(index, *pAttr);
            return pAttr->mData[1];
        default:
            return 0.0f;
        }
    }
    // A linear key has no tangent mode of its own in use, so the previous cubic key's mode tells
    // how word 1 is read, including the override bits.
    if (IsLinear(kf))
    {
        if (IsUserNibble(pf))
            return pAttr->mData[1];
        if (IsAutoNibble(pf))
            return autoLeft(pAttr->mData[1], pf);
        // For an inner key this gives the slope of its outgoing linear segment. The last key must
        // not take this path, because its right derivative asks for the left one again and the
        // calls would never end.
        if (Nibble(pf) == kTCB)
            return !last ? KeyGetRightDerivative(index) : 0.0f;
        return 0.0f;
    }
    if (IsConstant(kf))
    {
        if (IsUserNibble(pf))
            return pAttr->mData[1];
        if (IsAutoNibble(pf))
            return autoLeft(pAttr->mData[1], pf);
        return 0.0f;
    }
    return 0.0f;
}

void KFCurve::KeySetRightDerivative(int index, float slope)
{
    // The last key has no outgoing segment, and its right derivative is answered from the left
    // side, so there is nothing to store.
    if (index >= mKeyCount - 1)
        return;
    CandidateReset();
    const int flags = KeyGetFlags(index);
    if (IsCubic(flags))
        SetRightTangent(*this, index, flags, slope, TangentForm::eSlope);
}

void KFCurve::KeySetLeftDerivative(int index, float slope)
{
    SetLeftTangent(*this, index, slope, TangentForm::eSlope);
}

void KFCurve::KeyIncRightDerivative(int index, float delta)
{
    CandidateReset();
    if (index < 0 || index >= mKeyCount - 1)
        return;
    const KPriFCurveKeyAttr* attr = InternalPriKeyAttrRead(index);
    // Only a user key holds a slope in word 0 to which a delta can be added. In an auto key the
    // word is an auto value and in a TCB key the tension.
    if (attr && IsCubic(attr->mFlags) && IsUserNibble(attr->mFlags))
        KeySetDataDouble(index, DezAnimCurveDef::eRightSlope, attr->mData[0] + delta);
}

void KFCurve::KeyIncLeftDerivative(int index, float delta)
{
    CandidateReset();
    // As in SetLeftTangent, an index equal to the key count reaches the last key's next-left word.
    if (index < 1 || index > mKeyCount)
        return;
    const KPriFCurveKeyAttr* attr = InternalPriKeyAttrRead(index - 1);
    if (attr && IsCubic(attr->mFlags) && IsUserNibble(attr->mFlags))
        KeySetDataDouble(index - 1, DezAnimCurveDef::eNextLeftSlope, attr->mData[1] + delta);
}

void KFCurve::KeyMultDerivative(int index, float factor)
{
    // The test passes user keys and anything broken, so a broken auto key is scaled too and its
    // result converted back to auto values by the setters.
    if (!(KeyGetFlags(index) & (kUser | kBreak)))
        return;
    KeyModifyBegin();
    // Both sides are read first so that neither write affects the other's reading.
    const float right = KeyGetRightDerivative(index);
    const float left = KeyGetLeftDerivative(index);
    KeySetRightDerivative(index, right * factor);
    // For an unbroken inner user key this write also sets the right side, so both sides end with
    // the scaled left slope.
    KeySetLeftDerivative(index, left * factor);
    KeyModifyEnd();
}

// ---- Bezier control values ---------------------------------------------------------------------

float KFCurve::KeyGetLeftBezierTangeant(int index)
{
    if (mKeyCount == 0)
        return 0.0f;
    KeyView k{*this};
    if (index <= 0 || mKeyCount == 1)
        return static_cast<float>(k.V(0));
    if (index > mKeyCount - 1)
        index = mKeyCount - 1;
    const int pf = KeyGetFlags(index - 1);
    if (IsLinear(pf) || IsCubic(pf))
    {
        // The control value sits a third of the segment before the key, along its tangent: value
        // 9, slope 3 and 2 s give 9 - 2 * 3 / 3 = 7. The duration is narrowed to float first,
        // which affects rounding.
        const float dt = static_cast<float>(k.Seconds(index - 1, index));
        const double l = KeyGetLeftDerivative(index);
        return static_cast<float>(k.V(index) - dt * l / 3.0);
    }
    // A constant segment has no slope, so its control value is the key's own value.
    return static_cast<float>(k.V(index));
}

float KFCurve::KeyGetRightBezierTangeant(int index)
{
    if (mKeyCount == 0)
        return 0.0f;
    KeyView k{*this};
    if (mKeyCount == 1)
        return static_cast<float>(k.V(0));
    if (index >= mKeyCount - 1)
        return static_cast<float>(k.V(mKeyCount - 1));
    const int flags = KeyGetFlags(index);
    if (IsLinear(flags) || IsCubic(flags))
    {
        const float dt = static_cast<float>(k.Seconds(index, index + 1));
        const double r = KeyGetRightDerivative(index);
        return static_cast<float>(k.V(index) + dt * r / 3.0);
    }
    return static_cast<float>(k.V(index));
}

void KFCurve::KeySetLeftBezierTangeant(int index, float value)
{
    if (index < 1 || index >= mKeyCount)
        return;
    KeyView k{*this};
    // Inverse of the getter: value 9 and control value 7 over 2 s give (9 - 7) / 2 * 3 = 3. The
    // first key is refused above because it has no incoming segment to divide by.
    KeySetLeftDerivative(index,
                         static_cast<float>((k.V(index) - value) / k.Seconds(index - 1, index)) * 3.0f);
}

void KFCurve::KeySetRightBezierTangeant(int index, float value)
{
    if (index < 0 || index >= mKeyCount - 1)
        return;
    KeyView k{*this};
    // The right side measures from the key towards the control value, so the difference has the
    // opposite order from the left setter.
    KeySetRightDerivative(index,
                          static_cast<float>((value - k.V(index)) / k.Seconds(index, index + 1)) * 3.0f);
}

// ---- Automatic-tangent values ------------------------------------------------------------------

float KFCurve::KeyGetLeftAuto(int index, bool applyClamp)
{
    if (mKeyCount == 0)
        return 0.0f;
    if (index <= 0)
    {
        const KPriFCurveKeyAttr* attr = InternalPriKeyAttrRead(0);
        // The first key has no previous record to hold a left value, so its right auto value
        // answers, and only in auto mode.
        return attr && IsPlainAuto(attr->mFlags) ? attr->mData[0] : 0.0f;
    }
    if (index > mKeyCount - 1)
        index = mKeyCount - 1;
    if (index <= 0)
        return 0.0f;
    const KPriFCurveKeyAttr* pAttr = InternalPriKeyAttrRead(index - 1);
    const KPriFCurveKeyAttr* kAttr = InternalPriKeyAttrRead(index);
    const int pf = pAttr ? pAttr->mFlags : 0;
    const int kf = kAttr ? kAttr->mFlags : 0;
    if (IsConstant(pf))
        return 0.0f;
    // Linear and constant incoming segments have no auto value to convert; fixed results stand in
    // for them, 100 and 0.
    if (IsLinear(pf))
        return 100.0f;
    bool clampedLeft = false;
    if (applyClamp)
    {
        bool right;
        IsClamped(index, clampedLeft, right);
    }
    // A key that is not auto has no stored auto value, and the stored one of a clamped key does
    // not describe its flat tangent. Both are derived from the actual derivative, which is zero
    // for a clamped side.
    if (!IsPlainAuto(kf) || clampedLeft)
    {
        double autoValue;
        double derivative = KeyGetLeftDerivative(index);
        KFCURVE_ComputeLeftAutoFromBezierForKey(autoValue, derivative, this, index);
        return static_cast<float>(autoValue);
    }
    // Follows the same rule as KeyGetLeftDerivative: word 1 of a TCB key is not an auto value, so
    // the key's own right value is negated unless the key is broken.
    if (IsCubic(pf) && Nibble(pf) == kTCB)
        return (kf & kBreak) ? 100.0f : -kAttr->mData[0];
    return pAttr->mData[1];
}

float KFCurve::KeyGetRightAuto(int index, bool applyClamp)
{
    if (index < 0 || index >= mKeyCount)
        return 0.0f;
    const KPriFCurveKeyAttr* attr = InternalPriKeyAttrRead(index);
    const int flags = attr ? attr->mFlags : 0;
    bool clampedRight = false;
    if (IsPlainAuto(flags))
    {
        if (applyClamp)
        {
            bool left;
            IsClamped(index, left, clampedRight);
        }
        // An auto key returns its stored word even when it is last, since KeySetRightAuto can
        // store one there. Any other last key reports zero.
        if (!clampedRight)
            return attr->mData[0];
    }
    else if (index == mKeyCount - 1)
    {
        return 0.0f;
    }
    double autoValue;
    double derivative = KeyGetRightDerivative(index);
    KFCURVE_ComputeRightAutoFromBezierForKey(autoValue, derivative, this, index);
    return static_cast<float>(autoValue);
}

void KFCurve::KeySetLeftAuto(int index, float value)
{
    SetLeftTangent(*this, index, value, TangentForm::eAuto);
}

void KFCurve::KeySetRightAuto(int index, float value)
{
    CandidateReset();
    if (index < 0 || index >= mKeyCount)
        return;
    KeyModifyBegin();
    const int flags = KeyGetFlags(index);
    // The last key keeps an auto value in auto mode although it has no outgoing segment. It is
    // written directly, because SetRightTangent is meant for keys that have one.
    if (index < mKeyCount - 1 && IsCubic(flags))
        SetRightTangent(*this, index, flags, value, TangentForm::eAuto);
    else if (index == mKeyCount - 1 && IsPlainAuto(flags))
        KeySetDataDouble(index, DezAnimCurveDef::eRightAuto, value);
    KeyModifyEnd();
}

bool KFCurve::IsKeyInterpolationPureCubicAuto(int index)
{
    const int flags = KeyGetFlags(index);
    // Clamping is left out so that the stored values are judged. Both sides must be exactly zero;
    // a tiny offset already makes the key not pure.
    return (flags & DezAnimCurveDef::eInterpolationCubic) && (flags & kAuto) &&
           KeyGetLeftAuto(index, false) == 0.0f && KeyGetRightAuto(index, false) == 0.0f;
}

// ---- Tangent info ------------------------------------------------------------------------------

KFCurveTangeantInfo KFCurve::KeyGetLeftDerivativeInfo(int index)
{
    KFCurveTangeantInfo info;
    info.mDerivative = KeyGetLeftDerivative(index);
    info.mWeight = KeyGetLeftTangeantWeight(index);
    info.mVelocity = KeyGetLeftTangeantVelocity(index);
    // The auto value is read without clamping, so a copied tangent keeps its stored value instead
    // of the flat one that clamping would show.
    info.mAuto = KeyGetLeftAuto(index, false);
    info.mIsWeighted = KeyIsLeftTangeantWeighted(index);
    info.mHasVelocity = KeyIsLeftTangeantVelocity(index);
    return info;
}

KFCurveTangeantInfo KFCurve::KeyGetRightDerivativeInfo(int index)
{
    KFCurveTangeantInfo info;
    info.mDerivative = KeyGetRightDerivative(index);
    info.mWeight = KeyGetRightTangeantWeight(index);
    info.mVelocity = KeyGetRightTangeantVelocity(index);
    info.mAuto = KeyGetRightAuto(index, false);
    info.mIsWeighted = KeyIsRightTangeantWeighted(index);
    info.mHasVelocity = KeyIsRightTangeantVelocity(index);
    return info;
}

void KFCurve::KeySetLeftDerivativeInfo(int index, KFCurveTangeantInfo info, bool forceDerivative)
{
    if (index <= 0 || index >= mKeyCount)
        return;
    const int kf = KeyGetFlags(index);
    if (kf & kTCB)
        return;
    KeyModifyBegin();
    // The weight setter switches the weighted flag on, so the mode call must come after it; in the
    // reverse order an unweighted info would leave the side weighted. Velocity follows the same
    // order.
    KeySetLeftTangeantWeight(index, info.mWeight, false);
    KeySetLeftTangeantWeightedMode(index, info.mIsWeighted);
    KeySetLeftTangeantVelocity(index, info.mVelocity);
    KeySetLeftTangeantVelocityMode(index, info.mHasVelocity);
    const int pf = KeyGetFlags(index - 1);
    // A cubic key decides by its own mode, any other key by the previous cubic key, in line with
    // how KeyGetLeftDerivative reads the word.
    const bool isAuto = (IsCubic(kf) && (kf & kAuto)) || (!IsCubic(kf) && IsCubic(pf) && (pf & kAuto));
    if (!forceDerivative && isAuto)
        KeySetLeftAuto(index, info.mAuto);
    else
        KeySetLeftDerivative(index, info.mDerivative);
    KeyModifyEnd();
}

void KFCurve::KeySetRightDerivativeInfo(int index, KFCurveTangeantInfo info, bool forceDerivative)
{
    if (index < 0 || index >= mKeyCount)
        return;
    const int startFlags = KeyGetFlags(index);
    if (startFlags & kTCB)
        return;
    CandidateReset();
    KeyModifyBegin();
    if (index < mKeyCount - 1)
    {
        KeySetRightTangeantWeight(index, info.mWeight, false);
        KeySetRightTangeantWeightedMode(index, info.mIsWeighted);
        KeySetRightTangeantVelocity(index, info.mVelocity);
        KeySetRightTangeantVelocityMode(index, info.mHasVelocity);
        if (forceDerivative || !IsCubic(KeyGetFlags(index)) || !(startFlags & kAuto))
            KeySetRightDerivative(index, info.mDerivative);
        else
            KeySetRightAuto(index, info.mAuto);
    }
    else if (IsCubic(startFlags) && (startFlags & kAuto))
    {
        // For the last key only the auto value of an auto key can be kept; weight, velocity and
        // slope need an outgoing segment and are dropped.
        KeySetDataDouble(index, DezAnimCurveDef::eRightAuto, info.mAuto);
    }
    KeyModifyEnd();
}

// ---- Weights and velocities --------------------------------------------------------------------

namespace
{

// Switches flag `bit` of the key that holds key index's left side (key index - 1)
// or its right side (key index, not the last); cubic keys only.
void SetSideFlag(KFCurve& curve, int index, bool left, int bit, bool on)
{
    const int count = curve.KeyGetCount();
    // The left range includes index equal to count, whose holder is the last key, while the right
    // range stops before the last key.
    if (left ? (index < 1 || index > count) : (index < 0 || index >= count - 1))
        return;
    const int holder = left ? index - 1 : index;
    int flags = curve.KeyGetFlags(holder);
    if (!IsCubic(flags))
        return;
    SetFlag(flags, bit, on);
    curve.KeySetFlags(holder, flags);
}

} // namespace

bool KFCurve::KeyIsLeftTangeantWeighted(int index) const
{
    if (index < 1 || index > mKeyCount)
        return false;
    // Only the flag is tested here, whereas the right-hand version also wants a cubic key in auto,
    // user or broken mode.
    return (KeyGetFlags(index - 1) & DezAnimCurveDef::eWeightedNextLeft) != 0;
}

bool KFCurve::KeyIsRightTangeantWeighted(int index) const
{
    if (index < 0 || index >= mKeyCount - 1)
        return false;
    const int flags = KeyGetFlags(index);
    // A plain TCB key fails the middle test, so its weight flag is ignored and the default weight
    // is reported.
    return IsCubic(flags) && (flags & (kAuto | kUser | kBreak)) && (flags & DezAnimCurveDef::eWeightedRight);
}

float KFCurve::KeyGetLeftTangeantWeight(int index) const
{
    if (!KeyIsLeftTangeantWeighted(index))
        return kDefaultWeight;
    // Weights are stored as integers in steps of 1/9999, so 3333 reads as about 0.33333. The word
    // is used only when the flag is set; otherwise it may hold a leftover value.
    return static_cast<float>(InternalPriKeyAttrRead(index - 1)->mWeight[1]) / 9999.0f;
}

float KFCurve::KeyGetRightTangeantWeight(int index) const
{
    if (!KeyIsRightTangeantWeighted(index))
        return kDefaultWeight;
    return static_cast<float>(InternalPriKeyAttrRead(index)->mWeight[0]) / 9999.0f;
}

bool KFCurve::KeyIsLeftTangeantVelocity(int index) const
{
    if (index < 1 || index > mKeyCount)
        return false;
    return (KeyGetFlags(index - 1) & DezAnimCurveDef::eVelocityNextLeft) != 0;
}

bool KFCurve::KeyIsRightTangeantVelocity(int index) const
{
    if (index < 0 || index >= mKeyCount - 1)
        return false;
    const int flags = KeyGetFlags(index);
    return IsCubic(flags) && (flags & (kAuto | kUser | kBreak)) && (flags & DezAnimCurveDef::eVelocityRight);
}

float KFCurve::KeyGetLeftTangeantVelocity(int index) const
{
    if (!KeyIsLeftTangeantVelocity(index))
        return 0.0f;
    // Velocities share the 9999 scale of the weights, but a side without the flag reports zero.
    return static_cast<float>(InternalPriKeyAttrRead(index - 1)->mVelocity[1]) / 9999.0f;
}

float KFCurve::KeyGetRightTangeantVelocity(int index) const
{
    if (!KeyIsRightTangeantVelocity(index))
        return 0.0f;
    return static_cast<float>(InternalPriKeyAttrRead(index)->mVelocity[0]) / 9999.0f;
}

void KFCurve::KeySetLeftTangeantWeightedMode(int index, bool weighted)
{
    SetSideFlag(*this, index, true, DezAnimCurveDef::eWeightedNextLeft, weighted);
}

void KFCurve::KeySetRightTangeantWeightedMode(int index, bool weighted)
{
    SetSideFlag(*this, index, false, DezAnimCurveDef::eWeightedRight, weighted);
}

void KFCurve::KeySetLeftTangeantVelocityMode(int index, bool velocity)
{
    SetSideFlag(*this, index, true, DezAnimCurveDef::eVelocityNextLeft, velocity);
}

void KFCurve::KeySetRightTangeantVelocityMode(int index, bool velocity)
{
    SetSideFlag(*this, index, false, DezAnimCurveDef::eVelocityRight, velocity);
}

void KFCurve::TangentWeightAndAdjustTangent(EKFCurveDataIndex index, float weight, float* data)
{
    // The pointer must be the mData of a key or attribute record, because the weight is written
    // past it into the same record.
    if (!data || (index != DezAnimCurveDef::eRightWeight && index != DezAnimCurveDef::eNextLeftWeight))
        return;
    // Side 0 is the right tangent and side 1 the next-left one; the number selects both the data
    // word and the weight word.
    const int side = index - DezAnimCurveDef::eRightWeight;
    int16_t stored;
    if (weight > 0.99f)
    {
        // 0.99 * 9999 is 9899.01, so 9899 is the largest weight stored here.
        stored = 9899;
        weight = 0.99f;
    }
    else
    {
        // The product is truncated, not rounded: 0.25 gives 2499.75 and stores 2499.
        const float product = 9999.0f * weight;
        // Not positive (or NaN) stores the smallest weight.
        stored = product >= 1.0f ? static_cast<int16_t>(product) : int16_t(1);
    }
    // Example: weight 0.00025 gives 2.49975 and stores 2, so a slope of 4 is multiplied by
    // 1.249875 to 4.9995, and slope times stored weight stays at 0.001. A weight of zero stores 1
    // and turns the slope into zero.
    if (weight < 0.010001f)
    {
        // Keep slope x weight through the coarse encoding of small weights.
        data[side] = static_cast<float>(static_cast<double>(data[side]) *
                                        (static_cast<double>(weight) * 9999.0 / stored));
    }
    // The two weight words start right after the two floats, which the static assertions above
    // guarantee. Copying bytes avoids writing an integer through a float pointer.
    std::memcpy(reinterpret_cast<char*>(data) + 2 * sizeof(float) + side * sizeof(int16_t), &stored,
                sizeof(stored));
}

void KFCurve::KeySetNextLeftWeightWord(int index, float weight)
{
    KPriFCurveKeyAttr* attr = InternalPriKeyAttrGetPtr(index);
    // Index is the record that holds the word, one below the key whose left side it describes. An
    // unchanged weight returns early, without separating the record or raising an event.
    if (!attr || static_cast<float>(attr->mWeight[1]) / 9999.0f == weight)
        return;
    KeyAttrSeparate(index);
    // The record is fetched again after KeyAttrSeparate, so the write does not rely on the pointer
    // read before it.
    InternalPriKeyAttrGetPtr(index)->mWeight[1] = EncodeTangentWeight(weight);
    CallbackAddEvent(kAttrEvent, index);
}

void KFCurve::KeySetLeftTangeantWeight(int index, float weight, bool adjustTangent)
{
    if (index < 1 || index > mKeyCount)
        return;
    const int p = index - 1;
    const int pf = KeyGetFlags(p);
    // The previous key must be cubic and not TCB, otherwise neither flag nor weight changes.
    if (!IsCubic(pf) || (pf & kTCB))
        return;
    KeyModifyBegin();
    KeySetFlags(p, pf | DezAnimCurveDef::eWeightedNextLeft);
    if (adjustTangent)
    {
        KeyAttrSeparate(p);
        // This path may also change the slope in word 1 for very small weights, while the other
        // one writes the weight word alone. It works on the raw record, so separating before and
        // raising the event after are done here by hand.
        TangentWeightAndAdjustTangent(DezAnimCurveDef::eNextLeftWeight, weight,
                                      InternalPriKeyAttrGetPtr(p)->mData);
        CallbackAddEvent(kAttrEvent, p);
    }
    else
    {
        KeySetNextLeftWeightWord(p, weight);
    }
    KeyModifyEnd();
}

void KFCurve::KeySetRightTangeantWeight(int index, float weight, bool adjustTangent)
{
    if (index < 0 || index >= mKeyCount - 1)
        return;
    const int flags = KeyGetFlags(index);
    if (!IsCubic(flags))
        return;
    KeyModifyBegin();
    // Storing a weight also marks the side as weighted, since KeyGetRightTangeantWeight would
    // otherwise keep returning the default.
    KeySetFlags(index, flags | DezAnimCurveDef::eWeightedRight);
    if (adjustTangent)
    {
        KeyAttrSeparate(index);
        TangentWeightAndAdjustTangent(DezAnimCurveDef::eRightWeight, weight,
                                      InternalPriKeyAttrGetPtr(index)->mData);
        CallbackAddEvent(kAttrEvent, index);
    }
    else
    {
        KeySetDataDouble(index, DezAnimCurveDef::eRightWeight, weight);
    }
    KeyModifyEnd();
}

void KFCurve::KeySetLeftTangeantVelocity(int index, float velocity)
{
    if (index < 1 || index > mKeyCount)
        return;
    const int p = index - 1;
    const int pf = KeyGetFlags(p);
    if (!IsCubic(pf) || (pf & kTCB))
        return;
    KeyModifyBegin();
    // Setting a velocity switches its flag on; a caller that wants the side without velocity has
    // to clear the flag afterwards, as KeySetLeftDerivativeInfo does.
    KeySetFlags(p, pf | DezAnimCurveDef::eVelocityNextLeft);
    KeySetDataDouble(p, DezAnimCurveDef::eNextLeftVelocity, velocity);
    KeyModifyEnd();
}

void KFCurve::KeySetRightTangeantVelocity(int index, float velocity)
{
    if (index < 0 || index >= mKeyCount - 1)
        return;
    const int flags = KeyGetFlags(index);
    if (!IsCubic(flags))
        return;
    KeyModifyBegin();
    KeySetFlags(index, flags | DezAnimCurveDef::eVelocityRight);
    KeySetDataDouble(index, DezAnimCurveDef::eRightVelocity, velocity);
    KeyModifyEnd();
}

// ---- Modes over a selection --------------------------------------------------------------------

namespace
{

// Gives keys new tangent or interpolation flags, from the last key to the first,
// keeping the curve's shape: every derivative is read before any mode changes. A
// key (selected, with selectedOnly) that `skip(flags)` does not pass over has its
// data cleared, its flags become `change(flags, attr)` with its tangents and the
// next key's shown on no side, and the derivatives around it are set again. The
// last key keeps its right derivative only with `lastKeepsRight`.
template <class Skip, class Change>
void ChangeKeyModes(KFCurve& curve, bool selectedOnly, bool lastKeepsRight, Skip skip, Change change)
{
    curve.CandidateReset();
    curve.KeyModifyBegin();
    const int count = curve.KeyGetCount();
    std::vector<float> right(static_cast<size_t>(count));
    std::vector<float> left(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        // Reading on demand inside the second loop would not do, as a derivative depends on the
        // modes and words of neighbouring keys that the loop has already rewritten.
        right[static_cast<size_t>(i)] = curve.KeyGetRightDerivative(i);
        left[static_cast<size_t>(i)] = curve.KeyGetLeftDerivative(i);
    }
    for (int b = count - 1; b >= 0; --b)
    {
        const int flags = curve.KeyGetFlags(b);
        if (selectedOnly && !(flags & KFCURVE_SELECT_POINT))
            continue;
        if (skip(flags))
            continue;
        const bool hasNext = b + 1 < count;
        const float r = hasNext || lastKeepsRight ? right[static_cast<size_t>(b)] : 0.0f;
        const float l = hasNext ? left[static_cast<size_t>(b + 1)] : 0.0f;
        curve.KeyAttrSeparate(b);
        KPriFCurveKeyAttr* attr = curve.InternalPriKeyAttrGetPtr(b);
        // The words change meaning with the mode (slope, auto value, or tension and continuity),
        // so old contents must not survive into the new one. The setters below fill them again in
        // the new form.
        attr->mData[0] = 0.0f;
        attr->mData[1] = 0.0f;
        // The flags must be in place before any derivative is set, because the setters look at
        // them to choose between storing a slope and converting it.
        attr->mFlags = change(flags, *attr) & ~kVisibilityMask;
        curve.CallbackAddEvent(kAttrEvent, b);
        if (hasNext && (curve.KeyGetFlags(b + 1) & kVisibilityMask))
        {
            curve.KeyAttrSeparate(b + 1);
            curve.InternalPriKeyAttrGetPtr(b + 1)->mFlags &= ~kVisibilityMask;
            curve.CallbackAddEvent(KFCURVEEVENT_DISPLAY, b + 1);
        }
        // Key b's left side lives in key b - 1's words, read in key b's mode: set
        // it again so that a key whose neighbour keeps its mode keeps its shape.
        if (b > 0)
            curve.KeySetLeftDerivative(b, left[static_cast<size_t>(b)]);
        // The right side is set after the left one on purpose: for an unbroken user key the left
        // setter also writes the right slope, and this call then restores the recorded one.
        curve.KeySetRightDerivative(b, r);
        // Word 1 of key b was cleared above but shapes the left side of the next key, so it has to
        // be restored even if that key was not changed itself.
        if (hasNext)
            curve.KeySetLeftDerivative(b + 1, l);
    }
    curve.KeyModifyEnd();
}

} // namespace

void KFCurve::KeyTangeantSetMode(bool selectedOnly, unsigned mode)
{
    ChangeKeyModes(
        *this, selectedOnly, true, [&](int flags) { return static_cast<unsigned>(Nibble(flags)) == mode; },
        [&](int flags, KPriFCurveKeyAttr&)
        {
            int newFlags = (flags & ~kTangentMask) | (static_cast<int>(mode) & kTangentMask);
            // Time independence is added for cubic keys going to auto, which gives the neighbour
            // slope whenever the converted auto value is close to zero.
            if ((mode & kAuto) && IsCubic(flags))
                newFlags |= kTimeIndependent;
            return newFlags;
        });
}

void KFCurve::KeyTangeantSetInterpolation(bool selectedOnly, unsigned interpolation)
{
    const int newInterpolation = static_cast<int>(interpolation) & kInterpolationMask;
    ChangeKeyModes(
        *this, selectedOnly, false,
        [&](int flags) { return (flags & kInterpolationMask) == static_cast<int>(interpolation); },
        [&](int flags, KPriFCurveKeyAttr& attr)
        {
            int newFlags = flags;
            // A key becoming cubic may carry weight and velocity words that were not in use
            // before. They are reset together with their flags, so the new tangents start
            // unweighted and without velocity.
            if (!IsCubic(flags) && newInterpolation == DezAnimCurveDef::eInterpolationCubic)
            {
                attr.mWeight[0] = attr.mWeight[1] = kDefaultWeightWord;
                attr.mVelocity[0] = attr.mVelocity[1] = 0;
                newFlags &= ~(kWeightedMask | kVelocityMask);
            }
            return (newFlags & ~kInterpolationMask) | newInterpolation;
        });
}

void KFCurve::KeyScaleTangeant(bool selectedOnly, float factor)
{
    KeyModifyBegin();
    CandidateReset();
    const int count = mKeyCount;
    if (count > 0)
    {
        // Scaling the whole curve also scales the curve's own value; scaling a selection leaves it
        // alone.
        if (!selectedOnly)
            SetValue(mValue * factor);
        for (int d = 0; factor != 1.0f && d < count; ++d)
        {
            const int flags = KeyGetFlags(d);
            if (selectedOnly && !(flags & KFCURVE_SELECT_POINT))
                continue;
            if (!IsCubic(flags))
                continue;
            const bool user = IsUserNibble(flags);
            // TCB keys are left out because their words are tension and continuity, which do not
            // grow with the values.
            if (!user && !IsAutoNibble(flags))
                continue;
            if (user)
            {
                KeyAttrSeparate(d);
                // Only slopes are multiplied; the auto value in word 0 of an auto key stays as it
                // is.
                InternalPriKeyAttrGetPtr(d)->mData[0] *= factor;
            }
            // Word 1 belongs to the left side of the next key, so it is a slope when either key is
            // in user mode. For an auto key followed by a user key only word 1 is scaled. A user
            // key always enters this branch, so one event covers both writes.
            const bool nextUser = d + 1 < count && IsUserNibble(KeyGetFlags(d + 1));
            if (user || nextUser)
            {
                KeyAttrSeparate(d);
                InternalPriKeyAttrGetPtr(d)->mData[1] *= factor;
                CallbackAddEvent(kAttrEvent, d);
            }
        }
    }
    KeyModifyEnd();
}

} // namespace diviva
