/*
 * Keeps application functions as plain 64-bit numbers in two parallel tables, one for function
 * addresses and one for user data, joined by a shared index. The embedded-file class remembers the
 * index of its read and of its write function. Registering turns typed pointers into numbers;
 * triggering looks up the pair, turns the numbers back into pointers and calls the function with
 * the current data hint. Both directions share that hint, so it has to be set before a trigger.
 */
#include "diviva/fileio/dezcallback.h"

#include <cstdint>

namespace diviva
{

// ---- DezCallback

DEZ_OBJECT_IMPLEMENT(DezCallback)

DezCallback::DezCallback(DezManager& manager, const char* name) : DezObject(manager, name) {}

void DezCallback::Construct(const DezObject* from)
{
    ParentClass::Construct(from);
}

void DezCallback::Destruct(bool recursive)
{
    mCallbacks.Clear();
    mUserData.Clear();
    mDataHint = DezClassId();
    ParentClass::Destruct(recursive);
}

int DezCallback::AddCallback(unsigned long long function, unsigned long long userData)
{
    // The address is the key: a second registration of the same function is refused even when its
    // user data differs.
    if (mCallbacks.Find(function) >= 0)
        return -1;
    int index = mCallbacks.Add(function);
    int dataIndex = mUserData.Add(userData);
    // One index has to find both halves of the pair, so differing positions are reported as a
    // failure.
    return index == dataIndex ? index : -1;
}

bool DezCallback::GetCallback(int index, unsigned long long& function, unsigned long long& userData) const
{
    // An index of -1, which marks a function not yet registered, ends here; the two outputs then
    // stay as the caller set them.
    if (index < 0 || index >= mCallbacks.GetCount() || index >= mUserData.GetCount())
        return false;
    function = mCallbacks.GetAt(index);
    userData = mUserData.GetAt(index);
    return true;
}

// ---- DezEmbeddedFileCallback

DEZ_OBJECT_IMPLEMENT(DezEmbeddedFileCallback)

DezEmbeddedFileCallback::DezEmbeddedFileCallback(DezManager& manager, const char* name)
    : DezCallback(manager, name)
{
}

void DezEmbeddedFileCallback::Construct(const DezObject* from)
{
    mReadFunction = -1;
    mWriteFunction = -1;
    ParentClass::Construct(from);
}

namespace
{
unsigned long long AddressOf(void* pointer)
{
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer));
}
template <class F> unsigned long long FunctionAddress(F function)
{
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(function));
}
// The number carries no type, so the caller must name the function type that was used when
// registering.
template <class F> F FunctionAt(unsigned long long address)
{
    return reinterpret_cast<F>(static_cast<uintptr_t>(address));
}
void* PointerAt(unsigned long long address)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}
} // namespace

int DezEmbeddedFileCallback::Register(int& index, unsigned long long function, void* userData)
{
    if (function == 0)
        return -1;
    // An unused slot appends a new entry. If AddCallback refuses the address, the slot stays at -1
    // and can be tried again.
    if (index == -1)
    {
        index = AddCallback(function, AddressOf(userData));
        return index;
    }
    // A slot in use keeps its index, so the tables do not grow when a function is replaced.
    mCallbacks.SetAt(index, function);
    mUserData.SetAt(index, AddressOf(userData));
    return index;
}

int DezEmbeddedFileCallback::RegisterReadFunction(ReadFunction function, void* userData)
{
    return function ? Register(mReadFunction, FunctionAddress(function), userData) : -1;
}

int DezEmbeddedFileCallback::RegisterWriteFunction(WriteFunction function, void* userData)
{
    return function ? Register(mWriteFunction, FunctionAddress(function), userData) : -1;
}

DezCallback::State DezEmbeddedFileCallback::Trigger(const char* fileName, const void* data, size_t size) const
{
    unsigned long long function = 0, userData = 0;
    if (!GetCallback(mReadFunction, function, userData) || function == 0)
        return eRefused;
    return FunctionAt<ReadFunction>(function)(PointerAt(userData), mDataHint, fileName, data, size);
}

DezCallback::State DezEmbeddedFileCallback::Trigger(const char* fileName, const void** data,
                                                    size_t* size) const
{
    unsigned long long function = 0, userData = 0;
    if (!GetCallback(mWriteFunction, function, userData) || function == 0)
        return eRefused;
    return FunctionAt<WriteFunction>(function)(PointerAt(userData), mDataHint, fileName, data, size);
}

DezObject& DezEmbeddedFileCallback::Copy(const DezObject& other)
{
    if (!Copyable(other))
        return *this;
    ParentClass::Copy(other);
    const DezEmbeddedFileCallback& source = static_cast<const DezEmbeddedFileCallback&>(other);
    // The indices are meaningful only together with the tables they point into, so both are taken
    // over.
    mReadFunction = source.mReadFunction;
    mWriteFunction = source.mWriteFunction;
    if (&source != this)
    {
        mCallbacks = source.mCallbacks;
        mUserData = source.mUserData;
    }
    mDataHint = source.mDataHint;
    return *this;
}

} // namespace diviva
