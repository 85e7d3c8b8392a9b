/*
 * Moves the content of objects out to a temporary store and back, passing the store a callback
 * with the object as its context. It also creates and destroys the two process-wide peripherals,
 * which are shared plain pointers.
 */
#include "diviva/objects/deztempfileperipheral.h"

#include "diviva/objects/dezalloc.h"
#include "diviva/objects/dezobject.h"

namespace diviva
{

DezPeripheral* TMPFILE_PERIPHERAL = nullptr;
DezPeripheral* NULL_PERIPHERAL = nullptr;

namespace
{

bool WriteContent(void* context, DezStream& stream)
{
    return static_cast<DezObject*>(context)->ContentWriteTo(stream);
}

bool ReadContent(void* context, DezStream& stream)
{
    return static_cast<DezObject*>(context)->ContentReadFrom(stream);
}

} // namespace

TempFilePeripheral::~TempFilePeripheral() = default;

void TempFilePeripheral::Reset()
{
    mStore.Reset();
}

bool TempFilePeripheral::UnloadContentOf(DezObject* object)
{
    // Content that is not loaded must not be written out, so the store is asked only for objects
    // that hold their content now.
    if (!object || !object->ContentIsLoaded())
        return false;
    return mStore.Unload(object, &WriteContent, object);
}

bool TempFilePeripheral::LoadContentOf(DezObject* object)
{
    if (!object)
        return false;
    return mStore.Load(object, &ReadContent, object);
}

void AllocateGlobalPeripherals()
{
    if (!TMPFILE_PERIPHERAL)
        TMPFILE_PERIPHERAL = DezNew<TempFilePeripheral>();
    if (!NULL_PERIPHERAL)
        NULL_PERIPHERAL = DezNew<NullPeripheral>();
}

void FreeGlobalPeripherals()
{
    DezDelete(TMPFILE_PERIPHERAL);
    // AllocateGlobalPeripherals fills only null pointers, so clearing this one allows a later
    // allocation.
    TMPFILE_PERIPHERAL = nullptr;
    DezDelete(NULL_PERIPHERAL);
    NULL_PERIPHERAL = nullptr;
}

} // namespace diviva
