// Values and conversions shared by the binding operator and its built-in functions.
#pragma once

#include "diviva/geometry/dezbindingoperator.h"
#include "diviva/math/dezmath.h"

namespace diviva::bindingop
{

/// A resolved input: a value of DezTypeAllocate, freed with the holder.
struct Value
{
    Value() = default;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value();

    /// Resolves the operator's input `entry` for the object; false when it cannot be.
    bool Resolve(const DezBindingOperator& op, const DezObject* object, const char* entry);
    /// Hands the value to the caller (the holder forgets it).
    void Release(EDezType* type, void** data);

    EDezType type = eDezUndefined;
    void* data = nullptr;
};

/// The conversions of the functions; false for a type outside the set.
bool ToFloat(const Value& value, float& out);
bool ToInt(const Value& value, int& out);
bool ToBool(const Value& value, bool& out);
/// (s, s, s) for a scalar, x, y, z of a 3- or 4-vector, (0, 0, 0) for anything else.
DezDouble3 ToVector(const Value& value);
bool ToText(const Value& value, DezString& out);

/// A new value of the type holding `v`, handed to the caller.
template <class T> bool Result(EDezType type, const T& v, EDezType* resultType, void** result)
{
    void* data = DezTypeAllocate(type);
    if (!data)
        return false;
    *static_cast<T*>(data) = v;
    *resultType = type;
    *result = data;
    return true;
}

} // namespace diviva::bindingop
