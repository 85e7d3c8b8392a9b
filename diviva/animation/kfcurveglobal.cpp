/*
 * Converts between automatic-tangent values and slopes in both directions, limits the slope of an
 * inner key, derives TCB values from slopes, and tests the interpolation of a whole node tree. The
 * per-key entry points first measure the slopes of the segments around the key, then hand them to
 * one side's forward function or to the shared inverse. Forward and inverse belong together: the
 * +-500 bounds, the overshoot constants and the tie rule for equal slopes must change in both.
 * Apart from one evaluation-mode switch nothing is kept between calls.
 */
#include "diviva/animation/kfcurveglobal.h"

#include "diviva/animation/kfcurve.h"
#include "diviva/animation/kfcurvenode.h"

#include <algorithm>
#include <cmath>

namespace diviva
{

// Off by default. The header also exposes it as extern, so it can change without a call to the
// setter.
bool gsTCB4051EvalMode = false;

bool KFCURVE_GetTCB4051EvalMode()
{
    return gsTCB4051EvalMode;
}

void KFCURVE_SetTCB4051EvalMode(bool mode)
{
    gsTCB4051EvalMode = mode;
}

namespace
{

// Slope from key a to key b: float value difference over the interval in
// seconds as a float, widened to double.
double SegmentSlope(const KFCurve* curve, int a, int b)
{
    const KPriFCurveKey* ka = curve->InternalPriKeyRead(a);
    const KPriFCurveKey* kb = curve->InternalPriKeyRead(b);
    float dv = kb->mValue - ka->mValue;
    // The rounding to float is part of the result: the TCB conversion further down divides in
    // double and can differ in the last digits.
    float dt = static_cast<float>((kb->mTime - ka->mTime).GetSecondDouble());
    return static_cast<double>(dv / dt);
}

// Within +-500 the result is a straight line in a: toLeft 2, toRight 4 and a 50 give (1.5 * 2 +
// 0.5 * 4) * 0.5 = 2.5. Beyond that the quadratic term takes the sign of the line's own direction,
// so the function stays monotone and can be inverted. With equal slopes the line is flat, and the
// left side then counts as decreasing.
double LeftForward(double a, double toLeft, double toRight)
{
    // The line gives the same value at +-100; returning the slope itself avoids its rounding.
    if (std::fabs(a - 100.0) < 1e-5)
        return toLeft;
    if (std::fabs(a + 100.0) < 1e-5)
        return toRight;
    double f = ((a + 100.0) / 100.0 * toLeft + (100.0 - a) / 100.0 * toRight) * 0.5;
    if (a > 500.0)
    {
        // r is 0 at 500, so the curve leaves the line without a step or a kink; at 1000 it reaches
        // 1 and adds the full 1000.
        double s = toLeft > toRight ? 1000.0 : -1000.0;
        double r = (a - 500.0) / 500.0;
        return f + s * r * r;
    }
    if (a < -500.0)
    {
        double s = toLeft > toRight ? -1000.0 : 1000.0;
        double r = (a + 500.0) / 500.0;
        return f + s * r * r;
    }
    return f;
}

// Mirror of the left side: slopes 2 and 4 with a 50 give (1.5 * 4 + 0.5 * 2) * 0.5 = 3.5. Equal
// slopes count as increasing here, the opposite of the left side, and AutoFromDerivative repeats
// that tie rule.
double RightForward(double a, double toLeft, double toRight)
{
    double f = ((a + 100.0) / 100.0 * toRight + (100.0 - a) / 100.0 * toLeft) * 0.5;
    if (a > 500.0)
    {
        double s = toLeft <= toRight ? 1000.0 : -1000.0;
        double r = (a - 500.0) / 500.0;
        return f + s * r * r;
    }
    if (a < -500.0)
    {
        double s = toLeft > toRight ? 1000.0 : -1000.0;
        double r = (a + 500.0) / 500.0;
        return f + s * r * r;
    }
    return f;
}

// Inverse of one side's forward function. k is the slope of the middle part in
// a (times 200), increasing tells the function's direction.
double AutoFromDerivative(bool left, double& derivative, double toLeft, double toRight)
{
    // Written through the reference, so the caller's derivative changes too. The two bounds get
    // the same snap, which keeps a zero derivative in range when a bound is only rounding away
    // from zero.
    if (std::fabs(derivative) < 1e-5)
        derivative = 0.0;
    const double d = derivative;
    auto forward = [&](double a)
    { return left ? LeftForward(a, toLeft, toRight) : RightForward(a, toLeft, toRight); };
    double atPlus = forward(500.0);
    double atMinus = forward(-500.0);
    if (std::fabs(atPlus) < 1e-5)
        atPlus = 0.0;
    if (std::fabs(atMinus) < 1e-5)
        atMinus = 0.0;
    const bool increasing = left ? toLeft > toRight : toLeft <= toRight;
    const double k = left ? toLeft - toRight : toRight - toLeft;
    if (d >= std::min(atPlus, atMinus) && d <= std::max(atPlus, atMinus))
    {
        // Equal slopes make k 0, and every a within +-500 yields the same derivative, so 0 is
        // chosen instead of dividing.
        if (std::fabs(toLeft - toRight) < 1e-5)
            return 0.0;
        // The straight line solved for a. Left side, slopes 2 and 4, derivative 2.5: k is -2 and
        // (500 - 200 - 400) / -2 = 50, the value that LeftForward turns into 2.5.
        return (200.0 * d - 100.0 * toLeft - 100.0 * toRight) / k;
    }
    // Outside the linear range the end depends on the direction: for a decreasing function a
    // derivative above the range belongs to the negative end.
    const bool plusEnd = increasing ? d > atPlus : d < atPlus;
    const double sigma = plusEnd ? 1.0 : -1.0;
    // Sign of the overshoot term at that end.
    double s;
    if (left)
        s = plusEnd ? (toLeft > toRight ? 1.0 : -1.0) : (toLeft > toRight ? -1.0 : 1.0);
    else
        s = plusEnd ? (toLeft <= toRight ? 1.0 : -1.0) : (toLeft > toRight ? 1.0 : -1.0);
    // Coefficients of the overshoot form in powers of a: 1000 * s * ((a - 500 * sigma) / 500)^2
    // expands to 0.004 * s * a^2 - 4 * s * sigma * a + 1000 * s, and the line m + k * a / 200 is
    // added to it.
    const double m = (toLeft + toRight) / 2.0;
    const double qa = 0.004 * s;
    const double qb = k / 200.0 - 4.0 * s * sigma;
    const double qc = m + 1000.0 * s - d;
    double disc = qb * qb - 4.0 * qa * qc;
    // Rounding can push a touching root's discriminant just below zero.
    double root = std::sqrt(std::max(disc, 0.0));
    double r1 = (-qb - root) / (2.0 * qa);
    double r2 = (-qb + root) / (2.0 * qa);
    // The other root lies on the inner side of +-500, where the quadratic does not apply, so the
    // outer one is taken. Right side, both slopes 0, derivative 1000: the roots are 0 and 1000,
    // and 1000 is returned.
    return plusEnd ? std::max(r1, r2) : std::min(r1, r2);
}

} // namespace

// An end key has one segment, whose slope serves for both sides; a single key or an index out of
// range leaves 0 and 0. Values 0, 10 and 40 at 0, 1 and 2 seconds give the pairs 10/10, 10/30 and
// 30/30.
void KFCURVE_ComputeToLeftAndToRight(double& toLeft, double& toRight, KFCurve* curve, int index)
{
    toLeft = 0.0;
    toRight = 0.0;
    const int count = curve ? curve->KeyGetCount() : 0;
    if (count < 2 || index < 0 || index >= count)
        return;
    if (index < count - 1)
        toRight = SegmentSlope(curve, index, index + 1);
    if (index == 0)
    {
        toLeft = toRight;
        return;
    }
    toLeft = SegmentSlope(curve, index - 1, index);
    if (index == count - 1)
        toRight = toLeft;
}

void KFCURVE_ComputeLeftBezierFromAuto(double& derivative, double& autoValue, double& toLeft, double& toRight)
{
    derivative = LeftForward(autoValue, toLeft, toRight);
}

void KFCURVE_ComputeRightBezierFromAuto(double& derivative, double& autoValue, double& toLeft,
                                        double& toRight)
{
    derivative = RightForward(autoValue, toLeft, toRight);
}

void KFCURVE_ComputeLeftAutoFromBezier(double& autoValue, double& derivative, double& toLeft, double& toRight)
{
    autoValue = AutoFromDerivative(true, derivative, toLeft, toRight);
}

void KFCURVE_ComputeRightAutoFromBezier(double& autoValue, double& derivative, double& toLeft,
                                        double& toRight)
{
    autoValue = AutoFromDerivative(false, derivative, toLeft, toRight);
}

void KFCURVE_ComputeBezierFromAuto(double& left, double& right, double& leftAuto, double& rightAuto,
                                   double& toLeft, double& toRight)
{
    left = LeftForward(leftAuto, toLeft, toRight);
    right = RightForward(rightAuto, toLeft, toRight);
}

void KFCURVE_ComputeAutoFromBezier(double& leftAuto, double& rightAuto, double& left, double& right,
                                   double& toLeft, double& toRight)
{
    leftAuto = AutoFromDerivative(true, left, toLeft, toRight);
    rightAuto = AutoFromDerivative(false, right, toLeft, toRight);
}

void KFCURVE_ComputeBezierFromAutoForKey(double& left, double& right, double& leftAuto, double& rightAuto,
                                         KFCurve* curve, int index)
{
    if (!curve || curve->KeyGetCount() == 0)
    {
        left = 0.0;
        right = 0.0;
        return;
    }
    double toLeft, toRight;
    // An index out of range is not rejected: both slopes come back as 0, so an auto value within
    // +-500 gives derivative 0 and a larger one gives the overshoot term alone.
    KFCURVE_ComputeToLeftAndToRight(toLeft, toRight, curve, index);
    KFCURVE_ComputeBezierFromAuto(left, right, leftAuto, rightAuto, toLeft, toRight);
}

void KFCURVE_ComputeLeftBezierFromAutoForKey(double& derivative, double& autoValue, KFCurve* curve, int index)
{
    if (!curve || curve->KeyGetCount() == 0)
    {
        derivative = 0.0;
        return;
    }
    double toLeft, toRight;
    KFCURVE_ComputeToLeftAndToRight(toLeft, toRight, curve, index);
    KFCURVE_ComputeLeftBezierFromAuto(derivative, autoValue, toLeft, toRight);
}

void KFCURVE_ComputeRightBezierFromAutoForKey(double& derivative, double& autoValue, KFCurve* curve,
                                              int index)
{
    if (!curve || curve->KeyGetCount() == 0)
    {
        derivative = 0.0;
        return;
    }
    double toLeft, toRight;
    KFCURVE_ComputeToLeftAndToRight(toLeft, toRight, curve, index);
    KFCURVE_ComputeRightBezierFromAuto(derivative, autoValue, toLeft, toRight);
}

// On a null or empty curve only autoValue is set. Otherwise derivative is an in-out argument,
// since the inverse may snap it to 0.
void KFCURVE_ComputeLeftAutoFromBezierForKey(double& autoValue, double& derivative, KFCurve* curve, int index)
{
    if (!curve || curve->KeyGetCount() == 0)
    {
        autoValue = 0.0;
        return;
    }
    double toLeft, toRight;
    KFCURVE_ComputeToLeftAndToRight(toLeft, toRight, curve, index);
    KFCURVE_ComputeLeftAutoFromBezier(autoValue, derivative, toLeft, toRight);
}

void KFCURVE_ComputeRightAutoFromBezierForKey(double& autoValue, double& derivative, KFCurve* curve,
                                              int index)
{
    if (!curve || curve->KeyGetCount() == 0)
    {
        autoValue = 0.0;
        return;
    }
    double toLeft, toRight;
    KFCURVE_ComputeToLeftAndToRight(toLeft, toRight, curve, index);
    KFCURVE_ComputeRightAutoFromBezier(autoValue, derivative, toLeft, toRight);
}

void KFCURVE_ComputeAutoFromBezierForKey(double& leftAuto, double& rightAuto, double& leftDerivative,
                                         double& rightDerivative, KFCurve* curve, int index)
{
    // The one-sided forms zero the auto value in this case; here the autos keep what the caller
    // passed, so they need a value before the call.
    if (!curve || curve->KeyGetCount() == 0)
    {
        leftDerivative = 0.0;
        rightDerivative = 0.0;
        return;
    }
    double toLeft, toRight;
    KFCURVE_ComputeToLeftAndToRight(toLeft, toRight, curve, index);
    KFCURVE_ComputeLeftAutoFromBezier(leftAuto, leftDerivative, toLeft, toRight);
    KFCURVE_ComputeRightAutoFromBezier(rightAuto, rightDerivative, toLeft, toRight);
}

// Takes the smallest in magnitude of the chord across both neighbours and three times each segment
// slope, the well-known bound that keeps a cubic segment monotone. Evenly spaced keys with slopes
// 1 and 10 give min(5.5, 30, 3) = 3. At a local peak or valley the signs differ and the tangent is
// flat.
void KFCURVE_ComputeProgressiveClampedTangents(double& left, double& right, KFCurve* curve, int index)
{
    left = 0.0;
    right = 0.0;
    const int count = curve ? curve->KeyGetCount() : 0;
    if (index <= 0 || index >= count - 1)
        return;
    const double sL = 3.0 * SegmentSlope(curve, index - 1, index);
    const double sR = 3.0 * SegmentSlope(curve, index, index + 1);
    const double chord = SegmentSlope(curve, index - 1, index + 1);
    // Zero counts as positive. A flat segment still ends in 0 either way: through the minimum
    // beside rising slopes, through the sign mismatch beside falling ones.
    auto sign = [](double x) { return x >= 0.0 ? 1 : -1; };
    double result = 0.0;
    if (sign(sL) == sign(sR) && sign(sR) == sign(chord))
        result = sR >= 0.0 ? std::min({chord, sR, sL}) : std::max({chord, sR, sL});
    left = result;
    right = result;
}

// Where the segment slopes differ, this solves the Kochanek-Bartels tangent equations for bias and
// then continuity, keeping the given tension. Slopes 1 and 3 with tension 0 and both derivatives 1
// give bias (2 - 4) / -2 = 1 and continuity 0.
void KFCURVE_ComputeTCBFromBezierForKey(double& tension, double& continuity, double& bias, double left,
                                        double right, KFCurve* curve, int index)
{
    const int count = curve ? curve->KeyGetCount() : 0;
    if (index < 0 || index >= count)
        return;
    // Slopes from the float value differences, in double precision.
    auto slope = [curve](int a, int b)
    {
        const KPriFCurveKey* ka = curve->InternalPriKeyRead(a);
        const KPriFCurveKey* kb = curve->InternalPriKeyRead(b);
        const float dv = kb->mValue - ka->mValue;
        return static_cast<double>(dv) / (kb->mTime - ka->mTime).GetSecondDouble();
    };
    double in = 0.0;
    double out = 0.0;
    if (index > 0)
        in = slope(index - 1, index);
    else
    {
        // The first key has no incoming segment: its slope stays 0, left is dropped and half of
        // right enters the equations. The last key is treated the same way with the sides swapped.
        right *= 0.5;
        left = 0.0;
    }
    if (index < count - 1)
        out = slope(index, index + 1);
    else
    {
        left *= 0.5;
        right = 0.0;
    }
    constexpr double eps = 2.220446049250313e-16;
    if (std::fabs(out - in) >= eps)
    {
        double t = tension;
        double k = 1.0 - t;
        // Both derivatives scale with 1 - tension, so a tension close to 1 would mean dividing by
        // almost nothing. It is replaced by 0, and that value is handed back to the caller.
        if (std::fabs(k) < 0.01)
        {
            k = 1.0;
            t = 0.0;
        }
        const double b = ((left + right) / k - (in + out)) / (in - out);
        const double c = 2.0 * right / (1.0 - t) - out - in - b * (in - out);
        // A vanishing numerator is kept as it is, because the denominator can be zero as well.
        continuity = std::fabs(c) > eps ? c / ((in + out) * b + (in - out)) : c;
        bias = b;
        tension = t;
    }
    else if (std::fabs(right - left) >= eps)
    {
        const double c = (right + left) / (right - left);
        continuity = c;
        bias = 1.0;
        tension = ((1.0 - c) * (in + out) - left) / ((1.0 - c) * (in + out));
    }
    else
    {
        tension = 0.0;
        continuity = 0.0;
        bias = 0.0;
    }
}

namespace
{

// Walks the node, its children and (withLayers) its layer chain; hasKeys tells
// whether any key was seen, the result whether every key matched the mask.
bool AllSameInterpolation(KFCurveNode* node, unsigned int mask, bool withLayers, bool& hasKeys)
{
    bool allSame = true;
    // The layer chain is followed in a loop: it can be long, and each layer's
    // children are visited without their own chain.
    for (KFCurveNode* walk = node; walk; walk = withLayers ? walk->LayerGet() : nullptr)
    {
        // The recursive call stands before the &&, so it runs even after a mismatch and hasKeys is
        // still updated. withLayers is passed on, so a child's own layer chain is followed too.
        for (int i = 0, n = walk->GetCount(); i < n; ++i)
            if (KFCurveNode* child = walk->Get(i))
                allSame = AllSameInterpolation(child, mask, withLayers, hasKeys) && allSame;
        if (KFCurve* curve = walk->FCurveGet())
        {
            for (int k = 0, n = curve->KeyGetCount(); k < n; ++k)
            {
                hasKeys = true;
                // Only the interpolation bits of mask count; a mask without any of them fails on
                // the first key.
                if ((static_cast<unsigned int>(curve->KeyGetFlags(k)) & mask & 0x0Eu) == 0)
                    allSame = false;
            }
        }
    }
    return allSame;
}

} // namespace

bool KFCURVE_IsAllSameInterpolation(KFCurveNode* node, unsigned int mask, bool withLayers)
{
    if (!node)
        return false;
    // A tree without keys passes the walk with allSame still true; this flag is what turns that
    // case into false.
    bool hasKeys = false;
    const bool allSame = AllSameInterpolation(node, mask, withLayers, hasKeys);
    return allSame && hasKeys;
}

} // namespace diviva
