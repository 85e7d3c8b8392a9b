// The eighteen built-in functions of binding operators and their registration.
#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/geometry/dezbindingoperatorimpl.h"
#include "diviva/math/dezaffinematrix.h"
#include "diviva/math/dezaxissystem.h"
#include "diviva/math/dezsystemunit.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/dezsymbol.h"
#include "diviva/scenegraph/dezglobalsettings.h"
#include "diviva/scenegraph/deznode.h"
#include "diviva/scenegraph/dezscene.h"

#include <cmath>
#include <cstdio>

namespace diviva
{

using namespace bindingop;
using Op = DezBindingOperator;

namespace
{

// A function that cannot run backwards.
class ForwardOnly : public Op::Function
{
public:
    // Reports failure without touching the outputs, so a caller has nothing to free.
    bool ReverseEvaluate(const Op*, const DezObject*, const void*, void**, EDezType*, bool, int) const override
    {
        return false;
    }
};

bool Ready(const Op* op, const DezObject* object, const EDezType* type, void* const* result)
{
    return op && object && type && result;
}

// Covers `out` and `type` as well, which the operator's own ReverseEvaluate passes on untested.
bool ReverseReady(const Op* op, const DezObject* object, const void* in, void* const* out, const EDezType* type)
{
    return op && object && in && out && type;
}

// Writes `value` into the property feeding the input; whether there was one.
template <class T> bool WriteInput(const Op* op, const DezObject* object, const char* entry, const T& value,
                                   EDezType type)
{
    // The property is a handle to the object's data, which is how a value can be written although
    // the object is passed as const.
    DezProperty property;
    if (!op->GetEntryProperty(object, entry, property))
        return false;
    // The value goes through an untyped pointer, so `type` has to describe T exactly, as eDezInt
    // does for an int. The outcome of Set isn't passed on: true means that a property was found.
    property.Set(static_cast<const void*>(&value), type);
    return true;
}

// ---- Pass-through and choice

class DezAssignBOF : public ForwardOnly
{
public:
    // FunctionCreator reads this member from the class by its exact name and the registry uses it
    // as key, so every function class has to define one of its own.
    static const char* FunctionName;
    bool Evaluate(const Op* op, const DezObject* object, EDezType* type, void** result) const override
    {
        // The input goes straight into the caller's result, so it keeps whatever type it has.
        return Ready(op, object, type, result) && op->EvaluateEntry(object, "X", type, result);
    }
};
const char* DezAssignBOF::FunctionName = "AssignOp";

class DezConditionalBOF : public Op::Function
{
public:
    static const char* FunctionName;
    bool Evaluate(const Op* op, const DezObject* object, EDezType* type, void** result) const override
    {
        if (!Ready(op, object, type, result))
            return false;
        Value predicate;
        bool truth = false;
        if (!predicate.Resolve(*op, object, "predicate") || !ToBool(predicate, truth))
        {
            op->EvaluateEntry(object, "ifFalse", type, result);
            return false;
        }
        // Only the chosen branch is evaluated, so an input that can't be resolved in the other one
        // does no harm.
        return op->EvaluateEntry(object, truth ? "ifTrue" : "ifFalse", type, result);
    }
    // Running backwards turns the wanted result into the predicate: `in` has to point to an int,
    // which is returned as it is and, with setObj, written to the property behind "predicate".
    bool ReverseEvaluate(const Op* op, const DezObject* object, const void* in, void** out, EDezType* type,
                         bool setObj, int) const override
    {
        if (!ReverseReady(op, object, in, out, type))
            return false;
        const int value = *static_cast<const int*>(in);
        if (!Result(eDezInt, value, type, out))
            return false;
        // Whether the write found a property doesn't change the return value; the caller has the
        // result either way.
        if (setObj)
            WriteInput(op, object, "predicate", value, eDezInt);
        return true;
    }
};
const char* DezConditionalBOF::FunctionName = "ConditionalOperator";

DezString CaseName(int n)
{
    // Large enough for any int: "case_" takes 5 characters, the number at most 11 with its sign,
    // and the terminator 1.
    char name[32];
    std::snprintf(name, sizeof name, "case_%d", n);
    return DezString(name);
}

class DezSwitchBOF : public Op::Function
{
public:
    static const char* FunctionName;
    bool Evaluate(const Op* op, const DezObject* object, EDezType* type, void** result) const override
    {
        if (!Ready(op, object, type, result))
            return false;
        Value choice;
        int n = 0;
        if (!choice.Resolve(*op, object, "switch") || !ToInt(choice, n))
            return false;
        // The number is cut to an integer first, so both 1 and 1.9 pick "case_1". "default" is
        // used when that case has no entry and also when its entry can't be evaluated.
        return op->EvaluateEntry(object, CaseName(n).Buffer(), type, result) ||
               op->EvaluateEntry(object, "default", type, result);
    }
    // Searches the cases for the wanted result and returns the number of the first one equal to
    // it, which is the value "switch" needs to select that case.
    bool ReverseEvaluate(const Op* op, const DezObject* object, const void* in, void** out, EDezType* type,
                         bool setObj, int) const override
    {
        if (!ReverseReady(op, object, in, out, type))
            return false;
        // "case_0" has to be fed by an object property, because its type decides how `in` is read:
        // as a DezDouble3 or as a float. The caller has to pass a pointer to that same type.
        DezProperty first;
        if (!op->GetEntryProperty(object, "case_0", first))
            return false;
        // 0 stands both for a match with "case_0", which the loop doesn't test, and for no match
        // at all. With a "case_0" of any other type the loop doesn't run and 0 is the answer.
        int found = 0;
        const bool vector = first.GetType() == eDezDouble3;
        const bool scalar = first.GetType() == eDezFloat;
        // The entry count is an upper bound for the case numbers, not their count. With "switch",
        // "case_0", "case_1", "case_2" and "default" it is 5, so i runs from 1 to 4, and 3 and 4
        // are skipped because they don't resolve.
        for (int i = 1; (vector || scalar) && size_t(i) < op->GetEntryCount(); ++i)
        {
            Value value;
            if (!value.Resolve(*op, object, CaseName(i).Buffer()))
                continue;
            // The type is tested before the cast, so a case of another type is never read through
            // the wrong pointer. Values have to be exactly equal; there is no tolerance.
            const bool equal =
                vector ? value.type == eDezDouble3 &&
                             *static_cast<const DezDouble3*>(value.data) == *static_cast<const DezDouble3*>(in)
                       : value.type == eDezFloat && *static_cast<const float*>(value.data) == *static_cast<const float*>(in);
            if (equal)
            {
                found = i;
                break;
            }
        }
        if (!Result(eDezInt, found, type, out))
            return false;
        if (setObj)
            WriteInput(op, object, "switch", found, eDezInt);
        return true;
    }
};
const char* DezSwitchBOF::FunctionName = "SwitchOperator";

// ---- Arithmetic

class DezTRSToMatrixBOF : public ForwardOnly
{
public:
    static const char* FunctionName;
    bool Evaluate(const Op* op, const DezObject* object, EDezType* type, void** result) const override
    {
        if (!Ready(op, object, type, result))
            return false;
        Value t, r, s;
        // All three inputs are required; a missing one doesn't fall back to an identity part.
        if (!t.Resolve(*op, object, "T") || !r.Resolve(*op, object, "R") || !s.Resolve(*op, object, "S"))
            return false;
        // A single number spreads over the three axes, so an "S" of 2 scales by (2, 2, 2).
        const DezDouble3 tv = ToVector(t), rv = ToVector(r), sv = ToVector(s);
        const DezAMatrix m(DezVector4(tv[0], tv[1], tv[2]), DezVector4(rv[0], rv[1], rv[2]),
                           DezVector4(sv[0], sv[1], sv[2]));
        // The cast hands the matrix over as the plain 4x4 type that the type tag names.
        return Result(eDezDouble4x4, static_cast<const DezDouble4x4&>(m), type, result);
    }
};
const char* DezTRSToMatrixBOF::FunctionName = "TRSToMatrix";

// Both inputs as floats; false unless both resolve into numbers.
bool TwoFloats(const Op* op, const DezObject* object, float& x, float& y)
{
    Value a, b;
    // Stops at the first failure, so x may already be set when false comes back. Callers use the
    // two numbers only after true.
    return a.Resolve(*op, object, "X") && b.Resolve(*op, object, "Y") && ToFloat(a, x) && ToFloat(b, y);
}

// Holds the whole evaluation of the two-input functions; a derived class adds only its name, and
// Combine supplies the formula. The result is a float whatever types the inputs have, so doubles
// lose precision here.
template <class Combine> class BinaryBOF : public ForwardOnly
{
public:
    bool Evaluate(const Op* op, const DezObject* object, EDezType* type, void** result) const override
    {
        float x = 0.0f, y = 0.0f;
        return Ready(op, object, type, result) && TwoFloats(op, object, x, y) &&
               Result(eDezFloat, Combine()(x, y), type, result);
    }
};

struct Add
{
    float operator()(float x, float y) const { return x + y; }
};
struct Subtract
{
    float operator()(float x, float y) const { return x - y; }
};
struct Multiply
{
    float operator()(float x, float y) const { return x * y; }
};
// Computes x to the power y as exp(y * log(x)) in double: for 2 and 3 that is exp(3 * 0.693),
// about 8. It needs a positive x in general; a negative one gives NaN even for a whole y, while 0
// with a positive y gives 0.
struct Power
{
    float operator()(float x, float y) const { return float(std::exp(double(y) * std::log(double(x)))); }
};

class DezAddBOF : public BinaryBOF<Add>
{
public:
    static const char* FunctionName;
};
const char* DezAddBOF::FunctionName = "AddOp";
class DezSubstractBOF : public BinaryBOF<Subtract>
{
public:
    static const char* FunctionName;
};
const char* DezSubstractBOF::FunctionName = "SubstractOp";
class DezMultiplyBOF : public BinaryBOF<Multiply>
{
public:
    static const char* FunctionName;
};
const char* DezMultiplyBOF::FunctionName = "MultiplyOp";
class DezPowerBOF : public BinaryBOF<Power>
{
public:
    static const char* FunctionName;
};
const char* DezPowerBOF::FunctionName = "PowerOp";

// Source unit for the conversion when "MultiplyDistOp" runs backwards with index 1.
const DezSystemUnit kMetre(100, 1);

class DezMultiplyDistBOF : public Op::Function
{
public:
    static const char* FunctionName;
    bool Evaluate(const Op* op, const DezObject* object, EDezType* type, void** result) const override
    {
        if (!Ready(op, object, type, result))
            return false;
        Value x, y;
        float factor = 0.0f;
        if (!x.Resolve(*op, object, "X") || !y.Resolve(*op, object, "Y") || !ToFloat(y, factor))
            return false;
        // An "X" that resolves but isn't a distance counts as a default distance and doesn't make
        // the evaluation fail.
        const DezDistance distance = x.type == eDezDistance ? *static_cast<const DezDistance*>(x.data) : DezDistance();
        // The distance is taken in metres before it is multiplied, so the unit of "X" doesn't
        // matter: 250 cm times 2 gives 5.
        return Result(eDezFloat, factor * distance.valueAs(DezSystemUnit::m), type, result);
    }
    // `index` tells what `in` points to: 0 means a DezDistance, which is used as it is, and 1
    // means a float in metres, which is converted to the unit "X" has now.
    bool ReverseEvaluate(const Op* op, const DezObject* object, const void* in, void** out, EDezType* type,
                         bool setObj, int index) const override
    {
        if (!op || !object)
            return false;
        // Any other index counts as done and gives true before the pointers are tested, so the
        // outputs stay untouched and the caller must not read them.
        if (index != 0 && index != 1)
            return true;
        if (!ReverseReady(op, object, in, out, type))
            return false;
        DezDistance distance;
        if (index == 0)
        {
            distance = *static_cast<const DezDistance*>(in);
            if (!Result(eDezDistance, distance, type, out))
                return false;
        }
        else
        {
            Value x;
            if (!x.Resolve(*op, object, "X"))
                return false;
            const DezDistance unit = x.type == eDezDistance ? *static_cast<const DezDistance*>(x.data) : DezDistance();
            // Factor from metres to the unit of "X". If "X" is in centimetres it is 100, and a
            // wanted 2.5 becomes 250 cm.
            const float factor = float(kMetre.GetConversionFactorTo(unit.unit()));
            const float value = factor * *static_cast<const float*>(in);
            if (!Result(eDezFloat, value, type, out))
                return false;
            distance = DezDistance(value, unit.unit());
        }
        if (!setObj)
            return true;
        // "Y" is set to 1 so that the forward product gives back the distance alone. Both results
        // are stored before they are combined, so "Y" is written even when "X" has no property to
        // write to.
        const bool wroteX = WriteInput(op, object, "X", distance, eDezDistance);
        const bool wroteY = WriteInput(op, object, "Y", 1.0f, eDezFloat);
        return wroteX && wroteY;
    }
};
const char* DezMultiplyDistBOF::FunctionName = "MultiplyDistOp";

// A one-input float function that runs backwards by a second function and writes "X".
template <class Forward, class Backward> class UnaryBOF : public Op::Function
{
public:
    // The input goes through ToFloat, so a string or a 64-bit integer in "X" makes this false.
    bool Evaluate(const Op* op, const DezObject* object, EDezType* type, void** result) const override
    {
        Value x;
        float v = 0.0f;
        return Ready(op, object, type, result) && x.Resolve(*op, object, "X") && ToFloat(x, v) &&
               Result(eDezFloat, Forward()(v), type, result);
    }
    // `in` has to point to a float, the type Evaluate produces. Backward has to undo Forward, or
    // the value written to "X" would not lead back to the wanted result.
    bool ReverseEvaluate(const Op* op, const DezObject* object, const void* in, void** out, EDezType* type,
                         bool setObj, int) const override
    {
        if (!ReverseReady(op, object, in, out, type))
            return false;
        const float value = Backward()(*static_cast<const float*>(in));
        if (!Result(eDezFloat, value, type, out))
            return false;
        // Without setObj the computed value is enough for success. With it, "X" has to be fed by
        // an object property; `out` is already filled by then.
        return !setObj || WriteInput(op, object, "X", value, eDezFloat);
    }
};

// Its own inverse, so it serves both directions: 4 gives 0.25, and 0.25 gives 4. An input of 0
// gives infinity.
struct OneOver
{
    float operator()(float v) const { return 1.0f / v; }
};
// Multiplies by pi / 180 in float, so 180 gives about 3.14159. ToDegrees uses the reciprocal;
// going there and back may differ in the last digits.
struct ToRadians
{
    float operator()(float v) const { return v * 0.0174532924f; }
};
struct ToDegrees
{
    float operator()(float v) const { return v * 57.2957802f; }
};

class DezOneOverXBOF : public UnaryBOF<OneOver, OneOver>
{
public:
    static const char* FunctionName;
};
const char* DezOneOverXBOF::FunctionName = "OneOverXOp";
class DezDegreeToRadianBOF : public UnaryBOF<ToRadians, ToDegrees>
{
public:
    static const char* FunctionName;
};
const char* DezDegreeToRadianBOF::FunctionName = "DegreeToRadian";

class DezVectorDegreeToVectorRadianBOF : public Op::Function
{
public:
    static const char* FunctionName;
    bool Evaluate(const Op* op, const DezObject* object, EDezType* type, void** result) const override
    {
        Value x;
        if (!Ready(op, object, type, result) || !x.Resolve(*op, object, "X"))
            return false;
        // ToVector never fails, so a single number is spread over three components and an
        // unsupported type gives a zero vector.
        const DezDouble3 v = ToVector(x);
        // Here pi / 180 is kept in double, unlike in the one-number version, because the result is
        // a vector of doubles.
        const double k = 0.017453292519943295;
        return Result(eDezDouble3, DezDouble3(v[0] * k, v[1] * k, v[2] * k), type, result);
    }
    bool ReverseEvaluate(const Op* op, const DezObject* object, const void* in, void** out, EDezType* type,
                         bool setObj, int) const override
    {
        if (!ReverseReady(op, object, in, out, type))
            return false;
        // `in` is read as a DezDouble3 without any type check, so the caller has to pass exactly
        // that.
        const DezDouble3& v = *static_cast<const DezDouble3*>(in);
        const double k = 57.29577951308232;
        const DezDouble3 degrees(v[0] * k, v[1] * k, v[2] * k);
        if (!Result(eDezDouble3, degrees, type, out))
            return false;
        // The degrees, not the radians passed in, go to the property, so the next forward run
        // yields the wanted radians.
        return !setObj || WriteInput(op, object, "X", degrees, eDezDouble3);
    }
};
const char* DezVectorDegreeToVectorRadianBOF::FunctionName = "VectorDegreeToVectorRadian";

class DezSphericalToCartesianBOF : public Op::Function
{
public:
    static const char* FunctionName;
    bool Evaluate(const Op* op, const DezObject* object, EDezType* type, void** result) const override
    {
        if (!Ready(op, object, type, result))
            return false;
        Value rho, theta, phi, up;
        float r = 0.0f, t = 0.0f, p = 0.0f;
        bool yUp = false;
        // All four inputs are required, "YUp" included; there is no default axis.
        if (!rho.Resolve(*op, object, "rho") || !theta.Resolve(*op, object, "theta") ||
            !phi.Resolve(*op, object, "phi") || !up.Resolve(*op, object, "YUp") || !ToFloat(rho, r) ||
            !ToFloat(theta, t) || !ToFloat(phi, p) || !ToBool(up, yUp))
            return false;
        // The angles go into sin and cos as they are, so they have to be in radians. phi is
        // measured from the up axis: at phi = 0 the result is (0, r, 0) with y up and (0, 0, r)
        // otherwise.
        const double sp = std::sin(double(p)), cp = std::cos(double(p));
        const double st = std::sin(double(t)), ct = std::cos(double(t));
        // The y-up form is the z-up one turned about the x axis: (a, b, c) becomes (a, c, -b).
        // With r = 2, theta = 0 and phi = pi / 2, both give about (2, 0, 0).
        const DezDouble3 v = yUp ? DezDouble3(r * sp * ct, r * cp, -r * sp * st) : DezDouble3(r * sp * ct, r * sp * st, r * cp);
        return Result(eDezDouble3, v, type, result);
    }
    bool ReverseEvaluate(const Op* op, const DezObject* object, const void* in, void** out, EDezType* type, bool,
                         int) const override
    {
        if (!ReverseReady(op, object, in, out, type))
            return false;
        const DezDouble3& v = *static_cast<const DezDouble3*>(in);
        const float squares = float(v[0] * v[0]) + float(v[1] * v[1]) + float(v[2] * v[2]);
        const float planar = float(v[0] * v[0]) + float(v[1] * v[1]);
        return Result(eDezDouble3,
                      DezDouble3(std::sqrt(double(squares)), std::atan2(v[0], v[1]),
                                 std::atan2(v[2], std::sqrt(double(planar)))),
                      type, out);
    }
};
const char* DezSphericalToCartesianBOF::FunctionName = "SphericalToCartesian";

// ---- Scene and symbols

class DezIsYupBOF : public ForwardOnly
{
public:
    static const char* FunctionName;
    bool Evaluate(const Op* op, const DezObject* object, EDezType* type, void** result) const override
    {
        if (!Ready(op, object, type, result))
            return false;
        // The scene is found through the object's own connections, so an object that isn't
        // connected to a scene gives false.
        DezScene* scene = object->GetDstObject<DezScene>(0);
        DezGlobalSettings* settings = scene ? scene->GetGlobalSettings() : nullptr;
        if (!settings)
            return false;
        // Only receives the sign that GetUpVector reports. The test is against the z axis alone,
        // so any other up axis gives true, whatever its direction.
        int sign = 0;
        return Result(eDezBool, settings->GetAxisSystem().GetUpVector(sign) != DezAxisSystem::eZAxis, type, result);
    }
};
const char* DezIsYupBOF::FunctionName = "IsSceneYUp";

// Both directions of "SymbolIDOp" use this realm, so the same name leads to the same symbol in
// either.
const char kUVRealm[] = "UVMapName";

class DezSymbolIDBOF : public Op::Function
{
public:
    static const char* FunctionName;
    bool Evaluate(const Op* op, const DezObject* object, EDezType* type, void** result) const override
    {
        Value entry;
        DezString text;
        if (!Ready(op, object, type, result) || !entry.Resolve(*op, object, "StringEntry") || !ToText(entry, text))
            return false;
        // The entry may be of any type that converts to text, not just a string; the id belongs to
        // that text within the realm.
        return Result(eDezInt, int(DezSymbol(text.Buffer(), kUVRealm).GetID()), type, result);
    }
    bool ReverseEvaluate(const Op* op, const DezObject* object, const void* in, void** out, EDezType* type,
                         bool setObj, int) const override
    {
        if (!ReverseReady(op, object, in, out, type))
            return false;
        char name[32];
        // `in` is a channel number: 2 makes the name "UVChannel_2". The 10 letters before the
        // number, up to 11 characters for the number and the terminator fit the buffer.
        std::snprintf(name, sizeof name, "UVChannel_%d", *static_cast<const int*>(in));
        const int id = int(DezSymbol(name, kUVRealm).GetID());
        if (!Result(eDezInt, id, type, out))
            return false;
        if (!setObj)
            return true;
        std::snprintf(name, sizeof name, "UVChannel_%d", id);
        return WriteInput(op, object, "StringEntry", DezString(name), eDezString);
    }
};
const char* DezSymbolIDBOF::FunctionName = "SymbolIDOp";

class DezSpotDistributionChooserBOF : public ForwardOnly
{
public:
    static const char* FunctionName;
    bool Evaluate(const Op* op, const DezObject* object, EDezType* type, void** result) const override
    {
        Value x;
        int v = 0;
        if (!Ready(op, object, type, result) || !x.Resolve(*op, object, "X") || !ToInt(x, v))
            return false;
        // Only 1 is remapped, to 4; other values pass unchanged, so 0 stays 0 and 2 stays 2.
        // Fractions have been cut by ToInt, so 1.5 also gives 4.
        return Result(eDezInt, v == 1 ? 4 : v, type, result);
    }
};
const char* DezSpotDistributionChooserBOF::FunctionName = "SpotDistributionChooser";

// The global transform at time 0 of the node that feeds the property of the entry.
bool NodeTransform(const Op* op, const DezObject* object, const char* entry, DezAMatrix& global)
{
    DezProperty property;
    // The entry serves as a way to the node, not as a value: what counts is the object connected
    // as the property's first source.
    if (!op->GetEntryProperty(object, entry, property))
        return false;
    DezObject* source = property.GetSrcObject(0);
    // The type has to be tested before the static_cast below, since any kind of object can be
    // connected to a property.
    if (!source || !source->Is<DezNode>())
        return false;
    global = static_cast<DezNode*>(source)->EvaluateGlobalTransform(DezTime(0), DezNode::eSourcePivot, true, false);
    return true;
}

class DezNodePositionBOF : public ForwardOnly
{
public:
    static const char* FunctionName;
    bool Evaluate(const Op* op, const DezObject* object, EDezType* type, void** result) const override
    {
        DezAMatrix global;
        // The function's own name is also the name of its input, so the table needs an entry with
        // the destination "NodePosition". The matrix is read only after NodeTransform has
        // succeeded and filled it.
        return Ready(op, object, type, result) && NodeTransform(op, object, FunctionName, global) &&
               Result(eDezDouble4, static_cast<const DezDouble4&>(global.GetT()), type, result);
    }
};
const char* DezNodePositionBOF::FunctionName = "NodePosition";

class DezNodeDirectionBOF : public ForwardOnly
{
public:
    static const char* FunctionName;
    bool Evaluate(const Op* op, const DezObject* object, EDezType* type, void** result) const override
    {
        DezAMatrix global;
        // Works as in "NodePosition", but reads an entry with the destination "NodeDirection" and
        // takes the rotation part of the matrix instead of the translation.
        return Ready(op, object, type, result) && NodeTransform(op, object, FunctionName, global) &&
               Result(eDezDouble4, static_cast<const DezDouble4&>(global.GetR()), type, result);
    }
};
const char* DezNodeDirectionBOF::FunctionName = "NodeDirection";

// The creators in registration order, each made on first use.
const Op::FunctionCreatorBase* const* BuiltInCreators()
{
    // The registry keeps the addresses of these creators, so they have to be static; as plain
    // locals they would be gone when this function returns.
    static const Op::FunctionCreator<DezAssignBOF> assign;
    static const Op::FunctionCreator<DezConditionalBOF> conditional;
    static const Op::FunctionCreator<DezSwitchBOF> choice;
    static const Op::FunctionCreator<DezTRSToMatrixBOF> trs;
    static const Op::FunctionCreator<DezAddBOF> add;
    static const Op::FunctionCreator<DezSubstractBOF> subtract;
    static const Op::FunctionCreator<DezMultiplyBOF> multiply;
    static const Op::FunctionCreator<DezMultiplyDistBOF> multiplyDist;
    static const Op::FunctionCreator<DezOneOverXBOF> oneOver;
    static const Op::FunctionCreator<DezPowerBOF> power;
    static const Op::FunctionCreator<DezDegreeToRadianBOF> degrees;
    static const Op::FunctionCreator<DezVectorDegreeToVectorRadianBOF> vectorDegrees;
    static const Op::FunctionCreator<DezSphericalToCartesianBOF> spherical;
    static const Op::FunctionCreator<DezIsYupBOF> yUp;
    static const Op::FunctionCreator<DezSymbolIDBOF> symbol;
    static const Op::FunctionCreator<DezSpotDistributionChooserBOF> spot;
    static const Op::FunctionCreator<DezNodePositionBOF> position;
    static const Op::FunctionCreator<DezNodeDirectionBOF> direction;
    // A new function needs both a creator above and a place in this list. The null has to stay
    // last, because the loops below have no other end.
    static const Op::FunctionCreatorBase* const list[] = {
        &assign, &conditional, &choice, &trs,     &add,       &subtract,      &multiply, &multiplyDist, &oneOver,
        &power,  &degrees,     &vectorDegrees, &spherical, &yUp, &symbol, &spot,     &position,     &direction,
        nullptr};
    return list;
}

} // namespace

// Calling this again changes nothing for names still present, since the registry keeps the creator
// it has. Operators with a built-in function name can't be evaluated before the first call.
void DezBindingOperator::RegisterFunctions()
{
    for (const FunctionCreatorBase* const* c = BuiltInCreators(); *c; ++c)
        FunctionRegistry::RegisterFunctionCreator(**c);
}

// Operators that have already made their function keep it and go on working; only lookups after
// this call fail.
void DezBindingOperator::UnregisterFunctions()
{
    for (const FunctionCreatorBase* const* c = BuiltInCreators(); *c; ++c)
        FunctionRegistry::UnregisterFunctionCreator(**c);
}

} // namespace diviva
