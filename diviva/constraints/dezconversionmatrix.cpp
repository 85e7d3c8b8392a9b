/*
 * Turns values and animation from one axis system into another. The constructor reduces the
 * conversion matrix to a target axis and a sign per source axis; vectors use those directly, while
 * translations, scalings and rotations go through the full matrix. The property methods convert
 * the stored value first and then hand every curve node on the property to a callback. That
 * callback either moves and negates whole curves or, for rotations whose axes change places,
 * samples and rebuilds them. Nothing records that a property was converted, so a second call
 * converts it again.
 */
#include "diviva/constraints/dezconversionmatrix.h"

#include "diviva/animation/dezanimcurve.h"
#include "diviva/animation/dezanimcurvenode.h"
#include "diviva/constraints/dezanimcurvefilterunroll.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezrotationorder.h"
#include "diviva/objects/dezpropertyvalue.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace diviva
{

namespace
{

DezDouble3 Xyz(const DezVector4& v)
{
    return DezDouble3(v[0], v[1], v[2]);
}

DezMatrix TrsMatrix(const DezDouble3& t, const DezDouble3& r, const DezDouble3& s)
{
    DezMatrix m;
    m.SetTRS(DezVector4(t), DezVector4(r), DezVector4(s));
    return m;
}

// Which source component lands on each target component of f, and reversed or not,
// read from f applied to the probe (1, 2, 3). A later match overwrites an earlier
// one; a component nothing lands on keeps -1.
struct ProbedAxes
{
    int mFrom[3] = {-1, -1, -1};
    bool mReversed[3] = {false, false, false};
};

// The probe's components differ in size, so the size of each result tells where it came from and
// its sign whether it was reversed. A result of (1, 3, -2) gives mFrom {0, 2, 1} with the last one
// reversed. The tolerance of 0.49 accepts results that are not whole numbers, and keeps the ranges
// around 1, 2 and 3 apart.
ProbedAxes Probe(const DezConversionMatrix::ValueFunction& f)
{
    const DezDouble3 q = f(DezDouble3(1.0, 2.0, 3.0));
    ProbedAxes axes;
    for (int j = 0; j < 3; ++j)
    {
        for (int k = 1; k <= 3; ++k)
        {
            if (std::abs(k - std::abs(q[j])) < 0.49)
            {
                axes.mFrom[j] = k - 1;
                axes.mReversed[j] = q[j] < 0.0;
            }
        }
    }
    return axes;
}

constexpr double kNoValue = 0.0;

} // namespace

DezConversionMatrix::DezConversionMatrix(const DezAxisSystem& source, const DezAxisSystem& target)
    : mAxisX(0), mAxisY(1), mAxisZ(2), mNegateX(0), mNegateY(0), mNegateZ(0), mFlipHandedness(0)
{
    // The target's conversion from the source: its signed axes after the source's
    // transposed ones.
    target.GetConversionMatrix(source, mMatrix);
    int axis[3] = {0, 1, 2};
    bool negate[3] = {false, false, false};
    // Each row has one nonzero entry: its column is the target axis of that source axis and its
    // sign the direction. A second row of (0, 0, -1) gives mAxisY 2 and mNegateY set, so Y lands
    // reversed on Z. The comparison with zero is exact, so the unused entries must be true zeros.
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
        {
            const double value = mMatrix.Get(row, column);
            if (value != 0.0)
            {
                axis[row] = column;
                negate[row] = value < 0.0;
                break;
            }
        }
    }
    mAxisX = static_cast<uint8_t>(axis[0]);
    mAxisY = static_cast<uint8_t>(axis[1]);
    mAxisZ = static_cast<uint8_t>(axis[2]);
    mNegateX = negate[0];
    mNegateY = negate[1];
    mNegateZ = negate[2];
    mFlipHandedness = source.GetCoorSystem() != target.GetCoorSystem();
}

// Any index other than 0 or 1 reads as Z, here and in Reversed.
int DezConversionMatrix::TargetAxis(int i) const
{
    return i == 0 ? mAxisX : (i == 1 ? mAxisY : mAxisZ);
}

bool DezConversionMatrix::Reversed(int i) const
{
    return (i == 0 ? mNegateX : (i == 1 ? mNegateY : mNegateZ)) != 0;
}

DezDouble3 DezConversionMatrix::ConvertVector(const DezDouble3& v) const
{
    DezDouble3 out(0.0, 0.0, 0.0);
    // Writes by target axis, reading by source axis. With X kept, Y going to reversed Z and Z
    // going to Y, (1, 2, 3) becomes (1, 3, -2).
    for (int i = 0; i < 3; ++i)
        out[TargetAxis(i)] = Reversed(i) ? -v[i] : v[i];
    return out;
}

