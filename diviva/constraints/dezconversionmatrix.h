// DezConversionMatrix: one change of axis system, from a source to a target system,
// applied to values, properties and their animation.
//
// A point p of the source becomes p·mMatrix in the target. Positions and directions
// move their components to the target axes (negated where an axis arrives reversed);
// transforms are re-expressed in target coordinates; Euler rotations, rotation orders
// and per-axis flag triples follow their axes. The property forms convert a double3
// property's value and, when it is animatable, the curve nodes that animate it.
#pragma once

#include "diviva/math/dezaxissystem.h"
#include "diviva/math/dezeuler.h"
#include "diviva/math/dezmath.h"
#include "diviva/math/dezmatrix.h"
#include "diviva/objects/dezproperty.h"
#include "diviva/objects/dezset.h"

#include <cstdint>
#include <functional>

namespace diviva
{

class DezAnimCurveNode;

class DezConversionMatrix
{
public:
    /// A function converting one double3 value.
    using ValueFunction = std::function<DezDouble3(const DezDouble3&)>;
    /// A function converting one curve node of a property.
    using CurveFunction = std::function<void(DezAnimCurveNode*)>;

    /// The conversion from source to target.
    DezConversionMatrix(const DezAxisSystem& source, const DezAxisSystem& target);

    /// Each component placed on the target axis of its source axis, negated when that
    /// axis arrives reversed.
    DezDouble3 ConvertVector(const DezDouble3& v) const;
    /// m re-expressed in target coordinates: mMatrix * m * transpose(mMatrix).
    DezMatrix ConvertTransform(const DezMatrix& m) const;
    /// The translation of the converted translation matrix.
    DezDouble3 ConvertTranslation(const DezDouble3& t) const;
    /// The scaling of the converted scaling matrix: components follow their axes and
    /// stay positive.
    DezDouble3 ConvertScaling(const DezDouble3& s) const;
    /// The Euler XYZ rotation of the converted rotation matrix.
    DezDouble3 ConvertEulerRotationXYZ(const DezDouble3& r) const;
    /// The rotation r in fromOrder, converted and read back in toOrder. Orders outside
    /// the table read as XYZ.
    DezDouble3 ConvertEulerRotation(const DezDouble3& r, DezEuler::EOrder fromOrder, DezEuler::EOrder toOrder) const;
    /// The order whose first two axes are the target axes of the order's first two;
    /// spheric XYZ stays, any value outside the seven orders reads as XYZ.
    DezEuler::EOrder ConvertRotationOrder(DezEuler::EOrder order) const;
    /// A camera's or light's post-rotation: rotation(r) * transpose(mMatrix), with
    /// extra applied after it when the handedness changes.
    DezDouble3 CustomConvertPostRotation(const DezDouble3& r, const DezMatrix& extra) const;
    /// Three per-axis flags moved with their axes: each property ends with the flag
    /// of the source axis that moves onto it.
    void ConvertXYZProperties(DezProperty& x, DezProperty& y, DezProperty& z) const;

    /// A double3 property and its animation converted as a translation.
    void ConvertTranslationProperty(DezProperty& property) const;
    /// ... as a direction.
    void ConvertVectorProperty(DezProperty& property) const;
    /// ... as a scaling.
    void ConvertScaleProperty(DezProperty& property) const;
    /// ... as an Euler XYZ rotation; its curves are moved by probing when every axis
    /// stays on its own axis, else resampled at their key times.
    void ConvertRotationProperty(DezProperty& property) const;
    /// ... as a rotation from one order to another.
    void ConvertRotationProperty(DezProperty& property, DezEuler::EOrder fromOrder, DezEuler::EOrder toOrder) const;
    /// Converts the value with valueFunction and, for an animatable property, each of
    /// its curve nodes with curveFunction. Nothing for an invalid property.
    void ConvertDouble3Property(DezProperty& property, const ValueFunction& valueFunction,
                                const CurveFunction& curveFunction) const;
    /// Converts the channel values and moves the three curves to the channels a probe
    /// of the function places them on, negating a curve whose axis arrives reversed.
    void ConvertDouble3AnimCurveNode(DezAnimCurveNode* curveNode, const ValueFunction& valueFunction) const;
    /// Resamples an Euler XYZ rotation curve node at the key times of its three curves
    /// (linear keys of the converted rotation), then unrolls it.
    void ConvertXYZRotationAnimCurveNode(DezAnimCurveNode* curveNode) const;
    /// Adds every source object of the property that is an animation curve node.
    void GetCurveNodesFromProperty(const DezProperty& property, DezSet<DezAnimCurveNode*>& set) const;

    /// Source point p becomes p·mMatrix.
    DezMatrix mMatrix;
    // Where each source axis goes (0 X, 1 Y, 2 Z), whether it arrives reversed, and
    // whether the handedness changes.
    uint8_t mAxisX : 2;
    uint8_t mAxisY : 2;
    uint8_t mAxisZ : 2;
    uint8_t mNegateX : 1;
    uint8_t mNegateY : 1;
    uint8_t mNegateZ : 1;
    uint8_t mFlipHandedness : 1;

private:
    /// The target axis of source axis i and whether it arrives reversed.
    int TargetAxis(int i) const;
    bool Reversed(int i) const;
};

} // namespace diviva
