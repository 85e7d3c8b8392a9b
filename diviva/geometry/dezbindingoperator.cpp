/*
 * Looks up a named function in a process-wide registry, runs it for a shading object and feeds it
 * through the operator's table entries. Evaluate makes the function on first use; the function
 * calls back into EvaluateEntry, which reads an object property, runs another operator of the same
 * implementation or reads a constant. As the second of these re-enters Evaluate, a per-thread list
 * of running operators stops cycles and overlong chains. Results travel as a type plus an
 * allocated buffer that the receiver frees, which Value does in its destructor. Creators have to
 * be registered before an evaluation needs them.
 */
#include "diviva/geometry/dezbindingoperator.h"

#include "diviva/geometry/dezbindingoperatorimpl.h"
#include "diviva/geometry/dezentryview.h"
#include "diviva/geometry/dezimplementation.h"
#include "diviva/objects/dezdatatypes.h"
#include "diviva/objects/deztypecopy.h"

#include <cstring>
#include <map>
#include <vector>

namespace diviva
{

const char* DezBindingOperator::sFunctionName = "FunctionName";
const char* DezBindingOperator::sTargetName = "TargetName";
const char* DezBindingOperator::sDefaultFunctionName = "";
const char* DezBindingOperator::sDefaultTargetName = "";

DEZ_OBJECT_IMPLEMENT(DezBindingOperator)

namespace
{

// Orders keys by their text. Without it the map would compare addresses, and a name held in
// another buffer would not be found.
struct NameLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// Creators by name; the creator's own name string is the key.
std::map<const char*, const DezBindingOperator::FunctionCreatorBase*, NameLess>& Registry()
{
    // Built on the first call, so it exists however early a creator registers. It stores pointers
    // to creators and to their names, not copies, so both have to outlive their entry.
    static std::map<const char*, const DezBindingOperator::FunctionCreatorBase*, NameLess> registry;
    return registry;
}

// The operators being evaluated, innermost last: an operator entry that leads back to
// one of them is a cycle, and chains are bounded so the stack cannot run out.
std::vector<const DezBindingOperator*>& ActiveOperators()
{
    // One list per thread, so two threads that evaluate the same operator don't take each other
    // for a cycle.
    thread_local std::vector<const DezBindingOperator*> active;
    return active;
}

constexpr size_t kMaxChainDepth = 256;

struct ActiveScope
{
    // Leaves `entered` false when the operator is already running or 256 others are. If A reads B
    // and B reads A, the list is A, B when A comes up again, and that second A is refused. Using
    // an operator twice in a row is fine, since the first use has left the list by then.
    explicit ActiveScope(const DezBindingOperator* op)
    {
        auto& active = ActiveOperators();
        for (const DezBindingOperator* a : active)
            if (a == op)
                return;
        if (active.size() >= kMaxChainDepth)
            return;
        active.push_back(op);
        entered = true;
    }
    ~ActiveScope()
    {
        // A refused scope added nothing, so popping here would remove an outer operator that is
        // still running. Scopes end in reverse order of their start, so the last element is this
        // one's.
        if (entered)
            ActiveOperators().pop_back();
    }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;
    bool entered = false;
};

// The implementation is the first one this operator is connected to as a source. Callers test the
// result for null.
DezImplementation* ImplementationOf(const DezBindingOperator& op)
{
    return op.GetDstObject<DezImplementation>(0);
}

// Reads a property that is valid and no reference into a new value.
bool ReadProperty(const DezProperty& property, EDezType* resultType, void** result)
{
    if (!property.IsValid() || property.GetType() == eDezReference)
        return false;
    const EDezType type = property.GetType();
    void* data = DezTypeAllocate(type);
    if (!data)
        return false;
    // The outputs are set only after the read succeeds, so on failure the buffer is freed here and
    // the caller's variables keep their values.
    if (!property.Get(data, type))
    {
        DezTypeDeallocate(type, data);
        return false;
    }
    *resultType = type;
    *result = data;
    return true;
}

} // namespace

// ---- Registry

void DezBindingOperator::FunctionRegistry::RegisterFunctionCreator(const FunctionCreatorBase& creator)
{
    Registry().emplace(creator.GetFunctionName(), &creator);
}

void DezBindingOperator::FunctionRegistry::UnregisterFunctionCreator(const FunctionCreatorBase& creator)
{
    // The entry is matched by name, not by address. A creator whose registration was ignored
    // because the name was taken would still remove the entry of the creator that holds it.
    Registry().erase(creator.GetFunctionName());
}

const DezBindingOperator::FunctionCreatorBase* DezBindingOperator::FunctionRegistry::Find(const char* name)
{
    // The map's comparison uses strcmp, which must not be given null.
    if (!name)
        return nullptr;
    auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second;
}

// ---- Operator

DezBindingOperator::DezBindingOperator(DezManager& manager, const char* name) : DezBindingTableBase(manager, name)
{
}

DezBindingOperator::~DezBindingOperator()
{
    DezDelete(mFunction);
}

void DezBindingOperator::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
    // A function is not taken over from `from`; the new operator makes its own on first use.
    mFunction = nullptr;
}