// A change of basis: the transpose serves as the inverse because the matrix holds nothing but
// signed axes. Multiplying on both sides is what keeps an identity transform an identity.
DezMatrix DezConversionMatrix::ConvertTransform(const DezMatrix& m) const
{
    return mMatrix * m * mMatrix.Transpose();
}

DezDouble3 DezConversionMatrix::ConvertTranslation(const DezDouble3& t) const
{
    const DezDouble3 zero(0.0, 0.0, 0.0);
    return Xyz(DezAMatrix(ConvertTransform(TrsMatrix(t, zero, DezDouble3(1.0, 1.0, 1.0)))).GetT());
}

// The signs cancel between the two sides of the product, so factors change places but are not
// negated: with Y and Z exchanged, (1, 2, 3) becomes (1, 3, 2) even if one of those axes is
// reversed.
DezDouble3 DezConversionMatrix::ConvertScaling(const DezDouble3& s) const
{
    const DezDouble3 zero(0.0, 0.0, 0.0);
    return Xyz(DezAMatrix(ConvertTransform(TrsMatrix(zero, zero, s))).GetS());
}

DezDouble3 DezConversionMatrix::ConvertEulerRotationXYZ(const DezDouble3& r) const
{
    const DezDouble3 zero(0.0, 0.0, 0.0);
    return Xyz(DezAMatrix(ConvertTransform(TrsMatrix(zero, r, DezDouble3(1.0, 1.0, 1.0)))).GetR());
}

DezDouble3 DezConversionMatrix::ConvertEulerRotation(const DezDouble3& r, DezEuler::EOrder fromOrder,
                                                     DezEuler::EOrder toOrder) const
{
    DezAMatrix rotation;
    DezRotationOrder(DezEuler::TableOrder(fromOrder)).V2M(rotation, DezVector4(r));
    DezVector4 out;
    // The angles are read in fromOrder and extracted in toOrder; the conversion itself works on
    // the matrix and knows no order.
    DezRotationOrder(DezEuler::TableOrder(toOrder)).M2V(out, DezAMatrix(ConvertTransform(DezMatrix(rotation))));
    return Xyz(out);
}

// Maps the first two axes of the order and looks for the table entry that starts with them; the
// third axis then follows. With Y and Z exchanged, XYZ maps to X then Z, which is XZY. Signs play
// no part, and the spheric order is returned unchanged.
DezEuler::EOrder DezConversionMatrix::ConvertRotationOrder(DezEuler::EOrder order) const
{
    if (order == DezEuler::eOrderSphericXYZ)
        return order;
    // A value from a file may lie outside the table: it reads as XYZ.
    const int table = DezEuler::TableOrder(order);
    const int first = TargetAxis(DezEuler::AxisTable[table][0]);
    const int second = TargetAxis(DezEuler::AxisTable[table][1]);
    for (int o = DezEuler::eOrderXYZ; o <= DezEuler::eOrderZYX; ++o)
    {
        if (DezEuler::AxisTable[o][0] == first && DezEuler::AxisTable[o][1] == second)
            return static_cast<DezEuler::EOrder>(o);
    }
    return DezEuler::eOrderXYZ;
}

// Multiplies by the transpose on one side alone, unlike ConvertTransform, so a zero rotation
// generally does not stay zero. The extra matrix is applied when the two systems differ in
// handedness and is ignored otherwise.
DezDouble3 DezConversionMatrix::CustomConvertPostRotation(const DezDouble3& r, const DezMatrix& extra) const
{
    const DezDouble3 zero(0.0, 0.0, 0.0);
    DezMatrix x = TrsMatrix(zero, r, DezDouble3(1.0, 1.0, 1.0)) * mMatrix.Transpose();
    if (mFlipHandedness)
        x = extra * x;
    return Xyz(DezAMatrix(x).GetR());
}

void DezConversionMatrix::ConvertXYZProperties(DezProperty& x, DezProperty& y, DezProperty& z) const
{
    DezProperty* properties[3] = {&x, &y, &z};
    bool in[3] = {false, false, false};
    // All three flags are read before one is written, since a flag may move to a property whose
    // own value is still needed. Direction is ignored, as a flag has no sign.
    for (int i = 0; i < 3; ++i)
        properties[i]->Get(&in[i], eDezBool);
    bool out[3] = {in[0], in[1], in[2]};
    for (int i = 0; i < 3; ++i)
        out[TargetAxis(i)] = in[i];
    for (int i = 0; i < 3; ++i)
        properties[i]->Set(out[i]);
}

// The static value is converted whether or not the property is animated; curve nodes follow when
// it is flagged animatable. The callbacks given by the callers hold the value function by
// reference, which works because they are run before this returns.
void DezConversionMatrix::ConvertDouble3Property(DezProperty& property, const ValueFunction& valueFunction,
                                                 const CurveFunction& curveFunction) const
{
    if (!property.IsValid())
        return;
    DezDouble3 value(0.0, 0.0, 0.0);
    property.Get(&value, eDezDouble3);
    const DezDouble3 converted = valueFunction(value);
    property.Set(converted);
    if (!property.GetFlag(DezPropertyFlags::eAnimatable))
        return;
    DezSet<DezAnimCurveNode*> curveNodes;
    GetCurveNodesFromProperty(property, curveNodes);
    for (auto* record = curveNodes.GetFirst(); record; record = DezSet<DezAnimCurveNode*>::GetNext(record))
        curveFunction(record->GetValue());
}

void DezConversionMatrix::ConvertTranslationProperty(DezProperty& property) const
{
    const ValueFunction f = [this](const DezDouble3& v) { return ConvertTranslation(v); };
    ConvertDouble3Property(property, f, [this, &f](DezAnimCurveNode* node) { ConvertDouble3AnimCurveNode(node, f); });
}

void DezConversionMatrix::ConvertVectorProperty(DezProperty& property) const
{
    const ValueFunction f = [this](const DezDouble3& v) { return ConvertVector(v); };
    ConvertDouble3Property(property, f, [this, &f](DezAnimCurveNode* node) { ConvertDouble3AnimCurveNode(node, f); });
}

void DezConversionMatrix::ConvertScaleProperty(DezProperty& property) const
{
    const ValueFunction f = [this](const DezDouble3& v) { return ConvertScaling(v); };
    ConvertDouble3Property(property, f, [this, &f](DezAnimCurveNode* node) { ConvertDouble3AnimCurveNode(node, f); });
}

void DezConversionMatrix::ConvertRotationProperty(DezProperty& property) const
{
    const ValueFunction f = [this](const DezDouble3& v) { return ConvertEulerRotationXYZ(v); };
    // When no axis changes place, the conversion merely flips the sign of some angles, so the
    // curves can be kept with their keys. Once axes are exchanged, angles still expressed in XYZ
    // order each depend on all three old ones, and moving curves between channels no longer gives
    // the right rotation.
    if (mAxisX == 0 && mAxisY == 1 && mAxisZ == 2)
        ConvertDouble3Property(property, f,
                               [this, &f](DezAnimCurveNode* node) { ConvertDouble3AnimCurveNode(node, f); });
    else
        ConvertDouble3Property(property, f, [this](DezAnimCurveNode* node) { ConvertXYZRotationAnimCurveNode(node); });
}

// The curves are just moved and negated, which matches the converted values when toOrder is the
// order ConvertRotationOrder gives for fromOrder: the angles then change place and sign without
// mixing.
void DezConversionMatrix::ConvertRotationProperty(DezProperty& property, DezEuler::EOrder fromOrder,
                                                  DezEuler::EOrder toOrder) const
{
    const ValueFunction f = [this, fromOrder, toOrder](const DezDouble3& v)
    { return ConvertEulerRotation(v, fromOrder, toOrder); };
    ConvertDouble3Property(property, f, [this, &f](DezAnimCurveNode* node) { ConvertDouble3AnimCurveNode(node, f); });
}

// Converts the channel values with the function itself, but the curves by the axis mapping that
// Probe finds in it. The function must therefore do no more than exchange and reverse components;
// any scaling or mixing would reach the channel values and not the keys.
void DezConversionMatrix::ConvertDouble3AnimCurveNode(DezAnimCurveNode* curveNode,
                                                      const ValueFunction& valueFunction) const
{
    if (!curveNode)
        return;
    DezAnimCurve* curves[3];
    DezDouble3 values;
    for (unsigned c = 0; c < 3; ++c)
    {
        curves[c] = curveNode->GetCurve(c, 0u, nullptr);
        values[static_cast<int>(c)] = curveNode->GetChannelValue<double>(c, kNoValue);
    }
    const DezDouble3 converted = valueFunction(values);
    for (unsigned c = 0; c < 3; ++c)
        curveNode->SetChannelValue<double>(c, converted[static_cast<int>(c)]);

    const ProbedAxes axes = Probe(valueFunction);
    // Every curve is detached before one is attached again, as a curve may move to a channel whose
    // own curve has yet to move. For mFrom {0, 2, 1}, the curves of channels 1 and 2 trade places.
    for (unsigned c = 0; c < 3; ++c)
    {
        if (curves[c])
            curveNode->DisconnectFromChannel(curves[c], c);
    }
    for (int j = 0; j < 3; ++j)
    {
        const int from = axes.mFrom[j];
        DezAnimCurve* curve = from >= 0 ? curves[from] : nullptr;
        if (!curve)
            continue;
        if (axes.mReversed[j])
            DezAxisSystem::MultCurve(curve, -1.0f);
        curveNode->ConnectToChannel(curve, static_cast<unsigned>(j));
    }
}