void DezBindingOperator::ConstructProperties(bool forceSet)
{
    ParentClass::ConstructProperties(forceSet);
    FunctionName.StaticInit(this, sFunctionName, DezStringDT, DezString(sDefaultFunctionName), forceSet);
    TargetName.StaticInit(this, sTargetName, DezStringDT, DezString(sDefaultTargetName), forceSet);
}

void DezBindingOperator::Destruct(bool recursive)
{
    DezDelete(mFunction);
    // Cleared so that the destructor, which deletes the same member, doesn't free it a second
    // time.
    mFunction = nullptr;
    ParentClass::Destruct(recursive);
}

void DezBindingOperator::InstantiateFunction()
{
    if (const FunctionCreatorBase* creator = FunctionRegistry::Find(FunctionName.Get().Buffer()))
        mFunction = creator->CreateFunction();
}

// Keeps the function after the first successful lookup, so a later change of "FunctionName"
// doesn't replace it by itself. A failed lookup isn't remembered: the next call tries again and
// succeeds once the creator is registered.
const DezBindingOperator::Function* DezBindingOperator::TakeFunction() const
{
    if (!mFunction)
        const_cast<DezBindingOperator*>(this)->InstantiateFunction();
    return mFunction;
}

bool DezBindingOperator::Evaluate(const DezObject* object, EDezType* resultType, void** result) const
{
    if (!object || !resultType || !result)
        return false;
    const Function* function = TakeFunction();
    if (!function)
        return false;
    // The scope lasts until the function returns, so every operator reached through its inputs
    // sees this one as running.
    ActiveScope scope(this);
    return scope.entered && function->Evaluate(this, object, resultType, result);
}

bool DezBindingOperator::ReverseEvaluate(const DezObject* object, const void* in, void** out, EDezType* outType,
                                         bool setObj, int index) const
{
    // `out` and `outType` are not tested here but left to the function, because "MultiplyDistOp"
    // accepts some indices without looking at them.
    if (!object || !in)
        return false;
    const Function* function = TakeFunction();
    if (!function)
        return false;
    ActiveScope scope(this);
    return scope.entered && function->ReverseEvaluate(this, object, in, out, outType, setObj, index);
}

bool DezBindingOperator::EvaluateEntry(const DezObject* object, const char* entryName, EDezType* resultType,
                                       void** result) const
{
    const DezBindingTableEntry* entry = entryName ? GetEntryForDestination(entryName) : nullptr;
    if (!entry || !object || !resultType || !result)
        return false;
    const char* type = entry->GetEntryType(true);
    // For a property entry the source is a path on the shading object. This case comes first
    // because it needs no implementation; operators and constants do.
    if (std::strcmp(type, DezPropertyEntryView::sEntryType) == 0)
        return ReadProperty(object->FindPropertyHierarchical(entry->GetSource()), resultType, result);
    DezImplementation* implementation = ImplementationOf(*this);
    if (!implementation)
        return false;
    if (std::strcmp(type, DezOperatorEntryView::sEntryType) == 0)
    {
        // Here the source is the target name of another operator. Going through its Evaluate puts
        // it under the same cycle and depth check.
        const DezBindingOperator* op = implementation->GetOperatorByTargetName(entry->GetSource());
        return op && op->Evaluate(object, resultType, result);
    }
    if (std::strcmp(type, DezConstantEntryView::sEntryType) == 0)
        return ReadProperty(implementation->GetConstants().FindHierarchical(entry->GetSource()), resultType, result);
    return false;
}

// Accepts only inputs fed directly by an object property. Constants and other operators give
// false, so functions that run backwards can't write through them.
bool DezBindingOperator::GetEntryProperty(const DezObject* object, const char* entryName, DezProperty& property) const
{
    const DezBindingTableEntry* entry = entryName ? GetEntryForDestination(entryName) : nullptr;
    if (!entry || !object || std::strcmp(entry->GetEntryType(true), DezPropertyEntryView::sEntryType) != 0)
        return false;
    DezProperty found = object->FindPropertyHierarchical(entry->GetSource());
    if (!found.IsValid() || found.GetType() == eDezReference)
        return false;
    property = found;
    return true;
}

void DezBindingOperator::FreeEvaluationResult(EDezType type, void* value) const
{
    // `type` has to be the one reported with the value, as it decides how the buffer is released.
    if (value)
        DezTypeDeallocate(type, value);
}

// ---- Values and conversions