void DezConversionMatrix::ConvertXYZRotationAnimCurveNode(DezAnimCurveNode* curveNode) const
{
    if (!curveNode)
        return;
    DezAnimCurve* curves[3];
    bool any = false;
    for (unsigned c = 0; c < 3; ++c)
    {
        curves[c] = curveNode->GetCurve(c, 0u, nullptr);
        any = any || curves[c];
    }
    if (!any)
        return;
    // One moving angle can become motion in all three after the conversion, so each channel needs
    // a curve to hold its result.
    for (unsigned c = 0; c < 3; ++c)
    {
        if (!curves[c])
            curves[c] = curveNode->CreateCurve(curveNode->GetName(), c);
    }
    DezDouble3 values;
    for (unsigned c = 0; c < 3; ++c)
        values[static_cast<int>(c)] = curveNode->GetChannelValue<double>(c, kNoValue);
    const DezDouble3 converted = ConvertEulerRotationXYZ(values);
    for (unsigned c = 0; c < 3; ++c)
        curveNode->SetChannelValue<double>(c, converted[static_cast<int>(c)]);

    // Every key time of the three curves, each once and in order.
    std::vector<DezTime> times;
    for (DezAnimCurve* curve : curves)
    {
        if (!curve)
            continue;
        for (int k = 0, keys = curve->KeyGetCount(); k < keys; ++k)
            times.push_back(curve->KeyGetTime(k));
    }
    // Sorting has to come first because unique drops equal neighbours only. With keys at 0 and 10
    // on one curve and at 5 on another, all three curves end up with keys at 0, 5 and 10.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    // The rotation at each time is read from the curves as they were, before any key
    // is rewritten, then each curve is rebuilt in time order with one linear key per
    // time: a key inserted into the middle of a curve would shift every key after it.
    std::vector<DezDouble3> rotations(times.size());
    for (int c = 0; c < 3; ++c)
    {
        // The hint is carried from one time to the next and starts over for each curve, since it
        // refers to that curve's keys.
        int hint = 0;
        for (size_t t = 0; t < times.size(); ++t)
            rotations[t][c] = curves[c] ? curves[c]->Evaluate(times[t], &hint) : 0.0f;
    }
    for (DezDouble3& rotation : rotations)
        rotation = ConvertEulerRotationXYZ(rotation);
    for (int c = 0; c < 3; ++c)
    {
        DezAnimCurve* curve = curves[c];
        if (!curve)
            continue;
        curve->KeyModifyBegin();
        curve->KeyClear();
        curve->ResizeKeyBuffer(static_cast<int>(times.size()));
        for (size_t t = 0; t < times.size(); ++t)
        {
            const int index = curve->KeyAdd(times[t]);
            curve->KeySet(index, times[t], static_cast<float>(rotations[t][c]), DezAnimCurveDef::eInterpolationLinear,
                          DezAnimCurveDef::eTangentAuto, 0.0f, 0.0f, DezAnimCurveDef::eWeightedNone,
                          DezAnimCurveDef::sDEFAULT_WEIGHT, DezAnimCurveDef::sDEFAULT_WEIGHT,
                          DezAnimCurveDef::sDEFAULT_VELOCITY, DezAnimCurveDef::sDEFAULT_VELOCITY);
        }
        curve->KeyModifyEnd();
    }
    // Each key's angles were extracted from a matrix without regard to its neighbours, so a steady
    // turn may jump from 179 to -179 degrees. The filter evens out such jumps and needs all three
    // curves finished, so it runs last.
    DezAnimCurveFilterUnroll unroll;
    unroll.Apply(*curveNode, nullptr);
}

void DezConversionMatrix::GetCurveNodesFromProperty(const DezProperty& property,
                                                    DezSet<DezAnimCurveNode*>& set) const
{
    for (int i = 0, count = property.GetSrcObjectCount(); i < count; ++i)
    {
        // Sources of other kinds are passed over, and the type test has to precede the cast. The
        // set is added to, not cleared.
        DezObject* source = property.GetSrcObject(i);
        if (source && source->Is<DezAnimCurveNode>())
            set.Insert(static_cast<DezAnimCurveNode*>(source));
    }
}

} // namespace diviva