namespace bindingop
{

Value::~Value()
{
    if (data)
        DezTypeDeallocate(type, data);
}

bool Value::Resolve(const DezBindingOperator& op, const DezObject* object, const char* entry)
{
    // Frees the earlier value first, so one Value can be resolved repeatedly. Type and pointer are
    // then reset, so that a failure which writes nothing leaves it empty.
    if (data)
        DezTypeDeallocate(type, data);
    data = nullptr;
    type = eDezUndefined;
    return op.EvaluateEntry(object, entry, &type, &data);
}

void Value::Release(EDezType* outType, void** outData)
{
    *outType = type;
    *outData = data;
    // Ownership passes to the caller; without this the destructor would free the buffer the caller
    // now holds.
    data = nullptr;
}

namespace
{

// The value as a double for the scalar types the conversions share; false otherwise.
template <class T> double As(const Value& v)
{
    // The cast is unchecked, so T has to be the C++ type that v.type stands for. Scalar picks it.
    return double(*static_cast<const T*>(v.data));
}

// 64-bit integers, half floats, distances and strings are left out here, because the conversions
// below differ in whether and how they take them.
bool Scalar(const Value& v, double& out)
{
    if (!v.data)
        return false;
    switch (v.type)
    {
    case eDezChar: out = As<signed char>(v); return true;
    case eDezUChar: out = As<unsigned char>(v); return true;
    case eDezShort: out = As<short>(v); return true;
    case eDezUShort: out = As<unsigned short>(v); return true;
    case eDezUInt: out = As<unsigned int>(v); return true;
    case eDezBool: out = *static_cast<const bool*>(v.data) ? 1.0 : 0.0; return true;
    case eDezInt:
    case eDezEnum:
    case eDezStringList: out = As<int>(v); return true;
    case eDezFloat: out = As<float>(v); return true;
    case eDezDouble: out = As<double>(v); return true;
    default: return false;
    }
}

} // namespace

// Takes half floats and distances besides the shared scalars. Strings and 64-bit integers give
// false and leave `out` alone.
bool ToFloat(const Value& v, float& out)
{
    double s = 0.0;
    if (Scalar(v, s))
    {
        out = float(s);
        return true;
    }
    if (!v.data)
        return false;
    if (v.type == eDezHalfFloat)
        out = static_cast<const DezHalfFloat*>(v.data)->value();
    else if (v.type == eDezDistance)
        out = static_cast<const DezDistance*>(v.data)->internalValue();
    else
        return false;
    return true;
}

// False only when there is no value. A type without a conversion gives true with 0. Fractions are
// cut toward zero: 2.9 becomes 2 and -2.9 becomes -2.
bool ToInt(const Value& v, int& out)
{
    double s = 0.0;
    out = 0;
    if (!v.data)
        return false;
    if (Scalar(v, s))
        out = int(s);
    else if (v.type == eDezLongLong)
        out = int(*static_cast<const long long*>(v.data));
    else if (v.type == eDezULongLong)
        out = int(*static_cast<const unsigned long long*>(v.data));
    else if (v.type == eDezString)
        DezTypeCopyStr(out, *static_cast<const DezString*>(v.data));
    return true;
}

// Compares the number itself with 0 and doesn't go through ToInt, so 0.25 is true although it
// would be cut to 0 as an integer.
bool ToBool(const Value& v, bool& out)
{
    double s = 0.0;
    out = false;
    if (!v.data)
        return false;
    if (Scalar(v, s))
        out = s != 0.0; // NaN is not 0
    else if (v.type == eDezLongLong)
        out = *static_cast<const long long*>(v.data) != 0;
    else if (v.type == eDezULongLong)
        out = *static_cast<const unsigned long long*>(v.data) != 0;
    else if (v.type == eDezString)
        DezTypeCopyStr(out, *static_cast<const DezString*>(v.data));
    return true;
}

// A single number fills all three components, so 2 becomes (2, 2, 2) and can serve as a uniform
// scale. Failure isn't reported: an empty or unsupported value gives the zero vector.
DezDouble3 ToVector(const Value& v)
{
    double s = 0.0;
    if (Scalar(v, s))
        return DezDouble3(s, s, s);
    if (!v.data)
        return DezDouble3(0, 0, 0);
    switch (v.type)
    {
    case eDezLongLong: s = double(*static_cast<const long long*>(v.data)); return DezDouble3(s, s, s);
    case eDezULongLong: s = double(*static_cast<const unsigned long long*>(v.data)); return DezDouble3(s, s, s);
    case eDezHalfFloat: s = static_cast<const DezHalfFloat*>(v.data)->value(); return DezDouble3(s, s, s);
    case eDezDouble3: return *static_cast<const DezDouble3*>(v.data);
    case eDezDouble4:
    {
        const auto& d = *static_cast<const DezDouble4*>(v.data);
        return DezDouble3(d[0], d[1], d[2]);
    }
    default: return DezDouble3(0, 0, 0);
    }
}

bool ToText(const Value& v, DezString& out)
{
    return v.data && v.type != eDezReference && DezTypeCopy(&out, eDezString, v.data, v.type);
}

} // namespace bindingop

} // namespace diviva
